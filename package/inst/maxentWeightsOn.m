% maxentWeightsOn  maxentWeights with its solves spread over Octave servers.
%
% Usage
%   [p, lambda, exitflag, output] = maxentWeightsOn (connections, F, targets, prior)
%   [p, lambda, exitflag, output] = maxentWeightsOn (connections, F, targets)
%   ... = maxentWeightsOn (connections, F, targets, prior, "ChunkSize", s)
%
%   The same outputs as
%       [p, lambda, exitflag, output] = maxentWeights (F, targets, prior)
%   to the bit, whatever the number of servers and chunks: the m solves (the
%   target sets, the prior's columns, or the pairs of them) are split into
%   chunks of s solves, each chunk is solved by maxentWeights on a server,
%   in one call of its own, and the chunks' columns are put side by side in
%   order. F and the parts of targets and prior that every solve shares go
%   to each server once per call.
%
% Inputs
%   connections  what pconnect of the parallel package returns, or a cell
%                array of such. The servers of one object share its fate:
%                when one of them fails, the parallel package closes every
%                connection of that object. Connect to each server on its
%                own for a run that outlives a server:
%                  c = cellfun (@(h) pconnect ({h}, struct ("use_tls", false)), ...
%                               {"node1", "node2"}, "UniformOutput", false);
%   F, targets, prior  as for maxentWeights; prior optional, [] for uniform
%   "ChunkSize"  solves per chunk, a positive whole number; by default
%                about four chunks for each server, so that a lost server's
%                share spreads over the others and a slow one holds up
%                little
%
% Each server must have the qel-maxent package installed, in the version
% of this client; the call loads it there (pkg load) and checks that first.
% Threads on a server are its own: QEL_NUM_THREADS in the environment the
% server was started with.
%
% Faults: a server that fails or cannot be reached during the call loses
% its chunks to the servers that remain, and the call warns
% (qel:maxentWeightsOn:serverLost) that it lost it. When none remains, the
% call fails naming the servers lost; it never returns fewer columns.
% Ctrl-C stops the call; the objects of connections whose servers were
% still busy are closed (connect again), the others stay usable.
%
% Errors, each with an identifier qel:maxentWeightsOn:CAUSE
%   nargin           Three arguments required!, Too many input arguments.
%   nargout          Too many output arguments.
%   notConnections   connections is not what pconnect returns, or holds no server
%   badOption        an option other than "ChunkSize", or one without a value
%   badCount         ChunkSize must be a positive whole number
%   sizeMismatch     Targets must have one row, or one row per column of prior
%   noPackage        a server without the package, or this client running
%                    these files from outside an installed package
%   versionMismatch  a server with another version of the package
%   serverLost       every server was lost before all chunks were solved
%   Any other error of maxentWeights on a server comes back with the same
%   CAUSE, e.g. qel:maxentWeightsOn:nonFinite; its message names the server
%   and the solves of the chunk (its rows and columns count within them).
%
% Example: 500 replicate priors calibrated on three servers
%   pkg load parallel
%   c = cellfun (@(h) pconnect ({h}, struct ("use_tls", false)), ...
%                {"node1", "node2", "node3"}, "UniformOutput", false);
%   P = maxentWeightsOn (c, F, [0.5, 0.55, 45], R);   % R n x 500
%   isequal (P, maxentWeights (F, [0.5, 0.55, 45], R)) % true

% This file holds the function and, in the %! blocks below, the tests that
% run without servers.
function varargout = maxentWeightsOn (varargin)
  caller = 'maxentWeightsOn';
  [connections, args, chunkSize] = onArguments (caller, varargin, 3, 4, nargout, 4);

  % The solves: the target sets, the prior's columns, or both paired.
  targets = args{2};
  sets = 0;
  if (ismatrix (targets))
    sets = rows (targets);
  end
  % A prior of n rows has a column per solve; any other shape is one
  % prior (a row of n weights), or refused by maxentWeights itself.
  F = args{1};
  n = rows (F);
  if (n == 1 && numel (targets) == 1)
    n = numel (F);                      % a row of values with one target
  end
  priors = 0;
  if (numel (args) == 3 && ismatrix (args{3}) && ! isempty (args{3}) && rows (args{3}) == n)
    priors = columns (args{3});
  end
  if (sets > 1 && priors > 1 && sets != priors)
    error (['qel:' caller ':sizeMismatch'], ...
           '%s: Targets must have one row, or one row per column of prior', caller);
  end
  splits = cell (0, 2);
  count = 1;
  if (sets > 1)
    splits(end+1, :) = {2, 1};
    count = sets;
  end
  if (priors > 1)
    splits(end+1, :) = {3, 2};
    count = priors;
  end

  varargout = runChunks (caller, connections, 'maxentWeights', args, splits, count, ...
                         chunkSize, max (nargout, 1));
end

%!error <Three arguments required!> maxentWeightsOn ({}, 1)
%!error <Too many input arguments.> maxentWeightsOn ({}, 1, 2, 3, 4)
%!test
%! % Every refusal that comes before any server is asked, by its identifier.
%! calls = {'nargin', {}
%!          'nargin', {{}, (1:6)'}
%!          'nargin', {{}, (1:6)', 3, [], 5}
%!          'notConnections', {{}, (1:6)', 3}
%!          'notConnections', {'node1', (1:6)', 3}
%!          'notConnections', {{1, 2}, (1:6)', 3}
%!          'badOption', {{}, (1:6)', 3, [], 'ChunkSize'}
%!          'badOption', {{}, (1:6)', 3, [], 'Chunks', 2}
%!          'badCount', {{}, (1:6)', 3, [], 'ChunkSize', 0}
%!          'badCount', {{}, (1:6)', 3, [], 'ChunkSize', 1.5}
%!          'badCount', {{}, (1:6)', 3, [], 'chunksize', [1 2]}};
%! for k = 1:rows (calls)
%!   identifier = '';
%!   try
%!     maxentWeightsOn (calls{k, 2}{:});
%!   catch err
%!     identifier = err.identifier;
%!   end
%!   assert (identifier, ['qel:maxentWeightsOn:' calls{k, 1}]);
%! end
%!test
%! % Five outputs are refused before the connections are looked at.
%! try
%!   [a, b, c, d, e] = maxentWeightsOn ({}, (1:6)', 3);
%!   error ('no error');
%! catch err
%!   assert (err.identifier, 'qel:maxentWeightsOn:nargout');
%! end
