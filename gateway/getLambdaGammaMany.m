% getLambdaGammaMany  getLambdaGamma for many targets over the same values.
%
% Usage
%   [lambda, gamma] = getLambdaGammaMany (targets, values)
%   lambda = getLambdaGammaMany (targets, values)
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
% Errors (Octave shows them as "getLambdaGammaMany: MESSAGE")
%   Two arguments required!
%       fewer than two inputs
%   Too many input arguments.
%       more than two inputs (there is no count: every value is used)
%   Too many output arguments.
%       more than two outputs
%   First arg must be numeric
%   Second arg must be numeric
%       an input that is not numeric (text, logical, cell, struct)
%   First arg must be of class double
%   Second arg must be of class double
%       single or an integer class
%   First arg must not be sparse
%   Second arg must not be sparse
%       a sparse input
%   Second arg must not be empty
%       no values
%   Second arg must have at most 4294967295 elements
%       more values than a 32-bit count holds
%   Out of memory.
%       the working storage or the results could not be allocated (the
%       values are read in place, never copied)
%
% Example
%   x = [0.1 0.5 0.9];
%   [lambda, gamma] = getLambdaGammaMany ([0.3 0.5 0.7], x)
%       % lambda = -2.0853  0.0000  2.0853
%       % gamma = 0.7591  0.3333  0.0943
%   p = gamma(1) * exp (lambda(1) * x);    % sum (p .* x) is 0.3

% This file holds only the help text; the function is the MEX file of the
% same name beside it, which Octave and MATLAB call in its place.
