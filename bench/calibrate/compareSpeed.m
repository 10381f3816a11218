% calibrateWeights' speed against R's survey and sampling, in one run on the
% same generated problems (makeProblem), each method with bounds that bind.
%   octave-cli --path <dir of the MEX files> --path bench/calibrate \
%       --path bench/common compareSpeed.m DATA_DIR OUTPUT.csv PEERS.R [quick]
% At n = 1e3, 1e5, 1e6 and K = 5, 20: calibrateWeights (when its MEX file is
% on the path) on 8 threads and on 1, in this process; survey::calibrate and
% sampling::calib (PEERS.R) in an R process started once per problem and
% told over a pipe when to solve, so that every round times every peer once,
% in a rotated order (R's peers in 5 rounds at n = 1e5 and 3 at 1e6, ours in 5 at
% 1e6; 7 rounds otherwise). Each time is the median over the rounds of a batch of
% back-to-back solves lasting at least 0.2 s (or one solve). Each peer's
% weights are checked: the residual (the largest |X(:, k)' w - T_k| over
% sum_i d_i |x_ik|) and the largest |w - w_best| ./ w_best, w_best the
% answer of the same method with the smallest residual. A peer that fails
% is reported as such and the run goes on. "quick": n = 1e3, one round.
% Writes OUTPUT.csv, a row per problem, method and peer.
1;

% The peers of a problem: name, method, where they run (0 here, -1 not
% built, else in the R process), their threads, and their status.
function peers = peersOf (server, rounds, slowRounds)
  peers = struct ('name', {}, 'method', {}, 'server', {}, 'threads', {}, 'rounds', {}, 'status', {});
  ours = 0;
  status = 'ok';
  if (exist ('calibrateWeights') != 3)
    [ours, status] = deal (-1, 'not_built');
  end
  for method = {'raking', 'linear', 'logit'}
    for threads = [8 1]
      peers(end + 1) = struct ('name', sprintf ('calibrateWeights_%dthread%s', threads, 's'(threads > 1)), ...
                               'method', method{1}, 'server', ours, 'threads', threads, 'rounds', rounds, ...
                               'status', status);
    end
  end
  for name = server.peers
    method = regexprep (name{1}, '^[a-z]+_', '');
    if (strcmp (method, 'truncated'))
      method = 'linear';   % bounded linear is sampling's truncated
    end
    peers(end + 1) = struct ('name', name{1}, 'method', method, 'server', 1, 'threads', NaN, ...
                             'rounds', slowRounds, 'status', 'ok');
  end
end

% Seconds per solve over COUNT back-to-back solves by calibrateWeights (the
% call written out, so that no wrapper adds to its time), and one solve's
% weights where COUNT is 0.
function [seconds, w] = runHere (peer, count, X, d, totals, bounds)
  if (count == 0)
    tic ();
    w = calibrateWeights (X, totals, d, 'Method', peer.method, 'Bounds', bounds, 'Threads', peer.threads);
    seconds = toc ();
    return;
  end
  tic ();
  for k = 1:count
    [w, exitflag, output] = calibrateWeights (X, totals, d, 'Method', peer.method, 'Bounds', bounds, ...
                                              'Threads', peer.threads);
  end
  seconds = toc () / count;
end

function values = readDoubles (path, n)
  file = fopen (path, 'r');
  values = fread (file, [n 1], 'double', 0, 'ieee-le');
  fclose (file);
end

function text = field (value)
  text = '';
  if (isfinite (value))
    text = sprintf ('%.6g', value);
  end
end

function peer = failed (peer, message)
  printf ('%s (%s) failed: %s\n', peer.name, peer.method, message);
  peer.status = 'failed';
  peer.server = -1;
end

args = argv ();
if (numel (args) < 3)
  fprintf (2, 'usage: compareSpeed.m DATA_DIR OUTPUT.csv PEERS.R [quick]\n');
  exit (2);
end
[dataDir, csvFile, peersR] = args{1:3};
quick = numel (args) > 3 && strcmp (args{4}, 'quick');
sizes = [1e3 1e5 1e6];
if (quick)
  sizes = 1e3;
end
batchSeconds = 0.2;

