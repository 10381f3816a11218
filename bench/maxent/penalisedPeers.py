"""scipy's peer of maxentWeights' penalised fit, on a problem makeCase.m wrote.

    OPENBLAS_NUM_THREADS=T /usr/bin/python3 penalisedPeers.py CASE_DIR SUFFIX THETA SIGMA...

As peers.py serves the exact peers (the same commands, replies and F as
K x n, each feature contiguous), one peer: the penalised dual
log sum q_i exp(lambda'(f_i - t)) + theta/2 sum_k sigma_k^2 lambda_k^2 over
the features centred on the targets and divided by their range (inside the
timed solve, lambda and sigma then in range units), with the largest
exponent subtracted:
    scipy_trust_exact_penalised   scipy.optimize.minimize, method
                                  trust-exact, with the gradient and
                                  Hessian, gtol 1e-10
"""
import os
import sys

import numpy as np
from scipy.optimize import minimize

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peers import Dual, load, scaled, serve  # noqa: E402


def penalised_solver(theta, sigma):
    def solve(features, prior, targets):
        span = features.max(axis=1) - features.min(axis=1)
        span[span == 0] = 1.0
        ridge = theta * (sigma / span) ** 2   # the penalty's curvature in range units
        dual = Dual(scaled(features, targets), prior)

        def fun(lam):
            value, mean = dual.fun(lam)
            return value + 0.5 * np.dot(ridge * lam, lam), mean + ridge * lam

        def hess(lam):
            return dual.hess(lam) + np.diag(ridge)

        result = minimize(fun, np.zeros(features.shape[0]), jac=True, hess=hess,
                          method="trust-exact", options={"gtol": 1e-10})
        dual.update(result.x)
        return dual.p, result.nit
    return solve


def main():
    features, prior, targets = load(sys.argv[1])
    suffix = sys.argv[2]
    theta = float(sys.argv[3])
    sigma = np.array([float(word) for word in sys.argv[4:]])
    serve({"scipy_trust_exact_penalised" + suffix: penalised_solver(theta, sigma)}, features, prior, targets)


if __name__ == "__main__":
    main()
