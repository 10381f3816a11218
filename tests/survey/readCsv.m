% [columns, header, values] = readCsv (path, hasHeader)
%   A CSV file as survey_reference.R writes it (no quoting, NA for a
%   missing number): columns a struct of its columns, each numeric where
%   every entry is a number or NA and a cell array of text otherwise, under
%   its header's name with each character a field name cannot hold written
%   as '_'; header the names as written; values the numbers as a matrix
%   (NaN for text). Without a header (hasHeader false) only values.
function [columns, header, values] = readCsv (path, hasHeader)
  if (nargin < 2)
    hasHeader = true;
  end
  text = fileread (path);
  lines = regexp (text, '\r?\n', 'split');
  lines = lines(~ cellfun ('isempty', lines));
  header = {};
  if (hasHeader)
    header = strsplit (lines{1}, ',');
    lines = lines(2:end);
  end
  fields = regexp (lines, ',', 'split');
  fields = vertcat (fields{:});
  values = str2double (fields);
  columns = struct ();
  for k = 1:numel (header)
    name = regexprep (header{k}, '[^A-Za-z0-9_]', '_');
    if (all (~ isnan (values(:, k)) | strcmp (fields(:, k), 'NA')))
      columns.(name) = values(:, k);
    else
      columns.(name) = fields(:, k);
    end
  end
end
