// A MEX file that answers whether its host reports a pending Ctrl-C (1 or 0):
// the interrupt check as the MEX files carry it, loaded as they are.

#include "mex.h"

#include "InterruptCheck.h"

extern "C" void mexFunction(int, mxArray* plhs[], int, mxArray const*[])
{
    plhs[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
    mxGetPr(plhs[0])[0] = qel::interruptPending() ? 1.0 : 0.0;
}
