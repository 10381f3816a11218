#ifndef QEL_MEXAPI_MEX_H
#define QEL_MEXAPI_MEX_H

/* The MEX and array interface that the CMake-built MEX file is compiled
 * against. Only what the gateway calls is here; its symbols resolve in the
 * process that loads the file (MATLAB, or the tests' in-process host). The
 * Octave builds use Octave's own mex.h instead. */

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray; /* the host's array handle */
typedef size_t mwSize;              /* dimensions and element counts */

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

/* The entry point that every MEX file defines. */
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

/* Ends the current call with message as its error; does not return. */
void mexErrMsgTxt(const char* message);

bool mxIsNumeric(const mxArray* array);   /* double, single or an integer class */
bool mxIsDouble(const mxArray* array);    /* class double, full or sparse */
bool mxIsSparse(const mxArray* array);
size_t mxGetNumberOfElements(const mxArray* array);
double* mxGetPr(const mxArray* array);    /* first real element, null when empty */

/* The array-creation call is linked under its versioned name. */
#define mxCreateDoubleMatrix mxCreateDoubleMatrix_700
mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize cols, mxComplexity complexity);

#ifdef __cplusplus
}
#endif

#endif
