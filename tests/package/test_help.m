% `help getLambdaGamma` shows the companion help file although the MEX file
% of the same name is what runs, and the help names every message the
% gateway can raise.
%   octave-cli test_help.m GATEWAY_SOURCE
args = argv ();
where = which ('getLambdaGamma');
assert (where(end-3:end), '.mex');

text = evalc ('help getLambdaGamma');
for part = {'[lambda, gamma, zero] = getLambdaGamma (target, values, count)', ...
            'lambda = -1.7e308, gamma = 1\n', 'lambda = -1.7e308, gamma = 1.7e308', ...
            'Example'}
  if (isempty (strfind (text, do_string_escapes (part{1}))))
    error ('the help lacks "%s"', part{1});
  end
end

% Every message of the gateway: its string literals of more than one word.
source = fileread (args{1});
messages = regexp (source, '"([A-Z][^"\n]* [^"\n]*)"', 'tokens');
messages = unique (cellfun (@(m) m{1}, messages, 'UniformOutput', false));
assert (numel (messages) >= 15);
for k = 1:numel (messages)
  if (isempty (strfind (text, messages{k})))
    error ('the help lacks the message "%s"', messages{k});
  end
end

% The example's figures are the function's.
[lambda, gamma] = getLambdaGamma (0.3, [0.1 0.5 0.9], 3);
shown = sprintf ('lambda = %.4f, gamma = %.4f', lambda, gamma);
if (isempty (strfind (text, shown)))
  error ('the example does not show "%s"', shown);
end
p = gamma * exp (lambda * [0.1 0.5 0.9]);
shown = sprintf ('p = %.4f  %.4f  %.4f', p);
if (isempty (strfind (text, shown)))
  error ('the example does not show "%s"', shown);
end

printf ('octave help: all passed\n');
