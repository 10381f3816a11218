% server = startPeerServer (PROGRAM, ARG...)  Starts a peer process
% (bench/maxent/peers.R and peers.py, its floor passes, bench/calibrate/peers.R)
% on a case, its arguments as given; it names the peers it serves in its
% first line, "ready PEER...".
function server = startPeerServer (program, varargin)
  [server.in, server.out, server.pid] = popen2 (program, varargin);
  words = strsplit (readPeerReply (server), ' ');
  server.peers = words(2:end);
  server.peers = server.peers(! cellfun (@isempty, server.peers));
end
