% Stateless and reentrant: parcellfun over many targets, in several worker
% processes, gives the serial results bit for bit.
if (isempty (pkg ('list', 'parallel')))
  printf ('the parallel package is not installed\n');
  exit (77);
end
pkg load parallel

values = 0.1:0.1:0.9;
targets = linspace (0.1, 0.9, 1002)(2:end-1);   % 1,000 targets inside the range
solve = @(t) getLambdaGamma (t, values, numel (values));

[lambdaSerial, gammaSerial] = arrayfun (solve, targets);
workers = max (2, min (4, nproc ()));
[lambda, gamma] = parcellfun (workers, solve, num2cell (targets), 'VerboseLevel', 0);

assert (size (lambda), [1 1000]);
assert (all (isfinite (lambdaSerial)) && all (lambdaSerial != -1.7e308));
bits = @(x) typecast (x, 'uint64');
differ = find (bits (lambda) != bits (lambdaSerial) | bits (gamma) != bits (gammaSerial));
if (! isempty (differ))
  error ('%d of 1000 results differ from the serial ones, first at target %.17g', ...
         numel (differ), targets(differ(1)));
end

printf ('octave parcellfun: all passed\n');
