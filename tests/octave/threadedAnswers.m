function a = threadedAnswers (k, x, F, threads)
  % The answers of threaded call k of test_kept_workers on threads threads:
  % maxentWeights and getLambdaGammaMany by their Threads option,
  % getLambdaGamma by QEL_NUM_THREADS (left at 8 afterwards).
  switch (k)
    case 1
      [w, lambda] = maxentWeights (F, [0.45 0.3], 'Threads', threads);
      a = [w; lambda(:)];
    case 2
      [lambdas, gammas] = getLambdaGammaMany ([0.3 0.999], x, 'Threads', threads);
      a = [lambdas(:); gammas(:)];
    case 3
      setenv ('QEL_NUM_THREADS', num2str (threads));
      [lambda, gamma] = getLambdaGamma (0.999, x, numel (x));
      a = [lambda; gamma];
      setenv ('QEL_NUM_THREADS', '8');
  end
end
