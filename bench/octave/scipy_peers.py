"""Seconds per solve of scipy's peers of getLambdaGamma, on values Octave wrote.

    /usr/bin/python3 scipy_peers.py VALUES.bin TARGET COUNT [TARGETS.bin]

VALUES.bin holds the values as little-endian doubles. Prints two numbers,
seconds per solve of
  bounded   minimize_scalar(method='bounded') on |weighted mean - target| over
            -100 ... 100 with xatol 1e-8 (the objective getLambdaGamma searches);
  brentq    brentq on the dual's gradient, weighted mean(lambda) - target,
            bracketed on -100 ... 100 with the largest exponent subtracted,
each the mean over COUNT back-to-back solves. With TARGETS.bin, each of the
COUNT solves is one pass over all those targets (the batch case).
"""
import sys
import time

import numpy as np
from scipy.optimize import brentq, minimize_scalar


def mean_gap(lam, x, target):
    w = np.exp(lam * x)
    total = w.sum()
    if total < 1e-10:
        return np.inf
    return abs(np.dot(w / total, x) - target)


def dual_gradient(lam, x, target):
    e = lam * x
    w = np.exp(e - e.max())
    return np.dot(w, x) / w.sum() - target


def bounded(x, target):
    return minimize_scalar(mean_gap, bounds=(-100.0, 100.0), args=(x, target), method="bounded",
                           options={"xatol": 1e-8}).x


def dual(x, target):
    return brentq(dual_gradient, -100.0, 100.0, args=(x, target))


def per_solve(solve, x, targets, count):
    start = time.perf_counter()
    for _ in range(count):
        for t in targets:
            solve(x, t)
    return (time.perf_counter() - start) / count


def main():
    x = np.fromfile(sys.argv[1], dtype="<f8")
    count = int(sys.argv[3])
    targets = np.fromfile(sys.argv[4], dtype="<f8") if len(sys.argv) > 4 else [float(sys.argv[2])]
    for solve in (bounded, dual):
        solve(x, targets[0])  # warm-up
    print("%.6e %.6e" % (per_solve(bounded, x, targets, count), per_solve(dual, x, targets, count)))


if __name__ == "__main__":
    main()
