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
% Textbook problems: the weights meet the mean asked for.
% The loaded die of the maximum-entropy textbooks, mean 4.5.
[l, g] = getLambdaGamma (4.5, 1:6, 6);
assert (l, 0.371, 1e-3);
assert (round (g * exp (l * (1:6)) * 1e5) / 1e5, [0.05435 0.07877 0.11416 0.16545 0.23977 0.34749]);
% Values 1, 2, 3 with mean 2.5: exp(lambda) solves r^2 - r - 3 = 0.
x = [1 2 3];
[l, g] = getLambdaGamma (2.5, x, 3);
p = g * exp (l * x);
assert (l, log ((1 + sqrt (13)) / 2), 1e-12);
assert (sum (p), 1, 1e-12);
assert (sum (p .* x), 2.5, 1e-9 * 2);
% The same in thousandths needs a lambda a thousand times larger.
[l, g] = getLambdaGamma (0.0025, x / 1000, 3);
assert (l, 1000 * log ((1 + sqrt (13)) / 2), 1e-9);
assert (sum (g * exp (l * x / 1000) .* x / 1000), 0.0025, 1e-12 * 2);

% Values around 1000 with mean 1000.2 have no weighting in double; the same
% values less their mean have, with the same lambda.
x = [1000 1001];
[l, g] = getLambdaGamma (1000.2, x, 2);
sameBits (-1.7e308, l, 'lambda of values around 1000');
sameBits (1.7e308, g, 'gamma of values around 1000');
[l, g] = getLambdaGamma (1000.2 - mean (x), x - mean (x), 2);
assert (l, log (0.25), 1e-6);
assert (sum (g * exp (l * (x - mean (x))) .* x), 1000.2, 1e-6);

% Infinite values have no weighting with a finite mean.
[l, g] = getLambdaGamma (2, [1 Inf 3], 3);
sameBits (-1.7e308, l, 'lambda with an infinite value');
sameBits (1.7e308, g, 'gamma with an infinite value');

printf ('octave results: all passed\n');
