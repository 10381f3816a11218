% Ctrl-C during a long getLambdaGammaMany call, pressed as a user presses it:
% an interactive octave-cli gets SIGINT while it solves 2e5 targets over 1e5
% values. The call must end soon with the error "interrupted" (identifier
% qel:getLambdaGammaMany:interrupted), Octave must go on with the next
% statement, and the next call must give the bits it gave before. Prints the
% time from SIGINT to the statement after the call.
%   octave-cli test_interrupt.m OCTAVE_CLI MEX_DIR
1;

function send (in, statement)
  % One line of input to the interactive Octave.
  fputs (in, [statement "\n"]);
  fflush (in);
end

% Each marker is printed through %s, so that no input Octave might echo holds it.
function statement = say (what)
  statement = sprintf ('printf (''@@%%s@@\\n'', %s); fflush (stdout);', what);
end

args = argv ();
[in, out, pid] = popen2 (args{1}, {'--no-gui', '--norc', '--no-history', '--quiet', ...
                                   '--interactive', '--no-line-editing', '--path', args{2}});
fcntl (out, F_SETFL, O_NONBLOCK);
unwind_protect
  % The reference: a few of the targets, before any interrupt.
  send (in, 'x = linspace (0, 1, 1e5); t = linspace (0.01, 0.99, 2e5); few = t(1:1000:end);');
  send (in, ['[l0, g0] = getLambdaGammaMany (few, x); ' say('''ready''')]);
  readUntil (out, '@@ready@@', 60);

  % The long call, caught in the same line, so that the statement after it
  % shows when Octave has it back.
  send (in, [say('''started''') ' try, getLambdaGammaMany (t, x); ' say('''finished''') ...
             ' catch err, ' say('[''caught '' err.identifier ''|'' err.message]') ' end']);
  readUntil (out, '@@started@@', 60);
  pause (0.5); % well inside the call
  kill (pid, SIG ().INT);
  sent = tic ();
  text = readUntil (out, '@@caught [^@]*@@', 60);
  elapsed = toc (sent);
  printf ('interrupt: SIGINT to the next statement in %.3f s\n', elapsed);

  caught = regexp (text, '@@caught ([^|]*)\|([^@]*)@@', 'tokens', 'once');
  assert (caught{1}, 'qel:getLambdaGammaMany:interrupted');
  assert (caught{2}, 'getLambdaGammaMany: interrupted');
  % Generous: the checks run between pieces of work well under 0.2 s long,
  % and this machine may be busy.
  assert (elapsed < 2, sprintf ('the call ended %.3f s after SIGINT', elapsed));

  % Octave is alive, and the same call gives the same bits as before.
  send (in, say('sprintf (''alive %d'', 1 + 1)'));
  readUntil (out, '@@alive 2@@', 30);
  send (in, ['[l1, g1] = getLambdaGammaMany (few, x); ' ...
             say('sprintf (''same %d'', isequal (num2hex ([l0(:); g0(:)]), num2hex ([l1(:); g1(:)])))')]);
  text = readUntil (out, '@@same \d@@', 60);
  assert (! isempty (strfind (text, '@@same 1@@')), 'the call after the interrupt gave other bits');

  send (in, 'exit (0)');
  [~, status] = waitpid (pid);
  pid = -1;
  assert (status, 0);
unwind_protect_cleanup
  if (pid > 0)
    kill (pid, SIG ().KILL);
    waitpid (pid);
  end
  fclose (in);
  fclose (out);
end_unwind_protect

printf ('octave interrupt: all passed\n');
