#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/core/instrument/instrument_units.h"
#include "app/core/instrument/tests/instrument_test_support.h"
#include "platform/os/win_constants.h"

namespace {

class InstrumentSetup : public InstrumentFixture {
protected:
    // A table motor whose position is its first entry.
    void TableMotor(const char* motor, std::vector<double> values, int32_t position = 0) {
        const CVQVar entry = MotorEntry(motor, "VQDrv");
        entry["Mode"] = 0;
        for (size_t k = 0; k < values.size(); ++k) {
            entry["Values"][static_cast<int32_t>(k)] = values[k];
            entry["Steps"][static_cast<int32_t>(k)] = static_cast<int32_t>(k);
        }
        Config()["Common"]["MotorPos"][motor]["VQDrv"] = position;
    }
    // A spectrograph with a 1200 grooves/mm grating (entry 1) and a CCD.
    void BuildInstrument() {
        TableMotor("Spectro", {633.0});
        TableMotor("Grating", {600.0, 1200.0, 1800.0}, 1);
        TableMotor("Instrument", {0.0});
        TableMotor("Detector", {1.0});
        TableMotor("Laser", {532.0});
        MotorEntry("Spectro", "VQDrv")["Triple"] = 2.0;
        MotorEntry("Detector", "VQDrv")["Inv"] = 1;
        MotorEntry("Detector", "VQDrv")["Swap"] = 1;
        const CVQVar spectrometer = Config()["Hardware"]["Devices"]["VQSpectrometer"];
        const CVQVar ccd = Config()["Hardware"]["Devices"]["VQCCD"];
        for (int32_t g = 0; g < 2; ++g) {
            spectrometer["Angle"][g] = g == 1 ? -12.0 : 0.0;
            spectrometer["Focal"][g] = g == 1 ? 250.0 : 0.0;
            spectrometer["Inv"][g] = 0;
            spectrometer["Gamma"][g] = g == 1 ? 1.5 : 0.0;
        }
        spectrometer["Center"][0][Key("VQCCD")] = 0;
        spectrometer["Center"][1][Key("VQCCD")] = 400;
        ccd["PixelSize"] = 26.0;
        ccd["Zonesd"][0] = 1340;
        const CVQVar params = (*Ctx()->m_pParamVars)["Params"];
        params["VQSpectrometer"]["Zonesd"][0] = 0;
        params["VQCCD"]["Zonesd"][0] = 10;
        params["VQCCD"]["Zonesd"][1] = 1300;
    }
    VQGeometry Refreshed() {
        VQGeometry g{};
        EXPECT_EQ(setup->ComputeSpectralAxis(nullptr, 0, nullptr, nullptr, g.data(), 20, nullptr),
                  S_OK);
        return g;
    }
};

}  // namespace

TEST_F(InstrumentSetup, TheGeometryIsReadFromMotorsAndDevices) {
    BuildInstrument();
    const VQGeometry expected{633.0, 1200.0, -12.0, 500.0, 26.0, 400.0, 3.0,
                              10.0,  1300.0, 1.5,   300.0, 0.0,  0.0,   1340.0};
    EXPECT_EQ(Refreshed(), expected);
}

TEST_F(InstrumentSetup, MissingValuesTakeTheirDefaults) {
    TableMotor("Detector", {0.0});
    Config()["Hardware"]["Devices"]["VQCCD"]["Zonesd"][0] = 256;
    const VQGeometry g = Refreshed();
    EXPECT_EQ(g[VQG_GROOVES], 1800.0);
    EXPECT_EQ(g[VQG_FOCAL_LENGTH], 300.0);
    EXPECT_EQ(g[VQG_CENTRE_PIXEL], 128.0);
    EXPECT_EQ(g[VQG_FIRST_PIXEL], 1.0);
    EXPECT_EQ(g[VQG_LAST_PIXEL], 1024.0);
    EXPECT_EQ(g[VQG_DETECTOR_WIDTH], 256.0);
}

// The detector's entry is the one its selector makes active: its "Inv" and
// "Swap" bits are taken at the index of the detector's current table entry.
TEST_F(InstrumentSetup, TheDetectorSelectorChoosesTheEntryWhoseBitsApply) {
    BuildInstrument();
    ASSERT_EQ(Refreshed()[VQG_ORIENTATION], 3.0);
    const CVQVar other = MotorEntry("Detector", "VQOther");
    other["Mode"] = 0;
    for (int32_t k = 0; k < 2; ++k) {
        other["Values"][k] = static_cast<double>(k);
        other["Steps"][k] = k;
    }
    other["Inv"] = 2;   // bit 1: the second entry inverts
    other["Swap"] = 1;  // bit 0 only: the second entry does not swap
    Config()["Common"]["MotorPos"]["Detector"]["VQOther"] = 1;
    Config()["Hardware"]["Selectors"]["Detector"] = "DetSel";
    Config()["Common"]["MotorPos"]["DetSel"][0] = 1;
    const VQGeometry g = Refreshed();
    EXPECT_EQ(g[VQG_ORIENTATION], 1.0);
    EXPECT_EQ(g[VQG_PIXEL_SIZE], 26.0);
    EXPECT_EQ(g[VQG_FIRST_PIXEL], 10.0);
}

