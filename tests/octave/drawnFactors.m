function factors = drawnFactors (n, levels)
  % n units' levels of each factor, drawn uniformly, every level held by
  % some unit (the first units hold them in turn).
  factors = zeros (n, numel (levels));
  for f = 1:numel (levels)
    factors(:, f) = [(1:levels(f))'; floor(rand(n - levels(f), 1) * levels(f)) + 1];
  end
end
