// VQBenchel staged in the assembled program: the configuration records of
// its fourteen motors, written on every start, and its requests.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/core/root.h"
#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/registry.h"

using kestrola::acquisition_testing::StageWorld;

namespace {

std::string Text(const CVQVar& node) {
    return node.GetString().c_str();
}

class BenchelStartup : public ::testing::Test {
protected:
    BenchelStartup() : w("benchel") {}
    // The program's shutdown: "Close" ends the move thread before the world goes.
    ~BenchelStartup() override {
        CVQParList none;
        w.Call("VQBenchel", "Close", &none);
    }
    CVQVar Record(const char* motor) { return w.Record(motor, "VQBenchel"); }
    int32_t Mode(const char* motor) { return Record(motor)["Mode"]; }
    StageWorld w;
};

TEST_F(BenchelStartup, AFreshTreeGetsEveryMotorRecordWithItsFixedBits) {
    w.Load("VQBenchel");
    struct Case {
        const char* motor;
        const char* name;
        int32_t mode;
        double type;
    };
    const Case cases[] = {
        {"Grating", "Grating", 0x24470, 0},
        {"Spectro", "Spectro", 0x804C20, 0},
        {"LaserShutter", "Laser", 0x900CA0, 0},
        {"FrontEntrance", "Front entrance slit", 0x800420, 0},
        {"SecondIntermediate", "2nd intermediate slit", 0x800420, 0},
        {"ExitMirror", "Exit mirror", 0x430, 0},
        {"Laser", "Laser", 0x200A042C, -1},
        {"LaserPower", "Laser power", 0x800C21, -2},
        {"FilterWheel", "Filter wheel", 0x431, 0}};  // bit 0: no filter wheel registered
    for (const Case& c : cases) {
        EXPECT_EQ(Text(Record(c.motor)["ID"]), c.motor);
        EXPECT_EQ(Text(Record(c.motor)["Name"]), c.name) << c.motor;
        EXPECT_EQ(Mode(c.motor), c.mode) << c.motor;
        EXPECT_EQ(static_cast<double>(Record(c.motor)["Type"]), c.type) << c.motor;
        EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Selectors"][c.motor]),
                  static_cast<int32_t>(GetHash("Instrument")))
            << c.motor;
    }
    EXPECT_EQ(static_cast<double>(Record("Spectro")["Af"]), 0.001);
    EXPECT_EQ(static_cast<double>(Record("SideExit")["Slit"]), 4.0);
    EXPECT_EQ(static_cast<double>(Record("ExitMirror")["Mirror"]), 2.0);
    EXPECT_EQ(Text(Record("LaserShutter")["Names"][1]), "On");
    EXPECT_EQ(Text(Record("Laser")["Names"][0]), "785 nm");
    EXPECT_EQ(static_cast<double>(Record("FilterWheel")["Values"][5]), 6.0);
    EXPECT_EQ(Text(Record("FilterWheel")["AlignID"]), "FilterWheel");
}

TEST_F(BenchelStartup, ARestartKeepsTheUsersValuesAndBitsZeroAndSixteenAndRenewsTheRest) {
    // A tree the user changed: a name, bit 16 and a stray bit of a slit.
    Record("LaserShutter")["Names"][1] = "Open";
    Record("FrontExit")["Mode"] = 0x10000 | 0x2 | 0x1;
    Record("FrontExit")["Name"] = "renamed";
    w.Device("VQBenchel");
    w.Config()["Hardware"]["Devices"][static_cast<int32_t>(GetHash("VQBenchel"))]["DevConfigDBId"] =
        77;
    w.Par()["Params"][static_cast<int32_t>(GetHash("VQBenchel"))]["FilterWheelAutomation"] = 1;
    w.Load("VQBenchel");
    EXPECT_EQ(Text(Record("LaserShutter")["Names"][1]), "Open");
    EXPECT_EQ(Mode("FrontExit"), 0x800420 | 0x10001);
    EXPECT_EQ(Text(Record("FrontExit")["Name"]), "Front exit slit");
    EXPECT_EQ(Mode("LaserPower"), 0x800C20) << "the laser model's power motor is in use";
    EXPECT_EQ(Mode("FilterWheel"), 0xC31);
}