results = {};   % n, K, method, peer, seconds, residual, w gap, rounds, status
for n = sizes
  for K = [5 20]
    rounds = 7 - 2 * (n >= 1e6);
    slowRounds = 7 - 2 * (n >= 1e5) - 2 * (n >= 1e6);
    if (quick)
      rounds = slowRounds = 1;
    end
    caseDir = fullfile (dataDir, sprintf ('n%d-K%d', n, K));
    makeProblem (caseDir, n, K);
    [X, d, totals, bounds] = readProblemFiles (caseDir);
    server = startPeerServer ('Rscript', peersR, caseDir);
    peers = peersOf (server, rounds, slowRounds);
    count = numel (peers);

    % One solve each: the weights to check, and the batch size.
    weights = cell (1, count);
    batch = ones (1, count);
    for j = 1:count
      peer = peers(j);
      if (peer.server < 0)
        continue;
      elseif (peer.server == 0)
        try
          [once, weights{j}] = runHere (peer, 0, X, d, totals, bounds);
        catch err
          peers(j) = failed (peer, err.message);
          continue;
        end
      else
        file = fullfile (caseDir, [peer.name '.bin']);
        reply = askPeerServer (server, sprintf ('solve %s %s', peer.name, file));
        if (strncmp (reply, 'failed', 6))
          peers(j) = failed (peer, reply);
          continue;
        end
        once = sscanf (reply, '%f')(2);
        weights{j} = readDoubles (file, n);
        delete (file);
      end
      batch(j) = max (1, min (1000, round (batchSeconds / max (once, 1e-6))));
    end

    times = NaN (rounds, count);
    for r = 1:rounds
      for j = circshift (1:count, 1 - r)
        peer = peers(j);
        if (peer.server < 0 || r > peer.rounds)
          continue;
        elseif (peer.server == 0)
          times(r, j) = runHere (peer, batch(j), X, d, totals, bounds);
        else
          reply = askPeerServer (server, sprintf ('time %s %d', peer.name, batch(j)));
          times(r, j) = str2double (reply);
          if (isnan (times(r, j)))
            peers(j) = failed (peer, reply);
          end
        end
      end
    end
    stopPeerServer (server);

    residuals = NaN (1, count);
    for j = find (! cellfun (@isempty, weights))
      residuals(j) = totalsResidual (X, d, totals, weights{j});
    end
    gaps = NaN (1, count);
    for method = unique ({peers.method})
      same = find (strcmp ({peers.method}, method{1}) & ! isnan (residuals));
      if (! isempty (same))
        [~, best] = min (residuals(same));
        best = weights{same(best)};
        for j = same
          gaps(j) = max (abs (weights{j} - best) ./ abs (best));
        end
      end
    end
    for j = 1:count
      taken = times(! isnan (times(:, j)), j);
      seconds = NaN;
      if (! isempty (taken) && strcmp (peers(j).status, 'ok'))
        seconds = median (taken);
      end
      results(end + 1, :) = {n, K, peers(j).method, peers(j).name, seconds, residuals(j), gaps(j), ...
                             numel(taken), peers(j).status};
      printf ('n %7d  K %2d  %-7s %-26s %10.3g s  residual %8.2g  w gap %8.2g\n', results{end, 1:7});
    end
    fflush (stdout);
  end
end

% Ratios against the faster of R's peers with the same method.
file = fopen (csvFile, 'w');
fprintf (file, 'n,K,method,peer,seconds,ratio_to_faster_r,residual,w_gap,rounds,status\n');
for i = 1:rows (results)
  [n, K, method, peer, seconds, residual, gap, taken, status] = results{i, :};
  same = [results{:, 1}] == n & [results{:, 2}] == K & strcmp (results(:, 3)', method) ...
         & ! strncmp (results(:, 4)', 'calibrateWeights', 16);
  faster = min ([results{same, 5}]);
  fprintf (file, '%d,%d,%s,%s,%s,%s,%s,%s,%d,%s\n', n, K, method, peer, field (seconds), ...
           field (seconds / faster), field (residual), field (gap), taken, status);
end
fclose (file);
printf ('written: %s\n', csvFile);
