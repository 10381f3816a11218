% How far weights w miss the totals: the largest |X(:, k)' w - T_k| over
% sum_i d_i |x_ik| (calibrateWeights' residual), and over |T_k| (as a share
% of the totals, the survey user's reading).
function [residual, share] = totalsResidual (X, d, totals, w)
  gap = abs (w' * X - totals);
  residual = max (gap ./ (d' * abs (X)));
  share = max (gap ./ abs (totals));
end
