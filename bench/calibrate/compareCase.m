% One case of references.R against our solver: R's outcomes, the linear
% programme's verdict, our exit flag and residual, the largest relative
% differences |w - w_R| ./ |w_R| against survey and sampling, and the
% problems found: survey met where it converges to 1e-8, sampling to 1e-6
% where its weights meet the totals to 1e-6 within the bounds, and our exit
% flag -1 exactly where the linear programme finds no weights in the bounds.
% sampling stops once it meets the totals to 1e-6 of each: where its
% weights are further than that from survey's (logit: 1e-5), ours are held
% to twice that distance from sampling's, and to 1e-8 from survey's.
% SOLVER as ourCalibration takes it; where its MEX file is not built, only
% R's side and the linear programme's.
function row = compareCase (dir, kase, results, solver)
  [X, d, totals] = readCaseNumbers (dir, kase);
  [L, U] = deal (kase.L, kase.U);
  if (! isfinite (L) && strcmp (kase.method, 'raking'))
    L = 0;   % raking's weights keep the design's sign
  end
  row.kase = kase;
  row.solver = solver;
  row.feasible = boxFeasible (X, d, totals, L, U);
  row.problems = {};
  built = exist (solver) == 3;
  if (built)
    [w, row.exitflag, output] = ourCalibration (solver, kase, X, d, totals);
    row.message = output.message;
  else
    [w, row.exitflag, row.message] = deal (NaN (size (d)), NaN, 'not built');
  end
  row.residual = totalsResidual (X, d, totals, w);
  expected = 1 - 2 * ! row.feasible;
  if (built && row.exitflag != expected)
    row.problems{end + 1} = sprintf ('exit flag %d where %d was expected (%s)', row.exitflag, expected, ...
                                     output.message);
  end
  if (row.exitflag == 1 && ! (row.residual <= 1e-10))
    row.problems{end + 1} = sprintf ('converged with residual %.3g', row.residual);
  end
  gap = @(w, reference) max (abs (w - reference) ./ abs (reference));
  reference = struct ();
  for peer = {'survey', 'sampling'}
    name = peer{1};
    mine = results(strcmp ({results.id}, kase.id) & strcmp ({results.peer}, name));
    if (isempty (mine))
      error ('compareCase: no %s result for %s', name, kase.id);
    end
    [row.(name), met] = peerOutcome (mine, X, d, totals, kase);
    reference.(name) = [];
    if (met)
      reference.(name) = mine.w;
    end
  end
  row.peersGap = NaN;   % how far R's two answers are from each other
  tolerance = struct ('survey', 1e-8, 'sampling', 1e-6);
  if (! isempty (reference.survey) && ! isempty (reference.sampling))
    row.peersGap = gap (reference.sampling, reference.survey);
    tolerance.sampling = max (1e-6, 2 * row.peersGap);
  end
  for peer = {'survey', 'sampling'}
    name = peer{1};
    row.([name 'Gap']) = NaN;
    if (built && ! isempty (reference.(name)))
      row.([name 'Gap']) = gap (w, reference.(name));
      if (! (row.([name 'Gap']) <= tolerance.(name)))
        row.problems{end + 1} = sprintf ('weights %.3g from %s''s', row.([name 'Gap']), name);
      end
    end
  end
end

% What a peer did, in a few words, and whether its weights are a reference:
% where it says it converged and they meet the totals to 1e-6 of them
% within the bounds (sampling's linear solve does not check the totals).
function [text, met] = peerOutcome (result, X, d, totals, kase)
  met = false;
  if (strcmp (result.status, 'not_applicable'))
    text = 'n/a';
    return;
  end
  said = regexprep (result.message, '^(Calibration failed|no weights returned) ', '');
  said = regexprep (said, '(in \d+ iterations).*', '$1');
  said = regexprep (said, ': eps=\S+', '');
  if (isempty (result.w))
    text = sprintf ('fails: "%s"', said);
    return;
  end
  [~, share] = totalsResidual (X, d, totals, result.w);
  g = result.w ./ d;
  outside = any (g < kase.L * (1 - 1e-9) | g > kase.U * (1 + 1e-9));
  miss = sprintf ('misses by %.2g', share);
  if (outside)
    miss = sprintf ('%s, g in [%.3g, %.3g]', miss, min (g), max (g));
  end
  switch (result.status)
    case 'converged'
      met = share <= 1e-6 && ! outside;
      text = 'converged';
      if (! met)
        text = ['converged, ' miss];
      end
    case 'warning'
      text = sprintf ('"%s", %s', said, miss);
    case 'failed'
      text = sprintf ('fails: "%s"; forced, %s', said, miss);
  end
end
