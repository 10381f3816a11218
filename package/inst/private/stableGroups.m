% [index, first] = stableGroups (column)
%   Group numbers of column's rows (numbers or text), 1, 2, ... in order
%   of first appearance, and each group's first row. (unique's 'stable'
%   without its third output, which Octave 7 lacks.) Numbers take one
%   stable sort, where they are not in order already: within a run of
%   equal values the first row comes first.
function [index, first] = stableGroups (column)
  column = column(:);
  n = numel (column);
  if (isnumeric (column) && issorted (column))
    % Rows already in order (as a design's file often is): no sort.
    starts = [true; column(2:end) ~= column(1:end - 1)];
    first = find (starts);
    % Values that are already the group numbers 1, 2, ... need no count.
    if (isequal (column(first), (1:numel (first))'))
      index = double (column);
    else
      index = cumsum (starts);
    end
    return;
  end
  if (iscell (column))
    [~, ~, sorted] = unique (column);
    [sorted, order] = sort (sorted(:));
  else
    [sorted, order] = sort (column);
  end
  starts = [true; sorted(2:end) ~= sorted(1:end - 1)];
  sortedGroup = cumsum (starts);
  [first, rank] = sort (order(starts));
  number = zeros (numel (first), 1);
  number(rank) = 1:numel (first);
  index = zeros (n, 1);
  index(order) = number(sortedGroup);
end
