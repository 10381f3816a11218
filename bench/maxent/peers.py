"""numpy and scipy peers of maxentWeights, on a problem makeCase.m wrote.

    OPENBLAS_NUM_THREADS=T /usr/bin/python3 peers.py CASE_DIR SUFFIX

Loads the case once, prints "ready PEER...", each name ending in SUFFIX
(compare.m starts one process per BLAS setting, e.g. "_blas1" and
"_blas8"), then answers one line per command read from stdin:
    solve PEER FILE    solves once, writes the weights p (summing to 1) to
                       FILE as little-endian doubles; replies "ITERATIONS
                       SECONDS"
    time PEER COUNT    replies the seconds per solve over COUNT back-to-back
                       solves
    quit
A peer that raises replies "failed MESSAGE" instead.
F is held as K x n, each feature contiguous, which is how numpy's
reductions and products over the rows run fastest (the file is F by
columns, so no copy either). Peers, each solving p_i ~ q_i exp(lambda'f_i),
sum p = 1, sum p f = t, on the dual log sum q_i exp(lambda'(f_i - t)) over
features centred on the target and divided by their range (inside the
timed solve), with the largest exponent subtracted:
    scipy_trust_exact      scipy.optimize.minimize, method trust-exact, with
                           the gradient and Hessian, gtol 1e-10
    numpy_newton           Newton in numpy: the Hessian (D p) D' through
                           BLAS, a step halved while the dual rises, until
                           the gradient (the residual over each feature's
                           range) is at most 1e-12; its iterations are its
                           evaluations after the first
    numpy_newton_uniform   (K = 1) the same with a uniform prior
"""
import sys
import time

import numpy as np
from scipy.optimize import minimize

TOLERANCE = 1e-12
MAX_EVALUATIONS = 100


def load(case_dir):
    n, k = (int(word) for word in open(case_dir + "/size.txt").read().split())
    features = np.fromfile(case_dir + "/F.bin", dtype="<f8").reshape(k, n)
    prior = np.fromfile(case_dir + "/prior.bin", dtype="<f8")
    targets = np.fromfile(case_dir + "/targets.bin", dtype="<f8")
    return features, prior, targets


def scaled(features, targets):
    """Features (K x n) centred on the targets, in units of their range."""
    span = features.max(axis=1) - features.min(axis=1)
    span[span == 0] = 1.0
    centred = features - targets[:, None]
    centred /= span[:, None]
    return centred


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
        weights = lam @ self.centred   # the exponents, then in place their exp
        top = weights.max()
        weights -= top
        np.exp(weights, out=weights)
        if self.prior is not None:
            weights *= self.prior
        total = weights.sum()
        self.at = lam.copy()
        self.value = top + np.log(total)
        weights /= total
        self.p = weights
        self.mean = self.centred @ self.p

    def fun(self, lam):
        self.update(lam)
        return self.value, self.mean

    def hess(self, lam):
        self.update(lam)
        return (self.centred * self.p) @ self.centred.T - np.outer(self.mean, self.mean)


def scipy_trust_exact(features, prior, targets):
    dual = Dual(scaled(features, targets), prior)
    result = minimize(dual.fun, np.zeros(features.shape[0]), jac=True, hess=dual.hess,
                      method="trust-exact", options={"gtol": 1e-10})
    dual.update(result.x)
    return dual.p, result.nit


def newton(centred, prior):
    dual = Dual(centred, prior)
    lam = np.zeros(centred.shape[0])
    dual.update(lam)
    evaluations = 1
    while np.abs(dual.mean).max() > TOLERANCE and evaluations < MAX_EVALUATIONS:
        hessian = dual.hess(lam)
        if hessian.shape[0] == 1:
            step = dual.mean / hessian[0]
        else:
            step = np.linalg.solve(hessian, dual.mean)
        value = dual.value
        length = 1.0
        while evaluations < MAX_EVALUATIONS:
            trial = lam - length * step
            dual.update(trial)
            evaluations += 1
            if dual.value <= value + 4e-16 * max(1.0, abs(value)):   # rounding near the optimum
                break
            length *= 0.5
        lam = trial
    return dual.p, evaluations - 1


def numpy_newton(features, prior, targets):
    return newton(scaled(features, targets), prior)


def numpy_newton_uniform(features, prior, targets):
    return newton(scaled(features, targets), None)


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


def serve(peers, features, prior, targets):
    """Says which peers are ready, then answers each request from standard
    input until "quit"."""
    print("ready " + " ".join(peers), flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words or words[0] == "quit":
            break
        try:
            print(answer(peers[words[1]], words, features, prior, targets), flush=True)
        except Exception as error:  # the peer's failure is a result, not the end of the run
            print("failed %s" % " ".join(str(error).split()), flush=True)


def main():
    features, prior, targets = load(sys.argv[1])
    suffix = sys.argv[2] if len(sys.argv) > 2 else ""
    solvers = {"scipy_trust_exact": scipy_trust_exact, "numpy_newton": numpy_newton}
    if features.shape[0] == 1:
        solvers.update(numpy_newton_uniform=numpy_newton_uniform)
    serve({name + suffix: solve for name, solve in solvers.items()}, features, prior, targets)


if __name__ == "__main__":
    main()
