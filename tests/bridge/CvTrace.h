#pragma once

// A record of the OpenCV calls the bridge makes, and switches that make an
// allocation or an OpenCV call fail. The test executable is linked with
// --wrap for cvCreateMat, cvReleaseMat, cvEigenVV and cvSolve, so every call
// the bridge makes to them passes through CvTrace.cpp first and then reaches
// the real OpenCV. Recording allocates nothing, so it can run while an
// allocation failure is armed.

#include <cstddef>
#include <string>
#include <vector>

namespace cv_trace {

// Forgets the record and disarms every failure.
void reset();

// The calls since reset(), one line each, matrices named #0, #1, ... in the
// order cvCreateMat made them, for example "create 3x1 type 6 -> #2",
// "eigenVV #0 #1 #2 eps 0 low -1 high -1", "solve #0 #1 #2 method 1",
// "release #0".
std::vector<std::string> calls();

// Matrices made by cvCreateMat since reset() and not yet released.
int liveMatrices();

// The numbers of the matrices released since reset(), in release order.
std::vector<int> releaseOrder();
// How many matrices cvCreateMat made since reset().
int createdMatrices();

// Thrown by an armed OpenCV call in place of doing its work.
struct SimulatedOpenCvFailure {};

// The n-th cvCreateMat call from now (1-based) throws SimulatedOpenCvFailure.
void failCreateAt(int n);
// The next cvEigenVV or cvSolve call throws SimulatedOpenCvFailure.
void failComputation();
// The n-th allocation by operator new from now (1-based) throws std::bad_alloc;
// 0 disarms.
void failAllocationAt(std::size_t n);
// True when an armed allocation failure has fired since it was armed.
bool allocationFailureFired();

} // namespace cv_trace
