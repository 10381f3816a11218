% [connections, args, chunkSize] = onArguments (caller, inputs, required, most, outputs, mostOutputs)
%   The inputs of a function run on servers: its connections (checked by
%   serverWorkers), then at least required and at most most arguments of the
%   call itself, then options as name, value pairs (only "ChunkSize": solves
%   per chunk, a positive whole number; [] when not given). An option's name
%   is told from an argument of the call only where that argument is
%   optional. outputs is the caller's nargout, at most mostOutputs.
function [connections, args, chunkSize] = onArguments (caller, inputs, required, most, outputs, mostOutputs)
  named = find (cellfun ('ischar', inputs), 1);
  named = named(named > required);
  if (isempty (named))
    named = numel (inputs) + 1;
  end
  args = inputs(1:named-1);
  options = inputs(named:end);
  if (numel (args) < required)
    error (['qel:' caller ':nargin'], '%s: %s required!', caller, ...
           {'One argument', 'Two arguments', 'Three arguments'}{required});
  elseif (numel (args) > most)
    error (['qel:' caller ':nargin'], '%s: Too many input arguments.', caller);
  elseif (mod (numel (options), 2) != 0)
    error (['qel:' caller ':badOption'], '%s: options come as name, value pairs', caller);
  end
  chunkSize = [];
  for k = 1:2:numel (options)
    if (! strcmpi (options{k}, 'ChunkSize'))
      error (['qel:' caller ':badOption'], '%s: unknown option "%s"', caller, options{k});
    end
    chunkSize = options{k + 1};
    if (! (isnumeric (chunkSize) && isreal (chunkSize) && isscalar (chunkSize) ...
           && chunkSize >= 1 && chunkSize == fix (chunkSize)))
      error (['qel:' caller ':badCount'], '%s: ChunkSize must be a positive whole number', caller);
    end
    chunkSize = double (chunkSize);
  end
  if (outputs > mostOutputs)
    error (['qel:' caller ':nargout'], '%s: Too many output arguments.', caller);
  end
  connections = args{1};
  args = args(2:end);
  serverWorkers (caller, connections);
end
