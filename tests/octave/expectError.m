function expectError (cause, expected, outputCount, varargin)
  % Calls getLambdaGamma with outputCount outputs and the given inputs and
  % fails unless the call raises exactly the given message, with the
  % identifier qel:getLambdaGamma:CAUSE.
  expectErrorOf ('getLambdaGamma', cause, expected, outputCount, varargin{:});
end
