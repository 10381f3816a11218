% v = unitVariance (caller, Z, D)
%   The design's variance of the totals of Z's columns (n x r), D from
%   surveyDesign: the between-unit variance within strata,
%     sum_h (1 - f_h) n_h / (n_h - 1) sum_j (z_hj - mean_h z_h.)^2,
%   z_hj the sum of Z over unit j of stratum h. 1 x r. Errors
%   qel:CALLER:lonelyUnit for a stratum of one unit, which has no variance
%   to estimate.
function v = unitVariance (caller, Z, D)
  lonely = find (D.perStratum < 2, 1);
  if (~ isempty (lonely))
    error (['qel:' caller ':lonelyUnit'], ...
           '%s: the stratum of row %d has one unit, which gives no variance', ...
           caller, D.firstRow(lonely));
  end
  n = size (Z, 1);
  U = numel (D.stratum);
  H = numel (D.perStratum);
  % Sums by indicator products: one pass over the rows, none per unit.
  T = sparse (D.unit, 1:n, 1, U, n) * Z;
  means = (sparse (D.stratum, 1:U, 1, H, U) * T) ./ D.perStratum;
  deviations = T - means(D.stratum, :);
  c = D.keep .* D.perStratum ./ (D.perStratum - 1);
  v = sum (c(D.stratum) .* deviations .^ 2, 1);
end
