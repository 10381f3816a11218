% out = runChunks (caller, connections, fname, args, splits, count, chunkSize, nout)
%   [out{1:nout}] = fname (args{:}) computed on the servers of connections:
%   the count solves in chunks of chunkSize (by default about four chunks a
%   server, so that a lost server's share spreads), each output the chunks' outputs
%   side by side, in order. splits lists the arguments that hold one solve
%   per index, one row {position in args, dimension} each; without any, the
%   call is one chunk. A chunk runs the call of its own slices there, so it
%   has the bits of the call here.
%
%   A server that fails takes its object of connections with it (the
%   parallel package closes them all): the chunks in flight there go to the
%   servers that remain, and only when none remains does the call fail,
%   naming the servers lost. Ctrl-C closes the objects whose servers were
%   busy, so that no late answer meets the next call.
function out = runChunks (caller, connections, fname, args, splits, count, chunkSize, nout)
  workers = serverWorkers (caller, connections);
  if (isa (connections, 'pconnections'))
    connections = {connections};
  end
  groups = [workers.group];
  alive = true (1, numel (connections));
  alive(groups(! [workers.open])) = false;
  lost = {workers(! [workers.open]).name};
  [alive, lost] = checkPackages (caller, connections, workers, alive, lost);

  if (isempty (chunkSize))
    chunkSize = max (1, ceil (count / (4 * sum (alive(groups)))));
  end
  if (isempty (splits))
    chunks = {[]};
  else
    starts = 1:chunkSize:max (count, 1);
    chunks = arrayfun (@(s) s:min (s + chunkSize - 1, count), starts, 'UniformOutput', false);
  end
  positions = [splits{:, 1}];
  shared = args;
  shared(positions) = {[]};

  results = cell (1, numel (chunks));
  queue = 1:numel (chunks);             % chunks not yet sent, in order
  busy = zeros (1, numel (workers));    % the chunk each server computes, 0 when idle
  hasShared = false (1, numel (workers)); % the shared arguments are there
  failure = [];                         % the first chunk's error on a server
  finished = false;
  unwind_protect
    while (! isempty (queue) || any (busy))
      % Each idle server takes the next chunk.
      for w = find (! busy & alive(groups))
        if (isempty (queue))
          break;
        elseif (! alive(groups(w)))
          continue;                     % lost with another server of its object
        end
        conn = workers(w).conn;
        try
          if (! hasShared(w))
            reval ('qelOnShared__ = precv (sockets(1));', conn);
            psend (shared, conn);
            hasShared(w) = true;
          end
          reval (chunkCommand (), conn);
          psend ({fname, nout, positions, slicesOf(args, splits, chunks{queue(1)})}, conn);
        catch
          [alive, busy, queue, lost] = loseGroup (connections, workers, w, alive, busy, queue, lost);
          continue;
        end
        busy(w) = queue(1);
        queue(1) = [];
      end
      if (! isempty (queue) && ! any (alive(groups)))
        error (['qel:' caller ':serverLost'], ...
               '%s: lost %s; no server remains for %d of %d chunks', ...
               caller, strjoin (lost, ', '), numel (queue), numel (chunks));
      end

      % Collect what the busy servers have sent back.
      answered = false;
      for g = unique (groups(busy > 0 & alive(groups)))
        members = find (groups == g & busy > 0);
        try
          ready = select_sockets (connections{g}([workers(members).index]), 0);
          for w = members(ready)
            reply = precv (workers(w).conn);
            if (reply{1})
              results{busy(w)} = reply{2};
            elseif (isempty (failure) || busy(w) < failure.chunk)
              failure = struct ('chunk', busy(w), 'server', workers(w).name, ...
                                'identifier', reply{2}, 'message', reply{3});
              queue = [];               % the rest would fail the same way
            end
            busy(w) = 0;
            answered = true;
          end
        catch
          [alive, busy, queue, lost] = loseGroup (connections, workers, members(1), alive, busy, queue, lost);
        end
      end
      if (! answered)
        pause (0.002);
      end
    end
    finished = true;
  unwind_protect_cleanup
    if (! finished)
      % Interrupted or failed while servers still compute: their answers
      % would come back to the next call, so their connections end here.
      for g = unique (groups(busy > 0 & alive(groups)))
        closeQuietly (connections{g});
      end
    end
  end_unwind_protect
  for w = find (hasShared & alive(groups))
    try
      reval ('clear qelOnShared__ qelOnJob__ qelOnArgs__ qelOnOut__ qelOnReply__', workers(w).conn);
    catch
    end
  end

  if (! isempty (failure))
    cause = regexp (failure.identifier, '[^:]*$', 'match', 'once');
    if (isempty (cause))
      cause = 'serverError';
    end
    where = failure.server;
    if (! isempty (chunks{failure.chunk}))
      where = sprintf ('%s, solves %d to %d', where, chunks{failure.chunk}([1, end]));
    end
    error (['qel:' caller ':' cause], '%s: on server %s: %s', caller, where, failure.message);
  end
  if (! isempty (lost))
    warning (['qel:' caller ':serverLost'], ...
             '%s: lost %s; the other servers computed its chunks', caller, strjoin (lost, ', '));
  end
  out = cell (1, nout);
  for k = 1:nout
    out{k} = horzcat (cellfun (@(r) r{k}, results, 'UniformOutput', false){:});
  end
end

% Every open server has the package loaded, in this client's version; the
% error names each that has not. One that fails here is lost like any other.
function [alive, lost] = checkPackages (caller, connections, workers, alive, lost)
  version = clientVersion (caller);
  groups = [workers.group];
  command = ['try, pkg load qel-maxent; qelOnReply__ = pkg (''list'', ''qel-maxent'');' ...
             ' qelOnReply__ = {qelOnReply__{1}.version, ''''};' ...
             ' catch qelOnErr__, qelOnReply__ = {'''', qelOnErr__.message}; end;' ...
             ' psend (qelOnReply__, sockets(1)); clear qelOnReply__ qelOnErr__'];
  busy = zeros (1, numel (workers));
  queue = [];
  for w = find (alive(groups))
    try
      reval (command, workers(w).conn);
    catch
      [alive, busy, queue, lost] = loseGroup (connections, workers, w, alive, busy, queue, lost);
    end
  end
  missing = {};
  other = {};
  for w = find (alive(groups))
    try
      reply = precv (workers(w).conn);
    catch
      [alive, busy, queue, lost] = loseGroup (connections, workers, w, alive, busy, queue, lost);
      continue;
    end
    if (isempty (reply{1}))
      missing{end+1} = sprintf ('%s (%s)', workers(w).name, reply{2});
    elseif (! strcmp (reply{1}, version))
      other{end+1} = sprintf ('%s has %s', workers(w).name, reply{1});
    end
  end
  if (! isempty (missing))
    error (['qel:' caller ':noPackage'], '%s: no qel-maxent package on server %s', ...
           caller, strjoin (missing, ', '));
  end
  if (! isempty (other))
    error (['qel:' caller ':versionMismatch'], ...
           '%s: qel-maxent %s here, but server %s', caller, version, strjoin (other, ', '));
  end
end

% What a server runs for one chunk: the shared arguments with the chunk's
% slices in their places, the call, and its outputs or its error sent back.
function command = chunkCommand ()
  command = ['qelOnJob__ = precv (sockets(1)); qelOnArgs__ = qelOnShared__;' ...
             ' qelOnArgs__(qelOnJob__{3}) = qelOnJob__{4};' ...
             ' try, qelOnOut__ = cell (1, qelOnJob__{2});' ...
             ' [qelOnOut__{:}] = feval (qelOnJob__{1}, qelOnArgs__{:});' ...
             ' qelOnReply__ = {true, qelOnOut__};' ...
             ' catch qelOnErr__, qelOnReply__ = {false, qelOnErr__.identifier, qelOnErr__.message}; end;' ...
             ' psend (qelOnReply__, sockets(1)); clear qelOnJob__ qelOnArgs__ qelOnOut__ qelOnReply__'];
end

% The chunk's part of each split argument.
function slices = slicesOf (args, splits, chunk)
  slices = cell (1, rows (splits));
  for k = 1:rows (splits)
    a = args{splits{k, 1}};
    index = repmat ({':'}, 1, ndims (a));
    index{splits{k, 2}} = chunk;
    slices{k} = a(index{:});
  end
end

% The object of connections of server w is gone: its servers' chunks go back
% to the queue, in order, and their names to the lost.
function [alive, busy, queue, lost] = loseGroup (connections, workers, w, alive, busy, queue, lost)
  g = workers(w).group;
  if (! alive(g))
    return;
  end
  alive(g) = false;
  members = [workers.group] == g;
  queue = sort ([queue, busy(members & busy > 0)]);
  busy(members) = 0;
  lost{end+1} = workers(w).name;
  closeQuietly (connections{g});
end

function closeQuietly (connections)
  try
    if (any ([network_get_info(connections).open]))
      sclose (connections);
    end
  catch
  end
end
