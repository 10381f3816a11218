% workers = serverWorkers (caller, connections)
%   The servers of the connections, each a worker of the run: connections is
%   one object of pconnect or a cell array of them. The servers of one object
%   share a fate: when one of them fails, the parallel package closes every
%   connection of that object, so an object is also the unit that is lost.
%   Fields of each worker: group (which object), index (its place in it),
%   conn (its connection), name (its host name), open (false where the
%   object was closed before the run: one entry for the object then).
function workers = serverWorkers (caller, connections)
  if (isa (connections, 'pconnections'))
    connections = {connections};
  end
  if (! iscell (connections) || isempty (connections) ...
      || ! all (cellfun (@(c) isa (c, 'pconnections'), connections(:))))
    error (['qel:' caller ':notConnections'], ...
           '%s: connections must be what pconnect returns, or a cell array of such', caller);
  end
  workers = struct ('group', {}, 'index', {}, 'conn', {}, 'name', {}, 'open', {});
  for group = 1:numel (connections)
    try
      info = network_get_info (connections{group});
    catch
      % A closed object answers nothing, not even its servers' names.
      workers(end+1) = struct ('group', group, 'index', 0, 'conn', [], ...
                               'name', sprintf ('the closed connections %d', group), 'open', false);
      continue;
    end
    for k = find (! [info.local_machine])
      workers(end+1) = struct ('group', group, 'index', k, 'conn', connections{group}(k), ...
                               'name', info(k).peername, 'open', logical (info(k).open));
    end
  end
  if (isempty (workers))
    error (['qel:' caller ':notConnections'], '%s: the connections hold no server', caller);
  end
end
