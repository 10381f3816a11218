% makeCase (DIR, N, K)  Writes one generated problem into DIR, for every peer
% to read: F.bin (N x K, by columns), prior.bin (N), targets.bin (K), all
% little-endian doubles, and size.txt ("N K"). The same N and K always give
% the same bits: the generators are seeded from them.
%
% Features, by column, cycle through the kinds a calibration meets: a skewed
% ratio (lognormal, median 1), a 0/1 dummy margin, an age-like value with an
% offset, another dummy, an income-like skewed value in large units. The
% prior is lognormal design weights. The targets are the means under
% random positive weights tilted (by at most a factor of 6) along a random
% direction of the features, so that they lie strictly inside the rows' hull
% and the solution is not the prior.
function makeCase (dir, n, K)
  seed = 1e3 * K + n;
  rand ('state', seed);
  randn ('state', seed);
  prior = exp (0.6 * randn (n, 1));
  F = zeros (n, K);
  for k = 1:K
    switch (mod (k - 1, 5))
      case 0
        F(:, k) = exp (0.75 * randn (n, 1));
      case {1, 3}
        F(:, k) = rand (n, 1) < 0.15 + 0.5 * rand ();
      case 2
        F(:, k) = 45 + 15 * randn (n, 1);
      case 4
        F(:, k) = 3e4 * exp (0.5 * randn (n, 1));
    end
  end
  standardised = (F - mean (F)) ./ max (std (F), realmin);
  tilt = standardised * randn (K, 1);
  tilt = tilt / max (std (tilt), realmin);
  tilt = min (max (tilt, -3), 3);   % heavy tails would put the targets at the hull's edge
  weights = prior .* rand (n, 1) .* exp (0.3 * tilt);
  targets = (weights' * F) / sum (weights);

  if (! exist (dir, 'dir'))
    mkdir (dir);
  end
  writeDoubles (fullfile (dir, 'F.bin'), F);
  writeDoubles (fullfile (dir, 'prior.bin'), prior);
  writeDoubles (fullfile (dir, 'targets.bin'), targets);
  file = fopen (fullfile (dir, 'size.txt'), 'w');
  fprintf (file, '%d %d\n', n, K);
  fclose (file);
end

function writeDoubles (path, values)
  file = fopen (path, 'w');
  fwrite (file, values, 'double', 0, 'ieee-le');
  fclose (file);
end