// Only an automation setting of exactly 1 gives the wheel its dynamic
// control bit; bit 16 of the stored word survives every restart.
TEST(BenchelStartupAutomation, OnlyAutomationOneGivesTheWheelItsDynamicControlBits) {
    struct Case {
        bool set;
        int32_t automation;
        int32_t mode;
    };
    for (const Case c : {Case{true, 1, 0xC30}, Case{true, 2, 0x430}, Case{true, 0, 0x430},
                         Case{true, -1, 0x430}, Case{false, 0, 0x430}}) {
        StageWorld w("benchel-automation");
        const int32_t key = static_cast<int32_t>(GetHash("VQBenchel"));
        const CVQVar record = w.Record("FilterWheel", "VQBenchel");
        record["Mode"] = 0x10000 | 0xC00;  // bit 16 and bits of the module's own
        if (c.set) w.Par()["Params"][key]["FilterWheelAutomation"] = c.automation;
        w.Load("VQBenchel");
        // Bit 0 follows the registered wheels (none here).
        EXPECT_EQ(static_cast<int32_t>(record["Mode"]), 0x10000 | c.mode | 1)
            << c.set << " " << c.automation;
        CVQParList none;
        w.Call("VQBenchel", "Close", &none);
    }
}

// The first call registers six hooks, writes the motor records, then
// registers the instrument page: each on the one module object, owned by
// the module's key, with its kind and sub key.
TEST_F(BenchelStartup, TheFirstCallRegistersTheSevenHooksAroundTheMotorRecords) {
    const int32_t key = static_cast<int32_t>(GetHash("VQBenchel"));
    struct Registration {
        std::string name;
        int32_t subKey, kind, owner;
        void* object;
        bool proc, treeWritten;
    };
    std::vector<Registration> seen;
    CVQRoot& root = w.world->Root();
    root.Calls().Register(VQR_REGISTER_HOOK, VQCallLock::Locked, {});
    root.Calls().Register(VQR_REGISTER_HOOK, VQCallLock::Locked,
                          [&](VQGeneralCall& c, int32_t& r) {
                              seen.push_back({static_cast<const char*>(c.p1), c.i1, c.i2,
                                              c.p4 ? *static_cast<const int32_t*>(c.p4) : 0, c.p3,
                                              c.p2 != nullptr,
                                              Text(Record("FilterWheel")["AlignID"]) ==
                                                  "FilterWheel"});
                              r = 0;
                              return true;
                          });
    w.Load("VQBenchel");
    const int32_t wheel = static_cast<int32_t>(GetHash("FilterWheel"));
    struct Expected {
        const char* name;
        int32_t kind, subKey;
        bool treeWritten;
    };
    const Expected expected[] = {{"ConfigTree", VQH_BUILDER, key, false},
                                 {"SetupTree", VQH_BUILDER, key, false},
                                 {"Motor", VQH_CALL2, key, false},
                                 {"Align", VQH_BUILDER, wheel, false},
                                 {"ExtraLaser", VQH_BUILDER, 0, false},
                                 {"Idle", VQH_CALL, 0, false},
                                 {"InstrGratings", VQH_BUILDER, key, true}};
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(seen[i].name);
        EXPECT_EQ(seen[i].name, expected[i].name);
        EXPECT_EQ(seen[i].kind, expected[i].kind);
        EXPECT_EQ(seen[i].subKey, expected[i].subKey);
        EXPECT_EQ(seen[i].treeWritten, expected[i].treeWritten);
        EXPECT_EQ(seen[i].owner, key);
        EXPECT_NE(seen[i].object, nullptr);
        EXPECT_EQ(seen[i].object, seen[0].object);
        EXPECT_TRUE(seen[i].proc);
    }
}

TEST_F(BenchelStartup, UnknownRequestsAreRefusedAndCloseBeforeABindingReleasesNothing) {
    w.Load("VQBenchel");
    CVQParList none;
    // The module answers no service but "PreClose" and "Close"; its
    // command handler is reached through its widgets only.
    for (const char* key : {"Run", "Oper", "GetData"})
        EXPECT_EQ(w.Call("VQBenchel", key, &none), E_NOTIMPL) << key;
    EXPECT_EQ(w.Call("VQBenchel", "Close", &none), 0);
}

