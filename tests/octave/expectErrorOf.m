function expectErrorOf (name, expected, outputCount, varargin)
  % Calls the function called name with outputCount outputs and the given
  % inputs and fails unless the call raises exactly the given message, and
  % unless the function's help names that message.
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
    message = err.message;
  end
  if (! failed)
    error ('expected the error "%s", but the call succeeded', expected);
  end
  if (! strcmp (message, [name ': ' expected]))
    error ('expected the error "%s", got "%s"', expected, message);
  end
  persistent helpTexts = struct ();
  if (! isfield (helpTexts, name))
    helpTexts.(name) = evalc (['help ' name]);
  end
  if (isempty (strfind (helpTexts.(name), expected)))
    error ('the help of %s lacks the message "%s"', name, expected);
  end
end
