% Writes the table of compare.m as Markdown, docs/maxent-bench.md, which
% docs/performance.md links (summary.m writes the summary it shows): time
% per solve with its ratio to the fastest fair peer, the residuals, the
% K = 1 problem with a uniform prior, and the floor's passes.
%   octave-cli --path bench/maxent table.m INPUT.csv OUTPUT.md [NOTES.txt]
% NOTES.txt (the machine, the versions) is copied under the heading.
1;

% The row of a case and peer, or 0 where the peer does not take part.
function row = rowOf (results, n, K, peer)
  row = find (results.n == n & results.K == K & strcmp (results.peer, peer), 1);
  if (isempty (row))
    row = 0;
  end
end

% What a row without figures means: not built, or failed.
function text = missing (results, row)
  text = 'n/a';
  if (strcmp (results.status{row}, 'failed'))
    text = 'failed';
  end
end

function text = timeCell (results, row, withRatio)
  if (row == 0)
    text = '—';
  elseif (! isfinite (results.seconds(row)))
    text = missing (results, row);
  elseif (withRatio)
    text = sprintf ('%s (%.3g×)', readable (results.seconds(row)), results.ratio(row));
  else
    text = readable (results.seconds(row));
  end
end

function text = residualCell (results, row)
  if (row == 0)
    text = '—';
  elseif (! isfinite (results.residual(row)))
    text = missing (results, row);
  elseif (isfinite (results.iterations(row)))
    text = sprintf ('%.2g (%d it.)', results.residual(row), results.iterations(row));
  else
    text = sprintf ('%.2g', results.residual(row));
  end
end

function text = ratioCell (results, row, column)
  text = 'n/a';
  if (row > 0 && isfinite (results.(column)(row)))
    text = sprintf ('%.3g', results.(column)(row));
  end
end

function printRow (file, cells)
  fprintf (file, '| %s |\n', strjoin (cells, ' | '));
end

function printHeader (file, cells)
  printRow (file, cells);
  printRow (file, repmat ({'---'}, 1, numel (cells)));
end

args = argv ();
if (numel (args) < 2)
  fprintf (2, 'usage: table.m INPUT.csv OUTPUT.md [NOTES.txt]\n');
  exit (2);
end
results = readResults (args{1});
cases = unique ([results.n results.K], 'rows');
solvers = [{'maxentWeights_8threads', 'maxentWeights_1thread'}, fairPeers()];
labels = cellfun (@peerLabel, solvers, 'uniformoutput', false);
floors = {'floor_8threads', 'floor_1thread'};
floorLabels = {'floor, 8 threads', 'floor, 1 thread'};

file = fopen (args{2}, 'w');
fprintf (file, '# maxentWeights against its peers\n\n');
fprintf (file, ['Written by `scripts/bench-maxent.sh` (`bench/maxent/`) from `docs/maxent-bench.csv`; ' ...
                'the plot is `docs/maxent-bench.png`.\n\n']);
if (numel (args) > 2)
  fprintf (file, '%s\n', fileread (args{3}));
end
fprintf (file, ['The problem: p_i ∝ q_i exp(λᵀf_i), Σp = 1, Σp f = t, with a lognormal prior q, features ' ...
                'of mixed kinds (0/1 dummies, skewed, offset) and targets that are means under random ' ...
                'positive weights. Every peer reads the same generated files; numpy and scipy hold F as ' ...
                'K × n (each feature contiguous), and run in two processes, OpenBLAS on 1 thread and on ' ...
                '8; R and Octave run with OpenBLAS as Debian ships it. Times are medians over ' ...
                'interleaved rounds of back-to-back solves; the ratio is to the fastest fair peer (not ' ...
                'maxentWeights, not a floor) on the same case; "n/a": not built or not measured; "—": ' ...
                'the peer does not take part at that K; "failed": the peer stopped with an error ' ...
                '(the run''s log says which).\n\n']);

fprintf (file, '## Time per solve\n\n');
printHeader (file, [{'n', 'K'}, labels, floorLabels]);
for c = 1:rows (cases)
  [n, K] = deal (cases(c, 1), cases(c, 2));
  cells = {sprintf('%d', n), sprintf('%d', K)};
  for j = 1:numel (solvers)
    cells{end + 1} = timeCell (results, rowOf (results, n, K, solvers{j}), true);
  end
  for j = 1:numel (floors)
    cells{end + 1} = timeCell (results, rowOf (results, n, K, floors{j}), false);
  end
  printRow (file, cells);
