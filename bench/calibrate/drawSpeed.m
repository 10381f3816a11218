% Draws compareSpeed.m's table as time per solve against n, log-log, a panel per K
% and method, a line per peer.
%   octave-cli --path bench/calibrate drawSpeed.m INPUT.csv OUTPUT.png
args = argv ();
if (numel (args) != 2)
  fprintf (2, 'usage: drawSpeed.m INPUT.csv OUTPUT.png\n');
  exit (2);
end
results = readSpeed (args{1});
Ks = unique (results.K);
methods = {'raking', 'linear', 'logit'};
kinds = {'calibrateWeights_8threads', 'calibrateWeights_1thread', 'survey', 'sampling'};
colours = [0 0.45 0.74; 0.30 0.75 0.93; 0.85 0.33 0.10; 0.47 0.67 0.19];
markers = 'os^d';

% Off screen through gnuplot's cairo terminal: no display, no Ghostscript.
warning ('off', 'Octave:gnuplot-graphics');
warning ('off', 'print:nogs');
figureHandle = figure ('visible', 'off', 'position', [0 0 1500 900]);
for row = 1:numel (Ks)
  for column = 1:numel (methods)
    subplot (numel (Ks), numel (methods), (row - 1) * numel (methods) + column);
    hold on;
    shown = {};
    for j = 1:numel (kinds)
      rows = results.K == Ks(row) & strcmp (results.method, methods{column}) ...
             & strncmp (results.peer, kinds{j}, numel (kinds{j}));
      if (! any (isfinite (results.seconds(rows))))
        continue;
      end
      plot (results.n(rows), results.seconds(rows), ['-' markers(j)], 'color', colours(j, :), ...
            'linewidth', 1.5, 'markersize', 6);
      shown{end + 1} = results.peer{find (rows, 1)};
    end
    set (gca (), 'xscale', 'log', 'yscale', 'log', 'xtick', [1e3 1e4 1e5 1e6]);
    xlim ([5e2 2e6]);
    ylim ([1e-5 1e2]);   % the same in every panel, to compare across them
    grid on;
    box on;
    xlabel ('rows n');
    ylabel ('seconds per solve (median)');
    what = sprintf ('%s with bounds, K = %d', methods{column}, Ks(row));
    if (! any (strncmp (shown, 'calibrateWeights', 16)))
      what = sprintf ('%s, K = %d: R only', methods{column}, Ks(row));
    end
    title (what);
    legend (shown, 'interpreter', 'none', 'location', 'northwest', 'fontsize', 8);
  end
end
print (figureHandle, '-dpngcairo', args{2});
close (figureHandle);
printf ('written: %s\n', args{2});
