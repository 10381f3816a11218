function mex (varargin)
  % mex  Stands in for MATLAB's mex: appends its arguments, tab-separated,
  % as one line to the file that QEL_MEX_LOG names, and builds nothing.
  log = fopen (getenv ('QEL_MEX_LOG'), 'a');
  fprintf (log, '%s\n', strjoin (varargin, "\t"));
  fclose (log);
end
