% yes = allFinite (A)
%   Whether every entry of A is finite: by the sum first, which a NaN or an
%   Inf makes non-finite (and which overflow alone can), so that the usual
%   case costs one pass and no logical array.
function yes = allFinite (A)
  yes = isfinite (sum (A(:)));
  if (~ yes)
    yes = all (isfinite (A(:)));
  end
end
