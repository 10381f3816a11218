% How soon Ctrl-C ends a long maxentWeights call: an interactive octave-cli
% starts maxentWeights (rand (n, K), 0.5 * ones (1, K)) again and again, on
% the default threads and on one, and gets SIGINT a random 20 to 60 ms (or
% FROM to TO ms) into each call. Each call must end with
% the error qel:maxentWeights:interrupted; the time from the signal to the
% error, as both processes' clocks (time (), the same wall clock) tell it,
% is printed per run, with the median and the largest per setting.
%   octave-cli bench/octave/interrupt_latency.m OCTAVE_CLI MEX_DIR [RUNS [N K [FROM TO]]]
% e.g. octave-cli bench/octave/interrupt_latency.m octave-cli build/octave 20 1e7 5 20 60
1;

function send (in, statement)
  fputs (in, [statement "\n"]);
  fflush (in);
end

% Each marker is printed through %s, so that no input Octave might echo holds it.
function statement = say (what)
  statement = sprintf ('printf (''@@%%s@@\\n'', %s); fflush (stdout);', what);
end

function text = readUntil (out, marker, timeout)
  text = '';
  start = tic ();
  while (isempty (regexp (text, marker, 'once')))
    part = fgets (out);
    if (ischar (part))
      text = [text part];
    elseif (toc (start) > timeout)
      error ('octave-cli wrote no "%s" within %g s; it wrote:\n%s', marker, timeout, text);
    else
      fclear (out);
      pause (0.001);
    end
  end
end

args = argv ();
octave = args{1};
mexDir = args{2};
runs = 20;
n = 1e7;
K = 5;
if (numel (args) >= 3) runs = str2double (args{3}); end
if (numel (args) >= 5) n = str2double (args{4}); K = str2double (args{5}); end
window = [20 60];
if (numel (args) >= 7) window = [str2double(args{6}), str2double(args{7})]; end

[in, out, pid] = popen2 (octave, {'--no-gui', '--norc', '--no-history', '--quiet', ...
                                  '--interactive', '--no-line-editing', '--path', mexDir});
fcntl (out, F_SETFL, O_NONBLOCK);
rand ('seed', 1);
unwind_protect
  send (in, sprintf ('F = rand (%d, %d); t = 0.5 * ones (1, %d); %s', n, K, K, say ('''ready''')));
  readUntil (out, '@@ready@@', 300);
  printf ('maxentWeights (rand (%g, %d), 0.5 * ones (1, %d)), SIGINT %g to %g ms into the call\n', n, K, K, window);
  for threads = {'', ', ''Threads'', 1'}
    latency = zeros (1, runs);
    for r = 1:runs
      % The call's start and the error's arrival, by the child's clock.
      send (in, [say('sprintf (''started %.6f'', time ())') ' try, maxentWeights (F, t' threads{1} '); ' ...
                 say('''finished''') ' catch err, ' ...
                 say('sprintf (''caught %.6f %s'', time (), err.identifier)') ' end']);
      text = readUntil (out, '@@started [0-9.]+@@', 60);
      started = str2double (regexp (text, '@@started ([0-9.]+)@@', 'tokens', 'once'){1});
      delay = (window(1) + (window(2) - window(1)) * rand ()) / 1e3;
      while (time () < started + delay)
      end
      kill (pid, SIG ().INT);
      sent = time ();
      text = readUntil (out, '@@(caught [^@]*|finished)@@', 60);
      caught = regexp (text, '@@caught ([0-9.]+) ([^@]*)@@', 'tokens', 'once');
      if (isempty (caught))
        error ('run %d: the call finished before the signal (%.0f ms in)', r, 1e3 * (sent - started));
      end
      if (! strcmp (caught{2}, 'qel:maxentWeights:interrupted'))
        error ('run %d: the call ended with %s', r, caught{2});
      end
      latency(r) = str2double (caught{1}) - sent;
      printf ('  run %2d: SIGINT %4.1f ms into the call, the error %6.2f ms later\n', r, ...
              1e3 * (sent - started), 1e3 * latency(r));
    end
    name = 'default threads';
    if (! isempty (threads{1})) name = 'Threads 1'; end
    printf ('%s: median %.2f ms, largest %.2f ms over %d runs\n', name, 1e3 * median (latency), ...
            1e3 * max (latency), runs);
  end
  send (in, 'exit (0)');
  waitpid (pid);
  pid = -1;
unwind_protect_cleanup
  if (pid > 0)
    kill (pid, SIG ().KILL);
    waitpid (pid);
  end
  fclose (in);
  fclose (out);
end_unwind_protect
