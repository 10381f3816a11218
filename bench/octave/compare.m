% Time per call, in one Octave process, of getLambdaGamma.mex, of Octave's own
% fminbnd on the same objective, and of an empty MEX call with three outputs.
%   octave-cli --path <dir of getLambdaGamma.mex> --path <dir of emptyMex.mex> \
%       compare.m OUTPUT.csv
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

% Median over `repeats` batches, each long enough (about 0.1 s) for tic/toc.
function seconds = medianPerCall (what, repeats, x, target, options)
  once = perCall (what, 1, x, target, options);   % also warms up
  count = max (1, min (100000, round (0.1 / max (once, 1e-9))));
  batches = zeros (1, repeats);
  for r = 1:repeats
    batches(r) = perCall (what, count, x, target, options);
  end
  seconds = median (batches);
end

function text = readable (seconds)
  if (seconds < 1e-3)
    text = sprintf ('%.3g us', seconds * 1e6);
  elseif (seconds < 1)
    text = sprintf ('%.3g ms', seconds * 1e3);
  else
    text = sprintf ('%.3g s', seconds);
  end
end

args = argv ();
if (numel (args) != 1)
  fprintf (2, 'usage: compare.m OUTPUT.csv\n');
  exit (2);
end
csvFile = args{1};

sizes = [3 1e3 1e6];
repeats = 7;
target = 0.3;
options = optimset ('TolX', 1e-8);

% Uniform values on (0, 1) with 0.05 and 0.95 at the ends, as in the C++
% benchmark (from Octave's generator, so not the same draws).
rand ('twister', 42);
results = zeros (numel (sizes), 7);
for i = 1:numel (sizes)
  n = sizes(i);
  x = rand (1, n);
  x(1) = 0.05;
  x(end) = 0.95;
  lambdaMex = getLambdaGamma (target, x, n);
  [lambdaFminbnd, ~, ~, output] = fminbnd (@(l) meanConstraint (l, x, target), -100, 100, options);
  results(i, :) = [n, medianPerCall('mex', repeats, x, target, options), ...
                medianPerCall('fminbnd', repeats, x, target, options), ...
                medianPerCall('empty', repeats, x, target, options), ...
                output.funcCount, lambdaMex, lambdaFminbnd];
end

printf ('median of %d batches per cell, time per call\n', repeats);
printf ('%10s | %12s | %12s | %12s | %8s | %11s | %s\n', 'n', 'MEX', 'fminbnd', 'empty MEX', ...
        'fminbnd/MEX', 'fminbnd evals', '|lambda difference|');
for i = 1:rows (results)
  printf ('%10d | %12s | %12s | %12s | %11.2f | %13d | %.2g\n', results(i, 1), readable (results(i, 2)), ...
          readable (results(i, 3)), readable (results(i, 4)), results(i, 3) / results(i, 2), results(i, 5), ...
          abs (results(i, 6) - results(i, 7)));
end

file = fopen (csvFile, 'w');
fprintf (file, 'n,mex_seconds,fminbnd_seconds,empty_mex_seconds,fminbnd_evaluations,lambda_mex,lambda_fminbnd\n');
fprintf (file, '%d,%.6e,%.6e,%.6e,%d,%.17g,%.17g\n', results');
fclose (file);
printf ('written: %s\n', csvFile);
