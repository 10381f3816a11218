% [estimate, se, info] = surveyEstimate (kind, caller, inputs, outputs)
%   What surveyTotal ('total'), surveyMean ('mean') and surveyRatio
%   ('ratio') compute, from their inputs (y, w, design, or y, x, w, design,
%   then options); the design effects only where outputs (the caller's
%   nargout) asks for info. Each estimate is a smooth function of weighted
%   totals; its linearised values u (n x r) are
%     total  u = y                   (the estimate: sum w y)
%     mean   u = (y - mean) / W      (W = sum w)
%     ratio  u = (y - ratio x) / X   (X = sum w x)
%   over the domain's rows, 0 elsewhere. Without replicates the variance is
%   the design's variance of the units' sums of w .* u, u replaced by its
%   residuals on the calibration's columns where the design has them;
%   with replicates, the replicates' spread of the estimate.
function [estimate, se, info] = surveyEstimate (kind, caller, inputs, outputs)
  ratio = strcmp (kind, 'ratio');
  [args, pairs] = splitArguments (caller, inputs, 2 + ratio, 3 + ratio);
  options = nameValueOptions (caller, pairs, struct ('Domain', [], 'OmitNaN', false));
  y = args{1};
  w = args{2 + ratio};
  design = struct ();
  if (numel (args) == 3 + ratio)
    design = args{3 + ratio};
  end
  if (~ (isnumeric (w) && isreal (w) && isvector (w) && allFinite (w)))
    error (['qel:' caller ':badWeights'], '%s: w must be a vector of finite weights', caller);
  end
  w = double (w(:));
  n = numel (w);
  [y, finite] = valuesOf (caller, y, 'y', n, size (y, 2));
  x = [];
  if (ratio)
    [x, finiteX] = valuesOf (caller, args{2}, 'x', n, size (y, 2));
    finite = finite && finiteX;
  end
  domain = domainOf (caller, options, n);
  omitNaN = options.OmitNaN;
  if (~ ((islogical (omitNaN) || isnumeric (omitNaN)) && isscalar (omitNaN)))
    error (['qel:' caller ':badOption'], '%s: OmitNaN must be true or false', caller);
  end
  missing = [];
  if (~ finite)
    missing = any (isnan (y), 2);
    if (ratio)
      missing = missing | any (isnan (x), 2);
    end
  end
  if (any (missing))
    if (~ omitNaN)
      error (['qel:' caller ':nanValue'], '%s: row %d is NaN (OmitNaN drops such rows)', ...
             caller, find (missing, 1));
    end
    % R's na.rm: the rows leave the estimate, not the design.
    domain = domain & ~ missing;
    y(missing, :) = 0;
    if (ratio)
      x(missing, :) = 0;
    end
  end
  D = surveyDesign (caller, design, n);
  % The whole sample needs no indicator products.
  whole = all (domain);
  inside = 1;
  if (~ whole)
    inside = double (domain);
    y = y .* inside;
    if (ratio)
      x = x .* inside;
    end
  end
  % The estimate's linearised values are u = (y - estimate .* x) / scale,
  % x the ratio's denominator or the mean's 1; they are never formed:
  % every sum of them comes from the sums of y and x.
  if (strcmp (kind, 'mean'))
    x = inside .* ones (n, 1);
  end
  linearised = isempty (D.replicates);
  if (linearised)
    % The weighted totals as sums of the units' totals, which the
    % variance needs too.
    Ty = unitTotals (D, w, y);
    total = sum (Ty, 1);
    if (~ isempty (x))
      Tx = unitTotals (D, w, x);
      scale = sum (Tx, 1);
    end
  else
    [total, scale] = crossProduct ([], w, y, x);
  end
  if (strcmp (kind, 'total'))
    estimate = total;
    scale = 1;
  else
    estimate = total ./ scale;
  end

  if (linearised)
    T = Ty;
    if (~ isempty (x))
      T = T - estimate .* Tx;
    end
    if (~ isempty (D.calibration))
      % The units' sums of w times the residuals of u on X.
      c = D.calibration;
      [cross, crossX, G] = crossProduct (c.a, c.X, y, x, c.X);
      if (~ isempty (x))
        cross = cross - estimate .* crossX;
      end
      B = calibrationFit (cross, G);
      TX = unitTotals (D, w, c.X);
      for k = 1:size (B, 1)
        T = T - TX(:, k) .* B(k, :);
      end
    end
    variance = unitVariance (caller, T ./ scale, D);
    info.df = numel (D.stratum) - numel (D.perStratum);
  else
    R = D.replicates;
    replicated = crossProduct ([], R.weights, y);
    if (~ isempty (x))
      replicated = replicated ./ crossProduct ([], R.weights, x);
    end
    if (R.mse)
      centre = estimate;
    else
      centre = mean (replicated, 1);
    end
    variance = R.scale * sum (R.rscales .* (replicated - centre) .^ 2, 1);
    if (D.given)
      info.df = numel (D.stratum) - numel (D.perStratum);
    else
      info.df = size (R.weights, 2) - 1;
    end
  end
  se = sqrt (variance);
  info.variance = variance;
  if (outputs > 2)
    u = y;
    if (~ isempty (x))
      u = y - estimate .* x;
    end
    info.designEffect = variance ./ simpleVariance (w(domain), u(domain, :) ./ scale);
  end
end

% The variance of the same estimate from a simple random sample of the
% domain's rows, without replacement from the population the weights sum to.
function v = simpleVariance (w, u)
  m = numel (w);
  N = sum (w);
  centred = u - crossProduct ([], w, u) / N;
  s2 = crossProduct ([], w, centred .^ 2) / N * m / (m - 1);
  v = N ^ 2 * (1 - m / N) * s2 / m;
end

function [values, finite] = valuesOf (caller, values, name, n, columns)
  if (~ ((isnumeric (values) || islogical (values)) && isreal (values) && ismatrix (values)))
    error (['qel:' caller ':badValues'], '%s: %s must be a real matrix', caller, name);
  end
  if (size (values, 1) ~= n || ~ (size (values, 2) == columns || size (values, 2) == 1))
    error (['qel:' caller ':sizeMismatch'], '%s: %s must have %d rows (one per weight)%s', ...
           caller, name, n, ifRatio (name, columns));
  end
  if (~ isa (values, 'double'))
    values = double (values);
  end
  % finite: no NaN either, told back so that the values are read once.
  finite = allFinite (values);
  if (~ finite)
    bad = find (any (isinf (values), 2), 1);
    if (~ isempty (bad))
      error (['qel:' caller ':nonFinite'], '%s: %s is infinite in row %d', caller, name, bad);
    end
  end
end

function text = ifRatio (name, columns)
  text = '';
  if (strcmp (name, 'x'))
    text = sprintf (' and 1 or %d columns', columns);
  end
end

function domain = domainOf (caller, options, n)
  domain = options.Domain;
  if (isempty (domain))
    domain = true (n, 1);
  elseif (~ ((islogical (domain) || isnumeric (domain)) && numel (domain) == n))
    error (['qel:' caller ':badOption'], '%s: Domain must be a logical column of %d rows', caller, n);
  end
  domain = logical (domain(:));
end
