% version = clientVersion (caller)
%   The version of the installed qel-maxent package that this file belongs
%   to: the servers must run the same one.
function version = clientVersion (caller)
  here = fileparts (fileparts (mfilename ('fullpath')));
  installed = pkg ('list', 'qel-maxent');
  for k = 1:numel (installed)
    if (strncmp (here, installed{k}.dir, numel (installed{k}.dir)))
      version = installed{k}.version;
      return;
    end
  end
  error (['qel:' caller ':noPackage'], ...
         '%s: this client runs it from %s, not from an installed qel-maxent package', caller, here);
end
