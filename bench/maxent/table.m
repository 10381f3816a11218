% Writes the table of compare.m as Markdown, docs/maxent-bench.md, which
% docs/performance.md links (summary.m writes the summary it shows): time
% per solve with its ratio to the fastest peer, the residuals, the K = 1
% problem with a uniform prior, and maxentWeights's time per iteration
% against the floors.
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
solvers = {'maxentWeights', 'maxentWeights_8threads', 'maxentWeights_1thread', 'survey_calibrate', ...
           'sampling_calib', 'octave_fminunc', 'scipy_trust_exact', 'numpy_newton'};
labels = {'maxentWeights', 'maxentWeights, 8 threads', 'maxentWeights, 1 thread', 'survey::calibrate', ...
          'sampling::calib', 'fminunc', 'scipy trust-exact', 'numpy Newton'};
floors = {'floor_covariance_cxx_1thread', 'floor_covariance_numpy'};
floorLabels = {'floor: C++ pass, 1 thread', 'floor: numpy (F w)''F'};

file = fopen (args{2}, 'w');
fprintf (file, '# maxentWeights against its peers\n\n');
fprintf (file, ['Written by `scripts/bench-maxent.sh` (`bench/maxent/`) from `docs/maxent-bench.csv`; ' ...
                'the plot is `docs/maxent-bench.png`.\n\n']);
if (numel (args) > 2)
  fprintf (file, '%s\n', fileread (args{3}));
end
fprintf (file, ['The problem: p_i ∝ q_i exp(λᵀf_i), Σp = 1, Σp f = t, with a lognormal prior q, features ' ...
                'of mixed kinds (0/1 dummies, skewed, offset) and targets that are means under random ' ...
                'positive weights. Every peer reads the same generated files. Times are medians over ' ...
                'interleaved rounds of back-to-back solves; the ratio is to the fastest peer (not ' ...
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

uniform = {'maxentWeights_uniform', 'getLambdaGamma_uniform', 'numpy_newton_uniform'};
fprintf (file, ['\n## K = 1 with a uniform prior\n\n`getLambdaGamma` takes no prior, so at K = 1 it ' ...
                'is timed on the same feature and target with a uniform prior, beside numpy''s Newton ' ...
                'and maxentWeights on that problem; its time is the call alone (λ and γ), the others ' ...
                'also form the weights. Ratios are to the faster of getLambdaGamma and numpy Newton.\n\n']);
printHeader (file, {'n', 'maxentWeights', 'getLambdaGamma', 'numpy Newton', ...
                    'residual: maxentWeights', 'getLambdaGamma', 'numpy Newton'});
for n = unique (results.n)'
  rowsOf = cellfun (@(peer) rowOf (results, n, 1, peer), uniform);
  cells = [{sprintf('%d', n)}, arrayfun(@(row) timeCell (results, row, true), rowsOf, 'uniformoutput', false), ...
           arrayfun(@(row) residualCell (results, row), rowsOf, 'uniformoutput', false)];
  printRow (file, cells);
end

fprintf (file, ['\n## One iteration against one pass that forms the K × K weighted covariance\n\n' ...
                'maxentWeights''s time divided by its iterations, beside the floors: a C++ pass over ' ...
                'the rows on one thread (`bench/maxent/covariancePass.cpp`) and numpy''s (F w)ᵀF ' ...
                'through BLAS (on the threads the note above gives).\n\n']);
printHeader (file, {'n', 'K', 'iterations', 'per iteration', 'per iteration, 1 thread', floorLabels{:}, ...
                    '1 thread ÷ C++ floor'});
for c = 1:rows (cases)
  [n, K] = deal (cases(c, 1), cases(c, 2));
  ours = rowOf (results, n, K, 'maxentWeights');
  single = rowOf (results, n, K, 'maxentWeights_1thread');
  floorRows = cellfun (@(peer) rowOf (results, n, K, peer), floors);
  cells = {sprintf('%d', n), sprintf('%d', K), 'n/a', 'n/a', 'n/a', ...
           timeCell(results, floorRows(1), false), timeCell(results, floorRows(2), false), 'n/a'};
  if (ours > 0 && isfinite (results.iterations(ours)))
    cells{3} = sprintf ('%d', results.iterations(ours));
    cells{4} = readable (results.perIteration(ours));
  end
  if (single > 0 && isfinite (results.perIteration(single)))
    cells{5} = readable (results.perIteration(single));
    if (floorRows(1) > 0)
      cells{8} = sprintf ('%.2f', results.perIteration(single) / results.seconds(floorRows(1)));
    end
  end
  printRow (file, cells);
end
fclose (file);
printf ('written: %s\n', args{2});
