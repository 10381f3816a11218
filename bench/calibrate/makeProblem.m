% makeProblem (DIR, N, K)  Writes one generated calibration problem into DIR
% for every peer to read: X.bin (N x K, by columns), d.bin (N), totals.bin
% (K), bounds.bin (L, U), little-endian doubles, and size.txt ("N K"). The
% same N and K always give the same bits: the generators are seeded from
% them.
%
% X has a constant column (its total the population size), indicators of
% factors of 4 levels (3 columns each, the first level the rest), a 0/1
% margin where fewer than 3 columns are left, and continuous columns (an
% age-like value, a skewed income-like one), about a quarter of K. d is
% lognormal design weights summing to 20 N. The totals are those of the
% weights d g with g = exp (X beta) clipped to the bounds [0.7, 1.5], beta
% random and scaled so that about a quarter of the units lie at a bound: the
% bounds bind for raking (whose bounded answer is that g) and for the
% other methods, and the totals can be met within them.
function makeProblem (dir, n, K)
  seed = 7e3 * K + n;
  rand ('state', seed);
  randn ('state', seed);
  continuous = max (1, round ((K - 1) / 4));
  X = ones (n, K);
  k = 2;
  while (k <= K - continuous)
    if (K - continuous - k + 1 >= 3)
      level = floor (4 * rand (n, 1) .^ (0.5 + rand ()));   % unequal shares
      X(:, k:k + 2) = level == 1:3;
      k += 3;
    else
      X(:, k) = rand (n, 1) < 0.2 + 0.6 * rand ();
      k += 1;
    end
  end
  for j = 1:continuous
    if (mod (j, 2))
      X(:, k) = 18 + 60 * rand (n, 1);
    else
      X(:, k) = 2e4 * exp (0.6 * randn (n, 1));
    end
    k += 1;
  end
  d = exp (0.5 * randn (n, 1));
  d *= 20 * n / sum (d);

  bounds = [0.7 1.5];
  standardised = (X(:, 2:end) - mean (X(:, 2:end))) ./ std (X(:, 2:end));
  direction = standardised * randn (K - 1, 1);
  direction /= max (std (direction), realmin);
  g = min (max (exp (0.35 * direction), bounds(1)), bounds(2));
  totals = (d .* g)' * X;

  if (! exist (dir, 'dir'))
    mkdir (dir);
  end
  writeDoubles (fullfile (dir, 'X.bin'), X);
  writeDoubles (fullfile (dir, 'd.bin'), d);
  writeDoubles (fullfile (dir, 'totals.bin'), totals);
  writeDoubles (fullfile (dir, 'bounds.bin'), bounds);
  file = fopen (fullfile (dir, 'size.txt'), 'w');
  fprintf (file, '%d %d\n', n, K);
  fclose (file);
end

function writeDoubles (path, values)
  file = fopen (path, 'w');
  fwrite (file, values, 'double', 0, 'ieee-le');
  fclose (file);
end
