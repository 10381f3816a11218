function sameBits (expected, actual, what)
  % Fails unless the two doubles have the same bit pattern.
  if (! strcmp (num2hex (expected), num2hex (actual)))
    error ('%s: expected %s, got %s', what, num2hex (expected), num2hex (actual));
  end
end
