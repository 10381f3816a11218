% getLambdaGammaManyOn  getLambdaGammaMany with its targets spread over Octave servers.
%
% Usage
%   [lambda, gamma] = getLambdaGammaManyOn (connections, targets, values)
%   ... = getLambdaGammaManyOn (connections, targets, values, "ChunkSize", s)
%
%   The same outputs as
%       [lambda, gamma] = getLambdaGammaMany (targets, values)
%   to the bit, whatever the number of servers and chunks: the targets, in
%   storage order, are split into chunks of s, each chunk is solved by
%   getLambdaGammaMany on a server, in one call of its own, and the answers
%   are put back in the targets' shape. The values go to each server once
%   per call.
%
% Inputs
%   connections  what pconnect of the parallel package returns, or a cell
%                array of such. The servers of one object share its fate:
%                when one of them fails, the parallel package closes every
%                connection of that object. Connect to each server on its
%                own for a run that outlives a server:
%                  c = cellfun (@(h) pconnect ({h}, struct ("use_tls", false)), ...
%                               {"node1", "node2"}, "UniformOutput", false);
%   targets, values  as for getLambdaGammaMany
%   "ChunkSize"  targets per chunk, a positive whole number; by default
%                about four chunks for each server
%
% Each server must have the qel-maxent package installed, in the version
% of this client; the call loads it there (pkg load) and checks that first.
% Threads on a server are its own: QEL_NUM_THREADS in the environment the
% server was started with.
%
% Faults: a server that fails or cannot be reached during the call loses
% its chunks to the servers that remain, and the call warns
% (qel:getLambdaGammaManyOn:serverLost) that it lost it. When none remains,
% the call fails naming the servers lost; it never returns fewer answers.
% Ctrl-C stops the call; the objects of connections whose servers were
% still busy are closed (connect again), the others stay usable.
%
% Errors, each with an identifier qel:getLambdaGammaManyOn:CAUSE
%   nargin           Three arguments required!, Too many input arguments.
%   nargout          Too many output arguments.
%   notConnections   connections is not what pconnect returns, or holds no server
%   badOption        an option other than "ChunkSize", or one without a value
%   badCount         ChunkSize must be a positive whole number
%   noPackage        a server without the package, or this client running
%                    these files from outside an installed package
%   versionMismatch  a server with another version of the package
%   serverLost       every server was lost before all chunks were solved
%   Any other error of getLambdaGammaMany on a server comes back with the
%   same CAUSE, e.g. qel:getLambdaGammaManyOn:notDouble; its message names
%   the server and the targets of the chunk.
%
% Example: 10,000 targets over 1e6 values on two servers
%   pkg load parallel
%   c = cellfun (@(h) pconnect ({h}, struct ("use_tls", false)), ...
%                {"node1", "node2"}, "UniformOutput", false);
%   x = randn (1e6, 1);
%   [lambda, gamma] = getLambdaGammaManyOn (c, linspace (-2, 2, 1e4), x);

% This file holds the function and, in the %! blocks below, the tests that
% run without servers.
function varargout = getLambdaGammaManyOn (varargin)
  caller = 'getLambdaGammaManyOn';
  [connections, args, chunkSize] = onArguments (caller, varargin, 3, 3, nargout, 2);

  % Each target is a solve; the answers come back in their shape.
  targets = args{1};
  splits = cell (0, 2);
  count = numel (targets);
  if (count > 1)
    args{1} = reshape (targets, 1, count);
    splits = {1, 2};
  end
  varargout = runChunks (caller, connections, 'getLambdaGammaMany', args, splits, count, ...
                         chunkSize, max (nargout, 1));
  if (count > 1)
    varargout = cellfun (@(answers) reshape (answers, size (targets)), varargout, ...
                         'UniformOutput', false);
  end
end

%!error <Three arguments required!> getLambdaGammaManyOn ({}, 0.3)
%!error <Too many input arguments.> getLambdaGammaManyOn ({}, 0.3, [0.1 0.5 0.9], 3)
%!test
%! % Every refusal that comes before any server is asked, by its identifier.
%! x = [0.1 0.5 0.9];
%! calls = {'nargin', {}
%!          'nargin', {{}, 0.3}
%!          'notConnections', {{}, 0.3, x}
%!          'notConnections', {struct('host', 'node1'), 0.3, x}
%!          'badOption', {{}, 0.3, x, 'ChunkSize'}
%!          'badOption', {{}, 0.3, x, 'Servers', 2}
%!          'badCount', {{}, 0.3, x, 'ChunkSize', -1}
%!          'badCount', {{}, 0.3, x, 'ChunkSize', NaN}};
%! for k = 1:rows (calls)
%!   identifier = '';
%!   try
%!     getLambdaGammaManyOn (calls{k, 2}{:});
%!   catch err
%!     identifier = err.identifier;
%!   end
%!   assert (identifier, ['qel:getLambdaGammaManyOn:' calls{k, 1}]);
%! end
%!test
%! try
%!   [a, b, c] = getLambdaGammaManyOn ({}, 0.3, [0.1 0.5 0.9]);
%!   error ('no error');
%! catch err
%!   assert (err.identifier, 'qel:getLambdaGammaManyOn:nargout');
%! end
