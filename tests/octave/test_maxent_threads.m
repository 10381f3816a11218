% maxentWeights from Octave at several thread counts: the same bits when the
% target sets share the threads (few rows) and when each solve's passes do
% (many rows), with the MEX file cleared between calls. Apart from the other
% scripts because Octave's setenv keeps what it sets, which memcheck reports
% as lost.
bits = @(x) typecast (x(:), 'uint64');
rand ('twister', 11);
few = rand (30, 3);
fewTargets = 0.3 + 0.4 * rand (200, 3);
many = [rand(60000, 2), exp(randn (60000, 1))];
manyTargets = [0.45 0.55 1.2; 0.6 0.4 2];
prior = 0.5 + rand (60000, 1);
setenv ('QEL_NUM_THREADS', '1');
[p1, l1, f1] = maxentWeights (few, fewTargets);
[wp1, wl1, wf1] = maxentWeights (many, manyTargets, prior);
assert (all (wf1 == 1));
for threads = {'2', '3', '8'}
  setenv ('QEL_NUM_THREADS', threads{1});
  [p, l, f] = maxentWeights (few, fewTargets);
  clear maxentWeights
  [wp, wl, wf] = maxentWeights (many, manyTargets, prior);
  clear maxentWeights
  if (! isequal (bits (p), bits (p1)) || ! isequal (bits (l), bits (l1)) || ! isequal (f, f1) ...
      || ! isequal (bits (wp), bits (wp1)) || ! isequal (bits (wl), bits (wl1)) || ! isequal (wf, wf1))
    error ('%s threads give other bits than one', threads{1});
  end
end
unsetenv ('QEL_NUM_THREADS');

% The option Threads, in any case of its name and of any numeric class, in
% place of the prior or after it: the same bits again.
for threads = {1, 3, int32(8), 1000}
  [p, l, f] = maxentWeights (few, fewTargets, 'Threads', threads{1});
  [wp, wl, wf] = maxentWeights (many, manyTargets, prior, 'threads', threads{1});
  if (! isequal (bits (p), bits (p1)) || ! isequal (bits (l), bits (l1)) || ! isequal (f, f1) ...
      || ! isequal (bits (wp), bits (wp1)) || ! isequal (bits (wl), bits (wl1)) || ! isequal (wf, wf1))
    error ('Threads %d gives other bits than one thread', threads{1});
  end
end

printf ('octave maxent threads: all passed\n');
