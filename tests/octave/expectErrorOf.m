function expectErrorOf (name, expected, outputCount, varargin)
  % Calls the function called name with outputCount outputs and the given
  % inputs and fails unless the call raises exactly the given message.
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
end
