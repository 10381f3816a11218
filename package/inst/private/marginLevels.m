% [codes, levels] = marginLevels (column)
%   A categorical column's levels and each row's level: levels a cell row
%   of the level names as R prints them, sorted (text by character codes,
%   numbers by value, logical FALSE before TRUE); codes(i) the index of row
%   i's level. column is logical, numeric or a cell array of strings.
function [codes, levels] = marginLevels (column)
  column = column(:);
  if (islogical (column))
    [present, ~, codes] = unique (double (column));
    names = {'FALSE', 'TRUE'};
    levels = names(present' + 1);
  elseif (iscell (column))
    [levels, ~, codes] = unique (column);
    levels = levels(:)';
  else
    [values, ~, codes] = unique (column);
    levels = arrayfun (@(v) sprintf ('%.15g', v), values(:)', 'UniformOutput', false);
  end
  codes = codes(:);
end
