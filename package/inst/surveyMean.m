% surveyMean  Estimated population means and their standard errors under a survey design.
%
% Usage
%   [estimate, se, info] = surveyMean (y, w, design)
%   [estimate, se, info] = surveyMean (y, w, design, 'Domain', d, 'OmitNaN', true)
%
%   estimate = sum (w .* y) / sum (w) for each column of y. Its standard
%   error is that of the total of the linearised values (y - estimate) /
%   sum (w), as surveyTotal computes it: so the design, its calibration
%   and its replicates mean what they mean there (help surveyTotal). With
%   replicates, each replicate's mean is its own weighted mean. In a
%   domain, the mean is over the domain's rows.
%
% Inputs
%   y, w, design, 'Domain', 'OmitNaN'   as for surveyTotal
%
% Outputs
%   estimate, se  1 x r
%   info          as for surveyTotal (df, variance, designEffect)
%
% Errors: as for surveyTotal, with identifiers qel:surveyMean:CAUSE.
%
% Example: R's apiclus1, 15 districts drawn from 757
%   design = struct ('cluster', apiclus1.dnum, 'fpc', apiclus1.fpc);
%   [m, se] = surveyMean (apiclus1.api00, apiclus1.pw, design)
%   % m 644.17, se 23.542 (as R's svymean)
%
% See also surveyTotal, surveyRatio.

function [estimate, se, info] = surveyMean (varargin)
  [estimate, se, info] = surveyEstimate ('mean', 'surveyMean', varargin, nargout);
end

%!test
%! % A domain's mean is the ratio of the domain's totals, with its SE; a
%! % constant has no variance.
%! y = [3; 1; 4; 1; 5; 9; 2; 6; 5; 3];
%! w = [2; 2; 3; 3; 1; 1; 4; 4; 4; 2];
%! design = struct ('strata', [1; 1; 1; 1; 2; 2; 2; 2; 2; 2], 'cluster', [1; 1; 2; 3; 1; 1; 2; 2; 3; 4]);
%! dom = logical ([1; 0; 1; 1; 0; 1; 1; 0; 1; 1]);
%! [m, se] = surveyMean (y, w, design, 'Domain', dom);
%! [r, ser] = surveyRatio (y .* dom, double (dom), w, design);
%! assert ([m, se], [r, ser], 1e-12 * r);
%! assert (m, sum (w .* y .* dom) / sum (w .* dom), 1e-12);
%! [m, se] = surveyMean (repmat (7, 10, 1), w, design);
%! assert ([m, se], [7, 0], 1e-12);
%!error <qel:surveyMean:nanValue|row 2> surveyMean ([1; NaN; 3], [1; 1; 1])
