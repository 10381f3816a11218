% X = marginBuild (coding, codes, values, n)
%   The model matrix of coding (marginCoding) over n rows: codes{v} the rows'
%   level indices of factor v, values{v} the rows' values of continuous v.
%   A row whose level is not kept in a term has no entry in its columns.
function X = marginBuild (coding, codes, values, n)
  p = numel (coding.names);
  X = zeros (n, p);
  if (p > 0 && strcmp (coding.names{1}, '(Intercept)'))
    X(:, 1) = 1;
  end
  for t = 1:numel (coding.terms)
    term = coding.terms{t};
    offset = zeros (n, 1);
    value = ones (n, 1);
    stride = 1;
    for j = 1:numel (term.variables)
      v = term.variables(j);
      if (isempty (term.kept{j}))
        value = value .* values{v};
      else
        position = zeros (max (term.kept{j}), 1);
        position(term.kept{j}) = 1:numel (term.kept{j});
        at = zeros (n, 1);
        valid = codes{v} >= 1 & codes{v} <= numel (position);
        at(valid) = position(codes{v}(valid));
        value(at == 0) = 0;
        offset = offset + (max (at, 1) - 1) * stride;
        stride = stride * numel (term.kept{j});
      end
    end
    rows = find (value ~= 0);
    X(sub2ind ([n, p], rows, term.columns(1) + offset(rows))) = value(rows);
  end
end
