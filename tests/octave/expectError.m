function expectError (expected, outputCount, varargin)
  % Calls getLambdaGamma with outputCount outputs and the given inputs and
  % fails unless the call raises exactly the given message.
  expectErrorOf ('getLambdaGamma', expected, outputCount, varargin{:});
end
