// The floor of a MEX call from Octave: no work, only results.
//     [a, b, c] = emptyMex (target, values, count)   three 1 x 1 results, as
//                                                     getLambdaGamma returns
//     p = emptyMex (F)                                 a result of a row per
//                                                     row of F, as
//                                                     maxentWeights's weights
// The first measures what the host spends on a call, the second adds the
// host's copy of a result of n values.

#include "mex.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, mxArray const* prhs[])
{
    if (nrhs == 1) {
        plhs[0] = mxCreateDoubleMatrix(mxGetM(prhs[0]), 1, mxREAL);
        return;
    }
    int const count = nlhs < 1 ? 1 : nlhs;
    for (int k = 0; k < count && k < 3; ++k)
        plhs[k] = mxCreateDoubleMatrix(1, 1, mxREAL);
}
