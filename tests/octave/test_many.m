% getLambdaGammaMany called from Octave: each element as getLambdaGamma gives
% it for that target and all the values, results of the targets' size, and
% every refused input with its message.
bits = @(x) typecast (x(:), 'uint64');

function sameAsLoop (targets, values, what)
  % Both outputs of one call against a loop of single calls, to the bit.
  [lambda, gamma] = getLambdaGammaMany (targets, values);
  if (! isequal (size (lambda), size (targets)) || ! isequal (size (gamma), size (targets)))
    error ('%s: results of size %s for targets of size %s', what, mat2str (size (lambda)), ...
           mat2str (size (targets)));
  end
  assert (isa (lambda, 'double') && isreal (lambda) && isa (gamma, 'double') && isreal (gamma));
  for k = 1:numel (targets)
    [l, g] = getLambdaGamma (real (targets(k)), values, numel (values));
    sameBits (l, lambda(k), sprintf ('%s: lambda of target %d (%.17g)', what, k, targets(k)));
    sameBits (g, gamma(k), sprintf ('%s: gamma of target %d (%.17g)', what, k, targets(k)));
  end
end

values = [0.1 0.5 0.9];
% The smallest and largest values (fixed answer), outside them and at
% infinity (fixed answer), NaN, signed zeros, the midpoint, inside.
targets = [0.1 0.9 0.3 0.5 0.7 0.0999 0.95 -1 2 Inf -Inf NaN 0 -0 0.1000001 0.8999999];

% (No space before a call's parenthesis inside braces: it would split the element.)
cases = {
  'row', targets, values
  'column', targets', values
  '2x3', [0.3 0.5 0.1; NaN 0.9 2], values
  '2x3x2', reshape(targets(1:12), 2, 3, 2), values
  'scalar', 0.3, values
  'values as a matrix', targets, [0.1 0.5; 0.9 0.2]
  'one value', [0.5 0.4 NaN Inf], 0.5
  'equal values', [2 1 3 NaN], [2 2 2]
  'NaN among the values', [0.3 0.1 0.9 2 NaN], [0.1 NaN 0.9]
  'infinite values', [0.3 0.5 1e308 -1e308 Inf -Inf NaN], [-Inf 0.5 Inf]
  'infinite largest value', [0.3 0.5 Inf NaN], [0.1 0.5 Inf]
  'complex', complex([0.3 0.9 0.6], [5 6 7]), complex(values, [1 2 3])
  'empty 0x0', [], values
  'empty 1x0', zeros(1, 0), values
  'empty 0x3', zeros(0, 3), values
  'empty 3x0x2', zeros(3, 0, 2), values
};
for k = 1:rows (cases)
  sameAsLoop (cases{k, 2}, cases{k, 3}, cases{k, 1});
end

% Generated: value sets of 1 to 10 uniform values, targets around their range.
rand ('twister', 7);
for round = 1:40
  x = 4 * rand (1, randi (10)) - 1;
  t = [(6 * rand (1, 20) - 2), x(randi (numel (x), 1, 3))];
  sameAsLoop (t, x, sprintf ('generated round %d', round));
end

% One output, or none: lambda alone, the same bits.
lambda = getLambdaGammaMany (targets, values);
[l, g] = getLambdaGammaMany (targets, values);
assert (isequal (bits (lambda), bits (l)));
getLambdaGammaMany (targets, values);
assert (isequal (bits (ans), bits (l)));

% The worked example, to the bit, as the second of three targets.
[l, g] = getLambdaGammaMany ([0.9 0.3 0.1], values);
sameBits (hex2num ('c000aeab776d7fbb'), l(2), 'worked example lambda');
sameBits (hex2num ('3fe84a61d24f4845'), g(2), 'worked example gamma');
sameBits (-1.7e308, l(1), 'largest value lambda');
sameBits (1, g(1), 'largest value gamma');

% Refused inputs, each in the situation that raises it first.
expectMany = @(varargin) expectErrorOf ('getLambdaGammaMany', varargin{:});
expectMany ('nargin', 'Two arguments required!', 1);
expectMany ('nargin', 'Two arguments required!', 2, 0.3);
expectMany ('nargin', 'Two arguments required!', 3, 0.3);
expectMany ('nargin', 'Too many input arguments.', 1, 0.3, values, 3);
expectMany ('nargin', 'Too many input arguments.', 3, 0.3, values, 3);
expectMany ('nargout', 'Too many output arguments.', 3, 0.3, values);
expectMany ('nargout', 'Too many output arguments.', 3, 'a', values);
expectMany ('notNumeric', 'First arg must be numeric', 1, '0.3', values);
expectMany ('notNumeric', 'First arg must be numeric', 1, true, values);
expectMany ('notNumeric', 'First arg must be numeric', 1, {0.3}, values);
expectMany ('notNumeric', 'First arg must be numeric', 1, struct ('t', 0.3), 'abc');
expectMany ('notNumeric', 'Second arg must be numeric', 1, 0.3, 'abc');
expectMany ('notNumeric', 'Second arg must be numeric', 1, single (0.3), [true false]);
for make = {@single, @int8, @uint8, @int16, @uint16, @int32, @uint32, @int64, @uint64}
  expectMany ('notDouble', 'First arg must be of class double', 1, make{1}(0.3), values);
  expectMany ('notDouble', 'Second arg must be of class double', 1, 0.3, make{1}(values));
end
expectMany ('notDouble', 'First arg must be of class double', 1, single (0.3), sparse (values));
expectMany ('sparse', 'First arg must not be sparse', 1, sparse (0.3), values);
expectMany ('sparse', 'First arg must not be sparse', 1, sparse (0.3), int8 (values));
expectMany ('sparse', 'Second arg must not be sparse', 1, 0.3, sparse (values));
expectMany ('empty', 'Second arg must not be empty', 1, 0.3, []);
expectMany ('empty', 'Second arg must not be empty', 2, [], zeros (1, 0));
expectMany ('empty', 'Second arg must not be empty', 1, 0.3, zeros (0, 3));
expectMany ('unknownOption', 'Unknown option ''MaxIterations'' (options: Threads)', 1, 0.3, values, ...
            'MaxIterations', 10);
expectMany ('unknownOption', 'Arg 5 must be an option name (options: Threads)', 2, 0.3, values, 'threads', 2, 3);
expectMany ('badOption', 'Option ''Threads'' needs a value: a positive integer', 1, 0.3, values, 'Threads');
for bad = {0, 2.5, NaN, true, '4', [2 2], complex(2, 1)}
  expectMany ('badOption', 'Option ''Threads'' must be a positive integer', 1, 0.3, values, 'Threads', bad{1});
end
expectMany ('empty', 'Second arg must not be empty', 1, 0.3, [], 'Bogus');

printf ('octave many: all passed\n');
