% Whether some g with L <= g <= U (columns, or scalars for every unit) meets
% X' (d .* g) = totals', by a linear programme (Octave's glpk) on the rows of
% X' scaled to a largest entry of 1. Independent of calibrateWeights, for
% its verdicts.
function feasible = boxFeasible (X, d, totals, L, U)
  n = rows (X);
  A = X' .* d';
  scale = max (abs (A), [], 2);
  scale(scale == 0) = 1;
  param.msglev = 0;
  [~, ~, errnum, extra] = glpk (zeros (n, 1), A ./ scale, totals(:) ./ scale, L .* ones (n, 1), ...
                                U .* ones (n, 1), repmat ('S', 1, columns (X)), repmat ('C', 1, n), 1, param);
  feasible = errnum == 0 && extra.status == 5;   % 5: an optimum, so a feasible point
end
