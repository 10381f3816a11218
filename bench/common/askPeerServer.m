% reply = askPeerServer (SERVER, COMMAND)  One command to a peer process and
% its one-line reply.
function reply = askPeerServer (server, command)
  fputs (server.in, [command "\n"]);
  fflush (server.in);
  reply = readPeerReply (server);
end
