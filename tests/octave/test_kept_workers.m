% The workers a MEX file keeps between its calls, in Octave: 200 rounds of
% threaded calls at 1 to 9 threads with the MEX files cleared between them
% (a worker left running would then run unmapped code), calls in children
% forked after threaded calls (fork, and parcellfun's workers), and an
% octave-cli that exits right after a call. Every answer has the bits of a
% one-thread call in a fresh octave-cli.
%   octave-cli test_kept_workers.m OCTAVE_CLI MEX_DIR
1;

% Runs script in a fresh octave-cli, which saves its answers to file.
function runFresh (octave, mexDir, script)
  file = [tempname() '.m'];
  fid = fopen (file, 'w');
  fputs (fid, script);
  fclose (fid);
  [status, text] = system (sprintf ('%s --no-gui --norc --no-history --quiet --path %s %s 2>&1', ...
                                    octave, mexDir, file));
  delete (file);
  if (status != 0)
    error ('a fresh octave-cli failed (%d): %s', status, text);
  end
end

args = argv ();
octave = args{1};
mexDir = args{2};
here = fileparts (mfilename ('fullpath'));
% A variable, not a function: clear mex and clear functions clear this
% script's functions too.
sameAll = @(a, b) isequal (size (a), size (b)) && all (typecast (a(:), 'uint64') == typecast (b(:), 'uint64'));

n = 9 * 8192;   % rows enough for nine threads: one for each 8,192
x = mod ((1:n)' * 0.6180339887498949, 1);
F = [x, x .^ 2];
inputs = [tempname() '.mat'];
save ('-binary', inputs, 'x', 'F');
calls = {'maxentWeights', 'getLambdaGammaMany', 'getLambdaGamma'};
body = @(threads) sprintf (['load (''%s''); addpath (''%s'');\n' ...
                            'r = cell (1, 3); for k = 1:3, r{k} = threadedAnswers (k, x, F, %d); end\n'], ...
                           inputs, here, threads);
reference = [tempname() '.mat'];
runFresh (octave, mexDir, [body(1) sprintf('save (''-binary'', ''%s'', ''r'');\n', reference)]);
load (reference);
expected = r;
delete (reference);

% Exit right after threaded calls: the process ends, with the bits.
exited = [tempname() '.mat'];
runFresh (octave, mexDir, [body(8) sprintf('save (''-binary'', ''%s'', ''r'');\n', exited) ...
                           'threadedAnswers (1, x, F, 8); exit (0);']);
load (exited);
delete (exited);
for k = 1:3
  assert (sameAll (r{k}, expected{k}), '%s: other bits after the exit', calls{k});
end

% 200 rounds: threaded calls, then clear mex, clear of the function, or
% clear functions, which end the workers the files keep.
setenv ('QEL_NUM_THREADS', '8');
for round = 0:199
  k = 1 + mod (round, 3);
  threads = 1 + mod (floor (round / 3), 9);
  for call = 1:(1 + mod (round, 2))
    if (! sameAll (threadedAnswers (k, x, F, threads), expected{k}))
      error ('%s on %d threads, round %d: other bits', calls{k}, threads, round);
    end
  end
  switch (mod (round, 4))
    case {0, 1}
      clear mex
    case 2
      clear (calls{k});
    case 3
      clear functions
  end
end

% Forked after threaded calls, whose workers the parent keeps: the child's
% calls start their own, with the same bits.
for k = 1:3
  threadedAnswers (k, x, F, 8);
end
pid = fork ();
if (pid == 0)
  ok = true;
  for k = 1:3
    ok = ok && sameAll (threadedAnswers (k, x, F, 8), expected{k}) && sameAll (threadedAnswers (k, x, F, 3), expected{k});
  end
  exit (! ok);
end
[~, status] = waitpid (pid);
assert (WIFEXITED (status) && WEXITSTATUS (status) == 0, 'the forked child failed (status %d)', status);
for k = 1:3
  assert (sameAll (threadedAnswers (k, x, F, 8), expected{k}), '%s: other bits in the parent after fork', calls{k});
end

% parcellfun's workers, forked from a process that keeps workers.
if (isempty (pkg ('list', 'parallel')))
  printf ('the parallel package is not installed: parcellfun not tried\n');
else
  pkg load parallel
  answers = parcellfun (3, @(k) threadedAnswers (k, x, F, 8), {1, 2, 3}, 'UniformOutput', false, 'VerboseLevel', 0);
  for k = 1:3
    assert (sameAll (answers{k}, expected{k}), '%s: other bits in a parcellfun worker', calls{k});
  end
end

delete (inputs);
printf ('octave kept workers: all passed\n');
