% calibrateWeights' weights against R's on survey's apiclus1, R run now:
% bounded raking, logit, a case just inside the least feasible bounds and
% one beyond them, and raking without bounds, which maxentWeights solves
% too. compareCase holds each answer to survey's within 1e-8 and to
% sampling's within 1e-6, and the exit flag to a linear programme's verdict.
%   test_calibrate_r.m RSCRIPT REFERENCES.R WORK_DIR
args = argv ();
[rscript, references, dir] = args{:};
cases = {'apiclus1-5-none-raking', 'apiclus1-5-binding-raking', 'apiclus1-5-binding-logit', ...
         'apiclus1-6-near-raking', 'apiclus1-6-beyond-truncated'};
feasible = [true true true true false];

command = sprintf ('"%s" "%s" "%s" --no-timing %s', rscript, references, dir, strjoin (cases, ' '));
[status, text] = system (command);
if (status != 0)
  error ('R failed (%d): %s\n%s', status, command, text);
end
kases = readCases (dir, cases);
results = readPeerResults (dir);
% The R side is checked whether or not calibrateWeights is built: survey
% converges on the cases the linear programme finds feasible, and not on
% the other.
rows = arrayfun (@(kase) compareCase (dir, kase, results, 'calibrateWeights'), kases, 'UniformOutput', false);
rows = [rows{:}];
for i = 1:numel (rows)
  assert (rows(i).feasible, feasible(i), cases{i});
  assert (strcmp (rows(i).survey, 'converged'), feasible(i), [cases{i} ': survey ' rows(i).survey]);
end
row = compareCase (dir, kases(1), results, 'maxentWeights');
if (! isempty (row.problems) || ! (row.surveyGap <= 1e-8 && row.samplingGap <= 1e-6))
  error ('maxentWeights on %s: %s', cases{1}, strjoin (row.problems, '; '));
end

problems = {};
for i = 1:numel (rows)
  problems = [problems, strcat([cases{i} ': '], rows(i).problems)];
end
if (! isempty (problems))
  error ('%s', strjoin (problems, "\n"));
end
