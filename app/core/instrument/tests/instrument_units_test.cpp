#include <gtest/gtest.h>

#include <vector>

#include "app/core/instrument/instrument_units.h"
#include "app/core/instrument/tests/instrument_test_support.h"
#include "platform/os/win_constants.h"

namespace {

struct ConversionCase {
    const char* from;
    const char* to;
    double value;
    double expected;
};

// Laser 532 nm throughout.
const ConversionCase kConversions[] = {
    {"nm", "1/cm", 550.0, 615.1742},
    {"1/cm", "nm", 615.1742, 550.0},
    {"nm", "1/cm", 532.0, 0.0},
    {"nm", "1/cm", 520.0, -433.7770},  // anti-Stokes side is negative
    {"nm", "eV", 620.0, 2.0},
    {"eV", "nm", 2.0, 620.0},
    {"nm", "1/cm abs", 500.0, 20000.0},
    {"1/cm abs", "nm", 20000.0, 500.0},
    {"eV", "1/cm", 1240.0 / 550.0, 615.1742},
    {"1/cm", "1/cm abs", 615.1742, 18181.818},
    {"1/cm abs", "eV", 20000.0, 2.48},
    {"NM", "nm", 123.0, 123.0},
    {"parsec", "furlong", 7.0, 7.0},
    {"1/CM", "EV", 0.0, 1240.0 / 532.0},
};

class InstrumentUnits : public InstrumentFixture {
protected:
    double laser = 532.0;
    double Convert(const char* from, const char* to, double value, int32_t* status) {
        return setup->ConvertUnits(value, from, to, nullptr, nullptr, 1, &laser, VQ_DOUBLE, 0,
                                   status);
    }
};

}  // namespace

TEST_F(InstrumentUnits, SingleValuesConvertBetweenEveryPairOfUnits) {
    for (const ConversionCase& c : kConversions) {
        int32_t status = -1;
        EXPECT_NEAR(Convert(c.from, c.to, c.value, &status), c.expected, 1e-3)
            << c.from << " -> " << c.to;
        EXPECT_EQ(status, S_OK) << c.from << " -> " << c.to;
    }
}

TEST_F(InstrumentUnits, ImpossibleValuesFailAndGiveTheSourceValueBack) {
    const ConversionCase failures[] = {
        {"nm", "1/cm", 40.0, 40.0},                // below 50 nm cannot be a Raman shift
        {"eV", "nm", 0.0, 0.0},                    // zero energy
        {"1/cm abs", "nm", 0.0, 0.0},              // zero wavenumber
        {"eV", "1/cm", 100.0, 100.0},              // 12.4 nm, too short for a shift
        {"nm", "eV", 0.001, 0.001},                // below 0.01 nm
        {"1/cm", "nm", 1e7 / 532.0, 1e7 / 532.0},  // the laser's own wavenumber: no wavelength
    };
    for (const ConversionCase& c : failures) {
        int32_t status = 0;
        EXPECT_EQ(Convert(c.from, c.to, c.value, &status), c.expected) << c.from << " -> " << c.to;
        EXPECT_EQ(status, E_FAIL) << c.from << " -> " << c.to;
    }
}

TEST_F(InstrumentUnits, WithoutALaserEveryRealConversionFailsButEqualUnitsCopy) {
    int32_t status = 0;
    // No laser given and the motor "Laser" reads 0.
    EXPECT_EQ(
        setup->ConvertUnits(620.0, "nm", "eV", nullptr, nullptr, 1, nullptr, VQ_DOUBLE, 0, &status),
        620.0);
    EXPECT_EQ(status, E_FAIL);
    double zero = 0.0;
    setup->ConvertUnits(620.0, "nm", "eV", nullptr, nullptr, 1, &zero, VQ_DOUBLE, 0, &status);
    EXPECT_EQ(status, E_FAIL);
    EXPECT_EQ(
        setup->ConvertUnits(620.0, "Nm", "nm", nullptr, nullptr, 1, nullptr, VQ_DOUBLE, 0, &status),
        620.0);
    EXPECT_EQ(status, S_OK);
}

TEST_F(InstrumentUnits, LaserComesFromTheLaserMotorWhenNotGiven) {
    const CVQVar entry = MotorEntry("Laser", "VQLaserDrv");
    entry["Mode"] = 0;
    entry["Values"][0] = 532.0;
    entry["Steps"][0] = 0;
    int32_t status = -1;
    EXPECT_NEAR(setup->ConvertUnits(550.0, "nm", "1/cm", nullptr, nullptr, 1, nullptr, VQ_DOUBLE, 0,
                                    &status),
                615.1742, 1e-3);
    EXPECT_EQ(status, S_OK);
}

TEST_F(InstrumentUnits, UnitsByNameKeyIgnoreCase) {
    double value = 2.0;
    double out = 0.0;
    const double result =
        setup->ConvertUnits(0.0, VQKeyAsText(GetHash("EV")), VQKeyAsText(GetHash("nm")), &value,
                            &out, 1, &laser, VQ_DOUBLE, VQCU_UNITS_BY_KEY);
    EXPECT_DOUBLE_EQ(result, 620.0);
    EXPECT_DOUBLE_EQ(out, 620.0);
}

