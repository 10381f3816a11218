% Inputs that would make the call read outside their data are refused.
values = [0.1 0.5 0.9];
countMessage = 'Third arg must be a count from 1 to the number of values';

for make = {@single, @int8, @uint8, @int16, @uint16, @int32, @uint32, @int64, @uint64}
  expectError ('notDouble', 'First arg must be of class double', 1, make{1}(0.3), values, 3);
  expectError ('notDouble', 'Second arg must be of class double', 1, 0.3, make{1}(values), 3);
  expectError ('notDouble', 'Third arg must be of class double', 1, 0.3, values, make{1}(3));
end
expectError ('sparse', 'First arg must not be sparse', 1, sparse (0.3), values, 3);
expectError ('sparse', 'Second arg must not be sparse', 1, 0.3, sparse (values), 3);
expectError ('sparse', 'Second arg must not be sparse', 1, 0.3, sparse ([0 0.5 0]), 1);
expectError ('sparse', 'Third arg must not be sparse', 1, 0.3, values, sparse (3));
expectError ('empty', 'First arg must not be empty', 1, [], values, 3);
expectError ('empty', 'First arg must not be empty', 1, zeros (0, 3), values, 3);
expectError ('empty', 'Third arg must not be empty', 1, 0.3, values, []);
expectError ('empty', 'Third arg must not be empty', 1, 0.3, values, zeros (1, 0));
for count = {0, 0.5, -0.5, -1, 4, NaN, Inf, -Inf, 2^32 + 4, 1e300}
  expectError ('badCount', countMessage, 1, 0.3, values, count{1});
end
expectError ('badCount', countMessage, 1, 0.3, [], 1);

% The checks come after the fixed ones, in their order.
expectError ('nargin', 'Three arguments required!', 1, single (0.3), values);
expectError ('nargout', 'Too many output arguments.', 4, single (0.3), values, 3);
expectError ('notNumeric', 'Second arg must be numeric', 1, single (0.3), 'abc', 3);

printf ('octave bad inputs: all passed\n');
