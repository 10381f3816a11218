% The least c for which bounds [1/c, c] on g = w ./ d are feasible, to a
% relative 1e-6, by bisection over boxFeasible; Inf where none up to 1e3 is.
function c = boxThreshold (X, d, totals)
  low = 1;
  high = 1e3;
  if (! boxFeasible (X, d, totals, 1 / high, high))
    c = Inf;
    return;
  end
  while (high / low > 1 + 1e-6)
    middle = sqrt (low * high);
    if (boxFeasible (X, d, totals, 1 / middle, middle))
      high = middle;
    else
      low = middle;
    end
  end
  c = high;
end
