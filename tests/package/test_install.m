% Builds the package, installs it with pkg into a temporary prefix, loads it
% and calls the function as an Octave user does.
%   octave-cli test_install.m MAKE_PACKAGE_SH VERSION
% Everything is written below tempdir (the test points TMPDIR at the build
% tree), never into the user's or the system's package lists.
args = argv ();
version = args{2};
name = ['qel-maxent-' version];
work = tempname ();
mkdir (work);
unwind_protect
  [status, output] = system (sprintf ('bash "%s" "%s"', args{1}, work));
  if (status != 0)
    error ('make-package.sh failed:\n%s', output);
  end
  tarball = strtrim (output);
  [~, file, extension] = fileparts (tarball);
  assert ([file extension], [name '.tar.gz']);

  prefix = fullfile (work, 'prefix');
  pkg ('prefix', fullfile (prefix, 'share'), fullfile (prefix, 'lib'));
  pkg ('local_list', fullfile (work, 'octave_packages'));
  pkg ('global_list', fullfile (work, 'octave_packages_global'));
  % -local: as root, pkg would otherwise install globally.
  pkg ('install', '-local', tarball);

  installed = pkg ('list');
  assert (numel (installed), 1);
  assert (installed{1}.name, 'qel-maxent');
  assert (installed{1}.version, version);

  pkg load qel-maxent
  where = which ('getLambdaGamma');
  if (! strncmp (where, prefix, numel (prefix)) || ! strcmp (where(end-3:end), '.mex'))
    error ('getLambdaGamma resolves to %s, not to the installed MEX file', where);
  end
  [lambda, gamma, zero] = getLambdaGamma (0.3, [0.1 0.5 0.9], 3);
  sameBits (hex2num ('c000aeab776d7fbb'), lambda, 'lambda');
  sameBits (hex2num ('3fe84a61d24f4845'), gamma, 'gamma');
  sameBits (0, zero, 'third output');

  where = which ('getLambdaGammaMany');
  if (! strncmp (where, prefix, numel (prefix)) || ! strcmp (where(end-3:end), '.mex'))
    error ('getLambdaGammaMany resolves to %s, not to the installed MEX file', where);
  end
  [lambdas, gammas] = getLambdaGammaMany ([0.9; 0.3], [0.1 0.5 0.9]);
  assert (size (lambdas), [2 1]);
  sameBits (lambda, lambdas(2), 'lambda of getLambdaGammaMany');
  sameBits (gamma, gammas(2), 'gamma of getLambdaGammaMany');
  sameBits (-1.7e308, lambdas(1), 'fixed lambda of getLambdaGammaMany');

  where = which ('maxentWeights');
  if (! strncmp (where, prefix, numel (prefix)) || ! strcmp (where(end-3:end), '.mex'))
    error ('maxentWeights resolves to %s, not to the installed MEX file', where);
  end
  d = (1:6)';
  [p, ~, exitflag] = maxentWeights ([d, d.^2], [3, 9]);
  assert (exitflag, 2);
  assert (p', [0 0 1 0 0 0]);
  assert (! isempty (strfind (evalc ('help maxentWeights'), 'exitflag')));

  % The help travels with the package (it must sit beside the MEX file).
  for helped = {'getLambdaGamma', 'getLambdaGammaMany'}
    text = evalc (['help ' helped{1}]);
    assert (! isempty (strfind (text, 'Fixed answers instead of errors')));
  end

  pkg unload qel-maxent
  pkg ('uninstall', '-local', 'qel-maxent');
  assert (isempty (pkg ('list')));
  assert (isempty (which ('getLambdaGamma')));
  assert (isempty (which ('getLambdaGammaMany')));
  assert (isempty (which ('maxentWeights')));
  assert (! exist (fullfile (prefix, 'share', name), 'dir'));
  assert (! exist (fullfile (prefix, 'lib', name), 'dir'));
unwind_protect_cleanup
  confirm_recursive_rmdir (false, 'local');
  rmdir (work, 's');
end_unwind_protect

printf ('octave package: all passed\n');
