% Computes the maximum-entropy weighting of the values on the command line:
%   octave-cli maxent.m TARGET VALUE...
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
end
