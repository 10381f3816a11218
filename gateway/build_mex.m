function build_mex (build_dir)
  % build_mex  Builds the MEX functions with MATLAB's mex into this folder.
  %   build_mex (BUILD_DIR) compiles what BUILD_DIR/mexbuild.mk names, the
  %   manifest that configuring the CMake build writes (default BUILD_DIR:
  %   build/ at the repository's root): the sources and flags of the CMake
  %   build of the Octave MEX files, the flags of the compiler that mex has
  %   selected (GCC, MinGW-w64's GCC or clang), and the x86 kernels only for
  %   an x86 MATLAB. A source with flags of its own is compiled alone first,
  %   into an object of the platform's suffix. -R2017b selects the
  %   separate-complex API: the gateway reads the real parts through mxGetPr.
  here = fileparts (mfilename ('fullpath'));
  root = fileparts (here);
  if nargin < 1
    build_dir = fullfile (root, 'build');
  end
  manifest = read_manifest (fullfile (build_dir, 'mexbuild.mk'));
  [compiler, x86, objext] = mex_target ();

  includes = strcat ('-I', fullfile (root, words (manifest, 'QEL_MEX_INCLUDE_DIRS')));
  flags = strjoin ([words(manifest, 'QEL_MEX_CXXFLAGS'), ...
                    words(manifest, ['QEL_MEX_CXXFLAGS_' compiler])], ' ');
  objects_dir = tempname ();
  mkdir (objects_dir);
  cleanup = onCleanup (@() rmdir (objects_dir, 's'));

  functions = words (manifest, 'QEL_MEX_FUNCTIONS');
  for f = 1:numel (functions)
    name = functions{f};
    own_sources = words (manifest, [name '_SOURCES']);
    if x86
      own_sources = [own_sources, words(manifest, [name '_X86_SOURCES'])];
    end
    inputs = fullfile (root, own_sources);
    for s = 1:numel (inputs)
      [~, stem] = fileparts (inputs{s});
      own = words (manifest, [stem '_CXXFLAGS']);
      if ~isempty (own)
        mex ('-c', '-R2017b', includes{:}, ...
             ['CXXFLAGS=$CXXFLAGS ' flags ' ' strjoin(own, ' ')], ...
             '-outdir', objects_dir, inputs{s});
        inputs{s} = fullfile (objects_dir, [stem objext]);
      end
    end
    mex ('-R2017b', includes{:}, ['CXXFLAGS=$CXXFLAGS ' flags], ...
         '-outdir', here, '-output', name, inputs{:});
  end
end

function [compiler, x86, objext] = mex_target ()
  % The selected compiler's family as the manifest names it (GNU, Clang),
  % whether the target is x86, and the suffix of the objects mex -c writes.
  if exist ('OCTAVE_VERSION', 'builtin')
    % Octave's mex is mkoctfile, which compiles with its CXX.
    [~, cxx] = system ('mkoctfile -p CXX');
    [~, macros] = system ([strtrim(cxx) ' -dM -E -x c++ /dev/null']);
    name = 'g++';
    if ~isempty (regexp (macros, '__clang__', 'once'))
      name = 'clang++';
    end
    x86 = ~isempty (regexp (computer (), '^(x86_64|i[3-6]86)', 'once'));
    objext = '.o';
  else
    selected = mex.getCompilerConfigurations ('C++', 'Selected');
    name = lower ([selected.ShortName ' ' selected.Name]);
    x86 = ~strcmp (computer ('arch'), 'maca64');
    objext = '.o';
    if ispc
      objext = '.obj';
    end
  end
  if ~isempty (strfind (lower (name), 'clang'))
    compiler = 'Clang';
  elseif ~isempty (regexp (lower (name), 'g\+\+|gcc|mingw', 'once'))
    compiler = 'GNU';
  else
    error ('build_mex:compiler', ...
           ['The results are defined to the bit with the flags of GCC, MinGW-w64 ' ...
            'and clang only, and mex has selected %s: choose one of those with ' ...
            'mex -setup C++'], name);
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
