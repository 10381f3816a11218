% line = readPeerReply (SERVER)  The next line from a peer process. The pipe
% does not block: it is polled, and an error raised if the process has ended.
function line = readPeerReply (server)
  while (true)
    line = fgetl (server.out);
    if (ischar (line))
      line = strtrim (line);
      return;
    end
    if (waitpid (server.pid, WNOHANG ()) == server.pid)
      error ('peer:ended', 'a peer process (pid %d) ended early', server.pid);
    end
    fclear (server.out);
    pause (0.002);
  end
end
