% Builds the package, installs it with pkg into a temporary prefix, loads it
% and calls the functions as an Octave user does: every function that the
% manifest of the build in QEL_BUILD_DIR names is installed, resolves to its
% installed MEX file and has its help beside it. With QEL_EXPECT_COMPILER
% set (clang), the installed MEX files must have been compiled by it (pkg
% then runs with CXX naming that compiler).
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

  % The help travels with the package (it must sit beside the MEX file), once.
  for helped = {'getLambdaGamma', 'getLambdaGammaMany'}
    text = evalc (['help ' helped{1}]);
    assert (! isempty (strfind (text, 'Fixed answers instead of errors')));
    helpFiles = file_in_loadpath ([helped{1} '.m'], 'all');
    if (numel (helpFiles) != 1)
      error ('%s.m is on the path %d times: %s', helped{1}, numel (helpFiles), ...
             strjoin (helpFiles, ', '));
    end
    assert (fileparts (helpFiles{1}), fileparts (which (helped{1})));
  end
  found = evalc ('lookfor entropy');
  assert (numel (regexp (found, '^ *getLambdaGamma ', 'lineanchors')), 1, ...
          sprintf ('lookfor entropy lists getLambdaGamma other than once:\n%s', found));

  % Every function the package provides passes its own tests.
  described = pkg ('describe', 'qel-maxent');
  functions = {};
  for category = described{1}.provides
    functions = [functions, category{1}.functions];
  end
  assert (sort (functions), sort ({'calibrateWeights', 'getLambdaGamma', 'getLambdaGammaMany', 'getLambdaGammaManyOn', ...
                                  'maxentWeights', 'maxentWeightsOn', 'marginColumns', ...
                                  'marginTotals', 'replicateWeights', 'surveyMean', ...
                                  'surveyRatio', 'surveyTotal'}));
  for k = 1:numel (functions)
    [passed, total] = test (functions{k}, 'quiet', stdout);
    if (total == 0 || passed != total)
      error ('test %s: %d of %d passed', functions{k}, passed, total);
    end
  end
  shown = evalc ('demo getLambdaGamma');
  assert (! isempty (strfind (shown, 'face 6: 0.3475')), ...
          sprintf ('demo getLambdaGamma shows:\n%s', shown));

  % What the package says of itself: its news and how to cite it name this
  % version, and its description its categories. The project has no home
  % page, so the description names none: a made-up address sends users
  % nowhere.
  for topic = {'news', 'citation'}
    said = evalc ([topic{1} ' qel-maxent']);
    if (isempty (strfind (said, ['qel-maxent ' version])) ...
        && isempty (strfind (said, ['version ' version])))
      error ('%s qel-maxent does not name version %s:\n%s', topic{1}, version, said);
    end
  end
  assert (! isfield (installed{1}, 'url') || isempty (installed{1}.url));
  assert (! isempty (installed{1}.categories));

  % Every registered function, as the manifest names them.
  manifest = fileread (fullfile (getenv ('QEL_BUILD_DIR'), 'mexbuild.mk'));
  functions = strsplit (strtrim (regexp (manifest, '^QEL_MEX_FUNCTIONS = ([^\n]*)$', 'tokens', 'once', 'lineanchors'){1}));
  assert (numel (functions) >= 2);
  compiler = getenv ('QEL_EXPECT_COMPILER');
  for k = 1:numel (functions)
    where = which (functions{k});
    if (! strncmp (where, prefix, numel (prefix)) || ! strcmp (where(end-3:end), '.mex'))
      error ('%s resolves to %s, not to the installed MEX file', functions{k}, where);
    end
    text = evalc (['help ' functions{k}]);
    assert (! isempty (strfind (text, [functions{k} ' ('])), ...
            'help %s does not show its usage', functions{k});
    if (! isempty (compiler))
      % Each compiler leaves its name in the .comment section of what it compiled.
      [status, comment] = system (sprintf ('readelf -p .comment "%s"', where));
      assert (status, 0);
      if (isempty (strfind (comment, [compiler ' version'])))
        error ('%s was not compiled by %s:\n%s', where, compiler, comment);
      end
    end
  end

  pkg unload qel-maxent
  pkg ('uninstall', '-local', 'qel-maxent');
  assert (isempty (pkg ('list')));
  for k = 1:numel (functions)
    assert (isempty (which (functions{k})));
  end
  assert (! exist (fullfile (prefix, 'share', name), 'dir'));
  assert (! exist (fullfile (prefix, 'lib', name), 'dir'));
unwind_protect_cleanup
  confirm_recursive_rmdir (false, 'local');
  rmdir (work, 's');
end_unwind_protect

printf ('octave package: all passed\n');
