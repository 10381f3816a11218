% The installed MEX file, from its directory (the argument) alone: it is the
% one that runs, its help text is shown, and it answers the worked example.
installDir = argv (){1};
addpath (installDir);
found = which ('getLambdaGamma');
if (! strcmp (found, fullfile (installDir, 'getLambdaGamma.mex')))
  error ('getLambdaGamma resolves to %s, not the installed MEX file', found);
end
text = evalc ('help getLambdaGamma');
if (isempty (strfind (text, 'getLambdaGamma')) || ! isempty (strfind (text, 'not documented')))
  error ('help getLambdaGamma does not show the installed help file:\n%s', text);
end
x = [0.1 0.5 0.9];
[lambda, gamma] = getLambdaGamma (0.3, x, 3);
p = gamma * exp (lambda * x);
if (abs (sum (p) - 1) > 1e-12 || abs (sum (p .* x) - 0.3) > 1e-6)
  error ('installed getLambdaGamma: lambda %.17g, gamma %.17g miss the target', lambda, gamma);
end
printf ('installed getLambdaGamma.mex: %s, help shown\n', found);
