% maxentWeights called from Octave as its users call it: the examples of its
% help, the verdicts on the boundary and outside the hull, target sets, the
% shapes of the outputs, and every refused input with its message.
bits = @(x) typecast (x(:), 'uint64');

function checkMet (F, t, p, flag, output, what)
  % The targets met to 1e-12 of each feature's range by weights summing to 1.
  if (flag != 1)
    error ('%s: exit flag %d (%s)', what, flag, output.message);
  end
  range = max (F) - min (F);
  residual = max (abs (p' * F - t) ./ range);
  if (residual > 1e-12 || abs (sum (p) - 1) > 1e-13 || any (p <= 0))
    error ('%s: residual %g, sum %.17g', what, residual, sum (p));
  end
  if (output.iterations > 20 || output.residual > 1e-12)
    error ('%s: %d iterations, residual %g reported', what, output.iterations, output.residual);
  end
end

% A die of mean 4.5 and variance 1, and of variance 0 at 3.
x = (1:6)';
[p, lambda, flag, output] = maxentWeights ([x, x.^2], [4.5, 4.5^2 + 1]);
checkMet ([x, x.^2], [4.5, 21.25], p, flag, output, 'dice');
assert (size (lambda), [2 1]);
assert (abs (p' - [0.0017 0.0229 0.1313 0.3268 0.3525 0.1648]) < 5e-5);
assert (max (abs (p - exp ([x, x.^2] * lambda - output.logNormaliser))) < 1e-14);
[p, ~, flag, output] = maxentWeights ([x, x.^2], [3, 9]);
assert (flag, 2);
assert (p', [0 0 1 0 0 0]);
[p, lambda, flag, output] = maxentWeights ([x, x.^2], [3, 8.99]);
assert (flag, -1);
assert (all (isnan (p)) && all (isnan (lambda)) && isnan (output.residual));

% Design weights calibrated to three margins, with the design as prior.
rand ('twister', 3);
n = 2000;
d = 1 + rand (n, 1);
F = [rand(n, 1) < 0.45, rand(n, 1) < 0.6, 18 + 60 * rand(n, 1)];
[p, ~, flag, output] = maxentWeights (F, [0.5, 0.55, 45], d);
checkMet (F, [0.5, 0.55, 45], p, flag, output, 'margins');
assert (output.effectiveSampleSize > 0.5 * n && output.effectiveSampleSize <= n);

% Logical indicators are read as 0 and 1: the bits of their doubles.
[pl, lambdal, flagl] = maxentWeights ([F(:, 1:2) > 0.5], [0.5, 0.55], d);
[pd, lambdad, flagd] = maxentWeights (double ([F(:, 1:2) > 0.5]), [0.5, 0.55], d);
assert (flagl, 1);
assert (isequal (bits (pl), bits (pd)) && isequal (bits (lambdal), bits (lambdad)));

% Weighted draws tilted to a mean; a row vector with one target is one feature.
randn ('state', 4);
draws = randn (1e5, 1);
q = exp (-abs (draws));
[p, lambda, flag, output] = maxentWeights (draws, 0.3, q);
checkMet (draws, 0.3, p, flag, output, 'tilted draws');
[pRow, lambdaRow] = maxentWeights (draws', 0.3, q');
assert (isequal (bits (pRow), bits (p)) && isequal (bits (lambdaRow), bits (lambda)));

% A target at the largest value: the point mass, split over ties by the prior.
[p, lambda, flag] = maxentWeights ([0.5; 2; 1; 2], 2, [1 1 1 3]);
assert (flag, 2);
assert (p', [0 0.25 0 0.75]);
[p, lambda, flag] = maxentWeights ([0.5; 2; 1; 2], 2.5);
assert (flag, -1);

% A prior weight of 0 gives weight 0; [] is the uniform prior.
[p, ~, flag] = maxentWeights ([0; 1; 5; 2], 1.5, [1 2 0 1]);
assert (flag == 1 && p(3) == 0);
assert (isequal (bits (maxentWeights ([0; 1; 2], 0.7, [])), bits (maxentWeights ([0; 1; 2], 0.7))));

% Dependent constraints, dropped and reported from 1; a contradicting one.
y = rand (50, 1);
G = [y, 2 * y + 1, ones(50, 1)];
[p, lambda, flag, output] = maxentWeights (G, [0.4, 1.8, 1]);
assert (flag, 1);
assert (output.dropped, [2 3]);
assert (lambda(2:3), [0; 0]);
[~, ~, flag] = maxentWeights (G, [0.4, 1.9, 1]);
assert (flag, -1);

% Target sets as rows: each as its own call, to the bit; outputs per set.
T = [4.5, 21.25; 3, 9; 3, 8.99; 2, 6];
[P, L, flags, outputs] = maxentWeights ([x, x.^2], T);
assert (size (P), [6 4]);
assert (size (L), [2 4]);
assert (flags, [1 2 -1 1]);
assert (size (outputs), [1 4]);
for s = 1:rows (T)
  [p, l, f, o] = maxentWeights ([x, x.^2], T(s, :));
  assert (isequal (bits (p), bits (P(:, s))) && isequal (bits (l), bits (L(:, s))) && f == flags(s));
  assert (isequaln (o, outputs(s)));  % NaN where no weighting exists
end
assert (fieldnames (outputs), {'iterations'; 'residual'; 'logNormaliser'; ...
                               'effectiveSampleSize'; 'zeroWeights'; 'dropped'; ...
                               'relativeEntropy'; 'conflict'; 'singleFixes'; 'binding'; 'covariance'; ...
                               'message'});

% No weighting names its constraints, from 1, by name when Names gives
% them: the die's mean 1.5 with second moment 20 conflict, and dropping
% either leaves a target that can be met.
[p, ~, flag, output] = maxentWeights ([x, x.^2], [1.5 20]);
assert (flag == -1 && isequal (output.conflict, [1 2]) && isequal (output.singleFixes, [1 2]));
assert (! isempty (strfind (output.message, 'dropping any one of columns 1, 2 would leave targets that can be met')));
[~, ~, ~, output] = maxentWeights ([x, x, x.^2], [1.5 1.5 20], 'Names', {'mean', 'again', 'square'});
% The mean twice: dropping one copy leaves the other, and either copy with
% the square conflicts.
assert (isequal (output.dropped, 2) && isequal (output.singleFixes, 3));
assert (isequal (output.conflict, [1 3]) || isequal (output.conflict, [2 3]));
assert (! isempty (strfind (output.message, '; dropping square would leave targets that can be met')));
% Intervals in place of targets: the means within them, the ends that bind
% with lambda of their sign, lambda 0 inside; with tolerances the same.
[p, lambda, flag, output] = maxentWeights ([x, x.^2], [], 'Lower', [4 -Inf], 'Upper', [Inf 18]);
m = p' * [x, x.^2];
assert (flag == 1 && isequal (output.binding, [-1 1]) && lambda(1) > 0 && lambda(2) < 0);
assert (m, [4 18], 1e-12);
[p, lambda, flag, output] = maxentWeights ([x, x.^2], [], 'Lower', [3 0], 'Upper', [4 100]);
assert (flag == 1 && isequal (output.binding, [0 0]) && isequal (lambda, [0; 0]) && max (abs (p - 1/6)) < 1e-15);
[p2, ~, flag] = maxentWeights ([x, x.^2], [4.5 21.25], 'TargetTolerance', [0.1 0.5]);
assert (flag == 1 && isequal (p2, maxentWeights ([x, x.^2], [], 'Lower', [4.4 20.75], 'Upper', [4.6 21.75])));
[p, ~, flag, output] = maxentWeights ([x, x.^2], [], 'Lower', [5.5 0], 'Upper', [Inf 20]);
assert (flag == -1 && all (isnan (p)) && isequal (output.conflict, [1 2]));
% The weighted covariance under the weights returned; NaN for a dropped
% column.
[p, ~, ~, output] = maxentWeights ([x, x.^2, 2 * x], [4.5, 21.25, 9]);
G = [x, x.^2] - p' * [x, x.^2];
assert (output.covariance(1:2, 1:2), G' * (p .* G), 1e-12);
assert (all (isnan (output.covariance(3, :))) && all (isnan (output.covariance(:, 3))));
% KL(p || prior) of the weights returned.
q = (1:6)' / 21;
[p, ~, ~, output] = maxentWeights ([x, x.^2], [4.5, 21.25], q);
assert (output.relativeEntropy, sum (p .* log (p ./ q)), 1e-13);
assert (ischar (outputs(1).message) && rows (outputs(1).message) == 1);

% Options, whatever the case of their names: MaxIterations limits the
% Newton steps as output reports them (undecided when more are needed),
% with a value of any numeric class; text in place of the prior starts them.
[p, lambda, flag, output] = maxentWeights ([x, x.^2], [4.5, 21.25]);
needed = output.iterations;
assert (flag == 1 && needed > 3);
for limit = {1, 3, int32(2), single(needed), 1e300}
  [pk, ~, flagk, outputk] = maxentWeights ([x, x.^2], [4.5, 21.25], [], 'maxIterations', limit{1});
  assert (outputk.iterations, min (double (limit{1}), needed));
  assert (flagk, double (limit{1} >= needed));
end
assert (isequal (bits (maxentWeights ([x, x.^2], [4.5, 21.25], 'MAXITERATIONS', 1e9, 'threads', 2)), bits (p)));
[~, ~, flag] = maxentWeights ([x, x.^2], [4.5, 21.25], 'MaxIterations', 1, 'MaxIterations', 100);
assert (flag, 1);  % the last value of a name given twice

% Refused inputs, each in the situation that raises it first.
expect = @(varargin) expectErrorOf ('maxentWeights', varargin{:});
F = [x, x.^2];
expect ('nargin', 'Two or three arguments required!', 1);
expect ('nargin', 'Two or three arguments required!', 1, F);
expect ('nargin', 'Too many input arguments.', 1, F, [1 2], ones (6, 1), 1);
expect ('nargout', 'Too many output arguments.', 5, F, [1 2]);
expect ('notNumeric', 'First arg must be numeric', 1, 'abc', [1 2]);
expect ('notNumeric', 'Second arg must be numeric', 1, F, {1, 2});
expect ('notNumeric', 'Third arg must be numeric', 1, F, [1 2], true (6, 1));
expect ('notDouble', 'First arg must be of class double', 1, single (F), [1 2]);
expect ('notDouble', 'Third arg must be of class double', 1, F, [1 2], int8 (ones (6, 1)));
expect ('sparse', 'Second arg must not be sparse', 1, F, sparse ([1 2]));
expect ('sparse', 'Third arg must not be sparse', 1, F, [1 2], sparse (ones (6, 1)));
expect ('empty', 'First arg must not be empty', 1, zeros (0, 2), [1 2]);
expect ('empty', 'Second arg must not be empty', 1, F, zeros (0, 2));
expect ('sizeMismatch', 'F and targets must be matrices of two dimensions', 1, ones (2, 1, 2), [1 2]);
expect ('sizeMismatch', 'Targets must have one column per column of F', 1, F, [1 2 3]);
expect ('sizeMismatch', 'Targets must have one column per column of F', 1, F, [1; 2]);
expect ('sizeMismatch', 'Prior must have one weight per row of F', 1, F, [1 2], ones (5, 1));
% (The rows the help shows.)
expect ('nonFinite', 'F must be finite: row 3, column 2', 1, [x, [1; 4; NaN; 16; Inf; 36]], [3 9]);
expect ('nonFinite', 'Targets must be finite: row 1, column 2', 1, F, [3 -Inf; 2 NaN]);
expect ('nonFinite', 'Prior must be finite: row 4', 1, F, [3 9], [1 1 1 NaN 1 1]);
expect ('negativePrior', 'Prior must be nonnegative: row 4', 1, F, [3 9], [1 1 1 -1 -1 1]);
expect ('zeroPrior', 'Prior must have a positive weight', 1, F, [3 9], zeros (6, 1));
expect ('unknownOption', 'Unknown option ''Thread'' (options: Names, TargetTolerance, Lower, Upper, Sigma, Theta, MaxIterations, Threads)', 1, F, [3 9], 'Thread', 2);
expect ('unknownOption', 'Unknown option of 80 characters (options: Names, TargetTolerance, Lower, Upper, Sigma, Theta, MaxIterations, Threads)', 1, F, [3 9], ...
        repmat ('x', 1, 80), 2);
expect ('unknownOption', 'Arg 5 must be an option name (options: Names, TargetTolerance, Lower, Upper, Sigma, Theta, MaxIterations, Threads)', 1, F, [3 9], ...
        'Threads', 2, 4);
expect ('badOption', 'Option ''Threads'' needs a value: a positive integer', 1, F, [3 9], ones (6, 1), 'Threads');
for bad = {0, -1, 2.5, NaN, Inf, true, '4', [2 2], [], complex(2, 1), sparse(2), int8(-3)}
  expect ('badOption', 'Option ''Threads'' must be a positive integer', 1, F, [3 9], 'Threads', bad{1});
  expect ('badOption', 'Option ''MaxIterations'' must be a positive integer', 1, F, [3 9], 'MaxIterations', bad{1});
end
expect ('badOption', 'Option ''Names'' must be a cell array of one text for each column of F', 1, F, [3 9], ...
        'Names', {'x'});
expect ('badOption', 'Option ''Names'' must be a cell array of one text for each column of F', 1, F, [3 9], ...
        'Names', {'x', 2});
expect ('badOption', 'Targets must be [] with ''Lower'' or ''Upper''', 1, F, [3 9], 'Lower', [1 1]);
expect ('badOption', 'Option ''Lower'' must not exceed ''Upper'': row 1, column 2', 1, F, [], ...
        'Lower', [1 5], 'Upper', [2 4]);
expect ('badOption', 'Option ''TargetTolerance'' must be nonnegative, and not NaN: row 1, column 2', 1, F, [3 9], ...
        'TargetTolerance', [0 -1]);
expect ('empty', 'Second arg must not be empty', 1, F, [], 'Threads', 2);
% Text before targets is not an option; the form of the inputs is checked
% before the options, their values after.
expect ('notNumeric', 'Second arg must be numeric', 1, F, 'Threads', 2);
expect ('nargin', 'Too many input arguments.', 1, F, [3 9], ones (6, 1), 1, 'Threads', 2);
expect ('sizeMismatch', 'Targets must have one column per column of F', 1, F, [1 2 3], 'Bogus');
expect ('unknownOption', 'Unknown option ''Thread'' (options: Names, TargetTolerance, Lower, Upper, Sigma, Theta, MaxIterations, Threads)', 1, F, [3 NaN], 'Thread', 2);

printf ('octave maxent: all passed\n');
