% [codes, values, levels, n] = marginData (caller, data, layout, factors)
%   The variables of layout (marginTerms) read from data, a struct of
%   n-row columns: a logical or text column, or a numeric one named in
%   factors, is categorical (codes{v} its rows' level indices, levels{v}
%   its level names from marginLevels); any other numeric column is
%   continuous (values{v}, levels{v} = []). Errors qel:CALLER:badColumn
%   for a column of another class or of another number of rows than the
%   first, qel:CALLER:nanValue for a NaN, naming the column and the row.
function [codes, values, levels, n] = marginData (caller, data, layout, factors)
  count = numel (layout.variables);
  codes = cell (1, count);
  values = cell (1, count);
  levels = cell (1, count);
  n = [];
  for v = 1:count
    name = layout.variables{v};
    column = marginLookup (caller, data, name);
    if (~ (isvector (column) || isempty (column)) ...
        || ~ (islogical (column) || iscellstr (column) || (isnumeric (column) && isreal (column))))
      error (['qel:' caller ':badColumn'], ...
             '%s: column "%s" must be a numeric, logical or text (cell) vector', caller, name);
    end
    if (isempty (n))
      n = numel (column);
    elseif (numel (column) ~= n)
      error (['qel:' caller ':badColumn'], '%s: column "%s" has %d rows, not %d', ...
             caller, name, numel (column), n);
    end
    if (isnumeric (column))
      bad = find (isnan (column), 1);
      if (~ isempty (bad))
        error (['qel:' caller ':nanValue'], '%s: column "%s" is NaN in row %d', caller, name, bad);
      end
    end
    if (islogical (column) || iscell (column) || any (strcmp (name, factors)))
      [codes{v}, levels{v}] = marginLevels (column);
    else
      values{v} = double (column(:));
      levels{v} = [];
    end
  end
end
