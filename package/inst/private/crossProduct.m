% [C1, C2, ...] = crossProduct (a, A, B1, B2, ...)
%   (a .* A)' * B1, (a .* A)' * B2, ... for A n x p, a n x 1 row weights
%   (or [] for none) and each B n x q_k (an empty B gives []), in one pass
%   over the rows, a .* A formed a block at a time, with the same bits at
%   any number of
%   BLAS threads: the rows in blocks, each block's products small enough
%   that OpenBLAS computes them on one thread (below its thresholds of
%   10,000 for a dot product, 9,216 entries for a matrix-vector product and
%   262,144 multiplications for a matrix product), the blocks' products
%   added in order. A single product over all the rows would split its
%   sums among the threads, and its bits would change with their number.
function varargout = crossProduct (a, A, varargin)
  [n, p] = size (A);
  widths = cellfun (@(B) size (B, 2), varargin);
  q = max ([widths, 1]);
  if (p == 1 || q == 1)
    block = floor (9215 / max (p, q));
  else
    block = floor (262144 / (p * q));
  end
  block = max (1, block);
  varargout = cell (1, numel (varargin));
  for k = 1:numel (varargin)
    varargout{k} = zeros (p, widths(k));
  end
  for first = 1:block:n
    rows = first:min (first + block - 1, n);
    Ab = A(rows, :);
    if (~ isempty (a))
      Ab = a(rows) .* Ab;
    end
    for k = 1:numel (varargin)
      if (widths(k) > 0)
        varargout{k} = varargout{k} + Ab' * varargin{k}(rows, :);
      end
    end
  end
  for k = 1:numel (varargin)
    if (isempty (varargin{k}))
      varargout{k} = [];
    end
  end
end
