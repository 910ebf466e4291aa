// The pixel-to-wavelength model: the grating equation against a known
// spectrograph, the polynomial, the whole-chip table and its cache.

#include <gtest/gtest.h>

#include <array>

#include "hardware/QVCCD/ccd_calibration.h"
#include "platform/com/safe_array.h"

namespace {

using kestrola::com::Variant;
namespace com = kestrola::com;

Variant floats(std::initializer_list<float> values) {
    com::SAFEARRAY* array =
        com::SafeArrayCreateVector(VT_R4, 1, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), static_cast<float*>(array->pvData));
    return Variant::adoptArray(array, VT_R4);
}

// 1200 g/mm, order 1, included angle 30 degrees, no tilt, 300 mm, 0.026 mm
// pixels, centre pixel 512 of 1024, direction +1.
CQVCCDCalibration spectrograph(int32_t order = 1) {
    CQVCCDCalibration model;
    model.SetSpectrometerGeometry(0.0, 30.0, 1200.0, 300.0, order, 1);
    model.SetDetectorGeometry(0.026, 512.0, 1024);
    return model;
}

TEST(CalibrationTest, TheGratingEquationGivesTheKnownWavelengthsCutToThreeDecimals) {
    const CQVCCDCalibration model = spectrograph();
    struct Case {
        int32_t pixel;
        double expected;
    };
    for (const Case& c : {Case{0, 582.815}, Case{512, 546.074}, Case{1023, 509.266}}) {
        double wavelength = 0.0;
        EXPECT_EQ(model.PixelToWavelength(c.pixel, 546.074, &wavelength), 0);
        EXPECT_DOUBLE_EQ(wavelength, c.expected) << "pixel " << c.pixel;
    }
    // 546.0746 at the centre is cut, not rounded.
    double centre = 0.0;
    model.PixelToWavelength(512, 546.0746, &centre);
    EXPECT_DOUBLE_EQ(centre, 546.074);
}

// A groove density of 0.0001 g/mm puts λ·1000 of a centre of ±5·10^9 nm
// past the 32-bit integers: the cut holds it at their ends, in the single
// pixel and in the whole-chip table.
TEST(CalibrationTest, AWavelengthPastTheIntegersIsCutAtTheirEnds) {
    for (const double centre : {5e9, -5e9}) {
        CQVCCDCalibration model;
        model.SetSpectrometerGeometry(0.0, 30.0, 0.0001, 300.0, 1, 1);
        model.SetDetectorGeometry(0.026, 512.0, 1024);
        const double held = centre > 0 ? 2147483.647 : -2147483.648;
        double wavelength = 0.0;
        EXPECT_EQ(model.PixelToWavelength(512, centre, &wavelength), 0);
        EXPECT_DOUBLE_EQ(wavelength, held) << centre;
        CQVWavelengthTable table;
        double minimum = 0.0, maximum = 0.0;
        EXPECT_EQ(model.ComputeWavelengths(centre, &table, &minimum, &maximum), 0);
        ASSERT_EQ(table.size(), 1024u);
        EXPECT_DOUBLE_EQ(table.at(0), held) << centre;
        EXPECT_DOUBLE_EQ(table.at(1023), held) << centre;
    }
}

TEST(CalibrationTest, OrderZeroActsAsOrderOne) {
    const CQVCCDCalibration first = spectrograph(1), zero = spectrograph(0);
    double a = 0.0, b = 0.0;
    first.PixelToWavelength(100, 546.074, &a);
    zero.PixelToWavelength(100, 546.074, &b);
    EXPECT_DOUBLE_EQ(a, b);
}

TEST(CalibrationTest, APolynomialWithC1OfOneMapsEachPixelToItself) {
    for (int32_t mode : {1, 2}) {
        CQVCCDCalibration model;
        model.SetLinearizationMode(mode);
        model.SetCoefficients(floats({0, 1, 0, 0, 0}));
        for (int32_t pixel : {0, 37, 1023}) {
            double wavelength = -1.0;
            model.PixelToWavelength(pixel, 500.0, &wavelength);
            EXPECT_DOUBLE_EQ(wavelength, pixel);
        }
    }
}

TEST(CalibrationTest, TheTableSaysWhereTheLargestWavelengthLies) {
    CQVCCDCalibration falling = spectrograph();
    CQVWavelengthTable table;
    double minimum = 0.0, maximum = 0.0;
    EXPECT_EQ(falling.ComputeWavelengths(546.074, &table, &minimum, &maximum), 0);
    ASSERT_EQ(table.size(), 1024u);
    EXPECT_DOUBLE_EQ(maximum, table.at(0));
    EXPECT_DOUBLE_EQ(minimum, table.at(1023));

    // A parabola peaking inside the chip.
    CQVCCDCalibration inside;
    inside.SetLinearizationMode(1);
    inside.SetCoefficients(floats({0, 10, -0.01f, 0, 0}));
    inside.SetDetectorGeometry(0.026, 512.0, 1024);
    EXPECT_EQ(inside.ComputeWavelengths(0.0, &table), kQVCalibrationMaxInside);

    CQVCCDCalibration empty;
    EXPECT_EQ(empty.ComputeWavelengths(500.0, &table, &minimum, &maximum), kQVCalibrationMaxInside);
    EXPECT_TRUE(table.empty());
    EXPECT_DOUBLE_EQ(minimum, 9999999.0);
    EXPECT_DOUBLE_EQ(maximum, -9999999.0);
}

