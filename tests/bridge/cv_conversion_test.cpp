// dumpCvMat and swallowCvMat against the real OpenCV. The shapes a CvMat
// cannot describe are in bridge_calls_test.cpp, with the calls they do not make.

#include "BridgeTestSupport.h"

#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using bridge_test::CvMatPtr;
using bridge_test::junkMatrix;
using bridge_test::makeCvMat;
using matrixtest::hasBits;
using matrixtest::matrixOf;
using qel::RealMatrix;

double const inf = std::numeric_limits<double>::infinity();

// Values that a conversion through anything but an exact double copy would
// change: signed zeros, a NaN payload, subnormals, infinities, extremes.
std::vector<double> specialValues(std::size_t count)
{
    std::vector<double> const pool = {-0.0, 0.0, 1.0 / 3.0, bridge_test::payloadNaN(), 4.9e-324,
                                      -inf, inf, -1.7976931348623157e308, 2.5, -7.0, 1e-300};
    std::vector<double> values(count);
    // Past the pool's eleven entries the index is added, so later passes repeat few values: index
    // 8 holds 2.5, index 19 holds 2.5 + 19 = 21.5. An element that lands a whole pass away from
    // its place can then be told apart.
    for (std::size_t i = 0; i < count; ++i)
        values[i] = pool[i % pool.size()] + (i >= pool.size() ? static_cast<double>(i) : 0.0);
    return values;
}

struct Shape {
    std::uint32_t rows;
    std::uint32_t cols;
};

class RoundTrip : public ::testing::TestWithParam<Shape> {};

// The dump is checked on its own first, element by element through cvmGet, and only then swallowed
// back. A layout mistake made the same way in both directions would cancel out in the round trip
// alone. Elements are compared as bits because a NaN never equals itself and -0.0 equals 0.0.
TEST_P(RoundTrip, DumpHoldsEachElementAndSwallowRestoresEveryBit)
{
    Shape const shape = GetParam();
    RealMatrix const source = matrixOf(shape.rows, shape.cols, specialValues(std::size_t(shape.rows) * shape.cols));
    RealMatrix const before = source;

    CvMatPtr mat(source.dumpCvMat());
    // Fatal, because the lines below dereference the pointer.
    ASSERT_NE(mat, nullptr);
    EXPECT_EQ(CV_MAT_TYPE(mat->type), CV_64FC1);
    EXPECT_EQ(mat->rows, static_cast<int>(shape.rows));
    EXPECT_EQ(mat->cols, static_cast<int>(shape.cols));
    for (std::uint32_t r = 0; r < shape.rows; ++r)
        for (std::uint32_t c = 0; c < shape.cols; ++c)
            EXPECT_EQ(testing_bits::bitsOf(cvmGet(mat.get(), int(r), int(c))), testing_bits::bitsOf(source.data()[r * shape.cols + c]))
                << "(" << r << ", " << c << ")";
    EXPECT_TRUE(hasBits(source, before));

    // The target starts with contents of its own, so anything swallowCvMat fails to overwrite
    // shows up in the comparison.
    RealMatrix back = junkMatrix();
    back.swallowCvMat(mat.get());
    EXPECT_TRUE(hasBits(back, source));
}

// 2x3 with 3x2, and 1x7 with 7x1, expose swapped dimensions, which the square shapes cannot. 13x11
// has 143 elements, enough to run through the value pool thirteen times.
INSTANTIATE_TEST_SUITE_P(Shapes, RoundTrip,
                         ::testing::Values(Shape{1, 1}, Shape{2, 3}, Shape{3, 2}, Shape{1, 7}, Shape{7, 1},
                                           Shape{4, 4}, Shape{13, 11}));

TEST(CvConversion, ElementOneZeroOfATwoByThreeIsIndexThree)
{
    // Each element equals its own row-major index, so (1, 0) is 1 * 3 + 0 = 3 and (0, 2) is 2.
    // Column-major storage would put 1 and 4 there instead.
    RealMatrix const m = matrixOf(2, 3, {0, 1, 2, 3, 4, 5});
    CvMatPtr mat(m.dumpCvMat());
    EXPECT_EQ(cvmGet(mat.get(), 1, 0), 3.0);
    EXPECT_EQ(cvmGet(mat.get(), 0, 2), 2.0);
}

