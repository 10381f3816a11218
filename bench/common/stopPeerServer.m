% stopPeerServer (SERVER)  Ends a peer process and waits for it.
function stopPeerServer (server)
  fputs (server.in, "quit\n");
  fclose (server.in);
  fclose (server.out);
  waitpid (server.pid);
end
