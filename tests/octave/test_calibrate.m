% calibrateWeights called from Octave as its users call it: each method
% with bounds that bind and bounds that cannot be met, logical indicators,
% replicates and total sets against single calls, the outputs' shapes and
% meanings, and the function's own refusals with their messages.
bits = @(x) typecast (x(:), 'uint64');

function checkCalibrated (X, totals, d, w, flag, output, L, U, what)
  % The totals met to 1e-10 of sum d |x|, every g within its bounds.
  if (flag != 1)
    error ('%s: exit flag %d (%s)', what, flag, output.message);
  end
  residual = max (abs (X' * w - totals') ./ (abs (X') * d));
  g = w(d > 0) ./ d(d > 0);
  if (residual > 1e-10 || output.residual > 1e-10)
    error ('%s: residual %g, reported %g', what, residual, output.residual);
  end
  if (any (g < L - 1e-14) || any (g > U + 1e-14))
    error ('%s: g in [%g, %g] outside [%g, %g]', what, min (g), max (g), L, U);
  end
  if (any (output.gRange != [min(g), max(g)]) && max (abs (output.gRange - [min(g), max(g)])) > 1e-14)
    error ('%s: gRange', what);
  end
end

% A sample of schools: a type as indicators (logical), awards, enrolment.
rand ('twister', 25);
n = 600;
type = 1 + floor (3 * rand (n, 1));
awards = rand (n, 1) < 0.6;
enroll = round (200 + 800 * rand (n, 1));
d = 30 + 10 * rand (n, 1);
X = [true(n, 1), type == 2, type == 3, awards];
Xd = [double(X), enroll];
N = 1.05 * sum (d);
totals = [N, 0.3 * N, 0.35 * N, 0.7 * N, 1.1 * (d' * enroll)];
for method = {'raking', 'linear', 'logit', 'truncated'}
  [w, flag, output] = calibrateWeights ([X, enroll], totals, d, 'Method', method{1}, 'Bounds', [0.5 1.8]);
  checkCalibrated (Xd, totals, d, w, flag, output, 0.5, 1.8, method{1});
  % Logical X gives the bits of its doubles.
  [w2] = calibrateWeights (Xd, totals, d, 'method', upper (method{1}), 'Bounds', [0.5; 1.8]);
  assert (isequal (bits (w), bits (w2)));
  % lambda rebuilds g for the range-restricted distances.
  if (any (strcmp (method{1}, {'raking'})))
    g = min (max (exp (Xd * output.lambda), 0.5), 1.8);
    assert (max (abs (g - w ./ d)) < 1e-12);
  end
end
[w, flag, output] = calibrateWeights ([X, enroll], totals, d, 'Bounds', [0.6 1.55]);
checkCalibrated (Xd, totals, d, w, flag, output, 0.6, 1.55, 'binding');
assert (output.atLower > 0 && output.atUpper > 0);

% Linear without bounds: one step, and negative weights where the totals ask.
[w, flag, output] = calibrateWeights (Xd, totals .* [0.5 1.5 1 1 1], d, 'Method', 'linear');
checkCalibrated (Xd, totals .* [0.5 1.5 1 1 1], d, w, flag, output, -Inf, Inf, 'linear');
assert (output.iterations, 1);
assert (output.negative > 0 && output.negative == sum (w < 0));

% Bounds per unit: bounds on the weights themselves, [wmin wmax] ./ d.
wmin = 25; wmax = 60;
[w, flag, output] = calibrateWeights (Xd, totals, d, 'Bounds', [wmin * ones(n, 1), wmax * ones(n, 1)] ./ d);
checkCalibrated (Xd, totals, d, w, flag, output, 0, Inf, 'weights bounded');
assert (min (w) >= wmin * (1 - 1e-15) && max (w) <= wmax * (1 + 1e-15));

% Scale q: still met, and a different answer.
q = 0.5 + rand (n, 1);
[wq, flag, output] = calibrateWeights (Xd, totals, d, 'Scale', q, 'Bounds', [0.5 1.8]);
checkCalibrated (Xd, totals, d, wq, flag, output, 0.5, 1.8, 'scaled');

% Bounds that no weights meet: -1, NaN, a certificate's margin in the message.
[w, flag, output] = calibrateWeights (Xd, totals, d, 'Bounds', [0.95 1.02]);
assert (flag, -1);
assert (all (isnan (w)) && all (isnan (output.lambda)));
assert (! isempty (strfind (output.message, 'no weights within the bounds meet the totals')));

% The totals at fault: the count with the fifth margin and the sixth (their
% combination x5 + x6 - 1 needs g above 2 on the units of both, below 0.5
% on those of neither), each 1-based in a row, named by 'Names' in the
% message; each total set its own.
g = ones (n, 1); both = X(:, 2) & X(:, 4); neither = ! X(:, 2) & ! X(:, 4);
g(both) = 2.3; g(neither) = 0.45;
bad = (Xd .* g)' * d;
[w, flag, output] = calibrateWeights (Xd, bad', d, 'Bounds', [0.5 2]);
assert (flag, -1);
assert (output.conflict, [1 2 4]);
assert (output.singleFixes, [1 2 4]);
assert (! isempty (strfind (output.message, ['no weights within the bounds meet the totals of columns 1, 2, 4 ' ...
        'together, though they meet those of any fewer of them; dropping any one of columns 1, 2, 4 would leave ' ...
        'totals that can be met'])));
names = {'count', 'typeH', 'typeM', 'awards', 'enroll'};
[~, flags, outputs] = calibrateWeights (Xd, [bad'; totals], d, 'Bounds', [0.5 2], 'Names', names);
assert (flags(1), -1); assert (outputs(1).conflict, [1 2 4]);
assert (! isempty (strfind (outputs(1).message, 'totals of count, typeH, awards together')));
assert (! isempty (strfind (outputs(1).message, 'dropping any one of count, typeH, awards would')));
assert (flags(2), 1); assert (isempty (outputs(2).conflict) && isempty (outputs(2).singleFixes));
[~, flag] = calibrateWeights (Xd, bad', d, 'Bounds', [0.4 2.5]);
assert (flag, 1);

% m total sets and replicate columns: the bits of single calls, at any thread count.
R = d .* (rand (n, 4) < 0.85);
T = [totals; totals .* [1 1.02 0.98 1 1]; totals .* [1.01 1 1 1.02 1]];
[W, flags, outputs] = calibrateWeights (Xd, T, d, 'Bounds', [0.5 1.8]);
assert (size (W), [n 3]); assert (size (flags), [1 3]); assert (size (outputs), [1 3]);
for s = 1:3
  w = calibrateWeights (Xd, T(s, :), d, 'Bounds', [0.5 1.8], 'Threads', 1);
  assert (isequal (bits (w), bits (W(:, s))));
end
[W, flags, outputs] = calibrateWeights (Xd, totals * 0.85, R, 'Bounds', [0.5 2]);
assert (size (W), [n 4]);
for s = 1:4
  assert (all (W(R(:, s) == 0, s) == 0));
  checkCalibrated (Xd, totals * 0.85, R(:, s), W(:, s), flags(s), outputs(s), 0.5, 2, 'replicate');
  [w, ~, o] = calibrateWeights (Xd, totals * 0.85, R(:, s), 'Bounds', [0.5 2], 'Threads', 3);
  assert (isequal (bits (w), bits (W(:, s))));
  assert (o.zeroWeights, 0);
end

% Dependent columns are dropped and reported.
[w, flag, output] = calibrateWeights ([Xd, Xd(:, 2) + Xd(:, 3)], [totals, totals(2) + totals(3)], d);
assert (flag, 1); assert (output.dropped, 6);

% The outputs' fields.
[~, ~, output] = calibrateWeights (Xd, totals, d);
assert (fieldnames (output)', {'iterations', 'residual', 'lambda', 'gRange', 'atLower', 'atUpper', ...
        'negative', 'zeroWeights', 'effectiveSampleSize', 'designEffect', 'dropped', 'conflict', ...
        'singleFixes', 'message'});
assert (size (output.conflict), [1 0]); assert (size (output.singleFixes), [1 0]);
w = calibrateWeights (Xd, totals, d);
assert (output.effectiveSampleSize, sum (w) ^ 2 / sum (w .^ 2), 1e-9);
assert (output.designEffect, n * sum (w .^ 2) / sum (w) ^ 2, 1e-12);

% The function's own refusals, with their messages.
refuse = @(cause, message, varargin) expectErrorOf ('calibrateWeights', cause, message, 1, varargin{:});
refuse ('nargin', 'Three arguments required!', Xd, totals);
refuse ('sizeMismatch', 'Totals must have one column per column of X', Xd, totals(1:4), d);
refuse ('sizeMismatch', 'd must have one weight per row of X', Xd, totals, d(1:5));
refuse ('sizeMismatch', 'Totals must have one row, or one row per column of d', Xd, [totals; totals], R);
refuse ('nonFinite', 'd must be finite: row 2, column 1', Xd, totals, [1; NaN; ones(n - 2, 1)]);
refuse ('negativePrior', 'd must be nonnegative: row 3, column 1', Xd, totals, [1; 1; -1; ones(n - 3, 1)]);
refuse ('badOption', 'Option ''Method'' must be ''raking'', ''linear'', ''logit'' or ''truncated''', ...
        Xd, totals, d, 'Method', 'probit');
refuse ('badOption', 'Option ''Bounds'' is required by the method ''truncated''', Xd, totals, d, 'Method', 'truncated');
refuse ('badOption', 'Option ''Bounds'' must have L < U', Xd, totals, d, 'Bounds', [2 1]);
refuse ('badOption', 'Option ''Bounds'' must fit the method: logit needs finite bounds with L < 1 < U', ...
        Xd, totals, d, 'Method', 'logit', 'Bounds', [0.5 Inf]);
refuse ('badOption', 'Option ''Bounds'' must be [L U], or n x 2 with a row [L U] per row of X', ...
        Xd, totals, d, 'Bounds', ones (3, 2));
refuse ('badOption', 'Option ''Scale'' must hold one positive finite number per row of X: row 1', ...
        Xd, totals, d, 'Scale', zeros (n, 1));
refuse ('badOption', 'Option ''Names'' must be a cell array of one text for each column of X', ...
        Xd, totals, d, 'Names', names(1:4));
refuse ('badOption', 'Option ''Names'' must be a cell array of one text for each column of X', ...
        Xd, totals, d, 'Names', 'count');
refuse ('badOption', 'Option ''Names'' must be a cell array of one text for each column of X', ...
        Xd, totals, d, 'Names', {'count', 'typeH', 'typeM', 'awards', 5});
refuse ('badOption', 'Option ''Names'' needs a value', Xd, totals, d, 'Names');
refuse ('unknownOption', 'Unknown option ''Bound'' (options: Method, Bounds, Scale, Names, MaxIterations, Threads)', ...
        Xd, totals, d, 'Bound', [0 1]);
