% maxentWeights' penalised fit against scipy's trust-exact on the same
% penalised dual, in one run on the data compare.m generates.
%   octave-cli --path <dir of the MEX files> --path bench/maxent \
%       --path bench/common penalised.m DATA_DIR OUTPUT.md PENALISED_PEERS.py [quick]
% For n = 1e5 and 1e6 and K = 5 and 20, makeCase writes the problem; sigma
% is a tenth of each feature's standard deviation and theta 0.01, where
% the penalty pulls the means visibly off the targets. Peers: maxentWeights
% with 'Sigma' and 'Theta' on 8 threads in this process, scipy's
% trust-exact on the penalised dual (PENALISED_PEERS.py, F as K x n) in two
% processes, OpenBLAS on 1 thread and on 8. At n = 1e6, K = 20 also a scan
% of 10 thetas (10^1 down to 10^-3.5) in one call, and one exact
% maxentWeights solve of the same F, targets and prior, both on 8 threads.
% Each round times every peer once, in a rotated order, as a batch of
% back-to-back solves; each time is the median over the rounds. Each
% weighting is checked: scipy's largest |p - p_ours| relative to max
% (p_ours), and ours against its optimum condition (the largest
% |t - p'f - theta sigma^2 lambda| over each feature's range). "quick"
% runs n = 1e5 only, one round. Writes OUTPUT.md, a table.
1;

function [p, extra] = solveHere (peer, F, prior, targets, sigma, theta, scan)
  switch (peer)
    case 'maxentWeights_penalised'
      [p, lambda, exitflag, output] = maxentWeights (F, targets, prior, 'Sigma', sigma, 'Theta', theta, 'Threads', 8);
      extra = struct ('iterations', output.iterations, 'flags', exitflag, 'lambda', lambda, 'theta', theta, ...
                      'chi2', output.chi2);
    case 'maxentWeights_scan'
      [p, lambda, exitflag, output] = maxentWeights (F, targets, prior, 'Sigma', sigma, 'Theta', scan, 'Threads', 8);
      extra = struct ('iterations', sum ([output.iterations]), 'flags', exitflag, 'lambda', lambda, 'theta', scan, ...
                      'chi2', [output.chi2]);
    case 'maxentWeights_exact'
      [p, lambda, exitflag, output] = maxentWeights (F, targets, prior, 'Threads', 8);
      extra = struct ('iterations', output.iterations, 'flags', exitflag, 'lambda', [], 'theta', [], 'chi2', NaN);
  end
end

% Seconds per solve over count back-to-back calls, the calls written out.
function seconds = timeHere (peer, count, F, prior, targets, sigma, theta, scan)
  switch (peer)
    case 'maxentWeights_penalised'
      tic ();
      for k = 1:count
        [p, lambda, exitflag, output] = maxentWeights (F, targets, prior, 'Sigma', sigma, 'Theta', theta, 'Threads', 8);
      end
      seconds = toc () / count;
    case 'maxentWeights_scan'
      tic ();
      for k = 1:count
        [p, lambda, exitflag, output] = maxentWeights (F, targets, prior, 'Sigma', sigma, 'Theta', scan, 'Threads', 8);
      end
      seconds = toc () / count;
    case 'maxentWeights_exact'
      tic ();
      for k = 1:count
        [p, lambda, exitflag, output] = maxentWeights (F, targets, prior, 'Threads', 8);
      end
      seconds = toc () / count;
  end
end

function server = startServer (blasThreads, varargin)
  names = {'OPENBLAS_NUM_THREADS', 'OMP_NUM_THREADS'};
  cellfun (@(name) setenv (name, blasThreads), names);
  server = startPeerServer (varargin{:});
  cellfun (@unsetenv, names);
end

function values = readDoubles (path, n)
  file = fopen (path, 'r');
  values = fread (file, [n 1], 'double', 0, 'ieee-le');
  fclose (file);
end

% The largest miss of the optimum condition over the thetas, in ranges.
function worst = conditionMiss (P, F, targets, sigma, extra)
  span = max (F) - min (F);
  span(span == 0) = 1;
  worst = 0;
  for j = 1:columns (P)
    miss = abs (targets - P(:, j)' * F - extra.theta(j) * sigma .^ 2 .* extra.lambda(:, j)') ./ span;
    worst = max (worst, max (miss));
  end
end

