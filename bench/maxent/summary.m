% Prints the summary of compare.m's table as Markdown, for
% scripts/bench-maxent.sh to write into docs/performance.md: for each case,
% maxentWeights on 8 threads and on 1, each against its floor on the same
% threads and against the fastest fair peer (fairPeers.m), named with its
% BLAS setting. The whole tables are table.m's.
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

function row = rowOf (results, n, K, peer)
  row = find (results.n == n & results.K == K & strcmp (results.peer, peer), 1);
end

function value = valueOf (results, column, n, K, peer)
  row = rowOf (results, n, K, peer);
  value = NaN;
  if (! isempty (row))
    value = results.(column)(row);
  end
end

function text = ratio (value)
  text = 'n/a';
  if (isfinite (value))
    text = sprintf ('%.3g', value);
  end
end

args = argv ();
if (numel (args) != 1)
  fprintf (2, 'usage: summary.m INPUT.csv\n');
  exit (2);
end
results = readResults (args{1});
peers = fairPeers ();

printf (['| n | K | E | maxentWeights, 8 threads | floor, 8 threads | ÷ floor | ' ...
         'maxentWeights, 1 thread | floor, 1 thread | ÷ floor | fastest fair peer | ' ...
         'peer ÷ ours, 8 threads | peer ÷ ours, 1 thread |\n']);
printf ('| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n');
for c = unique ([results.n results.K], 'rows')'
  [n, K] = deal (c(1), c(2));
  eight = valueOf (results, 'seconds', n, K, 'maxentWeights_8threads');
  one = valueOf (results, 'seconds', n, K, 'maxentWeights_1thread');
  theirs = cellfun (@(peer) valueOf (results, 'seconds', n, K, peer), peers);
  [fastest, which] = min (theirs);     % NaN (not taking part, failed) never wins
  peer = 'n/a';
  if (isfinite (fastest))
    peer = sprintf ('%s: %s', peerLabel (peers{which}), readable (fastest));
  end
  printf ('| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n', power (n), K, ...
          ratio (valueOf (results, 'iterations', n, K, 'floor_1thread')), ...
          readable (eight), readable (valueOf (results, 'seconds', n, K, 'floor_8threads')), ...
          ratio (valueOf (results, 'ratioToFloor', n, K, 'maxentWeights_8threads')), ...
          readable (one), readable (valueOf (results, 'seconds', n, K, 'floor_1thread')), ...
          ratio (valueOf (results, 'ratioToFloor', n, K, 'maxentWeights_1thread')), ...
          peer, ratio (fastest / eight), ratio (fastest / one));
end
