// A X = B through OpenCV's cvSolve, by LU or by SVD.

#include "RealMatrix.h"

#include "CvMatHolder.h"
#include "CvShape.h"

#include <opencv2/core/core_c.h>

namespace qel {

namespace {

// The shapes cvSolve takes without throwing: something to solve, a square A
// for LU, no fewer equations than unknowns for SVD, and counts a CvMat holds.
bool solvable(RealMatrix const& a, RealMatrix const& b, bool useSvd)
{
    if (a.rowCount() == 0 || a.columnCount() == 0 || b.columnCount() == 0)
        return false;
    if (useSvd ? a.rowCount() < a.columnCount() : a.rowCount() != a.columnCount())
        return false;
    return detail::fitsCvMat(a.rowCount(), a.columnCount())
        && detail::fitsCvMat(b.rowCount(), b.columnCount());
}

} // namespace

bool solve(RealMatrix const& a, RealMatrix const& b, RealMatrix& x, bool useSvd)
{
    if (a.rowCount() != b.rowCount())
        return false;
    if (!solvable(a, b, useSvd))
        return false;
    // A and B are copied before x is written, so x may be either of them.
    detail::CvMatHolder<3> mats;
    CvMat* const aCopy = mats.adopt(a.dumpCvMat());
    CvMat* const bCopy = mats.adopt(b.dumpCvMat());
    CvMat* const solution = mats.adopt(cvCreateMat(static_cast<int>(a.columnCount()),
                                                   static_cast<int>(b.columnCount()), CV_64FC1));
    bool const solved = cvSolve(aCopy, bCopy, solution, useSvd ? CV_SVD : CV_LU) != 0;
    if (solved)
        x.swallowCvMat(solution);
    mats.releaseAll();
    return solved;
}

} // namespace qel
