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
% Errors (Octave shows them as "getLambdaGamma: MESSAGE")
%   Three arguments required!
%       fewer than three inputs
%   Too many output arguments.
%       more than three outputs
%   First arg must be numeric
%   Second arg must be numeric
%   Third arg must be numeric
%       an input that is not numeric (text, logical, cell, struct)
%   First arg must be of class double
%   Second arg must be of class double
%   Third arg must be of class double
%       single or an integer class
%   First arg must not be sparse
%   Second arg must not be sparse
%   Third arg must not be sparse
%       a sparse input
%   First arg must not be empty
%   Third arg must not be empty
%       a target or count without elements
%   Third arg must be a count from 1 to the number of values
%       a count of 0 (also 0.5, NaN, Inf, -Inf) or more than the number of
%       values (also negative counts, which wrap to large ones); the count's
%       low 32 bits are taken, so 2^32 + 3 is read as 3
%   Out of memory.
%       the working storage could not be allocated (the values are read
%       in place, never copied)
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

% This file holds only the help text; the function is the MEX file of the
% same name beside it, which Octave and MATLAB call in its place.
