% getLambdaGammaMany from Octave at several thread counts. Apart from the
% other Octave scripts because Octave's setenv keeps what it sets (as putenv
% needs), which memcheck reports as lost.
bits = @(x) typecast (x(:), 'uint64');
values = [0.1 0.5 0.9];

% The same bits at every thread count, both when the targets share the
% threads (few values) and when each solve does (16,384 values and more), and
% with the MEX file cleared between calls.
manyTargets = linspace (0.05, 0.95, 64);
wide = mod ((1:20000) * 0.6180339887498949, 1);
wideTargets = [0.3 0.7];
setenv ('QEL_NUM_THREADS', '1');
[l1, g1] = getLambdaGammaMany (manyTargets, values);
[wl1, wg1] = getLambdaGammaMany (wideTargets, wide);
for threads = {'2', '3', '8'}
  setenv ('QEL_NUM_THREADS', threads{1});
  [l, g] = getLambdaGammaMany (manyTargets, values);
  clear getLambdaGammaMany
  [wl, wg] = getLambdaGammaMany (wideTargets, wide);
  clear getLambdaGammaMany
  if (! isequal (bits (l), bits (l1)) || ! isequal (bits (g), bits (g1)) ...
      || ! isequal (bits (wl), bits (wl1)) || ! isequal (bits (wg), bits (wg1)))
    error ('%s threads give other bits than one', threads{1});
  end
end
unsetenv ('QEL_NUM_THREADS');

% The option Threads, in any case of its name and of any numeric class: the
% same bits again, whatever QEL_NUM_THREADS says.
for threads = {1, 3, int8(8), 1000}
  [l, g] = getLambdaGammaMany (manyTargets, values, 'threads', threads{1});
  [wl, wg] = getLambdaGammaMany (wideTargets, wide, 'THREADS', threads{1});
  if (! isequal (bits (l), bits (l1)) || ! isequal (bits (g), bits (g1)) ...
      || ! isequal (bits (wl), bits (wl1)) || ! isequal (bits (wg), bits (wg1)))
    error ('Threads %d gives other bits than one thread', threads{1});
  end
end

printf ('octave many threads: all passed\n');
