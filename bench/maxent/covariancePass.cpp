// The floor of one Newton iteration on the dual, on one thread: a single pass
// over the rows of F (n x K) with weights w (n x 1) that forms the K x K
// weighted second moments S = sum_i w_i f_i f_i'.
//     S = covariancePass (F, w)
// Rows are taken in blocks that stay in cache, so F is read from memory once;
// each product is summed in independent lanes, so the compiler can keep them
// in vector registers without reordering any one sum.

#include "mex.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

constexpr std::size_t blockRows = 512;   // rows per block: K columns of them fit in L2
constexpr std::size_t lanes = 8;         // partial sums per product

} // namespace

extern "C" void mexFunction(int, mxArray* plhs[], int nrhs, mxArray const* prhs[])
{
    if (nrhs != 2 || mxGetM(prhs[1]) != mxGetM(prhs[0]))
        mexErrMsgIdAndTxt("covariancePass:usage", "usage: S = covariancePass (F, w), w with a row per row of F");
    std::size_t const n = mxGetM(prhs[0]);
    std::size_t const K = mxGetN(prhs[0]);
    double const* features = mxGetPr(prhs[0]);
    double const* weights = mxGetPr(prhs[1]);

    std::vector<double> sums(K * K * lanes, 0.0);   // lanes of S(a, b), b >= a
    std::vector<double> weighted(blockRows);         // w .* F(block, a)
    for (std::size_t start = 0; start < n; start += blockRows) {
        std::size_t const rows = std::min(blockRows, n - start);
        std::size_t const whole = rows - rows % lanes;
        for (std::size_t a = 0; a < K; ++a) {
            double const* columnA = features + a * n + start;
            for (std::size_t i = 0; i < rows; ++i)
                weighted[i] = weights[start + i] * columnA[i];
            for (std::size_t b = a; b < K; ++b) {
                double const* columnB = features + b * n + start;
                double partial[lanes] = {};   // this block's lanes, in registers
                for (std::size_t i = 0; i < whole; i += lanes)
                    for (std::size_t j = 0; j < lanes; ++j)
                        partial[j] += weighted[i + j] * columnB[i + j];
                for (std::size_t i = whole; i < rows; ++i)
                    partial[i - whole] += weighted[i] * columnB[i];
                double* lane = &sums[(a * K + b) * lanes];
                for (std::size_t j = 0; j < lanes; ++j)
                    lane[j] += partial[j];
            }
        }
    }

    plhs[0] = mxCreateDoubleMatrix(K, K, mxREAL);
    double* moments = mxGetPr(plhs[0]);
    for (std::size_t a = 0; a < K; ++a)
        for (std::size_t b = a; b < K; ++b) {
            double total = 0.0;
            for (std::size_t j = 0; j < lanes; ++j)
                total += sums[(a * K + b) * lanes + j];
            moments[a + b * K] = total;
            moments[b + a * K] = total;
        }
}
