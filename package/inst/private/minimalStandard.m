% u = minimalStandard (seed, count)
%   count uniform numbers in (0, 1) (a column) from Park and Miller's
%   minimal standard generator, x_k = 16807 x_(k-1) mod (2^31 - 1), x_0 =
%   seed, u_k = x_k / (2^31 - 1): the same numbers in Octave and MATLAB on
%   every machine, since every product is exact in double precision. The
%   stream is made a block at a time from the powers of 16807.
function u = minimalStandard (seed, count)
  m = 2147483647;
  block = max (1, min (count, 65536));
  powers = 16807;
  while (numel (powers) < block)
    powers = [powers; timesMod(powers, powers(end))];
  end
  powers = powers(1:block);
  u = zeros (count, 1);
  x = seed;
  for first = 1:block:count
    last = min (first + block - 1, count);
    values = timesMod (powers(1:last - first + 1), x);
    u(first:last) = values / m;
    x = values(end);
  end
end

% a .* x mod (2^31 - 1) for a, x below 2^31, exactly: a split in 16-bit
% halves keeps each product below 2^48.
function r = timesMod (a, x)
  m = 2147483647;
  high = floor (a / 65536);
  low = a - high * 65536;
  r = mod (mod (high .* x, m) * 65536 + low .* x, m);
end
