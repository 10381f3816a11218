% marginTotals  Population totals of the columns marginColumns makes.
%
% Usage
%   totals = marginTotals (population, terms, names)
%   totals = marginTotals (population, terms, names, 'Factors', {'dnum'})
%
%   The totals over the population of the columns that marginColumns
%   (sample, terms) names names, in the order of names: the calibration
%   totals of calibrateWeights. The constant column '(Intercept)', where
%   names has it, totals the population's size.
%
% Inputs
%   population  either a struct of the population's columns, as the
%               sample's (N rows each, like R's apipop), or a struct of
%               counts per level: for each categorical variable a cell
%               array of two columns, a level and its count
%               ({'E', 4421; 'H', 755; 'M', 1018}), and for each continuous
%               variable its total (a number). Crossed terms need the
%               population's columns.
%   terms       the terms given to marginColumns
%   names       the names marginColumns returned
%   'Factors'   the numeric variables that are categorical, as given to
%               marginColumns
%
% Outputs
%   totals      1 x p, totals(k) the population total of column names{k}
%
% Errors, each with an identifier qel:marginTotals:CAUSE
%   nargin           three arguments required
%   missingLevel     a column (a level of a factor, or a cell) of the sample
%                    that the population lacks, or one of the population
%                    that the sample lacks; the message names it
%   missingVariable  a term names a variable that the population lacks
%   badPopulation    a count table that is not levels and counts, tables
%                    whose counts sum to different sizes, a crossed term
%                    given counts per level
%   and those of marginColumns for the population's columns
%
% Example: apiclus1's margins in R's api data
%   [X, names] = marginColumns (apiclus1, {'stype', 'awards', 'api.stu'});
%   totals = marginTotals (apipop, {'stype', 'awards', 'api.stu'}, names);
%   % or from counts:
%   pop = struct ('stype', {{'E', 4421; 'H', 755; 'M', 1018}}, ...
%                 'awards', {{'No', 2027; 'Yes', 4167}}, 'api_stu', 3196602);
%   totals = marginTotals (pop, {'stype', 'awards', 'api.stu'}, names);
%   % totals: 6194 755 1018 4167 3196602, both ways

