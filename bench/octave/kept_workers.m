% maxentWeights from Octave with its workers started and joined in each call
% (a build without kept workers) against the same call whose workers the
% MEX file keeps between calls: n rows, one feature, on 8 threads and on
% one, interleaved in batches; medians of the batches' time per call.
%   QEL_NUM_THREADS=8 octave-cli kept_workers.m BEFORE_MEX_DIR AFTER_MEX_DIR
% (each directory holds a maxentWeights.mex).
1;

args = argv ();
dirs = {args{1}, args{2}};
names = {'joinedEachCall', 'kept'};
stage = stageBuilds (dirs, names); % both load in this process

printf ('%9s %8s %16s %10s %8s\n', 'n', 'threads', 'joined/call us', 'kept us', 'ratio');
for n = [1e4 1e5 1e6]
  x = mod ((1:n)' * 0.6180339887498949, 1);
  calls = max (3, round (2e5 / n));   % calls per batch
  for threads = [8 1]
    w0 = joinedEachCall (x, 0.3, 'Threads', threads);
    w1 = kept (x, 0.3, 'Threads', threads);
    assert (all (typecast (w0, 'uint64') == typecast (w1, 'uint64')));
    m = interleavedMedians (names, {x, 0.3, 'Threads', threads}, 31, calls);
    printf ('%9d %8d %16.1f %10.1f %8.3f\n', n, threads, 1e6 * m(1), 1e6 * m(2), m(2) / m(1));
  end
end
rmpath (stage);
clear all
