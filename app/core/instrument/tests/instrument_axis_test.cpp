#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "app/core/instrument/instrument_setup.h"
#include "platform/os/win_constants.h"

namespace {

VQGeometry Defaults() {
    return CVQInstrumentSetup::DefaultGeometry();
}

// A geometry whose zone is exactly the 1024 pixels of the detector.
VQGeometry FullZone() {
    VQGeometry g = Defaults();
    g[VQG_FIRST_PIXEL] = 0;
    g[VQG_LAST_PIXEL] = 1023;
    return g;
}

std::vector<float> Axis(const VQGeometry& g, int32_t count, double* centre = nullptr) {
    std::vector<float> values(static_cast<size_t>(count), -1.0f);
    EXPECT_EQ(CVQInstrumentSetup::ComputeWavelengths(g.data(), centre ? *centre : g[0],
                                                     values.data(), count),
              S_OK);
    return values;
}

}  // namespace

TEST(InstrumentAxis, DefaultGeometryPutsTheCentralWavelengthOnTheCentrePixel) {
    // The pixel whose mirrored index 1023 - i equals the centre pixel 512 is pixel 511;
    // the zone starts at pixel 1, so it is point 510 of a one-point-per-pixel axis.
    const VQGeometry g = Defaults();
    const std::vector<float> axis = Axis(g, 2048);
    EXPECT_EQ(axis[510], 520.0f);

    struct Case {
        double central;
        double grooves;
    };
    for (const Case c : {Case{520.0, 1800.0}, Case{633.0, 600.0}, Case{785.0, 1200.0}}) {
        VQGeometry h = FullZone();
        h[VQG_CENTRAL_WAVELENGTH] = c.central;
        h[VQG_GROOVES] = c.grooves;
        EXPECT_NEAR(Axis(h, 1024)[511], c.central, 1e-4) << c.central;
    }
}

TEST(InstrumentAxis, WavelengthsFallAcrossTheDetectorAndBitZeroMirrorsThem) {
    VQGeometry g = FullZone();
    const std::vector<float> axis = Axis(g, 1024);
    EXPECT_TRUE(std::is_sorted(axis.rbegin(), axis.rend()));
    EXPECT_GT(axis.front() - axis.back(), 10.0f);
    g[VQG_ORIENTATION] = 1;
    const std::vector<float> mirrored = Axis(g, 1024);
    // Mirrored about the centre: pixel 511 + d takes the distance of 511 - d.
    EXPECT_FLOAT_EQ(mirrored[511], axis[511]);
    EXPECT_NEAR(mirrored[611], axis[411], 0.05);
    EXPECT_TRUE(std::is_sorted(mirrored.begin(), mirrored.end()));
}

TEST(InstrumentAxis, BitOneReversesTheOutput) {
    VQGeometry g = FullZone();
    const std::vector<float> axis = Axis(g, 1024);
    g[VQG_ORIENTATION] = 2;
    std::vector<float> reversed = Axis(g, 1024);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(reversed, axis);
}

TEST(InstrumentAxis, FewerPointsThanPixelsAverageBinsAndLeaveTheRestOut) {
    const VQGeometry g = FullZone();
    const std::vector<float> pixels = Axis(g, 1024);
    const std::vector<float> binned = Axis(g, 100);
    for (int32_t k : {0, 37, 99}) {
        float sum = 0.0f;
        for (int32_t i = 0; i < 10; ++i) sum += pixels[static_cast<size_t>(10 * k + i)];
        EXPECT_NEAR(binned[static_cast<size_t>(k)], sum / 10.0f, 1e-3) << k;
    }
    // The last 24 pixels are left out (wavelengths fall with the pixel index).
    EXPECT_GT(binned.back(), pixels[1000]);
}

TEST(InstrumentAxis, MorePointsThanPixelsRepeatStepWise) {
    const VQGeometry g = FullZone();
    const std::vector<float> pixels = Axis(g, 1024);
    const std::vector<float> stretched = Axis(g, 2048);
    std::map<float, int> occurrences;
    for (float v : stretched) ++occurrences[v];
    int twice = 0;
    for (const auto& [value, n] : occurrences) twice += n == 2;
    EXPECT_GE(twice, 1020);
    EXPECT_EQ(stretched.front(), pixels.front());
    EXPECT_EQ(stretched.back(), pixels.back());
}

TEST(InstrumentAxis, TwoPointsAreTheZoneEndsInAscendingOrder) {
    VQGeometry g = FullZone();
    const std::vector<float> pixels = Axis(g, 1024);
    EXPECT_EQ(Axis(g, 2), (std::vector<float>{pixels.back(), pixels.front()}));
    g[VQG_ORIENTATION] = 1;
    const std::vector<float> mirrored = Axis(g, 2);
    EXPECT_LT(mirrored[0], mirrored[1]);
    // A zone of one pixel gives that pixel twice instead of dividing by zero.
    g[VQG_LAST_PIXEL] = g[VQG_FIRST_PIXEL];
    const std::vector<float> single = Axis(g, 2);
    EXPECT_EQ(single[0], single[1]);
}

TEST(InstrumentAxis, NothingIsWrittenForOnePointOrAnUnreachableWavelength) {
    VQGeometry g = Defaults();
    float value = -1.0f;
    EXPECT_EQ(CVQInstrumentSetup::ComputeWavelengths(g.data(), 520.0, &value, 1), S_OK);
    EXPECT_EQ(value, -1.0f);
    std::vector<float> values(16, -1.0f);
    EXPECT_EQ(CVQInstrumentSetup::ComputeWavelengths(g.data(), 2000.0, values.data(), 16), E_FAIL);
    EXPECT_EQ(values, std::vector<float>(16, -1.0f));
}

TEST(InstrumentAxis, DamagedCallerVectorsFailOrStayFinite) {
    VQGeometry g = Defaults();
    g[VQG_FIRST_PIXEL] = 500;
    g[VQG_LAST_PIXEL] = 100;
    std::vector<float> values(8, -1.0f);
    EXPECT_EQ(CVQInstrumentSetup::ComputeWavelengths(g.data(), 520.0, values.data(), 8), E_FAIL);
    g = Defaults();
    g[VQG_ORIENTATION] = std::nan("");
    EXPECT_EQ(CVQInstrumentSetup::ComputeWavelengths(g.data(), 520.0, values.data(), 8), S_OK);
    EXPECT_TRUE(std::isfinite(values[3]));
    // A zone no detector has is refused rather than walked pixel by pixel.
    g[VQG_LAST_PIXEL] = 1e300;
    EXPECT_EQ(CVQInstrumentSetup::ComputeWavelengths(g.data(), 520.0, values.data(), 8), E_FAIL);
}
