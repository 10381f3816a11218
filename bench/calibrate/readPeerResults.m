% R's outcomes of the cases run (results.tsv in DIR), as a struct array with
% the fields id, peer, call, status, seconds, message and w (the weights, []
% where the peer returned none).
function results = readPeerResults (dir)
  file = fopen (fullfile (dir, 'results.tsv'), 'r');
  fgetl (file);   % the header
  results = struct ('id', {}, 'peer', {}, 'call', {}, 'status', {}, 'seconds', {}, 'message', {}, 'w', {});
  while (ischar (line = fgetl (file)))
    fields = [strsplit(line, "\t", 'CollapseDelimiters', false), {''}];   % an empty message is a missing last field
    row = cell2struct (fields(1:6), {'id', 'peer', 'call', 'status', 'seconds', 'message'}, 2);
    row.seconds = str2double (row.seconds);
    row.w = [];
    weights = fullfile (dir, 'weights', [row.id '-' row.peer '.csv']);
    if (exist (weights, 'file'))
      row.w = dlmread (weights, ',', 1, 0);
    end
    results(end + 1) = row;
  end
  fclose (file);
end