// OpenCV 4 accepts a zero dimension: the shape survives the round trip.
TEST(CvConversion, ShapesWithoutElementsDumpToCvMatsOfThatShape)
{
    // The last two shapes sit at the limits of CvMat's int fields: 2147483647 is the largest row
    // count, and 268435455 columns of 8 bytes make a row of 2147483640 bytes, where one more
    // column would pass the int maximum.
    for (Shape const shape : {Shape{0, 0}, Shape{0, 3}, Shape{3, 0}, Shape{2147483647u, 0}, Shape{0, 268435455u}}) {
        SCOPED_TRACE(::testing::Message() << shape.rows << " x " << shape.cols);
        RealMatrix const m(shape.rows, shape.cols);
        CvMatPtr mat(m.dumpCvMat());
        ASSERT_NE(mat, nullptr);
        EXPECT_EQ(CV_MAT_TYPE(mat->type), CV_64FC1);
        EXPECT_EQ(mat->rows, static_cast<int>(shape.rows));
        EXPECT_EQ(mat->cols, static_cast<int>(shape.cols));

        RealMatrix back = junkMatrix();
        back.swallowCvMat(mat.get());
        EXPECT_EQ(back.rowCount(), shape.rows);
        EXPECT_EQ(back.columnCount(), shape.cols);
        EXPECT_EQ(back.elementCount(), 0u);
    }
}

// Four elements go into a matrix that held ten and into one that held a single element, so both
// shrinking and growing are covered.
TEST(CvConversion, SwallowResizesTheStorageToTheNewElementCount)
{
    CvMatPtr const mat = makeCvMat(2, 2, CV_64FC1, {1, 2, 3, 4});
    RealMatrix const expected = matrixOf(2, 2, {1, 2, 3, 4});

    RealMatrix larger = matrixOf(1, 10, std::vector<double>(10, 9.0));
    larger.swallowCvMat(mat.get());
    EXPECT_TRUE(hasBits(larger, expected));

    RealMatrix smaller = matrixOf(1, 1, {9.0});
    smaller.swallowCvMat(mat.get());
    EXPECT_TRUE(hasBits(smaller, expected));
}

TEST(CvConversion, SinglePrecisionIsWidenedExactly)
{
    // The expected results are taken from the stored floats and not from these literals: 16777217
    // is 2^24 + 1, which a float cannot hold, so the element is really 16777216.
    std::vector<float> const floats = {0.1f, -0.0f, 1.0f / 3.0f, std::numeric_limits<float>::denorm_min(),
                                       std::numeric_limits<float>::max(), -std::numeric_limits<float>::infinity(),
                                       16777217.0f, -2.75f};
    int const n = static_cast<int>(floats.size());
    // The eight floats fill two rows of four. Index 5, for instance, goes to row 5 / 4 = 1, column
    // 5 % 4 = 1.
    CvMatPtr mat(cvCreateMat(2, n / 2, CV_32FC1));
    for (int i = 0; i < n; ++i)
        CV_MAT_ELEM(*mat, float, i / (n / 2), i % (n / 2)) = floats[i];

    RealMatrix m = junkMatrix();
    m.swallowCvMat(mat.get());
    ASSERT_EQ(m.rowCount(), 2u);
    ASSERT_EQ(m.columnCount(), static_cast<std::uint32_t>(n / 2));
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(testing_bits::bitsOf(m.data()[i]), testing_bits::bitsOf(static_cast<double>(floats[i]))) << "element " << i;
    // The widened value is not the double nearest the decimal 0.1.
    EXPECT_NE(m.data()[0], 0.1);
}

// cvGetSubRect gives a view whose rows lie a whole row of the parent apart.
class StridedView : public ::testing::TestWithParam<int> {};

