% Prints the summary of compare.m's table as Markdown, for
% scripts/bench-maxent.sh to write into docs/performance.md: for each case,
% maxentWeights on 8 threads and on 1, the fastest peer (not a floor), and
% how many times faster than that peer maxentWeights is on each. The whole
% table is table.m's.
%   octave-cli --path bench/maxent summary.m INPUT.csv
1;

% A figure of K, n: 1000000 as 1e6.
function text = power (n)
  e = round (log10 (n));
  if (n == 10 ^ e)
    text = sprintf ('1e%d', e);
  else
    text = sprintf ('%d', n);
  end
end

function seconds = secondsOf (results, n, K, peer)
  row = find (results.n == n & results.K == K & strcmp (results.peer, peer), 1);
  seconds = NaN;
  if (! isempty (row))
    seconds = results.seconds(row);
  end
end

function text = times (peer, ours)
  text = 'n/a';
  if (isfinite (peer) && isfinite (ours))
    text = sprintf ('%.3g', peer / ours);
  end
end

args = argv ();
if (numel (args) != 1)
  fprintf (2, 'usage: summary.m INPUT.csv\n');
  exit (2);
end
results = readResults (args{1});
peers = {'survey_calibrate', 'sampling_calib', 'octave_fminunc', 'scipy_trust_exact', 'numpy_newton'};
labels = {'`survey::calibrate`', '`sampling::calib`', '`fminunc`', 'scipy trust-exact', 'numpy Newton'};

printf ('| n | K | maxentWeights, 8 threads | 1 thread | fastest peer | × on 8 threads | × on 1 |\n');
printf ('| --- | --- | --- | --- | --- | --- | --- |\n');
for c = unique ([results.n results.K], 'rows')'
  [n, K] = deal (c(1), c(2));
  eight = secondsOf (results, n, K, 'maxentWeights_8threads');
  one = secondsOf (results, n, K, 'maxentWeights_1thread');
  theirs = cellfun (@(peer) secondsOf (results, n, K, peer), peers);
  [fastest, which] = min (theirs);     % NaN (not taking part, failed) never wins
  peer = 'n/a';
  if (isfinite (fastest))
    peer = sprintf ('%s %s', labels{which}, readable (fastest));
  end
  printf ('| %s | %d | %s | %s | %s | %s | %s |\n', power (n), K, readable (eight), readable (one), ...
          peer, times (fastest, eight), times (fastest, one));
end
