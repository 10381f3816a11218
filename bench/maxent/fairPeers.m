% peers = fairPeers ()  The peers of compare.m that solve the lognormal
% problem, each in its best layout, at each of its BLAS settings: the
% fastest of them is the one every ratio is taken against.
function peers = fairPeers ()
  peers = {'survey_calibrate', 'sampling_calib', 'octave_fminunc', 'scipy_trust_exact_blas1', ...
           'scipy_trust_exact_blas8', 'numpy_newton_blas1', 'numpy_newton_blas8'};
end
