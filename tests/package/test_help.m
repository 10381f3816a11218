% `help NAME` shows the companion help file although the MEX file of the same
% name is what runs, and the help names every message and every error
% identifier of the gateway's own source (the error tests check the shared
% ones as they raise them) and shows the function's own figures in its
% example; `test NAME` runs the file's test blocks, and all of them pass.
%   octave-cli test_help.m NAME GATEWAY_SOURCE
args = argv ();
name = args{1};
where = which (name);
assert (where(end-3:end), '.mex');

text = evalc (['help ' name]);
x = [0.1 0.5 0.9];
fixedAnswers = {'lambda = -1.7e308, gamma = 1\n', 'lambda = -1.7e308, gamma = 1.7e308'};
switch (name)
  case 'getLambdaGamma'
    usage = '[lambda, gamma, zero] = getLambdaGamma (target, values, count)';
    [lambda, gamma] = getLambdaGamma (0.3, x, 3);
    p = gamma * exp (lambda * x);
    figures = {sprintf('lambda = %.4f, gamma = %.4f', lambda, gamma), ...
               sprintf('p = %.4f  %.4f  %.4f', p)};
  case 'getLambdaGammaMany'
    usage = '[lambda, gamma] = getLambdaGammaMany (targets, values)';
    [lambda, gamma] = getLambdaGammaMany ([0.3 0.5 0.7], x);
    figures = {sprintf('lambda = %.4f  %.4f  %.4f', lambda), ...
               sprintf('gamma = %.4f  %.4f  %.4f', gamma)};
  case 'maxentWeights'
    usage = '[p, lambda, exitflag, output] = maxentWeights (F, targets, prior)';
    d = (1:6)';
    [p, ~, exitflag] = maxentWeights ([d, d.^2], [4.5, 4.5^2 + 1]);
    figures = {sprintf('p'' = %.4f  %.4f  %.4f  %.4f  %.4f  %.4f, exitflag = %d', p, exitflag), ...
               '1  converged', '2  converged on the boundary', '0  undecided', '-1  no weighting'};
    fixedAnswers = {};
  otherwise
    % A function without figures of its own here: its usage line at least.
    usage = [' = ' name ' ('];
    figures = {};
    fixedAnswers = {};
end
for part = [{usage, 'Example', 'Out of memory.', ['qel:' name ':outOfMemory'], ...
             ['qel:' name ':interrupted']}, fixedAnswers, figures]
  if (isempty (strfind (text, do_string_escapes (part{1}))))
    error ('the help of %s lacks "%s"', name, part{1});
  end
end

% The gateway's own messages: its string literals of more than one word.
source = fileread (args{2});
messages = regexp (source, '"([A-Z][^"\n]* [^"\n]*)"', 'tokens');
messages = unique (cellfun (@(m) m{1}, messages, 'UniformOutput', false));
assert (numel (messages) >= 3);
for k = 1:numel (messages)
  if (isempty (strfind (text, messages{k})))
    error ('the help of %s lacks the message "%s"', name, messages{k});
  end
end

% The gateway's own causes, Cause::NotDouble read as qel:NAME:notDouble.
causes = regexp (source, 'Cause::(\w+)', 'tokens');
causes = unique (cellfun (@(c) c{1}, causes, 'UniformOutput', false));
assert (numel (causes) >= 2);
for k = 1:numel (causes)
  cause = causes{k};
  identifier = ['qel:' name ':' lower(cause(1)) cause(2:end)];
  if (isempty (strfind (text, identifier)))
    error ('the help of %s lacks the identifier "%s"', name, identifier);
  end
end

% The tests of the help file itself, and its demo, which must say something.
[passed, total] = test (name, 'quiet', stdout);
if (total == 0 || passed != total)
  error ('test %s: %d of %d passed', name, passed, total);
end
if (isempty (strtrim (evalc (['demo ' name]))))
  error ('demo %s shows nothing', name);
end

printf ('octave help of %s: all passed\n', name);
