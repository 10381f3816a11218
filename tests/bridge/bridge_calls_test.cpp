// The OpenCV calls the bridge makes, in order, and the release of every
// CvMat it creates on every way out: return, refusal, a failed allocation
// while an output takes its shape, an exception from OpenCV.

#include "BridgeTestSupport.h"
#include "CvTrace.h"

#include <new>
#include <numeric>

namespace {

using bridge_test::junkMatrix;
using bridge_test::makeCvMat;
using bridge_test::makeMatrix;
using bridge_test::randomSymmetric;
using bridge_test::sameBits;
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
    RealMatrix const m = makeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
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
        {"LU", makeMatrix(2, 2, {2, 0, 0, 4}), makeMatrix(2, 3, {1, 2, 3, 4, 5, 6}), false, true,
         {"create 2x2 type 6 -> #0", "create 2x3 type 6 -> #1", "create 2x3 type 6 -> #2", "solve #0 #1 #2 method 0",
          "release #0", "release #1", "release #2"}},
        {"SVD, least squares", makeMatrix(3, 2, {1, 0, 1, 1, 1, 2}), makeMatrix(3, 1, {1, 2, 4}), true, true,
         {"create 3x2 type 6 -> #0", "create 3x1 type 6 -> #1", "create 2x1 type 6 -> #2", "solve #0 #1 #2 method 1",
          "release #0", "release #1", "release #2"}},
        {"LU, singular", makeMatrix(2, 2, {1, 2, 2, 4}), makeMatrix(2, 1, {1, 2}), false, false,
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

// The refusals answer before OpenCV is called at all.
TEST_F(BridgeCalls, RefusalsCallNoOpenCvFunction)
{
    for (RealMatrix const& m : {RealMatrix(2, 3), RealMatrix(0, 0), RealMatrix(0, 4), RealMatrix(4, 0)}) {
        RealMatrix vectors = junkMatrix();
        RealMatrix values = junkMatrix();
        cv_trace::reset();
        m.eig(vectors, values);
        m.eig(values);
        EXPECT_TRUE(cv_trace::calls().empty()) << m.rowCount() << " x " << m.columnCount();
    }

    struct Case {
        RealMatrix a;
        RealMatrix b;
        bool useSvd;
    };
    Case const cases[] = {
        {RealMatrix(3, 3), RealMatrix(2, 3), false}, {RealMatrix(3, 3), RealMatrix(2, 3), true},
        {RealMatrix(0, 0), RealMatrix(0, 0), true},  {RealMatrix(0, 2), RealMatrix(0, 1), true},
        {RealMatrix(2, 0), RealMatrix(2, 1), true},  {RealMatrix(2, 2), RealMatrix(2, 0), false},
        {RealMatrix(3, 2), RealMatrix(3, 1), false}, {RealMatrix(2, 3), RealMatrix(2, 1), true},
    };
    for (Case const& c : cases) {
        RealMatrix x = junkMatrix();
        cv_trace::reset();
        EXPECT_FALSE(solve(c.a, c.b, x, c.useSvd));
        EXPECT_TRUE(cv_trace::calls().empty())
            << c.a.rowCount() << " x " << c.a.columnCount() << " and " << c.b.rowCount() << " x " << c.b.columnCount();
    }

    RealMatrix const unrepresentable(2147483648u, 0);
    cv_trace::reset();
    EXPECT_EQ(unrepresentable.dumpCvMat(), nullptr);
    EXPECT_TRUE(cv_trace::calls().empty());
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
RealMatrix smallJunk() { return makeMatrix(1, 1, {bridge_test::payloadNaN()}); }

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
            EXPECT_TRUE(sameBits(smallJunk(), vectors) || sameBits(expectedVectors, vectors));
            EXPECT_TRUE(sameBits(smallJunk(), values));
        });
    EXPECT_GE(failures, 2); // at least the growth of each output

    int const valueFailures = sweepAllocationFailures([&] { values = smallJunk(); }, [&] { m.eig(values); },
                                                      [&] { EXPECT_TRUE(sameBits(smallJunk(), values)); });
    EXPECT_GE(valueFailures, 1);
}

TEST_F(BridgeCalls, SolveReleasesEverythingWhenTheSolutionCannotGrow)
{
    RealMatrix const a = makeMatrix(3, 3, {4, -2, 1, -2, 4, -2, 1, -2, 4});
    RealMatrix const b = makeMatrix(3, 2, {11, 6, -16, -6, 17, 9});
    for (bool useSvd : {false, true}) {
        SCOPED_TRACE(useSvd ? "SVD" : "LU");
        RealMatrix x;
        int const failures = sweepAllocationFailures([&] { x = smallJunk(); }, [&] { solve(a, b, x, useSvd); },
                                                     [&] { EXPECT_TRUE(sameBits(smallJunk(), x)); });
        EXPECT_GE(failures, 1);
    }
}

// An exception from OpenCV itself (it throws cv::Exception for a shape or
// an allocation it cannot serve) unwinds through the bridge the same way.
TEST_F(BridgeCalls, AnExceptionFromOpenCvReleasesWhatWasMade)
{
    RealMatrix const m = randomSymmetric(3, 2);
    RealMatrix const a = makeMatrix(2, 2, {2, 0, 0, 4});
    RealMatrix const b = makeMatrix(2, 1, {2, 8});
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
            EXPECT_TRUE(sameBits(smallJunk(), first));
            EXPECT_TRUE(sameBits(smallJunk(), second));
        }
    }
}

} // namespace
