% surveyRatio  Estimated population ratios of totals and their standard errors under a survey design.
%
% Usage
%   [estimate, se, info] = surveyRatio (y, x, w, design)
%   [estimate, se, info] = surveyRatio (y, x, w, design, 'Domain', d, 'OmitNaN', true)
%
%   estimate = sum (w .* y) ./ sum (w .* x), column by column (x one
%   column for every column of y, or one column per column of y). Its
%   standard error is that of the total of the linearised values
%   (y - estimate .* x) ./ sum (w .* x), as surveyTotal computes it (help
%   surveyTotal for the design, its calibration and its replicates); with
%   replicates, each replicate's ratio of its own totals.
%
% Inputs
%   y       n x r numerators
%   x       n x 1 or n x r denominators
%   w, design, 'Domain', 'OmitNaN'   as for surveyTotal (a NaN in x
%           counts as one in y)
%
% Outputs
%   estimate, se  1 x r
%   info          as for surveyTotal (df, variance, designEffect)
%
% Errors: as for surveyTotal, with identifiers qel:surveyRatio:CAUSE.
%
% Example: R's apiclus1, students tested (api.stu) per enrolled student
%   design = struct ('cluster', apiclus1.dnum, 'fpc', apiclus1.fpc);
%   [r, se] = surveyRatio (apiclus1.api_stu, apiclus1.enroll, apiclus1.pw, design)
%   % r 0.84971, se 0.0083863 (as R's svyratio)
%
% See also surveyTotal, surveyMean.

function [estimate, se, info] = surveyRatio (varargin)
  [estimate, se, info] = surveyEstimate ('ratio', 'surveyRatio', varargin, nargout);
end

%!test
%! % The ratio's replicate estimates are each replicate's own ratio.
%! y = [3; 1; 4; 1; 5; 9];  x = [2; 2; 5; 1; 6; 8];  w = [1; 2; 1; 2; 1; 2];
%! W = w .* [1 0 1.5; 1 0 1.5; 1.5 1.5 0; 1.5 1.5 0; 0 1 1; 0 1 1];
%! [r, se] = surveyRatio (y, x, w, struct ('replicates', struct ('weights', W, 'scale', 2/3)));
%! assert (r, sum (w .* y) / sum (w .* x), 1e-14);
%! t = (W' * y) ./ (W' * x);
%! assert (se, sqrt (2/3 * sum ((t - mean (t)) .^ 2)), 1e-12);
%!error <x must have 3 rows> surveyRatio ([1; 2; 3], [1; 2], [1; 1; 1])
