% getLambdaGamma  Maximum-entropy weights of values under a mean constraint.
%
% Usage
%   [lambda, gamma, zero] = getLambdaGamma (target, values, count)
%   lambda = getLambdaGamma (target, values, count)
%
%   Finds lambda and gamma such that the weights
%       p = gamma * exp (lambda * x),   x = values(1:count)
%   sum to 1 and have the weighted mean sum (p .* x) = target: the
%   maximum-entropy weighting of the values with that mean. lambda is
%   searched for on -100 ... 100, starting at 0, with the tolerance 1e-8 and
%   at most 100 steps; gamma is 1 / sum (exp (lambda * x)). Where the
%   weights of that search are not the exact weights to six digits (each
%   within 1e-6 of the exact weight, relatively: |target - m| * max |x - m|
%   <= 1e-6 * v, m and v the weighted mean and variance), lambda is instead
%   solved for without a bracket, and its weights meet the target within
%   1e-9 of the range.
%
% Inputs: real or complex double arrays, not sparse (of a complex array the
% real parts are read). Inputs after the third are ignored.
%   target   the target mean (its first element)
%   values   the values, any shape: the first count elements in storage
%            order are used
%   count    how many values to use (its first element, truncated toward
%            zero), from 1 to numel (values)
%
% Outputs
%   lambda   the exponent
%   gamma    the normalising factor
%   zero     always 0
%   With one output, or none, only lambda is returned.
%
% Fixed answers instead of errors
%   lambda = -1.7e308, gamma = 1
%       the target equals the largest or the smallest value
%   lambda = -1.7e308, gamma = 1.7e308
%       no weighting of the values has this mean in double: the target lies
%       outside their range, a value is infinite, or the weights that meet
%       the target cannot be written as gamma * exp (lambda * x) in double
%       (an exp overflows, or the weight sum is too small for 1 / sum)
%   A NaN target gives lambda = 0 and gamma = 1/count.
%
% Errors, each with an identifier that err.identifier (or lasterror) holds,
% qel:getLambdaGamma:CAUSE, the same CAUSE in every function of the package;
% Octave shows the message as "getLambdaGamma: MESSAGE"
%   qel:getLambdaGamma:nargin
%     Three arguments required!
%       fewer than three inputs
%   qel:getLambdaGamma:nargout
%     Too many output arguments.
%       more than three outputs
%   qel:getLambdaGamma:notNumeric
%     First arg must be numeric
%     Second arg must be numeric
%     Third arg must be numeric
%       an input that is not numeric (text, logical, cell, struct)
%   qel:getLambdaGamma:notDouble
%     First arg must be of class double
%     Second arg must be of class double
%     Third arg must be of class double
%       single or an integer class
%   qel:getLambdaGamma:sparse
%     First arg must not be sparse
%     Second arg must not be sparse
%     Third arg must not be sparse
%       a sparse input
%   qel:getLambdaGamma:empty
%     First arg must not be empty
%     Third arg must not be empty
%       a target or count without elements
%   qel:getLambdaGamma:badCount
%     Third arg must be a count from 1 to the number of values
%       a count of 0 (also 0.5, NaN, Inf, -Inf) or more than the number of
%       values (also negative counts, which wrap to large ones); the count's
%       low 32 bits are taken, so 2^32 + 3 is read as 3
%   qel:getLambdaGamma:outOfMemory
%     Out of memory.
%       the working storage could not be allocated (the values are read
%       in place, never copied; the results are allocated before the
%       solve). Octave's own allocations outside the call, as it makes the
%       inputs or copies the results into arrays of its own once the call
%       has returned, raise Octave's error instead: Octave:bad-alloc, "out
%       of memory or dimension too large for Octave's index type"
%   qel:getLambdaGamma:interrupted
%     interrupted
%       Ctrl-C during the call; nothing is returned
%   A caller catches one kind by its identifier:
%     try
%       lambda = getLambdaGamma (target, values, count);
%     catch err
%       if (! strcmp (err.identifier, 'qel:getLambdaGamma:badCount'))
%         rethrow (err);
%       end
%       lambda = NaN;
%     end
%
% Example
%   x = [0.1 0.5 0.9];
%   [lambda, gamma] = getLambdaGamma (0.3, x, numel (x))
%       % lambda = -2.0853, gamma = 0.7591
%   p = gamma * exp (lambda * x)
%       % p = 0.6162  0.2676  0.1162
%   sum (p .* x)
%       % 0.3000
%
% Values far from 0
%   lambda does not change when the same constant is subtracted from the
%   values and the target; only gamma does. Values around 1000 can need
%   weights that double cannot write, and the answer is then the fixed pair:
%   x = [1000 1001];
%   [lambda, gamma] = getLambdaGamma (1000.2, x, 2)  % -1.7e308, 1.7e308
%   c = mean (x);
%   [lambda, gamma] = getLambdaGamma (1000.2 - c, x - c, 2)
%       % lambda = -1.3863, gamma = 0.4000