args = argv ();
[dataDir, output, peersPy] = deal (args{1:3});
quick = numel (args) > 3 && strcmp (args{4}, 'quick');
unsetenv ('QEL_NUM_THREADS');
theta = 0.01;
scan = 10 .^ (1:-0.5:-3.5);
sizes = [1e5 5; 1e5 20; 1e6 5; 1e6 20];
rounds = 5;
if (quick)
  sizes = sizes(sizes(:, 1) == 1e5, :);
  rounds = 1;
end
batchSeconds = 0.5;
lines = {};
scanLine = '';
for c = 1:rows (sizes)
  [n, K] = deal (sizes(c, 1), sizes(c, 2));
  caseDir = fullfile (dataDir, sprintf ('n%d-K%d', n, K));
  makeCase (caseDir, n, K);
  [F, prior, targets] = readCase (caseDir);
  sigma = 0.1 * std (F);
  sigmaWords = strjoin (arrayfun (@(s) sprintf ('%.17g', s), sigma, 'UniformOutput', false), ' ');
  servers = {};
  for blas = {'1', '8'}
    servers{end + 1} = startServer (blas{1}, '/usr/bin/python3', peersPy, caseDir, ['_blas' blas{1}], ...
                                    sprintf ('%.17g', theta), strsplit (sigmaWords, ' '){:});
  end
  peers = {'maxentWeights_penalised', 'scipy_trust_exact_penalised_blas1', 'scipy_trust_exact_penalised_blas8'};
  where = [0 1 2];
  if (n == 1e6 && K == 20)
    peers = [peers, {'maxentWeights_scan', 'maxentWeights_exact'}];
    where = [where 0 0];
  end
  count = numel (peers);
  weights = cell (1, count);
  extras = cell (1, count);
  iterations = NaN (1, count);
  batch = ones (1, count);
  for j = 1:count
    if (where(j) == 0)
      tic ();
      [weights{j}, extras{j}] = solveHere (peers{j}, F, prior, targets, sigma, theta, scan);
      once = toc ();
      iterations(j) = extras{j}.iterations;
    else
      file = fullfile (caseDir, [peers{j} '.bin']);
      reply = sscanf (askPeerServer (servers{where(j)}, sprintf ('solve %s %s', peers{j}, file)), '%f');
      [iterations(j), once] = deal (reply(1), reply(2));
      weights{j} = readDoubles (file, n);
      delete (file);
    end
    batch(j) = max (1, min (100, round (batchSeconds / max (once, 1e-6))));
  end
  times = NaN (rounds, count);
  for r = 1:rounds
    for j = circshift (1:count, 1 - r)
      if (where(j) == 0)
        times(r, j) = timeHere (peers{j}, batch(j), F, prior, targets, sigma, theta, scan);
      else
        times(r, j) = str2double (askPeerServer (servers{where(j)}, sprintf ('time %s %d', peers{j}, batch(j))));
      end
    end
  end
  cellfun (@stopPeerServer, servers);
  seconds = median (times, 1);
  ours = weights{1};
  for j = 1:count
    gap = '';
    miss = '';
    flags = '';
    if (where(j) > 0)
      gap = sprintf ('%.1e', max (abs (weights{j} - ours)) / max (ours));
    elseif (! isempty (extras{j}.lambda))
      miss = sprintf ('%.1e', conditionMiss (weights{j}, F, targets, sigma, extras{j}));
      flags = mat2str (extras{j}.flags);
    else
      flags = mat2str (extras{j}.flags);
    end
    ratio = seconds(j) / seconds(1);
    lines{end + 1} = sprintf ('| %g | %d | %s | %.4g | %.2f | %d | %d | %s | %s | %s |', n, K, peers{j}, ...
                              1e3 * seconds(j), ratio, iterations(j), rows (times), flags, miss, gap);
  end
  if (n == 1e6 && K == 20)
    scanLine = sprintf (['The scan of %d thetas took %.4g ms, %.2f times the one exact solve (%.4g ms); ' ...
                         'its chi2 from %.3g at theta %g to %.3g at theta %g.'], numel (scan), 1e3 * seconds(4), ...
                        seconds(4) / seconds(5), 1e3 * seconds(5), extras{4}.chi2(1), scan(1), extras{4}.chi2(end), scan(end));
  end
  fprintf ('%s\n', lines{end - count + 1:end});
  fflush (stdout);
end

file = fopen (output, 'w');
fprintf (file, '| n | K | peer | median ms | vs ours | iterations | rounds | exit flags | condition miss | p gap |\n');
fprintf (file, '|---|---|---|---|---|---|---|---|---|---|\n');
fprintf (file, '%s\n', lines{:});
fprintf (file, '\n%s\n', scanLine);
fclose (file);
