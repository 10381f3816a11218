% E = calibrationResiduals (Y, c)
%   The residuals of Y's columns (n x r) on c.X in the least squares
%   weighted by c.a (surveyDesign), by the normal equations of X's columns
%   scaled to unit weighted norm, with one step of refinement on the
%   residuals; dependent columns of X take no part (the pseudo-inverse).
function E = calibrationResiduals (Y, c)
  X = c.X;
  norms = sqrt (sum (c.a .* X .^ 2, 1));
  norms(norms == 0) = 1;
  X = X ./ norms;
  aX = c.a .* X;
  P = pinv (X' * aX);
  E = Y - X * (P * (aX' * Y));
  E = E - X * (P * (aX' * E));
end
