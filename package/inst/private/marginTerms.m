% layout = marginTerms (caller, terms)
%   The terms of a model formula as R writes them ({'stype', 'awards',
%   'stype:awards'}), parsed: layout.variables, the variables in the order
%   they first appear; layout.terms, a cell of index vectors into them, one
%   per distinct term, ordered by the number of variables (stably), as R
%   orders a formula's terms; within a term the variables in that order.
%   Errors qel:CALLER:badTerm for a term that is not text or is empty.
function layout = marginTerms (caller, terms)
  if (ischar (terms))
    terms = {terms};
  end
  if (~ iscellstr (terms) || isempty (terms))
    error (['qel:' caller ':badTerm'], '%s: terms must be a cell array of term names', caller);
  end
  variables = {};
  parsed = cell (1, numel (terms));
  for t = 1:numel (terms)
    parts = strtrim (strsplit (terms{t}, ':'));
    if (any (cellfun ('isempty', parts)))
      error (['qel:' caller ':badTerm'], '%s: term "%s" names an empty variable', caller, terms{t});
    end
    index = zeros (1, numel (parts));
    for j = 1:numel (parts)
      found = find (strcmp (parts{j}, variables), 1);
      if (isempty (found))
        variables{end + 1} = parts{j};
        found = numel (variables);
      end
      index(j) = found;
    end
    parsed{t} = unique (index);
  end
  % Distinct terms, ordered by their degree; a term's variables in the
  % order of first appearance, so that b:a after a is a's term a:b.
  keys = cellfun (@(v) sprintf ('%d,', v), parsed, 'UniformOutput', false);
  [~, first] = unique (keys, 'first');
  parsed = parsed(sort (first));
  [~, order] = sort (cellfun ('numel', parsed));
  layout.variables = variables;
  layout.terms = parsed(order);
end
