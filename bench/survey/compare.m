% surveyTotal against R survey's svytotal on one generated design, in one
% run: n rows in H strata of units (clusters) with a finite population
% correction, 10 variables, weights raked to 5 totals (intercept, two
% indicators, two continuous columns) by R's calibrate, whose weights both
% then use; both give the calibrated estimator's linearised SEs. R runs in
% a process of its own (peer.R), told over a pipe when to time; every round
% times each once, the order alternating, and each figure is the median
% over the rounds. The SEs are checked against R's first. Where
% calibrateWeights is on the path, one raking solve of the same X, totals
% and d is timed in the same rounds (the ratio surveyTotal / calibrateWeights).
%   octave-cli --path package/inst --path bench/survey [--path MEX_DIR] \
%       compare.m CASE_DIR OUTPUT.md PEER.R COMMAND [quick]
% quick: n = 1e4, 10 strata, 200 units, 3 rounds. Writes OUTPUT.md.
1;

function writeDoubles (path, values)
  file = fopen (path, 'w');
  fwrite (file, values, 'double', 0, 'ieee-le');
  fclose (file);
end

function values = readDoubles (path, count)
  file = fopen (path, 'r');
  values = fread (file, [count, 1], 'double', 0, 'ieee-le');
  fclose (file);
end

% The pipe does not block: poll it, and fail if the process has ended.
args = argv ();
[caseDir, output, peerScript, command] = args{1:4};
quick = numel (args) > 4 && strcmp (args{5}, 'quick');
if (quick)
  n = 1e4; H = 10; U = 200; rounds = 3;
else
  n = 1e6; H = 1000; U = 20000; rounds = 7;
end
r = 10;
if (! exist (caseDir, 'dir'))
  mkdir (caseDir);
end

% The case: units of n / U rows, U / H units per stratum, a twentieth of
% each stratum's units drawn; design weights by stratum times noise.
rand ('state', 27);
randn ('state', 27);
unit = ceil ((1:n)' / (n / U));
strata = ceil (unit / (U / H));
fpc = repmat (20 * U / H, n, 1);
d = (20 + 30 * rand (H, 1))(strata) .* (1 + 0.1 * rand (n, 1));
X = [ones(n, 1), rand(n, 1) < 0.4, rand(n, 1) < 0.3, 10 + 5 * randn(n, 1), exp(randn(n, 1))];
Y = [X(:, 4:5), randn(n, r - 2) + X(:, 2:3) * randn(2, r - 2)] + randn (U, r)(unit, :);
totals = (X' * d)' .* [1.02, 0.97, 1.03, 1.01, 0.99];
writeDoubles (fullfile (caseDir, 'strata.bin'), strata);
writeDoubles (fullfile (caseDir, 'cluster.bin'), unit);
writeDoubles (fullfile (caseDir, 'd.bin'), d);
writeDoubles (fullfile (caseDir, 'fpc.bin'), fpc);
writeDoubles (fullfile (caseDir, 'X.bin'), X);
writeDoubles (fullfile (caseDir, 'Y.bin'), Y);
writeDoubles (fullfile (caseDir, 'totals.bin'), totals);
file = fopen (fullfile (caseDir, 'size.txt'), 'w');
fprintf (file, '%d %d %d\n', n, columns (X), r);
fclose (file);

[peer.in, peer.out, peer.pid] = popen2 ('Rscript', {peerScript, caseDir});
unwind_protect
  assert (readPeerReply (peer), 'ready');
  w = readDoubles (fullfile (caseDir, 'w.bin'), n);
  design = struct ('strata', strata, 'cluster', unit, 'fpc', fpc, ...
                   'calibration', struct ('X', X, 'weights', d));
  [estimate, se] = surveyTotal (Y, w, design);
  assert (askPeerServer (peer, ['estimate ' fullfile(caseDir, 'r.bin')]), 'done');
  theirs = readDoubles (fullfile (caseDir, 'r.bin'), 2 * r)';
  agreement = [max(abs (estimate ./ theirs(1:r) - 1)), max(abs (se ./ theirs(r+1:end) - 1))];
  printf ('against R: estimates within %.2g, SEs within %.2g (relative)\n', agreement);
  if (agreement(2) > 1e-8)
    error ('surveyTotal''s SEs differ from R''s by %.2g', agreement(2));
  end
  calibrating = exist ('calibrateWeights') ~= 0;
  times = NaN (rounds, 3);
  for k = 1:rounds
    % Alternate who goes first.
    for turn = circshift (1:3, [0, mod(k, 3)])
      switch (turn)
        case 1
          start = tic ();
          [estimate, se] = surveyTotal (Y, w, design);
          times(k, 1) = toc (start);
        case 2
          times(k, 2) = str2double (askPeerServer (peer, 'time 1'));
        case 3
          % The hook for the ratio to one raking solve of the same problem.
          if (calibrating)
            start = tic ();
            calibrateWeights (X, totals, d);
            times(k, 3) = toc (start);
          end
      end
    end
    printf ('round %d: surveyTotal %.4g s, svytotal %.4g s, calibrateWeights %.4g s\n', k, times(k, :));
    fflush (stdout);
  end
  fputs (peer.in, "quit\n");
unwind_protect_cleanup
  fclose (peer.in);
  fclose (peer.out);
  waitpid (peer.pid);
end_unwind_protect

m = median (times, 1);
fmt = @(s) readable (s);
file = fopen (output, 'w');
fprintf (file, '# surveyTotal against R survey\n\n');
fprintf (file, 'Written by `%s`. %s\n\n', command, ...
         'The calibrated estimator''s linearised SEs of 10 totals (help surveyTotal) on one generated design, R''s svytotal on the same design and weights in the same run.');
fprintf (file, 'n = %d rows, %d strata, %d units (clusters) with a finite population correction, %d variables, weights raked by R''s calibrate to 5 totals (intercept, two indicators, two continuous columns). ', n, H, U, r);
fprintf (file, 'Medians of %d rounds, each timing every step once, the order alternating. Our SEs agree with R''s to %.1g (relative), the estimates to %.1g.\n\n', rounds, agreement(2), agreement(1));
fprintf (file, '| step | median | R''s svytotal / this |\n|---|---|---|\n');
fprintf (file, '| `surveyTotal` (Octave) | %s | %.1f |\n', fmt (m(1)), m(2) / m(1));
fprintf (file, '| `svytotal` (R survey) | %s | 1 |\n', fmt (m(2)));
if (isfinite (m(3)))
  fprintf (file, '| `calibrateWeights`, one raking solve | %s | %.1f |\n\n', fmt (m(3)), m(2) / m(3));
  fprintf (file, '`surveyTotal` takes %.2f raking solves of the same X, totals and d.\n', m(1) / m(3));
else
  fprintf (file, '| `calibrateWeights`, one raking solve | n/a (not in this build) | |\n\n');
end
fclose (file);
type (output);
