% maxentWeights of two builds, interleaved in one Octave: one call on the
% problems of bench/maxent/makeCase.m (a lognormal prior, mixed features) at
% n = 1e5 and 1e6, K = 1, 2 and 5, on 1 and 8 threads, after checking that
% both give the same bits; medians of the batches' time per call, and the
% ratio after / before.
%   octave-cli --path bench/maxent two_builds.m BEFORE_MEX_DIR AFTER_MEX_DIR [ROUNDS]
% (each directory holds a maxentWeights.mex).
1;

args = argv ();
dirs = {args{1}, args{2}};
rounds = 15;
if (numel (args) >= 3)
  rounds = str2double (args{3});
end
names = {'before', 'after'};
stage = stageBuilds (dirs, names); % both load in this process
cases = tempname ();

printf ('load average %s\n', fileread ('/proc/loadavg'));
printf ('%9s %3s %8s %12s %12s %8s\n', 'n', 'K', 'threads', 'before ms', 'after ms', 'ratio');
for n = [1e5 1e6]
  for K = [1 2 5]
    dir = fullfile (cases, sprintf ('n%d_K%d', n, K));
    makeCase (dir, n, K);
    [F, prior, targets] = readCase (dir);
    calls = max (1, round (2e5 / n));   % calls per batch
    for threads = [1 8]
      [p0, l0] = before (F, targets, prior, 'Threads', threads);
      [p1, l1] = after (F, targets, prior, 'Threads', threads);
      assert (isequal (typecast (p0, 'uint64'), typecast (p1, 'uint64')));
      assert (isequal (typecast (l0, 'uint64'), typecast (l1, 'uint64')));
      m = interleavedMedians (names, {F, targets, prior, 'Threads', threads}, rounds, calls);
      printf ('%9d %3d %8d %12.3f %12.3f %8.3f\n', n, K, threads, 1e3 * m(1), 1e3 * m(2), m(2) / m(1));
    end
  end
end
printf ('load average %s\n', fileread ('/proc/loadavg'));
rmpath (stage);
confirm_recursive_rmdir (false);
rmdir (cases, 's');
clear all
