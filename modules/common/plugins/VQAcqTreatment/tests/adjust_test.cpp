// "Adjust": the overlap of two spectral pieces closed at its middle.

#include <algorithm>
#include <array>

#include "modules/common/plugins/testing/plugin_world.h"

namespace {

using plugin_testing::World;

// Runs the module's "Adjust" request on small arrays with known answers. Call passes the weights
// and both pieces by address, so the module edits the test's own arrays and the tests read the
// result there. The checks cover the two correction ramps, the choice of the value left out,
// refused input, the ways of passing parameters and names that are not served.
class Adjust : public World {
protected:
    int32_t Call(int32_t start, int32_t size, double* w, float* from, float* to) {
        CVQParList params("Start", CVQPar(start), "Size", CVQPar(size), "Overlap",
                          CVQPar::ByPointer(VQ_DOUBLE, w), "From", CVQPar::ByPointer(VQ_FLOAT, from),
                          "To", CVQPar::ByPointer(VQ_FLOAT, to));
        return root.CallModule("VQAcqTreatment", "Adjust", &params, gui, 0);
    }
};

TEST_F(Adjust, ClosesTheMeanDifferenceWithTheExtremeLeftOut) {
    // W = [1, 1, 1, 0 ...], s = 10, n = 8, d = (2, 2, 8): a = 1, b = 1/7, g = 1/6.
    std::array<double, 8> w = {1, 1, 1, 0, 0, 0, 0, 0};
    // Starting from zeros, the second piece holds nothing but the added ramp after the call.
    std::array<float, 8> from{};
    std::array<float, 20> to{};
    to[10] = 2;
    to[11] = 2;
    to[12] = 8;
    ASSERT_EQ(Call(10, 8, w.data(), from.data(), to.data()), 0);
    // The extreme 8 is dropped, the mean of 2 and 2 is 2, and each piece takes half, a = 1. The
    // ramp in From is 0 at index 8 and a at the middle, index 1, so its slope is 1/7. The ramp in
    // To is 0 at index 5 and a at index 11, so its slope is 1/6.
    const float b = 1.0f / 7.0f, g = 1.0f / 6.0f;
    for (int j = 0; j < 8; ++j) EXPECT_FLOAT_EQ(from[j], b * static_cast<float>(8 - j)) << j;
    EXPECT_FLOAT_EQ(from[1], 1.0f);
    for (int k = 0; k < 20; ++k) {
        float expected = (k == 10 || k == 11) ? 2.f : (k == 12 ? 8.f : 0.f);
        // The ramp runs on to the overlap's last point, 12; points 0 to 5 and 13 to 19 must stay
        // as they were.
        if (k >= 6 && k <= 12) expected -= g * static_cast<float>(k - 5);
        EXPECT_FLOAT_EQ(to[k], expected) << k;
    }
    EXPECT_FLOAT_EQ(to[11], 1.0f);  // the middle of the overlap moved by a
}

TEST_F(Adjust, OnePointAndTheEdgeCases) {
    struct Case {
        int32_t start;
        float diff;
        float fromAt0;  // a / (n - 0) * n = a
        bool firstChanged;
    };
    // m = 1: a is half the difference; with s = 0 the first piece stays (e = 0).
    for (const Case& c : {Case{4, 6.f, 3.f, true}, Case{0, 6.f, 3.f, false}}) {
        std::array<double, 4> w = {1, 0, 0, 0};
        std::array<float, 4> from{};
        std::array<float, 10> to{};
        to[c.start] = c.diff;
        ASSERT_EQ(Call(c.start, 4, w.data(), from.data(), to.data()), 0);
        EXPECT_FLOAT_EQ(from[0], c.fromAt0);
        // Checks only whether the first piece moved, not by how much.
        EXPECT_EQ(to[c.start] != c.diff, c.firstChanged) << c.start;
    }
    // Two differences of equal magnitude and opposite sign: the first is left out.
    std::array<double, 4> w = {1, 1, 1, 0};
    std::array<float, 4> from{};
    std::array<float, 4> to = {-4, 4, 2, 0};
    // Dropping the 4 instead would leave -4 and 2, so a = -0.5 and from[0] = -2/3; the expected 2
    // tells the two choices apart.
    ASSERT_EQ(Call(0, 4, w.data(), from.data(), to.data()), 0);
    // a = 0.5 (sum 2 minus -4 = 6) / 2 = 1.5; b = 1.5 / (4 - 1) = 0.5.
    EXPECT_FLOAT_EQ(from[0], 2.0f);
}

TEST_F(Adjust, MissingAddressesChangeNothing) {
    std::array<double, 3> w = {1, 1, 0};
    std::array<float, 3> from = {1, 2, 3};
    std::array<float, 6> to = {4, 5, 6, 7, 8, 9};
    const auto keepFrom = from;
    const auto keepTo = to;
    EXPECT_EQ(Call(1, 3, nullptr, from.data(), to.data()), E_INVALIDARG);
    EXPECT_EQ(Call(1, 3, w.data(), nullptr, to.data()), E_INVALIDARG);
    EXPECT_EQ(Call(1, 3, w.data(), from.data(), nullptr), E_INVALIDARG);
    EXPECT_EQ(from, keepFrom);
    EXPECT_EQ(to, keepTo);
    // Size 0 and an empty overlap stay successes that change nothing.
    EXPECT_EQ(Call(1, 0, nullptr, nullptr, nullptr), 0);
    // A zero first weight makes the overlap empty, whatever nonzero weights follow.
    std::array<double, 3> empty = {0, 1, 1};
    EXPECT_EQ(Call(1, 3, empty.data(), from.data(), to.data()), 0);
    EXPECT_EQ(from, keepFrom);
    EXPECT_EQ(to, keepTo);
}

// "Start" and "Size" are read by value or through an address alike, and
// "Mode" changes nothing.
TEST_F(Adjust, StartAndSizeByAddressAndAnyModeAdjustAlike) {
    // Each call builds fresh arrays, since the request changes them in place and a second run
    // would start from adjusted data.
    const auto adjusted = [&](bool byAddress, const int32_t* mode) {
        std::array<double, 8> w = {1, 1, 1, 0, 0, 0, 0, 0};
        std::array<float, 8> from{};
        std::array<float, 20> to{};
        to[10] = 2, to[11] = 2, to[12] = 8;
        // These locals must outlive CallModule, because the list may hold their addresses.
        int32_t start = 10, size = 8;
        CVQParList params("Start", byAddress ? CVQPar::ByPointer(VQ_INT, &start) : CVQPar(start), "Size",
                          byAddress ? CVQPar::ByPointer(VQ_INT, &size) : CVQPar(size), "Overlap",
                          CVQPar::ByPointer(VQ_DOUBLE, w.data()), "From", CVQPar::ByPointer(VQ_FLOAT, from.data()),
                          "To", CVQPar::ByPointer(VQ_FLOAT, to.data()), "Mode", CVQPar(mode ? *mode : 0));
        // EXPECT, as gtest's ASSERT macros need a function returning void and this lambda returns
        // an array.
        EXPECT_EQ(root.CallModule("VQAcqTreatment", "Adjust", &params, gui, 0), 0);
        std::array<float, 28> both{};
        std::copy(from.begin(), from.end(), both.begin());
        // The second piece fills 0 to 7, so point 11 of the first piece is found at 8 + 11.
        std::copy(to.begin(), to.end(), both.begin() + 8);
        return both;
    };
    const auto byValue = adjusted(false, nullptr);
    EXPECT_FLOAT_EQ(byValue[1], 1.0f) << "the second piece rose by a at the overlap's middle";
    EXPECT_FLOAT_EQ(byValue[8 + 11], 1.0f) << "the first piece fell by a there";
    // Array equality is exact, so both ways of passing must give identical floats.
    EXPECT_EQ(adjusted(true, nullptr), byValue);
    const int32_t mode = 0x7FFF;
    EXPECT_EQ(adjusted(true, &mode), byValue);
}

TEST_F(Adjust, OtherRequestsAreNotServed) {
    CVQParList none("Mode", CVQPar(0));
    for (const char* name : {"PreClose", "Close", "Shift"})
        EXPECT_EQ(root.CallModule("VQAcqTreatment", name, &none, gui, 0), E_NOTIMPL) << name;
}

}  // namespace
