"""numpy and scipy peers of maxentWeights, on a problem makeCase.m wrote.

    /usr/bin/python3 peers.py CASE_DIR

Loads the case once, prints "ready PEER...", then answers one line per
command read from stdin:
    solve PEER FILE    solves once, writes the weights p (summing to 1) to
                       FILE as little-endian doubles; replies "ITERATIONS
                       SECONDS" (iterations "nan" where the peer does not
                       say)
    time PEER COUNT    replies the seconds per solve over COUNT back-to-back
                       solves
    quit
A peer that raises replies "failed MESSAGE" instead.
Peers, each solving p_i ~ q_i exp(lambda'f_i), sum p = 1, sum p f = t, on
the dual log sum q_i exp(lambda'(f_i - t)) over features centred on the
target and divided by their range (inside the timed solve), with the
largest exponent subtracted:
    scipy_trust_exact      scipy.optimize.minimize, method trust-exact, with
                           the gradient and Hessian, gtol 1e-10
    numpy_newton           (K = 1) Newton in numpy, stopping when the step is
                           below 1e-15 of lambda or after 50 iterations
    numpy_newton_uniform   the same with a uniform prior
    floor_covariance_numpy (not a solver) one product forming the K x K
                           weighted second moments, (F w)'F, through BLAS
"""
import sys
import time

import numpy as np
from scipy.optimize import minimize


def load(case_dir):
    n, k = (int(word) for word in open(case_dir + "/size.txt").read().split())
    features = np.fromfile(case_dir + "/F.bin", dtype="<f8").reshape(k, n).T
    prior = np.fromfile(case_dir + "/prior.bin", dtype="<f8")
    targets = np.fromfile(case_dir + "/targets.bin", dtype="<f8")
    return np.ascontiguousarray(features), prior, targets


def scaled(features, targets):
    """Features centred on the targets, in units of their range."""
    span = features.max(axis=0) - features.min(axis=0)
    span[span == 0] = 1.0
    return (features - targets) / span


class Dual:
    """The dual at the last lambda asked for, so that the value, gradient
    and Hessian of one point share one pass of exponentials."""

    def __init__(self, centred, prior):
        self.centred = centred
        self.prior = prior
        self.at = None

    def update(self, lam):
        if self.at is not None and np.array_equal(lam, self.at):
            return
        exponent = self.centred @ lam
        top = exponent.max()
        weights = self.prior * np.exp(exponent - top)
        total = weights.sum()
        self.at = lam.copy()
        self.value = top + np.log(total)
        self.p = weights / total
        self.mean = self.p @ self.centred

    def fun(self, lam):
        self.update(lam)
        return self.value, self.mean

    def hess(self, lam):
        self.update(lam)
        return (self.centred * self.p[:, None]).T @ self.centred - np.outer(self.mean, self.mean)


def scipy_trust_exact(features, prior, targets):
    dual = Dual(scaled(features, targets), prior)
    result = minimize(dual.fun, np.zeros(features.shape[1]), jac=True, hess=dual.hess,
                      method="trust-exact", options={"gtol": 1e-10})
    dual.update(result.x)
    return dual.p, result.nit


def newton(x, prior):
    lam = 0.0
    for iteration in range(1, 51):
        exponent = lam * x
        weights = np.exp(exponent - exponent.max())
        if prior is not None:
            weights *= prior
        total = weights.sum()
        mean = weights @ x / total
        variance = weights @ (x * x) / total - mean * mean
        step = mean / variance
        lam -= step
        if abs(step) <= 1e-15 * abs(lam):
            break
    exponent = lam * x
    weights = np.exp(exponent - exponent.max())
    if prior is not None:
        weights *= prior
    return weights / weights.sum(), iteration


def numpy_newton(features, prior, targets):
    return newton(scaled(features, targets)[:, 0], prior)


def numpy_newton_uniform(features, prior, targets):
    return newton(scaled(features, targets)[:, 0], None)


def floor_covariance_numpy(features, prior, targets):
    (features * prior[:, None]).T @ features
    return None, None


def answer(solve, words, features, prior, targets):
    if words[0] == "solve":
        start = time.perf_counter()
        p, iterations = solve(features, prior, targets)
        seconds = time.perf_counter() - start
        if p is not None:
            p.astype("<f8").tofile(words[2])
        return "%s %.6e" % ("nan" if iterations is None else iterations, seconds)
    count = int(words[2])
    start = time.perf_counter()
    for _ in range(count):
        solve(features, prior, targets)
    return "%.6e" % ((time.perf_counter() - start) / count)


def main():
    features, prior, targets = load(sys.argv[1])
    peers = {"scipy_trust_exact": scipy_trust_exact, "floor_covariance_numpy": floor_covariance_numpy}
    if features.shape[1] == 1:
        peers.update(numpy_newton=numpy_newton, numpy_newton_uniform=numpy_newton_uniform)
    print("ready " + " ".join(peers), flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words or words[0] == "quit":
            break
        try:
            print(answer(peers[words[1]], words, features, prior, targets), flush=True)
        except Exception as error:  # the peer's failure is a result, not the end of the run
            print("failed %s" % " ".join(str(error).split()), flush=True)


if __name__ == "__main__":
    main()
