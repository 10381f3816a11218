% T = unitTotals (D, w, V)
%   The units' sums of w .* V (V n x r), U x r, D from surveyDesign: a
%   sum over rows per column, never a loop over units.
function T = unitTotals (D, w, V)
  U = numel (D.stratum);
  T = zeros (U, size (V, 2));
  for j = 1:size (V, 2)
    T(:, j) = accumarray (D.unit, w .* V(:, j), [U, 1]);
  end
end