TEST_F(BenchelStartup, TheRegisteredDevicesAreListedAndTheirInstallationPathsWritten) {
    const std::u16string monos = u"Software\\Tarvek Ulmen\\Components\\Monos\\";
    const std::u16string wheels =
        u"Software\\Tarvek Ulmen\\Components\\Accessories\\FilterWheels\\";
    kestrola::os::regDeleteTree(HKEY_LOCAL_MACHINE, wheels.c_str());
    kestrola::os::regSetString(HKEY_LOCAL_MACHINE, monos + u"Mono1", u"szName", u"Bench 1");
    w.Load("VQBenchel");
    EXPECT_EQ(kestrola::os::regGetString(HKEY_LOCAL_MACHINE, monos, u"szDBFileName").value_or(u""),
              u"qvAllMonos.ini");
    const std::u16string path =
        kestrola::os::regGetString(HKEY_LOCAL_MACHINE, monos, u"szDBFilePath").value_or(u"");
    EXPECT_NE(
        path.find(u"Register\\Acquisition\\Tarvek Ulmen\\Common\\QV Components\\Monos\\QVMono"),
        std::u16string::npos);
    // Both paths start with the program folder.
    const std::u16string root =
        kestrola::os::regGetString(HKEY_LOCAL_MACHINE, u"Software\\Tarvek Ulmen\\", u"szPellwinRootDir")
            .value_or(u"");
    ASSERT_GT(root.size(), std::u16string(u"Register\\Acquisition").size());
    EXPECT_EQ(root.substr(root.size() - 20), u"Register\\Acquisition");
    EXPECT_EQ(path, root + u"\\Tarvek Ulmen\\Common\\QV Components\\Monos\\QVMono");
    EXPECT_EQ(Mode("FilterWheel") & 1, 1) << "no filter wheel is registered";
}

// The instrument selector names this module: its motors' records are the
// ones the motor service moves.
class BenchelMoves : public BenchelStartup {
protected:
    BenchelMoves() {
        w.Load("VQBenchel");
        w.Config()["Common"]["MotorPos"]["Instrument"]["VQSim"] = key;
        const CVQVar grating = Record("Grating");
        for (int32_t i = 0; i < 3; ++i) {
            grating["Values"][i] = 600.0 * (i + 1);
            grating["Steps"][i] = i;
            grating["Names"][i] = std::to_string(600 * (i + 1)).c_str();
            // nm per stored step of the spectrometer, per grating.
            w.Instrument()["Af"][i] = 0.001;
        }
    }
    const int32_t key = static_cast<int32_t>(GetHash("VQBenchel"));
};

TEST_F(BenchelMoves, WithoutAMonochromatorMovesStoreTheirTargetsInOrder) {
    ASSERT_EQ(w.Move("Spectro", 532.0), 0);
    EXPECT_EQ(w.Steps("Spectro", "VQBenchel"), 532000);
    ASSERT_EQ(w.Move("FrontEntrance", 0.1), 0);
    EXPECT_EQ(w.Steps("FrontEntrance", "VQBenchel"), 100);
    // After "Close" the next move binds again and still lands.
    CVQParList none;
    EXPECT_EQ(w.Call("VQBenchel", "Close", &none), 0);
    ASSERT_EQ(w.Move("Spectro", 600.0), 0);
    EXPECT_EQ(w.Steps("Spectro", "VQBenchel"), 600000);
}

TEST_F(BenchelMoves, PreCloseParksTheSpectrometerAtTheThirdGratingFromSixHundredNanometres) {
    struct Case {
        int32_t grating;
        int32_t spectro;  // steps of 0.001 nm
        int32_t after;
    };
    for (const Case c : {Case{2, 600000, 0}, Case{2, 599900, 599900}, Case{1, 700000, 700000}}) {
        w.Config()["Common"]["MotorPos"]["Grating"][key] = c.grating;
        w.Config()["Common"]["MotorPos"]["Spectro"][key] = c.spectro;
        CVQParList none;
        std::thread closer([&] { EXPECT_EQ(w.Call("VQBenchel", "PreClose", &none), 0); });
        closer.join();
        EXPECT_EQ(w.Steps("Spectro", "VQBenchel"), c.after) << c.grating << " " << c.spectro;
    }
}

}  // namespace

namespace {

// A slit's upper limit is a whole number of the slit's unit: its field is read
// as the node's own kind, so a typed fraction or word is refused, not stored
// as something the limit cannot hold.
TEST_F(BenchelStartup, TheSlitLimitFieldsReadTheirValuesAsWholeNumbers) {
    w.Load("VQBenchel");
    Record("FrontExit")["Mode"] |= 1;  // no such slit: no row
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const RowRecorder page = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree",
                                                    static_cast<int32_t>(GetHash("VQBenchel")));
    std::vector<std::string> slits;
    for (size_t i = 0; i + 1 < page.widgets.size(); ++i) {
        const auto& label = page.widgets[i];
        const auto& field = page.widgets[i + 1];
        if (label.kind != VQW_KIND_LABEL || field.kind != VQW_KIND_EDIT) continue;
        slits.push_back(label.text);
        SCOPED_TRACE(label.text);
        EXPECT_EQ(field.a, 0) << "the node's own kind";
        EXPECT_EQ(static_cast<int32_t>(field.node), 2000);
    }
    EXPECT_EQ(slits, (std::vector<std::string>{"FrontEntrance", "SideEntrance", "SideExit",
                                               "FirstIntermediate", "SecondIntermediate"}));
}

}  // namespace

