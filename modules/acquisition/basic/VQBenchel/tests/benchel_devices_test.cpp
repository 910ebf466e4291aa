// The device lists' commands: deleting the only filter wheel marks the
// wheel motor unused, an import the user declines changes nothing, and a
// monochromator's stored settings imported into the tree.

#include <string>

#include "modules/acquisition/basic/VQBenchel/tests/benchel_mono.h"

namespace {

using benchel_testing::BenchelMono;

class BenchelDevices : public BenchelMono {
protected:
    BenchelDevices() : BenchelMono(9, true) {}
    int32_t Oper(int32_t code, int32_t param) {
        CVQParList p("Code", CVQPar(code), "Param", CVQPar(param));
        return w.Call("VQBenchel", "Oper", &p);
    }
    int32_t WheelMode() { return w.Record("FilterWheel", "VQBenchel")["Mode"]; }
};

TEST_F(BenchelDevices, DeletingTheOnlyFilterWheelMarksTheWheelMotorUnused) {
    ASSERT_EQ(WheelMode() & 1, 0) << "FW1 is registered";
    EXPECT_EQ(Oper(6, 0), 0);
    EXPECT_EQ(WheelMode() & 1, 1);
    EXPECT_TRUE(
        kestrola::os::regSubkeyNames(
            HKEY_LOCAL_MACHINE, u"Software\\Tarvek Ulmen\\Components\\Accessories\\FilterWheels\\")
            .empty());
    EXPECT_EQ(Oper(6, 0), 0) << "an index beyond the list does nothing";
}

TEST_F(BenchelDevices, AnImportTheUserDeclinesChangesNothing) {
    w.prompt.SetFixedAnswer(7);  // No
    EXPECT_EQ(Oper(7, 0), 0);
    EXPECT_FALSE(w.Record("FilterWheel", "VQBenchel")["Names"][0].GetString().c_str() ==
                 std::string("Blue - (400 nm / 500 nm)"));
    EXPECT_EQ(StageWorld::Count(w.Messages(),
                                "Benchel Configuration|Do you want to import the settings for : "
                                "FW1\nThis will overwrite the "
                                "current parameters !"),
              1u);
    w.prompt.SetFixedAnswer(6);  // Yes
    EXPECT_EQ(Oper(7, 0), 0);
    EXPECT_EQ(std::string(w.Record("FilterWheel", "VQBenchel")["Names"][0].GetString().c_str()),
              "Blue - (400 nm / 500 nm)");
}

TEST_F(BenchelDevices, AMonochromatorsStoredSettingsComeIntoTheTree) {
    w.prompt.SetFixedAnswer(6);
    w.Device("VQBenchel")["DevConfigDBId"] = 0;
    EXPECT_EQ(Oper(3, 0), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Device("VQBenchel")["DevConfigDBId"]), 9)
        << "the model of Mono1";
    EXPECT_EQ(w.Record("LaserPower", "VQBenchel")["Mode"] & 1, 1) << "no built-in laser";
}

}  // namespace
