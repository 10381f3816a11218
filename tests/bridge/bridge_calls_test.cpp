// The OpenCV calls the bridge makes, in order, and the release of every
// CvMat it creates on every way out: return, failure, a failed allocation
// while an output takes its shape, an exception from OpenCV. The refusals,
// which call no OpenCV function, and what they leave behind are here too.

#include "BridgeTestSupport.h"
#include "CvTrace.h"

#include <new>
#include <numeric>

namespace {

using bridge_test::junkMatrix;
using bridge_test::makeCvMat;
using bridge_test::randomSymmetric;
using matrixtest::hasBits;
using matrixtest::matrixOf;
using qel::RealMatrix;
using qel::solve;
using Calls = std::vector<std::string>;

class BridgeCalls : public ::testing::Test {
protected:
    void SetUp() override { cv_trace::reset(); }
    void TearDown() override { cv_trace::reset(); }
};

// #0, #1, ... #(n-1): the release order that mirrors the creation order.
std::vector<int> inCreationOrder(int n)
{
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    return order;
}

TEST_F(BridgeCalls, DumpCreatesOneMatrixOwnedByTheCaller)
{
    RealMatrix const m = matrixOf(2, 3, {1, 2, 3, 4, 5, 6});
    cv_trace::reset();
    CvMat* mat = m.dumpCvMat();
    EXPECT_EQ(cv_trace::calls(), (Calls{"create 2x3 type 6 -> #0"}));
    EXPECT_EQ(cv_trace::liveMatrices(), 1);
    cvReleaseMat(&mat);
    EXPECT_EQ(cv_trace::liveMatrices(), 0);
}

TEST_F(BridgeCalls, SwallowCallsNoOpenCvFunction)
{
    bridge_test::CvMatPtr const mat = makeCvMat(2, 2, CV_64FC1, {1, 2, 3, 4});
    RealMatrix m;
    cv_trace::reset();
    m.swallowCvMat(mat.get());
    EXPECT_TRUE(cv_trace::calls().empty());
}

Calls const eigenCalls = {"create 3x3 type 6 -> #0",
                          "create 3x3 type 6 -> #1",
                          "create 3x1 type 6 -> #2",
                          "eigenVV #0 #1 #2 eps 0 low -1 high -1",
                          "release #0",
                          "release #1",
                          "release #2"};

TEST_F(BridgeCalls, EigCreatesThreeMatricesAndReleasesThemInCreationOrder)
{
    RealMatrix const m = randomSymmetric(3, 5);
    RealMatrix vectors;
    RealMatrix values;
    cv_trace::reset();
    m.eig(vectors, values);
    EXPECT_EQ(cv_trace::calls(), eigenCalls);

    cv_trace::reset();
    m.eig(values);
    EXPECT_EQ(cv_trace::calls(), eigenCalls);
}

TEST_F(BridgeCalls, SolveCreatesThreeMatricesAndReleasesThemInCreationOrder)
{
    struct Case {
        char const* what;
        RealMatrix a;
        RealMatrix b;
        bool useSvd;
        bool solved;
        Calls calls;
    };
    Case const cases[] = {
        {"LU", matrixOf(2, 2, {2, 0, 0, 4}), matrixOf(2, 3, {1, 2, 3, 4, 5, 6}), false, true,
         {"create 2x2 type 6 -> #0", "create 2x3 type 6 -> #1", "create 2x3 type 6 -> #2", "solve #0 #1 #2 method 0",
          "release #0", "release #1", "release #2"}},
        {"SVD, least squares", matrixOf(3, 2, {1, 0, 1, 1, 1, 2}), matrixOf(3, 1, {1, 2, 4}), true, true,
         {"create 3x2 type 6 -> #0", "create 3x1 type 6 -> #1", "create 2x1 type 6 -> #2", "solve #0 #1 #2 method 1",
          "release #0", "release #1", "release #2"}},
        {"LU, singular", matrixOf(2, 2, {1, 2, 2, 4}), matrixOf(2, 1, {1, 2}), false, false,
         {"create 2x2 type 6 -> #0", "create 2x1 type 6 -> #1", "create 2x1 type 6 -> #2", "solve #0 #1 #2 method 0",
          "release #0", "release #1", "release #2"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        RealMatrix x;
        cv_trace::reset();
        EXPECT_EQ(solve(c.a, c.b, x, c.useSvd), c.solved);
        EXPECT_EQ(cv_trace::calls(), c.calls);
    }
}

// A failed solve leaves X exactly as it was (shape, bits, storage), and A
// and B too. The refusals answer before OpenCV is called at all; a singular
// A is cvSolve's own finding.
TEST_F(BridgeCalls, FailedSolveLeavesEveryOperandAndRefusalsCallNoOpenCvFunction)
{
    struct Case {
        char const* what;
        RealMatrix a;
        RealMatrix b;
        bool useSvd;
        bool reachesOpenCv;
    };
    Case const cases[] = {
        {"singular A by LU", matrixOf(2, 2, {1, 2, 2, 4}), matrixOf(2, 1, {1, 2}), false, true},
        {"zero 1x1 A by LU", matrixOf(1, 1, {0}), matrixOf(1, 1, {1}), false, true},
        {"row counts differ, LU", RealMatrix(3, 3), RealMatrix(2, 3), false, false},
        {"row counts differ, SVD", RealMatrix(3, 3), RealMatrix(2, 3), true, false},
        {"0 x 0 A and B, LU", RealMatrix(0, 0), RealMatrix(0, 0), false, false},
        {"0 x 0 A and B, SVD", RealMatrix(0, 0), RealMatrix(0, 0), true, false},
        {"A without rows", RealMatrix(0, 2), RealMatrix(0, 1), true, false},
        {"A without columns", RealMatrix(2, 0), RealMatrix(2, 1), true, false},
        {"B without columns, LU", matrixOf(2, 2, {2, 0, 0, 4}), RealMatrix(2, 0), false, false},
        {"B without columns, SVD", matrixOf(2, 2, {2, 0, 0, 4}), RealMatrix(2, 0), true, false},
        {"non-square A by LU", matrixOf(3, 2, {1, 0, 0, 1, 1, 1}), matrixOf(3, 1, {1, 1, 2}), false, false},
        {"wide A by LU", matrixOf(1, 2, {1, 1}), matrixOf(1, 1, {1}), false, false},
        {"underdetermined A by SVD", matrixOf(2, 3, {1, 0, 0, 0, 1, 0}), matrixOf(2, 1, {1, 1}), true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        RealMatrix const aBefore = c.a;
        RealMatrix const bBefore = c.b;
        RealMatrix x = junkMatrix();
        double const* const storage = x.data();
        std::size_t const capacity = x.capacity();
        cv_trace::reset();
        EXPECT_FALSE(solve(c.a, c.b, x, c.useSvd));
        EXPECT_EQ(c.reachesOpenCv, !cv_trace::calls().empty());
        EXPECT_EQ(cv_trace::liveMatrices(), 0);
        EXPECT_TRUE(hasBits(x, junkMatrix()));
        EXPECT_EQ(storage, x.data());
        EXPECT_EQ(capacity, x.capacity());
        EXPECT_TRUE(hasBits(c.a, aBefore));
        EXPECT_TRUE(hasBits(c.b, bBefore));
    }
}

// A matrix that is not square or has no elements gives 0 x 0 outputs and
// stays as it was; cvEigenVV, which would throw for it, is not called.
TEST_F(BridgeCalls, EigRefusalsGiveZeroByZeroOutputsAndCallNoOpenCvFunction)
{
    for (RealMatrix const& m : {junkMatrix(), RealMatrix(3, 2), RealMatrix(1, 0), RealMatrix(0, 1),
                                RealMatrix(0, 0), RealMatrix(0, 5), RealMatrix(4, 0)}) {
        SCOPED_TRACE(::testing::Message() << m.rowCount() << " x " << m.columnCount());
        RealMatrix const before = m;
        RealMatrix vectors = junkMatrix();
        RealMatrix values = junkMatrix();
        RealMatrix valuesOnly = junkMatrix();
        cv_trace::reset();
        m.eig(vectors, values);
        m.eig(valuesOnly);
        EXPECT_TRUE(cv_trace::calls().empty());
        EXPECT_TRUE(hasBits(vectors, RealMatrix()));
        EXPECT_TRUE(hasBits(values, RealMatrix()));
        EXPECT_TRUE(hasBits(valuesOnly, RealMatrix()));
        EXPECT_TRUE(hasBits(m, before));
    }
}

// A CvMat keeps its counts and its row length in bytes as int: shapes beyond
// that dump to null, before OpenCV is asked for anything.
TEST_F(BridgeCalls, ShapesACvMatCannotDescribeDumpToNullAndCallNoOpenCvFunction)
{
    struct Shape {
        std::uint32_t rows;
        std::uint32_t cols;
    };
    for (Shape const shape : {Shape{2147483648u, 0}, Shape{4294967295u, 0}, Shape{0, 268435456u},
                              Shape{0, 4294967295u}}) {
        SCOPED_TRACE(::testing::Message() << shape.rows << " x " << shape.cols);
        RealMatrix const m(shape.rows, shape.cols);
        cv_trace::reset();
        EXPECT_EQ(m.dumpCvMat(), nullptr);
        EXPECT_TRUE(cv_trace::calls().empty());
    }
}

// Runs `run` with the k-th allocation failing, for k = 1, 2, ... until it
// completes without a failure. After every failure: std::bad_alloc reached
// the caller, every CvMat made was released once, in the order made, and
// `check` holds. `prepare` restores the operands, unarmed. Returns the
// number of failures seen.
template <class Prepare, class Run, class Check>
int sweepAllocationFailures(Prepare prepare, Run run, Check check)
{
    for (std::size_t k = 1; k < 100000; ++k) {
        prepare();
        cv_trace::reset();
        bool threw = false;
        cv_trace::failAllocationAt(k);
        try {
            run();
        } catch (std::bad_alloc const&) {
            threw = true;
        }
        bool const fired = cv_trace::allocationFailureFired();
        cv_trace::failAllocationAt(0);
        if (!fired) {
            EXPECT_FALSE(threw);
            return static_cast<int>(k - 1);
        }
        SCOPED_TRACE(::testing::Message() << "allocation " << k << " failed");
        EXPECT_TRUE(threw);
        EXPECT_EQ(cv_trace::liveMatrices(), 0);
        EXPECT_EQ(cv_trace::releaseOrder(), inCreationOrder(cv_trace::createdMatrices()));
        check();
    }
    ADD_FAILURE() << "the operation never ran through";
    return 0;
}

// Outputs that must grow, so that taking their shape allocates.
RealMatrix smallJunk() { return matrixOf(1, 1, {bridge_test::payloadNaN()}); }

TEST_F(BridgeCalls, EigReleasesEverythingWhenAnOutputCannotGrow)
{
    RealMatrix const m = randomSymmetric(6, 11);
    RealMatrix expectedVectors;
    RealMatrix expectedValues;
    m.eig(expectedVectors, expectedValues);

    RealMatrix vectors;
    RealMatrix values;
    int const failures = sweepAllocationFailures(
        [&] {
            vectors = smallJunk();
            values = smallJunk();
        },
        [&] { m.eig(vectors, values); },
        [&] {
            // The vectors are written first; the values stay as they were.
            EXPECT_TRUE(hasBits(vectors, smallJunk()) || hasBits(vectors, expectedVectors));
            EXPECT_TRUE(hasBits(values, smallJunk()));
        });
    EXPECT_GE(failures, 2); // at least the growth of each output

    int const valueFailures = sweepAllocationFailures([&] { values = smallJunk(); }, [&] { m.eig(values); },
                                                      [&] { EXPECT_TRUE(hasBits(values, smallJunk())); });
    EXPECT_GE(valueFailures, 1);
}

TEST_F(BridgeCalls, SolveReleasesEverythingWhenTheSolutionCannotGrow)
{
    RealMatrix const a = matrixOf(3, 3, {4, -2, 1, -2, 4, -2, 1, -2, 4});
    RealMatrix const b = matrixOf(3, 2, {11, 6, -16, -6, 17, 9});
    for (bool useSvd : {false, true}) {
        SCOPED_TRACE(useSvd ? "SVD" : "LU");
        RealMatrix x;
        int const failures = sweepAllocationFailures([&] { x = smallJunk(); }, [&] { solve(a, b, x, useSvd); },
                                                     [&] { EXPECT_TRUE(hasBits(x, smallJunk())); });
        EXPECT_GE(failures, 1);
    }
}

// An exception from OpenCV itself (it throws cv::Exception for a shape or
// an allocation it cannot serve) unwinds through the bridge the same way.
TEST_F(BridgeCalls, AnExceptionFromOpenCvReleasesWhatWasMade)
{
    RealMatrix const m = randomSymmetric(3, 2);
    RealMatrix const a = matrixOf(2, 2, {2, 0, 0, 4});
    RealMatrix const b = matrixOf(2, 1, {2, 8});
    struct Failure {
        char const* what;
        int createFailsAt; // 0: the computation fails instead
    };
    Failure const failures[] = {{"first cvCreateMat", 1}, {"second cvCreateMat", 2}, {"third cvCreateMat", 3},
                                {"the computation", 0}};
    for (Failure const& f : failures) {
        for (int operation = 0; operation < 3; ++operation) {
            SCOPED_TRACE(::testing::Message() << f.what << ", " << (operation == 0   ? "eig(vectors, values)"
                                                                    : operation == 1 ? "eig(values)"
                                                                                     : "solve"));
            RealMatrix first = smallJunk();
            RealMatrix second = smallJunk();
            cv_trace::reset();
            if (f.createFailsAt != 0)
                cv_trace::failCreateAt(f.createFailsAt);
            else
                cv_trace::failComputation();
            bool threw = false;
            try {
                if (operation == 0)
                    m.eig(first, second);
                else if (operation == 1)
                    m.eig(first);
                else
                    solve(a, b, first, false);
            } catch (cv_trace::SimulatedOpenCvFailure const&) {
                threw = true;
            }
            EXPECT_TRUE(threw);
            EXPECT_EQ(cv_trace::createdMatrices(), f.createFailsAt != 0 ? f.createFailsAt - 1 : 3);
            EXPECT_EQ(cv_trace::liveMatrices(), 0);
            EXPECT_EQ(cv_trace::releaseOrder(), inCreationOrder(cv_trace::createdMatrices()));
            EXPECT_TRUE(hasBits(first, smallJunk()));
            EXPECT_TRUE(hasBits(second, smallJunk()));
        }
    }
}

} // namespace
