% Draws the table of compare.m as time per call against n, log-log, to a PNG.
%   octave-cli plot.m INPUT.csv OUTPUT.png
args = argv ();
if (numel (args) != 2)
  fprintf (2, 'usage: plot.m INPUT.csv OUTPUT.png\n');
  exit (2);
end
table = dlmread (args{1}, ',', 1, 0);
n = table(:, 1);

% Off screen through gnuplot's cairo terminal: no display, no Ghostscript.
warning ('off', 'Octave:gnuplot-graphics');
warning ('off', 'print:nogs');
figureHandle = figure ('visible', 'off', 'position', [0 0 720 480]);
loglog (n, table(:, 3), 'o-', 'linewidth', 2, 'markersize', 8, ...
        n, table(:, 2), 's-', 'linewidth', 2, 'markersize', 8, ...
        n, table(:, 4), 'd-', 'linewidth', 2, 'markersize', 8, ...
        n, table(:, 5), '^-', 'linewidth', 2, 'markersize', 8, ...
        n, table(:, 6), 'v-', 'linewidth', 2, 'markersize', 8);
grid on;
xlim ([1 1e7]);
set (gca (), 'xtick', 10 .^ (0:7), 'ytick', 10 .^ (-7:1));
xlabel ('number of values n');
ylabel ('time per call (s)');
title ('Time per solve (median of 7 interleaved rounds)');
% The labels are plain text: read as TeX, minimize_scalar would show a
% subscript (gnuplot's terminal drops TeX's escape \_).
legend ({'fminbnd on the same objective (Octave code)', 'getLambdaGamma.mex', ...
         'empty MEX call with three outputs', 'scipy minimize_scalar, bounded', ...
         'scipy brentq on the dual'}, 'location', 'northwest', 'interpreter', 'none');
print (figureHandle, '-dpngcairo', args{2});
close (figureHandle);
printf ('written: %s\n', args{2});
