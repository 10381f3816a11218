% maxentWeightsOn and getLambdaGammaManyOn against real servers, as
% scripts/test-servers.sh starts them: ID-s1 .. ID-s3 have the package,
% ID-s4 has none, ID-s5 another version. Each answer must have the bits of
% the local call, with any servers and chunks, after a server is killed in
% the middle of a run too; a run whose servers are all lost must fail
% naming them; Ctrl-C must stop a run.
%   octave-cli test_servers.m ID FLAGS_DIR OCTAVE_CLI
1;

% The outputs of two calls, each a cell of outputs, agree to the bit
% (numbers as their bit patterns, structs field by field).
function sameAnswers (expected, actual, what)
  assert (numel (actual), numel (expected), what);
  for k = 1:numel (expected)
    sameValue (expected{k}, actual{k}, sprintf ('%s, output %d', what, k));
  end
end

function sameValue (expected, actual, what)
  if (! strcmp (class (expected), class (actual)) || ! isequal (size (expected), size (actual)))
    error ('%s: a %s %s, expected a %s %s', what, mat2str (size (actual)), class (actual), ...
           mat2str (size (expected)), class (expected));
  end
  if (isstruct (expected))
    assert (fieldnames (actual), fieldnames (expected), what);
    for f = fieldnames (expected)'
      for j = 1:numel (expected)
        sameValue (expected(j).(f{1}), actual(j).(f{1}), sprintf ('%s, %s(%d)', what, f{1}, j));
      end
    end
  elseif (isfloat (expected))
    differ = find (typecast (expected(:), 'uint64') != typecast (actual(:), 'uint64'));
    if (! isempty (differ))
      error ('%s: %d elements differ, the first at %d: %s, expected %s', what, numel (differ), ...
             differ(1), num2hex (actual(differ(1))), num2hex (expected(differ(1))));
    end
  elseif (! isequal (expected, actual))
    error ('%s: differs', what);
  end
end

function out = outputs (count, f, varargin)
  out = cell (1, count);
  [out{:}] = f (varargin{:});
end

function identifier = failureOf (f, varargin)
  identifier = '';
  try
    f (varargin{:});
  catch err
    identifier = [err.identifier '|' err.message];
  end
end

function expectMatch (text, pattern)
  if (isempty (regexp (text, pattern, 'once')))
    error ('"%s" does not match "%s"', text, pattern);
  end
end

% Asks the test's script to kill the server after delay seconds.
function requestKill (flags, name, delay)
  file = fopen (fullfile (flags, ['kill-' name]), 'w');
  fprintf (file, '%g\n', delay);
  fclose (file);
end

args = argv ();
id = args{1};
flags = args{2};
octaveCli = args{3};
pkg load parallel
pkg load qel-maxent
host = @(k) sprintf ('%s-s%d', id, k);
connect = @(k) pconnect ({host(k)}, struct ('use_tls', false));
c = arrayfun (connect, 1:3, 'UniformOutput', false);
together = pconnect ({host(1), host(2), host(3)}, struct ('use_tls', false));

