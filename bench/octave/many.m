% Time of 10,000 targets over the same 3 values, in one Octave process: one
% call of getLambdaGammaMany (on the threads QEL_NUM_THREADS gives, and on one)
% against a loop of getLambdaGamma calls, the same loop of an empty MEX call
% (the cost of the calls alone), parcellfun over the targets on as many
% workers as threads, and scipy's brentq on the dual (scipy_peers.py, timed
% on every tenth target and counted ten times).
%   octave-cli --path <dir of the MEX files> --path <dir of emptyMex.mex> \
%       many.m OUTPUT.csv SCIPY_PEERS.py
% Prints a table and writes it to OUTPUT.csv.
1;

function seconds = once (what, targets, x)
  n = numel (x);
  switch (what)
    case 'many'
      tic ();
      [lambda, gamma] = getLambdaGammaMany (targets, x);
      seconds = toc ();
    case 'many1'
      threads = getenv ('QEL_NUM_THREADS');
      setenv ('QEL_NUM_THREADS', '1');
      tic ();
      [lambda, gamma] = getLambdaGammaMany (targets, x);
      seconds = toc ();
      setenv ('QEL_NUM_THREADS', threads);   % empty: the hardware's count again
    case 'loop'
      lambda = gamma = zeros (size (targets));
      tic ();
      for k = 1:numel (targets)
        [lambda(k), gamma(k)] = getLambdaGamma (targets(k), x, n);
      end
      seconds = toc ();
    case 'empty'
      lambda = gamma = zeros (size (targets));
      tic ();
      for k = 1:numel (targets)
        [lambda(k), gamma(k)] = emptyMex (targets(k), x, n);
      end
      seconds = toc ();
    case 'parcellfun'
      workers = min (8, nproc ());
      tic ();
      [lambda, gamma] = parcellfun (workers, @(t) getLambdaGamma (t, x, n), num2cell (targets), ...
                                    'VerboseLevel', 0);
      seconds = toc ();
    case 'scipy'
      seconds = 10 * scipyPerSolve (x, targets(1:10:end)) * numel (targets(1:10:end));
  end
end

% scipy's seconds per target with brentq on the dual, over the given targets.
function seconds = scipyPerSolve (x, targets)
  global scipyScript
  valuesFile = [tempname() '.bin'];
  targetsFile = [tempname() '.bin'];
  file = fopen (valuesFile, 'w');
  fwrite (file, x, 'double', 0, 'ieee-le');
  fclose (file);
  file = fopen (targetsFile, 'w');
  fwrite (file, targets, 'double', 0, 'ieee-le');
  fclose (file);
  [status, out] = system (sprintf ('/usr/bin/python3 %s %s 0 1 %s', scipyScript, valuesFile, targetsFile));
  delete (valuesFile);
  delete (targetsFile);
  if (status != 0)
    error ('scipy_peers.py failed: %s', out);
  end
  both = sscanf (out, '%f %f');
  seconds = both(2) / numel (targets);
end

args = argv ();
if (numel (args) != 2)
  fprintf (2, 'usage: many.m OUTPUT.csv SCIPY_PEERS.py\n');
  exit (2);
end
global scipyScript
scipyScript = args{2};
havePar = ! isempty (pkg ('list', 'parallel'));
if (havePar)
  pkg load parallel
end

repeats = 7;
count = 10000;
rand ('twister', 42);
x = rand (1, 3);
x(1) = 0.05;
x(end) = 0.95;
targets = linspace (0.06, 0.94, count);

% The batch gives the loop's bits, or its time means nothing.
[lambda, gamma] = getLambdaGammaMany (targets, x);
for k = 1:count
  [l, g] = getLambdaGamma (targets(k), x, numel (x));
  if (num2hex (l) != num2hex (lambda(k)) || num2hex (g) != num2hex (gamma(k)))
    error ('getLambdaGammaMany differs from getLambdaGamma at target %.17g', targets(k));
  end
end

% Interleaved repetitions, so that a slow spell of the machine hits them all.
kinds = {'many', 'many1', 'loop', 'empty', 'parcellfun', 'scipy'};
names = {'getLambdaGammaMany, one call', 'getLambdaGammaMany, one call, 1 thread', ...
         'getLambdaGamma, a loop of calls', 'empty MEX file, a loop of calls', ...
         'parcellfun of getLambdaGamma', 'scipy brentq on the dual, a loop'};
times = NaN (repeats, numel (kinds));
for r = 1:repeats
  for j = 1:numel (kinds)
    if (havePar || ! strcmp (kinds{j}, 'parcellfun'))
      times(r, j) = once (kinds{j}, targets, x);
    end
  end
end
medians = median (times);
spread = [min(times); max(times)];

printf ('%d targets, n = %d, median of %d interleaved repetitions (min .. max); ratio: over one Many call\n', ...
        count, numel (x), repeats);
for j = 1:numel (kinds)
  printf ('%-40s %10.3f ms  (%.3f .. %.3f)  %7.1fx\n', names{j}, 1e3 * medians(j), ...
          1e3 * spread(1, j), 1e3 * spread(2, j), medians(j) / medians(1));
end

file = fopen (args{1}, 'w');
fprintf (file, ['targets,n,many_seconds,many_one_thread_seconds,loop_seconds,empty_loop_seconds,' ...
                'parcellfun_seconds,scipy_brentq_seconds,loop_over_many\n']);
fprintf (file, '%d,%d,%.6e,%.6e,%.6e,%.6e,%.6e,%.6e,%.3f\n', count, numel (x), medians, ...
         medians(3) / medians(1));
fclose (file);
printf ('written: %s\n', args{1});
