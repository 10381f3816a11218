% maxentWeights  Weights of least cross-entropy from a prior that meet linear constraints.
%
%   [p, lambda, exitflag, output] = maxentWeights (F, targets, prior)
%   [p, lambda, exitflag, output] = maxentWeights (F, targets)
%
%   Finds the weights p, each column summing to 1, closest to the prior
%   weights q in cross-entropy (sum p .* log (p ./ q) least) whose weighted
%   means of the features meet the targets:
%
%       p' * F = targets,   p = q .* exp (F * lambda - logNormaliser)
%
%   It solves the dual by damped Newton's method: the gradient is the
%   weighted mean of F minus the targets, the Hessian the weighted
%   covariance of F. Constraints that depend on the others are dropped and
%   reported; a target that no weighting can reach is reported, never
%   answered with weights.
%
% Inputs
%   F        n x K, real double: rows are observations, columns features. A
%            row vector with a scalar target is one feature over its elements.
%   targets  1 x K, or m x K for m target sets solved independently (spread
%            over the threads, or each over the rows' threads).
%   prior    optional, n weights, nonnegative, not all 0, any scale; a row
%            of weight 0 gets weight 0. Omitted or [] for uniform weights.
%   Only the real parts of complex inputs are read.
%
% Outputs
%   p         n x m, each column the weights of one target set, summing to 1.
%             All NaN where exitflag is -1.
%   lambda    K x m, in the features' units; 0 for a dropped constraint. On
%             the boundary (exitflag 2), those of the face's weighting.
%   exitflag  1 x m, as Octave's solvers give it:
%               1  converged: the targets met to 1e-12 of each feature's range
%               2  converged on the boundary of what the rows can reach: the
%                  targets lie on a face of the convex hull of the rows, and p
%                  is the limit weighting, exactly 0 off that face (a target
%                  equal to the largest value gives the point mass on it,
%                  split over ties in proportion to the prior)
%               0  undecided: the iteration limit (100 Newton steps), or no
%                  step improves the dual; p is the last weighting reached
%              -1  no weighting meets the targets: they lie outside the convex
%                  hull of the rows (or a dropped constraint's target
%                  contradicts the others); p is NaN
%   output    1 x m struct array:
%               iterations           Newton steps taken
%               residual             largest |p' * F(:,k) - targets(k)| over
%                                    the range of feature k
%               logNormaliser        so that p = prior .* exp (F * lambda -
%                                    logNormaliser) on the rows with weight,
%                                    without overflow
%               effectiveSampleSize  1 / sum (p .^ 2)
%               dropped              the columns of F left out as constant or
%                                    as combinations of other columns, from 1
%               message              what happened, in one line
%
% Errors (Octave shows them as "maxentWeights: MESSAGE")
%   Two or three arguments required!
%   Too many input arguments.
%   Too many output arguments.
%   First arg must be numeric, Second arg must be numeric,
%   Third arg must be numeric
%   First arg must be of class double, Second arg must be of class double,
%   Third arg must be of class double
%   First arg must not be sparse, Second arg must not be sparse,
%   Third arg must not be sparse
%   First arg must not be empty, Second arg must not be empty
%   F and targets must be matrices of two dimensions
%   Targets must have one column per column of F
%   Prior must have one weight per row of F
%   F must be finite: row 3, column 2   (the first entry that is NaN or Inf)
%   Targets must be finite: row 1, column 2
%   Prior must be finite: row 4
%   Prior must be nonnegative: row 4
%   Prior must have a positive weight
%   Out of memory.
%
% Threads: QEL_NUM_THREADS (1 turns threading off); the answers have the
% same bits at any thread count, and each target set of many has the bits
% of its own call.
%
% Example: a die whose mean is 4.5 and whose variance is 1
%   x = (1:6)';
%   [p, lambda, exitflag] = maxentWeights ([x, x.^2], [4.5, 4.5^2 + 1]);
%   p' = 0.0017  0.0229  0.1313  0.3268  0.3525  0.1648, exitflag = 1
%   A variance of 0 at 3 gives the point mass, on a vertex of the hull:
%   [p, ~, exitflag] = maxentWeights ([x, x.^2], [3, 9])   % p = e3, exitflag = 2
%
% Example: design weights calibrated to three known margins
%   d = 1 + rand (1000, 1);                    % design weights
%   female = rand (1000, 1) < 0.45; urban = rand (1000, 1) < 0.6;
%   age = 18 + 60 * rand (1000, 1);
%   F = [female, urban, age];
%   [p, ~, exitflag, output] = maxentWeights (F, [0.5, 0.55, 45], d);
%   w = 1000 * p;                              % calibrated weights, sum 1000
%
% Example: importance-sampling draws tilted to a mean
%   x = randn (1e5, 1);                        % draws
%   q = exp (-abs (x));                        % their weights
%   p = maxentWeights (x, 0.3, q);             % p' * x = 0.3
