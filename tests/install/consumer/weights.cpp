// The weights of the worked example, through the installed headers and
// libraries: exit status 0 when they sum to 1 and have the requested mean,
// from getLambdaGamma and from maxentWeights.
#include <qel/BrentExp.h> // the former name of GetLambdaGamma.h still builds
#include <qel/GetLambdaGamma.h>
#include <qel/MaxentWeights.h>
#include <qel/RealMatrix.h>

#include <cmath>
#include <cstdio>

int main()
{
    double const values[] = {0.1, 0.5, 0.9};
    double const target = 0.3;
    qel::RealMatrix x;
    x.swallowFlatArray(values, 3);

    double lambda = 0.0;
    double gamma = 0.0;
    qel::getLambdaGamma(x, target, lambda, gamma);

    qel::RealMatrix p = x * lambda;
    p.fxn([](double e) { return std::exp(e); });
    p *= gamma;
    double const sum = p.sum();
    double const mean = p.dot(x).sum();
    std::printf("lambda %.17g gamma %.17g sum %.17g mean %.17g\n", lambda, gamma, sum, mean);

    // The same target through maxentWeights, met to the last bits.
    double weights[3];
    qel::MaxentResult const result = qel::maxentWeights({values, 3, 1, nullptr}, &target, weights);
    double const maxentMean = weights[0] * values[0] + weights[1] * values[1] + weights[2] * values[2];
    std::printf("maxentWeights: exit flag %d, mean %.17g\n", static_cast<int>(result.status), maxentMean);
    bool const maxentMet = result.status == qel::MaxentStatus::converged && std::fabs(maxentMean - target) <= 1e-15;
    return std::fabs(sum - 1.0) <= 1e-12 && std::fabs(mean - target) <= 1e-6 && maxentMet ? 0 : 1;
}
