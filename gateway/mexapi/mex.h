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
typedef size_t mwIndex;             /* element indices */

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

/* The array classes, with the values the hosts give them: a class is
 * passed to the host by its number, so these are its interface too. */
typedef enum {
    mxUNKNOWN_CLASS = 0, mxCELL_CLASS, mxSTRUCT_CLASS, mxLOGICAL_CLASS, mxCHAR_CLASS, mxVOID_CLASS,
    mxDOUBLE_CLASS = 6, mxSINGLE_CLASS, mxINT8_CLASS, mxUINT8_CLASS, mxINT16_CLASS, mxUINT16_CLASS,
    mxINT32_CLASS, mxUINT32_CLASS, mxINT64_CLASS, mxUINT64_CLASS, mxFUNCTION_CLASS
} mxClassID;

/* The entry point that every MEX file defines. */
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

/* End the current call with an error; neither returns. The identifier
 * (component:component:..., e.g. "qel:getLambdaGamma:notDouble") lets a
 * caller catch the error by kind; the message is written from format and
 * the arguments that follow it, as printf writes them. */
void mexErrMsgTxt(const char* message);
void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);

/* Registers the function the host calls before it unloads the MEX file
 * (clear, or the host's exit); 0 on success. */
int mexAtExit(void (*exitFunction)(void));

bool mxIsNumeric(const mxArray* array);   /* double, single or an integer class */
bool mxIsLogical(const mxArray* array);
typedef bool mxLogical;                   /* one byte, 0 or 1 */
mxLogical* mxGetLogicals(const mxArray* array); /* first element of a logical array, null when empty */
bool mxIsDouble(const mxArray* array);    /* class double, full or sparse */
bool mxIsSparse(const mxArray* array);
/* A sparse array's storage, in compressed columns: the row of each stored
 * element (ascending within its column), the first stored element of each
 * column and one past the last (N + 1 of them), and the elements it has
 * room for. mxGetPr (mxGetLogicals) gives the stored elements. */
mwIndex* mxGetIr(const mxArray* array);
mwIndex* mxGetJc(const mxArray* array);
mwSize mxGetNzmax(const mxArray* array);
size_t mxGetNumberOfElements(const mxArray* array);
size_t mxGetM(const mxArray* array);      /* rows */
size_t mxGetN(const mxArray* array);      /* the product of every size after the first */
mwSize mxGetNumberOfDimensions(const mxArray* array); /* at least 2 */
const mwSize* mxGetDimensions(const mxArray* array);  /* that many sizes */
double* mxGetPr(const mxArray* array);    /* first real element, null when empty */
bool mxIsChar(const mxArray* array);
bool mxIsCell(const mxArray* array);
/* Element index of a cell array, null where it holds none; the cell keeps it. */
mxArray* mxGetCell(const mxArray* array, mwIndex index);
bool mxIsComplex(const mxArray* array);
/* The first real element of any numeric class as a double; 0 when empty. */
double mxGetScalar(const mxArray* array);
/* The characters of a char array, column by column, into the size chars of text,
 * ending in '\0'; 0 when all of them fit, else 1 (as many copied as fit). */
#define mxGetString mxGetString_700
int mxGetString(const mxArray* array, char* text, mwSize size);

/* The array-creation calls are linked under their versioned names. */
#define mxCreateDoubleMatrix mxCreateDoubleMatrix_700
mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize cols, mxComplexity complexity);
#define mxCreateNumericArray mxCreateNumericArray_700
/* An array of ndim dimensions, zero-filled; trailing sizes of 1 beyond the
 * second are dropped, as the host keeps every array. */
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classId,
                              mxComplexity complexity);
#define mxCreateStructMatrix mxCreateStructMatrix_700
/* A rows x cols struct array with the fields named, every one empty. */
mxArray* mxCreateStructMatrix(mwSize rows, mwSize cols, int fieldCount, const char** fieldNames);

/* A 1 x strlen(text) char array of text. */
mxArray* mxCreateString(const char* text);
/* Stores value as field name of element index of a struct array, which
 * then owns it. */
void mxSetField(mxArray* structArray, mwIndex index, const char* name, mxArray* value);

#ifdef __cplusplus
}
#endif

#endif
