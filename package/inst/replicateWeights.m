% replicateWeights  Jackknife and bootstrap replicate weights of a survey design.
%
% Usage
%   [reps, scale, rscales] = replicateWeights (d, design, 'JK1')
%   [reps, scale, rscales] = replicateWeights (d, design, 'JKn')
%   [reps, scale, rscales] = replicateWeights (d, design, 'bootstrap', 'Replicates', 200, 'Seed', 7)
%
%   The replicate weights of the design's units (design.strata,
%   design.cluster and design.fpc as for surveyTotal): d times each
%   replicate's factors, as R survey's as.svrepdesign makes them for the
%   jackknives (the same numbers, in the same order). Give them to
%   surveyTotal, surveyMean or surveyRatio as
%     design.replicates = struct ('weights', reps, 'scale', scale, 'rscales', rscales)
%   or calibrate each column first (calibrateWeights with reps as the
%   design weights) for the calibrated estimator's replicate variance.
%
%   'JK1'        one stratum of U units: replicate j drops unit j (its rows
%                get 0, the others U / (U - 1)); scale (U - 1) / U times
%                1 - f where fpc is given, rscales 1.
%   'JKn'        strata: one replicate per unit, dropping it within its
%                stratum h (its stratum's other rows get n_h / (n_h - 1),
%                the other strata 1); scale 1, rscales (n_h - 1) / n_h
%                times 1 - f_h.
%   'bootstrap'  Rao and Wu's rescaled bootstrap: in each stratum n_h - 1
%                units drawn with replacement, unit j drawn m_j times gets
%                the factor 1 - s + s n_h / (n_h - 1) m_j with s =
%                sqrt (1 - f_h); scale 1 / (R - 1), rscales 1. The draws
%                come from minimal standard generator (Park and Miller:
%                x_k = 16807 x_(k-1) mod (2^31 - 1), x_0 = Seed), taken
%                replicate by replicate, stratum by stratum, a unit from
%                floor (n_h x_k / (2^31 - 1)) + 1; so a seed gives the same
%                replicates in Octave and MATLAB everywhere (not R's).
%   Units and strata are numbered in the order they first appear in the
%   rows, and the replicates follow that order (strata first for JKn).
%
% Inputs
%   d        n positive design weights
%   design   struct with strata, cluster, fpc as for surveyTotal (other
%            fields are not used)
%   type     'JK1', 'JKn' or 'bootstrap'
%   'Replicates'  the bootstrap's number of replicates R, at least 2 (default 50)
%   'Seed'        the bootstrap's seed, a whole number from 1 to 2^31 - 2
%                 (default 1)
%
% Outputs
%   reps     n x R replicate weights
%   scale    the variance's overall factor
%   rscales  1 x R, the replicates' own factors
%
% Errors, each with an identifier qel:replicateWeights:CAUSE
%   nargin        three arguments required
%   badWeights    d is not a vector of positive finite weights
%   badType       a type not listed, or JK1 with more than one stratum
%   badDesign     as for surveyTotal
%   lonelyUnit    a stratum of one unit, which a replicate cannot leave out
%   unknownOption, badOption  an unknown option, or a value not allowed
%
% Example: R's apiclus1 (15 districts of 757), the jackknife's SE
%   design = struct ('cluster', apiclus1.dnum, 'fpc', apiclus1.fpc);
%   [reps, scale, rscales] = replicateWeights (apiclus1.pw, design, 'JK1');
%   % scale = 14/15 * (1 - 15/757) = 0.91484
%   design.replicates = struct ('weights', reps, 'scale', scale, 'rscales', rscales);
%   [total, se] = surveyTotal (apiclus1.enroll, apiclus1.pw, design)
%   % total 3404940, se 932235 (as R's svytotal on as.svrepdesign (..., 'JK1'))
%
% See also surveyTotal.

function [reps, scale, rscales] = replicateWeights (d, design, type, varargin)
  caller = 'replicateWeights';
  if (nargin < 3)
    error (['qel:' caller ':nargin'], '%s: three arguments required', caller);
  end
  options = nameValueOptions (caller, varargin, struct ('Replicates', 50, 'Seed', 1));
  if (~ (isnumeric (d) && isreal (d) && isvector (d) && all (isfinite (d)) && all (d > 0)))
    error (['qel:' caller ':badWeights'], '%s: d must be a vector of positive finite weights', caller);
  end
  d = double (d(:));
  n = numel (d);
  D = surveyDesign (caller, design, n);
  lonely = find (D.perStratum < 2, 1);
  if (~ isempty (lonely))
    error (['qel:' caller ':lonelyUnit'], ...
           '%s: the stratum of row %d has one unit, which a replicate cannot leave out', ...
           caller, D.firstRow(lonely));
  end
  U = numel (D.stratum);
  rowStratum = D.stratum(D.unit);
  if (~ ischar (type))
    type = '';
  end
  switch (lower (type))
    case 'jk1'
      if (numel (D.perStratum) > 1)
        error (['qel:' caller ':badType'], '%s: JK1 is for one stratum; JKn for strata', caller);
      end
      factors = repmat (U / (U - 1), n, U);
      factors(sub2ind ([n, U], (1:n)', D.unit)) = 0;
      scale = (U - 1) / U * D.keep(1);
      rscales = ones (1, U);
    case 'jkn'
      % Replicates by stratum, each stratum's units in their order.
      [~, order] = sortrows ([D.stratum, (1:U)']);
      column = zeros (U, 1);
      column(order) = 1:U;
      nh = D.perStratum;
      factors = ones (n, U);
      for h = 1:numel (nh)
        factors(rowStratum == h, column(D.stratum == h)) = nh(h) / (nh(h) - 1);
      end
      factors(sub2ind ([n, U], (1:n)', column(D.unit))) = 0;
      scale = 1;
      repStratum = D.stratum(order);
      rscales = ((nh(repStratum) - 1) ./ nh(repStratum) .* D.keep(repStratum))';
    case 'bootstrap'
      R = options.Replicates;
      seed = options.Seed;
      if (~ (isnumeric (R) && isscalar (R) && R >= 2 && R == fix (R)))
        error (['qel:' caller ':badOption'], '%s: Replicates must be a whole number of at least 2', caller);
      end
      if (~ (isnumeric (seed) && isscalar (seed) && seed >= 1 && seed <= 2147483646 && seed == fix (seed)))
        error (['qel:' caller ':badOption'], '%s: Seed must be a whole number from 1 to 2^31 - 2', caller);
      end
      factors = raoWu (D, double (R), double (seed));
      factors = factors(D.unit, :);
      scale = 1 / (R - 1);
      rscales = ones (1, R);
    otherwise
      error (['qel:' caller ':badType'], '%s: type must be ''JK1'', ''JKn'' or ''bootstrap''', caller);
  end
  reps = d .* factors;
end

% Each unit's factor in each replicate (U x R).
function factors = raoWu (D, R, seed)
  nh = D.perStratum;
  U = numel (D.stratum);
  [~, order] = sortrows ([D.stratum, (1:U)']);
  starts = cumsum ([0; nh(1:end - 1)]);
  % One replicate's draws: n_h - 1 in stratum h, in the order of strata.
  drawStratum = repelem ((1:numel (nh))', nh - 1);
  perReplicate = numel (drawStratum);
  u = reshape (minimalStandard (seed, perReplicate * R), perReplicate, R);
  picked = starts(drawStratum) + floor (nh(drawStratum) .* u) + 1;
  replicate = repmat (1:R, perReplicate, 1);
  counts = accumarray ([reshape(order(picked), [], 1), replicate(:)], 1, [U, R]);
  s = sqrt (D.keep(D.stratum));
  rate = nh(D.stratum) ./ (nh(D.stratum) - 1);
  factors = 1 - s + s .* rate .* counts;
end

%!shared d, design
%! d = [2; 2; 3; 3; 1; 1; 4; 4; 4; 2];
%! design = struct ('strata', [2; 2; 2; 2; 1; 1; 1; 1; 1; 1], 'cluster', [5; 5; 3; 4; 1; 1; 2; 2; 3; 4], ...
%!                  'fpc', [10; 10; 10; 10; 0.5; 0.5; 0.5; 0.5; 0.5; 0.5]);
%!test
%! % JKn: one replicate per unit, strata and units in order of appearance.
%! [reps, scale, rscales] = replicateWeights (d, design, 'JKn');
%! F = [0 1.5 1.5 1 1 1 1; 0 1.5 1.5 1 1 1 1; 1.5 0 1.5 1 1 1 1; 1.5 1.5 0 1 1 1 1;
%!      1 1 1 0 4/3 4/3 4/3; 1 1 1 0 4/3 4/3 4/3; 1 1 1 4/3 0 4/3 4/3; 1 1 1 4/3 0 4/3 4/3;
%!      1 1 1 4/3 4/3 0 4/3; 1 1 1 4/3 4/3 4/3 0];
%! assert (reps, d .* F, 1e-15);
%! assert (scale, 1);
%! assert (rscales, [2/3 * 0.7 * [1 1 1], 3/4 * 0.5 * [1 1 1 1]], 1e-15);
%! % JK1 on the second stratum's rows.
%! one = struct ('cluster', design.cluster(5:10), 'fpc', repmat (40, 6, 1));
%! [reps, scale, rscales] = replicateWeights (d(5:10), one, 'JK1');
%! assert (reps, d(5:10) .* F(5:10, 4:7), 1e-15);
%! assert ([scale, rscales], [3/4 * (1 - 4/40), 1 1 1 1], 1e-15);
%!test
%! % The bootstrap: reproducible from its seed, n_h - 1 draws per stratum,
%! % and its variance of a total near the design's over many replicates.
%! [a, scale] = replicateWeights (d, design, 'bootstrap', 'Replicates', 4000, 'Seed', 9);
%! assert (isequal (a, replicateWeights (d, design, 'bootstrap', 'Replicates', 4000, 'Seed', 9)));
%! assert (~ isequal (a(:, 1:50), replicateWeights (d, design, 'bootstrap', 'Seed', 10)));
%! assert (scale, 1 / 3999);
%! y = (1:10)' .^ 1.5;
%! [~, se] = surveyTotal (y, d, design);
%! [~, seb] = surveyTotal (y, d, struct ('replicates', struct ('weights', a, 'scale', scale)));
%! assert (abs (seb / se - 1) < 0.05);
%! % Without fpc the factors are n_h / (n_h - 1) times the draws' counts.
%! plain = rmfield (design, 'fpc');
%! b = replicateWeights (d, plain, 'bootstrap', 'Replicates', 3);
%! counts = b ./ d ./ ([1.5; 1.5; 1.5; 1.5; 4/3; 4/3; 4/3; 4/3; 4/3; 4/3]);
%! assert (counts, round (counts), 1e-12);
%! units = [1 3 4 5 7 9 10];
%! assert (sum (counts(units(1:3), :)), [2 2 2]);
%! assert (sum (counts(units(4:7), :)), [3 3 3]);
%!test
%! % Each refusal by its identifier.
%! calls = {'nargin', {d, design}
%!          'badWeights', {-d, design, 'JKn'}
%!          'badType', {d, design, 'JK2'}
%!          'badType', {d, design, 'JK1'}
%!          'lonelyUnit', {d, struct('strata', [1; 1; 1; 1; 1; 1; 1; 1; 1; 2]), 'JKn'}
%!          'badOption', {d, design, 'bootstrap', 'Seed', 0}
%!          'unknownOption', {d, design, 'bootstrap', 'Draws', 3}};
%! for k = 1:size (calls, 1)
%!   try
%!     replicateWeights (calls{k, 2}{:});
%!     id = '';
%!   catch err
%!     id = err.identifier;
%!   end
%!   assert (id, ['qel:replicateWeights:' calls{k, 1}]);
%! end
