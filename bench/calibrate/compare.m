% calibrateWeights against R's survey and sampling on survey's api data.
%   octave-cli --path <dir of the MEX files> --path bench/calibrate \
%       compare.m REFERENCES_DIR OUTPUT.md
% REFERENCES_DIR is what references.R wrote. Every case is solved by
% calibrateWeights where the build has it, and the cases of raking without
% bounds by maxentWeights too (raking to the means); where calibrateWeights
% is not built, its rows give R's side alone. Our weights are
% compared with R's, their exit flags with a linear programme's verdict
% (compareCase). Writes the table as markdown to OUTPUT.md, with the least
% symmetric bounds [1/c, c] that each sample and set of margins allows, and
% prints the problems found; exits 1 if there are any.
1;

% A figure of the table, empty where there is none.
function text = figureText (x)
  text = '';
  if (isfinite (x))
    text = sprintf ('%.1e', x);
  end
end

args = argv ();
if (numel (args) != 2)
  fprintf (2, 'usage: compare.m REFERENCES_DIR OUTPUT.md\n');
  exit (2);
end
[dir, output] = args{:};
cases = readCases (dir);
results = readPeerResults (dir);
solvers = {'calibrateWeights', 'maxentWeights'};
rows = {};
for kase = cases'
  for solver = solvers
    if (strcmp (solver{1}, 'maxentWeights') && ! (strcmp (kase.method, 'raking') && ! isfinite (kase.L) ...
                                                  && exist ('maxentWeights') == 3))
      continue;
    end
    rows{end + 1} = compareCase (dir, kase, results, solver{1});
    row = rows{end};
    if (isnan (row.exitflag))
      continue;   % not built: its rows give R's side alone
    end
    printf ('%-34s %-16s flag %2d  residual %8.2g  survey %8.2g  sampling %8.2g\n', kase.id, solver{1}, ...
            row.exitflag, row.residual, row.surveyGap, row.samplingGap);
    for problem = row.problems
      printf ('  problem: %s\n', problem{1});
    end
  end
end

file = fopen (output, 'w');
fprintf (file, ['# calibrateWeights against R on survey''s api data\n\n' ...
                'Written by `bash scripts/bench-calibrate.sh` (bench/calibrate/references.R, compare.m). ' ...
                'apiclus1 and apistrat calibrated to apipop''s totals of the count, school type, awards ' ...
                'and enrolment (5 margins) and of the schools meeting both growth targets (6). ' ...
                'Feasible: whether some g = w / d within the bounds meets the totals, by a linear ' ...
                'programme. R''s outcomes: "forced" are survey''s weights with force = TRUE, "misses ' ...
                'by" the largest miss of a total over the total. Survey vs sampling, vs survey, vs ' ...
                'sampling: the largest |w - w_R| / |w_R|, where those weights meet the totals to 1e-6 ' ...
                'within the bounds. The residual: the largest |X(:, k)'' w - T_k| over ' ...
                'sum_i d_i |x_ik|.\n\n']);
fprintf (file, ['| sample, margins | method | bounds on g | feasible (LP) | survey::calibrate | ' ...
                'sampling::calib | survey vs sampling | solver | exit flag | residual | vs survey | vs sampling |\n']);
fprintf (file, '|---|---|---|---|---|---|---|---|---|---|---|---|\n');
for i = 1:numel (rows)
  row = rows{i};
  kase = row.kase;
  bounds = kase.bounds;
  if (isfinite (kase.L))
    bounds = sprintf ('%s [%.4g, %.4g]', kase.bounds, kase.L, kase.U);
  end
  feasible = 'yes';
  if (! row.feasible)
    feasible = '**no**';
  end
  flag = sprintf ('%d', row.exitflag);
  if (isnan (row.exitflag))
    flag = row.message;   % not built
  end
  cells = {sprintf('%s, %d', kase.data, kase.margins), kase.method, bounds, feasible, row.survey, ...
           row.sampling, figureText(row.peersGap), row.solver, flag, ...
           figureText(row.residual), ...
           figureText(row.surveyGap), figureText(row.samplingGap)};
  fprintf (file, '| %s |\n', strjoin (strrep (cells, '|', '\|'), ' | '));
end
fprintf (file, '\nThe least symmetric bounds [1/c, c] on g that meet the totals (a linear programme):');
sets = unique (cellfun (@(r) sprintf ('%s,%d', r.kase.data, r.kase.margins), rows, 'UniformOutput', false));
for set = sets
  parts = strsplit (set{1}, ',');
  kase = struct ('data', parts{1}, 'margins', str2double (parts{2}));
  [X, d, totals] = readCaseNumbers (dir, kase);
  c = boxThreshold (X, d, totals);
  if (isfinite (c))
    fprintf (file, ' %s with %s margins, c = %.4f;', parts{:}, c);
  else
    fprintf (file, ' %s with %s margins, none (no weights meet its totals);', parts{:});
  end
end
fprintf (file, '\n');
fclose (file);
printf ('written: %s\n', output);
problems = sum (cellfun (@(r) numel (r.problems), rows));
if (problems > 0)
  printf ('%d problems\n', problems);
  exit (1);
end
