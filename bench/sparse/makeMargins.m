% makeMargins (DIR, N, LEVELS, SEED): a raking problem on categorical
% margins, written to DIR for sparseOurs.m and sparseRake.R: each unit's
% level of each factor (uniform, every level held by some unit), design
% weights from 1 to 50 and the margins' totals met by g from 0.7 to 1.4, as
% little-endian doubles: factors.bin (N x F, levels from 1), d.bin,
% totals.bin (the levels of the factors in turn), and size.txt (N, then
% the levels).
function makeMargins (dir, n, levels, seed)
  rand ("seed", seed);
  F = numel (levels);
  factors = zeros (n, F);
  for f = 1:F
    factors(:, f) = floor (rand (n, 1) * levels(f)) + 1;
    factors(1:levels(f), f) = (1:levels(f))';
  end
  d = 1 + 49 * rand (n, 1);
  w = d .* (0.7 + 0.7 * rand (n, 1));
  totals = [];
  for f = 1:F
    totals = [totals; accumarray(factors(:, f), w, [levels(f) 1])];
  end
  mkdir (dir);
  write (fullfile (dir, "factors.bin"), factors);
  write (fullfile (dir, "d.bin"), d);
  write (fullfile (dir, "totals.bin"), totals);
  fid = fopen (fullfile (dir, "size.txt"), "w");
  fprintf (fid, "%d\n", [n, levels]);
  fclose (fid);
end

function write (path, values)
  fid = fopen (path, "w", "ieee-le");
  fwrite (fid, values, "double");
  fclose (fid);
end
