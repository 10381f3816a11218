% sparseOurs (DIR, THREADS, FUNCTION): one raking by calibrateWeights of the
% problem makeMargins.m wrote, X the sparse indicators of every level of
% every factor; or, with FUNCTION "maxentWeights", the minimum
% cross-entropy weighting of the same F = X from the prior d to the
% margins' shares (the totals over their sum), the same weights' problem.
% Prints one line: the seconds of the call, the input's bytes (X's values,
% rows and column starts, d and the totals), the peak resident memory the
% call added beyond what the process held before it, the exit flag, the
% iterations and the residual.
function sparseOurs (dir, threads, fn = "calibrateWeights")
  sizes = load (fullfile (dir, "size.txt"));
  n = sizes(1);
  levels = sizes(2:end)';
  F = numel (levels);
  factors = reshape (readDoubles (fullfile (dir, "factors.bin"), n * F), n, F);
  d = readDoubles (fullfile (dir, "d.bin"), n);
  totals = readDoubles (fullfile (dir, "totals.bin"), sum (levels))';
  offsets = [0, cumsum(levels(1:end-1))];
  X = sparse (repmat ((1:n)', F, 1), reshape (factors + offsets, [], 1), 1, n, sum (levels));
  clear factors;
  input = nnz (X) * 16 + (columns (X) + 1) * 8 + numel (d) * 8 + numel (totals) * 8;
  maxent = strcmp (fn, "maxentWeights");
  if (maxent)
    totals /= sum (totals(1:levels(1)));
    maxentWeights (X(1:100, 1:2), [0.5 0.5]); % loads the MEX file
  else
    calibrateWeights (X(1:100, 1:2), [1 1], ones (100, 1));
  end
  before = memoryLine ("VmRSS");
  resetPeak ();
  tic;
  if (maxent)
    [w, ~, flag, out] = maxentWeights (X, totals, d, "Threads", threads);
  else
    [w, flag, out] = calibrateWeights (X, totals, d, "Threads", threads);
  end
  seconds = toc;
  peak = memoryLine ("VmHWM");
  printf ("%.6f %d %d %d %d %.3g\n", seconds, input, max (peak - before, 0), flag, out.iterations, out.residual);
end

function values = readDoubles (path, count)
  fid = fopen (path, "r", "ieee-le");
  values = fread (fid, count, "double");
  fclose (fid);
end

% The process's VmRSS or VmHWM, in bytes.
function bytes = memoryLine (name)
  text = fileread ("/proc/self/status");
  kb = sscanf (regexp (text, [name ":\\s*(\\d+)"], "tokens", "once"){1}, "%d");
  bytes = kb * 1024;
end

% Sets the peak resident memory back to the current one (Linux 4.0 on).
function resetPeak ()
  fid = fopen ("/proc/self/clear_refs", "w");
  fprintf (fid, "5");
  fclose (fid);
end
