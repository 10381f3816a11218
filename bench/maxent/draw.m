% Draws compare.m's table as two panels against n, log-log, a line per K
% (solid and filled: 8 threads, dashed and open: 1 thread): maxentWeights's time over its floor
% on the same threads, and over the fastest fair peer's (below 1: faster).
%   octave-cli --path bench/maxent draw.m INPUT.csv OUTPUT.png
args = argv ();
if (numel (args) != 2)
  fprintf (2, 'usage: draw.m INPUT.csv OUTPUT.png\n');
  exit (2);
end
results = readResults (args{1});
Ks = unique (results.K)';
palette = [0 0.45 0.74; 0.85 0.33 0.10; 0.93 0.69 0.13; 0.49 0.18 0.56; 0.47 0.67 0.19; 0.30 0.75 0.93];
markers = 'os^vd<';
panels = {'ratioToFloor', 'time ÷ floor on the same threads', [1 1.5]; ...
          'ratio', 'time ÷ fastest fair peer''s time', 1};
% 8 threads filled, 1 thread open, so that a case alone at its K tells too.
ours = {'maxentWeights_8threads', '-', '8 threads', true; 'maxentWeights_1thread', '--', '1 thread', false};

% Off screen through gnuplot's cairo terminal: no display, no Ghostscript.
warning ('off', 'Octave:gnuplot-graphics');
warning ('off', 'print:nogs');
figureHandle = figure ('visible', 'off', 'position', [0 0 1600 700]);
for panel = 1:rows (panels)
  subplot (1, rows (panels), panel);
  hold on;
  shown = {};
  for k = 1:numel (Ks)
    colour = palette(mod (k - 1, rows (palette)) + 1, :);
    for j = 1:rows (ours)
      row = results.K == Ks(k) & strcmp (results.peer, ours{j, 1});
      values = results.(panels{panel, 1})(row);
      if (! any (isfinite (values)))
        continue;
      end
      face = 'none';
      if (ours{j, 4})
        face = colour;
      end
      plot (results.n(row), values, [ours{j, 2} markers(mod (k - 1, numel (markers)) + 1)], ...
            'color', colour, 'markerfacecolor', face, 'linewidth', 1.5, 'markersize', 7);
      shown{end + 1} = sprintf ('K = %d, %s', Ks(k), ours{j, 3});
    end
  end
  for level = panels{panel, 3}
    plot ([5e2 2e6], [level level], 'k:', 'linewidth', 1);
    shown{end + 1} = sprintf ('%g', level);
  end
  set (gca (), 'xscale', 'log', 'yscale', 'log', 'xtick', [1e3 1e4 1e5 1e6]);
  xlim ([5e2 2e6]);
  values = results.(panels{panel, 1})(strncmp (results.peer, 'maxentWeights_', 14));
  values = values(isfinite (values) & values > 0);
  if (! isempty (values))   % every point inside, and the reference lines
    ylim ([min([values; 0.5]) / 1.5, max([values; 2]) * 1.5]);
  end
  grid on;
  box on;
  xlabel ('rows n');
  ylabel (panels{panel, 2});
  title (['maxentWeights: ' panels{panel, 2} ' (medians, one run)']);
  legend (shown, 'interpreter', 'none', 'location', 'eastoutside', 'fontsize', 8);
end
print (figureHandle, '-dpngcairo', args{2});
close (figureHandle);
printf ('written: %s\n', args{2});