namespace {

// The "Slits limits" frame's fold button takes the skin's side: 0x80005 where the skin
// puts expanders on the left, 0x80004 elsewhere.
TEST_F(BenchelStartup, TheSlitsLimitsFramesFoldButtonFollowsTheSkin) {
    using kestrola::acquisition_testing::FoldButtonsFollowingTheSkin;
    w.Load("VQBenchel");
    EXPECT_EQ(FoldButtonsFollowingTheSkin(*w.world, w.Ctx(), "ConfigTree",
                                          static_cast<int32_t>(GetHash("VQBenchel"))),
              1);
}

}  // namespace

namespace {

// The instrument page as declared: the device rows, the speeds (fixed while
// custom speeds are off), the switches, and the laser's stabilization time
// only for the model with the built-in laser; the switches' command counts
// the laser's refresh.
TEST_F(BenchelStartup, TheInstrumentPageDeclaresItsRowsAndSwitches) {
    w.Load("VQBenchel");
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQBenchel"));
    const CVQVar params = (*w.Ctx()->m_pParamVars)["Params"][key];
    const CVQVar device = w.Config()["Hardware"]["Devices"][key];
    ASSERT_FALSE(device["CommonMode"].Exists());
    const std::vector<std::string> head = {
        "6 0 7 +795", "(", "5 0 0 Mono", "14 0x8000000 0", "size 12", "(", ")", "4 0 0 Add",
        "4 0 0 Edit", "4 0 0 Delete", "4 0 0 Import to KR", "5 0 0", "5 0 0 FilterWheel",
        "14 0x8000000 0", "size 12", "(", ")", "4 0 0 Add", "4 0 0 Edit", "4 0 0 Delete",
        "4 0 0 Import to KR", "9 0 1  Allow dynamic filter control", ")",
        "5 0 0 Spectrometer speed :", "6 0 7 +826", "("};
    const struct {
        int32_t customSpeeds, databaseId;
        const char* speedFlags;
        bool laserRow;
    } kCases[] = {{0, 9, "0x8000100", false}, {1, 77, "0x8000000", true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.databaseId);
        params["UseCustomSpeeds"] = c.customSpeeds;
        device["DevConfigDBId"] = c.databaseId;
        const RowRecorder page = BuildHook<RowRecorder>(*w.world, w.Ctx(), "InstrGratings", key);
        std::vector<std::string> expected = head;
        for (const char* label : {"Frequency Min", "Frequency Max", "RampTime"}) {
            expected.push_back(std::string("5 0 0 ") + label);
            expected.push_back(std::string("8 ") + c.speedFlags + " 5");
        }
        expected.insert(expected.end(), {"9 0 1  Use custom frequencies", ")",
                                         "9 0 -2 Enable microscope", "9 0 -2 Enable lasers"});
        if (c.laserRow)
            expected.insert(expected.end(), {"6 0 2 +840", "(", "5 0 0 Laser stabilization time (ms)",
                                             "8 0x8000000 4", ")"});
        expected.push_back("9 0 256 Allow user to set up CCD readout");
        // The combo boxes list what the module has registered (earlier runs may
        // have added some): each entry a list entry with its fixed flags.
        std::vector<std::string> lines;
        for (const std::string& line : page.Lines(key)) {
            if (line.rfind("28 ", 0) == 0) {
                EXPECT_EQ(line.rfind("28 0x80000000 0 ", 0), 0u) << line;
                continue;
            }
            lines.push_back(line);
        }
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(static_cast<int32_t>(device["CommonMode"]), 1) << "a new node: microscope off";
        EXPECT_EQ(device["LaserStabilizationTime"].Exists() != 0, c.laserRow);
        if (c.laserRow) {
            EXPECT_EQ(static_cast<int32_t>(device["LaserStabilizationTime"]), 4000);
        }

        // "Enable microscope" runs the refresh: one more on the laser's count.
        const auto* microscope = page.Find(VQW_KIND_CHECK, "Enable microscope");
        ASSERT_TRUE(microscope && microscope->method);
        const int32_t before = Record("Laser")["Temp"]["Refresh"];
        microscope->method(microscope->object, microscope->p1, microscope->p2, w.Ctx());
        EXPECT_EQ(static_cast<int32_t>(Record("Laser")["Temp"]["Refresh"]), before + 1);
    }
}

}  // namespace

