function expectError (expected, outputCount, varargin)
  % Calls getLambdaGamma with outputCount outputs and the given inputs and
  % fails unless the call raises exactly the given message.
  failed = false;
  try
    outputs = cell (1, outputCount);
    if (outputCount == 0)
      getLambdaGamma (varargin{:});
    else
      [outputs{:}] = getLambdaGamma (varargin{:});
    end
  catch err
    failed = true;
    message = err.message;
  end
  if (! failed)
    error ('expected the error "%s", but the call succeeded', expected);
  end
  if (! strcmp (message, ['getLambdaGamma: ' expected]))
    error ('expected the error "%s", got "%s"', expected, message);
  end
end
