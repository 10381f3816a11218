% B = calibrationFit (c, cross)
%   The coefficients of the regression of linearised values u on the
%   calibration's columns X, weighted by a = d .* scale (surveyDesign),
%   from cross = X' * (a .* X) (K x K) and c = (a .* X)' * u (K x r): the
%   normal equations with X's columns scaled to unit weighted norm, one
%   step of refinement; dependent columns take no part (the
%   pseudo-inverse), as they do not change the residuals u - X * B.
function B = calibrationFit (c, cross)
  norms = sqrt (diag (cross));
  norms(norms == 0) = 1;
  G = cross ./ (norms * norms');
  c = c ./ norms;
  P = pinv (G);
  B = P * c;
  B = B + P * (c - G * B);
  B = B ./ norms;
end
