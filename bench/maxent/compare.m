% maxentWeights against its peers, in one run on the same generated data.
%   octave-cli --path <dir of the MEX files> --path <dir of emptyMex> \
%       --path bench/maxent --path bench/common compare.m DATA_DIR OUTPUT.csv \
%       PEERS.py PEERS.R FLOOR_PASSES [quick]
% For each n and K, makeCase writes the problem into DATA_DIR; every peer
% reads those files: maxentWeights (when its MEX file is on the path, on 8
% threads and 1), Octave's fminunc on the dual (K <= 20) and, at K = 1 with
% a uniform prior, getLambdaGamma, in this process; R's survey::calibrate
% and sampling::calib (PEERS.R, R's BLAS as Debian ships it), numpy's and
% scipy's (PEERS.py, F as K x n) in two processes, OpenBLAS on one thread
% in one ("_blas1") and on 8 in the other ("_blas8"), and the floor's
% passes (the program FLOOR_PASSES, on 1 and 8 threads) in a process each,
% started once per case and told over a pipe when to solve, so that every
% round times every peer once (in a rotated order). The floor of a solve on
% T threads: the host's copy of an n x 1 result (an empty MEX file
% returning one, floor_copy) plus E times the exp pass and the larger of
% the read of F and the moments' pass on T threads (each pass at the
% faster of 1 and T), E being one more than the iterations of numpy's
% Newton on the same problem. Each time is the median over the rounds of a batch of back-to-back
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
    case {'maxentWeights_8threads', 'maxentWeights_1thread'}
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
    case 'floor_copy'
      emptyMex (F);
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
    case {'maxentWeights_8threads', 'maxentWeights_1thread'}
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
    case 'floor_copy'
      tic ();
      for k = 1:count
        p = emptyMex (F);
      end
      seconds = toc () / count;
  end
  unsetenv ('QEL_NUM_THREADS');
end

