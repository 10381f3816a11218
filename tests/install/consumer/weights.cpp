// The weights of the worked example, through the installed headers and
// libraries: exit status 0 when they sum to 1 and have the requested mean.
#include <qel/BrentExp.h>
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
    return std::fabs(sum - 1.0) <= 1e-12 && std::fabs(mean - target) <= 1e-6 ? 0 : 1;
}
