% schools = readApi (FILE)  One of the tables of survey's api data that
% references.R writes (apiclus1.csv, apistrat.csv, apipop.csv), as a struct
% of columns named as in R ("sch.wide" as sch_wide): numbers where every
% field of a column is one (NaN where R has NA), else cell arrays of text.
function schools = readApi (file)
  id = fopen (file, 'r');
  names = strsplit (fgetl (id), ',');
  columns = textscan (id, repmat ('%s', 1, numel (names)), 'Delimiter', ',');
  fclose (id);
  schools = struct ();
  for k = 1:numel (names)
    values = str2double (columns{k});
    numeric = ! any (isnan (values) & ! ismember (columns{k}, {'NaN', 'NA'}));
    if (numeric && ! strcmp (names{k}, 'cds'))   % cds is a code: its leading zeros matter
      schools.(strrep (names{k}, '.', '_')) = values;
    else
      schools.(strrep (names{k}, '.', '_')) = columns{k};
    end
  end
end
