% Time per call, in one Octave process, of getLambdaGamma.mex, of Octave's own
% fminbnd on the same objective, of an empty MEX call with three outputs,
% and of scipy's bounded minimiser and brentq on the dual (scipy_peers.py,
% run from here on the same values between our batches).
%   octave-cli --path <dir of getLambdaGamma.mex> --path <dir of emptyMex.mex> \
%       compare.m OUTPUT.csv SCIPY_PEERS.py
% Prints a table and writes it to OUTPUT.csv.
1;

% meanConstraintFxn written in Octave: the gap between the weighted mean and
% the target, +Inf where the weights vanish.
function gap = meanConstraint (lambda, x, target)
  weights = exp (lambda * x);
  total = sum (weights);
  if (total < 1e-10)
    gap = Inf;
  else
    gap = abs (sum ((weights / total) .* x) - target);
  end
end

% Seconds per call over `count` back-to-back calls; each call is written out
% so that no function handle adds to the call being timed.
function seconds = perCall (what, count, x, target, options)
  n = numel (x);
  switch (what)
    case 'mex'
      tic ();
      for k = 1:count
        [lambda, gamma, zero] = getLambdaGamma (target, x, n);
      end
      seconds = toc () / count;
    case 'fminbnd'
      objective = @(lambda) meanConstraint (lambda, x, target);
      tic ();
      for k = 1:count
        [lambda, gap] = fminbnd (objective, -100, 100, options);
      end
      seconds = toc () / count;
    case 'empty'
      tic ();
      for k = 1:count
        [lambda, gamma, zero] = emptyMex (target, x, n);
      end
      seconds = toc () / count;
  end
end

% How many calls make a batch long enough (about 0.1 s) for tic/toc.
function count = batchSize (what, x, target, options)
  once = perCall (what, 1, x, target, options);   % also warms up
  count = max (1, min (100000, round (0.1 / max (once, 1e-9))));
end

% scipy's seconds per solve, [bounded, brentq], over count solves each.
function seconds = scipyPerSolve (script, valuesFile, target, count)
  [status, out] = system (sprintf ('/usr/bin/python3 %s %s %.17g %d', script, valuesFile, target, count));
  if (status != 0)
    error ('scipy_peers.py failed: %s', out);
  end
  seconds = sscanf (out, '%f %f')';
end

args = argv ();
if (numel (args) != 2)
  fprintf (2, 'usage: compare.m OUTPUT.csv SCIPY_PEERS.py\n');
  exit (2);
end
csvFile = args{1};
scipyScript = args{2};

sizes = [3 1e3 1e5 1e6];
repeats = 7;
target = 0.3;
options = optimset ('TolX', 1e-8);

% Uniform values on (0, 1) with 0.05 and 0.95 at the ends, as in the C++
% benchmark (from Octave's generator, so not the same draws).
rand ('twister', 42);
results = zeros (numel (sizes), 9);
valuesFile = [tempname() '.bin'];
for i = 1:numel (sizes)
  n = sizes(i);
  x = rand (1, n);
  x(1) = 0.05;
  x(end) = 0.95;
  file = fopen (valuesFile, 'w');
  fwrite (file, x, 'double', 0, 'ieee-le');
  fclose (file);
  lambdaMex = getLambdaGamma (target, x, n);
  [lambdaFminbnd, ~, ~, output] = fminbnd (@(l) meanConstraint (l, x, target), -100, 100, options);
  kinds = {'mex', 'fminbnd', 'empty'};
  counts = cellfun (@(k) batchSize (k, x, target, options), kinds);
  scipyCount = max (1, round (counts(2) / 2));   % scipy's solves cost about fminbnd's
  % Interleaved: each round times every peer once, so a slow spell of the
  % machine hits them all.
  times = zeros (repeats, 5);
  for r = 1:repeats
    for j = 1:numel (kinds)
      times(r, j) = perCall (kinds{j}, counts(j), x, target, options);
    end
    times(r, 4:5) = scipyPerSolve (scipyScript, valuesFile, target, scipyCount);
  end
  results(i, :) = [n, median(times), output.funcCount, lambdaMex, lambdaFminbnd];
end
delete (valuesFile);

printf ('median of %d interleaved rounds per cell, time per solve; ratios are the peer over the MEX call\n', repeats);
printf ('%9s | %10s | %10s | %18s | %18s | %18s | %5s | %s\n', 'n', 'MEX', 'empty MEX', 'fminbnd', ...
        'scipy bounded', 'scipy brentq', 'evals', '|lambda(MEX) - lambda(fminbnd)|');
peer = @(seconds, ours) sprintf ('%s (%.1fx)', readable (seconds), seconds / ours);
for i = 1:rows (results)
  r = results(i, :);
  printf ('%9d | %10s | %10s | %18s | %18s | %18s | %5d | %.2g\n', r(1), readable (r(2)), readable (r(4)), ...
          peer (r(3), r(2)), peer (r(5), r(2)), peer (r(6), r(2)), r(7), abs (r(8) - r(9)));
end

file = fopen (csvFile, 'w');
fprintf (file, ['n,mex_seconds,fminbnd_seconds,empty_mex_seconds,scipy_bounded_seconds,' ...
               'scipy_brentq_seconds,fminbnd_evaluations,lambda_mex,lambda_fminbnd\n']);
fprintf (file, '%d,%.6e,%.6e,%.6e,%.6e,%.6e,%d,%.17g,%.17g\n', results');
fclose (file);
printf ('written: %s\n', csvFile);