// In premonochromator mode the central wavelength and the groove density come
// from the premonochromator's motors, unless its entry is marked absent.
TEST_F(InstrumentSetup, APresentPremonochromatorGivesTheCentreAndTheGrating) {
    BuildInstrument();
    TableMotor("Premono", {480.0});
    TableMotor("MonoGrating", {5.0, 150.0}, 1);
    root->Runner().m_AppFlags = VQAF_MOTOR_GEOMETRY;
    VQGeometry g = Refreshed();
    EXPECT_EQ(g[VQG_CENTRAL_WAVELENGTH], 480.0);
    EXPECT_EQ(g[VQG_GROOVES], 150.0);
    EXPECT_EQ(g[VQG_HALF_DEVIATION], -12.0);  // the spectrograph grating's optics stay
    Config()["Common"]["MotorPos"]["MonoGrating"]["VQDrv"] = 0;
    EXPECT_EQ(Refreshed()[VQG_GROOVES], 1800.0);  // below 10: the default
    MotorEntry("Premono", "VQDrv")["Mode"] = 1;
    g = Refreshed();
    EXPECT_EQ(g[VQG_CENTRAL_WAVELENGTH], 633.0);
    EXPECT_EQ(g[VQG_GROOVES], 1200.0);
    root->Runner().m_AppFlags = 0;
    MotorEntry("Premono", "VQDrv")["Mode"] = 0;
    EXPECT_EQ(Refreshed()[VQG_CENTRAL_WAVELENGTH], 633.0);
}

TEST_F(InstrumentSetup, TheTreeIsReadAgainOnlyAfterItChanged) {
    int32_t counter = 1;
    setup->SetChangeCounterForTests([&counter] { return counter; });
    BuildInstrument();
    EXPECT_EQ(Refreshed()[VQG_GROOVES], 1200.0);
    Config()["Common"]["MotorPos"]["Grating"]["VQDrv"] = 2;
    EXPECT_EQ(Refreshed()[VQG_GROOVES], 1200.0);
    counter = 2;
    EXPECT_EQ(Refreshed()[VQG_GROOVES], 1800.0);
}

TEST_F(InstrumentSetup, WithoutAcquisitionTheDefaultsStay) {
    BuildInstrument();
    root->Runner().m_AppFlags = VQAF_NO_ACQUISITION;
    EXPECT_EQ(Refreshed(), CVQInstrumentSetup::DefaultGeometry());
}

TEST_F(InstrumentSetup, TheAxisComesInTheAskedUnit) {
    BuildInstrument();
    std::vector<float> nm(64);
    std::vector<float> shift(64);
    ASSERT_EQ(setup->ComputeSpectralAxis(nm.data(), 64, nullptr, nullptr, nullptr, 0, nullptr),
              S_OK);
    ASSERT_EQ(setup->ComputeSpectralAxis(shift.data(), 64, nullptr, "1/cm", nullptr, 0, nullptr),
              S_OK);
    for (size_t k : {size_t{0}, size_t{31}, size_t{63}})
        EXPECT_NEAR(shift[k], 1e7 / 532.0 - 1e7 / nm[k], 0.05) << k;
    // A caller's geometry and centre override replace the refreshed ones.
    const VQGeometry defaults = CVQInstrumentSetup::DefaultGeometry();
    double centre = 700.0;
    std::vector<float> own(2048);
    ASSERT_EQ(
        setup->ComputeSpectralAxis(own.data(), 2048, &centre, "nm", nullptr, 0, defaults.data()),
        S_OK);
    EXPECT_FLOAT_EQ(own[510], 700.0f);
}

TEST_F(InstrumentSetup, AFailedConversionOfTheAxisIsReported) {
    BuildInstrument();
    MotorEntry("Laser", "VQDrv")["Values"][0] = 0.0;
    std::vector<float> values(16);
    EXPECT_EQ(setup->ComputeSpectralAxis(values.data(), 16, nullptr, "eV", nullptr, 0, nullptr),
              E_FAIL);
    double far = 5000.0;
    EXPECT_EQ(setup->ComputeSpectralAxis(values.data(), 16, &far, nullptr, nullptr, 0, nullptr),
              E_FAIL);
}

// An axis of one point is not computed, so nothing of the caller's buffer
// is converted either, whatever the unit asked for.
TEST_F(InstrumentSetup, AOnePointAxisLeavesTheBufferAsItWasInEveryUnit) {
    BuildInstrument();
    for (const char* unit : {"1/cm", "eV", "1/cm abs", "nm"}) {
        SCOPED_TRACE(unit);
        float value = 600.0f;
        EXPECT_EQ(setup->ComputeSpectralAxis(&value, 1, nullptr, unit, nullptr, 0, nullptr), S_OK);
        EXPECT_EQ(value, 600.0f);
        float negative = -3.0f;
        EXPECT_EQ(setup->ComputeSpectralAxis(&negative, 1, nullptr, unit, nullptr, 0, nullptr),
                  S_OK);
        EXPECT_EQ(negative, -3.0f);
    }
}

