% Draws the table of compare.m as time per solve against n, log-log, a panel
% per K and a line per peer (dashed: a uniform prior; dotted: the floors).
%   octave-cli --path bench/maxent draw.m INPUT.csv OUTPUT.png
args = argv ();
if (numel (args) != 2)
  fprintf (2, 'usage: draw.m INPUT.csv OUTPUT.png\n');
  exit (2);
end
results = readResults (args{1});
peers = unique (results.peer, 'stable');
% Distinct colours for up to 14 peers (lines () repeats after 7).
palette = [0 0.45 0.74; 0.85 0.33 0.10; 0.93 0.69 0.13; 0.49 0.18 0.56; 0.47 0.67 0.19;
           0.30 0.75 0.93; 0.64 0.08 0.18; 0 0 0; 0.5 0.5 0.5; 0.9 0.3 0.7; 0 0.6 0.5;
           0.6 0.4 0.2; 0.2 0.2 0.9; 0.7 0.7 0];
colours = palette(mod ((1:numel (peers)) - 1, rows (palette)) + 1, :);
markers = 'os^vd<>ph*x+';
Ks = unique (results.K);

% Off screen through gnuplot's cairo terminal: no display, no Ghostscript.
warning ('off', 'Octave:gnuplot-graphics');
warning ('off', 'print:nogs');
figureHandle = figure ('visible', 'off', 'position', [0 0 1600 1000]);
for panel = 1:numel (Ks)
  subplot (2, ceil (numel (Ks) / 2), panel);
  hold on;
  shown = {};
  for j = 1:numel (peers)
    row = results.K == Ks(panel) & strcmp (results.peer, peers{j});
    if (! any (isfinite (results.seconds(row))))
      continue;
    end
    style = '-';
    if (strcmp (results.prior(find (row, 1)), 'uniform'))
      style = '--';
    elseif (strncmp (peers{j}, 'floor_', 6))
      style = ':';
    end
    plot (results.n(row), results.seconds(row), [style markers(mod (j - 1, numel (markers)) + 1)], ...
          'color', colours(j, :), 'linewidth', 1.5, 'markersize', 6);
    shown{end + 1} = peers{j};
  end
  set (gca (), 'xscale', 'log', 'yscale', 'log', 'xtick', [1e3 1e4 1e5 1e6]);
  xlim ([5e2 2e6]);
  ylim ([1e-6 1e1]);   % the same in every panel, to compare across K
  grid on;
  box on;
  xlabel ('rows n');
  ylabel ('seconds per solve (median)');
  title (sprintf ('K = %d', Ks(panel)));
  if (! any (strncmp (shown, 'maxentWeights', 13)))
    title (sprintf ('K = %d (maxentWeights not built)', Ks(panel)));
  end
  legend (shown, 'interpreter', 'none', 'location', 'eastoutside', 'fontsize', 8);
end
print (figureHandle, '-dpngcairo', args{2});
close (figureHandle);
printf ('written: %s\n', args{2});
