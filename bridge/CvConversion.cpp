// Conversion between RealMatrix and OpenCV's CvMat, element by element
// through OpenCV's own accessors, which honour a CvMat's row stride.

#include "RealMatrix.h"

#include "CvShape.h"
#include "ElementCount.h"

#include <opencv2/core/core_c.h>

namespace qel {

namespace {

// What swallowCvMat can read: a CvMat header with non-negative counts, one
// channel of 64- or 32-bit floating point (the two types cvmGet reads), and
// data behind it when it has elements.
bool readableCvMat(CvMat const* mat)
{
    if (!CV_IS_MAT_HDR_Z(mat))
        return false;
    int const type = CV_MAT_TYPE(mat->type);
    if (type != CV_64FC1 && type != CV_32FC1)
        return false;
    return mat->rows == 0 || mat->cols == 0 || mat->data.ptr != nullptr;
}

} // namespace

CvMat* RealMatrix::dumpCvMat() const
{
    if (!detail::fitsCvMat(rows, cols))
        return nullptr;
    // OpenCV 4 takes a zero dimension and gives a header without data.
    CvMat* const mat = cvCreateMat(static_cast<int>(rows), static_cast<int>(cols), CV_64FC1);
    // Rows without columns are not walked: there may be 2^31 of them.
    if (elements.empty())
        return mat;
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < cols; ++c)
            cvmSet(mat, static_cast<int>(r), static_cast<int>(c), elements[index(r, c)]);
    return mat;
}

void RealMatrix::swallowCvMat(CvMat const* mat)
{
    if (!readableCvMat(mat))
        return;
    auto const newRows = static_cast<std::uint32_t>(mat->rows);
    auto const newCols = static_cast<std::uint32_t>(mat->cols);
    // Storage first: if it cannot grow, shape and contents stay as they were.
    elements.resize(detail::checkedElementCount(newRows, newCols), 0.0);
    cols = newCols;
    rows = newRows;
    if (elements.empty())
        return;
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < cols; ++c)
            elements[index(r, c)] = cvmGet(mat, static_cast<int>(r), static_cast<int>(c));
}

} // namespace qel