% This file holds the help text and, in the %! blocks below, the tests that
% `test getLambdaGamma` runs and the demo that `demo getLambdaGamma` shows;
% the function is the MEX file of the same name beside it, which Octave and
% MATLAB call in its place.

%!demo
%! % A die that shows 4.5 on average, where a fair one shows 3.5: the
%! % maximum-entropy weights of its faces under that mean.
%! faces = 1:6;
%! [lambda, gamma] = getLambdaGamma (4.5, faces, numel (faces));
%! p = gamma * exp (lambda * faces);
%! printf ('lambda = %.4f, gamma = %.4f\n', lambda, gamma);
%! printf ('face %d: %.4f\n', [faces; p]);
%! printf ('sum %.4f, mean %.4f\n', sum (p), sum (p .* faces));

%!test
%! % The worked example, to the bit.
%! [lambda, gamma, zero] = getLambdaGamma (0.3, [0.1 0.5 0.9], 3);
%! assert (num2hex ([lambda; gamma; zero]), ['c000aeab776d7fbb'; '3fe84a61d24f4845'; '0000000000000000']);
%!test
%! % The loaded die: weights that sum to 1 and meet the mean.
%! faces = 1:6;
%! [lambda, gamma] = getLambdaGamma (4.5, faces, 6);
%! p = gamma * exp (lambda * faces);
%! assert (sum (p), 1, 1e-12);
%! assert (sum (p .* faces), 4.5, 1e-6 * 5);
%! assert (p, [0.05435 0.07877 0.11416 0.16545 0.23977 0.34749], 5e-6);
%!test
%! % Only the first count values are used; the count is truncated.
%! [lambda, gamma] = getLambdaGamma (0.3, [0.1 0.5 0.9 7], 3.9);
%! assert (num2hex ([lambda; gamma]), ['c000aeab776d7fbb'; '3fe84a61d24f4845']);
%!test
%! % The fixed answers.
%! x = [0.1 0.5 0.9];
%! [lambda, gamma] = getLambdaGamma (0.9, x, 3);
%! assert ([lambda, gamma], [-1.7e308, 1]);
%! [lambda, gamma] = getLambdaGamma (2, x, 3);
%! assert ([lambda, gamma], [-1.7e308, 1.7e308]);
%! [lambda, gamma] = getLambdaGamma (NaN, x, 3);
%! assert ([lambda, gamma], [0, 1/3]);
%!test
%! % Each kind of error by its identifier, as a caller catches it.
%! x = [0.1 0.5 0.9];
%! % outputs requested, inputs, and the identifier's last part
%! calls = {1, {0.3, x},            'nargin'
%!          4, {0.3, x, 3},         'nargout'
%!          1, {0.3, x, true},      'notNumeric'
%!          1, {int32(0), x, 3},    'notDouble'
%!          1, {sparse(0.3), x, 3}, 'sparse'
%!          1, {0.3, x, []},        'empty'
%!          1, {0.3, x, 0},         'badCount'};
%! for k = 1:rows (calls)
%!   outputs = cell (1, calls{k, 1});
%!   identifier = '';
%!   try
%!     [outputs{:}] = getLambdaGamma (calls{k, 2}{:});
%!   catch err
%!     identifier = err.identifier;
%!   end
%!   assert (identifier, ['qel:getLambdaGamma:' calls{k, 3}]);
%! end

%!error <Three arguments required!>
%! getLambdaGamma (0.3, [0.1 0.5 0.9]);
%!error <Too many output arguments.>
%! [a, b, c, d] = getLambdaGamma (0.3, [0.1 0.5 0.9], 3);
%!error <First arg must be numeric>
%! getLambdaGamma ('0.3', [0.1 0.5 0.9], 3);
%!error <Second arg must be of class double>
%! getLambdaGamma (0.3, single ([0.1 0.5 0.9]), 3);
%!error <Third arg must not be sparse>
%! getLambdaGamma (0.3, [0.1 0.5 0.9], sparse (3));
%!error <First arg must not be empty>
%! getLambdaGamma ([], [0.1 0.5 0.9], 3);
%!error <Third arg must be a count from 1 to the number of values>
%! getLambdaGamma (0.3, [0.1 0.5 0.9], 4);
