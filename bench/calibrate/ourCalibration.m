% Our weights for a case: SOLVER 'calibrateWeights', or 'maxentWeights' for
% raking without bounds, which is raking to the means T_k / N of the other
% columns with d as the prior (the first column of X is the constant, its
% total N): there w = N p.
function [w, exitflag, output] = ourCalibration (solver, kase, X, d, totals)
  switch (solver)
    case 'calibrateWeights'
      options = {'Method', kase.method};
      if (isfinite (kase.L))
        options(end + (1:2)) = {'Bounds', [kase.L kase.U]};
      end
      [w, exitflag, output] = calibrateWeights (X, totals, d, options{:});
    case 'maxentWeights'
      if (! strcmp (kase.method, 'raking') || isfinite (kase.L) || any (X(:, 1) != 1))
        error ('ourCalibration: maxentWeights rakes without bounds, with a constant first column');
      end
      N = totals(1);
      [p, ~, exitflag, output] = maxentWeights (X(:, 2:end), totals(2:end) / N, d);
      w = N * p;
  end
end
