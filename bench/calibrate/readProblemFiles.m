% [X, d, totals, bounds] = readProblemFiles (DIR)  The problem makeProblem
% wrote.
function [X, d, totals, bounds] = readProblemFiles (dir)
  sizes = dlmread (fullfile (dir, 'size.txt'));
  [n, K] = deal (sizes(1), sizes(2));
  X = readDoubles (fullfile (dir, 'X.bin'), [n K]);
  d = readDoubles (fullfile (dir, 'd.bin'), [n 1]);
  totals = readDoubles (fullfile (dir, 'totals.bin'), [1 K]);
  bounds = readDoubles (fullfile (dir, 'bounds.bin'), [1 2]);
end

function values = readDoubles (path, shape)
  file = fopen (path, 'r');
  values = fread (file, shape, 'double', 0, 'ieee-le');
  fclose (file);
end
