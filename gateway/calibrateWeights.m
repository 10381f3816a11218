% calibrateWeights  Calibration weights near the design weights that meet population totals.
%
%   [w, exitflag, output] = calibrateWeights (X, totals, d)
%   [...] = calibrateWeights (X, totals, d, Name, Value, ...)
%
%   Finds the weights w = d .* g, closest to the design weights d under a
%   distance G, whose weighted totals of the auxiliary variables meet the
%   population totals:
%
%       X' * w = totals',   sum d .* G (w ./ d) ./ q  least,
%       g = F (q .* (X * lambda)),   F the inverse of G'
%
%   with bounds L <= g <= U where asked. It solves the dual by damped
%   Newton's method on its generalised Hessian with a line search on the
%   dual's value, which also finds the weights where the bounds hold many
%   units (near the least bounds that can be met). Columns that depend on
%   the others are dropped and reported. Totals that no weights within the
%   bounds can meet are reported (a linear programme over the bounds
%   decides it, and its certificate is checked over the units), never
%   answered with weights, and the totals that conflict are named. No total is imposed that X does not carry:
%   include a column of ones for the population size.
%
% Inputs
%   X        n x K, real double or logical (read as 0 and 1: indicator
%            columns), one row per unit, one column per auxiliary variable.
%            Full or sparse (real): a sparse X is read where it is, in time
%            proportional to its nonzeros. Up to 64 columns (and 2^27
%            values in full) it gives the bits of the same X in full.
%            Beyond, Newton's step is found by
%            conjugate gradients without a K x K matrix (the same answers to
%            rounding, the same criterion and exit flags), so that many
%            fine margins (small areas, many cells) can be met: n = 1e6
%            units raked to factors of 100, 1,000 and 10,000 levels takes a
%            second or two. There, the columns dropped are those 0 on every
%            unit with design weight and, of each full set of levels after
%            the first (indicator columns side by side that share no unit
%            and together hold every one, or a column of ones), its last; a
%            dependence of another kind is kept, and the step is found in
%            the range it leaves. Over more than 1000 columns or 2^24
%            units x columns the verdict -1 rests on certificates that
%            scale (below), and the totals at fault are not searched for.
%   totals   1 x K population totals, or m x K for m sets solved
%            independently.
%   d        n design weights, nonnegative, not all 0. Or n x m replicate
%            weights (each column calibrated; column j against total set j
%            when totals has m rows): a replicate's zero weights stay 0, and
%            the bounds apply to the units with positive weight.
%
% Options, as name-value pairs after the inputs. Names match whatever their
% case; a name given twice keeps its last value.
%   'Method'         the distance G, whatever its case:
%                      'raking'     g = exp (u) (the default), g > 0
%                      'linear'     g = 1 + u (GREG); weights may be
%                                   negative; solved in one step without
%                                   bounds
%                      'logit'      g in (L, U) strictly: bounds required,
%                                   L < 1 < U
%                      'truncated'  linear with bounds, which it requires
%   'Bounds'         [L U] on g = w ./ d for every unit, or n x 2, a row
%                    [L U] per unit (bounds on the weights themselves are
%                    [wmin wmax] ./ d). With raking (L >= 0) and linear, the
%                    range-restricted distance g = min (max (F (u), L), U).
%                    L < U; -Inf and Inf allowed where the method allows
%                    them; [] for none.
%   'Scale'          q, n positive numbers (default 1): u = q .* (X * lambda).
%   'Names'          a cell array of K texts, one a column of X: the
%                    message names the columns by them, not by number
%   'MaxIterations'  the Newton steps of each solve (default 100)
%   'Threads'        the most threads the call uses, all its solves
%                    together (default: QEL_NUM_THREADS, or the machine's
%                    count up to 8); 1 starts no worker thread
%
% Outputs
%   w         n x m, each column the weights of one solve. All NaN where
%             exitflag is -1.
%   exitflag  1 x m:
%               1  converged: every total met to 1e-10 of sum (d .* abs (X(:,k)))
%               2  converged in the limit: the totals are met, but only with
%                  some g at a bound the method reaches only in the limit
%                  (logit's L or U, raking's 0)
%               0  undecided: the iteration limit, or no step improves the
%                  dual; w is the last weighting reached
%              -1  no weights within the bounds meet the totals (or a
%                  dropped column's total contradicts the others'): w is NaN;
%                  the message gives the certificate's margin, and says when
%                  it is at the rounding of the data. output.conflict and
%                  output.singleFixes say which totals are at fault, and
%                  the message names them:
%                    no weights within the bounds meet the totals (...);
%                    no weights within the bounds meet the totals of
%                    columns 1, 6, 7 together, though they meet those of
%                    any fewer of them; dropping any one of columns 1, 6, 7
%                    would leave totals that can be met
%                  Raking's lower bound 0, reached only in the limit, counts
%                  as reached here, as for the exit flag.
%                  A sparse X of more than 64 columns also gives -1 where
%                  one total is beyond what its column reaches within the
%                  bounds (its sum over the units of d .* U .* x, or of
%                  d .* L .* x, for a column of nonnegative values), where a
%                  column 0 on every unit has a total that is not, and where
%                  two full sets of levels have totals of different sums;
%                  the message says which:
%                    no weights within the bounds meet the totals: the
%                    total of column 3, 2500, is more than its column
%                    reaches within the bounds, 2000 (...)
%                    no weights meet the totals: the total of column 9 is
%                    not 0, though its column is 0 on every unit with
%                    design weight
%                    no weights meet the totals: the totals of columns 41
%                    to 100 add up to ..., those of columns 1 to 40 to ...,
%                    though every unit with design weight falls in one
%                    column of each
%                  Beyond 1000 columns or 2^24 units x columns, where no
%                  certificate is found, the exit flag is 0 and the message
%                  says that whether the bounds can meet the totals is
%                  undecided.
%   output    1 x m struct array:
%               iterations           Newton steps taken
%               residual             largest |X(:,k)' * w - totals(k)| over
%                                    sum (d .* abs (X(:,k)))
%               lambda               K x 1: g = F (q .* (X * lambda)) rebuilds
%                                    the weights; 0 for a dropped column
%               gRange               [least, largest] g over the units with
%                                    design weight
%               atLower, atUpper     how many units have g at a bound
%               negative             how many weights are below 0
%               zeroWeights          how many weights are exactly 0 where d
%                                    is positive
%               effectiveSampleSize  sum (w) ^ 2 / sum (w .^ 2)
%               designEffect         Kish's 1 + CV^2 of the weights
%               dropped              the columns of X left out as
%                                    combinations of others, from 1
%               conflict             with exit flag -1, columns (from 1)
%                                    whose totals no weights within the
%                                    bounds meet together while they meet
%                                    those of any fewer of them; one such
%                                    set where there are several. Empty
%                                    otherwise, when X has more than 1000
%                                    columns, and when the search takes
%                                    more than its work (some 2e9
%                                    multiply-adds: the message says the
%                                    totals were not found)
%               singleFixes          with exit flag -1, the columns any one
%                                    of whose removal leaves totals that
%                                    can be met, in column order (each is
%                                    in conflict); empty when no single
%                                    removal suffices
%               message              what happened, in one line
%
% Errors (Octave shows them as "calibrateWeights: MESSAGE"), each with an
% identifier qel:calibrateWeights:CAUSE, the same CAUSE as in maxentWeights:
%   qel:calibrateWeights:nargin
%     Three arguments required!
%     Too many input arguments.
%   qel:calibrateWeights:nargout
%     Too many output arguments.
%   qel:calibrateWeights:notNumeric, :notDouble, :sparse, :empty
%     First arg must be numeric, Second arg must be of class double, ...
%   qel:calibrateWeights:sparse
%     Second arg must not be sparse, Third arg must not be sparse
%     First arg must not be complex where it is sparse
%   qel:calibrateWeights:sizeMismatch
%     X, totals and d must be matrices of two dimensions
%     Totals must have one column per column of X
%     d must have one weight per row of X
%     Totals must have one row, or one row per column of d
%   qel:calibrateWeights:nonFinite
%     X must be finite: row 3, column 2   (the first entry that is NaN or Inf)
%     Totals must be finite: row 1, column 2
%     d must be finite: row 2, column 1
%   qel:calibrateWeights:negativePrior
%     d must be nonnegative: row 3, column 1
%   qel:calibrateWeights:zeroPrior
%     d must have a positive weight   (: column 2 for replicates)
%   qel:calibrateWeights:unknownOption
%     Unknown option 'Bound' (options: Method, Bounds, Scale, Names, MaxIterations, Threads)
%   qel:calibrateWeights:badOption
%     Option 'Method' must be 'raking', 'linear', 'logit' or 'truncated'
%     Option 'Bounds' is required by the method 'truncated'   (and 'logit')
%     Option 'Bounds' must be [L U], or n x 2 with a row [L U] per row of X
%     Option 'Bounds' must not be NaN   (row 3) for per-unit bounds
%     Option 'Bounds' must have L < U
%     Option 'Bounds' must fit the method: raking needs bounds with 0 <= L < U
%     Option 'Bounds' must fit the method: logit needs finite bounds with L < 1 < U
%     Option 'Scale' must hold one positive finite number per row of X: row 1
%     Option 'Names' needs a value
%     Option 'Names' must be a cell array of one text for each column of X
%     Option 'MaxIterations' must be a positive integer
%   qel:calibrateWeights:outOfMemory
%     Out of memory.
%   qel:calibrateWeights:interrupted
%     interrupted
%   The inputs' counts, classes and shapes are checked first, then the
%   options, then the inputs' values.
%
% Threads: the answers have the same bits at any thread count, and each
% solve of many has the bits of its own call.
%
% Example: a school sample calibrated to population totals (R survey's
% apiclus1 and apipop written as CSV, say): school type, awards and
% enrolment, with bounded raking
%   % stype: n x 1 char ('E', 'H', 'M'), awards: logical, enroll, d = pw
%   X = [ones(n, 1), stype == 'H', stype == 'M', awards, enroll];
%   totals = [N, sum(popStype == 'H'), sum(popStype == 'M'), ...
%             sum(popAwards), sum(popEnroll)];
%   [w, exitflag, output] = calibrateWeights (X, totals, d, 'Bounds', [0.85 1.75]);
%   output.gRange                           % the g-weights' range, within the bounds
%   [w, exitflag] = calibrateWeights (X, totals, d, 'Method', 'logit', 'Bounds', [0.85 1.75]);
%
% Example: weights of a sample of 1000 raked to known totals
%   n = 1000; d = 50 * ones (n, 1);
%   female = rand (n, 1) < 0.45; age = 18 + 60 * rand (n, 1);
%   [w, exitflag] = calibrateWeights ([ones(n, 1), female, age], [50000, 26000, 2.4e6], d);
%   w' * [ones(n, 1), female, age]      % = 50000  26000  2.4e6, exitflag = 1

