// The filter wheel beside the monochromator: moves to its six positions,
// the dynamic control that turns it to the filter holding the
// spectrometer's wavelength for a single-channel detector, and the import
// of its filter positions into the motor's list.

#include <string>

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

TEST_F(BenchelWheel, TheImportListsEachFilterWithItsRange) {
    CVQParList p("Code", CVQPar(10), "Param", CVQPar(0));
    EXPECT_EQ(w.Call("VQBenchel", "Oper", &p), 0);
    const CVQVar record = w.Record("FilterWheel", "VQBenchel");
    EXPECT_EQ(std::string(record["Names"][0].GetString().c_str()), "Blue - (400 nm / 500 nm)");
    EXPECT_EQ(std::string(record["Names"][1].GetString().c_str()), "Green - (500 nm / 600 nm)");
    EXPECT_EQ(static_cast<int32_t>(record["Steps"][1]), 2);
}

}  // namespace
