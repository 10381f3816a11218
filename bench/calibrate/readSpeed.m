% results = readSpeed (CSV)  The table compareSpeed.m writes, as a struct of columns
% (n, K, method, peer, seconds, ratio, residual, wGap, rounds, status);
% unknown figures are NaN.
function results = readSpeed (path)
  file = fopen (path, 'r');
  fgetl (file);   % the header
  columns = textscan (file, '%f %f %s %s %f %f %f %f %f %s', 'Delimiter', ',', 'EmptyValue', NaN);
  fclose (file);
  names = {'n', 'K', 'method', 'peer', 'seconds', 'ratio', 'residual', 'wGap', 'rounds', 'status'};
  results = cell2struct (columns, names, 2);
end