TEST(CalibrationTest, TheCacheIsRenewedWhenAnyInputChanges) {
    CQVCCDCalibration model = spectrograph();
    CQVWavelengthTable before, again, after;
    model.ComputeWavelengths(546.074, &before);
    model.ComputeWavelengths(546.074, &again);
    EXPECT_EQ(before, again);
    // A new grating at the same centre and mode must not be answered from
    // the old table.
    model.SetSpectrometerGeometry(0.0, 30.0, 600.0, 300.0, 1, 1);
    model.ComputeWavelengths(546.074, &after);
    EXPECT_NE(before.at(0), after.at(0));
}

// The coefficients are the elements 1 to 5 of a one-dimensional array of
// single-precision values; an element that cannot be read repeats the one
// before it (0 for the first). An array of two dimensions has no element
// that one index names, so it gives no coefficients.
TEST(CalibrationTest, CoefficientsComeFromElementsOneToFiveOfAOneDimensionalArray) {
    com::SAFEARRAYBOUND grid[2];
    grid[0].cElements = 5;
    grid[0].lLbound = 1;
    grid[1].cElements = 1;
    grid[1].lLbound = 0;
    com::SAFEARRAY* twoDims = com::SafeArrayCreate(VT_R4, 2, grid);
    for (int i = 0; i < 5; ++i) static_cast<float*>(twoDims->pvData)[i] = float(i + 1);
    com::SAFEARRAY* fromZero = com::SafeArrayCreateVector(VT_R4, 0, 5);
    for (int i = 0; i < 5; ++i) static_cast<float*>(fromZero->pvData)[i] = float(10 * i);
    com::SAFEARRAY* doubles = com::SafeArrayCreateVector(VT_R8, 1, 5);
    for (int i = 0; i < 5; ++i) static_cast<double*>(doubles->pvData)[i] = 0.5 + i;
    struct Case {
        const char* what;
        Variant coefficients;
        std::array<float, 5> expected;
    };
    const Case cases[] = {
        {"indexes 1 to 5", floats({1, 2, 3, 4, 5}), {1, 2, 3, 4, 5}},
        {"indexes 0 to 4: the fifth repeats the fourth",
         Variant::adoptArray(fromZero, VT_R4),
         {10, 20, 30, 40, 40}},
        {"doubles", Variant::adoptArray(doubles, VT_R8), {0.5f, 1.5f, 2.5f, 3.5f, 4.5f}},
        {"two dimensions", Variant::adoptArray(twoDims, VT_R4), {0, 0, 0, 0, 0}},
        {"no array", Variant(3.0f), {0, 0, 0, 0, 0}},
    };
    // An array passed by reference is the array it refers to.
    Variant referred = floats({2, 4, 6, 8, 10});
    com::VARIANT byReference{};
    byReference.vt = VT_BYREF | VT_ARRAY | VT_R4;
    byReference.pparray = &referred.parray;
    {
        CQVCCDCalibration model;
        model.SetCoefficients(byReference);
        EXPECT_EQ(model.Coefficients(), (std::array<float, 5>{2, 4, 6, 8, 10}));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQVCCDCalibration model;
        model.SetCoefficients(floats({9, 9, 9, 9, 9}));
        model.SetCoefficients(c.coefficients);
        EXPECT_EQ(model.Coefficients(), c.expected);
    }
}

// A centre wavelength beyond the grating's reach (|f| > 1) has no angle: its
// wavelengths are 0 and nothing is said, so the zero table's largest value
// lies at pixel 0. |f| exactly 1 is a rotation of 90 degrees, computed.
TEST(CalibrationTest, ACentreBeyondTheGratingsReachGivesZerosWithoutAFailure) {
    CQVCCDCalibration model = spectrograph();
    double wavelength = -1.0;
    // f = 1200 * 2000 / 1e6 / (2 cos 15) > 1.
    EXPECT_EQ(model.PixelToWavelength(10, 2000.0, &wavelength), 0);
    EXPECT_EQ(wavelength, 0.0);
    CQVWavelengthTable table;
    double minimum = -1.0, maximum = -1.0;
    EXPECT_EQ(model.ComputeWavelengths(2000.0, &table, &minimum, &maximum), 0);
    ASSERT_EQ(table.size(), 1024u);
    EXPECT_EQ(table.at(5), 0.0);
    EXPECT_EQ(minimum, 0.0);
    EXPECT_EQ(maximum, 0.0);

    // 1000 g/mm, no included angle: a centre of 2000 nm gives f = -1 exactly.
    CQVCCDCalibration edge;
    edge.SetSpectrometerGeometry(0.0, 0.0, 1000.0, 300.0, 1, 1);
    edge.SetDetectorGeometry(0.026, 512.0, 1024);
    EXPECT_EQ(edge.PixelToWavelength(512, 2000.0, &wavelength), 0);
    EXPECT_DOUBLE_EQ(wavelength, 2000.0);
}

}  // namespace
