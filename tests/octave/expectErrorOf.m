function expectErrorOf (name, cause, expected, outputCount, varargin)
  % Calls the function called name with outputCount outputs and the given
  % inputs and fails unless the call raises exactly the given message with
  % the identifier qel:NAME:CAUSE, and unless the function's help names
  % that message and that identifier.
  identifier = ['qel:' name ':' cause];
  failed = false;
  try
    outputs = cell (1, outputCount);
    if (outputCount == 0)
      feval (name, varargin{:});
    else
      [outputs{:}] = feval (name, varargin{:});
    end
  catch err
    failed = true;
  end
  if (! failed)
    error ('expected the error "%s", but the call succeeded', expected);
  end
  if (! strcmp (err.message, [name ': ' expected]))
    error ('expected the error "%s", got "%s"', expected, err.message);
  end
  if (! strcmp (err.identifier, identifier))
    error ('expected the identifier "%s" for "%s", got "%s"', identifier, expected, err.identifier);
  end
  persistent helpTexts = struct ();
  if (! isfield (helpTexts, name))
    helpTexts.(name) = evalc (['help ' name]);
  end
  for part = {expected, identifier}
    if (isempty (strfind (helpTexts.(name), part{1})))
      error ('the help of %s lacks "%s"', name, part{1});
    end
  end
end
