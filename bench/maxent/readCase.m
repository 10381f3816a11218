% [F, prior, targets] = readCase (DIR)  Reads the problem makeCase wrote.
function [F, prior, targets] = readCase (dir)
  sizes = dlmread (fullfile (dir, 'size.txt'));
  n = sizes(1);
  K = sizes(2);
  F = readDoubles (fullfile (dir, 'F.bin'), [n K]);
  prior = readDoubles (fullfile (dir, 'prior.bin'), [n 1]);
  targets = readDoubles (fullfile (dir, 'targets.bin'), [1 K]);
end

function values = readDoubles (path, shape)
  file = fopen (path, 'r');
  values = fread (file, shape, 'double', 0, 'ieee-le');
  fclose (file);
end
