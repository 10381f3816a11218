% marginColumns  Model-matrix columns from a sample's columns, named as R names them.
%
% Usage
%   [X, names] = marginColumns (data, terms)
%   [X, names] = marginColumns (data, terms, 'Intercept', false, 'Factors', {'dnum'})
%
%   The columns that R's model.matrix makes of a formula's terms under
%   treatment coding, for calibration (calibrateWeights) and for the
%   calibration part of a survey design (surveyTotal):
%   - a categorical column (logical, text, or numeric named in 'Factors')
%     gives one indicator column per level, named by the variable and the
%     level ('stypeH', 'awardsYes', 'dnum61', 'flagTRUE');
%   - a continuous (numeric) column passes through under its own name;
%   - a crossed term 'a:b' gives the cells' columns ('stypeH:awardsYes'),
%     or a categorical column times a continuous one ('stypeH:api.stu').
%   With 'Intercept' true (the default) the first column is the constant
%   '(Intercept)' and a factor's first level is dropped wherever the term
%   without it is already spanned, as R does: so the columns are
%   independent when the terms are. Without the intercept the first factor
%   keeps all its levels and later ones drop their first.
%
% Inputs
%   data    struct of columns with n rows each: numeric, logical, or cell
%           arrays of strings. A variable named with characters a field
%           name cannot hold is found under the name with each of them
%           written as '_' (api.stu as api_stu).
%   terms   cell array of term names as R's formulas write them:
%           {'stype', 'awards', 'stype:awards', 'api.stu'}. Terms are
%           ordered by their number of variables, as R orders them.
%   'Intercept'  true (default) or false
%   'Factors'    cell array of the numeric variables that are categorical
%
% Levels are sorted: text by character codes, numbers by value, logical
% FALSE before TRUE; a number's level name is as R prints it (up to 15
% significant digits).
%
% Outputs
%   X      n x p double
%   names  1 x p cell array of the columns' names
%
% Errors, each with an identifier qel:marginColumns:CAUSE
%   nargin           two arguments required, too many input arguments
%   badData          data is not a struct
%   badTerm          terms is not a cell array of term names
%   missingVariable  a term names a column that data lacks
%   badColumn        a column of another class or number of rows
%   nanValue         a NaN in a column used, naming the column and row
%   oneLevel         a factor with one level where its first level is dropped
%   unknownOption, badOption  an unknown option, or a value not allowed
%
% Example
%   data = struct ('stype', {{'E'; 'H'; 'M'; 'E'}}, 'awards', {{'No'; 'Yes'; 'Yes'; 'No'}}, ...
%                  'enroll', [410; 1320; 860; 370]);
%   [X, names] = marginColumns (data, {'stype', 'awards', 'enroll'})
%   % names: (Intercept) stypeH stypeM awardsYes enroll

function [X, names] = marginColumns (data, terms, varargin)
  caller = 'marginColumns';
  if (nargin < 2)
    error (['qel:' caller ':nargin'], '%s: two arguments required', caller);
  end
  options = nameValueOptions (caller, varargin, struct ('Intercept', true, 'Factors', {{}}));
  [intercept, factors] = marginOptions (caller, options);
  if (~ (isstruct (data) && isscalar (data)))
    error (['qel:' caller ':badData'], '%s: data must be a struct of columns', caller);
  end
  layout = marginTerms (caller, terms);
  [codes, values, levels, n] = marginData (caller, data, layout, factors);
  coding = marginCoding (caller, layout, levels, intercept);
  X = marginBuild (coding, codes, values, n);
  names = coding.names;
end

%!test
%! % Treatment coding as R's model.matrix (~ stype + awards + stype:awards + x)
%! % makes it: levels sorted, the first dropped, the cells of the crossed
%! % term with its first factor varying fastest; logical and numeric factors.
%! data = struct ('stype', {{'M'; 'E'; 'H'; 'E'; 'M'; 'H'}}, ...
%!                'awards', {{'Yes'; 'No'; 'Yes'; 'Yes'; 'No'; 'No'}}, ...
%!                'api_stu', [5; 6; 7; 8; 9; 10], 'flag', logical ([1; 0; 0; 1; 1; 0]), ...
%!                'dnum', [30; 4; 30; 4; 7; 7]);
%! [X, names] = marginColumns (data, {'stype', 'awards', 'awards:stype', 'api.stu'});
%! assert (names, {'(Intercept)', 'stypeH', 'stypeM', 'awardsYes', 'api.stu', ...
%!                 'stypeH:awardsYes', 'stypeM:awardsYes'});
%! H = strcmp (data.stype, 'H'); M = strcmp (data.stype, 'M'); Y = strcmp (data.awards, 'Yes');
%! assert (X, double ([ones(6, 1), H, M, Y, data.api_stu, H & Y, M & Y]));
%! [X, names] = marginColumns (data, {'flag', 'dnum'}, 'Factors', {'dnum'}, 'Intercept', false);
%! assert (names, {'flagFALSE', 'flagTRUE', 'dnum7', 'dnum30'});
%! assert (X, double ([~data.flag, data.flag, data.dnum == 7, data.dnum == 30]));
%!test
%! % A crossed term without its margins: every cell, as R makes it; a
%! % factor times a continuous column.
%! data = struct ('a', {{'x'; 'y'; 'x'; 'y'}}, 'b', logical ([0; 0; 1; 1]), 'z', [1; 2; 3; 4]);
%! [X, names] = marginColumns (data, {'a:b'}, 'Intercept', false);
%! assert (names, {'ax:bFALSE', 'ay:bFALSE', 'ax:bTRUE', 'ay:bTRUE'});
%! assert (X, eye (4));
%! [X, names] = marginColumns (data, {'a:z'});
%! assert (names, {'(Intercept)', 'ax:z', 'ay:z'});
%! assert (X(:, 2:3), [1 0; 0 2; 3 0; 0 4]);
%! [X, names] = marginColumns (data, {'z', 'z:a'});
%! assert (names, {'(Intercept)', 'z', 'z:ay'});
%! [X, names] = marginColumns (data, {'z', 'b', 'a'}, 'Intercept', false);
%! assert (names, {'z', 'bFALSE', 'bTRUE', 'ay'});
%!test
%! % Each refusal by its identifier.
%! data = struct ('a', {{'x'; 'y'}}, 'one', {{'k'; 'k'}}, 'v', [1; NaN], 'short', 1);
%! calls = {'nargin', {data}
%!          'missingVariable', {data, {'b'}}
%!          'nanValue', {data, {'v'}}
%!          'badColumn', {data, {'a', 'short'}}
%!          'oneLevel', {data, {'one'}}
%!          'badTerm', {data, {'a:'}}
%!          'unknownOption', {data, {'a'}, 'Intercepts', true}
%!          'badOption', {data, {'a'}, 'Intercept', 2}};
%! for k = 1:size (calls, 1)
%!   try
%!     marginColumns (calls{k, 2}{:});
%!     id = '';
%!   catch err
%!     id = err.identifier;
%!   end
%!   assert (id, ['qel:marginColumns:' calls{k, 1}]);
%! end
