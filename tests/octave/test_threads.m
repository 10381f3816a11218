% Threads from Octave: the same bits at every QEL_NUM_THREADS, the MEX file
% cleared between calls (a worker thread left running would then run
% unmapped code), and calls from several parcellfun workers at once.
n = 200000;
x = mod ((1:n) * 0.6180339887498949, 1);
bits = @(v) typecast (v, 'uint64');
targets = [0.3 0.999 0.5];   % the search's answer kept, mended, and at lambda near 0

setenv ('QEL_NUM_THREADS', '1');
[lambda1, gamma1] = arrayfun (@(t) getLambdaGamma (t, x, n), targets);
for threads = {'2', '4', '8'}
  setenv ('QEL_NUM_THREADS', threads{1});
  [l, g] = arrayfun (@(t) getLambdaGamma (t, x, n), targets);
  if (any (bits (l) != bits (lambda1)) || any (bits (g) != bits (gamma1)))
    error ('%s threads give other bits than one', threads{1});
  end
end

setenv ('QEL_NUM_THREADS', '4');
for k = 1:20
  [l, g] = getLambdaGamma (0.3, x, n);
  clear getLambdaGamma
  assert (bits (l) == bits (lambda1(1)) && bits (g) == bits (gamma1(1)));
end
clear all
n = 200000;
bits = @(v) typecast (v, 'uint64');
x = mod ((1:n) * 0.6180339887498949, 1);
[l, g] = getLambdaGamma (0.3, x, n);
p = g * exp (l * x);
assert (abs (sum (p .* x) - 0.3) <= 1e-6);

if (isempty (pkg ('list', 'parallel')))
  printf ('the parallel package is not installed: parcellfun not tried\n');
else
  pkg load parallel
  ts = linspace (0.2, 0.8, 8);
  setenv ('QEL_NUM_THREADS', '1');
  serial = arrayfun (@(t) getLambdaGamma (t, x, n), ts);
  setenv ('QEL_NUM_THREADS', '2');   % inherited by the workers
  parallel = parcellfun (4, @(t) getLambdaGamma (t, x, n), num2cell (ts), 'VerboseLevel', 0);
  assert (all (bits (parallel) == bits (serial)));
end

printf ('octave threads: all passed\n');
