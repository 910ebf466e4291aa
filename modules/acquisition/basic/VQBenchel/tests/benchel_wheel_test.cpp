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
#include "modules/acquisition/testing/widget_recorder.h"

namespace {

using benchel_testing::BenchelMono;
using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::RowRecorder;

const int32_t kModule = static_cast<int32_t>(GetHash("VQBenchel"));

void StoreDescription(const char16_t* position, const std::u16string& text) {
    HKEY key = 0;
    kestrola::os::regCreateKey(
        HKEY_LOCAL_MACHINE,
        (u"Software\\Tarvek Ulmen\\Components\\Accessories\\FilterWheels\\FW1\\" +
         std::u16string(position))
            .c_str(),
        &key);
    WriteRegistryWideText(key, u"szDescription", text.c_str());
    kestrola::os::regCloseKey(key);
}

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
    ASSERT_EQ(Oper(10, 0), 0);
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

// Positions are numbered 1 to 6: any other is refused before the wheel hears of it.
// The motor service keeps its moves to the listed positions, so the hook is
// called directly here.
TEST_F(BenchelWheel, APositionOutsideOneToSixLeavesTheWheelAlone) {
    ASSERT_EQ(Oper(10, 0), 0);
    w.Move("FilterWheel", 2.0);
    ASSERT_EQ(accessory.Position(), 2);
    for (const int32_t position : {0, 7}) {
        SCOPED_TRACE(position);
        factory->Controller().ClearRecord();
        w.world->Root().Host().CallHooks("Motor", kModule, 0, w.Ctx(), 0,
                                         static_cast<int32_t>(GetHash("FilterWheel")), position);
        EXPECT_TRUE(factory->Controller().Commands().empty());
        EXPECT_EQ(accessory.Position(), 2);
        EXPECT_EQ(w.Steps("FilterWheel", "VQBenchel"), 2);
    }
}

// A wheel that could not be bound (chosen outside the list at the first
// move) is not bound later, when the choice names a registered wheel again.
TEST_F(BenchelWheel, AFailedWheelBindingIsNotTriedAgain) {
    ASSERT_EQ(Oper(10, 0), 0);
    Params()["FilterWheel"] = 3;  // one wheel is registered
    w.Move("Spectro", 450.0);     // binds the monochromator and tries the wheel
    const int32_t before = accessory.Position();
    Params()["FilterWheel"] = 0;
    w.Move("FilterWheel", 2.0);
    EXPECT_EQ(accessory.Position(), before);
}

// The wavelength the filters are compared with is rounded to thousandths of a
// nanometre first: with a calibration offset that puts 500 nm at 499.9996 nm,
// the wheel still turns to the filter that starts at 500 nm.
TEST_F(BenchelWheel, TheWavelengthIsRoundedToThousandthsBeforeTheFiltersAreCompared) {
    Params()["FilterWheelAutomation"] = 1;
    for (int32_t i = 0; i < 3; ++i) w.Instrument()["Bf"][i] = 0.4;
    w.Move("Spectro", 450.0);
    ASSERT_EQ(accessory.Position(), 1);
    w.Move("Spectro", 499.9996);
    EXPECT_EQ(accessory.Position(), 2);
}

// A filter wheel chosen outside the list of registered ones (its entry gone
// since the wheel was bound) cannot say which filter holds the wavelength:
// the user is told on each spectrometer move, the wheel stays, and the
// spectrometer still reaches and records its wavelength.
TEST_F(BenchelWheel, AChosenWheelOutsideTheListIsToldAndTheSpectrometerStillMoves) {
    Params()["FilterWheelAutomation"] = 1;
    w.Move("Spectro", 450.0);
    ASSERT_EQ(accessory.Position(), 1);
    const size_t before = w.Errors().size();
    Params()["FilterWheel"] = 3;  // one wheel is registered
    w.Move("Spectro", 550.0);
    EXPECT_EQ(accessory.Position(), 1) << "the wheel stays";
    EXPECT_EQ(w.Steps("Spectro", "VQBenchel"), 550001) << "the spectrometer's move still ends";
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), before + 1);
    EXPECT_NE(errors.back().find("The chosen filter wheel is not among the registered ones"),
              std::string::npos)
        << errors.back();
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
    EXPECT_EQ(Oper(10, 0), 0);
    const CVQVar record = w.Record("FilterWheel", "VQBenchel");
    EXPECT_EQ(std::string(record["Names"][0].GetString().c_str()), "Blue - (400 nm / 500 nm)");
    EXPECT_EQ(std::string(record["Names"][1].GetString().c_str()), "Green - (500 nm / 600 nm)");
    EXPECT_EQ(static_cast<int32_t>(record["Steps"][1]), 2);
}

