function text = readUntil (out, marker, timeout)
  % What an interactive Octave, read through the pipe out, writes until it
  % has written a match of the regular expression marker, waiting at most
  % timeout seconds for it.
  text = '';
  start = tic ();
  while (isempty (regexp (text, marker, 'once')))
    part = fgets (out);
    if (ischar (part))
      text = [text part];
    elseif (toc (start) > timeout)
      error ('octave-cli wrote no "%s" within %g s; it wrote:\n%s', marker, timeout, text);
    else
      fclear (out);
      pause (0.005);
    end
  end
end
