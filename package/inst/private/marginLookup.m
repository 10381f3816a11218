% column = marginLookup (caller, data, name)
%   The column of data named name: the field of that name, or where field
%   names cannot hold R's characters (a dot, in MATLAB) the field with each
%   such character written as an underscore (api.stu as api_stu). Errors
%   qel:CALLER:missingVariable where data has neither.
function column = marginLookup (caller, data, name)
  fields = fieldnames (data);
  found = find (strcmp (name, fields), 1);
  if (isempty (found))
    found = find (strcmp (regexprep (name, '[^A-Za-z0-9_]', '_'), fields), 1);
  end
  if (isempty (found))
    error (['qel:' caller ':missingVariable'], '%s: no column "%s" in the data', caller, name);
  end
  column = data.(fields{found});
end