namespace {

// The commands of the instrument page: each button and box runs the
// handler with its code and, for edit, delete and import, the device chosen
// at the time of the pass, under the key of its command text; the device
// lists and fields only store into their nodes.
TEST_F(BenchelStartup, TheInstrumentPagesButtonsCarryTheirCodesAndTheChosenDevices) {
    w.Load("VQBenchel");
    const int32_t key = static_cast<int32_t>(GetHash("VQBenchel"));
    const CVQVar params = (*w.Ctx()->m_pParamVars)["Params"][key];
    params["Mono"] = 3;
    params["FilterWheel"] = 1;
    const auto page = kestrola::acquisition_testing::BuildHook<kestrola::testing::RecordingWidger>(
        *w.world, w.Ctx(), "InstrGratings", key);
    const std::string mono = "GetParam_((int)(*Status.m_pParamVars)[\"Params\"][_Module][\"Mono\"])";
    const std::string wheel =
        "GetParam_((int)(*Status.m_pParamVars)[\"Params\"][_Module][\"FilterWheel\"])";
    const std::string oper = "&CVQInstrument::Oper,";
    const struct {
        int32_t kind;
        const char* text;
        int32_t code, param;
        std::string command;
    } commands[] = {
        {VQW_KIND_COMBO, "", 9, 0, oper + "GetParam_(VQI_BENCHEL_CHANGE_MONO),GetParam_()"},
        {VQW_KIND_BUTTON, "Add", 0, 0, oper + "GetParam_(VQI_BENCHEL_ADD),GetParam_(0)"},
        {VQW_KIND_BUTTON, "Edit", 1, 3, oper + "GetParam_(VQI_BENCHEL_EDIT)," + mono},
        {VQW_KIND_BUTTON, "Delete", 2, 3, oper + "GetParam_(VQI_BENCHEL_DEL)," + mono},
        {VQW_KIND_BUTTON, "Import to KR", 3, 3, oper + "GetParam_(VQI_BENCHEL_COPY)," + mono},
        {VQW_KIND_BUTTON, "Add", 0, 1, oper + "GetParam_(VQI_BENCHEL_ADD),GetParam_(1)"},
        {VQW_KIND_BUTTON, "Edit", 5, 1, oper + "GetParam_(VQI_BENCHEL_EDIT_FW)," + wheel},
        {VQW_KIND_BUTTON, "Delete", 6, 1, oper + "GetParam_(VQI_BENCHEL_DEL_FW)," + wheel},
        {VQW_KIND_BUTTON, "Import to KR", 7, 1, oper + "GetParam_(VQI_BENCHEL_COPY_FW)," + wheel},
        {VQW_KIND_CHECK, " Allow dynamic filter control", 8, 0,
         oper + "GetParam_(VQI_BENCHEL_CHANGE_FW_MODE),GetParam_(0)"},
        {VQW_KIND_CHECK, "Enable microscope", 11, 0, oper + "GetParam_(VQI_REFRESH_CONFIG),GetParam_()"},
        {VQW_KIND_CHECK, "Allow user to set up CCD readout", 11, 0,
         oper + "GetParam_(VQI_REFRESH_CONFIG),GetParam_()"},
    };
    // In declaration order: the n-th widget of a kind and text is the n-th row of the table.
    std::vector<const kestrola::testing::RecordingWidger::Widget*> bound;
    for (const auto& widget : page.widgets)
        if (widget.bound && widget.method) bound.push_back(&widget);
    ASSERT_EQ(bound.size(), std::size(commands));
    for (size_t i = 0; i < bound.size(); ++i) {
        const auto& c = commands[i];
        SCOPED_TRACE(c.command);
        EXPECT_EQ(bound[i]->kind, c.kind);
        EXPECT_EQ(bound[i]->text, c.text);
        EXPECT_EQ(bound[i]->p1, c.code);
        EXPECT_EQ(bound[i]->p2, c.param);
        EXPECT_EQ(static_cast<uint32_t>(bound[i]->key),
                  GetHash(c.command.c_str()) + static_cast<uint32_t>(key));
    }
    // Everything else only stores: bound under the module key without a method.
    for (const auto& widget : page.widgets) {
        if (!widget.hasNode || widget.method) continue;
        SCOPED_TRACE(widget.text + widget.tip);
        EXPECT_TRUE(widget.bound);
        EXPECT_EQ(widget.key, key);
    }
}

}  // namespace