function totals = marginTotals (population, terms, names, varargin)
  caller = 'marginTotals';
  if (nargin < 3)
    error (['qel:' caller ':nargin'], '%s: three arguments required', caller);
  end
  options = nameValueOptions (caller, varargin, struct ('Factors', {{}}));
  options.Intercept = true;
  [~, factors] = marginOptions (caller, options);
  if (~ (isstruct (population) && isscalar (population)))
    error (['qel:' caller ':badPopulation'], '%s: population must be a struct', caller);
  end
  if (ischar (names))
    names = {names};
  end
  intercept = any (strcmp (names, '(Intercept)'));
  layout = marginTerms (caller, terms);
  columns = marginLookup (caller, population, layout.variables{1});
  if (iscell (columns) && ~ iscellstr (columns) || isscalar (columns))
    [coding, own] = tableTotals (caller, population, layout, intercept);
  else
    [codes, values, levels, n] = marginData (caller, population, layout, factors);
    coding = marginCoding (caller, layout, levels, intercept);
    own = sum (marginBuild (coding, codes, values, n), 1);
  end
  [known, at] = ismember (names(:)', coding.names);
  if (~ all (known))
    missing = names(~ known);
    error (['qel:' caller ':missingLevel'], '%s: the population has no "%s"', caller, missing{1});
  end
  extra = setdiff (coding.names, names);
  if (~ isempty (extra))
    error (['qel:' caller ':missingLevel'], '%s: the sample has no "%s" of the population', ...
           caller, extra{1});
  end
  totals = own(at);
end

% The columns and their totals from counts per level and continuous totals.
function [coding, own] = tableTotals (caller, population, layout, intercept)
  count = numel (layout.variables);
  levels = cell (1, count);
  counts = cell (1, count);
  sizes = [];
  for v = 1:count
    name = layout.variables{v};
    entry = marginLookup (caller, population, name);
    if (isnumeric (entry) && isscalar (entry))
      levels{v} = [];
      counts{v} = double (entry);
      continue;
    end
    if (~ (iscell (entry) && size (entry, 2) == 2 ...
           && all (cellfun (@(c) isnumeric (c) && isscalar (c), entry(:, 2)))))
      error (['qel:' caller ':badPopulation'], ...
             '%s: "%s" must be a total or a cell array of levels and counts', caller, name);
    end
    column = entry(:, 1);
    if (all (cellfun ('islogical', column)))
      column = cell2mat (column);
    elseif (all (cellfun ('isnumeric', column)))
      column = cell2mat (column);
    end
    [codes, levels{v}] = marginLevels (column);
    if (numel (levels{v}) < numel (codes))
      error (['qel:' caller ':badPopulation'], '%s: "%s" lists a level twice', caller, name);
    end
    counts{v} = accumarray (codes, cell2mat (entry(:, 2)))';
    sizes(end + 1) = sum (counts{v});
  end
  if (any (abs (sizes - sizes(1)) > 1e-12 * abs (sizes(1))))
    error (['qel:' caller ':badPopulation'], ...
           '%s: the counts per level sum to different population sizes (%s)', ...
           caller, num2str (sizes));
  end
  coding = marginCoding (caller, layout, levels, intercept);
  own = zeros (1, numel (coding.names));
  if (intercept)
    if (isempty (sizes))
      error (['qel:' caller ':badPopulation'], ...
             '%s: the population size needs the counts of a categorical variable', caller);
    end
    own(1) = sizes(1);
  end
  for t = 1:numel (coding.terms)
    term = coding.terms{t};
    if (numel (term.variables) > 1)
      error (['qel:' caller ':badPopulation'], ...
             '%s: crossed terms need the population''s columns, not counts per level', caller);
    end
    if (isempty (term.kept{1}))
      own(term.columns) = counts{term.variables};
    else
      own(term.columns) = counts{term.variables}(term.kept{1});
    end
  end
end

%!shared sample, pop
%! sample = struct ('stype', {{'E'; 'H'; 'M'; 'E'}}, 'awards', {{'No'; 'Yes'; 'Yes'; 'No'}}, ...
%!                  'x', [1; 2; 3; 4]);
%! pop = struct ('stype', {{'E'; 'E'; 'H'; 'M'; 'M'; 'E'}}, ...
%!               'awards', {{'No'; 'Yes'; 'Yes'; 'No'; 'Yes'; 'Yes'}}, 'x', (1:6)');
%!test
%! % From the population's columns, in the order of names; from counts.
%! terms = {'stype', 'awards', 'x', 'stype:awards'};
%! [~, names] = marginColumns (sample, terms);
%! totals = marginTotals (pop, terms, names(end:-1:1));
%! [Xp, namesP] = marginColumns (pop, terms);
%! assert (names, namesP);
%! assert (totals, sum (Xp(:, end:-1:1), 1));
%! counts = struct ('stype', {{'M', 2; 'E', 3; 'H', 1}}, 'awards', {{'Yes', 4; 'No', 2}}, 'x', 21);
%! [~, names] = marginColumns (sample, terms(1:3));
%! assert (marginTotals (counts, terms(1:3), names), [6 1 2 4 21]);
%! % Logical and numeric levels in a count table.
%! s = struct ('f', logical ([1; 0]), 'g', [2; 5]);
%! [~, names] = marginColumns (s, {'f', 'g'}, 'Factors', {'g'}, 'Intercept', false);
%! c = struct ('f', {{true, 3; false, 4}}, 'g', {{5, 6; 2, 1}});
%! assert (marginTotals (c, {'f', 'g'}, names, 'Factors', {'g'}), [4 3 6]);
%!test
%! % A level on one side only is named.
%! [~, names] = marginColumns (sample, {'stype'});
%! try
%!   marginTotals (struct ('stype', {{'E'; 'H'}}), {'stype'}, names);
%!   error ('no error');
%! catch err
%!   assert (err.identifier, 'qel:marginTotals:missingLevel');
%!   assert (~ isempty (strfind (err.message, 'stypeM')));
%! end
%! try
%!   marginTotals (struct ('stype', {{'E', 1; 'H', 2; 'M', 3; 'P', 4}}), {'stype'}, names);
%!   error ('no error');
%! catch err
%!   assert (err.identifier, 'qel:marginTotals:missingLevel');
%!   assert (~ isempty (strfind (err.message, 'stypeP')));
%! end
%! calls = {'badPopulation', {struct('stype', {{'E', 1; 'H', 2; 'M', 3}}, 'awards', {{'No', 1; 'Yes', 1}}), {'stype', 'awards'}, {'(Intercept)'}}
%!          'badPopulation', {struct('stype', {{'E', 1; 'H', 2; 'M', 3}}, 'awards', {{'No', 1; 'Yes', 5}}), {'stype:awards'}, {'x'}}
%!          'missingVariable', {pop, {'y'}, {'y'}}};
%! for k = 1:size (calls, 1)
%!   try
%!     marginTotals (calls{k, 2}{:});
%!     id = '';
%!   catch err
%!     id = err.identifier;
%!   end
%!   assert (id, ['qel:marginTotals:' calls{k, 1}]);
%! end
