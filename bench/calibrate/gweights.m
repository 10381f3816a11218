% The g-weights g = w ./ d of apiclus1 calibrated to apipop's totals of
% school type, awards and enrolment, as the guide does it, under raking,
% linear and logit, without bounds, with bounds that bind and with bounds
% just inside the least feasible ones (references.R's cases): a histogram
% per method and bounds, the bounds drawn in, the range of g and the units
% at each bound written on it, as a survey user looks at weights before
% trusting them.
%   octave-cli --path <dir of the MEX files> --path bench/calibrate \
%       gweights.m REFERENCES_DIR OUTPUT.png
args = argv ();
if (numel (args) != 2)
  fprintf (2, 'usage: gweights.m REFERENCES_DIR OUTPUT.png\n');
  exit (2);
end
[dir, output] = args{:};

% The guide's lines.
sample = readApi (fullfile (dir, 'apiclus1.csv'));
population = readApi (fullfile (dir, 'apipop.csv'));
indicators = @(factor, levels) cell2mat (cellfun (@(l) strcmp (factor, l), levels, 'UniformOutput', false));
margins = @(s) [ones(numel (s.stype), 1), indicators(s.stype, {'H', 'M'}), indicators(s.awards, {'Yes'}), s.enroll];
X = margins (sample);
P = margins (population);
P(isnan (P)) = 0;   % apipop lacks 37 schools' enrolment: the total is the others'
totals = sum (P);
d = sample.pw;

cases = readCases (dir);
methods = {'raking', 'linear', 'logit'};
kinds = {'none', 'binding', 'near'};
edges = 0.4:0.025:2.2;
warning ('off', 'Octave:gnuplot-graphics');
warning ('off', 'print:nogs');
figureHandle = figure ('visible', 'off', 'position', [0 0 1500 1150]);
for row = 1:numel (kinds)
  kase = cases(strcmp ({cases.data}, 'apiclus1') & [cases.margins] == 5 & strcmp ({cases.bounds}, kinds{row}));
  bounds = [kase(1).L kase(1).U];
  for column = 1:numel (methods)
    subplot (numel (kinds), numel (methods), (row - 1) * numel (methods) + column);
    what = sprintf ('%s, bounds [%.3g, %.3g]', methods{column}, bounds);
    options = {'Method', methods{column}, 'Bounds', bounds};
    if (! all (isfinite (bounds)))
      what = sprintf ('%s, no bounds', methods{column});
      options = options(1:2);
    end
    if (strcmp (methods{column}, 'logit') && ! all (isfinite (bounds)))
      axis ('off');
      title ('logit: only with bounds');
      continue;
    end
    [w, exitflag, out] = calibrateWeights (X, totals, d, options{:});
    g = w ./ d;
    counts = histc (g, edges);
    bar (edges, counts, 'histc');
    hold on;
    top = max (counts) * 1.25;
    for b = bounds(isfinite (bounds))
      plot ([b b], [0 top], '--r', 'linewidth', 1.5);
    end
    xlim (edges([1 end]));
    ylim ([0 top]);
    grid on;
    xlabel ('g = w / d');
    ylabel ('schools');
    title (what);
    % One text per line: gnuplot's toolkit takes no line breaks in a text.
    text (0.45, 0.92 * top, sprintf ('exit flag %d, g in [%.3f, %.3f]', exitflag, out.gRange), 'fontsize', 9);
    text (0.45, 0.84 * top, sprintf ('%d at the lower bound, %d at the upper', out.atLower, out.atUpper), ...
          'fontsize', 9);
  end
end
print (figureHandle, '-dpngcairo', output);
close (figureHandle);
printf ('written: %s\n', output);
