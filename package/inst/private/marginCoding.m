% coding = marginCoding (caller, layout, levels, intercept)
%   The columns of a model matrix as R's treatment coding makes them.
%   layout from marginTerms; levels{v} the level names of variable v, or
%   [] where v is continuous; intercept true for a constant column first.
%   A factor in a term is coded by its levels less the first (contrasts)
%   where the term without it is empty or lies within an earlier term, and
%   by all its levels otherwise; without an intercept the first factor of
%   the first term that has one keeps all its levels. So the columns are
%   R's model.matrix columns, in its order: per term, its first variable's
%   levels varying fastest.
%   coding.names     1 x p column names ('(Intercept)', 'stypeH', 'stypeH:awardsYes')
%   coding.terms{t}  struct: variables (index row), kept (cell: per variable
%                  the indices of its levels in the columns, [] where
%                  continuous), columns (indices into names)
%   Errors qel:CALLER:oneLevel where a factor with one level would be coded
%   by contrasts (it would give no column).
function coding = marginCoding (caller, layout, levels, intercept)
  names = {};
  if (intercept)
    names = {'(Intercept)'};
  end
  needFull = ~ intercept;
  coding.terms = cell (1, numel (layout.terms));
  for t = 1:numel (layout.terms)
    vars = layout.terms{t};
    kept = cell (1, numel (vars));
    for j = 1:numel (vars)
      v = vars(j);
      if (isempty (levels{v}))
        continue;
      end
      margin = vars([1:j-1, j+1:end]);
      contrasts = isempty (margin);
      for s = 1:t - 1
        contrasts = contrasts || all (ismember (margin, layout.terms{s}));
      end
      if (needFull)
        contrasts = false;
        needFull = false;
      end
      count = numel (levels{v});
      if (contrasts)
        if (count < 2)
          error (['qel:' caller ':oneLevel'], ...
                 '%s: factor "%s" has one level (%s), which leaves no column', ...
                 caller, layout.variables{v}, levels{v}{1});
        end
        kept{j} = 2:count;
      else
        kept{j} = 1:count;
      end
    end
    % The columns' names, the first variable's levels varying fastest.
    termNames = {''};
    for j = 1:numel (vars)
      v = vars(j);
      if (isempty (levels{v}))
        parts = layout.variables(v);
      else
        parts = strcat (layout.variables{v}, levels{v}(kept{j}));
      end
      if (j == 1)
        termNames = parts;
      else
        termNames = strcat (repmat (termNames, 1, numel (parts)), ':', ...
                            reshape (repmat (parts, numel (termNames), 1), 1, []));
      end
    end
    coding.terms{t} = struct ('variables', vars, 'kept', {kept}, ...
                            'columns', numel (names) + (1:numel (termNames)));
    names = [names, termNames];
  end
  coding.names = names;
end
