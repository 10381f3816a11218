// The floor of a MEX call from Octave: three 1 x 1 results, no work.
// Called like getLambdaGamma, it measures what the host spends on a call.

#include "mex.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int, mxArray const*[])
{
    int const count = nlhs < 1 ? 1 : nlhs;
    for (int k = 0; k < count && k < 3; ++k)
        plhs[k] = mxCreateDoubleMatrix(1, 1, mxREAL);
}
