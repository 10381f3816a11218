% getLambdaGammaMany  getLambdaGamma for many targets over the same values.
%
% Usage
%   [lambda, gamma] = getLambdaGammaMany (targets, values)
%   lambda = getLambdaGammaMany (targets, values)
%   [...] = getLambdaGammaMany (targets, values, 'Threads', n)
%
%   For each target t = targets(k), finds lambda(k) and gamma(k) such that
%   the weights
%       p = gamma(k) * exp (lambda(k) * values(:))
%   sum to 1 and have the weighted mean sum (p .* values(:)) = t. Each
%   element has exactly the bits of
%       [lambda(k), gamma(k)] = getLambdaGamma (targets(k), values, numel (values))
%   in one call instead of numel (targets) calls.
%
% Inputs: real or complex double arrays, not sparse (of a complex array the
% real parts are read).
%   targets  the target means, any shape, also empty
%   values   the values, any shape, at least one: all of them are used, in
%            storage order
%
% Options, as name-value pairs after the values (a text third argument
% starts them); the name matches whatever its case, as in optimset, and
% given twice keeps its last value:
%   'Threads'  the most threads the call uses, for all its targets together
%              (default: QEL_NUM_THREADS, or the machine's count up to 8); 1
%              starts no worker thread. A positive integer: a real numeric scalar
%              of any class, finite, whole and at least 1 (not logical, not
%              text); a value above 64 is taken as 64. The answers have the
%              same bits at any count.
%
% Outputs
%   lambda   the exponents, an array of the size of targets
%   gamma    the normalising factors, an array of the size of targets
%   With one output, or none, only lambda is returned.
%
% Fixed answers instead of errors, element by element
%   lambda = -1.7e308, gamma = 1
%       the target equals the largest or the smallest value
%   lambda = -1.7e308, gamma = 1.7e308
%       no weighting of the values has this mean: the target lies outside
%       their range, or the weights vanish at the lambda found
%   A NaN target gives lambda = 0 and gamma = 1/numel (values).
%
% Errors, each with an identifier that err.identifier (or lasterror) holds,
% qel:getLambdaGammaMany:CAUSE, the same CAUSE as in getLambdaGamma;
% Octave shows the message as "getLambdaGammaMany: MESSAGE"
%   qel:getLambdaGammaMany:nargin
%     Two arguments required!
%       fewer than two inputs
%     Too many input arguments.
%       a third input that is not text (there is no count: every value is
%       used)
%   qel:getLambdaGammaMany:nargout
%     Too many output arguments.
%       more than two outputs
%   qel:getLambdaGammaMany:notNumeric
%     First arg must be numeric
%     Second arg must be numeric
%       an input that is not numeric (text, logical, cell, struct)
%   qel:getLambdaGammaMany:notDouble
%     First arg must be of class double
%     Second arg must be of class double
%       single or an integer class
%   qel:getLambdaGammaMany:sparse
%     First arg must not be sparse
%     Second arg must not be sparse
%       a sparse input
%   qel:getLambdaGammaMany:empty
%     Second arg must not be empty
%       no values
%   qel:getLambdaGammaMany:tooManyValues
%     Second arg must have at most 4294967295 elements
%       more values than a 32-bit count holds
%   qel:getLambdaGammaMany:unknownOption
%     Unknown option 'MaxIterations' (options: Threads)
%     Unknown option of 80 characters (options: Threads)
%       a name that is not an option; one of over 63 characters is shown
%       by its length
%     Arg 5 must be an option name (options: Threads)
%       a value, or another input that is not text, where a name belongs
%   qel:getLambdaGammaMany:badOption
%     Option 'Threads' needs a value: a positive integer
%     Option 'Threads' must be a positive integer
%       0, 2.5, true, '4', [2 2] and the like
%   qel:getLambdaGammaMany:outOfMemory
%     Out of memory.
%       the working storage or the results could not be allocated (the
%       values are read in place, never copied); the results are allocated
%       first, before the solve, so a call without room for them fails at
%       once, with this error. Once the call has returned, Octave copies
%       them into arrays of its own, which takes as much memory again;
%       where it cannot, Octave raises its own error instead, outside the
%       call: Octave:bad-alloc, "out of memory or dimension too large for
%       Octave's index type" (as it may in any statement that makes the
%       inputs or uses the results)
%   qel:getLambdaGammaMany:interrupted
%     interrupted
%       Ctrl-C during the call; nothing is returned
%   The inputs' counts, classes and sizes are checked before the options.
%
% Example
%   x = [0.1 0.5 0.9];
%   [lambda, gamma] = getLambdaGammaMany ([0.3 0.5 0.7], x)
%       % lambda = -2.0853  0.0000  2.0853
%       % gamma = 0.7591  0.3333  0.0943
%   p = gamma(1) * exp (lambda(1) * x);    % sum (p .* x) is 0.3