TEST_F(InstrumentUnits, FloatArraysConvertInPlaceAndAFailingStepWritesNothing) {
    std::vector<float> values{540.0f, 550.0f, 560.0f};
    int32_t status = -1;
    const double first = setup->ConvertUnits(0.0, "nm", "1/cm", values.data(), values.data(), 3,
                                             &laser, VQ_FLOAT, 0, &status);
    EXPECT_EQ(status, S_OK);
    EXPECT_NEAR(first, 1e7 / 532.0 - 1e7 / 540.0, 0.01);
    EXPECT_NEAR(values[1], 615.17f, 0.01f);
    setup->ConvertUnits(0.0, "1/cm", "nm", values.data(), values.data(), 3, &laser, VQ_FLOAT, 0);
    EXPECT_NEAR(values[2], 560.0f, 0.001f);

    std::vector<float> mixed{550.0f, 40.0f};
    std::vector<float> out{-1.0f, -1.0f};
    EXPECT_EQ(setup->ConvertUnits(0.0, "nm", "1/cm", mixed.data(), out.data(), 2, &laser, VQ_FLOAT,
                                  0, &status),
              550.0);
    EXPECT_EQ(status, E_FAIL);
    EXPECT_EQ(out, (std::vector<float>{-1.0f, -1.0f}));
}

TEST_F(InstrumentUnits, EqualUnitsCopyDoublesIntoTheDestination) {
    const double values[] = {1.5, 2.5};
    double out[2] = {};
    EXPECT_EQ(setup->ConvertUnits(0.0, "eV", "EV", values, out, 2, nullptr, VQ_DOUBLE, 0), 1.5);
    EXPECT_EQ(out[1], 2.5);
}

TEST_F(InstrumentUnits, AnUnknownValueKindIsRefused) {
    int32_t values[] = {550};
    int32_t status = 0;
    setup->ConvertUnits(0.0, "nm", "1/cm", values, values, 1, &laser, VQ_INT, 0, &status);
    EXPECT_EQ(status, E_FAIL);
    EXPECT_EQ(values[0], 550);
}

// The root operation keeps what the steps before a failing one wrote; the
// data documents' unit pass asks for all or nothing, so a check that fails on
// a later value or a later step leaves every value as it was.
TEST(SpectralConversion, AFailureKeepsEarlierStepsOrNothingAsAsked) {
    const struct {
        std::vector<float> values;
        VQSpectralUnit from, to;
        double laser;
        std::vector<float> afterEarlierSteps;
    } cases[] = {
        {{600, 550, 40}, VQU_NM, VQU_RAMAN_SHIFT, 532, {600, 550, 40}},  // 40 nm has no shift
        {{2, 1, 0}, VQU_EV, VQU_NM, 532, {2, 1, 0}},                     // zero energy
        {{1e10f, 20000}, VQU_WAVENUMBER, VQU_EV, 532, {0.001f, 500}},    // 0.001 nm has no eV
        {{600}, VQU_NM, VQU_EV, 0, {600}},                               // no laser known
    };
    for (const auto& c : cases) {
        std::vector<float> kept = c.values;
        std::vector<float> untouched = c.values;
        EXPECT_EQ(VQConvertSpectralValues(kept.data(), kept.data(), uint32_t(kept.size()), true,
                                          c.from, c.to, c.laser),
                  E_FAIL);
        EXPECT_EQ(
            VQConvertSpectralValues(untouched.data(), untouched.data(), uint32_t(untouched.size()),
                                    true, c.from, c.to, c.laser, VQConvertFailure::AllOrNothing),
            E_FAIL);
        EXPECT_EQ(untouched, c.values);
        ASSERT_EQ(kept.size(), c.afterEarlierSteps.size());
        for (size_t i = 0; i < kept.size(); ++i) EXPECT_FLOAT_EQ(kept[i], c.afterEarlierSteps[i]);
    }
    double value = 550;
    EXPECT_EQ(VQConvertSpectralValues(&value, &value, 1, false, VQU_NM, VQU_RAMAN_SHIFT, 532,
                                      VQConvertFailure::AllOrNothing),
              S_OK);
    EXPECT_NEAR(value, 615.1742, 1e-3);
}

TEST(SpectralConversion, UnitsByTextOrKeyIgnoreCaseAndDefaultToNanometres) {
    EXPECT_EQ(VQSpectralUnitFromKey(GetHash("1/CM")), VQU_RAMAN_SHIFT);
    EXPECT_EQ(VQSpectralUnitFromKey(GetHash("furlong")), VQU_NM);
    EXPECT_EQ(VQSpectralUnitFromText("EV"), VQU_EV);
    EXPECT_EQ(VQSpectralUnitFromText("1/cm ABS"), VQU_WAVENUMBER);
    EXPECT_EQ(VQSpectralUnitFromText("NM"), VQU_NM);
    EXPECT_EQ(VQSpectralUnitFromText(nullptr), VQU_NM);
}
