% M = interleavedMedians (NAMES, ARGS, ROUNDS, CALLS)  The median over ROUNDS
% rounds of the time per call of each function named in NAMES on the inputs
% ARGS, each round timing every function once in a batch of CALLS calls, so
% that the machine's load falls on all of them alike.
function m = interleavedMedians (names, args, rounds, calls)
  t = zeros (rounds, numel (names));
  for b = 1:rounds
    for k = 1:numel (names)
      f = str2func (names{k});
      tic ();
      for c = 1:calls
        p = f (args{:});
      end
      t(b, k) = toc () / calls;
    end
  end
  m = median (t);
end
