% server = startPeerServer (PROGRAM, SCRIPT, CASE_DIR)  Starts a peer process
% (bench/maxent/peers.R and peers.py, bench/calibrate/peers.R) on a case; it
% names the peers it serves in its first line, "ready PEER...".
function server = startPeerServer (program, script, caseDir)
  [server.in, server.out, server.pid] = popen2 (program, {script, caseDir});
  words = strsplit (readPeerReply (server), ' ');
  server.peers = words(2:end);
  server.peers = server.peers(! cellfun (@isempty, server.peers));
end
