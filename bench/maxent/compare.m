% maxentWeights against its peers, in one run on the same generated data.
%   octave-cli --path <dir of the MEX files> --path bench/maxent --path bench/common \
%       compare.m DATA_DIR OUTPUT.csv PEERS.py PEERS.R [quick]
% For each n and K, makeCase writes the problem into DATA_DIR; every peer
% reads those files: maxentWeights (when its MEX file is on the path, at the
% default thread count, 8 threads and 1), Octave's fminunc on the dual and,
% at K = 1 with a uniform prior, getLambdaGamma, in this process; R's
% survey::calibrate and sampling::calib (PEERS.R) and numpy's and scipy's
% (PEERS.py) in a process each, started once per case and told over a pipe
% when to solve, so that every round times every peer once (in a rotated
% order). Each time is the median over the rounds of a batch of back-to-back
% solves. Each peer's weights are checked in this process: the largest
% |sum p f_k - t_k| relative to the range of feature k, and the largest
% |p - p_best| relative to max (p_best), p_best being the answer with the
% smallest residual. A peer that fails (an error, or a peer process's
% "failed" reply) is reported as failed and the run goes on. "quick" runs
% only n = 1e3, one round.
% Writes OUTPUT.csv, one row per case and peer.
1;

% The dual of the problem, log sum q_i exp (lambda'g_i) over the centred
% features g_i, with its gradient, the largest exponent subtracted first.
function [value, gradient] = dual (lambda, centred, prior)
  exponent = centred * lambda;
  top = max (exponent);
  weights = prior .* exp (exponent - top);
  total = sum (weights);
  value = top + log (total);
  gradient = (centred' * weights) / total;
end

% The features centred on the targets, in units of their range, as the
% dual peers are given them.
function centred = centredFeatures (F, targets)
  span = max (F) - min (F);
  span(span == 0) = 1;
  centred = (F - targets) ./ span;
end

% Tolerances below 1e-14 buy no accuracy: fminunc's steps then stall at
% residuals of 1e-8 to 1e-9 of the range, the dual's value changing below
% its rounding.
function [p, iterations] = fminuncSolve (F, prior, targets)
  centred = centredFeatures (F, targets);
  options = optimset ('GradObj', 'on', 'TolFun', 1e-14, 'TolX', 1e-14, 'MaxIter', 400);
  [lambda, ~, ~, output] = fminunc (@(l) dual (l, centred, prior), zeros (columns (F), 1), options);
  exponent = centred * lambda;
  p = prior .* exp (exponent - max (exponent));
  p = p / sum (p);
  iterations = output.iterations;
end

function setThreads (peer)
  switch (peer)
    case 'maxentWeights_8threads'
      setenv ('QEL_NUM_THREADS', '8');
    case 'maxentWeights_1thread'
      setenv ('QEL_NUM_THREADS', '1');
    otherwise
      unsetenv ('QEL_NUM_THREADS');
  end
end

% One solve by a peer of this process, with its weights.
function [p, iterations] = solveHere (peer, F, prior, targets)
  iterations = NaN;
  setThreads (peer);
  switch (peer)
    case {'maxentWeights', 'maxentWeights_8threads', 'maxentWeights_1thread'}
      [p, ~, ~, output] = maxentWeights (F, targets, prior);
      iterations = output.iterations;
    case 'maxentWeights_uniform'
      [p, ~, ~, output] = maxentWeights (F, targets);
      iterations = output.iterations;
    case 'octave_fminunc'
      [p, iterations] = fminuncSolve (F, prior, targets);
    case 'getLambdaGamma_uniform'
      [lambda, gamma] = getLambdaGamma (targets, F, rows (F));
      p = gamma * exp (lambda * F);
    case 'floor_covariance_cxx_1thread'
      covariancePass (F, prior);
      p = [];
  end
  unsetenv ('QEL_NUM_THREADS');
end

% Seconds per solve over `count` back-to-back solves; the MEX calls are
% written out so that no wrapper adds to the call being timed.
function seconds = timeHere (peer, count, F, prior, targets)
  n = rows (F);
  setThreads (peer);
  switch (peer)
    case {'maxentWeights', 'maxentWeights_8threads', 'maxentWeights_1thread'}
      tic ();
      for k = 1:count
        [p, lambda, exitflag, output] = maxentWeights (F, targets, prior);
      end
      seconds = toc () / count;
    case 'maxentWeights_uniform'
      tic ();
      for k = 1:count
        [p, lambda, exitflag, output] = maxentWeights (F, targets);
      end
      seconds = toc () / count;
    case 'octave_fminunc'
      tic ();
      for k = 1:count
        [p, iterations] = fminuncSolve (F, prior, targets);
      end
      seconds = toc () / count;
    case 'getLambdaGamma_uniform'
      tic ();
      for k = 1:count
        [lambda, gamma] = getLambdaGamma (targets, F, n);
      end
      seconds = toc () / count;
    case 'floor_covariance_cxx_1thread'
      tic ();
      for k = 1:count
        S = covariancePass (F, prior);
      end
      seconds = toc () / count;
  end
  unsetenv ('QEL_NUM_THREADS');
end

function values = readDoubles (path, n)
  file = fopen (path, 'r');
  values = fread (file, [n 1], 'double', 0, 'ieee-le');
  fclose (file);
end

function value = residual (p, F, targets)
  span = max (F) - min (F);
  span(span == 0) = 1;
  value = max (abs (p' * F - targets) ./ span);
end

% The peers of one case: name, the prior they solve with, where they run
% (0 here, -1 nowhere, else the index of the server), how many rounds they
% get and their status (ok, not_built, failed).
function peers = peersOf (K, servers, rounds, slowRounds)
  peers = struct ('name', {}, 'problem', {}, 'server', {}, 'rounds', {}, 'status', {});
  add = @(peers, name, problem, server, r) [peers, struct('name', name, 'problem', problem, 'server', server, ...
                                                         'rounds', r, 'status', statusOf (server))];
  ours = 0;
  if (exist ('maxentWeights') != 3)
    ours = -1;   % not built: a row without figures
  end
  names = {'maxentWeights', 'maxentWeights_8threads', 'maxentWeights_1thread'};
  for j = 1:numel (names)
    peers = add (peers, names{j}, 'lognormal', ours, rounds);
  end
  if (K == 1)
    peers = add (peers, 'maxentWeights_uniform', 'uniform', ours, rounds);
  end
  peers = add (peers, 'octave_fminunc', 'lognormal', 0, rounds);
  for s = 1:numel (servers)
    for j = 1:numel (servers{s}.peers)
      name = servers{s}.peers{j};
      problem = 'lognormal';
      if (numel (strfind (name, 'uniform')) > 0)
        problem = 'uniform';
      end
      r = rounds;
      if (strcmp (name, 'survey_calibrate'))
        r = slowRounds;
      end
      peers = add (peers, name, problem, s, r);
    end
  end
  if (K == 1)
    peers = add (peers, 'getLambdaGamma_uniform', 'uniform', 0, rounds);
  end
  peers = add (peers, 'floor_covariance_cxx_1thread', 'lognormal', 0, rounds);
end

% A CSV field: empty where the figure is unknown.
function text = field (value)
  text = '';
  if (isfinite (value))
    text = sprintf ('%.6g', value);
  end
end

function status = statusOf (server)
  status = 'ok';
  if (server < 0)
    status = 'not_built';
  end
end

% A peer that fails is reported as such; the run goes on.
function peer = failed (peer, message)
  printf ('%s failed: %s\n', peer.name, message);
  peer.status = 'failed';
  peer.server = -1;
  unsetenv ('QEL_NUM_THREADS');
end

function yes = isPeer (name)
  yes = ! strncmp (name, 'maxentWeights', 13) && ! strncmp (name, 'floor_', 6);
end

args = argv ();
if (numel (args) < 4)
  fprintf (2, 'usage: compare.m DATA_DIR OUTPUT.csv PEERS.py PEERS.R [quick]\n');
  exit (2);
end
[dataDir, csvFile, peersPy, peersR] = args{1:4};
quick = numel (args) > 4 && strcmp (args{5}, 'quick');
sizes = [1e3 1e5 1e6];
Ks = [1 2 5 20];
batchSeconds = 0.2;   % a batch at least this long, for the clock's sake
if (quick)
  sizes = 1e3;
end

results = {};   % n, K, problem, peer, seconds, residual, iterations, p gap, rounds, status
for n = sizes
  for K = Ks
    rounds = 7;
    slowRounds = 7;
    if (n >= 1e6)
      rounds = 5;
      slowRounds = 3;
    end
    if (quick)
      rounds = slowRounds = 1;
    end
    caseDir = fullfile (dataDir, sprintf ('n%d-K%d', n, K));
    makeCase (caseDir, n, K);
    [F, prior, targets] = readCase (caseDir);
    servers = {startPeerServer('/usr/bin/python3', peersPy, caseDir), startPeerServer('Rscript', peersR, caseDir)};
    peers = peersOf (K, servers, rounds, slowRounds);
    count = numel (peers);

    % One solve each: the weights to check, and the batch size.
    weights = cell (1, count);
    iterations = NaN (1, count);
    batch = ones (1, count);
    for j = 1:count
      peer = peers(j);
      if (peer.server < 0)
        continue;
      elseif (peer.server == 0)
        try
          tic ();
          [weights{j}, iterations(j)] = solveHere (peer.name, F, prior, targets);
          once = toc ();
        catch err
          peers(j) = failed (peer, err.message);
          continue;
        end
      else
        file = fullfile (caseDir, [peer.name '.bin']);
        reply = askPeerServer (servers{peer.server}, sprintf ('solve %s %s', peer.name, file));
        if (strncmp (reply, 'failed', 6))
          peers(j) = failed (peer, reply);
          continue;
        end
        reply = sscanf (reply, '%f');
        [iterations(j), once] = deal (reply(1), reply(2));
        if (exist (file, 'file'))
          weights{j} = readDoubles (file, n);
          delete (file);
        end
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
          try
            times(r, j) = timeHere (peer.name, batch(j), F, prior, targets);
          catch err
            peers(j) = failed (peer, err.message);
          end
        else
          reply = askPeerServer (servers{peer.server}, sprintf ('time %s %d', peer.name, batch(j)));
          times(r, j) = str2double (reply);
          if (isnan (times(r, j)))
            peers(j) = failed (peer, reply);
          end
        end
      end
    end
    cellfun (@stopPeerServer, servers);

    residuals = NaN (1, count);
    for j = find (! cellfun (@isempty, weights))
      residuals(j) = residual (weights{j}, F, targets);
    end
    gaps = NaN (1, count);
    for problem = {'lognormal', 'uniform'}
      same = find (strcmp ({peers.problem}, problem{1}) & ! isnan (residuals));
      if (isempty (same))
        continue;
      end
      [~, best] = min (residuals(same));
      best = weights{same(best)};
      for j = same
        gaps(j) = max (abs (weights{j} - best)) / max (best);
      end
    end
    for j = 1:count
      taken = times(! isnan (times(:, j)), j);
      seconds = NaN;
      if (! isempty (taken) && strcmp (peers(j).status, 'ok'))
        seconds = median (taken);
      end
      results(end + 1, :) = {n, K, peers(j).problem, peers(j).name, seconds, residuals(j), ...
                             iterations(j), gaps(j), numel(taken), peers(j).status};
      printf ('n %7d  K %2d  %-9s  %-30s  %10.3g s  residual %8.2g  iterations %3g  p gap %8.2g\n', ...
              results{end, 1:8});
    end
    fflush (stdout);
  end
end

% Ratios against the fastest peer (not maxentWeights, not a floor) solving
% the same problem.
file = fopen (csvFile, 'w');
fprintf (file, ['n,K,prior,peer,seconds,ratio_to_fastest_peer,residual,iterations,' ...
                'seconds_per_iteration,p_gap,rounds,status\n']);
for i = 1:rows (results)
  [n, K, problem, peer, seconds, res, its, gap, taken, status] = results{i, :};
  same = [results{:, 1}] == n & [results{:, 2}] == K & strcmp (results(:, 3)', problem) ...
         & cellfun (@isPeer, results(:, 4)');
  fastest = min ([results{same, 5}]);
  fprintf (file, '%d,%d,%s,%s,%s,%s,%s,%s,%s,%s,%d,%s\n', n, K, problem, peer, field (seconds), ...
           field (seconds / fastest), field (res), field (its), field (seconds / its), field (gap), ...
           taken, status);
end
fclose (file);
printf ('written: %s\n', csvFile);