% A peer process: started on the case, with OpenBLAS's threads as given
% ('' leaves them as the system's default), it names the peers it serves.
function server = startServer (blasThreads, program, varargin)
  names = {'OPENBLAS_NUM_THREADS', 'OMP_NUM_THREADS'};
  for j = 1:numel (names)
    if (isempty (blasThreads))
      unsetenv (names{j});
    else
      setenv (names{j}, blasThreads);
    end
  end
  server = startPeerServer (program, varargin{:});
  cellfun (@unsetenv, names);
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
  slow = {'survey_calibrate'};
  if (K > 20)
    slow = {'survey_calibrate', 'sampling_calib'};
  end
  peers = struct ('name', {}, 'problem', {}, 'server', {}, 'rounds', {}, 'status', {});
  add = @(peers, name, problem, server, r) [peers, struct('name', name, 'problem', problem, 'server', server, ...
                                                         'rounds', r, 'status', statusOf (server))];
  ours = 0;
  if (exist ('maxentWeights') != 3)
    ours = -1;   % not built: a row without figures
  end
  names = {'maxentWeights_8threads', 'maxentWeights_1thread'};
  for j = 1:numel (names)
    peers = add (peers, names{j}, 'lognormal', ours, rounds);
  end
  if (K == 1)
    peers = add (peers, 'maxentWeights_uniform', 'uniform', ours, rounds);
  end
  if (K <= 20)   % beyond, its quasi-Newton steps take minutes a solve
    peers = add (peers, 'octave_fminunc', 'lognormal', 0, rounds);
  end
  for s = 1:numel (servers)
    for j = 1:numel (servers{s}.peers)
      name = servers{s}.peers{j};
      problem = 'lognormal';
      if (numel (strfind (name, 'uniform')) > 0)
        problem = 'uniform';
      end
      r = rounds;
      if (any (strcmp (name, slow)))
        r = slowRounds;
      end
      peers = add (peers, name, problem, s, r);
    end
  end
  if (K == 1)
    peers = add (peers, 'getLambdaGamma_uniform', 'uniform', 0, rounds);
  end
  peers = add (peers, 'floor_copy', 'lognormal', 0, rounds);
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

% The floors of a case on one thread and on `threads`, from its rows.
function floors = floorsOf (results, n, K, threads)
  here = [results{:, 1}] == n & [results{:, 2}] == K;
  column = @(j, peer) [results{here & strcmp(results(:, 4)', peer), j}, NaN](1);   % NaN where missing
  secondsOf = @(peer) column (5, peer);
  evaluations = 1 + column (7, 'numpy_newton_blas1');
  floors = {};
  for T = [1 threads]
    % Each pass at the faster of one thread and T: fewer threads are always
    % a choice (at n = 1e3 ours run on one).
    passes = @(name) min (secondsOf (sprintf ('floor_%s_1', name)), secondsOf (sprintf ('floor_%s_%d', name, T)));
    seconds = secondsOf ('floor_copy') + evaluations * (passes ('exp') + max (passes ('read'), passes ('moments')));
    floors(end + 1, :) = {n, K, 'lognormal', floorName(T), seconds, NaN, evaluations, NaN, ...
                          column(9, 'floor_copy'), 'ok'};
  end
end

function name = floorName (threads)
  name = sprintf ('floor_%dthreads', threads);
  if (threads == 1)
    name = 'floor_1thread';
  end
end

function yes = isPeer (name)
  yes = ! strncmp (name, 'maxentWeights', 13) && ! strncmp (name, 'floor_', 6);
end

args = argv ();
if (numel (args) < 5)
  fprintf (2, 'usage: compare.m DATA_DIR OUTPUT.csv PEERS.py PEERS.R FLOOR_PASSES [quick]\n');
  exit (2);
end
[dataDir, csvFile, peersPy, peersR, floorPasses] = args{1:5};
quick = numel (args) > 5 && strcmp (args{6}, 'quick');
threads = 8;   % ours at most, and the peers' BLAS in their threaded process
% n and K; K = 200 at n = 1e5 only: at 1e6 its F alone is 1.6 GB in each of
% the four processes.
cases = [1e3 1; 1e3 2; 1e3 5; 1e3 20; 1e5 1; 1e5 2; 1e5 5; 1e5 20; 1e5 200; 1e6 1; 1e6 2; 1e6 5; 1e6 20];
batchSeconds = 0.2;   % a batch at least this long, for the clock's sake
if (quick)
  cases = cases(cases(:, 1) == 1e3, :);
end

results = {};   % n, K, problem, peer, seconds, residual, iterations, p gap, rounds, status
for c = 1:rows (cases)
    [n, K] = deal (cases(c, 1), cases(c, 2));
    rounds = 7;
    slowRounds = 7;
    if (n >= 1e6)
      rounds = 5;
      slowRounds = 3;
    end
    if (K > 20)
      slowRounds = 1;
    end
    if (quick)
      rounds = slowRounds = 1;
    end
    caseDir = fullfile (dataDir, sprintf ('n%d-K%d', n, K));
    makeCase (caseDir, n, K);
    [F, prior, targets] = readCase (caseDir);
    % Debian's python3, not whichever python3 comes first on the PATH.
    servers = {startServer('1', '/usr/bin/python3', peersPy, caseDir, '_blas1'), ...
               startServer(sprintf ('%d', threads), '/usr/bin/python3', peersPy, caseDir, sprintf ('_blas%d', threads)), ...
               startServer('', 'Rscript', peersR, caseDir), ...
               startServer('', floorPasses, caseDir, '1', sprintf ('%d', threads))};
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
    results = [results; floorsOf(results, n, K, threads)];
    fflush (stdout);
end

% Ratios against the fastest peer (not maxentWeights, not a floor) solving
% the same problem.
file = fopen (csvFile, 'w');
fprintf (file, ['n,K,prior,peer,seconds,ratio_to_fastest_peer,ratio_to_floor,residual,iterations,' ...
                'seconds_per_iteration,p_gap,rounds,status\n']);
for i = 1:rows (results)
  [n, K, problem, peer, seconds, res, its, gap, taken, status] = results{i, :};
  same = [results{:, 1}] == n & [results{:, 2}] == K & strcmp (results(:, 3)', problem) ...
         & cellfun (@isPeer, results(:, 4)');
  fastest = min ([results{same, 5}]);
  floor = NaN;   % ours against the floor on the same threads
  match = regexp (peer, '^maxentWeights_(\d+)thread', 'tokens', 'once');
  if (! isempty (match))
    mine = [results{:, 1}] == n & [results{:, 2}] == K & strcmp (results(:, 4)', floorName (str2double (match{1})));
    floor = [results{mine, 5}, NaN](1);
  end
  fprintf (file, '%d,%d,%s,%s,%s,%s,%s,%s,%s,%s,%s,%d,%s\n', n, K, problem, peer, field (seconds), ...
           field (seconds / fastest), field (seconds / floor), field (res), field (its), field (seconds / its), ...
           field (gap), taken, status);
end
fclose (file);
printf ('written: %s\n', csvFile);