%!demo
%! % Design weights raked and bounded: the g-weights under each method.
%! rand ('twister', 1); n = 500; d = 20 * ones (n, 1);
%! X = [ones(n, 1), rand(n, 1) < 0.4, 30 + 20 * rand(n, 1)];
%! totals = [10000, 4800, 420000];
%! for method = {'raking', 'linear', 'logit', 'truncated'}
%!   [w, exitflag, output] = calibrateWeights (X, totals, d, 'Method', method{1}, 'Bounds', [0.7 1.5]);
%!   printf ('%-9s exitflag %d, g in [%.3f, %.3f], %d iterations\n', method{1}, exitflag, output.gRange, output.iterations);
%! end

%!test
%! % The totals are met within the bounds, by each method.
%! rand ('twister', 2); n = 400; d = 1 + rand (n, 1);
%! X = [ones(n, 1), rand(n, 1) < 0.5, 10 * rand(n, 1)];
%! totals = sum (d) * [1.1, 0.6, 5.5];
%! for method = {'raking', 'linear', 'logit', 'truncated'}
%!   [w, exitflag, output] = calibrateWeights (X, totals, d, 'Method', method{1}, 'Bounds', [0.5 2]);
%!   assert (exitflag, 1);
%!   assert (max (abs (X' * w - totals')' ./ (d' * abs (X))) <= 1e-10);
%!   g = w ./ d;
%!   assert (all (g >= 0.5 - 1e-14 & g <= 2 + 1e-14));
%!   assert (output.gRange, [min(g), max(g)], 1e-14);
%! end
%!test
%! % Bounds that cannot be met give NaN; logical X is read as 0 and 1.
%! X = logical ([1 0; 1 1; 1 0; 1 1]);
%! [w, exitflag] = calibrateWeights (X, [4, 3.9], ones (4, 1), 'Bounds', [0.5 1.5]);
%! assert (exitflag, -1);
%! assert (all (isnan (w)));
%! [w, exitflag] = calibrateWeights (X, [4, 2.5], ones (4, 1));
%! assert (exitflag, 1);
%! assert (X' * w, [4; 2.5], 1e-12);
%!test
%! % The totals that conflict with the bounds, by number and by name.
%! X = logical ([1 0; 1 1; 1 0; 1 1]);
%! [~, exitflag, output] = calibrateWeights (X, [3.5, 2.8], ones (4, 1), 'Bounds', [0.5 1.5], ...
%!                                           'Names', {'count', 'b'});
%! assert (exitflag, -1);
%! assert (output.conflict, [1 2]);
%! assert (output.singleFixes, [1 2]);
%! assert (! isempty (strfind (output.message, 'meet the totals of count, b together')));
%!test
%! % Every refusal of its own by its identifier.
%! X = [ones(4, 1), (1:4)'];
%! calls = {'nargin', {X, [4 10]};
%!          'sizeMismatch', {X, [4 10 1], ones(4, 1)};
%!          'sizeMismatch', {X, [4 10], ones(3, 1)};
%!          'negativePrior', {X, [4 10], -ones(4, 1)};
%!          'zeroPrior', {X, [4 10], zeros(4, 1)};
%!          'unknownOption', {X, [4 10], ones(4, 1), 'Bound', [0 2]};
%!          'badOption', {X, [4 10], ones(4, 1), 'Method', 'probit'};
%!          'badOption', {X, [4 10], ones(4, 1), 'Method', 'logit'};
%!          'badOption', {X, [4 10], ones(4, 1), 'Bounds', [2 1]};
%!          'badOption', {X, [4 10], ones(4, 1), 'Bounds', [NaN 1]};
%!          'badOption', {X, [4 10], ones(4, 1), 'Bounds', [1 2 3]};
%!          'badOption', {X, [4 10], ones(4, 1), 'Scale', [1 2]};
%!          'badOption', {X, [4 10], ones(4, 1), 'Names', {'one'}}};
%! for k = 1:rows (calls)
%!   try
%!     calibrateWeights (calls{k, 2}{:});
%!     error ('call %d did not fail', k);
%!   catch err
%!     assert (err.identifier, ['qel:calibrateWeights:' calls{k, 1}]);
%!   end
%! end
