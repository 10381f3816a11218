% The tables of compareSpeed.m's results in markdown.
%   octave-cli --path bench/calibrate --path bench/common tableSpeed.m \
%       INPUT.csv WHOLE.md SUMMARY.md NOTES.md
% WHOLE.md: every peer, its time, its ratio to the faster of R's peers with
% the same method, its residual and its weights' gap to the best answer;
% SUMMARY.md: calibrateWeights on 8 threads and on 1 against the faster R
% peer, for docs/performance.md. NOTES.md (the machine, the load, the
% packages) goes below both.
args = argv ();
if (numel (args) != 4)
  fprintf (2, 'usage: tableSpeed.m INPUT.csv WHOLE.md SUMMARY.md NOTES.md\n');
  exit (2);
end
results = readSpeed (args{1});
notes = fileread (args{4});
number = @(x) regexprep (sprintf ('%.3g', x), '^NaN$', 'n/a');
power = @(n) sprintf ('1e%d', round (log10 (n)));

file = fopen (args{2}, 'w');
fprintf (file, ['# calibrateWeights against survey and sampling: the whole table\n\n' ...
                'Written by `scripts/bench-calibrate.sh` (bench/calibrate/compareSpeed.m). Bounds [0.7, 1.5] ' ...
                'on g = w / d that bind on about a quarter of the units; times are medians per solve; ' ...
                '× is the ratio to the faster of R''s peers with the same method (below 1: faster ' ...
                'than it); the residual is the largest |X(:, k)'' w − T_k| over Σ d_i |x_ik|, the ' ...
                'gap the largest |w − w_best| / w_best against the answer of the same method with ' ...
                'the smallest residual.\n\n']);
fprintf (file, '| n | K | method | peer | time | × | residual | gap | rounds | status |\n');
fprintf (file, '| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n');
for i = 1:numel (results.n)
  fprintf (file, '| %s | %d | %s | `%s` | %s | %s | %s | %s | %d | %s |\n', power (results.n(i)), ...
           results.K(i), results.method{i}, results.peer{i}, readable (results.seconds(i)), ...
           number (results.ratio(i)), number (results.residual(i)), number (results.wGap(i)), ...
           results.rounds(i), results.status{i});
end
fprintf (file, '\n%s', notes);
fclose (file);

file = fopen (args{3}, 'w');
fprintf (file, ['| n | K | method | calibrateWeights, 8 threads | 1 thread | faster R peer | ' ...
                '× on 8 threads | × on 1 |\n']);
fprintf (file, '| --- | --- | --- | --- | --- | --- | --- | --- |\n');
for n = unique (results.n)'
  for K = unique (results.K)'
    for method = {'raking', 'linear', 'logit'}
      here = results.n == n & results.K == K & strcmp (results.method, method{1});
      if (! any (here))
        continue;
      end
      time = @(peer) results.seconds(here & strcmp (results.peer, peer));
      eight = time ('calibrateWeights_8threads');
      one = time ('calibrateWeights_1thread');
      peers = find (here & ! strncmp (results.peer, 'calibrateWeights', 16));
      [faster, best] = min (results.seconds(peers));
      peer = sprintf ('`%s` %s', results.peer{peers(best)}, readable (faster));
      if (isnan (faster))
        peer = 'none: every R peer failed';
      end
      fprintf (file, '| %s | %d | %s | %s | %s | %s | %s | %s |\n', power (n), K, method{1}, ...
               readable (eight), readable (one), peer, number (faster / eight), number (faster / one));
    end
  end
end
fprintf (file, '\n%s', notes);
fclose (file);
printf ('written: %s, %s\n', args{2}, args{3});