% The same bits with one, two and three servers, in any chunks, with the
% servers as objects of their own or as one object; fixed answers and NaN
% among the targets.
rand ('state', 17);
x = rand (2e5, 1) .^ 2;
targets = reshape ([linspace(0.02, 0.9, 37), 0, 1.5, NaN], 5, 8);
local = outputs (2, @getLambdaGammaMany, targets, x);
lambdaOnly = outputs (1, @getLambdaGammaMany, targets, x);
n = 2e4;
F = [x(1:n), x(1:n) .^ 2, sin(7 * x(1:n))];
means = linspace (0.1, 0.5, 11)';
sets = [means, means .^ 2 + 0.01, 0.3 * ones(11, 1)];
sets(end+1, :) = [2, 4, 0];                 % outside the rows' reach: NaN weights
priors = [ones(n, 1), (1:n)' / n, mod((1:n)', 7), rand(n, 9)];
pairs = {'target sets', {F, sets}
         'target sets, prior', {F, sets, priors(:, 3)}
         'target sets, prior as a row', {F, sets, priors(:, 3)'}
         'replicate priors', {F, sets(4, :), priors}
         'pairs', {F, sets, priors}
         'one solve', {F, sets(2, :), priors(:, 2)}};
expected = cell (rows (pairs), 1);
for k = 1:rows (pairs)
  expected{k} = outputs (4, @maxentWeights, pairs{k, 2}{:});
end
layouts = {'s1', c(1); 's1 s2', c(1:2); 's1 s2 s3', c; 'one object', together};
for l = 1:rows (layouts)
  for chunk = {{}, {'ChunkSize', 1}, {'ChunkSize', 7}, {'ChunkSize', 500}}
    what = sprintf ('%s %s', layouts{l, 1}, strjoin (cellfun (@num2str, chunk{1}, 'UniformOutput', false), ' '));
    sameAnswers (local, outputs (2, @getLambdaGammaManyOn, layouts{l, 2}, targets, x, chunk{1}{:}), ...
                 ['getLambdaGammaManyOn ' what]);
    for k = 1:rows (pairs)
      answers = outputs (4, @maxentWeightsOn, layouts{l, 2}, pairs{k, 2}{:}, chunk{1}{:});
      sameAnswers (expected{k}, answers, ['maxentWeightsOn ' pairs{k, 1} ', ' what]);
    end
  end
end
sameAnswers (lambdaOnly, outputs (1, @getLambdaGammaManyOn, c, targets, x), 'lambda alone');
sameAnswers (expected{2}(1:2), outputs (2, @maxentWeightsOn, c, pairs{2, 2}{:}), 'p and lambda');
sameAnswers (outputs (2, @getLambdaGammaMany, zeros (0, 3), x), ...
             outputs (2, @getLambdaGammaManyOn, c, zeros (0, 3), x), 'no targets');
printf ('servers: the bits of the local calls with 1, 2, 3 servers and 1 to 500 per chunk\n');

% Refusals: servers without the package or in another version, named; an
% error on a server comes back by its cause and leaves the servers usable.
failure = failureOf (@getLambdaGammaManyOn, {c{1}, connect(4)}, targets, x);
expectMatch (failure, ['^qel:getLambdaGammaManyOn:noPackage\|.*' host(4)]);
assert (isempty (strfind (failure, host(1))));
failure = failureOf (@maxentWeightsOn, {connect(5), c{2}}, F, sets);
expectMatch (failure, ['^qel:maxentWeightsOn:versionMismatch\|.*' host(5) ' has 0.0.1']);
failure = failureOf (@maxentWeightsOn, c, F, [sets(1:5, :); NaN, 1, 1], 'ChunkSize', 2);
expectMatch (failure, ['^qel:maxentWeightsOn:nonFinite\|.*solves 5 to 6: maxentWeights: Targets must be finite']);
failure = failureOf (@maxentWeightsOn, c, F, sets(1:3, :), priors(:, 1:4));
expectMatch (failure, '^qel:maxentWeightsOn:sizeMismatch\|');
failure = failureOf (@getLambdaGammaManyOn, c, single (targets), x);
expectMatch (failure, '^qel:getLambdaGammaManyOn:notDouble\|');
sameAnswers (local, outputs (2, @getLambdaGammaManyOn, c, targets, x), 'after the refusals');
printf ('servers: refusals name the servers; errors there come back by cause\n');

% Ctrl-C in an interactive session stops a long run and gives the prompt
% back; the next call, on a server that was not busy, has the bits.
[in, out, pid] = popen2 (octaveCli, {'--no-gui', '--norc', '--no-history', '--quiet', ...
                                      '--interactive', '--no-line-editing'});
fcntl (out, F_SETFL, O_NONBLOCK);
send = @(statement) fputs (in, [statement "\n"]) + fflush (in);
say = @(what) sprintf ('printf (''@@%%s@@\\n'', %s); fflush (stdout);', what);
unwind_protect
  send ('pkg load parallel; pkg load qel-maxent;');
  send (sprintf (['c = cellfun (@(h) pconnect ({h}, struct (''use_tls'', false)), {''%s'', ''%s''}, ''UniformOutput'', false);' ...
                  ' spare = pconnect ({''%s''}, struct (''use_tls'', false));'], host(1), host(2), host(3)));
  % Some ten seconds of work, far longer than the second before Ctrl-C.
  send (['x = linspace (0, 1, 1e6); t = linspace (0.05, 0.95, 4000); ' say('''ready''')]);
  readUntil (out, '@@ready@@', 60);
  send ([say('''started''') ' l = getLambdaGammaManyOn (c, t, x, ''ChunkSize'', 20); ' say('''finished''')]);
  readUntil (out, '@@started@@', 60);
  pause (1);
  kill (pid, SIG ().INT);
  sent = tic ();
  send (say('''back'''));
  text = readUntil (out, '@@back@@', 30);
  if (! isempty (strfind (text, '@@finished@@')))
    error ('the run finished despite Ctrl-C');
  end
  printf ('servers: Ctrl-C to the prompt in %.2f s\n', toc (sent));
  send (['o = {''open'', ''open''}; for k = 1:2, try, network_get_info (c{k}); catch, o{k} = ''closed''; end, end; ' ...
        say('strjoin (o)')]);
  text = readUntil (out, '@@[a-z ]*@@', 30);
  assert (! isempty (strfind (text, '@@closed closed@@')), text);
  send (['few = t(1:400:end); ' say('mat2str (isequal (num2hex (getLambdaGammaManyOn (spare, few, x)), num2hex (getLambdaGammaMany (few, x))))')]);
  text = readUntil (out, '@@(true|false)@@', 60);
  assert (! isempty (strfind (text, '@@true@@')), text);
  send ('exit');
unwind_protect_cleanup
  fclose (in);
  fclose (out);
  waitpid (pid);
end_unwind_protect

% A server killed in the middle of a run: its chunks go to the others, the
% answers have the bits, and the loss is told. Then a run with that server's
% closed connection among the others, and one that loses every server.
x = rand (1e6, 1);
targets = linspace (0.05, 0.95, 120);
local = outputs (2, @getLambdaGammaMany, targets, x);
lastwarn ('');
requestKill (flags, host(2), 1);
started = tic ();
answers = outputs (2, @getLambdaGammaManyOn, c, targets, x, 'ChunkSize', 4);
took = toc (started);
sameAnswers (local, answers, 'with s2 killed');
assert (exist (fullfile (flags, ['killed-' host(2)]), 'file') == 2, 'the kill came after the run');
[message, identifier] = lastwarn ();
assert (identifier, 'qel:getLambdaGammaManyOn:serverLost');
assert (! isempty (strfind (message, host(2))), message);
printf ('servers: s2 killed 1 s into a %.1f s run, the answers complete and the same\n', took);
sameAnswers (expected{1}, outputs (4, @maxentWeightsOn, c, pairs{1, 2}{:}), 'with s2 closed');
requestKill (flags, host(1), 0.5);
requestKill (flags, host(3), 0.5);
failure = failureOf (@getLambdaGammaManyOn, c, targets, x, 'ChunkSize', 4);
expectMatch (failure, ['^qel:getLambdaGammaManyOn:serverLost\|.*lost .*no server remains']);
assert (! isempty (strfind (failure, host(1))) && ! isempty (strfind (failure, host(3))), failure);
printf ('servers: every server lost: %s\n', failure);
printf ('servers: all passed\n');
