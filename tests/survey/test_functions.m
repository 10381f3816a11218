% Every survey function's own %!test blocks, run from the sources.
functions = {'marginColumns', 'marginTotals', 'surveyTotal', 'surveyMean', 'surveyRatio', ...
             'replicateWeights'};
for k = 1:numel (functions)
  [passed, total] = test (functions{k}, 'quiet', stdout);
  if (total == 0 || passed ~= total)
    error ('test %s: %d of %d passed', functions{k}, passed, total);
  end
end
printf ('survey functions: all passed\n');
