% v = unitVariance (caller, T, D)
%   The design's variance of the totals of linearised values from their
%   units' sums T (U x r, unitTotals), D from surveyDesign: the
%   between-unit variance within strata,
%     sum_h (1 - f_h) n_h / (n_h - 1) sum_j (t_hj - mean_h t_h.)^2.
%   1 x r. Errors qel:CALLER:lonelyUnit for a stratum of one unit, which
%   has no variance to estimate.
function v = unitVariance (caller, T, D)
  lonely = find (D.perStratum < 2, 1);
  if (~ isempty (lonely))
    error (['qel:' caller ':lonelyUnit'], ...
           '%s: the stratum of row %d has one unit, which gives no variance', ...
           caller, D.firstRow(lonely));
  end
  H = numel (D.perStratum);
  means = zeros (H, size (T, 2));
  for j = 1:size (T, 2)
    means(:, j) = accumarray (D.stratum, T(:, j), [H, 1]);
  end
  deviations = T - means(D.stratum, :) ./ D.perStratum(D.stratum);
  c = D.keep .* D.perStratum ./ (D.perStratum - 1);
  v = sum (c(D.stratum) .* deviations .^ 2, 1);
end
