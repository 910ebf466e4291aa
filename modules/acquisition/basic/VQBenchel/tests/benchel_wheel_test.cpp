// The filter wheel beside the monochromator: moves to its six positions,
// the dynamic control that turns it to the filter holding the
// spectrometer's wavelength for a single-channel detector, and the import
// of its filter positions into the motor's list, for stored ranges up to
// the integers' end.

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/os/registry.h"

#include "modules/acquisition/basic/VQBenchel/tests/benchel_mono.h"

namespace {

using benchel_testing::BenchelMono;

class BenchelWheel : public BenchelMono {
protected:
    BenchelWheel() : BenchelMono(9, true) {
        // A single-channel detector is selected.
        w.SetDetectors({"VQEmulator"}, 0);
        w.Device("VQEmulator")["Zonesd"][0] = 1;
    }
    CVQVar Params() { return w.ModuleParams("VQBenchel"); }
    void StoreRange(uint32_t lowest, uint32_t highest) {
        HKEY key = 0;
        kestrola::os::regCreateKey(
            HKEY_LOCAL_MACHINE,
            u"Software\\Tarvek Ulmen\\Components\\Accessories\\FilterWheels\\FW1", &key);
        WriteRegistryDword(key, u"dwMinPosition", lowest);
        WriteRegistryDword(key, u"dwMaxPosition", highest);
        kestrola::os::regCloseKey(key);
    }
};

TEST_F(BenchelWheel, TheWheelMovesToItsImportedPositions) {
    CVQParList import("Code", CVQPar(10), "Param", CVQPar(0));
    ASSERT_EQ(w.Call("VQBenchel", "Oper", &import), 0);
    w.Move("FilterWheel", 2.0);
    EXPECT_EQ(accessory.Position(), 2);
    EXPECT_EQ(w.Steps("FilterWheel", "VQBenchel"), 2);
}

TEST_F(BenchelWheel, DynamicControlTurnsTheWheelToTheFilterOfTheWavelength) {
    Params()["FilterWheelAutomation"] = 1;
    struct Case {
        double nm;
        int32_t position;
    };
    // 500 nm opens the second range; the top edge of the last range counts;
    // beyond it the wheel stays where it is.
    for (const Case c :
         {Case{450.0, 1}, Case{500.0, 2}, Case{450.0, 1}, Case{600.0, 2}, Case{600.001, 2}}) {
        w.Move("Spectro", c.nm);
        EXPECT_EQ(accessory.Position(), c.position) << c.nm << " nm";
    }
}

TEST_F(BenchelWheel, AMultichannelDetectorOrNoDynamicControlLeavesTheWheel) {
    w.Move("FilterWheel", 1.0);
    w.Move("Spectro", 550.0);
    EXPECT_EQ(accessory.Position(), 1) << "dynamic control off";
    Params()["FilterWheelAutomation"] = 1;
    w.Device("VQEmulator")["Zonesd"][0] = 1024;
    w.Move("Spectro", 560.0);
    EXPECT_EQ(accessory.Position(), 1) << "a CCD";
}

// A detector selector whose position is no number or lies beyond the
// integers names no detector: no chip width, so dynamic control serves it as
// a single-channel one (not the first device's CCD).
TEST_F(BenchelWheel, ADetectorPositionBeyondTheIntegersNamesNoDetector) {
    Params()["FilterWheelAutomation"] = 1;
    w.Config()["Hardware"]["Devices"][0]["Zonesd"][0] = 1024;
    const CVQVar selector = w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"];
    for (const double position : {std::nan(""), 1e20, -1e20, HUGE_VAL}) {
        SCOPED_TRACE(position);
        selector["Values"][0] = position;
        w.Move("Spectro", 450.0);
        EXPECT_EQ(accessory.Position(), 1);
        w.Move("Spectro", 550.0);
        EXPECT_EQ(accessory.Position(), 2);
    }
}

TEST_F(BenchelWheel, TheImportListsEachFilterWithItsRange) {
    CVQParList p("Code", CVQPar(10), "Param", CVQPar(0));
    EXPECT_EQ(w.Call("VQBenchel", "Oper", &p), 0);
    const CVQVar record = w.Record("FilterWheel", "VQBenchel");
    EXPECT_EQ(std::string(record["Names"][0].GetString().c_str()), "Blue - (400 nm / 500 nm)");
    EXPECT_EQ(std::string(record["Names"][1].GetString().c_str()), "Green - (500 nm / 600 nm)");
    EXPECT_EQ(static_cast<int32_t>(record["Steps"][1]), 2);
}

// The wheel's stored range is walked over the motor's six positions at
// most: a highest position of 2^31 - 1 neither lists two thousand million
// entries nor steps past the integers' end.
TEST_F(BenchelWheel, AStoredRangeUpToTheIntegersEndIsWalkedOverSixPositionsAtMost) {
    const struct {
        uint32_t lowest, highest;
        int32_t listed;
    } cases[] = {{0x7FFFFFFE, 0x7FFFFFFF, 2}, {1, 0x7FFFFFFF, 6}, {1, 2, 2}};
    for (const auto& c : cases) {
        StoreRange(c.lowest, c.highest);
        const CVQVar record = w.Record("FilterWheel", "VQBenchel");
        for (const char* list : {"Names", "Values", "Steps"})
            if (record[list].Exists()) record[list].Remove(-1);
        CVQParList p("Code", CVQPar(10), "Param", CVQPar(0));
        EXPECT_EQ(w.Call("VQBenchel", "Oper", &p), 0);
        EXPECT_EQ(record["Values"].GetSize(), c.listed) << c.lowest << " to " << c.highest;
        EXPECT_EQ(static_cast<int32_t>(record["Values"][c.listed - 1]),
                  static_cast<int32_t>(c.lowest) + (c.listed - 1));
    }
    // The dynamic control over the widest range still finds the first filter.
    StoreRange(1, 0x7FFFFFFF);
    Params()["FilterWheelAutomation"] = 1;
    w.Move("FilterWheel", 2.0);
    w.Move("Spectro", 450.0);
    EXPECT_EQ(accessory.Position(), 1);
    w.Move("Spectro", 700.0);
    EXPECT_EQ(accessory.Position(), 1) << "no filter holds 700 nm: the wheel stays";
}

}  // namespace
