% The numbers of a case as references.R wrote them into DIR: X with the
% case's margins, the design weights d and the population totals (a row).
function [X, d, totals] = readCaseNumbers (dir, kase)
  X = dlmread (fullfile (dir, [kase.data '-X.csv']), ',', 1, 0)(:, 1:kase.margins);
  d = dlmread (fullfile (dir, [kase.data '-d.csv']), ',', 1, 0);
  totals = dlmread (fullfile (dir, 'totals.csv'), ',', 1, 0)(1:kase.margins);
end
