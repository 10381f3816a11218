% [index, first] = stableGroups (column)
%   Group numbers of column's rows (numbers or text), 1, 2, ... in order
%   of first appearance, and each group's first row. (unique's 'stable'
%   without its third output, which Octave 7 lacks.)
function [index, first] = stableGroups (column)
  [~, ~, sorted] = unique (column(:));
  sorted = sorted(:);
  first = accumarray (sorted, (1:numel (sorted))', [], @min);
  [first, order] = sort (first);
  rank = zeros (numel (order), 1);
  rank(order) = 1:numel (order);
  index = rank(sorted);
end
