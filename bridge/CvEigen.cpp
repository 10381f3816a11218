// Eigen-decomposition of a symmetric matrix through OpenCV's cvEigenVV.

#include "RealMatrix.h"

#include "CvMatHolder.h"

#include <opencv2/core/core_c.h>

namespace qel {

namespace {

// The steps of both overloads; vectors is null when the eigenvectors are
// discarded. cvEigenVV throws for a non-square input and cannot take an
// empty one, so those give 0 x 0 outputs without calling OpenCV.
void decompose(RealMatrix const& m, RealMatrix* vectors, RealMatrix& values)
{
    if (m.rowCount() != m.columnCount() || m.rowCount() == 0) {
        if (vectors)
            *vectors = RealMatrix();
        values = RealMatrix();
        return;
    }
    // A square matrix with a 32-bit element count has fewer than 65536 rows,
    // so every count here fits a CvMat.
    int const n = static_cast<int>(m.rowCount());
    // The input is copied before an output is written, so an output may be
    // m itself.
    detail::CvMatHolder<3> mats;
    CvMat* const input = mats.adopt(m.dumpCvMat());
    CvMat* const vectorRows = mats.adopt(cvCreateMat(n, n, CV_64FC1));
    CvMat* const valueColumn = mats.adopt(cvCreateMat(n, 1, CV_64FC1));
    cvEigenVV(input, vectorRows, valueColumn, 0.0);
    if (vectors)
        vectors->swallowCvMat(vectorRows);
    values.swallowCvMat(valueColumn);
    mats.releaseAll();
}

} // namespace

void RealMatrix::eig(RealMatrix& vectors, RealMatrix& values) const
{
    decompose(*this, &vectors, values);
}

void RealMatrix::eig(RealMatrix& values) const
{
    decompose(*this, nullptr, values);
}

} // namespace qel
