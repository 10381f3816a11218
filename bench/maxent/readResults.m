% results = readResults (CSV)  The table compare.m writes, as a struct of
% columns (n, K, prior, peer, seconds, ratio, ratioToFloor, residual,
% iterations, perIteration, pGap, rounds, status); unknown figures are NaN.
function results = readResults (path)
  file = fopen (path, 'r');
  fgetl (file);   % the header
  columns = textscan (file, '%f %f %s %s %f %f %f %f %f %f %f %f %s', 'Delimiter', ',', 'EmptyValue', NaN);
  fclose (file);
  names = {'n', 'K', 'prior', 'peer', 'seconds', 'ratio', 'ratioToFloor', 'residual', 'iterations', ...
           'perIteration', 'pGap', 'rounds', 'status'};
  results = cell2struct (columns, names, 2);
end
