% The fixed messages, each in the situation that raises it first.
values = [0.1 0.5 0.9];

expectError ('nargin', 'Three arguments required!', 1);
expectError ('nargin', 'Three arguments required!', 1, 0.3);
expectError ('nargin', 'Three arguments required!', 3, 0.3, values);
expectError ('nargin', 'Three arguments required!', 4, 0.3, values);
expectError ('nargout', 'Too many output arguments.', 4, 0.3, values, 3);
expectError ('nargout', 'Too many output arguments.', 4, 'a', values, 3);
expectError ('notNumeric', 'First arg must be numeric', 1, '0.3', values, 3);
expectError ('notNumeric', 'First arg must be numeric', 1, true, values, 3);
expectError ('notNumeric', 'First arg must be numeric', 1, {0.3}, values, 3);
expectError ('notNumeric', 'First arg must be numeric', 1, struct ('t', 0.3), values, 3);
expectError ('notNumeric', 'Second arg must be numeric', 1, 0.3, 'abc', 'x');
expectError ('notNumeric', 'Second arg must be numeric', 1, 0.3, [true false], 2);
expectError ('notNumeric', 'Third arg must be numeric', 1, 0.3, values, '3');
expectError ('notNumeric', 'Third arg must be numeric', 1, 0.3, values, true);

printf ('octave errors: all passed\n');
