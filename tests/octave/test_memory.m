% Calls that cannot have the memory they need, each in an octave-cli whose
% address space is limited (ulimit -v) to what it holds once the inputs are
% made, plus less than the call's results (or, for getLambdaGamma, whose
% results are scalars, its buffer of weights). Each call must end with the
% error outOfMemory of its function, and Octave must go on: the next call
% answers. The limit is measured by a first octave-cli that makes the same
% inputs without one.
%   octave-cli test_memory.m OCTAVE_CLI MEX_DIR
1;

% The output of an octave-cli running script, under a limit of limit KiB
% of address space (0: none).
function text = runLimited (octave, mexDir, script, limit)
  file = [tempname() '.m'];
  fid = fopen (file, 'w');
  fputs (fid, script);
  fclose (fid);
  command = sprintf ('%s --no-gui --norc --no-history --quiet --path %s %s 2>&1', octave, mexDir, file);
  if (limit > 0)
    command = sprintf ('ulimit -v %d && %s', limit, command);
  end
  [~, text] = system (command);
  delete (file);
end

args = argv ();
octave = args{1};
mexDir = args{2};

% Each case: the inputs, the call, and the room it gets in MiB. A small
% call first loads the MEX file, so that its mapping is counted.
cases = {
  'maxentWeights', ...
    'F = rand (1e7, 5); t = 0.5 * ones (1, 5); maxentWeights ((1:6)'', 3);', ...
    'p = maxentWeights (F, t);', 40;                                         % 80 MB of weights
  'maxentWeights', ...
    'F = rand (1e5, 2); T = repmat ([0.4 0.6], 2000, 1); maxentWeights ((1:6)'', 3);', ...
    '[p, lambda, exitflag, output] = maxentWeights (F, T);', 256;            % 1.6 GB of weights
  'getLambdaGammaMany', ...
    't = linspace (0.1, 0.9, 3e7); x = rand (1, 100); getLambdaGammaMany (0.5, [0 1]);', ...
    '[l, g] = getLambdaGammaMany (t, x);', 120;                              % 480 MB of answers
  'getLambdaGamma', ...
    'x = rand (1, 1e7); getLambdaGamma (0.5, [0 1], 2);', ...
    '[l, g] = getLambdaGamma (0.6, x, 1e7);', 40;                            % 80 MB of weights
};
% Its own address space in KiB, printed through %s so that no echo holds it.
measure = 's = fileread (''/proc/self/status''); printf (''@@%s@@\n'', regexp (s, ''VmSize:\s*(\d+)'', ''tokens'', ''once''){1});';
for c = 1:rows (cases)
  [name, inputs, call, room] = cases{c, :};
  text = runLimited (octave, mexDir, [inputs ' ' measure], 0);
  size = regexp (text, '@@(\d+)@@', 'tokens', 'once');
  assert (! isempty (size), sprintf ('%s: no address space measured; octave-cli wrote:\n%s', name, text));
  limit = str2double (size{1}) + 1024 * room;

  script = [inputs ' ' measure ...
            ' try, ' call ' printf (''@@%s@@\n'', ''finished''); ' ...
            ' catch err, printf (''@@caught %s|%s@@\n'', err.identifier, err.message); end,' ...
            ' p = maxentWeights ((1:6)'', 3.5); printf (''@@%s %d@@\n'', ''alive'', abs (p'' * (1:6)'' - 3.5) < 1e-12);'];
  text = runLimited (octave, mexDir, script, limit);
  caught = regexp (text, '@@caught ([^|]*)\|([^@]*)@@', 'tokens', 'once');
  assert (! isempty (caught), sprintf ('%s under %d KiB: no error caught; octave-cli wrote:\n%s', name, limit, text));
  assert (caught{1}, ['qel:' name ':outOfMemory']);
  assert (caught{2}, [name ': Out of memory.']);
  assert (! isempty (strfind (text, '@@alive 1@@')), sprintf ('%s: Octave did not go on; it wrote:\n%s', name, text));
  printf ('%s: %s under %d MiB of room: %s\n', name, call, room, caught{1});
end

printf ('octave memory: all passed\n');
