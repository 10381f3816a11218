% text = readable (SECONDS)  A time in µs, ms or s, with three digits; 'n/a'
% for a time not measured.
function text = readable (seconds)
  if (! isfinite (seconds))
    text = 'n/a';
  elseif (seconds < 1e-3)
    text = sprintf ('%.3g µs', seconds * 1e6);
  elseif (seconds < 1)
    text = sprintf ('%.3g ms', seconds * 1e3);
  else
    text = sprintf ('%.3g s', seconds);
  end
end
