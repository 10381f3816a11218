function build_mex (build_dir)
  % build_mex  Builds the MEX functions with MATLAB's mex into this folder.
  %   build_mex (BUILD_DIR) compiles what BUILD_DIR/mexbuild.mk names, the
  %   manifest that configuring the CMake build writes (default BUILD_DIR:
  %   build/ at the repository's root): the sources and flags of the CMake
  %   build of the Octave MEX files. A source with flags of its own is
  %   compiled alone first. -R2017b selects the separate-complex API: the
  %   gateway reads the real parts through mxGetPr.
  here = fileparts (mfilename ('fullpath'));
  root = fileparts (here);
  if nargin < 1
    build_dir = fullfile (root, 'build');
  end
  manifest = read_manifest (fullfile (build_dir, 'mexbuild.mk'));

  includes = strcat ('-I', fullfile (root, words (manifest, 'QEL_MEX_INCLUDE_DIRS')));
  flags = strjoin (words (manifest, 'QEL_MEX_CXXFLAGS'), ' ');
  objects_dir = tempname ();
  mkdir (objects_dir);
  cleanup = onCleanup (@() rmdir (objects_dir, 's'));

  functions = words (manifest, 'QEL_MEX_FUNCTIONS');
  for f = 1:numel (functions)
    name = functions{f};
    inputs = fullfile (root, words (manifest, [name '_SOURCES']));
    for s = 1:numel (inputs)
      [~, stem] = fileparts (inputs{s});
      own = words (manifest, [stem '_CXXFLAGS']);
      if ~isempty (own)
        mex ('-c', '-R2017b', includes{:}, ...
             ['CXXFLAGS=$CXXFLAGS ' flags ' ' strjoin(own, ' ')], ...
             '-outdir', objects_dir, inputs{s});
        inputs{s} = fullfile (objects_dir, [stem '.o']);
      end
    end
    mex ('-R2017b', includes{:}, ['CXXFLAGS=$CXXFLAGS ' flags], ...
         '-outdir', here, '-output', name, inputs{:});
  end
end

function manifest = read_manifest (file)
  % The lines NAME = WORDS of the manifest, as a struct of strings.
  if ~exist (file, 'file')
    error ('build_mex:manifest', ...
           'No %s: configure the CMake build first (cmake -S . -B build)', file);
  end
  manifest = struct ();
  lines = strsplit (fileread (file), sprintf ('\n'));
  for i = 1:numel (lines)
    parts = regexp (lines{i}, '^(\w+) = (.*)$', 'tokens', 'once');
    if ~isempty (parts)
      manifest.(parts{1}) = parts{2};
    end
  end
end

function list = words (manifest, name)
  % The words of one line of the manifest; none when it has no such line.
  list = {};
  if isfield (manifest, name) && ~isempty (strtrim (manifest.(name)))
    list = strsplit (strtrim (manifest.(name)), ' ');
  end
end
