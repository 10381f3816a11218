% calibrateWeights with a sparse X, called from Octave as its users call it:
% double and logical, the bits of the same X in full up to 64 columns,
% the same weights to 1e-12 beyond (conjugate gradients) with the totals
% met, bits at 1 and 8 threads, a certificate of totals that cannot be
% met, and the sparse inputs it refuses.
bits = @(x) typecast (x(:), 'uint64');

rand ('twister', 7);
% Few columns: a factor's levels, an empty column, and values among zeros.
n = 400;
values = (rand (n, 1) < 0.6) .* (1 + 9 * rand (n, 1));
X = [indicatorColumns(drawnFactors(n, [3 4]), [3 4]), sparse(n, 1), sparse(values)];
d = 1 + 4 * rand (n, 1);
T = (X' * (d .* (0.8 + 0.4 * rand (n, 1))))';
for method = {'raking', 'linear', 'logit'}
  [w, flag, out] = calibrateWeights (full (X), T, d, 'Method', method{1}, 'Bounds', [0.5 2]);
  [ws, flags, outs] = calibrateWeights (X, T, d, 'Method', method{1}, 'Bounds', [0.5 2]);
  assert (flag, 1);
  assert (isequal (bits (w), bits (ws)) && isequal (bits (out.lambda), bits (outs.lambda)), method{1});
  assert (isequal (out.dropped, outs.dropped) && flags == flag);
end
L = X(:, 1:7) != 0;
[w, flag] = calibrateWeights (L, T(1:7), d);
[wf] = calibrateWeights (double (full (L)), T(1:7), d);
assert (flag == 1 && isequal (bits (w), bits (wf)));

% Many columns: three factors' levels, two of their sets dependent.
n = 3000;
levels = [20 30 40];
X = indicatorColumns (drawnFactors (n, levels), levels);
d = 1 + 49 * rand (n, 1);
T = (X' * (d .* (0.7 + 0.7 * rand (n, 1))))';
[ws, flag, out] = calibrateWeights (X, T, d);
assert (flag, 1, out.message);
assert (max (abs (X' * ws - T') ./ (X' * d)) <= 1e-10);
assert (out.dropped, [50 90]);
w = calibrateWeights (full (X), T, d);
assert (max (abs (ws - w) ./ w) <= 1e-12);
[wl, flag] = calibrateWeights (X != 0, T, d);
assert (flag == 1 && isequal (bits (wl), bits (ws)));

% The bits at any thread count.
n = 40000;
levels = [30 200 300];
X = indicatorColumns (drawnFactors (n, levels), levels);
d = 1 + 49 * rand (n, 1);
T = (X' * (d .* (0.7 + 0.7 * rand (n, 1))))';
w1 = calibrateWeights (X, T, d, 'Threads', 1);
[w8, flag] = calibrateWeights (X, T, d, 'Threads', 8);
assert (flag == 1 && isequal (bits (w1), bits (w8)));

% A level no unit has, with a total: no weights, and the message says why.
X = [X, sparse(n, 1)];
[w, flag, out] = calibrateWeights (X, [T, 5], d);
assert (flag, -1);
assert (all (isnan (w)));
assert (! isempty (strfind (out.message, 'is not 0, though its column is 0 on every unit')), out.message);
% A total beyond what the bounds let its column reach (one factor's levels,
% so that no other certificate comes first).
X2 = X(:, 31:230);
T2 = T(31:230);
T2(3) = 2.5 * full (X2(:, 3)' * d);
[w, flag, out] = calibrateWeights (X2, T2, d, 'Bounds', [0.5 2]);
assert (flag, -1);
assert (! isempty (strfind (out.message, 'is more than its column reaches within the bounds')), out.message);

% What a sparse call refuses.
expectErrorOf ('calibrateWeights', 'sparse', 'First arg must not be complex where it is sparse', 1, ...
               sparse ([1; 1] * (1 + 1i)), [2 2], [1; 1]);
expectErrorOf ('calibrateWeights', 'sparse', 'Third arg must not be sparse', 1, sparse ([1; 1]), 2, sparse ([1; 1]));
expectErrorOf ('calibrateWeights', 'nonFinite', 'X must be finite: row 3, column 2', 1, sparse ([1 0; 0 1; 1 NaN]), [2 2], [1; 1; 1]);
disp ('calibrateWeights sparse: all passed');