end

fprintf (file, ['\n## Residual\n\nThe largest |Σ p f_k − t_k| relative to the range of feature k, with the ' ...
                'iterations where the peer reports them.\n\n']);
printHeader (file, [{'n', 'K'}, labels]);
for c = 1:rows (cases)
  [n, K] = deal (cases(c, 1), cases(c, 2));
  cells = {sprintf('%d', n), sprintf('%d', K)};
  for j = 1:numel (solvers)
    cells{end + 1} = residualCell (results, rowOf (results, n, K, solvers{j}));
  end
  printRow (file, cells);
end

uniform = {'maxentWeights_uniform', 'getLambdaGamma_uniform', 'numpy_newton_uniform_blas1', ...
           'numpy_newton_uniform_blas8'};
uniformLabels = cellfun (@peerLabel, uniform, 'uniformoutput', false);
fprintf (file, ['\n## K = 1 with a uniform prior\n\n`getLambdaGamma` takes no prior, so at K = 1 it ' ...
                'is timed on the same feature and target with a uniform prior, beside numpy''s Newton ' ...
                'and maxentWeights on that problem; its time is the call alone (λ and γ), the others ' ...
                'also form the weights. Ratios are to the fastest of getLambdaGamma and numpy Newton.\n\n']);
residualLabels = cellfun (@(label) ['residual: ' label], uniformLabels, 'uniformoutput', false);
printHeader (file, [{'n'}, uniformLabels, residualLabels]);
for n = unique (results.n)'
  rowsOf = cellfun (@(peer) rowOf (results, n, 1, peer), uniform);
  cells = [{sprintf('%d', n)}, arrayfun(@(row) timeCell (results, row, true), rowsOf, 'uniformoutput', false), ...
           arrayfun(@(row) residualCell (results, row), rowsOf, 'uniformoutput', false)];
  printRow (file, cells);
end

passes = {'floor_copy', 'floor_exp_1', 'floor_read_1', 'floor_moments_1', 'floor_exp_8', 'floor_read_8', ...
          'floor_moments_8', 'floor_1thread', 'floor_8threads'};
fprintf (file, ['\n## The floor\n\nThe floor of a solve on T threads is the host''s copy of the n × 1 ' ...
                'result (an empty MEX file returning one) plus E times one `expArray` pass over n values ' ...
                'and the larger of one read of F and the pass forming the K(K+1)/2 moments of each row at ' ...
                'the rate of OpenBLAS''s `dsyrk` (on T of its threads, measured on an 8192 × 512 block), each ' ...
                'pass at the faster of 1 and T threads (`bench/maxent/floorPasses.cpp`: a team started ' ...
                'once, held at a barrier between passes). E is one more than the iterations of numpy''s ' ...
                'Newton on the same problem.\n\n']);
printHeader (file, {'n', 'K', 'E', 'copy', 'exp, 1 thread', 'read, 1', 'moments, 1', 'exp, 8 threads', ...
                    'read, 8', 'moments, 8', 'floor, 1 thread', 'floor, 8 threads', 'maxentWeights ÷ floor, 1', ...
                    'maxentWeights ÷ floor, 8'});
for c = 1:rows (cases)
  [n, K] = deal (cases(c, 1), cases(c, 2));
  rowsOf = cellfun (@(peer) rowOf (results, n, K, peer), passes);
  cells = [{sprintf('%d', n), sprintf('%d', K), ratioCell(results, rowOf(results, n, K, 'floor_1thread'), 'iterations')}, ...
           arrayfun(@(row) timeCell (results, row, false), rowsOf, 'uniformoutput', false), ...
           {ratioCell(results, rowOf(results, n, K, 'maxentWeights_1thread'), 'ratioToFloor'), ...
            ratioCell(results, rowOf(results, n, K, 'maxentWeights_8threads'), 'ratioToFloor')}];
  printRow (file, cells);
end
fclose (file);
printf ('written: %s\n', args{2});
