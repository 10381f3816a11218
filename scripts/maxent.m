% Computes the maximum-entropy weighting of the values on the command line
% and draws the weights as a bar chart into weights.png, in the directory
% above the MEX file's (build/ for scripts/run.sh):
%   octave-cli maxent.m TARGET VALUE...
1;

% Off screen, through gnuplot's cairo terminal: needs no display and no
% Ghostscript.
function drawWeights(values, weights, target, file)
  warning('off', 'Octave:gnuplot-graphics');
  warning('off', 'print:nogs');
  figureHandle = figure('visible', 'off', 'position', [0 0 720 420]);
  [sorted, order] = sort(values);
  byValue = all(diff(sorted) > 0);
  if byValue
    positions = sorted;
    heights = weights(order);
  else
    positions = 1:numel(weights);   % repeated values: one bar each, in order
    heights = weights;
  end
  bar(positions, heights, 'facecolor', [0.2 0.45 0.7]);
  top = 1.15 * max(heights);
  ylim([0 top]);
  hold on;
  if numel(heights) <= 20
    text(positions, heights + 0.01 * top, num2str(heights(:), '%.3f'), ...
         'horizontalalignment', 'center', 'verticalalignment', 'bottom');
  end
  if byValue
    plot([target target], [0 top], 'r--', 'linewidth', 1.5);
    text(target, 0.95 * top, sprintf('  mean %.6g', target), 'color', 'r');
    xlabel('value');
  else
    xlabel('position of the value');
  end
  hold off;
  ylabel('weight');
  title(sprintf('Maximum-entropy weights of %d values with mean %.6g', numel(values), target));
  print(figureHandle, '-dpngcairo', file);
  close(figureHandle);
end

args = argv();
if numel(args) < 2
  fprintf(2, 'usage: maxent.m TARGET VALUE...\n');
  exit(2);
end
numbers = zeros(1, numel(args));
for k = 1:numel(args)
  numbers(k) = str2double(args{k});
  if isnan(numbers(k)) && ~strcmpi(strtrim(args{k}), 'nan')
    fprintf(2, 'not a number: %s\n', args{k});
    exit(2);
  end
end
target = numbers(1);
values = numbers(2:end);

[lambda, gamma] = getLambdaGamma(target, values, numel(values));
weights = gamma * exp(lambda * values);

fprintf('values:        %s\n', num2str(values, '%.17g  '));
fprintf('target mean:   %.17g\n', target);
fprintf('lambda:        %.17g\n', lambda);
fprintf('gamma:         %.17g\n', gamma);
if lambda == -1.7e308 && gamma == 1
  fprintf('the target equals the largest or the smallest value\n');
elseif lambda == -1.7e308 && gamma == 1.7e308
  fprintf('no weighting of these values has this mean\n');
else
  fprintf('weights:       %s\n', num2str(weights, '%.10f  '));
  fprintf('weight sum:    %.17g\n', sum(weights));
  fprintf('weighted mean: %.17g\n', sum(weights .* values));
  chart = fullfile(fileparts(fileparts(which('getLambdaGamma'))), 'weights.png');
  try
    drawWeights(values, weights, target, chart);
    fprintf('bar chart:     %s\n', chart);
  catch err
    fprintf(2, 'bar chart not written: %s\n', err.message);
  end
end
