% surveyTotal, surveyMean, surveyRatio, marginColumns, marginTotals and
% replicateWeights against R survey on its own api data, R run here:
% survey_reference.R writes apiclus1 (15 districts) and apistrat (strata
% of school type), R's calibrated and replicate weights and R's estimates;
% given R's weights, the estimates must agree to 1e-10 and the standard
% errors to 1e-8 (relative); our jackknife replicates must be R's to the
% bit, given R's design weights (its 1 / (1 / pw)). Where calibrateWeights
% is on the path, the same with our own calibrated weights, to 1e-8.
%   octave-cli test_survey_r.m RSCRIPT
% A missing R or survey package fails the test.
args = argv ();
here = fileparts (mfilename ('fullpath'));
out = tempname ();
mkdir (out);
unwind_protect
  [status, said] = system (sprintf ('"%s" "%s" "%s" 2>&1', args{1}, ...
                                    fullfile (here, 'survey_reference.R'), out));
  if (status ~= 0)
    error ('survey_reference.R failed (status %d); R and its survey package are required:\n%s', ...
           status, said);
  end
  results = readCsv (fullfile (out, 'results.csv'));
  population = readCsv (fullfile (out, 'apipop.csv'));
  totalsR = readCsv (fullfile (out, 'totals.csv'));
  terms = {'stype', 'awards', 'api.stu'};
  worst = zeros (0, 3);

  designs = {'apiclus1', 'apistrat'};
  samples = struct ();
  bases = struct ();
  for k = 1:numel (designs)
    name = designs{k};
    sample = readCsv (fullfile (out, [name '.csv']));
    if (strcmp (name, 'apiclus1'))
      base = struct ('cluster', sample.dnum, 'fpc', sample.fpc);
    else
      base = struct ('strata', {sample.stype}, 'fpc', sample.fpc);
    end
    samples.(name) = sample;
    bases.(name) = base;

    % The margins: R's model.matrix and its population totals.
    [X, names] = marginColumns (sample, terms);
    [~, header, model] = readCsv (fullfile (out, ['model_' name '.csv']));
    assert (names, header);
    assert (isequal (X, model), 'marginColumns differs from R''s model.matrix on %s', name);
    totals = marginTotals (population, terms, names);
    assert (isequal (totals, totalsR.total'), 'marginTotals differs from R''s on %s', name);
    % The same from counts per level and the continuous column's total.
    counts = struct ('api_stu', sum (population.api_stu));
    for v = {'stype', 'awards'}
      [levels, ~, at] = unique (population.(v{1}));
      counts.(v{1}) = [levels, num2cell(accumarray (at, 1))];
    end
    assert (isequal (marginTotals (counts, terms, names), totals));

    methods = unique (results.method(strcmp (results.design, name)))';
    for m = 1:numel (methods)
      method = methods{m};
      design = base;
      w = sample.pw;
      if (~ strcmp (method, 'plain'))
        design.calibration = struct ('X', X, 'weights', sample.pw);
        scale = ones (size (w));
        if (strcmp (method, 'linear_variance'))
          scale = 1 ./ (1 + sample.api_stu / 1000);
          design.calibration.scale = scale;
        end
        w = sample.(method);
      end
      worst = [worst; compareWithR(results, name, method, sample, w, design, [1e-10, 1e-8])];
      if (~ strcmp (method, 'plain'))
        options = {'Method', regexprep(method, '_.*', ''), 'Scale', scale};
        if (~ isempty (strfind (method, 'bounded')))
          options = [options, {'Bounds', [0.85, 1.75]}];
        end
        [own, flag] = calibrateWeights (X, totals, sample.pw, options{:});
        assert (flag, 1);
        worst = [worst; compareWithR(results, name, method, sample, own, design, [1e-8, 1e-8])];
      end
    end
  end

  % Replicate designs: R's replicate weights give R's SEs; our jackknives
  % are R's.
  replicates = {'jk1', 'apiclus1', 'JK1'
                'jk1_mse', 'apiclus1', 'JK1'
                'jkn', 'apistrat', 'JKn'
                'bootstrap', 'apiclus1', ''
                'bootstrap_strat', 'apistrat', ''
                'jk1_raking', 'apiclus1', ''};
  for k = 1:size (replicates, 1)
    [name, of, type] = replicates{k, :};
    sample = samples.(of);
    [~, ~, M] = readCsv (fullfile (out, ['reps_' name '.csv']), false);
    meta = readCsv (fullfile (out, ['rscales_' name '.csv']));
    reps = struct ('weights', M(:, 2:end), 'scale', meta.scale(1), 'rscales', meta.rscales, ...
                   'mse', meta.mse(1) == 1);
    worst = [worst; compareWithR(results, name, 'replicates', sample, M(:, 1), struct('replicates', reps), [1e-10, 1e-8])];
    if (~ isempty (type))
      [own, scale, rscales] = replicateWeights (M(:, 1), bases.(of), type);
      assert (isequal (own, reps.weights), '%s replicates differ from R''s (largest %g)', ...
              name, max (abs (own(:) - reps.weights(:))));
      assert (abs (scale - reps.scale) <= 1e-15 * reps.scale);
      assert (max (abs (rscales' - reps.rscales)) <= 1e-15);
    end
    if (strcmp (name, 'jk1_raking'))
      [X, names] = marginColumns (sample, terms);
      jk = replicateWeights (sample.pw, bases.(of), 'JK1');
      [own, flags] = calibrateWeights (X, marginTotals (population, terms, names), jk);
      assert (all (flags == 1));
      reps.weights = own;
      worst = [worst; compareWithR(results, name, 'replicates', sample, M(:, 1), struct('replicates', reps), [1e-8, 1e-8])];
    end
  end
  printf ('r survey: %d estimates agree with R (largest relative difference %.2g, SEs %.2g)\n', ...
          sum (worst(:, 3)), max (worst(:, 1)), max (worst(:, 2)));
unwind_protect_cleanup
  confirm_recursive_rmdir (false, 'local');
  rmdir (out, 's');
end_unwind_protect