TEST_F(InstrumentSetup, TheRootForwardsItsOperations) {
    double laser = 532.0;
    EXPECT_NEAR(root->ConvertUnits(550.0, "nm", "1/cm", nullptr, nullptr, 1, &laser, VQ_DOUBLE, 0),
                615.17, 0.01);
    std::vector<float> values(4);
    EXPECT_EQ(root->ComputeSpectralAxis(values.data(), 4, nullptr, nullptr, nullptr, 0, nullptr),
              S_OK);
    EXPECT_EQ(VQGetInstrumentSetup(), setup.get());
}

// A module sees through the root's status word whether its conversion
// failed: the result alone (the first source value) cannot tell it.
TEST_F(InstrumentSetup, TheRootOperationReportsAFailedConversionInItsStatus) {
    IVQRoot* modules = root.get();
    struct Case {
        const char* name;
        double value;
        const char* from;
        const char* to;
        double laser;
        int32_t status;
        double result;
    };
    const Case cases[] = {
        {"converted", 550.0, "nm", "1/cm", 532.0, S_OK, 1e7 / 532.0 - 1e7 / 550.0},
        {"below 50 nm in 1/cm", 40.0, "nm", "1/cm", 532.0, E_FAIL, 40.0},
        {"zero electron volts", 0.0, "eV", "nm", 532.0, E_FAIL, 0.0},
        {"equal units", 7.0, "NM", "nm", 0.0, S_OK, 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double laser = c.laser;
        int32_t status = 12345;
        const double result = modules->ConvertUnits(c.value, c.from, c.to, nullptr, nullptr, 1,
                                                    &laser, VQ_DOUBLE, 0, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_NEAR(result, c.result, 1e-9);
    }
    // Arrays too: a failing step leaves the status, and the status may be left out.
    std::vector<float> values{550.0f, 40.0f};
    double laser = 532.0;
    int32_t status = 0;
    modules->ConvertUnits(0.0, "nm", "1/cm", values.data(), values.data(), 2, &laser, VQ_FLOAT, 0,
                          &status);
    EXPECT_EQ(status, E_FAIL);
    EXPECT_EQ(values[1], 40.0f);
    EXPECT_NEAR(modules->ConvertUnits(550.0, "nm", "eV", nullptr, nullptr, 1, &laser, VQ_DOUBLE, 0),
                1240.0 / 550.0, 1e-9);
    // Without an instrument service the root answers a failure, not a value.
    CVQRoot bare;
    status = 0;
    bare.ConvertUnits(500.0, "nm", "eV", nullptr, nullptr, 1, &laser, VQ_DOUBLE, 0, &status);
    EXPECT_EQ(status, E_FAIL);
}

TEST_F(InstrumentSetup, StartUpWritesTheUnitNames) {
    root->Runner().m_AppFlags = VQAF_NO_ACQUISITION;
    const CVQVar info = Data()["Info"];
    info["Modules"] = 0x13;
    setup->InitUnits(Ctx());
    struct Case {
        const char* table;
        int32_t index;
        const char* text;
    };
    const Case cases[] = {
        {"NameUnits", 0, "1/cm"},
        {"NameBUnits", 0, "cm-\xB9"},
        {"NameBUnits()", 3, "(abs cm-\xB9)"},
        {"NameUnits", 1, "nm"},
        {"NameUnits", 2, "eV"},
        {"NameIUnits", 1, "Cnt/sec"},
        {"NameBIUnits", 0, "counts"},
        {"NameBIUnits()", 1, "(counts/s)"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(info[c.table][c.index].GetString().c_str(), c.text) << c.table << c.index;
    EXPECT_EQ(static_cast<int32_t>(info["Modules"]), 0x10);
}

TEST_F(InstrumentSetup, AbsoluteWavenumberNamesAreAddedOnlyWhenMissing) {
    const CVQVar data = Data();
    for (int32_t i = 0; i < 3; ++i) data["Info"]["NameUnits"][i] = "x";
    CVQInstrumentSetup::InitAbsUnitNames(data);
    EXPECT_STREQ(data["Info"]["NameUnits"][3].GetString().c_str(), "1/cm abs");
    EXPECT_STREQ(data["Info"]["NameBUnits"][3].GetString().c_str(), "abs cm-\xB9");
    data["Info"]["NameUnits"][3] = "kept";
    CVQInstrumentSetup::InitAbsUnitNames(data);
    EXPECT_STREQ(data["Info"]["NameUnits"][3].GetString().c_str(), "kept");
}