// The list's names are narrow texts in the panels' code page, however long
// the filter's description.
TEST_F(BenchelWheel, TheImportNamesEachFilterInThePanelsCodePageWhateverItsLength) {
    const std::string longName(240, 'x');  // the component keeps 260
    StoreDescription(u"Position1", u"Gr\u00FCn \u00B5m");
    StoreDescription(u"Position2", std::u16string(longName.begin(), longName.end()));
    EXPECT_EQ(Oper(10, 0), 0);
    const CVQVar record = w.Record("FilterWheel", "VQBenchel");
    EXPECT_EQ(std::string(record["Names"][0].GetString().c_str()),
              "Gr\xFCn \xB5m - (400 nm / 500 nm)");
    EXPECT_EQ(std::string(record["Names"][1].GetString().c_str()),
              longName + " - (500 nm / 600 nm)");
}

// The dynamic-control command follows "FilterWheelAutomation" only when
// sent with 1 (the setup panel's switch); the instrument page's "Allow"
// box sends 0, which leaves the motor's bit as it was.
TEST_F(BenchelWheel, TheDynamicControlCommandActsOnlyWithItsSecondParameterOne) {
    const CVQVar mode = w.Record("FilterWheel", "VQBenchel")["Mode"];
    const struct {
        int32_t automation, param, before, after;
    } cases[] = {{1, 1, 0, 0x800}, {2, 1, 0x800, 0}, {0, 1, 0x800, 0},
                 {1, 0, 0, 0},     {0, 0, 0x800, 0x800}, {1, 2, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.automation << " with " << c.param);
        Params()["FilterWheelAutomation"] = c.automation;
        mode = (static_cast<int32_t>(mode) & ~0x800) | c.before;
        EXPECT_EQ(Oper(8, c.param), 0);
        EXPECT_EQ(static_cast<int32_t>(mode) & 0x800, c.after);
    }
}

// The "SetupTree" panel offers the dynamic-filter switch for a
// single-channel detector when it is allowed; otherwise the pass turns the
// control off (a wide detector keeps the user's choice), and the "Align"
// panel always carries the plain switch.
TEST_F(BenchelWheel, TheSetupPanelOffersTheSwitchOnlyForASingleChannelDetector) {
    const CVQVar mode = w.Record("FilterWheel", "VQBenchel")["Mode"];
    const std::vector<std::string> withSwitch = {"5 0 0", "9 0 1 Dynamic filter wheel"};
    const struct {
        int32_t width, allow;
        bool offered;
        int32_t automationAfter;
    } kCases[] = {{1, 1, true, 1}, {1, 0, false, 0}, {1, 2, false, 0}, {1024, 1, false, 1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.width << " pixels, allowed " << c.allow);
        w.Device("VQEmulator")["Zonesd"][0] = c.width;
        Params()["AllowFilterWheelAutomation"] = c.allow;
        Params()["FilterWheelAutomation"] = 1;
        mode |= 0x800;
        const RowRecorder panel = BuildHook<RowRecorder>(*w.world, w.Ctx(), "SetupTree", kModule);
        EXPECT_EQ(panel.Lines(kModule), c.offered ? withSwitch : std::vector<std::string>{});
        EXPECT_EQ(static_cast<int32_t>(Params()["FilterWheelAutomation"]), c.automationAfter);
        if (!c.offered) {
            EXPECT_EQ(static_cast<int32_t>(mode) & 0x800, 0);
            continue;
        }
        EXPECT_EQ(static_cast<int32_t>(mode) & 0x800, 0x800)
            << "the pass leaves an offered switch's bit";
        const auto* check = panel.Find(VQW_KIND_CHECK, "Dynamic filter wheel");
        ASSERT_TRUE(check && check->method);
        EXPECT_EQ(check->tip, "Automatic filter selection");
        // Its command follows the node: exactly 1 sets the motor's bit, anything else clears it.
        for (const int32_t automation : {0, 2, 1}) {
            Params()["FilterWheelAutomation"] = automation;
            check->method(check->object, check->p1, check->p2, w.Ctx());
            EXPECT_EQ(static_cast<int32_t>(mode) & 0x800, automation == 1 ? 0x800 : 0)
                << automation;
        }
    }
    const RowRecorder align = BuildHook<RowRecorder>(*w.world, w.Ctx(), "Align",
                                                     static_cast<int32_t>(GetHash("FilterWheel")));
    EXPECT_EQ(align.Lines(kModule),
              (std::vector<std::string>{"6 0 1 +783", "(", "9 0 1 Dynamic control", ")"}));
    const auto* control = align.Find(VQW_KIND_CHECK, "Dynamic control");
    ASSERT_TRUE(control);
    EXPECT_EQ(control->method, nullptr) << "ticking it only changes the node";
}

