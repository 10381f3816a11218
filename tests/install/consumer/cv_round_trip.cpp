// A matrix to a CvMat and back through the installed OpenCV bridge: exit
// status 0 when every element survives.
#include <qel/RealMatrix.h>

#include <opencv2/core/core_c.h>

#include <cstdio>

int main()
{
    qel::RealMatrix a(2, 3);
    for (std::uint32_t i = 0; i < 6; ++i)
        a.data()[i] = 0.5 * i - 1.0;
    CvMat* mat = a.dumpCvMat();
    if (mat == nullptr)
        return 1;
    qel::RealMatrix b;
    b.swallowCvMat(mat);
    cvReleaseMat(&mat);

    bool same = b.rowCount() == 2 && b.columnCount() == 3;
    for (std::uint32_t i = 0; same && i < 6; ++i)
        same = b.data()[i] == a.data()[i];
    std::printf("round trip through CvMat: %s\n", same ? "same" : "changed");
    return same ? 0 : 1;
}
