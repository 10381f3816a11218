% maxentWeights  Weights of least cross-entropy from a prior that meet linear constraints.
%
%   [p, lambda, exitflag, output] = maxentWeights (F, targets, prior)
%   [p, lambda, exitflag, output] = maxentWeights (F, targets)
%   [...] = maxentWeights (F, targets, prior, Name, Value, ...)
%   [...] = maxentWeights (F, targets, Name, Value, ...)
%   [...] = maxentWeights (F, [], prior, 'Lower', L, 'Upper', U, ...)
%   [...] = maxentWeights (F, targets, prior, 'TargetTolerance', T, ...)
%   [...] = maxentWeights (F, targets, prior, 'Sigma', s, 'Theta', theta, ...)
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
%   F        n x K, real double or logical (read as 0 and 1: indicator
%            columns), full or sparse: rows are observations, columns
%            features. A row vector with a scalar target is one feature
%            over its elements. A sparse F is read where it is (see
%            "A sparse F" below).
%   targets  1 x K, or m x K for m target sets solved independently (spread
%            over the threads, or each over the rows' threads).
%   prior    optional, n weights, nonnegative, not all 0, any scale; a row
%            of weight 0 gets weight 0. Omitted or [] for uniform weights.
%            Or n x m, one replicate weighting per column (bootstrap or
%            jackknife replicates of design weights, say): each column is
%            solved against the one target set, or column j against target
%            set j when targets has m rows.
%   Only the real parts of complex inputs are read.
%
% Options, as name-value pairs after the inputs: the first text argument
% after targets starts them, so maxentWeights (F, targets, 'Threads', 2) is
% a call with the uniform prior. Names match whatever their case, as in
% optimset; a name given twice keeps its last value. MaxIterations and
% Threads take a positive integer: a real numeric scalar of any class,
% finite, whole and at least 1 (not logical, not text).
%   'MaxIterations'  the Newton steps of each solve, over the faces tried
%                    as well (default 100); a value above 2147483647 is
%                    taken as that
%   'Threads'        the most threads the call uses, all its solves
%                    together (default: QEL_NUM_THREADS, or the machine's
%                    count up to 8); 1 starts no worker thread; a value
%                    above 64 is taken as 64
%   'Names'          a cell array of K texts, one a column of F: the
%                    message names the columns by them, not by number
%   'Lower', 'Upper' intervals for the means in place of the targets,
%                    which are then passed as []: each 1 x K, or m x K for
%                    m sets (either may have one row), -Inf or Inf for an
%                    open end, either option alone for intervals open at
%                    the other end; Lower <= Upper, and Lower = Upper is a
%                    target. The answer is the weighting closest to the
%                    prior whose means lie in the intervals: where the prior
%                    or the other constraints leave a mean outside, it sits
%                    at the end it would cross, and output.binding says
%                    which. Found by an active set over exact solves (the
%                    targets at the ends that bind, the other columns free);
%                    its conditions are met to rounding level: each free
%                    mean inside its interval, each bound one at its end to
%                    1e-12 of its range, with lambda >= 0 at a lower end,
%                    <= 0 at an upper end, and 0 inside
%   'TargetTolerance' with targets: each target plus or minus its
%                    tolerance, in the features' units, as Lower and Upper
%                    (1 x K, or as many rows as targets; nonnegative, Inf
%                    for a column left free). Not a solver tolerance: every
%                    fit converges to rounding level
%   'Sigma', 'Theta' the penalised fit in place of targets met exactly,
%                    both given or neither: Sigma 1 x K (or K x 1) of
%                    positive finite scales in the features' units, Theta a
%                    positive finite scalar or vector. For each theta, p
%                    minimises
%                      theta * sum (p .* log (p ./ q))
%                        + 1/2 * sum (((p' * F - targets) ./ Sigma) .^ 2)
%                    (q the prior normalised): large theta stays near the
%                    prior, small theta comes near the exact fit. Its dual,
%                    log Z (lambda) - lambda' * targets' + theta/2 *
%                    sum (Sigma' .^ 2 .* lambda .^ 2), is strictly convex
%                    and coercive, so there is always a weighting, with
%                    targets beyond what the rows reach, dependent columns
%                    or a constant column alike; at its optimum
%                      targets(k) - p' * F(:,k) = theta * Sigma(k)^2 * lambda(k)
%                    One target set and one prior column; one solve per
%                    theta, the columns of p, lambda, exitflag and output in
%                    the order of Theta. A vector of thetas is solved from
%                    the largest down, each solve started from the answer
%                    of the one before: an answer's bits may then differ
%                    from those of a call with that theta alone, each
%                    meeting its own optimum condition. Not combined with
%                    Lower, Upper or TargetTolerance
%   Lower, Upper, TargetTolerance, Sigma and Theta take a sparse F of up to
%   64 columns and 2^27 values, solved in full; beyond, they are refused
%   (qel:maxentWeights:sparse).
%
% A sparse F
%   Up to 64 columns, while n x K is at most 2^27 (the limit calibrateWeights
%   solves a sparse X in full under), F is copied out in full and solved as
%   the full F is: every output has the bits of the full F's. Beyond, no
%   copy of F is made in full, and nothing is K x K: each solve is the
%   raking calibration of [1 F] to the totals [1 targets] from the prior
%   normalised, on calibrateWeights' sparse engine (passes over the stored
%   entries, Newton's step by conjugate gradients; docs/design.md, "A
%   sparse F"). Before it, a target outside its column's values over the
%   rows with prior weight (0 among them where the column stores none for
%   some row) gives exit flag -1, and one at an end of them puts the
%   weighting on the rows at that value (exit flag 2, 0 on the others);
%   columns constant over the rows left are dropped. The exit flags mean
%   what they mean for a full F, with exit flag 1 where the targets are met
%   to 1e-10 of the range of each feature (output.residual) on the weights
%   returned; -1 needs a certificate: a target beyond its column's values,
%   Newton's iterate as a direction that separates the targets from every
%   row, or, up to 1000 columns and 2^24 rows x columns, the feasibility
%   programme over the columns in full. Beyond that, with no certificate
%   found, the exit flag is 0 and the message says the verdict is
%   undecided. A certificate at the rounding of the data (targets on a face
%   of several columns, rounded) is no verdict: exit flag 0, p NaN. A face
%   that is not one column's end is reached in the limit (exit flag 1 with
%   the weights off it small, or 2 where they underflow to 0), and columns
%   that depend on one another other than as indicator levels (over the
%   rows with prior weight, or a face's) may leave the solve undecided
%   (0); no other verdict differs from the full F's. output.covariance is empty beyond 64 columns; conflict is
%   the one column whose target is beyond its values, or, up to 1000
%   columns and 2^24 rows x columns, what the programme's search finds
%   (singleFixes too), else empty; dropped holds the constant columns and
%   the last level of each full set of indicator columns after the first
%   (a factor's levels), the columns the full F drops of such an F.
%
% Outputs
%   p         n x m, each column the weights of one solve (a target set, a
%             prior column, or a pair of them), summing to 1.
%             All NaN where exitflag is -1.
%   lambda    K x m, in the features' units; 0 for a dropped constraint. On
%             the boundary (exitflag 2), those of the face's weighting.
%   exitflag  1 x m, as Octave's solvers give it:
%               1  converged: the targets met to 1e-12 of each feature's range
%                  (a dropped constraint's as closely as rounding of the
%                  others' targets allows), and never beyond 1e-10 as the
%                  weights returned measure it (output.residual); weights
%                  too small to count are 0 and output.zeroWeights counts
%                  them (a row far beyond the others, say)
%               2  converged on the boundary of what the rows can reach: the
%                  targets lie on a face of the convex hull of the rows, and p
%                  is the limit weighting, exactly 0 off that face (a target
%                  equal to the largest value gives the point mass on it,
%                  split over ties in proportion to the prior)
%               0  undecided: the iteration limit (MaxIterations Newton
%                  steps, 100 unless chosen), or no step improves the dual;
%                  p is the last weighting reached
%                  With intervals, the flags mean the same of the means
%                  within the intervals; 0 also where the ends that bind did
%                  not settle
%                  With Sigma and Theta: 1 when the optimum condition holds
%                  on the weights returned to 1e-12 of each feature's range
%                  (output.residual stays the distance of the means from
%                  the targets, which the penalty leaves open on purpose),
%                  0 when undecided; never 2 or -1. Where lambda in the
%                  features' range units is beyond some 1e4 (a target far
%                  beyond the rows with theta * Sigma^2 small) the
%                  rounding of the exponents can keep the condition from
%                  1e-12, and the flag is 0 with the last weighting
%              -1  no weighting meets the targets: they lie outside the convex
%                  hull of the rows (or a dropped constraint's target
%                  contradicts the others); p is NaN. output.conflict and
%                  output.singleFixes say which constraints are at fault,
%                  and the message names them
%   output    1 x m struct array:
%               iterations           Newton steps taken
%               residual             largest |p' * F(:,k) - targets(k)| over
%                                    the range of feature k
%               logNormaliser        so that p = prior .* exp (F * lambda -
%                                    logNormaliser) on the rows with weight,
%                                    without overflow
%               effectiveSampleSize  1 / sum (p .^ 2)
%               zeroWeights          how many weights are exactly 0 where the
%                                    prior is positive: off the face with exit
%                                    flag 2; with exit flag 1, weights below
%                                    exp(-500) times the largest, too small
%                                    to count (the message says how many)
%               dropped              the columns of F left out as constant or
%                                    as combinations of other columns, from 1
%               relativeEntropy      sum (p .* log (p ./ q)), q the prior
%                                    normalised to sum 1: what meeting the
%                                    targets costs; NaN with exit flag -1
%               conflict             with exit flag -1, columns (from 1)
%                                    whose targets no weighting meets
%                                    together while it meets those of any
%                                    fewer of them; one such set where
%                                    there are several. Empty otherwise, and
%                                    when F has more than 1000 columns
%               binding              with Lower and Upper (or TargetTolerance),
%                                    1 x K: -1 where the mean sits at the
%                                    lower end of its interval (lambda >= 0),
%                                    +1 at the upper end (lambda <= 0), 0
%                                    strictly inside (lambda 0); at a
%                                    point interval the sign of lambda
%                                    says which (-1 for lambda 0); empty
%                                    for targets and with exit flag -1
%               covariance           K x K (empty for a sparse F beyond 64
%                                    columns), the weighted covariance of the
%                                    features under p, in their units:
%                                    sum_i p_i (F(i,j) - m_j) (F(i,k) - m_k),
%                                    m = p' * F; NaN in the rows and columns
%                                    of dropped columns, all NaN with exit
%                                    flag -1. Computed only when output is
%                                    asked for (a pass of n K^2 / 2)
%               singleFixes          with exit flag -1, the columns any one of
%                                    whose removal leaves targets that can
%                                    be met, in column order (each is in
%                                    conflict); empty when no single
%                                    removal suffices
%               chi2, theta          with Sigma and Theta only, the last two
%                                    fields: sum (((p' * F - targets) ./
%                                    Sigma) .^ 2) and the solve's theta
%               message              what happened, in one line; it says so
%                                    when the effective sample size is below
%                                    5% of the rows with prior weight (a few
%                                    rows carry the weighting)
%
% Errors (Octave shows them as "maxentWeights: MESSAGE"), each with an
% identifier that err.identifier (or lasterror) holds, qel:maxentWeights:CAUSE,
% the same CAUSE as in getLambdaGamma and getLambdaGammaMany:
%   qel:maxentWeights:nargin
%     Two or three arguments required!
%     Too many input arguments.
%   qel:maxentWeights:nargout
%     Too many output arguments.
%   qel:maxentWeights:notNumeric
%     First arg must be numeric, Second arg must be numeric,
%     Third arg must be numeric
%   qel:maxentWeights:notDouble
%     First arg must be of class double, Second arg must be of class double,
%     Third arg must be of class double
%   qel:maxentWeights:sparse
%     Second arg must not be sparse, Third arg must not be sparse
%     First arg must not be complex where it is sparse
%     Options 'Lower', 'Upper', 'TargetTolerance', 'Sigma' and 'Theta' take a full F, or a sparse F of at most 64 columns and 2^27 values
%   qel:maxentWeights:empty
%     First arg must not be empty, Second arg must not be empty
%       (targets [] without Lower or Upper)
%   qel:maxentWeights:sizeMismatch
%     F and targets must be matrices of two dimensions
%     Targets must have one column per column of F
%     Prior must have one weight per row of F
%     Targets must have one row, or one row per column of prior
%   qel:maxentWeights:nonFinite
%     F must be finite: row 3, column 2   (the first entry that is NaN or Inf)
%     Targets must be finite: row 1, column 2
%     Prior must be finite: row 4   (row 4, column 2 for a prior of columns)
%   qel:maxentWeights:negativePrior
%     Prior must be nonnegative: row 4
%   qel:maxentWeights:zeroPrior
%     Prior must have a positive weight   (: column 2 for a prior of columns)
%   qel:maxentWeights:unknownOption
%     Unknown option 'Thread' (options: Names, TargetTolerance, Lower, Upper, Sigma, Theta, MaxIterations, Threads)
%     Unknown option of 80 characters (options: Names, TargetTolerance, Lower, Upper, Sigma, Theta, MaxIterations, Threads)
%       a name that is not an option; one of over 63 characters is shown
%       by its length
%     Arg 5 must be an option name (options: Names, TargetTolerance, Lower, Upper, Sigma, Theta, MaxIterations, Threads)
%       a value, or another input that is not text, where a name belongs
%   qel:maxentWeights:badOption
%     Option 'Threads' needs a value: a positive integer
%     Option 'MaxIterations' must be a positive integer
%     Option 'Threads' must be a positive integer
%       0, 2.5, NaN, true, '4', [2 2] and the like; the option is named
%       as this help spells it
%     Option 'Names' needs a value
%     Option 'Names' must be a cell array of one text for each column of F
%     Option 'Lower' must be a real double matrix with one column per column of F
%     Option 'Upper' must be a real double matrix with one column per column of F
%     Option 'TargetTolerance' must be a real double matrix with one column per column of F
%     Option 'Lower' must be below Inf, and not NaN: row 1, column 2
%     Option 'Upper' must be above -Inf, and not NaN: row 1, column 2
%     Option 'TargetTolerance' must be nonnegative, and not NaN: row 1, column 2
%     Options 'Lower' and 'Upper' must have one row, or as many rows as each other
%     Option 'TargetTolerance' must have one row, or one row per target set
%     Option 'Lower' must not exceed 'Upper': row 1, column 2
%     Targets must be [] with 'Lower' or 'Upper'
%     Option 'TargetTolerance' needs targets
%     Options 'Sigma' and 'Theta' must be given together
%     Option 'Sigma' must be a real double vector of one value per column of F
%     Option 'Sigma' must be positive and finite: element 2
%     Option 'Theta' must be a real double scalar or vector
%     Option 'Theta' must be positive and finite: element 1
%     Options 'Sigma' and 'Theta' do not combine with 'Lower', 'Upper' or 'TargetTolerance'
%     Options 'Sigma' and 'Theta' take one target set and one prior column
%   qel:maxentWeights:outOfMemory
%     Out of memory.
%       the results or the working storage could not be allocated; the
%       results are allocated first, before the solve, so a call without
%       room for them fails at once, with this error. Once the call has
%       returned, Octave copies them into arrays of its own, which takes as
%       much memory again; where it cannot, Octave raises its own error
%       instead, outside the call: Octave:bad-alloc, "out of memory or
%       dimension too large for Octave's index type" (as it may in any
%       statement that makes the inputs or uses the results)
%   qel:maxentWeights:interrupted
%     interrupted
%       Ctrl-C during the call; nothing is returned
%   The inputs' counts, classes and shapes are checked first, then the
%   options, then the inputs' values.
%
% Threads: the option Threads, else QEL_NUM_THREADS (1 turns threading
% off); the answers have the same bits at any thread count, and each solve
% of many (a target set or a prior column) has the bits of its own call.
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
%
% Example: targets that conflict, and the constraints named
%   [p, ~, exitflag, output] = maxentWeights ([x, x.^2], [1.5, 20], ...
%                                             'Names', {'mean', 'square'});
%   exitflag = -1, output.conflict = [1 2], output.singleFixes = [1 2]
%   output.message ends "dropping any one of mean, square would leave
%   targets that can be met"
%
% Example: means within intervals, an asymmetric one among them
%   [p, lambda, exitflag, output] = maxentWeights ([x, x.^2], [], ...
%                                       'Lower', [4, -Inf], 'Upper', [Inf, 18]);
%   exitflag = 1, output.binding = [-1 1]: the mean at 4, the second
%   moment at 18, lambda(1) > 0 > lambda(2)
%
% Example: a penalised fit, scanned over theta
%   theta = 10 .^ (2:-1:-3);
%   [p, lambda, exitflag, output] = maxentWeights ([x, x.^2], [4.5, 21.25], ...
%                                       [], 'Sigma', [0.1, 1], 'Theta', theta);
%   exitflag = [1 1 1 1 1 1], [output.chi2] falls as theta does
%
% Example: the margins of three factors of 100, 1000 and 10000 levels over
% a million rows, F sparse (11100 indicator columns, 3e6 entries)
%   n = 1e6; levels = [100 1000 10000];
%   G = [randi(100, n, 1), 100 + randi(1000, n, 1), 1100 + randi(10000, n, 1)];
%   F = sparse (repmat ((1:n)', 3, 1), G(:), true, n, sum (levels));
%   t = full (sum (F)) / n;  t = t .* (0.9 + 0.2 * rand (size (t)));
%   t(1:100) /= sum (t(1:100));  t(101:1100) /= sum (t(101:1100));
%   t(1101:end) /= sum (t(1101:end));
%   [p, ~, exitflag, output] = maxentWeights (F, t);   % about a second
%
% Example: replicate weights, each calibrated to the same margins
%   R = d .* (rand (1000, 80) < 0.9);          % 80 replicate design weights
%   P = maxentWeights (F, [0.5, 0.55, 45], R); % 1000 x 80, column j from R(:,j)

%!demo
%! % A die whose mean is 4.5 and whose variance is 1: two constraints.
%! x = (1:6)';
%! [p, lambda, exitflag, output] = maxentWeights ([x, x.^2], [4.5, 4.5^2 + 1]);
%! printf ('p'' = %s, exitflag %d, %d iterations\n', mat2str (p', 4), exitflag, output.iterations);

%!test
%! % Interior targets are met; the weights sum to 1.
%! x = (1:6)';
%! [p, lambda, exitflag, output] = maxentWeights ([x, x.^2], [4.5, 4.5^2 + 1]);
%! assert (exitflag, 1);
%! assert (sum (p), 1, 1e-13);
%! assert (p' * [x, x.^2], [4.5, 4.5^2 + 1], 1e-10);
%! assert (output.residual <= 1e-12);
%!test
%! % A target on the boundary gives the point mass; one outside gives NaN.
%! x = (1:6)';
%! [p, ~, exitflag] = maxentWeights ([x, x.^2], [3, 9]);
%! assert (exitflag, 2);
%! assert (p', [0 0 1 0 0 0]);
%! [p, ~, exitflag] = maxentWeights (x, 7);
%! assert (exitflag, -1);
%! assert (all (isnan (p)));
%!test
%! % Every refusal by its identifier.
%! F = [(1:6)', ((1:6)').^2];
%! calls = {'nargin', {F};
%!          'nargout', {F, [1 2]};
%!          'notNumeric', {'abc', [1 2]};
%!          'notDouble', {single(F), [1 2]};
%!          'sparse', {F, sparse([1 2])};
%!          'empty', {zeros(0, 2), [1 2]};
%!          'sizeMismatch', {F, [1 2 3]};
%!          'nonFinite', {F, [NaN 1]};
%!          'negativePrior', {F, [3 9], -ones(6, 1)};
%!          'zeroPrior', {F, [3 9], zeros(6, 1)}
%!          'unknownOption', {F, [3 9], 'Tolerance', 1e-9}
%!          'badOption', {F, [3 9], 'Threads', 0}};
%! for k = 1:rows (calls)
%!   try
%!     if (strcmp (calls{k, 1}, 'nargout'))
%!       [a, b, c, d, e] = maxentWeights (calls{k, 2}{:});
%!     else
%!       p = maxentWeights (calls{k, 2}{:});
%!     end
%!     error ('no error for %s', calls{k, 1});
%!   catch err
%!     assert (err.identifier, ['qel:maxentWeights:' calls{k, 1}]);
%!   end
%! end
%!test
%! % Each replicate prior is solved as its own call; targets pair with them.
%! x = (1:6)';
%! F = [x, x.^2];
%! Q = [ones(6, 1), (1:6)', [0; 1; 1; 1; 1; 2]];
%! t = [3.5, 14; 4, 18; 3, 11];
%! P = maxentWeights (F, t(1, :), Q);
%! assert (size (P), [6, 3]);
%! for j = 1:3
%!   assert (isequal (P(:, j), maxentWeights (F, t(1, :), Q(:, j))));
%! end
%! P = maxentWeights (F, t, Q);
%! for j = 1:3
%!   assert (isequal (P(:, j), maxentWeights (F, t(j, :), Q(:, j))));
%! end
%!error <Targets must have one row, or one row per column of prior> maxentWeights ((1:6)', [3; 4], ones (6, 3))
%!error <Prior must have a positive weight: column 2> maxentWeights ((1:6)', 3, [ones(6, 1), zeros(6, 1)])
%!test
%! % Options in any case, in place of the prior: MaxIterations stops the
%! % solve undecided; Threads changes no bit.
%! x = (1:6)';
%! [p, ~, exitflag, output] = maxentWeights ([x, x.^2], [4.5, 21.25], 'maxiterations', 2);
%! assert (exitflag, 0);
%! assert (output.iterations, 2);
%! p1 = maxentWeights ([x, x.^2], [4.5, 21.25], 'Threads', 1);
%! assert (isequal (p1, maxentWeights ([x, x.^2], [4.5, 21.25], [], 'THREADS', 8)));
%!test
%! % No weighting: the constraints at fault, named.
%! x = (1:6)';
%! [~, ~, exitflag, output] = maxentWeights ([x, x.^2], [1.5, 20], 'Names', {'mean', 'square'});
%! assert (exitflag, -1);
%! assert (output.conflict, [1 2]);
%! assert (output.singleFixes, [1 2]);
%! assert (! isempty (strfind (output.message, 'dropping any one of mean, square')));
%!test
%! % Intervals: the ends that bind, and the means at them.
%! x = (1:6)';
%! [p, lambda, exitflag, output] = maxentWeights ([x, x.^2], [], 'Lower', [4, -Inf], 'Upper', [Inf, 18]);
%! assert (exitflag, 1);
%! assert (output.binding, [-1 1]);
%! assert (p' * [x, x.^2], [4 18], 1e-12);
%!test
%! % The penalised fit: each theta's answer meets its optimum condition, in
%! % the caller's order; large theta keeps the prior.
%! x = (1:6)';
%! F = [x, x.^2];
%! t = [4.5, 21.25];
%! s = [0.1, 1];
%! theta = [0.01, 1e12, 1];
%! [p, lambda, exitflag, output] = maxentWeights (F, t, 'Sigma', s, 'Theta', theta);
%! assert (size (p), [6, 3]);
%! assert (exitflag, [1 1 1]);
%! assert (size (output), [1, 3]);
%! assert ([output.theta], theta);
%! for j = 1:3
%!   assert (t' - F' * p(:, j), theta(j) * s' .^ 2 .* lambda(:, j), 1e-11 * 35);
%!   assert (output(j).chi2, sum (((p(:, j)' * F - t) ./ s) .^ 2), 1e-12);
%! end
%! assert (p(:, 2), ones (6, 1) / 6, 1e-9);
%!error <Options 'Sigma' and 'Theta' must be given together> maxentWeights ((1:6)', 3, 'Sigma', 1)
%!error <Options 'Sigma' and 'Theta' do not combine> maxentWeights ((1:6)', 3, 'TargetTolerance', 1, 'Sigma', 1, 'Theta', 1)
%!error <Unknown option 'Thread' \(options: Names, TargetTolerance, Lower, Upper, Sigma, Theta, MaxIterations, Threads\)> maxentWeights ((1:6)', 3, 'Thread', 2)
%!error <Option 'MaxIterations' must be a positive integer> maxentWeights ((1:6)', 3, 'MaxIterations', 2.5)
%!error <Two or three arguments required!> maxentWeights ()
%!error <Prior must have a positive weight> maxentWeights ((1:6)', 3, zeros (6, 1))
