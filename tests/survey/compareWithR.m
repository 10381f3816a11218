% worst = compareWithR (results, name, method, sample, w, design, tol)
%   Every statistic survey_reference.R computed on design name with the
%   method's weights (results.csv's rows), computed again here from
%   weights w under design: totals, means, the ratio api.stu / enroll, and
%   totals and means in the domain of high schools, several variables in
%   one call. Fails unless the estimates agree to tol(1) and the SEs (and
%   R's design effects, where given) to tol(2), relative; an SE below 1e-7
%   of its estimate (a calibrated variable's: rounding noise, or R's
%   calibration tolerance in each replicate, 5e-7 of a total of 3e6) is
%   measured against 1e-7 of the estimate instead, so to within 1e-15 of
%   the estimate. The SEs compared otherwise are above 1e-3 of theirs. worst: the largest relative differences
%   of the estimates and SEs, and the number of estimates compared.
function worst = compareWithR (results, name, method, sample, w, design, tol)
  worst = [0, 0, 0];
  here = strcmp (results.design, name) & strcmp (results.method, method);
  high = strcmp (sample.stype, 'H');
  statistics = {'total', 'mean', 'ratio', 'totalH', 'meanH'};
  for s = 1:numel (statistics)
    rows = find (here & strcmp (results.statistic, statistics{s}));
    if (isempty (rows))
      continue;
    end
    variables = regexprep (results.variable(rows)', '[^A-Za-z0-9_]', '_');
    Y = zeros (numel (w), numel (rows));
    if (~ strcmp (statistics{s}, 'ratio'))
      for k = 1:numel (rows)
        Y(:, k) = sample.(variables{k});
      end
    end
    switch (statistics{s})
      case 'total'
        [e, se, info] = surveyTotal (Y, w, design);
      case 'mean'
        [e, se, info] = surveyMean (Y, w, design);
      case 'ratio'
        [e, se, info] = surveyRatio (sample.api_stu, sample.enroll, w, design);
      case 'totalH'
        [e, se, info] = surveyTotal (Y, w, design, 'Domain', high);
      case 'meanH'
        [e, se, info] = surveyMean (Y, w, design, 'Domain', high);
    end
    what = sprintf ('%s %s %s', name, method, statistics{s});
    re = results.estimate(rows)';
    rs = results.se(rows)';
    de = max (abs (e - re) ./ abs (re));
    % The SE of a calibrated margin is 0 but for rounding and each side's
    % convergence: below 1e-10 of the estimate on both sides, both are 0.
    zero = abs (se) <= 1e-10 * abs (re) & abs (rs) <= 1e-10 * abs (re);
    ds = max ([0, abs(se(~zero) - rs(~zero)) ./ max(abs (rs(~zero)), 1e-7 * abs (re(~zero)))]);
    if (de > tol(1) || ds > tol(2))
      error ('%s: estimates %s against R''s %s (%.2g), SEs %s against %s (%.2g)', what, ...
             mat2str (e, 17), mat2str (re, 17), de, mat2str (se, 17), mat2str (rs, 17), ds);
    end
    rd = results.deff(rows)';
    if (all (~ isnan (rd)))
      dd = max (abs (info.designEffect - rd) ./ rd);
      if (dd > tol(2))
        error ('%s: design effects %s against R''s %s', what, mat2str (info.designEffect, 17), ...
               mat2str (rd, 17));
      end
    end
    worst = [max(worst(1), de), max(worst(2), ds), worst(3) + numel(rows)];
  end
end