// On the model with the built-in laser the panel carries the laser power
// row once the monochromator binds; the first pass binds it, and a
// monochromator that cannot be bound leaves the row out.
class BenchelLaserPowerRow : public BenchelMono {
protected:
    BenchelLaserPowerRow() : BenchelMono(77, true) {
        w.SetDetectors({"VQEmulator"}, 0);
        w.Device("VQEmulator")["Zonesd"][0] = 1024;
    }
    std::vector<std::string> Panel() {
        return BuildHook<RowRecorder>(*w.world, w.Ctx(), "SetupTree", kModule).Lines(kModule);
    }
};

TEST_F(BenchelLaserPowerRow, TheFirstPassBindsTheMonochromatorForTheRow) {
    EXPECT_EQ(Panel(),
              (std::vector<std::string>{"5 0 0 Laser power (%)", "6 0 2 +770", "(", "8 0x8000080 4",
                                        "size 5", "16 0x8000081 0", ")"}));
    EXPECT_GT(factory->Controller().Commands().size(), 0u) << "the monochromator was opened";
    // The binding was a job of the move thread, which leaves no motor behind.
    for (const char* branch : {"Motors", "Selectors"})
        EXPECT_FALSE(w.Config()["Hardware"][branch]["Benchel bind"].Exists()) << branch;
    EXPECT_FALSE(w.Config()["Common"]["MotorPos"]["Benchel bind"].Exists());
    // The laser's power moves through the bound monochromator.
    w.Move("LaserPower", 40.0);
    EXPECT_EQ(w.Steps("LaserPower", "VQBenchel"), 40);
}

TEST_F(BenchelLaserPowerRow, AMonochromatorThatCannotBeBoundLeavesTheRowOut) {
    w.ModuleParams("VQBenchel")["Mono"] = 7;  // none registered there
    EXPECT_EQ(Panel(), std::vector<std::string>{});
    EXPECT_EQ(Panel(), std::vector<std::string>{}) << "nor is it tried again";
}

// The wheel's stored range is walked over the motor's six positions at
// most: a highest position of 2^31 - 1 neither lists two thousand million
// entries nor steps past the integers' end.
TEST_F(BenchelWheel, AStoredRangeUpToTheIntegersEndIsWalkedOverSixPositionsAtMost) {
    const struct {
        uint32_t lowest, highest;
        int32_t listed;
    } cases[] = {{0x7FFFFFFE, 0x7FFFFFFF, 2}, {1, 0x7FFFFFFF, 6}, {1, 2, 2}, {3, 1, 1}};
    for (const auto& c : cases) {
        StoreRange(c.lowest, c.highest);
        const CVQVar record = w.Record("FilterWheel", "VQBenchel");
        for (const char* list : {"Names", "Values", "Steps"})
            if (record[list].Exists()) record[list].Remove(-1);
        EXPECT_EQ(Oper(10, 0), 0);
        EXPECT_EQ(record["Values"].GetSize(), c.listed) << c.lowest << " to " << c.highest;
        EXPECT_EQ(static_cast<int32_t>(record["Values"][c.listed - 1]),
                  static_cast<int32_t>(c.lowest) + (c.listed - 1));
    }
    // A shorter wheel imported over a longer one leaves the old list's tail.
    StoreRange(1, 6);
    EXPECT_EQ(Oper(10, 0), 0);
    StoreRange(1, 4);
    EXPECT_EQ(Oper(10, 0), 0);
    const CVQVar record = w.Record("FilterWheel", "VQBenchel");
    EXPECT_EQ(record["Values"].GetSize(), 6);
    EXPECT_EQ(static_cast<int32_t>(record["Steps"][5]), 6);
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
