% Results of getLambdaGamma called from Octave.
values = [0.1 0.5 0.9];

% The worked example, to the bit.
[lambda, gamma, zero] = getLambdaGamma (0.3, values, 3);
sameBits (hex2num ('c000aeab776d7fbb'), lambda, 'lambda');
sameBits (hex2num ('3fe84a61d24f4845'), gamma, 'gamma');
sameBits (0, zero, 'third output');
weights = gamma * exp (lambda * values);
assert (sum (weights), 1, 1e-12);
assert (sum (weights .* values), 0.3, 1e-8);
assert (weights, [0.62 0.27 0.12], 0.005);

% What the call must ignore: values past the count, further elements of the
% target and the count, the fraction of the count, a fourth input, imaginary parts.
same = {
  {0.3, [values 0.7], 3}
  {0.3, values, 3.9}
  {[0.3 7], values, [3 1]}
  {0.3, values, 3, 'fourth'}
  {0.3, values', 3}
  {complex(0.3, 2), complex(values, [1 2 3]), complex(3, -1)}
  {0.3, values, 2^32 + 3}
};
for k = 1:numel (same)
  [l, g, z] = getLambdaGamma (same{k}{:});
  sameBits (lambda, l, sprintf ('lambda of call %d', k));
  sameBits (gamma, g, sprintf ('gamma of call %d', k));
  sameBits (0, z, sprintf ('third output of call %d', k));
end

% One output, or none: lambda alone.
l = getLambdaGamma (0.3, values, 3);
sameBits (lambda, l, 'single output');
getLambdaGamma (0.3, values, 3);
sameBits (lambda, ans, 'no output');
[l, g] = getLambdaGamma (0.3, values, 3);
sameBits (gamma, g, 'two outputs');

% The fixed answers.
fixed = {
  % target, values, lambda, gamma
  0.9, values, -1.7e308, 1
  0.1, values, -1.7e308, 1
  5, [2 2 2], -1.7e308, 1.7e308
  1.5, values, -1.7e308, 1.7e308
  -1, values, -1.7e308, 1.7e308
  NaN, values, 0, 1/3
  2, [1 2 3], 0, 1/3
};
for k = 1:rows (fixed)
  [l, g, z] = getLambdaGamma (fixed{k, 1}, fixed{k, 2}, numel (fixed{k, 2}));
  sameBits (fixed{k, 3}, l, sprintf ('lambda of fixed case %d', k));
  sameBits (fixed{k, 4}, g, sprintf ('gamma of fixed case %d', k));
  sameBits (0, z, sprintf ('third output of fixed case %d', k));
end

% Searches that converge meet their target.
converging = {
  4.5, 1:6
  2.0, 1:6
  1.0000001, [1 2 3]
  0.8999999, values
};
for k = 1:rows (converging)
  x = converging{k, 2};
  [l, g] = getLambdaGamma (converging{k, 1}, x, numel (x));
  p = g * exp (l * x);
  assert (sum (p), 1, 1e-12);
  assert (sum (p .* x), converging{k, 1}, 1e-6);
end
[l, g] = getLambdaGamma (4.5, 1:6, 6);
assert (l, 0.371, 1e-3);

printf ('octave results: all passed\n');
