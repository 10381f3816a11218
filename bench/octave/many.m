% Time of 10,000 targets over the same 3 values, in one Octave process: one
% call of getLambdaGammaMany (on the threads QEL_NUM_THREADS gives, and on one)
% against a loop of getLambdaGamma calls, and the same loop of an empty MEX
% call (the cost of the calls alone).
%   octave-cli --path <dir of the MEX files> --path <dir of emptyMex.mex> \
%       many.m OUTPUT.csv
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
  end
end

args = argv ();
if (numel (args) != 1)
  fprintf (2, 'usage: many.m OUTPUT.csv\n');
  exit (2);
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
kinds = {'many', 'many1', 'loop', 'empty'};
times = zeros (repeats, numel (kinds));
for r = 1:repeats
  for j = 1:numel (kinds)
    times(r, j) = once (kinds{j}, targets, x);
  end
end
medians = median (times);
spread = [min(times); max(times)];

printf ('%d targets, n = %d, median of %d interleaved repetitions (min .. max)\n', count, numel (x), repeats);
for j = 1:numel (kinds)
  printf ('%-40s %9.3f ms  (%.3f .. %.3f)\n', ...
          {'getLambdaGammaMany, one call', 'getLambdaGammaMany, one call, 1 thread', ...
           'getLambdaGamma, a loop of calls', 'empty MEX file, a loop of calls'}{j}, ...
          1e3 * medians(j), 1e3 * spread(1, j), 1e3 * spread(2, j));
end
printf ('loop / Many: %.1f (1 thread: %.1f);  per target: Many %.2f us (1 thread %.2f), loop %.2f us\n', ...
        medians(3) / medians(1), medians(3) / medians(2), 1e6 * medians(1:3) / count);

file = fopen (args{1}, 'w');
fprintf (file, 'targets,n,many_seconds,many_one_thread_seconds,loop_seconds,empty_loop_seconds,loop_over_many\n');
fprintf (file, '%d,%d,%.6e,%.6e,%.6e,%.6e,%.3f\n', count, numel (x), medians, medians(3) / medians(1));
fclose (file);
printf ('written: %s\n', args{1});
