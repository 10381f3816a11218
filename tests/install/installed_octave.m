% The installed MEX files, from their directory (the argument) alone: they are
% the ones that run, their help texts are shown, and they answer the worked
% example.
installDir = argv (){1};
addpath (installDir);
for name = {'getLambdaGamma', 'getLambdaGammaMany', 'maxentWeights', 'calibrateWeights'}
  found = which (name{1});
  if (! strcmp (found, fullfile (installDir, [name{1} '.mex'])))
    error ('%s resolves to %s, not the installed MEX file', name{1}, found);
  end
  text = evalc (['help ' name{1}]);
  if (isempty (strfind (text, name{1})) || ! isempty (strfind (text, 'not documented')))
    error ('help %s does not show the installed help file:\n%s', name{1}, text);
  end
end
x = [0.1 0.5 0.9];
[lambda, gamma] = getLambdaGamma (0.3, x, 3);
p = gamma * exp (lambda * x);
if (abs (sum (p) - 1) > 1e-12 || abs (sum (p .* x) - 0.3) > 1e-6)
  error ('installed getLambdaGamma: lambda %.17g, gamma %.17g miss the target', lambda, gamma);
end
[lambdas, gammas] = getLambdaGammaMany ([0.9 0.3], x);
if (lambdas(2) != lambda || gammas(2) != gamma || lambdas(1) != -1.7e308)
  error ('installed getLambdaGammaMany: [%.17g %.17g], [%.17g %.17g]', lambdas, gammas);
end
[p, ~, exitflag] = maxentWeights (x', 0.3);
if (exitflag != 1 || abs (p' * x' - 0.3) > 1e-15)
  error ('installed maxentWeights: exit flag %d, mean %.17g', exitflag, p' * x');
end
[w, exitflag] = calibrateWeights ([1 1 1; x]', [3, 1.8], [1 1 1]');
if (exitflag != 1 || abs (w' * x' - 1.8) > 1e-12)
  error ('installed calibrateWeights: exit flag %d, total %.17g', exitflag, w' * x');
end
printf ('installed getLambdaGamma.mex, getLambdaGammaMany.mex, maxentWeights.mex and calibrateWeights.mex in %s, help shown\n', installDir);
