% Prints the tables of compare.m and many.m as Markdown, for
% scripts/bench-octave.sh to write into docs/performance.md:
%   octave-cli table.m calls OCTAVE-BENCH.csv    time per call against n
%   octave-cli table.m many OCTAVE-BENCH-MANY.csv  10,000 targets, n = 3
% The ratios are the peer's time over the MEX call's (calls) or over one
% getLambdaGammaMany call (many).
1;

% 1000000 as 1,000,000.
function text = grouped (n)
  text = sprintf ('%d', n);
  for at = numel (text) - 3:-3:1
    text = [text(1:at) ',' text(at+1:end)];
  end
end

function text = ratio (seconds, ours)
  text = sprintf ('%s (%.3g×)', readable (seconds), seconds / ours);
end

function printRow (cells)
  printf ('| %s |\n', strjoin (cells, ' | '));
end

args = argv ();
if (numel (args) != 2 || ! any (strcmp (args{1}, {'calls', 'many'})))
  fprintf (2, 'usage: table.m calls|many INPUT.csv\n');
  exit (2);
end
% Read by the names of the header, so that a column added to the CSV moves
% nothing here.
file = fopen (args{2}, 'r');
header = strsplit (fgetl (file), ',');
fclose (file);
values = dlmread (args{2}, ',', 1, 0);
column = @(name) values(:, find (strcmp (header, name), 1));

if (strcmp (args{1}, 'calls'))
  printRow ({'n', '`getLambdaGamma.mex`', 'empty MEX', '`fminbnd`', 'scipy bounded', ...
             'scipy `brentq` on the dual'});
  printRow (repmat ({'---'}, 1, 6));
  n = column ('n');
  mex = column ('mex_seconds');
  for r = 1:numel (n)
    printRow ({grouped(n(r)), readable(mex(r)), readable(column ('empty_mex_seconds')(r)), ...
               ratio(column ('fminbnd_seconds')(r), mex(r)), ...
               ratio(column ('scipy_bounded_seconds')(r), mex(r)), ...
               ratio(column ('scipy_brentq_seconds')(r), mex(r))});
  end
else
  many = column ('many_seconds');
  printRow ({sprintf('%s targets, n = %d', grouped (column ('targets')(1)), column ('n')(1)), ...
             'time', 'over one `getLambdaGammaMany` call'});
  printRow (repmat ({'---'}, 1, 3));
  lines = {'one `getLambdaGammaMany` call, the default threads', 'many_seconds'
           'one `getLambdaGammaMany` call, `QEL_NUM_THREADS=1`', 'many_one_thread_seconds'
           'a loop of `getLambdaGamma` calls', 'loop_seconds'
           'a loop of empty MEX calls', 'empty_loop_seconds'
           '`parcellfun` of `getLambdaGamma`, a worker a thread', 'parcellfun_seconds'
           'scipy `brentq` on the dual, a loop', 'scipy_brentq_seconds'};
  for r = 1:rows (lines)
    seconds = column (lines{r, 2})(1);
    printRow ({lines{r, 1}, readable(seconds), sprintf('%.3g', seconds / many(1))});
  end
end
