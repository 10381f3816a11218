% maxentWeights with a sparse F, called from Octave as its users call it:
% every output with the bits of the same F in full up to 64 columns (double
% and logical, empty and constant columns, priors with zeros, many target
% sets and replicate priors, a row vector, intervals and the penalised fit);
% beyond, the targets met, the full F's weights to 1e-9 and its exit flags
% on and beyond the boundary, bits at 1 and 8 threads; and what a sparse F
% refuses.
bits = @(x) typecast (x(:), 'uint64');


% The means of a perturbed weighting of the prior's rows: inside.
function t = inside (F, q, sets)
  t = zeros (sets, columns (F));
  for s = 1:sets
    w = q .* (0.7 + 0.7 * rand (rows (F), 1));
    t(s, :) = full (w' * F) / sum (w);
  end
end

% Every output of the two calls the same, to the bit.
function sameOutputs (a, b, what)
  for k = 1:3
    if (! isequal (size (a{k}), size (b{k})) || ! isequal (typecast (a{k}(:), 'uint64'), typecast (b{k}(:), 'uint64')))
      error ('%s: output %d differs', what, k);
    end
  end
  for s = 1:numel (a{4})
    for f = fieldnames (a{4})'
      x = a{4}(s).(f{1});
      y = b{4}(s).(f{1});
      if (ischar (x))
        same = strcmp (x, y);
      else
        same = isequal (size (x), size (y)) && isequal (typecast (x(:), 'uint64'), typecast (y(:), 'uint64'));
      end
      if (! same)
        error ('%s: output.%s of solve %d differs', what, f{1}, s);
      end
    end
  end
end

function out = solved (varargin)
  out = cell (1, 4);
  [out{:}] = maxentWeights (varargin{:});
end

rand ('twister', 11);
% Up to 64 columns: F copied out in full, every output the full F's.
n = 500;
values = (rand (n, 1) < 0.6) .* (1 + 9 * rand (n, 1));
twos = 2 * sparse (ones (n, 1));
F = [indicatorColumns(drawnFactors(n, [3 4]), [3 4]), sparse(n, 1), twos, sparse(values)];
q = 1 + 4 * rand (n, 1);
q(rand (n, 1) < 0.1) = 0;
t = inside (F, q, 3);
t(:, 8) = 0;
t(:, 9) = 2;
Q = [q, q .* (rand(n, 1) < 0.8), ones(n, 1)];
B = F != 0;
tB = inside (double (B), q, 1);
G = F(:, [1:3, 10]);
tG = t(1, [1:3, 10]) + 0.01;
cases = {{F, t(1, :), q}, {F, t, q}, {F, t(1, :), Q}, {F, t, Q}, {F, t(1, :)}, {B, tB, q}, ...
         {G, [], q, 'Lower', [0.2 0.2 0.2 2], 'Upper', [0.4 0.4 0.4 3]}, ...
         {G, tG, q, 'Sigma', [0.1 0.1 0.1 1], 'Theta', [1 0.01]}, ...
         {F(:, 10)', t(1, 10)}, {F(:, [1 2 3]), [0.5 0.5 0], q}, {F(:, [1 10]), [1.5 3], q}};
for c = 1:numel (cases)
  args = cases{c};
  full_ = args;
  full_{1} = full (args{1});
  sameOutputs (solved (full_{:}), solved (args{:}), sprintf ('case %d', c));
end
% A logical sparse F is its double sparse F.
L = F(:, 1:7) != 0;
sameOutputs (solved (L, t(1, 1:7), q), solved (double (L), t(1, 1:7), q), 'logical');

% Beyond 64 columns: the sparse engine, by conjugate gradients.
n = 4000;
levels = [20 30 40];
X = indicatorColumns (drawnFactors (n, levels), levels);
c = (rand (n, 1) < 0.5) .* (50 + 10 * randn (n, 1));
F = [X, sparse(c)];
q = 1 + 9 * rand (n, 1);
q(rand (n, 1) < 0.05) = 0;
t = inside (F, q, 1);
[p, lambda, flag, out] = maxentWeights (F, t, q);
assert (flag, 1, out.message);
assert (abs (sum (p) - 1) <= 1e-12);
assert (max (abs (full (p' * F) - t) ./ max (1, abs (t))) <= 1e-10);
assert (out.residual <= 1e-10);
assert (isempty (out.covariance));
[pf, lambdaf, flagf, outf] = maxentWeights (full (F), t, q);
assert (flagf, 1);
assert (max (abs (p - pf) ./ max (pf, realmin)) <= 1e-9);
assert (out.dropped, outf.dropped);
assert (out.relativeEntropy, outf.relativeEntropy, 1e-9);
% The full F's flags on and beyond the boundary.
edges = {'a level target 0', 2, @(t) [0, t(2:19), t(20) + t(1), t(21:end)];
         'a target above its column', -1, @(t) [t(1:4), 1.5, t(6:end)];
         'a target below its column', -1, @(t) [t(1:end-1), -1]};
for e = 1:rows (edges)
  te = edges{e, 3}(t);
  [p, ~, flag, out] = maxentWeights (F, te, q);
  [pf, ~, flagf] = maxentWeights (full (F), te, q);
  assert (flag, edges{e, 2}, [edges{e, 1} ': ' out.message]);
  assert (flagf, edges{e, 2}, edges{e, 1});
  if (flag == -1)
    assert (all (isnan (p)));
    assert (! isempty (out.conflict));
  else
    assert (isequal (p > 0, pf > 0));
    assert (max (abs (full (p' * F) - te)) <= 1e-9);
  end
end
% The bits at any thread count.
p1 = maxentWeights (F, t, q, 'Threads', 1);
p8 = maxentWeights (F, t, q, 'Threads', 8);
assert (isequal (bits (p1), bits (p8)));

% What a sparse F refuses.
expectErrorOf ('maxentWeights', 'sparse', ...
               'Options ''Lower'', ''Upper'', ''TargetTolerance'', ''Sigma'' and ''Theta'' take a full F, or a sparse F of at most 64 columns and 2^27 values', ...
               1, F, [], q, 'Lower', zeros (1, columns (F)));
expectErrorOf ('maxentWeights', 'sparse', 'First arg must not be complex where it is sparse', 1, ...
               sparse ([1; 2] * (1 + 1i)), 1.5);
expectErrorOf ('maxentWeights', 'nonFinite', 'F must be finite: row 3, column 2', 1, sparse ([1 0; 0 1; 1 NaN]), [0.5 0.5]);
% Beyond 64 columns too, the entry named among the stored ones.
try
  maxentWeights ([F(:, 1:65), sparse(70, 1, NaN, n, 1)], zeros (1, 66));
  error ('a NaN in a sparse F beyond 64 columns was not refused');
catch err
  assert (err.identifier, 'qel:maxentWeights:nonFinite');
  assert (err.message, 'maxentWeights: F must be finite: row 70, column 66');
end
disp ('maxentWeights sparse: all passed');
