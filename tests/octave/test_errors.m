% The fixed messages, each in the situation that raises it first.
values = [0.1 0.5 0.9];

expectError ('Three arguments required!', 1);
expectError ('Three arguments required!', 1, 0.3);
expectError ('Three arguments required!', 3, 0.3, values);
expectError ('Three arguments required!', 4, 0.3, values);
expectError ('Too many output arguments.', 4, 0.3, values, 3);
expectError ('Too many output arguments.', 4, 'a', values, 3);
expectError ('First arg must be numeric', 1, '0.3', values, 3);
expectError ('First arg must be numeric', 1, true, values, 3);
expectError ('First arg must be numeric', 1, {0.3}, values, 3);
expectError ('First arg must be numeric', 1, struct ('t', 0.3), values, 3);
expectError ('Second arg must be numeric', 1, 0.3, 'abc', 'x');
expectError ('Second arg must be numeric', 1, 0.3, [true false], 2);
expectError ('Third arg must be numeric', 1, 0.3, values, '3');
expectError ('Third arg must be numeric', 1, 0.3, values, true);

printf ('octave errors: all passed\n');
