% [intercept, factors] = marginOptions (caller, options)
%   The checked values of the options 'Intercept' (a logical scalar) and
%   'Factors' (text or a cell array of text) of marginColumns and
%   marginTotals. Errors qel:CALLER:badOption.
function [intercept, factors] = marginOptions (caller, options)
  intercept = options.Intercept;
  if (~ ((islogical (intercept) || isnumeric (intercept)) && isscalar (intercept) ...
         && (intercept == 0 || intercept == 1)))
    error (['qel:' caller ':badOption'], '%s: Intercept must be true or false', caller);
  end
  intercept = logical (intercept);
  factors = options.Factors;
  if (ischar (factors))
    factors = {factors};
  end
  if (~ iscellstr (factors))
    error (['qel:' caller ':badOption'], '%s: Factors must be a cell array of column names', caller);
  end
end
