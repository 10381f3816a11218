function X = indicatorColumns (factors, levels)
  % The sparse indicators of every level of each factor (a column of
  % factors, its levels from 1 to levels(f)), the factors' columns in turn.
  n = rows (factors);
  offsets = [0, cumsum(levels(1:end-1))];
  X = sparse (repmat ((1:n)', columns (factors), 1), reshape (factors + offsets, [], 1), 1, n, sum (levels));
end
