% The cases references.R wrote into DIR (cases.csv), as a struct array with
% the fields id, data, margins, bounds, L, U, method; with IDS, only those.
function cases = readCases (dir, ids)
  file = fopen (fullfile (dir, 'cases.csv'), 'r');
  columns = textscan (file, '%s %s %f %s %f %f %s', 'Delimiter', ',', 'HeaderLines', 1);
  fclose (file);
  cases = struct ('id', columns{1}, 'data', columns{2}, 'margins', num2cell (columns{3}), ...
                  'bounds', columns{4}, 'L', num2cell (columns{5}), 'U', num2cell (columns{6}), ...
                  'method', columns{7});
  if (nargin > 1)
    [found, where] = ismember (ids, {cases.id});
    if (! all (found))
      error ('readCases: no such case: %s', strjoin (ids(! found), ' '));
    end
    cases = cases(where);
  end
end
