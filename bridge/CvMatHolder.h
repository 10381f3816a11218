#pragma once

// Internal to the OpenCV bridge: ownership of the CvMat temporaries of one
// operation.

#include <opencv2/core/core_c.h>

#include <array>
#include <cassert>
#include <cstddef>

namespace qel::detail {

// Holds up to N matrices made by OpenCV and releases them with cvReleaseMat
// in the order they were adopted, whether the operation returns or an
// exception unwinds it. Adopt each matrix straight from the call that made
// it, so that no path can skip the release.
template <std::size_t N>
class CvMatHolder {
public:
    CvMatHolder() = default;
    CvMatHolder(CvMatHolder const&) = delete;
    CvMatHolder& operator=(CvMatHolder const&) = delete;
    ~CvMatHolder() { releaseAll(); }

    // Takes ownership of mat and hands it back for use.
    CvMat* adopt(CvMat* mat) noexcept
    {
        assert(count < N);
        held[count++] = mat;
        return mat;
    }

    // Releases every held matrix, the earliest first; idempotent.
    void releaseAll() noexcept
    {
        for (std::size_t i = 0; i < count; ++i)
            cvReleaseMat(&held[i]);
        count = 0;
    }

private:
    std::array<CvMat*, N> held{}; // adopted matrices, in creation order
    std::size_t count = 0;        // how many of held are owned
};

} // namespace qel::detail