TEST_P(StridedView, IsReadRowByRow)
{
    int const type = GetParam();
    // Each value spells its position, ten times the row plus the column, so 21 can only come from
    // row 2, column 1.
    std::vector<double> parentValues;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            parentValues.push_back(10.0 * r + c);
    CvMatPtr const parent = makeCvMat(4, 5, type, parentValues);
    CvMat view;
    // The view is only a header pointing into the parent's data, so the parent has to outlive it.
    cvGetSubRect(parent.get(), &view, cvRect(1, 1, 3, 2)); // columns 1..3 of rows 1..2
    // Guards the test itself: if the rows were packed, a reader that ignored step would pass. Here
    // such a reader would take 14, the parent's next element, after 13 instead of jumping to 21.
    ASSERT_GT(view.step, 3 * CV_ELEM_SIZE(type));

    RealMatrix m = junkMatrix();
    m.swallowCvMat(&view);
    EXPECT_TRUE(hasBits(m, matrixOf(2, 3, {11, 12, 13, 21, 22, 23})));
}

// The step counts bytes, so it is tried with both 8-byte and 4-byte elements.
INSTANTIATE_TEST_SUITE_P(Types, StridedView, ::testing::Values(CV_64FC1, CV_32FC1));

// Headers swallowCvMat cannot read leave the matrix exactly as it was.
struct Unreadable {
    char const* what;
    CvMat header;
};

// Static storage, because the headers keep a pointer to it after the function that builds them has
// returned. The largest 2x2 case, three double channels, spans 12 of the 16 doubles.
double dummyData[16];

std::vector<Unreadable> unreadableHeaders()
{
    std::vector<Unreadable> cases;
    for (int type : {CV_8UC1, CV_8SC1, CV_16UC1, CV_16SC1, CV_32SC1, CV_64FC2, CV_64FC3, CV_32FC2, CV_32FC4})
        cases.push_back({"other type or channels", cvMat(2, 2, type, dummyData)});
    // The magic bits are cleared from an otherwise valid header, so the element type still reads
    // as CV_64FC1 and the missing signature is the sole reason to refuse.
    CvMat noMagic = cvMat(2, 2, CV_64FC1, dummyData);
    noMagic.type &= ~CV_MAGIC_MASK;
    cases.push_back({"not a CvMat header", noMagic});
    CvMat negativeRows = cvMat(2, 2, CV_64FC1, dummyData);
    negativeRows.rows = -1;
    cases.push_back({"negative rows", negativeRows});
    CvMat negativeCols = cvMat(2, 2, CV_32FC1, dummyData);
    negativeCols.cols = -3;
    cases.push_back({"negative cols", negativeCols});
    cases.push_back({"elements without data", cvMat(2, 2, CV_64FC1, nullptr)});
    return cases;
}

// Refusal is silent: swallowCvMat returns without an exception, and contents and capacity stay as
// they were. Comparing with a fresh junkMatrix() relies on that function giving the same contents
// on every call.
TEST(CvConversion, SwallowRefusesWhatItCannotRead)
{
    for (Unreadable const& c : unreadableHeaders()) {
        SCOPED_TRACE(c.what);
        RealMatrix m = junkMatrix();
        std::size_t const capacity = m.capacity();
        m.swallowCvMat(&c.header);
        EXPECT_TRUE(hasBits(m, junkMatrix()));
        EXPECT_EQ(m.capacity(), capacity);
    }
    RealMatrix m = junkMatrix();
    m.swallowCvMat(nullptr);
    EXPECT_TRUE(hasBits(m, junkMatrix()));
}

// 70000 x 70000 elements do not fit a 32-bit count; nothing is read.
TEST(CvConversion, SwallowOfTooManyElementsThrowsLengthErrorAndKeepsTheMatrix)
{
    // The product is 4900000000, above the 32-bit maximum of 4294967295; wrapped, it would look
    // like a plausible 605032704. Only 16 doubles stand behind the header, so the count has to be
    // rejected before any element is read.
    CvMat const huge = cvMat(70000, 70000, CV_64FC1, dummyData);
    RealMatrix m = junkMatrix();
    EXPECT_THROW(m.swallowCvMat(&huge), std::length_error);
    EXPECT_TRUE(hasBits(m, junkMatrix()));
}

} // namespace
