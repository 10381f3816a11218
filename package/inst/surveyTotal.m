% surveyTotal  Estimated population totals and their standard errors under a survey design.
%
% Usage
%   [estimate, se, info] = surveyTotal (y, w, design)
%   [estimate, se, info] = surveyTotal (y, w, design, 'Domain', d, 'OmitNaN', true)
%
%   estimate = sum (w .* y): the weighted total of each column of y. Its
%   standard error is the design's: the between-unit variance within
%   strata of the units' sums of w_i u_i,
%     v = sum_h (1 - f_h) n_h / (n_h - 1) sum_j (z_hj - zbar_h)^2,
%   with u = y, or, where the weights are calibrated, u the residuals of y
%   on the calibration's columns X in the regression weighted by the
%   weights that went into the calibration (times its scale): the
%   linearised variance of the calibrated estimator (Deville and
%   Saerndal), as R survey's svytotal gives on a calibrated design. With
%   replicate weights the variance is their spread instead.
%
% Inputs
%   y       n x r values, double or logical; several variables at once
%   w       n weights (design or calibrated weights)
%   design  struct of per-row columns and parts, every field optional
%           (struct () or omitted: one stratum, every row its own unit,
%           no finite population correction):
%     strata       the row's stratum (numbers, logical or text)
%     cluster      the row's primary sampling unit; a unit is a cluster
%                  within its stratum
%     fpc          the stratum's population count of units, or its
%                  sampling fraction where at most 1 (as R's fpc)
%     calibration  struct ('X', X, 'weights', d), with 'scale', q where
%                  the calibration had one: the calibration's n x K
%                  auxiliary columns (marginColumns), the weights it
%                  started from, and its scale (Deville and Saerndal's
%                  q_i, so that w = d .* F (q .* (X * lambda)); R's
%                  calibrate (variance = v) is q = 1 ./ v)
%     replicates   struct ('weights', W, 'scale', s, 'rscales', r, 'mse', m):
%                  n x R replicate weights (replicateWeights, or
%                  calibrated replicates), used in place of the
%                  linearisation: v = s * sum_k r_k (t_k - c)^2, t_k the
%                  replicate's estimate and c the replicates' mean, or the
%                  full estimate where mse is true. scale 1, rscales 1 and
%                  mse false by default.
%   'Domain'   logical n x 1: the estimate over a subgroup (y taken as 0
%              outside it), with the whole design's variance
%   'OmitNaN'  true: rows with a NaN leave the estimate as a domain does
%              (R's na.rm); false (default): a NaN is an error
%
% Outputs
%   estimate  1 x r
%   se        1 x r standard errors
%   info      struct: df, degrees of freedom (units less strata; without
%             strata and clusters but with replicates, replicates less
%             one); variance (1 x r, se squared); designEffect (1 x r,
%             the variance over that of a simple random sample without
%             replacement of the same number of rows, as R's deff)
%
% Errors, each with an identifier qel:surveyTotal:CAUSE (surveyMean's and
% surveyRatio's the same with their names)
%   nargin        too few or too many arguments
%   badWeights    w is not a vector of finite numbers
%   badValues, sizeMismatch, nonFinite  y (or x) not real, not one row
%                 per weight, or infinite
%   nanValue      a NaN in y (or x) without OmitNaN, naming the row
%   badDesign     a design field of the wrong form or unknown, naming it
%   lonelyUnit    a stratum with one unit, naming a row of it
%   unknownOption, badOption  an unknown option, or a value not allowed
%
% Example: R's apistrat, strata of school type, their population counts
%   design = struct ('strata', {apistrat.stype}, 'fpc', apistrat.fpc);
%   [total, se] = surveyTotal (apistrat.enroll, apistrat.pw, design)
%   % total 3687178, se 114642 (as R's svytotal)
%
% See also surveyMean, surveyRatio, replicateWeights, marginColumns.

function [estimate, se, info] = surveyTotal (varargin)
  [estimate, se, info] = surveyEstimate ('total', 'surveyTotal', varargin, nargout);
end

%!shared y, w, design
%! y = [3; 1; 4; 1; 5; 9; 2; 6; 5; 3; 5; 8];
%! w = [2; 2; 3; 3; 1; 1; 4; 4; 4; 2; 2; 2];
%! design = struct ('strata', {{'a'; 'a'; 'a'; 'a'; 'b'; 'b'; 'b'; 'b'; 'b'; 'b'; 'b'; 'b'}}, ...
%!                  'cluster', [1; 1; 2; 3; 1; 1; 2; 2; 2; 3; 4; 4], ...
%!                  'fpc', [10; 10; 10; 10; 0.5; 0.5; 0.5; 0.5; 0.5; 0.5; 0.5; 0.5]);
%!test
%! % Stratified clusters with a count and a fraction as fpc, against the
%! % formula written out unit by unit.
%! [t, se, info] = surveyTotal ([y, y .^ 2], w, design);
%! assert (t, [sum(w .* y), sum(w .* y .^ 2)], 1e-12);
%! za = [2*3 + 2*1; 3*4; 3*1];  zb = [5 + 9; 4*(2 + 6 + 5); 2*3; 2*(5 + 8)];
%! v = (1 - 3/10) * 3/2 * sum ((za - mean (za)) .^ 2) + (1 - 0.5) * 4/3 * sum ((zb - mean (zb)) .^ 2);
%! assert (se(1), sqrt (v), 1e-12 * sqrt (v));
%! assert (info.df, 7 - 2);
%! assert (info.variance, se .^ 2, 1e-12 * se .^ 2);
%!test
%! % A domain is y times its indicator under the whole design, and OmitNaN
%! % the domain without the NaN rows.
%! dom = logical ([1; 0; 1; 1; 0; 1; 1; 0; 1; 1; 1; 0]);
%! [t, se] = surveyTotal (y, w, design, 'Domain', dom);
%! [t0, se0] = surveyTotal (y .* dom, w, design);
%! assert ([t, se], [t0, se0], 1e-12 * t0);
%! yn = y;  yn(~dom) = NaN;
%! [t1, se1] = surveyTotal (yn, w, design, 'OmitNaN', true);
%! assert ([t1, se1], [t0, se0], 1e-12 * t0);
%!test
%! % Calibrated weights: a y in the span of the calibration's columns has
%! % no residual and no variance; replicates centred or not.
%! X = [ones(12, 1), mod((1:12)', 3) == 0, (1:12)'];
%! cal = design;  cal.calibration = struct ('X', X, 'weights', w, 'scale', 1 + (1:12)' / 12);
%! [~, se] = surveyTotal (X * [2; -1; 0.5], w, cal);
%! assert (se < 1e-10);
%! [~, se] = surveyTotal (y, w, cal);
%! assert (se > 1);
%! W = w .* [1 + 0.1 * sin((1:12)'), 1 + 0.1 * cos((1:12)'), 1 + 0.05 * (1:12)' / 12];
%! t = W' * y;
%! r = struct ('weights', W, 'scale', 0.5, 'rscales', [1 2 3]);
%! [e, se] = surveyTotal (y, w, struct ('replicates', r));
%! assert (se, sqrt (0.5 * sum ([1; 2; 3] .* (t - mean (t)) .^ 2)), 1e-12 * se);
%! r.mse = true;
%! [~, se] = surveyTotal (y, w, struct ('replicates', r));
%! assert (se, sqrt (0.5 * sum ([1; 2; 3] .* (t - e) .^ 2)), 1e-12 * se);
%!test
%! % Each refusal by its identifier; a NaN names its row.
%! calls = {'nargin', {y}
%!          'badWeights', {y, [w(1:11); NaN]}
%!          'sizeMismatch', {y(1:11), w}
%!          'nonFinite', {[y(1:11); Inf], w}
%!          'badDesign', {y, w, struct('Strata', 1)}
%!          'badDesign', {y, w, struct('fpc', [1; 1; 1; 1; 0.5; 0.5; 0.5; 0.5; 0.5; 0.5; 0.5; 0.4])}
%!          'badDesign', {y, w, struct('strata', ones(12, 1), 'fpc', repmat(5, 12, 1))}
%!          'badDesign', {y, w, struct('calibration', struct('X', ones(11, 1), 'weights', w))}
%!          'badDesign', {y, w, struct('replicates', struct('weights', ones(12, 2), 'rscales', 1))}
%!          'lonelyUnit', {y, w, struct('strata', [1; 1; 1; 2; 2; 2; 2; 2; 2; 2; 2; 2], 'cluster', [1; 1; 1; 2; 2; 2; 2; 3; 3; 3; 3; 3] .* [ones(3, 1); 1; ones(8, 1)])}
%!          'unknownOption', {y, w, struct(), 'domain1', true}
%!          'badOption', {y, w, struct(), 'Domain', true}};
%! for k = 1:size (calls, 1)
%!   try
%!     surveyTotal (calls{k, 2}{:});
%!     id = '';
%!   catch err
%!     id = err.identifier;
%!   end
%!   assert (id, ['qel:surveyTotal:' calls{k, 1}]);
%! end
%! try
%!   surveyTotal ([y(1:6); NaN; y(8:12)], w);
%!   error ('no error');
%! catch err
%!   assert (err.identifier, 'qel:surveyTotal:nanValue');
%!   assert (~ isempty (strfind (err.message, 'row 7')));
%! end
%!demo
%! % R survey's apiclus1: 183 schools in 15 of 757 school districts, design
%! % weights pw, calibrated to apipop's margins of school type, awards and
%! % students tested (api.stu); then the total of api00 and its SE. R
%! % writes the data here (Rscript with its survey package).
%! folder = tempname ();
%! mkdir (folder);
%! script = fullfile (folder, 'api.R');
%! file = fopen (script, 'w');
%! fprintf (file, 'suppressMessages(library(survey)); data(api)\n');
%! fprintf (file, 'write.csv(apiclus1[c("stype","awards","api.stu","api00","dnum","fpc","pw")], "%s", quote = FALSE, row.names = FALSE)\n', fullfile (folder, 'sample.csv'));
%! fprintf (file, 'write.csv(apipop[c("stype","awards","api.stu")], "%s", quote = FALSE, row.names = FALSE)\n', fullfile (folder, 'population.csv'));
%! fclose (file);
%! system (['Rscript ' script]);
%! file = fopen (fullfile (folder, 'sample.csv'));
%! c = textscan (file, '%s %s %f %f %f %f %f', 'Delimiter', ',', 'HeaderLines', 1);
%! fclose (file);
%! sample = struct ('stype', {c{1}}, 'awards', {c{2}}, 'api_stu', c{3}, 'api00', c{4}, ...
%!                  'dnum', c{5}, 'fpc', c{6}, 'pw', c{7});
%! file = fopen (fullfile (folder, 'population.csv'));
%! c = textscan (file, '%s %s %f', 'Delimiter', ',', 'HeaderLines', 1);
%! fclose (file);
%! population = struct ('stype', {c{1}}, 'awards', {c{2}}, 'api_stu', c{3});
%! confirm_recursive_rmdir (false, 'local');
%! rmdir (folder, 's');
%!
%! % The margins' columns as R's ~stype + awards + api.stu, their totals.
%! terms = {'stype', 'awards', 'api.stu'};
%! [X, names] = marginColumns (sample, terms);
%! totals = marginTotals (population, terms, names);
%! d = sample.pw;
%! w = calibrateWeights (X, totals, d, 'Method', 'raking');
%! design = struct ('cluster', sample.dnum, 'fpc', sample.fpc, ...
%!                  'calibration', struct ('X', X, 'weights', d));
%! [total, se] = surveyTotal (sample.api00, w, design);
%! [~, naive] = surveyTotal (sample.api00, w, rmfield (design, 'calibration'));
%! printf ('api00: total %.0f, SE %.0f (R survey: 3972935, 138244)\n', total, se);
%! printf ('the calibrated weights taken as design weights: SE %.0f\n', naive);
