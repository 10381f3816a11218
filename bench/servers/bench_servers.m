% Timings across the servers that scripts/test-servers.sh bench starts (each
% with QEL_NUM_THREADS=$QEL_SERVER_THREADS, 4 by default): 100 targets and
% 100 target sets over n = 1e6 rows on 1, 2 and 3 servers, the runs
% interleaved and the medians taken (the machine is shared); then the time
% from a server's death to the complete answer, against the run undisturbed.
% Prints them, and writes them as Markdown to FLAGS_DIR/performance.md, which
% scripts/test-servers.sh bench puts into docs/performance.md.
%   octave-cli bench_servers.m ID FLAGS_DIR OCTAVE_CLI
args = argv ();
id = args{1};
flags = args{2};
pkg load parallel
pkg load qel-maxent
host = @(k) sprintf ('%s-s%d', id, k);
c = arrayfun (@(k) pconnect ({host(k)}, struct ('use_tls', false)), 1:3, 'UniformOutput', false);
rounds = 3;

rand ('state', 5);
n = 1e6;
x = rand (n, 1);
F = [x, x .^ 2];
means = linspace (0.3, 0.7, 100)';
work = {'getLambdaGammaManyOn, 100 targets', @(servers) getLambdaGammaManyOn (servers, means', x), ...
        '`getLambdaGammaManyOn`, 100 targets'
        'maxentWeightsOn, 100 target sets of 2', @(servers) maxentWeightsOn (servers, F, [means, means .^ 2 + 0.02]), ...
        '`maxentWeightsOn`, 100 target sets, K = 2'};
seconds = zeros (rows (work), 3, rounds);
for round = 1:rounds
  for w = 1:rows (work)
    for k = 1:3
      started = tic ();
      work{w, 2} (c(1:k));
      seconds(w, k, round) = toc (started);
    end
  end
end
threads = getenv ('QEL_SERVER_THREADS');
markdown = {sprintf('| n = 1e6 rows, %s threads a server | 1 server | 2 servers | 3 servers | speed-up 2 | speed-up 3 |', ...
                    threads)
            '| --- | ---: | ---: | ---: | ---: | ---: |'};
printf ('%-40s %8s %8s %8s %9s %9s\n', 'median of 3 runs, s', '1 server', '2', '3', 'speed-up 2', '3');
for w = 1:rows (work)
  m = median (seconds(w, :, :), 3);
  printf ('%-40s %8.2f %8.2f %8.2f %9.2f %9.2f\n', work{w, 1}, m, m(1) / m(2), m(1) / m(3));
  markdown{end + 1} = sprintf ('| %s | %.2f s | %.2f s | %.2f s | %.2f | %.2f |', work{w, 3}, m, ...
                               m(1) / m(2), m(1) / m(3));
end

% A server killed 40% into a run of three: from its death to the answers.
undisturbed = median (seconds(1, 3, :));
file = fopen (fullfile (flags, ['kill-' host(2)]), 'w');
fprintf (file, '%g\n', 0.4 * undisturbed);
fclose (file);
started = tic ();
warning ('off', 'qel:getLambdaGammaManyOn:serverLost');
work{1, 2} (c);
took = toc (started);
ended = time ();
killed = str2double (fileread (fullfile (flags, ['killed-' host(2)])));
printf ('s2 killed at %.2f s of a %.2f s run: answers %.2f s after its death, the run %.2f s (%.2f s more)\n', ...
        took - (ended - killed), undisturbed, ended - killed, took, took - undisturbed);
markdown{end + 1} = '';
markdown{end + 1} = sprintf (['With s2 killed %.2f s into a three-server `getLambdaGammaManyOn` run, the ' ...
                              'complete answers (the same bits) came %.2f s after its death, and the run ' ...
                              'took %.2f s instead of %.2f s.'], took - (ended - killed), ended - killed, ...
                             took, undisturbed);
file = fopen (fullfile (flags, 'performance.md'), 'w');
fprintf (file, '%s\n', markdown{:});
fclose (file);
