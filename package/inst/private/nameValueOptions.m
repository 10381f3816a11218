% options = nameValueOptions (caller, pairs, defaults)
%   The name, value pairs of a call, as a struct with the fields of
%   defaults (a struct whose field names are the option names as the help
%   writes them): names are matched without regard to case, an option given
%   twice keeps its last value, and each value is returned as given (the
%   caller checks it). Errors qel:CALLER:badOption for a name without a
%   value or a name that is not text, qel:CALLER:unknownOption for a name
%   that defaults lacks.
function options = nameValueOptions (caller, pairs, defaults)
  options = defaults;
  known = fieldnames (defaults);
  if (mod (numel (pairs), 2) ~= 0)
    error (['qel:' caller ':badOption'], '%s: options come as name, value pairs', caller);
  end
  for k = 1:2:numel (pairs)
    name = pairs{k};
    if (~ (ischar (name) && size (name, 1) == 1))
      error (['qel:' caller ':badOption'], '%s: an option name must be text', caller);
    end
    match = find (strcmpi (name, known));
    if (isempty (match))
      error (['qel:' caller ':unknownOption'], '%s: unknown option "%s" (known: %s)', ...
             caller, name, strjoin (known', ', '));
    end
    options.(known{match}) = pairs{k + 1};
  end
end