% This file holds the help text and, in the %! blocks below, the tests that
% `test getLambdaGammaMany` runs and the demo that `demo getLambdaGammaMany`
% shows; the function is the MEX file of the same name beside it, which
% Octave and MATLAB call in its place.

%!demo
%! % The die's faces weighted for means from 1.5 to 5.5 in one call: lambda
%! % is 0 for the fair die's 3.5 and changes sign about it.
%! faces = 1:6;
%! means = 1.5:0.5:5.5;
%! [lambda, gamma] = getLambdaGammaMany (means, faces);
%! printf ('mean %.1f: lambda = %7.4f, gamma = %.4f\n', [means; lambda; gamma]);

%!test
%! % Each element is the single call's, to the bit, in the targets' shape.
%! x = [0.1 0.5 0.9];
%! targets = [0.3 0.5 0.9; 0.7 NaN 2];
%! [lambda, gamma] = getLambdaGammaMany (targets, x);
%! assert (size (lambda), [2 3]);
%! assert (size (gamma), [2 3]);
%! for k = 1:numel (targets)
%!   [l, g] = getLambdaGamma (targets(k), x, numel (x));
%!   assert (num2hex ([lambda(k); gamma(k)]), num2hex ([l; g]));
%! end
%!test
%! % No targets, no answers; one output, the lambdas only.
%! [lambda, gamma] = getLambdaGammaMany (zeros (0, 3), [0.1 0.5 0.9]);
%! assert (size (lambda), [0 3]);
%! assert (size (gamma), [0 3]);
%! lambda = getLambdaGammaMany ([0.3; 0.7], [0.1 0.5 0.9]);
%! assert (num2hex (lambda(1)), 'c000aeab776d7fbb');
%!test
%! % Each kind of error by its identifier, as a caller catches it.
%! x = [0.1 0.5 0.9];
%! % outputs requested, inputs, and the identifier's last part
%! calls = {1, {0.3},              'nargin'
%!          1, {0.3, x, 3},        'nargin'
%!          3, {0.3, x},           'nargout'
%!          1, {{0.3}, x},         'notNumeric'
%!          1, {0.3, single(x)},   'notDouble'
%!          1, {sparse(0.3), x},   'sparse'
%!          1, {0.3, zeros(1, 0)}, 'empty'
%!          1, {0.3, x, 'Thread', 2}, 'unknownOption'
%!          1, {0.3, x, 'Threads', 0}, 'badOption'};
%! for k = 1:rows (calls)
%!   outputs = cell (1, calls{k, 1});
%!   identifier = '';
%!   try
%!     [outputs{:}] = getLambdaGammaMany (calls{k, 2}{:});
%!   catch err
%!     identifier = err.identifier;
%!   end
%!   assert (identifier, ['qel:getLambdaGammaMany:' calls{k, 3}]);
%! end

%!test
%! % Threads, in any case of its name, changes no bit.
%! t = linspace (0.05, 0.95, 500);
%! x = [0.1 0.5 0.9];
%! [l1, g1] = getLambdaGammaMany (t, x, 'Threads', 1);
%! [l8, g8] = getLambdaGammaMany (t, x, 'THREADS', 8);
%! assert (num2hex ([l1(:); g1(:)]), num2hex ([l8(:); g8(:)]));

%!error <Two arguments required!>
%! getLambdaGammaMany (0.3);
%!error <Too many input arguments.>
%! getLambdaGammaMany (0.3, [0.1 0.5 0.9], 3);
%!error <Too many output arguments.>
%! [a, b, c] = getLambdaGammaMany (0.3, [0.1 0.5 0.9]);
%!error <Second arg must be numeric>
%! getLambdaGammaMany (0.3, 'abc');
%!error <First arg must be of class double>
%! getLambdaGammaMany (int8 (1), [0.1 0.5 0.9]);
%!error <Second arg must not be sparse>
%! getLambdaGammaMany (0.3, sparse ([0.1 0.5 0.9]));
%!error <Second arg must not be empty>
%! getLambdaGammaMany (0.3, []);
%!error <Unknown option 'MaxIterations' \(options: Threads\)>
%! getLambdaGammaMany (0.3, [0.1 0.5 0.9], 'MaxIterations', 10);
%!error <Option 'Threads' needs a value: a positive integer>
%! getLambdaGammaMany (0.3, [0.1 0.5 0.9], 'threads');
