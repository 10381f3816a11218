% D = surveyDesign (caller, design, n)
%   The design struct of surveyTotal, surveyMean, surveyRatio and
%   replicateWeights, checked and indexed for n rows:
%   D.unit        n x 1, each row's unit (primary sampling unit): a unit is
%                 a stratum's cluster, numbered in order of first appearance
%   D.stratum     U x 1, each unit's stratum, numbered in order of first
%                 appearance
%   D.perStratum  H x 1, units per stratum
%   D.keep        H x 1, 1 - f_h (1 where fpc is not given)
%   D.firstRow    H x 1, a row of each stratum, to name it in messages
%   D.given       true where strata or cluster is given
%   D.calibration [] or struct X (n x K double), a (n x 1: the weights of
%                 the residuals' regression, d .* scale)
%   D.replicates  [] or struct weights (n x R), scale, rscales (R x 1), mse
%   Errors qel:CALLER:badDesign naming the field at fault.
function D = surveyDesign (caller, design, n)
  if (isempty (design))
    design = struct ();
  end
  if (~ (isstruct (design) && isscalar (design)))
    error (['qel:' caller ':badDesign'], '%s: design must be a struct', caller);
  end
  known = {'strata', 'cluster', 'fpc', 'calibration', 'replicates'};
  fields = fieldnames (design);
  unknown = setdiff (fields, known);
  if (~ isempty (unknown))
    fail (caller, '%s: design has no field "%s" (its fields: %s)', unknown{1}, strjoin (known, ', '));
  end
  strata = ones (n, 1);
  D.firstRow = 1;
  if (isfield (design, 'strata'))
    [strata, D.firstRow] = groupIndex (caller, design.strata, 'strata', n);
  end
  D.given = isfield (design, 'strata') || isfield (design, 'cluster');
  if (isfield (design, 'cluster'))
    [D.unit, first] = groupIndex (caller, design.cluster, 'cluster', n);
    % Clusters nested in strata are the units; otherwise a unit is a
    % stratum's part of a cluster. (Each row's stratum against its unit's
    % first row's, looked up in a column as short as the units.)
    own = strata(first);
    if (~ all (own(D.unit) == strata))
      [D.unit, first] = stableGroups ((strata - 1) * n + D.unit);
    end
  else
    D.unit = (1:n)';
    first = D.unit;
  end
  D.stratum = strata(first);
  H = max (strata);
  D.perStratum = accumarray (D.stratum, 1, [H, 1]);
  D.keep = ones (H, 1);
  if (isfield (design, 'fpc'))
    D.keep = keptFraction (caller, design.fpc, strata, D.firstRow, D.perStratum, n);
  end
  D.calibration = [];
  if (isfield (design, 'calibration'))
    D.calibration = calibrationPart (caller, design.calibration, n);
  end
  D.replicates = [];
  if (isfield (design, 'replicates'))
    D.replicates = replicatePart (caller, design.replicates, n);
  end
end

function fail (caller, format, varargin)
  error (['qel:' caller ':badDesign'], ['%s: ' format], caller, varargin{:});
end

% Group numbers 1, 2, ... in order of first appearance, and each group's
% first row.
function [index, first] = groupIndex (caller, column, name, n)
  if (~ ((isnumeric (column) || islogical (column) || iscellstr (column)) && numel (column) == n))
    fail (caller, 'design.%s must be a numeric, logical or text column of %d rows', name, n);
  end
  column = column(:);
  if (isnumeric (column) && ~ allFinite (column))
    bad = find (isnan (column), 1);
    if (~ isempty (bad))
      fail (caller, 'design.%s is NaN in row %d', name, bad);
    end
  end
  [index, first] = stableGroups (column);
end

% 1 - n_h / N_h per stratum, from a population count (above 1) or a
% sampling fraction (at most 1) per row, the same within a stratum.
function keep = keptFraction (caller, fpc, strata, firstRow, perStratum, n)
  if (~ (isnumeric (fpc) && isreal (fpc) && numel (fpc) == n && all (fpc(:) > 0)))
    fail (caller, 'design.fpc must be a column of %d positive numbers', n);
  end
  fpc = double (fpc(:));
  given = fpc(firstRow);
  bad = find (fpc ~= given(strata), 1);
  if (~ isempty (bad))
    fail (caller, 'design.fpc differs within the stratum of row %d', bad);
  end
  fraction = given;
  counts = given > 1;
  fraction(counts) = perStratum(counts) ./ given(counts);
  bad = find (fraction > 1, 1);
  if (~ isempty (bad))
    fail (caller, 'design.fpc of the stratum of row %d, %g, is less than its %d units', ...
          firstRow(bad), given(bad), perStratum(bad));
  end
  keep = 1 - fraction;
end

function part = calibrationPart (caller, c, n)
  if (~ (isstruct (c) && isscalar (c) && isfield (c, 'X') && isfield (c, 'weights')))
    fail (caller, 'design.calibration must be a struct with fields X and weights');
  end
  unknown = setdiff (fieldnames (c), {'X', 'weights', 'scale'});
  if (~ isempty (unknown))
    fail (caller, 'design.calibration has no field "%s" (its fields: X, weights, scale)', unknown{1});
  end
  X = c.X;
  if (~ ((isnumeric (X) || islogical (X)) && isreal (X) && ismatrix (X) && size (X, 1) == n ...
         && allFinite (double (X))))
    fail (caller, 'design.calibration.X must be a finite matrix of %d rows', n);
  end
  d = c.weights;
  if (~ (isnumeric (d) && isreal (d) && numel (d) == n && allFinite (d) && all (d(:) >= 0)))
    fail (caller, 'design.calibration.weights must be %d nonnegative finite numbers', n);
  end
  part.X = double (X);
  part.a = double (d(:));
  if (isfield (c, 'scale'))
    q = c.scale;
    if (isscalar (q))
      q = repmat (q, n, 1);
    end
    if (~ (isnumeric (q) && isreal (q) && numel (q) == n && all (q(:) > 0) && all (isfinite (q(:)))))
      fail (caller, 'design.calibration.scale must be %d positive numbers', n);
    end
    part.a = part.a .* double (q(:));
  end
end

function part = replicatePart (caller, r, n)
  if (~ (isstruct (r) && isscalar (r) && isfield (r, 'weights')))
    fail (caller, 'design.replicates must be a struct with field weights');
  end
  unknown = setdiff (fieldnames (r), {'weights', 'scale', 'rscales', 'mse'});
  if (~ isempty (unknown))
    fail (caller, 'design.replicates has no field "%s" (its fields: weights, scale, rscales, mse)', unknown{1});
  end
  W = r.weights;
  if (~ (isnumeric (W) && isreal (W) && ismatrix (W) && size (W, 1) == n && size (W, 2) >= 2 ...
         && allFinite (W)))
    fail (caller, 'design.replicates.weights must be finite, %d rows and at least 2 columns', n);
  end
  m = size (W, 2);
  part.weights = double (W);
  part.scale = 1;
  if (isfield (r, 'scale'))
    part.scale = r.scale;
  end
  part.rscales = ones (m, 1);
  if (isfield (r, 'rscales'))
    part.rscales = r.rscales;
  end
  if (~ (isnumeric (part.scale) && isscalar (part.scale) && part.scale > 0 && isfinite (part.scale)))
    fail (caller, 'design.replicates.scale must be a positive number');
  end
  if (~ (isnumeric (part.rscales) && numel (part.rscales) == m && all (part.rscales(:) >= 0) ...
         && all (isfinite (part.rscales(:)))))
    fail (caller, 'design.replicates.rscales must be %d nonnegative numbers, one per replicate', m);
  end
  part.scale = double (part.scale);
  part.rscales = double (part.rscales(:));
  part.mse = false;
  if (isfield (r, 'mse'))
    part.mse = r.mse;
    if (~ ((islogical (part.mse) || isnumeric (part.mse)) && isscalar (part.mse)))
      fail (caller, 'design.replicates.mse must be true or false');
    end
    part.mse = logical (part.mse);
  end
end
