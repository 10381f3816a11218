% [args, pairs] = splitArguments (caller, inputs, required, most)
%   The positional arguments of a call and its name, value pairs: the
%   options start at the first text argument after the required ones.
%   Errors qel:CALLER:nargin for fewer than required or more than most
%   positional arguments.
function [args, pairs] = splitArguments (caller, inputs, required, most)
  named = numel (inputs) + 1;
  for k = required + 1:numel (inputs)
    if (ischar (inputs{k}))
      named = k;
      break;
    end
  end
  args = inputs(1:named - 1);
  pairs = inputs(named:end);
  if (numel (args) < required)
    error (['qel:' caller ':nargin'], '%s: %d arguments required', caller, required);
  elseif (numel (args) > most)
    error (['qel:' caller ':nargin'], '%s: too many input arguments', caller);
  end
end
