// The service panels in the assembled program: the staged VQMiniModules and
// VQMaintenanceLauncher loaded into a world whose motors are simulated (a
// move lands at once), questions answered by the headless prompt and the
// idle periods driven by the test clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/assembly/testing/recording_widger.h"
#include "app/assembly/testing/test_widget_service.h"
#include "app/core/root.h"
#include "app/core/tree/tree_node.h"
#include "app/core/tree/tree_paging.h"
#include "app/data/tree_values.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/folders.h"
#include "platform/os/win_constants.h"
#include "sdk/name_key.h"
#include "sdk/tests/quiet_drawer.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_drawer.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_widget_kinds.h"

namespace {

using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::LinkModules;
using kestrola::acquisition_testing::PointDetectorWorld;

// The widgets a builder declares, with their bound nodes and commands.
class Recorder final : public kestrola::testing::RecordingWidger {
public:
    std::vector<std::string> Texts(int32_t kind) const {
        std::vector<std::string> texts;
        for (const Widget& w : widgets)
            if (w.kind == kind) texts.push_back(w.text);
        return texts;
    }
};

class MiniModules : public ::testing::Test {
protected:
    MiniModules() : w("minimodules") {
        LinkModules(std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION/MAINT",
                    w.folder / "tree/MODULES/ACQUISITION/MAINT");
        Data()["Info"]["Modules"] = 2;  // the service mode
        const CVQVar grating = Motor("Grating");
        grating["Mode"] = VQMM_SIMULATED | 0x10000;
        grating["Names"][0] = "1200";
        grating["Names"][1] = "600";
        grating["Name"] = "Grating";
        w.Instrument()["Df"][0] = 12;
        w.Instrument()["Af"][0] = 100.0;
        w.Instrument()["Af"][1] = 50.0;
        Motor("Laser")["Mode"] = VQMM_SIMULATED | 0x20000;
        Motor("Laser")["Name"] = "Laser";
        w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"]["Names"][0] = "Sim";
    }
    CVQVar Motor(const char* name) { return w.Config()["Hardware"]["Motors"][name]["VQSim"]; }
    CVQVar Data() { return w.Data(); }
    CVQVar MySetup() { return w.Config()["Setup"]["VQMiniModules"]; }
    CVQVar Own() { return w.Par()["Params"]["VQMiniModules"]; }
    void Start() { w.Load("VQMiniModules"); }

    Recorder Build(const char* hook) { return BuildHook<Recorder>(*w.world, w.Ctx(), hook, 0); }
    // Presses a widget as the call thread does; a radio or check stores first.
    void Press(const Recorder::Widget* widget) {
        ASSERT_NE(widget, nullptr);
        ASSERT_NE(widget->method, nullptr);
        std::thread press([&] { widget->method(widget->object, widget->p1, widget->p2, w.Ctx()); });
        press.join();
    }
    int32_t Idle() { return VQCallHooks(&w.Root(), "Idle", 0, 0, w.Ctx()); }
    // A new data of `points` points a line, its lines given one after the other.
    int32_t NewData(const std::vector<float>& values, int32_t points) {
        int32_t id = -1;
        w.world->Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr, nullptr,
                                      nullptr);
        const CVQVar axes = Data()["Datas"][id]["Matrix"]["Axis"];
        BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, points);
        for (int32_t i = 0; i < points; ++i) x.floats()[i] = static_cast<float>(100 + 10 * i);
        BlockAccess y(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                      static_cast<int32_t>(values.size()));
        std::copy(values.begin(), values.end(), y.floats());
        return id;
    }
    std::vector<float> Values(int32_t id) {
        BlockAccess y(Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        if (!y.isFloats()) return {};
        return {y.floats(), y.floats() + y.count()};
    }
    std::vector<std::string> Asked() { return w.Messages(); }

    PointDetectorWorld w;
};

TEST_F(MiniModules, StartUpWritesTheListsTheFlagsAndTheBackupAndAnswersNothingLater) {
    MySetup()["MOTOR_LIST"][0] = "Mine";
    MySetup()["MotorsParked"] = 2;
    Own()["BACKUP_SP_DFC"][5] = 7.0;
    Start();
    EXPECT_TRUE(Asked().empty()) << "only the value 1 asks";
    EXPECT_EQ(static_cast<int32_t>(MySetup()["MotorsParked"]), 2);
    EXPECT_EQ(w.Texts(MySetup()["MOTOR_LIST"]),
              (std::vector<std::string>{"Spectro", "Premono", "Slit", "Hole"}));
    EXPECT_EQ(w.Texts(MySetup()["PARK_MOTOR_LIST"]),
              (std::vector<std::string>{"ServiceEdges", "Filter", "LaserPol", "RamanPol"}));
    // Grating source, laser response; a motor of the table that is absent has neither.
    const CVQVar ics = Own()["ICS"];
    EXPECT_EQ(static_cast<int32_t>(ics["Source"][0]), 1);
    EXPECT_EQ(static_cast<int32_t>(ics["Response"][0]), 0);
    EXPECT_EQ(static_cast<int32_t>(ics["Source"][1]), 0);
    EXPECT_EQ(static_cast<int32_t>(ics["Response"][1]), 1);
    EXPECT_EQ(ics["Source"].GetSize(), 9);
    EXPECT_EQ(static_cast<int32_t>(ics["Source"][8]), 0);
    // One backup per grating.
    EXPECT_EQ(static_cast<double>(Own()["BACKUP_SP_DFC"][0]), 12.0);
    EXPECT_EQ(static_cast<double>(Own()["BACKUP_SP_AFC"][1]), 50.0);
    EXPECT_EQ(static_cast<double>(Own()["BACKUP_SP_DFC"][5]), 7.0);
    // Later calls serve nothing.
    CVQParList params;
    EXPECT_EQ(w.Root().CallModule("VQMiniModules", "Anything", &params, w.Ctx(), 0), E_NOTIMPL);
}

// The diode state is taken at start-up only from a diode position whose
// bit 0 is clear; a position with it set, or none at all, leaves it.
class MiniModulesDiodeStart : public MiniModules, public ::testing::WithParamInterface<int32_t> {};

TEST_P(MiniModulesDiodeStart, TakesTheDiodeStateOnlyFromAPresentPosition) {
    const int32_t mode = GetParam();  // -1: no diode position
    const CVQVar diode = Motor("Diode");
    if (mode >= 0) {
        diode["Mode"] = mode;
        diode["Names"][0] = "Off";
        diode["Names"][1] = "On";
        w.Config()["Common"]["MotorPos"]["Diode"]["VQSim"] = 1;
    }
    Own()["DiodeOnOff"] = 7.5;
    Start();
    const CVQVar state = Own()["DiodeOnOff"];
    if (mode >= 0 && !(mode & 1)) {
        const double at = w.Root().MoveMotor("Diode", w.Ctx(), VQMF_VISIBLE_ENTRY, nullptr, nullptr);
        EXPECT_NE(at, 7.5);
        EXPECT_EQ(state.GetKind() & VQ_KIND_MASK, VQ_DOUBLE);
        EXPECT_EQ(static_cast<double>(state), at);
    } else {
        EXPECT_EQ(static_cast<double>(state), 7.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, MiniModulesDiodeStart, ::testing::Values(VQMM_SIMULATED, VQMM_SIMULATED | 1, -1));

TEST_F(MiniModules, ParkedMotorsAskOnceAndYesClearsTheFlag) {
    MySetup()["MotorsParked"] = 1;
    w.prompt.SetFixedAnswer(IDYES);
    Start();
    ASSERT_EQ(Asked().size(), 1u);
    EXPECT_EQ(Asked()[0],
              "Motors parked|Motors have been parked. Did you remove the safty screws ?");
    EXPECT_EQ(static_cast<int32_t>(MySetup()["MotorsParked"]), 0);
}

// A later call under the module's own name, without a parameter list, is no
// second start-up: it answers E_NOTIMPL, asks nothing and registers nothing.
TEST_F(MiniModules, ALaterCallUnderItsOwnNameRunsNoStartUp) {
    MySetup()["MotorsParked"] = 1;
    w.prompt.SetFixedAnswer(IDYES);
    Start();
    ASSERT_EQ(Asked().size(), 1u);
    MySetup()["MotorsParked"] = 1;
    MySetup()["MOTOR_LIST"][0] = "Mine";
    const size_t declared = Build("MotorScanGUI").widgets.size();
    EXPECT_EQ(w.Root().CallModule("VQMiniModules", "VQMiniModules", nullptr, w.Ctx(), 0), E_NOTIMPL);
    EXPECT_EQ(Asked().size(), 1u);
    EXPECT_EQ(static_cast<int32_t>(MySetup()["MotorsParked"]), 1);
    EXPECT_STREQ(MySetup()["MOTOR_LIST"][0].GetString().c_str(), "Mine");
    EXPECT_EQ(Build("MotorScanGUI").widgets.size(), declared) << "one registration of each panel";
}

TEST_F(MiniModules, ParkedMotorsAnsweredNoEndTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MySetup()["MotorsParked"] = 1;
    w.prompt.SetFixedAnswer(IDNO);
    EXPECT_EXIT(Start(), ::testing::ExitedWithCode(0), "");
}

TEST_F(MiniModules, MotorScanButtonsStepFromThePositionReadAtThatMoment) {
    w.SetLinear("Slit", 0.5, 100);
    Start();
    MySetup()["SELECTED_MOTOR"] = 2;  // "Slit", 0.5 a step
    MySetup()["MOTOR_UNIT"] = 0;
    MySetup()["MotorIncrement"] = 2.5;
    const struct {
        const char* button;
        double expected;
    } cases[] = {{"<<", 75}, {"<", 97.5}, {">", 102.5}, {">>", 125}};
    for (const auto& c : cases) {
        w.Config()["Common"]["MotorPos"]["Slit"]["VQSim"] = 200;  // at 100
        MySetup()["MotorPosition"] = 50.0;  // a typed target is replaced by the motor's position
        const Recorder panel = Build("MotorScanGUI");
        ASSERT_NE(panel.Find(VQW_KIND_FRAME, "Motor Scan"), nullptr);
        Press(panel.Find(VQW_KIND_BUTTON, c.button));
        EXPECT_NEAR(w.Position("Slit"), c.expected, 1e-9) << c.button;
    }
    // The position field moves to the value typed into it.
    const Recorder panel = Build("MotorScanGUI");
    for (const auto& widget : panel.widgets)
        if (widget.kind == VQW_KIND_EDIT && widget.method) {
            widget.node = 50.0;
            Press(&widget);
        }
    EXPECT_NEAR(w.Position("Slit"), 50.0, 1e-9);
}

// The panel's rows in order, each button and field under the key of its
// command text; the increment and the position get their first value.
TEST_F(MiniModules, TheMotorScanPanelDeclaresItsRowsInOrderWithTheirCommands) {
    using kestrola::acquisition_testing::RowRecorder;
    Start();
    const int32_t key = static_cast<int32_t>(GetHash("VQMiniModules"));
    std::vector<std::string> expected = {
        "7 0x188400 1 Motor Scan", "(", "18 0x80004 0 Plus", ")", "(", "6 0 4 +629", "(",
        "14 0x8000001 0",          "("};
    const CVQVar list = MySetup()["MOTOR_LIST"];
    ASSERT_GT(list.GetSize(), 0);
    for (int32_t i = 0; i < list.GetSize(); ++i)
        expected.push_back(std::string("28 0 0 ") + list[i].GetString().c_str());
    expected.insert(expected.end(),
                    {")", "5 0 0 Incr.", "8 0x8000000 5", "size 4", "14 0x8000000 0", "(",
                     "28 0 0 Value", "28 0 0 Step", ")", ")", "6 0 5 +648", "(", "4 0x1 0 <<",
                     "4 0x1 0 <", "8 0x8000001 5", "4 0x1 0 >", "4 0x1 0 >>", ")", ")"});
    EXPECT_EQ(BuildHook<RowRecorder>(*w.world, w.Ctx(), "MotorScanGUI", 0).Lines(key), expected);
    EXPECT_TRUE(MySetup()["MotorIncrement"].Exists());
    EXPECT_TRUE(MySetup()["MotorPosition"].Exists());

    const Recorder panel = Build("MotorScanGUI");
    const auto commandKey = [&](const char* constant) {
        const std::string text =
            std::string("&CVQMiniModulesManager::Oper,GetParam_(") + constant + "),GetParam_()";
        return static_cast<int32_t>(GetHash(text.c_str()) + key);
    };
    const struct {
        int32_t kind;
        const char* text;
        int32_t p1;
        const char* constant;
    } commands[] = {{VQW_KIND_BUTTON, "<<", 1, "VQI_FBW"},
                    {VQW_KIND_BUTTON, "<", 2, "VQI_BW"},
                    {VQW_KIND_BUTTON, ">", 3, "VQI_FW"},
                    {VQW_KIND_BUTTON, ">>", 4, "VQI_FFW"}};
    for (const auto& c : commands) {
        const Recorder::Widget* widget = panel.Find(c.kind, c.text);
        ASSERT_NE(widget, nullptr) << c.text;
        EXPECT_EQ(std::pair(widget->p1, widget->p2), std::pair(c.p1, 0)) << c.text;
        EXPECT_EQ(widget->key, commandKey(c.constant)) << c.text;
    }
    int32_t bound = 0;
    for (const Recorder::Widget& e : panel.widgets) {
        if (e.kind == VQW_KIND_EDIT && e.method) {
            ++bound;
            EXPECT_EQ(e.p1, 7);
            EXPECT_EQ(e.key, commandKey("VQI_MOVE_TO_POS"));
        }
        if (e.kind == VQW_KIND_COMBO && e.method) {
            ++bound;
            EXPECT_EQ(e.p1, 0);
            EXPECT_EQ(e.key, commandKey("VQI_SCRIPT_ONSELECTMOTOR"));
        }
    }
    EXPECT_EQ(bound, 2) << "the position field and the motor selector";
}

// With the unit "Step" the panel shows the position in raw steps and every
// move counts in steps: the increment, the step buttons and the typed target.
TEST_F(MiniModules, MotorScanInStepsShowsAndMovesInRawSteps) {
    w.SetLinear("Slit", 0.5, 100);  // 200 steps
    Start();
    MySetup()["SELECTED_MOTOR"] = 2;
    MySetup()["MOTOR_UNIT"] = 1;
    MySetup()["MotorIncrement"] = 3.0;
    const CVQVar steps = w.Config()["Common"]["MotorPos"]["Slit"]["VQSim"];
    Recorder panel = Build("MotorScanGUI");
    EXPECT_EQ(MySetup()["MotorPosition"].Get(0.0), 200.0) << "shown in steps";
    Press(panel.Find(VQW_KIND_BUTTON, ">"));
    EXPECT_EQ(static_cast<int32_t>(steps), 203);
    EXPECT_NEAR(w.Position("Slit"), 101.5, 1e-9);
    panel = Build("MotorScanGUI");
    Press(panel.Find(VQW_KIND_BUTTON, "<<"));
    EXPECT_EQ(static_cast<int32_t>(steps), 173);
    panel = Build("MotorScanGUI");
    for (const auto& widget : panel.widgets)
        if (widget.kind == VQW_KIND_EDIT && widget.method) {
            widget.node = 150.0;
            Press(&widget);
        }
    EXPECT_EQ(static_cast<int32_t>(steps), 150);
    EXPECT_NEAR(w.Position("Slit"), 75.0, 1e-9);
}

// A Quintar instrument whose laser entry the guard copies as "ServiceEdges".
class QuintarModules : public MiniModules {
protected:
    QuintarModules() {
        const CVQVar instrument = w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"];
        instrument["Values"][0] = static_cast<double>(static_cast<int32_t>(GetHash("VQQuintar")));
        instrument["Names"][0] = "Quintar 2";
        const CVQVar laser = w.Config()["Hardware"]["Motors"]["Laser"]["VQQuintar"];
        laser["Mode"] = VQMM_SIMULATED;
        laser["Af"] = 1.0;
        laser["Name"] = "Laser";
        w.Config()["Common"]["MotorPos"]["ServiceEdges"]["VQQuintar"] = 1000;
    }
    CVQVar Edges() { return w.Config()["Hardware"]["Motors"]["ServiceEdges"]["VQQuintar"]; }
};

TEST_F(QuintarModules, ParkStepShowsTheEdgesMotorOnlyWhileItMoves) {
    Start();
    MySetup()["SELECTED_PARK_MOTOR"] = 0;  // "ServiceEdges"
    const Recorder panel = Build("ParkMotorsGUI");
    ASSERT_NE(panel.Find(VQW_KIND_FRAME, "Park motors"), nullptr);
    EXPECT_EQ(panel.Texts(VQW_KIND_LABEL),
              (std::vector<std::string>{"ServiceEdges", "Filter", "LaserPol", "RamanPol"}));
    // DisableLaser 0: the guard makes the motor exist (first run of command 20),
    // the step lands, and the second run takes the motor away again.
    Own()["DisableLaser"] = 0;
    Press(panel.Find(VQW_KIND_BUTTON, ">"));
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Common"]["MotorPos"]["ServiceEdges"]["VQQuintar"]),
              1010);
    EXPECT_EQ(static_cast<int32_t>(MySetup()["ParkMotorPosition"]), 1000);
    EXPECT_FALSE(Edges().Exists());
    EXPECT_EQ(static_cast<int32_t>(Own()["DisableLaser"]), 0);
    // DisableLaser 1: command 20 does not run, an entry in place stays as it is.
    Own()["DisableLaser"] = 1;
    Edges()["Name"] = "Kept";
    Edges()["Mode"] = VQMM_SIMULATED;
    Edges()["Af"] = 1.0;
    Press(panel.Find(VQW_KIND_BUTTON, "<<"));
    EXPECT_EQ(std::string(Edges()["Name"].GetString().c_str()), "Kept");
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Common"]["MotorPos"]["ServiceEdges"]["VQQuintar"]),
              960);
    EXPECT_EQ(static_cast<int32_t>(Own()["DisableLaser"]), 1);
}

// A laser block the service options left is lifted by the first idle run
// outside the service mode: the flag goes to 0 and the edges motor the block
// made goes away; in the service mode, or with any other flag, it stays.
TEST_F(QuintarModules, IdleLiftsALaserBlockOnceTheServiceModeEnds) {
    Start();
    const struct {
        int32_t modules;
        int32_t flag;
        bool lifted;
    } cases[] = {{2, 1, false}, {0, 2, false}, {0, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modules * 10 + c.flag);
        Data()["Info"]["Modules"] = c.modules;
        Own()["DisableLaser"] = c.flag;
        Edges()["Name"] = "Edges";
        Idle();
        EXPECT_EQ(static_cast<int32_t>(Own()["DisableLaser"]), c.lifted ? 0 : c.flag);
        EXPECT_EQ(Edges().Exists(), !c.lifted);
    }
}

// The panel is there for an instrument whose name begins with "Quintar" in
// any case, and lists every entry of the park list, a fifth one too.
TEST_F(QuintarModules, TheParkPanelNeedsAQuintarNameAndListsEveryParkMotor) {
    Start();
    const CVQVar names = w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"]["Names"];
    const struct {
        const char* name;
        bool shown;
    } cases[] = {{"Quintar", true}, {"qUINTAR 2", true}, {"QuintarX", true},
                 {"My Quintar", false}, {"Quinta", false}, {"", false}};
    for (const auto& c : cases) {
        names[0] = c.name;
        EXPECT_EQ(Build("ParkMotorsGUI").Find(VQW_KIND_FRAME, "Park motors") != nullptr, c.shown)
            << c.name;
    }
    names[0] = "Quintar 2";
    MySetup()["PARK_MOTOR_LIST"][4] = "Slit";
    const std::vector<std::string> five = {"ServiceEdges", "Filter", "LaserPol", "RamanPol", "Slit"};
    const Recorder panel = Build("ParkMotorsGUI");
    EXPECT_EQ(panel.Texts(VQW_KIND_MENU_ENTRY), five);
    EXPECT_EQ(panel.Texts(VQW_KIND_LABEL), five);
    int32_t rows = 0;  // the park-position fields: an edit without a command, flags 0x8000100
    for (const Recorder::Widget& e : panel.widgets)
        if (e.kind == VQW_KIND_EDIT && e.flags == 0x8000100) ++rows;
    EXPECT_EQ(rows, 5);
    // A laser guard value other than 0 is neither set nor cleared by a step.
    MySetup()["SELECTED_PARK_MOTOR"] = 0;
    Own()["DisableLaser"] = 2;
    Press(panel.Find(VQW_KIND_BUTTON, ">"));
    EXPECT_EQ(static_cast<int32_t>(Own()["DisableLaser"]), 2);
}

// The park panel row by row: the frame header, the selector, the step row
// around the position field, the park-position rows, and the command each
// button and the position field run under the key of its command text.
TEST_F(QuintarModules, TheParkPanelDeclaresItsRowsInOrderWithTheirCommands) {
    using kestrola::acquisition_testing::RowRecorder;
    Start();
    const int32_t key = static_cast<int32_t>(GetHash("VQMiniModules"));
    const std::vector<std::string> expected = {
        "7 0x188400 1 Park motors", "(", "18 0x80004 0 Plus", ")", "(",
        "6 0 1 +553", "(", "14 0x8000001 0", "(", "28 0 0 ServiceEdges", "28 0 0 Filter", "28 0 0 LaserPol",
        "28 0 0 RamanPol", ")", ")",
        "6 0 5 +572", "(", "4 0x41 0 <<", "4 0x41 0 <", "8 0x8000141 4", "4 0x41 0 >", "4 0x41 0 >>", ")",
        "4 0x41 0 Set park position",
        "6 0 2 +581", "(", "5 0 0 ServiceEdges", "8 0x8000100 4", "5 0 0 Filter", "8 0x8000100 4",
        "5 0 0 LaserPol", "8 0x8000100 4", "5 0 0 RamanPol", "8 0x8000100 4", ")",
        "4 0x41 0 Park Motors", ")"};
    EXPECT_EQ(BuildHook<RowRecorder>(*w.world, w.Ctx(), "ParkMotorsGUI", 0).Lines(key), expected);
    EXPECT_TRUE(MySetup()["ParkMotorPosition"].Exists()) << "set to 0 before its field";

    const Recorder panel = Build("ParkMotorsGUI");
    const auto commandKey = [&](const char* text) { return static_cast<int32_t>(GetHash(text) + key); };
    const struct {
        int32_t kind;
        const char* text;
        int32_t p1, p2;
        const char* command;
    } commands[] = {
        {VQW_KIND_BUTTON, "<<", 5, -50, "&CVQMiniModulesManager::Oper,GetParam_(VQI_PARK_STEP),GetParam_(-50)"},
        {VQW_KIND_BUTTON, "<", 5, -10, "&CVQMiniModulesManager::Oper,GetParam_(VQI_PARK_STEP),GetParam_(-10)"},
        {VQW_KIND_BUTTON, ">", 5, 10, "&CVQMiniModulesManager::Oper,GetParam_(VQI_PARK_STEP),GetParam_(10)"},
        {VQW_KIND_BUTTON, ">>", 5, 50, "&CVQMiniModulesManager::Oper,GetParam_(VQI_PARK_STEP),GetParam_(50)"},
        {VQW_KIND_BUTTON, "Set park position", 28, 0,
         "&CVQMiniModulesManager::Oper,GetParam_(VQI_PARK_VALIDATE),GetParam_()"},
        {VQW_KIND_BUTTON, "Park Motors", 6, 0, "&CVQMiniModulesManager::Oper,GetParam_(VQI_PARK_MOTORS),GetParam_()"},
    };
    for (const auto& c : commands) {
        const Recorder::Widget* widget = panel.Find(c.kind, c.text);
        ASSERT_NE(widget, nullptr) << c.text;
        EXPECT_EQ(widget->p1, c.p1) << c.text;
        EXPECT_EQ(widget->p2, c.p2) << c.text;
        EXPECT_EQ(widget->key, commandKey(c.command)) << c.text;
    }
    EXPECT_EQ(panel.Find(VQW_KIND_BUTTON, "Park Motors")->tip, "Park motors");
    int32_t fields = 0, combos = 0;
    for (const Recorder::Widget& e : panel.widgets) {
        if (e.kind == VQW_KIND_EDIT && e.flags == 0x8000141) {
            ++fields;
            EXPECT_EQ(e.p1, 8);
            EXPECT_EQ(e.key, commandKey("&CVQMiniModulesManager::Oper,GetParam_(VQI_MOVE_TO_PARK_POS),GetParam_()"));
        }
        if (e.kind == VQW_KIND_COMBO) {
            ++combos;
            EXPECT_EQ(e.p1, 0);
            EXPECT_EQ(e.key,
                      commandKey("&CVQMiniModulesManager::Oper,GetParam_(VQI_SCRIPT_ONSELECTMOTOR),GetParam_()"));
        }
    }
    EXPECT_EQ(fields, 1);
    EXPECT_EQ(combos, 1);
    // Each park-position field is bound to the position of its own entry.
    int32_t value = 100;
    for (const Recorder::Widget& e : panel.widgets)
        if (e.kind == VQW_KIND_EDIT && e.flags == 0x8000100) e.node = value++;
    const char* names[] = {"ServiceEdges", "Filter", "LaserPol", "RamanPol"};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<int32_t>(MySetup()["ParkMotor"][names[i]]), 100 + i) << names[i];
}

// A step starts from the stored position truncated to whole raw steps; the
// typed position moves the motor without taking the laser guard.
TEST_F(QuintarModules, ParkStepsStartFromWholeStepsAndATypedPositionTakesNoGuard) {
    Start();
    MySetup()["SELECTED_PARK_MOTOR"] = 0;  // "ServiceEdges"
    const CVQVar position = w.Config()["Common"]["MotorPos"]["ServiceEdges"]["VQQuintar"];
    position = 1000.7;
    const Recorder panel = Build("ParkMotorsGUI");
    Own()["DisableLaser"] = 0;
    Press(panel.Find(VQW_KIND_BUTTON, ">"));
    EXPECT_DOUBLE_EQ(static_cast<double>(position), 1010.0);
    // At the top of the integer range a step up never wraps round to a negative position.
    position = 2147483647.0;
    Press(panel.Find(VQW_KIND_BUTTON, ">>"));
    EXPECT_GE(static_cast<double>(position), 2147483647.0);
    position = 1010.0;

    const Recorder::Widget* field = nullptr;  // the field bound to "move to the typed position"
    for (const Recorder::Widget& e : panel.widgets)
        if (e.kind == VQW_KIND_EDIT && e.p1 == 8) field = &e;  // move to park position
    ASSERT_NE(field, nullptr);
    // No guard: with DisableLaser 0 the edges motor is not made, so it stays.
    MySetup()["ParkMotorPosition"] = 500;
    Press(field);
    EXPECT_DOUBLE_EQ(static_cast<double>(position), 1010.0);
    EXPECT_FALSE(Edges().Exists());
    EXPECT_EQ(static_cast<int32_t>(Own()["DisableLaser"]), 0);
    // With the motor in the table the typed position is where it goes.
    Own()["DisableLaser"] = 1;
    Edges()["Name"] = "Kept";
    Edges()["Mode"] = VQMM_SIMULATED;
    Edges()["Af"] = 1.0;
    Press(field);
    EXPECT_DOUBLE_EQ(static_cast<double>(position), 500.0);
    EXPECT_EQ(static_cast<int32_t>(Own()["DisableLaser"]), 1);
}

// The service switch and, only while DisableLaser is exactly 1, its "Init" button.
TEST_F(QuintarModules, ServiceOptionsShowTheSwitchAndInitOnlyForOne) {
    Start();
    const int32_t module = static_cast<int32_t>(GetHash("VQMiniModules"));
    constexpr int32_t kDisableLaser = 20, kInitEdges = 21;  // the module's command numbers
    for (const int32_t value : {0, 1, 2}) {
        Own()["DisableLaser"] = value;
        const Recorder panel = Build("ServiceOptionsGUI");
        ASSERT_NE(panel.Find(VQW_KIND_FRAME, "Service options"), nullptr) << value;
        EXPECT_EQ(panel.Texts(VQW_KIND_LABEL), (std::vector<std::string>{"Show Edges motor"})) << value;
        const auto* box = panel.Find(VQW_KIND_CHECK, "");
        ASSERT_NE(box, nullptr) << value;
        EXPECT_EQ(box->a, 1) << "the check box flips bit 0";
        EXPECT_EQ(box->p1, kDisableLaser);
        EXPECT_EQ(box->key, static_cast<int32_t>(
                                GetHash("&CVQMiniModulesManager::Oper,GetParam_(VQI_DISABLE_LASER),GetParam_()") +
                                module));
        const auto* init = panel.Find(VQW_KIND_BUTTON, "Init");
        EXPECT_EQ(init != nullptr, value == 1) << value;
        if (init) {
            EXPECT_EQ(init->p1, kInitEdges);
            EXPECT_EQ(init->key,
                      static_cast<int32_t>(
                          GetHash("&CVQMiniModulesManager::Oper,GetParam_(VQI_INIT_EDGES),GetParam_()") + module));
        }
        EXPECT_TRUE(panel.Balanced()) << value;
    }
    // The other instrument family shows the panel too.
    w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"]["Values"][0] =
        static_cast<double>(static_cast<int32_t>(GetHash("VQVessarZelt")));
    EXPECT_NE(Build("ServiceOptionsGUI").Find(VQW_KIND_FRAME, "Service options"), nullptr);
    // An instrument value of no known instrument, or past the 32-bit range: no panel at all.
    for (const double value : {0.0, static_cast<double>(static_cast<int32_t>(GetHash("VQSim"))), 1e12, -1e12}) {
        w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"]["Values"][0] = value;
        EXPECT_TRUE(Build("ServiceOptionsGUI").widgets.empty()) << value;
    }
}

// The service-options panel row by row: a first pass creates the frame's
// state word and DisableLaser with 0; a closed frame keeps its bit; the skin
// with expanders on the left gives the expander its other flags.
TEST_F(QuintarModules, ServiceOptionsDeclareTheirRowsAndCreateTheirNodes) {
    using kestrola::acquisition_testing::RowRecorder;
    Start();
    const int32_t key = static_cast<int32_t>(GetHash("VQMiniModules"));
    ASSERT_FALSE(Own()["DisableLaser"].Exists());
    const auto lines = [&] { return BuildHook<RowRecorder>(*w.world, w.Ctx(), "ServiceOptionsGUI", 0).Lines(key); };
    EXPECT_EQ(lines(), (std::vector<std::string>{"7 0x188400 1 Service options", "(", "18 0x80004 0 Plus", ")",
                                                 "(", "6 0 3 +488", "(", "5 0 0 Show Edges motor", "9 0 1", ")",
                                                 ")"}));
    ASSERT_TRUE(Own()["DisableLaser"].Exists()) << "created on the first pass";
    EXPECT_EQ(static_cast<int32_t>(Own()["DisableLaser"]), 0);
    const CVQVar state = Data()["Widgets"][key]["ServiceOptions"];
    EXPECT_EQ(static_cast<int32_t>(state), 0x180400);

    state = 0x10000003;  // opened, hidden bit kept; other bits are not the frame's
    Own()["DisableLaser"] = 1;
    w.Config()["Setup"]["Custom"]["Skin"] = 1;
    w.Config()["Setup"]["Custom"]["SkinMode"][1] = VQ_SKIN_LEFT_EXPANDERS;
    EXPECT_EQ(lines(), (std::vector<std::string>{"7 0x10188000 1 Service options", "(", "18 0x80005 0 Plus", ")",
                                                 "(", "6 0 3 +488", "(", "5 0 0 Show Edges motor", "9 0 1",
                                                 "4 0 0 Init", ")", ")"}));
}

TEST_F(QuintarModules, ParkMotorsAskedAtTheNextStart) {
    Start();
    MySetup()["ParkMotor"]["ServiceEdges"] = 500;
    const Recorder panel = Build("ParkMotorsGUI");
    Press(panel.Find(VQW_KIND_BUTTON, "Park Motors"));
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Common"]["MotorPos"]["ServiceEdges"]["VQQuintar"]),
              500);
    EXPECT_EQ(static_cast<int32_t>(MySetup()["MotorsParked"]), 1);
    ASSERT_FALSE(Asked().empty());
    EXPECT_EQ(
        Asked().back(),
        "Motors parked|Motors are now parked. A warning message will be displayed on next startup");
    // With the laser already blocked the guard leaves the block and the
    // edges switch alone.
    Own()["DisableLaser"] = 1;
    MySetup()["MotorsParked"] = 0;
    Press(panel.Find(VQW_KIND_BUTTON, "Park Motors"));
    EXPECT_EQ(static_cast<int32_t>(Own()["DisableLaser"]), 1);
    EXPECT_FALSE(Edges().Exists()) << "command 20 was not run";
    EXPECT_EQ(static_cast<int32_t>(MySetup()["MotorsParked"]), 1);
}

TEST_F(MiniModules, PanelsOfOtherInstrumentsStayAway) {
    Start();
    EXPECT_TRUE(Build("ParkMotorsGUI").widgets.empty()) << "not a Quintar";
    EXPECT_TRUE(Build("ServiceOptionsGUI").widgets.empty());
    EXPECT_TRUE(Build("EdgeAngleGUI").widgets.empty()) << "no edge filter motors";
    EXPECT_TRUE(Build("NormalizeProfileGUI").widgets.empty()) << "no active map";
    EXPECT_NE(Build("SpectrumIntensitiesGUI").Find(VQW_KIND_FRAME, "Spectrum intensities"),
              nullptr);
}

TEST_F(MiniModules, ApplyCoeffAsksOnlyForALargeChangeAndNoTakesTheEditBack) {
    Start();
    const struct {
        double current, typed;
        int32_t answer;
        bool asked;
        double applied;
    } cases[] = {
        {100, 100.5, IDNO, false, 100.5},  // 0.5 % exactly: no question
        {100, 100.6, IDYES, true, 100.6},
        {100, 100.6, IDNO, true, 100},
        {0, 0.1, IDYES, true, 0.1},
    };
    for (const auto& c : cases) {
        w.prompt.ClearLog();
        w.prompt.SetFixedAnswer(c.answer);
        w.Instrument()["Af"][0] = c.current;
        Own()["BckCoeff"] = -1.0;
        const Recorder panel =
            Build("SafeOffsetKoeffGUI");  // loads the instrument's value into the field
        const Recorder::Widget* field = nullptr;
        for (const auto& widget : panel.widgets)
            if (widget.kind == VQW_KIND_EDIT && widget.a == 5) field = &widget;
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(static_cast<double>(field->node), c.current);
        field->node = c.typed;
        Press(panel.Find(VQW_KIND_BUTTON, "Apply"));
        EXPECT_EQ(!Asked().empty(), c.asked) << c.typed;
        EXPECT_DOUBLE_EQ(static_cast<double>(w.Instrument()["Af"][0]), c.applied) << c.typed;
        if (c.answer == IDNO && c.asked) {
            EXPECT_EQ(static_cast<double>(Own()["tmpCoeff"]), c.current);
            EXPECT_EQ(static_cast<double>(Own()["BckCoeff"]), c.current);
        }
    }
    w.prompt.SetFixedAnswer(0);
}

TEST_F(MiniModules, OffsetButtonsShiftTheCurrentGratingByOne) {
    Start();
    const Recorder panel = Build("SafeOffsetKoeffGUI");
    Press(panel.Find(VQW_KIND_BUTTON, ">"));
    Press(panel.Find(VQW_KIND_BUTTON, ">"));
    Press(panel.Find(VQW_KIND_BUTTON, "<"));
    EXPECT_EQ(static_cast<int32_t>(w.Instrument()["Df"][0]), 13);
}

TEST_F(MiniModules, SetSourceAnsweredNoFlipsTheBoxBack) {
    Start();
    const CVQVar mode = Motor("Grating")["Mode"];
    const Recorder panel = Build("MotorsICSGUI");
    EXPECT_EQ(panel.Texts(VQW_KIND_LABEL), (std::vector<std::string>{"Grating", "Laser"}));
    const Recorder::Widget* source = nullptr;
    for (const auto& widget : panel.widgets)
        if (widget.kind == VQW_KIND_CHECK && widget.p1 == 22 && widget.p2 == 0) source = &widget;
    ASSERT_NE(source, nullptr);
    // The box was set from the Mode bit; the click clears it, the user declines.
    source->node = 0;
    w.prompt.SetFixedAnswer(IDNO);
    Press(source);
    EXPECT_EQ(static_cast<int32_t>(source->node), 1);
    EXPECT_EQ(static_cast<int32_t>(mode) & 0x10000, 0x10000);
    // Confirmed: the Mode bit follows the box.
    source->node = 0;
    w.prompt.SetFixedAnswer(IDYES);
    Press(source);
    EXPECT_EQ(static_cast<int32_t>(source->node), 0);
    EXPECT_EQ(static_cast<int32_t>(mode) & 0x10000, 0);
    w.prompt.SetFixedAnswer(0);
}

// The grid of three columns under its identity, headers without tips, and in
// each row the label and the source and response boxes, each box bound to its
// own column's entry of the table index, with no tip and no text.
TEST_F(MiniModules, TheIcsGridBindsEachBoxToItsOwnColumnEntry) {
    Motor("Grating")["Mode"] = 0x10000;
    Motor("Grating")["Name"] = "Gratings";
    Motor("Laser")["Mode"] = 2;
    Motor("Laser")["Name"] = "Lasers";
    Start();
    const CVQVar ics = Own()["ICS"];
    EXPECT_EQ(static_cast<int32_t>(ics["Source"][0]), 1) << "from the Mode bit at start-up";
    EXPECT_EQ(static_cast<int32_t>(ics["Response"][1]), 0);
    // Values to tell every entry apart.
    for (int32_t i = 0; i < 9; ++i) {
        ics["Source"][i] = 10 + i;
        ics["Response"][i] = 20 + i;
    }
    const uint32_t m = static_cast<uint32_t>(GetHash("VQMiniModules"));
    const Recorder panel = Build("MotorsICSGUI");
    const auto grid = std::find_if(panel.widgets.begin(), panel.widgets.end(),
                                   [](const auto& w) { return w.kind == VQW_KIND_GRID; });
    ASSERT_NE(grid, panel.widgets.end());
    EXPECT_EQ(static_cast<uint32_t>(grid->layout), m + 873);
    EXPECT_EQ(grid->a, 3);
    EXPECT_EQ(grid->flags, 0u);
    struct Want {
        int32_t kind;
        std::string text;
        int32_t value;  // the box's bound entry, -1 for no node
        int32_t command, index;
    };
    const Want rows[] = {
        {VQW_KIND_SMALL_LABEL, "Motor", -1, 0, 0},    {VQW_KIND_SMALL_LABEL, "Source", -1, 0, 0},
        {VQW_KIND_SMALL_LABEL, "Response", -1, 0, 0}, {VQW_KIND_LABEL, "Gratings", -1, 0, 0},
        {VQW_KIND_CHECK, "", 10, 22, 0},              {VQW_KIND_CHECK, "", 20, 23, 0},
        {VQW_KIND_LABEL, "Lasers", -1, 0, 0},         {VQW_KIND_CHECK, "", 11, 22, 1},
        {VQW_KIND_CHECK, "", 21, 23, 1},              {VQW_KIND_CLOSE_GROUP, "", -1, 0, 0},
        {VQW_KIND_CLOSE_GROUP, "", -1, 0, 0},
    };
    const size_t first = static_cast<size_t>(grid - panel.widgets.begin()) + 2;  // past the grid's group
    ASSERT_EQ(panel.widgets.size(), first + std::size(rows));
    for (size_t k = 0; k < std::size(rows); ++k) {
        SCOPED_TRACE(k);
        const auto& w = panel.widgets[first + k];
        const Want& want = rows[k];
        EXPECT_EQ(w.kind, want.kind);
        EXPECT_EQ(w.text, want.text);
        EXPECT_EQ(w.tip, "");
        EXPECT_EQ(w.hasNode, want.value >= 0);
        if (want.value >= 0) {
            EXPECT_EQ(static_cast<int32_t>(w.node), want.value);
            EXPECT_EQ(w.flags, 0u);
            EXPECT_EQ(w.a, 1);
            EXPECT_EQ(w.p1, want.command);
            EXPECT_EQ(w.p2, want.index);
        }
    }
}

// The row follows the motor's current position, as its selector names it:
// the label and the hiding bit come from that position's entry, not the first.
TEST_F(MiniModules, IcsRowsReadTheMotorsCurrentPosition) {
    Motor("Laser")["Mode"] = 1;  // position 0: not fitted
    Motor("Laser")["Name"] = "First";
    const CVQVar second = w.Config()["Hardware"]["Motors"]["Laser"]["Second"];
    second["Mode"] = 0x20000;
    second["Name"] = "Second";
    const int32_t selector = static_cast<int32_t>(GetHash("LaserSelector"));
    w.Config()["Hardware"]["Selectors"]["Laser"] = selector;
    Start();
    struct Case {
        int32_t position;
        std::vector<std::string> labels;
    } const cases[] = {{1, {"Second"}}, {0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        w.Config()["Common"]["MotorPos"][selector]["Current"] = c.position;
        const Recorder panel = Build("MotorsICSGUI");
        std::vector<std::string> labels = panel.Texts(VQW_KIND_LABEL);
        labels.erase(std::remove(labels.begin(), labels.end(), "Grating"), labels.end());
        EXPECT_EQ(labels, c.labels);
    }
}

// A row per table motor whose current position has bit 0 of its Mode clear,
// in table order; its boxes carry the table index, also when motors before
// it have no row, and one command key serves every box of a column.
TEST_F(MiniModules, IcsRowsFollowTheTableAndCarryTheTableIndex) {
    Motor("Grating")["Mode"] = 0x10000 | 1;  // ICS bit set, but not fitted
    Motor("Laser")["Mode"] = 0x20000 | 3;
    Motor("AFM")["Mode"] = 2;
    Motor("AFM")["Name"] = "Tip";
    Motor("Detector")["Mode"] = 0x10000;  // no Name: an empty label
    Start();
    const Recorder panel = Build("MotorsICSGUI");
    EXPECT_EQ(panel.Texts(VQW_KIND_SMALL_LABEL),
              (std::vector<std::string>{"Motor", "Source", "Response"}));
    EXPECT_EQ(panel.Texts(VQW_KIND_LABEL), (std::vector<std::string>{"", "Tip"}));
    const int32_t module = static_cast<int32_t>(GetHash("VQMiniModules"));
    const auto key = [&](const char* constant) {
        const std::string text =
            std::string("&CVQMiniModulesManager::Oper,GetParam_(") + constant + "),GetParam_(i)";
        return static_cast<int32_t>(GetHash(text.c_str()) + static_cast<uint32_t>(module));
    };
    std::vector<std::array<int32_t, 2>> boxes;
    for (const auto& widget : panel.widgets) {
        if (widget.kind != VQW_KIND_CHECK) continue;
        boxes.push_back({widget.p1, widget.p2});
        EXPECT_EQ(widget.key, key(widget.p1 == 22 ? "VQI_SET_SOURCE" : "VQI_SET_RESPONSE"));
        EXPECT_EQ(widget.a, 1);
    }
    EXPECT_EQ(boxes, (std::vector<std::array<int32_t, 2>>{{22, 3}, {23, 3}, {22, 8}, {23, 8}}));
}

TEST_F(MiniModules, IdleWritesAChangedCalibrationOnceAfter180Seconds) {
    Start();
    Data()["Info"]["Modules"] = 0;
    w.Instrument()["Df"][0] = 14;
    w.clock.advance(std::chrono::seconds(179));
    Idle();
    EXPECT_EQ(static_cast<double>(Own()["BACKUP_SP_DFC"][0]), 12.0) << "not yet";
    w.clock.advance(std::chrono::seconds(2));
    Idle();
    EXPECT_EQ(static_cast<double>(Own()["BACKUP_SP_DFC"][0]), 14.0);
    std::vector<std::filesystem::path> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(w.folder))
        if (entry.path().filename() == "VQConfig.ini") written.push_back(entry.path());
    ASSERT_EQ(written.size(), 1u);
    std::filesystem::remove(written[0]);
    // Unchanged since: the next check writes nothing.
    w.clock.advance(std::chrono::seconds(181));
    Idle();
    EXPECT_FALSE(std::filesystem::exists(written[0]));
}

// The park entry names the motor shown: "Filter" shows "FilterV" while the
// current "FilterV" entry is switched on (bit 0 of its Mode clear), and only
// "ServiceEdge", in any case, reads the laser; the position is read in raw
// steps once more than 3 s have passed.
TEST_F(MiniModules, IdleShowsTheParkMotorItsEntryNamesEveryThreeSeconds) {
    Start();
    const struct {
        const char* motor;
        int32_t steps;
    } motors[] = {{"Filter", 11}, {"FilterV", 22}, {"ServiceEdges", 33}, {"Laser", 44}};
    for (const auto& m : motors) {
        if (!Motor(m.motor)["Mode"].Exists()) Motor(m.motor)["Mode"] = VQMM_SIMULATED;
        w.Config()["Common"]["MotorPos"][m.motor]["VQSim"] = m.steps;
    }
    const struct {
        const char* entry;
        int32_t filterVMode;  // -1: no "FilterV" motor
        int32_t shown;
    } cases[] = {{"Filter", VQMM_SIMULATED, 22},       {"Filter", -1, 11},
                 {"ServiceEdges", VQMM_SIMULATED, 33}, {"filter", VQMM_SIMULATED | 1, 11},
                 {"serviceEDGE", VQMM_SIMULATED, 44}};  // each shows another position
    MySetup()["SELECTED_PARK_MOTOR"] = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        MySetup()["PARK_MOTOR_LIST"][1] = c.entry;
        if (c.filterVMode < 0)
            w.Config()["Hardware"]["Motors"]["FilterV"].Remove(1);
        else
            Motor("FilterV")["Mode"] = c.filterVMode;
        MySetup()["ParkMotorPosition"] = -1.0;
        w.clock.advance(std::chrono::seconds(3));
        Idle();
        EXPECT_EQ(static_cast<double>(MySetup()["ParkMotorPosition"]), -1.0) << "not yet";
        w.clock.advance(std::chrono::milliseconds(1));
        Idle();
        EXPECT_EQ(static_cast<double>(MySetup()["ParkMotorPosition"]), c.shown);
    }
}

// The scan motor's position is written only when the motor moved, so a value
// typed into the field stays until then; outside the service mode neither
// field is touched.
TEST_F(MiniModules, IdleWritesTheScanMotorsPositionOnlyWhenItMoved) {
    w.SetLinear("Slit", 0.5, 100);
    Start();
    MySetup()["SELECTED_MOTOR"] = 2;  // "Slit"
    MySetup()["MOTOR_UNIT"] = 0;
    Idle();
    EXPECT_NEAR(static_cast<double>(MySetup()["MotorPosition"]), w.Position("Slit"), 1e-9);
    MySetup()["MotorPosition"] = 50.0;
    Idle();
    EXPECT_EQ(static_cast<double>(MySetup()["MotorPosition"]), 50.0) << "the typed value stays";
    w.Config()["Common"]["MotorPos"]["Slit"]["VQSim"] = 300;
    Data()["Info"]["Modules"] = 0;
    MySetup()["ParkMotorPosition"] = -1.0;
    w.clock.advance(std::chrono::seconds(4));
    Idle();
    EXPECT_EQ(static_cast<double>(MySetup()["MotorPosition"]), 50.0) << "outside the service mode";
    EXPECT_EQ(static_cast<double>(MySetup()["ParkMotorPosition"]), -1.0);
    Data()["Info"]["Modules"] = 2;
    Idle();
    EXPECT_NEAR(static_cast<double>(MySetup()["MotorPosition"]), 150.0, 1e-9) << "the motor moved";
}

TEST_F(MiniModules, ACalibrationIsSavedWhileTheReferenceSpectrumCannotBeRead) {
    Start();
    // The service mode on, and a reference whose values are gone (closed):
    // the measurement fails at every run, the calibration is still saved.
    const int32_t reference = NewData({}, 2);  // no values to read
    Data()["ActDataType"]["Spectrum"] = reference;
    Own()["IntensityValues"][0] = 9.0;
    w.Instrument()["Df"][0] = 14;
    w.Instrument()["Af"][0] = 101.5;
    w.clock.advance(std::chrono::seconds(181));
    Idle();
    EXPECT_EQ(static_cast<double>(Own()["IntensityValues"][0]), 0.0)
        << "the measurement was tried and failed";
    EXPECT_EQ(static_cast<double>(Own()["BACKUP_SP_DFC"][0]), 14.0);
    EXPECT_EQ(static_cast<double>(Own()["BACKUP_SP_AFC"][0]), 101.5);
    bool written = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(w.folder))
        written = written || entry.path().filename() == "VQConfig.ini";
    EXPECT_TRUE(written);
}

// The service block keeps the positions only while no run holds the
// motors: core state bit 1 clear, or bit 2 set beside it.
TEST_F(MiniModules, IdleKeepsThePositionsOnlyWhileNoRunHoldsTheMotors) {
    w.SetLinear("Slit", 0.5, 100);
    Start();
    MySetup()["SELECTED_MOTOR"] = 2;  // "Slit"
    MySetup()["MOTOR_UNIT"] = 0;
    const struct {
        int32_t state;
        bool kept;
    } cases[] = {{0, true}, {2, false}, {6, true}, {4, true}};
    int32_t steps = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), c.state, ~c.state & 6, nullptr, nullptr,
                          nullptr, nullptr);
        steps += 20;  // the motor moved since the last run
        w.Config()["Common"]["MotorPos"]["Slit"]["VQSim"] = steps;
        MySetup()["MotorPosition"] = -1.0;
        Idle();
        EXPECT_NEAR(static_cast<double>(MySetup()["MotorPosition"]), c.kept ? steps * 0.5 : -1.0,
                    1e-9);
    }
}

// The calibration check waits while the call is held (bit 0x100 of its
// state word) and saves at the first run after.
TEST_F(MiniModules, ACalibrationWaitsWhileTheCallIsHeld) {
    Start();
    Data()["Info"]["Modules"] = 0;
    w.Instrument()["Df"][0] = 14;
    w.clock.advance(std::chrono::seconds(181));
    w.Ctx()->m_pStopWord->fetch_or(0x100);
    Idle();
    w.Ctx()->m_pStopWord->fetch_and(~0x100u);
    EXPECT_EQ(static_cast<double>(Own()["BACKUP_SP_DFC"][0]), 12.0) << "held";
    Idle();
    EXPECT_EQ(static_cast<double>(Own()["BACKUP_SP_DFC"][0]), 14.0);
}

// A share is measured again only when its own spectrum changes, and only
// against a reference with a value above 0.
TEST_F(MiniModules, SharesFollowTheirOwnSpectrumAndNeedAReferenceAbove0) {
    Start();
    const int32_t reference = NewData({10, 200, 30}, 3);
    const int32_t other = NewData({1, 50, 3}, 3);
    const CVQVar area = Data()["Areas"]["Spectrum"];
    Data()["ActArea"] = area.GetID();
    area["Datas"].Remove(-1);
    area["Datas"][0]["ID"] = reference;
    area["Datas"][1]["ID"] = other;
    Data()["ActDataType"]["Spectrum"] = reference;
    const auto refill = [&](int32_t id, std::vector<float> values) {
        BlockAccess y(Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                      static_cast<int32_t>(values.size()));
        std::copy(values.begin(), values.end(), y.floats());
    };
    const CVQVar values = Own()["IntensityValues"];
    EXPECT_EQ(Idle(), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(values[1]), 25.0);
    refill(reference, {1, 100, 1});
    Idle();
    EXPECT_DOUBLE_EQ(static_cast<double>(values[0]), 100.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(values[1]), 25.0) << "only the reference changed";
    refill(reference, {0, 0, 0});
    refill(other, {1, 80, 3});
    Idle();
    EXPECT_DOUBLE_EQ(static_cast<double>(values[0]), 0.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(values[1]), 25.0) << "no share of a reference of 0";
    refill(reference, {1, 160, 1});
    refill(other, {1, 40, 3});
    Idle();
    EXPECT_DOUBLE_EQ(static_cast<double>(values[1]), 25.0);
}

TEST_F(MiniModules, LauncherShowsTheCalibrationFrameOnlyOutsideTheServiceMode) {
    Start();
    w.Load("VQMaintenanceLauncher");
    Data()["Info"]["Modules"] = 0;
    const Recorder off = Build("RightService");
    ASSERT_NE(off.Find(VQW_KIND_FRAME, "Instrument calibration"), nullptr);
    EXPECT_NE(off.Find(VQW_KIND_LABEL, "Offset shift"), nullptr);
    EXPECT_NE(off.Find(VQW_KIND_BUTTON, "Apply"), nullptr)
        << "not a Quintar: the coefficient row too";
    EXPECT_EQ(off.WithImage("Plus", VQW_KIND_COLLAPSE)->flags, 0x80004u);
    EXPECT_EQ(off.WithImage("Cutb", VQW_KIND_FOLD_IMAGE)->flags, 0x80005u);
    EXPECT_EQ(off.Find(VQW_KIND_FRAME, "Motor Scan"), nullptr);
    // The service mode: no launcher frame, the service panels in full.
    Data()["Info"]["Modules"] = 2;
    const Recorder on = Build("RightService");
    EXPECT_EQ(on.WithImage("Cutb", VQW_KIND_FOLD_IMAGE), nullptr);
    EXPECT_NE(on.Find(VQW_KIND_FRAME, "Motor Scan"), nullptr);
    EXPECT_NE(on.Find(VQW_KIND_FRAME, "ICS motors"), nullptr);
}

// The launcher's frame header by the skin: expander and fold picture in the
// title row, both in a row of their own where the skin puts expanders on the
// left, the expander alone where that skin also has no header picture.
TEST_F(MiniModules, TheLaunchersHeaderFollowsTheSkin) {
    using kestrola::acquisition_testing::FrameOpeningUnderSkin;
    Start();
    w.Load("VQMaintenanceLauncher");
    Data()["Info"]["Modules"] = 0;
    const struct {
        int32_t skinMode;
        const char* header;
    } cases[] = {
        {0, "(+80004x80005)"},
        {VQ_SKIN_NO_HEADER_PICTURE, "(+80004)"},
        {VQ_SKIN_LEFT_EXPANDERS, "(G(+80000x80000)"},
        {VQ_SKIN_LEFT_EXPANDERS | VQ_SKIN_NO_HEADER_PICTURE, "(+80005)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skinMode);
        EXPECT_EQ(FrameOpeningUnderSkin(*w.world, w.Ctx(), "RightService", 0, c.skinMode),
                  std::string("F'Instrument calibration'") + c.header);
    }
}

// Without the service panels the launcher's frame stands empty; it takes
// over only the folded and hidden bits of its state, and a left-expander
// skin's header row has the launcher's own identity.
TEST_F(MiniModules, TheLaunchersFrameStandsAloneWithItsOwnStateBits) {
    using kestrola::acquisition_testing::RowRecorder;
    w.Load("VQMaintenanceLauncher");
    Data()["Info"]["Modules"] = 0;
    const int32_t key = static_cast<int32_t>(GetHash("VQMaintenanceLauncher"));
    const CVQVar word = Data()["Widgets"][key][GetHash("Instrument calibration")];
    const auto lines = [&] {
        return BuildHook<RowRecorder>(*w.world, w.Ctx(), "RightService", 0).Lines(key);
    };
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"7 0x8400 1 Instrument calibration", "(",
                                        "18 0x80004 0 Plus", "44 0x80005 0 Cutb", ")", "(", ")"}));
    EXPECT_EQ(static_cast<int32_t>(word), 0x400) << "closed at first";
    const CVQVar custom = w.Config()["Setup"]["Custom"];
    custom["Skin"] = 1;
    custom["SkinMode"][1] = VQ_SKIN_LEFT_EXPANDERS;
    word = 0x10010400;
    EXPECT_EQ(lines(), (std::vector<std::string>{"7 0x18400 1 Instrument calibration", "(",
                                                 "6 0x40000005 100 +43", "(", "18 0x80000 0 Plus",
                                                 "44 0x80000 0 Cutb", ")", ")", "(", ")"}));
}

// A request under the launcher's own name after its start-up call (a
// script's call without parameters) registers nothing again: one frame.
TEST_F(MiniModules, ALaterCallUnderTheLaunchersOwnNameRegistersNothing) {
    Start();
    w.Load("VQMaintenanceLauncher");
    Data()["Info"]["Modules"] = 0;
    EXPECT_EQ(w.Root().CallModule("VQMaintenanceLauncher", "VQMaintenanceLauncher", nullptr,
                                  w.Ctx(), 0),
              E_NOTIMPL);
    const Recorder panel = Build("RightService");
    size_t frames = 0;
    for (const auto& widget : panel.widgets)
        frames += widget.kind == VQW_KIND_FRAME && widget.text == "Instrument calibration";
    EXPECT_EQ(frames, 1u);
}

TEST_F(MiniModules, DiodePanelFollowsTheDiodePosition) {
    Start();
    const CVQVar diode = w.Config()["Hardware"]["Motors"]["Diode"]["VQSim"];
    const struct {
        int32_t mode;  // -1: no diode entry
        const char* title;
        size_t radios;
        bool buttons;
    } cases[] = {{0, "Diode", 4, true},
                 {4, "Diode", 2, true},
                 {1, "Shutter", 2, false},
                 {-1, "Shutter", 2, false}};
    for (const auto& c : cases) {
        if (c.mode < 0)
            diode.Remove(1);
        else
            diode["Mode"] = c.mode;
        // Both variants keep the one state word (a collapsed frame stays collapsed).
        const CVQVar word = Data()["Widgets"]["VQMiniModules"]["Diode"];
        word = 0x10180400;
        const Recorder panel = Build("DiodeGUI");
        const auto* frame = panel.Find(VQW_KIND_FRAME, c.title);
        ASSERT_NE(frame, nullptr) << c.mode;
        EXPECT_EQ(frame->flags, 0x10000000u | 0x188000u | 0x400u) << c.mode;
        frame->node = 0x180000 + c.mode + 1;
        EXPECT_EQ(static_cast<int32_t>(word), 0x180000 + c.mode + 1) << c.mode;
        const auto* expander = panel.Find(VQW_KIND_COLLAPSE, "");
        ASSERT_NE(expander, nullptr) << c.mode;
        EXPECT_EQ(static_cast<int32_t>(expander->node), 0x180000 + c.mode + 1) << c.mode;
        EXPECT_EQ(panel.Texts(VQW_KIND_RADIO).size(), c.radios) << c.mode;
        EXPECT_EQ(panel.Find(VQW_KIND_BUTTON, "Move to diode position") != nullptr, c.buttons)
            << c.mode;
    }
}

TEST_F(MiniModules, EdgeAngleStepsFromTheStoredPosition) {
    for (const char* edge : {"Edge42", "Edge41"}) w.SetLinear(edge, 1.0, 1500);
    Start();
    MySetup()["EdgeAnglePosition"] = 42;  // a stale value from an earlier session
    const Recorder panel = Build("EdgeAngleGUI");
    ASSERT_NE(panel.Find(VQW_KIND_FRAME, "Edge angle"), nullptr);
    EXPECT_EQ(static_cast<int32_t>(MySetup()["EdgeAnglePosition"]), 1500)
        << "refreshed from the motor";
    MySetup()["EdgeAngleInc"] = 20;
    Press(panel.Find(VQW_KIND_BUTTON, "<"));
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Common"]["MotorPos"]["Edge42"]["VQSim"]), 1480);
    Press(panel.Find(VQW_KIND_BUTTON, ">"));
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Common"]["MotorPos"]["Edge42"]["VQSim"]), 1520)
        << "both presses start from the stored 1500";
    // A typed position moves the filter there; the next pass shows where it is.
    const Recorder::Widget* field = nullptr;  // the field bound to "move to the typed position"
    for (const Recorder::Widget& e : panel.widgets)
        if (e.kind == VQW_KIND_EDIT && e.p1 == 26) field = &e;
    ASSERT_NE(field, nullptr);
    MySetup()["EdgeAnglePosition"] = 1600;
    Press(field);
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Common"]["MotorPos"]["Edge42"]["VQSim"]), 1600);
    // Without an increment the step buttons go to the stored position.
    MySetup()["EdgeAngleInc"].Remove(1);
    MySetup()["EdgeAnglePosition"] = 1550;
    Press(panel.Find(VQW_KIND_BUTTON, ">"));
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Common"]["MotorPos"]["Edge42"]["VQSim"]), 1550);
    // The next pass shows where the motor is; one that finds it unmoved
    // leaves a typed value alone.
    Build("EdgeAngleGUI");
    EXPECT_EQ(static_cast<int32_t>(MySetup()["EdgeAnglePosition"]), 1550);
    EXPECT_EQ(static_cast<int32_t>(MySetup()["EdgeAngleInc"]), 1) << "set again when it has no value";
    MySetup()["EdgeAnglePosition"] = 1700;
    Build("EdgeAngleGUI");
    EXPECT_EQ(static_cast<int32_t>(MySetup()["EdgeAnglePosition"]), 1700);
    // Saving keeps the position for the laser's place, once confirmed.
    const Recorder::Widget* save = nullptr;
    for (const Recorder::Widget& e : panel.widgets)
        if (e.p1 == 27 && e.method) save = &e;
    ASSERT_NE(save, nullptr);
    const int32_t laser = static_cast<int32_t>(
        w.world->Root().MoveMotor("Laser", w.Ctx(), VQMF_STEPS, nullptr, nullptr));
    const CVQVar steps = w.Config()["Hardware"]["Motors"]["Edge42"]["VQSim"]["STEPS"];
    w.prompt.SetFixedAnswer(IDNO);
    Press(save);
    EXPECT_FALSE(steps.Exists());
    w.prompt.SetFixedAnswer(IDYES);
    Press(save);
    EXPECT_EQ(static_cast<double>(steps[laser]), 1700.0);
    EXPECT_EQ(steps.GetSize(), 1) << "only the laser's own place";
    w.prompt.SetFixedAnswer(0);
    // An edge cut that is present hides the panel.
    w.SetLinear("EdgeCut", 1.0, 0);
    EXPECT_TRUE(Build("EdgeAngleGUI").widgets.empty());
}

// The panel needs both edge filters present and the edge cut and the
// measurement motor absent (a missing motor reads Mode 1); then it declares
// its rows in order, each button and the position field under the key of its
// command text, the increment field bound to nothing.
TEST_F(MiniModules, TheEdgeAnglePanelFollowsTheMotorTableAndDeclaresItsRows) {
    using kestrola::acquisition_testing::RowRecorder;
    for (const char* edge : {"Edge42", "Edge41"}) w.SetLinear(edge, 1.0, 1500);
    Start();
    const struct {
        const char* motor;
        int32_t mode;
        bool shown;
    } cases[] = {{"Edge42", 1, false},   {"Edge42", 0x21, false}, {"Edge41", 1, false},
                 {"EdgeCut", 0, false},   {"EdgeCut", 1, true},    {"Measurement", 0x20, false},
                 {"Measurement", 1, true}, {"Edge42", 0x20, true}};
    for (const auto& c : cases) {
        const CVQVar mode = Motor(c.motor)["Mode"];
        const bool existed = mode.Exists();
        const int32_t kept = mode.Get(0);
        mode = c.mode;
        EXPECT_EQ(Build("EdgeAngleGUI").Find(VQW_KIND_FRAME, "Edge angle") != nullptr, c.shown)
            << c.motor << " " << c.mode;
        if (existed)
            mode = kept;
        else
            Motor(c.motor).Remove(1);
    }

    const int32_t key = static_cast<int32_t>(GetHash("VQMiniModules"));
    const std::vector<std::string> expected = {
        "7 0x188400 1 Edge angle", "(", "18 0x80004 0 Plus", ")", "(", "6 0 6 +608", "(", "4 0x1 0 <",
        "8 0x8000001 4", "4 0x1 0 >", "5 0 0 Inc.", "8 0x8000001 4", ")", "4 0x1 0 Save", ")"};
    EXPECT_EQ(BuildHook<RowRecorder>(*w.world, w.Ctx(), "EdgeAngleGUI", 0).Lines(key), expected);

    const Recorder panel = Build("EdgeAngleGUI");
    const auto commandKey = [&](const char* constant) {
        const std::string text =
            std::string("&CVQMiniModulesManager::Oper,GetParam_(") + constant + "),GetParam_()";
        return static_cast<int32_t>(GetHash(text.c_str()) + key);
    };
    const struct {
        const char* text;
        int32_t p1;
        const char* constant;
    } buttons[] = {{"<", 24, "VQI_EDGE_ANGLE_BW"}, {">", 25, "VQI_EDGE_ANGLE_FW"}, {"Save", 27, "VQI_EDGE_ANGLE_SAVE"}};
    for (const auto& c : buttons) {
        const Recorder::Widget* widget = panel.Find(VQW_KIND_BUTTON, c.text);
        ASSERT_NE(widget, nullptr) << c.text;
        EXPECT_EQ(std::pair(widget->p1, widget->p2), std::pair(c.p1, 0)) << c.text;
        EXPECT_EQ(widget->key, commandKey(c.constant)) << c.text;
    }
    std::vector<std::pair<bool, int32_t>> edits;  // bound to a method, and its command
    for (const Recorder::Widget& e : panel.widgets)
        if (e.kind == VQW_KIND_EDIT) {
            edits.emplace_back(e.method != nullptr, e.p1);
            if (e.method) {
                EXPECT_EQ(e.key, commandKey("VQI_MOVE_TO_EDGE_ANGLE_POS"));
            }
        }
    EXPECT_EQ(edits, (std::vector<std::pair<bool, int32_t>>{{true, 26}, {false, 0}}));
}

// The step buttons go the way of their sign for every increment the field
// can hold: the most negative one steps "<" forward, not back.
TEST_F(MiniModules, EdgeAngleStepsKeepTheirDirectionAtTheIncrementsEnds) {
    for (const char* edge : {"Edge42", "Edge41"}) w.SetLinear(edge, 1.0, 1500);
    Start();
    const Recorder panel = Build("EdgeAngleGUI");
    ASSERT_NE(panel.Find(VQW_KIND_BUTTON, "<"), nullptr);
    const CVQVar at = w.Config()["Common"]["MotorPos"]["Edge42"]["VQSim"];
    const struct {
        int32_t increment;
        const char* button;
        bool forward;
    } cases[] = {{INT32_MIN, "<", true}, {INT32_MIN, ">", false}, {INT32_MAX, "<", false},
                 {INT32_MAX, ">", true}, {-7, "<", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.increment) + c.button);
        MySetup()["EdgeAnglePosition"] = 1500;
        at = 1500;
        MySetup()["EdgeAngleInc"] = c.increment;
        Press(panel.Find(VQW_KIND_BUTTON, c.button));
        const int32_t now = at;
        if (c.forward)
            EXPECT_GT(now, 1500);
        else
            EXPECT_LT(now, 1500);
    }
}

TEST_F(MiniModules, IntensitiesMeasureTheFirstLineOfEachSpectrumOfTheArea) {
    Start();
    const int32_t reference = NewData({10, 200, 30}, 3);
    const int32_t map = NewData({5, 50, 7, 90, 1, 1}, 3);  // two lines: only the first counts
    const int32_t third = NewData({1, 20, 3}, 3);
    const CVQVar area = Data()["Areas"]["Spectrum"];
    Data()["ActArea"] = area.GetID();
    area["Datas"].Remove(-1);
    const int32_t ids[] = {reference, map, reference, third};  // the reference twice takes no slot
    for (int32_t i = 0; i < 4; ++i) area["Datas"][i]["ID"] = ids[i];
    Data()["ActDataType"]["Spectrum"] = reference;
    EXPECT_EQ(Idle(), 0);
    const CVQVar values = Own()["IntensityValues"];
    EXPECT_DOUBLE_EQ(static_cast<double>(values[0]), 200.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(values[1]), 25.0);  // 50 in percent of 200
    EXPECT_DOUBLE_EQ(static_cast<double>(values[2]), 10.0);
    // Outside the service mode nothing is measured.
    Data()["Info"]["Modules"] = 0;
    values[0] = 7.0;
    Idle();
    EXPECT_DOUBLE_EQ(static_cast<double>(values[0]), 7.0);
}

// The first line is read in the kind the values are kept in: pixels and
// doubles are measured as their numbers, not as floats laid over them; a
// colour pixel's line is its first plane (3-byte and 32-bit pixels once gave
// no line, measured as 0).
TEST_F(MiniModules, IntensitiesReadValuesOfEveryKindAsTheirNumbers) {
    Start();
    const struct {
        int32_t kind;
        double expected;
    } cases[] = {{VQ_GRAY, 200.0}, {VQ_RGB, 200.0}, {VQ_PIXEL, 200.0}, {VQ_DOUBLE, 200.5}, {VQ_FLOAT, 200.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const int32_t data = NewData({1, 1, 1}, 3);
        const CVQVar values = Data()["Datas"][data]["Matrix"]["Axis"][0]["Values"];
        {
            // Two lines of three; the second line's 250 does not count.
            const bool pixels = c.kind == VQ_GRAY || c.kind == VQ_RGB || c.kind == VQ_PIXEL;
            const double numbers[] = {10, pixels ? 200 : 200.5, 30, 250, 1, 1};
            BlockAccess block(values, VQT_NEW_BLOCK, c.kind, 6);
            const int32_t size = c.kind == VQ_RGB ? 3 : c.kind == VQ_PIXEL ? 4 : 1;
            for (int32_t i = 0; i < 6; ++i) {
                // The other planes' bytes are larger than any first-plane value.
                if (pixels)
                    for (int32_t b = 0; b < size; ++b)
                        static_cast<uint8_t*>(block.data())[i * size + b] =
                            static_cast<uint8_t>(b == 0 ? numbers[i] : 254);
                if (c.kind == VQ_DOUBLE) static_cast<double*>(block.data())[i] = numbers[i];
                if (c.kind == VQ_FLOAT) block.floats()[i] = static_cast<float>(numbers[i]);
            }
        }
        Data()["ActDataType"]["Spectrum"] = data;
        EXPECT_EQ(Idle(), 0);
        EXPECT_DOUBLE_EQ(static_cast<double>(Own()["IntensityValues"][0]), c.expected);
    }
}

// A large map kept in the page file is measured from its first line without
// being paged in whole.
TEST_F(MiniModules, AMapInThePageFileIsMeasuredWithoutPagingItIn) {
    Start();
    constexpr int32_t kPoints = 1000, kLines = 200;
    std::vector<float> values(size_t{kPoints} * kLines, 1.0f);
    values[17] = 640.0f;
    values[kPoints + 3] = 9000.0f;  // the second line does not count
    const int32_t map = NewData(values, kPoints);
    const CVQVar block = Data()["Datas"][map]["Matrix"]["Axis"][0]["Values"];
    const auto paged = [&] {
        BlockAccess access(block, VQT_GET_BLOCK_PAGED);
        return access.data() && VQPagingStore::Instance().IsPaged(
                                    BlockHeaderOf(static_cast<const uint8_t*>(access.data())));
    };
    { BlockAccess edit(block, VQT_EDIT_BLOCK_PAGED); }  // kept paged, as large maps are
    ASSERT_TRUE(paged());
    Data()["ActDataType"]["Spectrum"] = map;
    EXPECT_EQ(Idle(), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Own()["IntensityValues"][0]), 640.0);
    EXPECT_TRUE(paged()) << "the map stays in the page file";
}

TEST_F(MiniModules, NormalisationMakesTheValueAtTheProbeTheTarget) {
    Start();
    const int32_t map = NewData({2, 4, 8, 1, 1, 1}, 3);
    Data()["ActDataType"]["Map"] = map;
    const int32_t unit = Data()["Datas"][map]["Matrix"]["Axis"][1]["Type"];
    Data()["Cursors"]["Probe"]["Values"][0][unit][0] = 111.0;  // nearest point: 110
    const Recorder panel = Build("NormalizeProfileGUI");
    ASSERT_NE(panel.Find(VQW_KIND_FRAME, "Normalize Profile"), nullptr);
    const auto* run = panel.WithImage("Run", VQW_KIND_IMAGE);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->key, static_cast<int32_t>(
                            GetHash("&CVQMiniModulesManager::Oper,GetParam_(VQI_NORMALIZE_PROFILE),GetParam_(0)") +
                            GetHash("VQMiniModules")));
    EXPECT_EQ(static_cast<double>(Own()["CursorValue"]), 100.0);
    Own()["CursorValue"] = 1.0;
    Press(panel.WithImage("Run", VQW_KIND_IMAGE));
    EXPECT_EQ(Values(map), (std::vector<float>{0.5f, 1, 2, 1, 1, 1}));
}

// A map whose lines are ordered by a "LookUp" table (logical line -> stored
// line + 1) is normalised on its logical line 0, and the table's entries are
// its line count whatever "MaxRow" says.
TEST_F(MiniModules, NormalisationFollowsTheLookUpTableOfTheMap) {
    Start();
    const int32_t map = NewData({2, 4, 8, 10, 20, 40}, 3);
    Data()["ActDataType"]["Map"] = map;
    const CVQVar data = Data()["Datas"][map];
    {
        BlockAccess table(data["Matrix"]["Axis"][0]["LookUp"], VQT_NEW_BLOCK, VQ_INT, 2);
        static_cast<int32_t*>(table.data())[0] = 2;
        static_cast<int32_t*>(table.data())[1] = 1;
    }
    data["Temp"]["MaxRow"] = -2;
    const int32_t unit = data["Matrix"]["Axis"][1]["Type"];
    Data()["Cursors"]["Probe"]["Values"][0][unit][0] = 111.0;  // nearest point: 110
    const Recorder panel = Build("NormalizeProfileGUI");
    Own()["CursorValue"] = 1.0;
    Press(panel.WithImage("Run", VQW_KIND_IMAGE));
    EXPECT_EQ(Values(map), (std::vector<float>{2, 4, 8, 0.5f, 1, 2}));
}

// Only float blocks are normalised: a map of 8-bit pixels, or an axis of
// doubles, is not read or written as floats (past the end of its block).
TEST_F(MiniModules, NormalisationLeavesBlocksOfOtherKindsAsTheyAre) {
    Start();
    for (const bool pixels : {true, false}) {
        SCOPED_TRACE(pixels ? "8-bit values" : "an axis of doubles");
        const int32_t map = NewData({2, 4, 8}, 3);
        Data()["ActDataType"]["Map"] = map;
        const CVQVar axes = Data()["Datas"][map]["Matrix"]["Axis"];
        const CVQVar node = pixels ? axes[0]["Values"] : axes[1]["Values"];
        const int32_t kind = pixels ? VQ_GRAY : VQ_DOUBLE;
        std::vector<uint8_t> before;
        {
            BlockAccess block(node, VQT_NEW_BLOCK, kind, 3);
            auto* bytes = static_cast<uint8_t*>(block.data());
            const size_t size = pixels ? 3 : 3 * sizeof(double);
            for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(2 * i + 2);
            before.assign(bytes, bytes + size);
        }
        const int32_t unit = axes[1]["Type"];
        Data()["Cursors"]["Probe"]["Values"][0][unit][0] = 111.0;
        const Recorder panel = Build("NormalizeProfileGUI");
        Own()["CursorValue"] = 1.0;
        Press(panel.WithImage("Run", VQW_KIND_IMAGE));
        BlockAccess after(node, VQT_GET_BLOCK);
        ASSERT_EQ(after.kind(), kind);
        EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(after.data()),
                                       static_cast<uint8_t*>(after.data()) + before.size()),
                  before);
        if (!pixels) {
            EXPECT_EQ(Values(map), (std::vector<float>{2, 4, 8}));
        }
    }
}

// The reference row names the current intensity unit; the normalising
// target is written only while it has no value, and the intensity nodes
// are the idle pass's alone.
TEST_F(MiniModules, TheIntensityRowsNameTheUnitAndTheTargetIsWrittenOnce) {
    Start();
    Data()["Info"]["IndexIUnit"] = 1;
    Data()["Info"]["NameIUnits"][1] = "Cnt/sec";
    const Recorder intensities = Build("SpectrumIntensitiesGUI");
    std::vector<std::string> row;
    for (const auto& widget : intensities.widgets)
        if (widget.kind == VQW_KIND_LABEL || widget.kind == VQW_KIND_EDIT) row.push_back(widget.text);
    EXPECT_EQ(row, (std::vector<std::string>{"Reference", "", "Cnt/sec", "2nd spectrum", "", "%", "3rd spectrum",
                                             "", "%"}));
    Data()["Info"]["NameIUnits"][1].Remove(1);
    EXPECT_EQ(Build("SpectrumIntensitiesGUI").Texts(VQW_KIND_LABEL)[1], "") << "no unit name";
    EXPECT_FALSE(Own()["IntensityValues"].Exists());

    const int32_t map = NewData({2, 4, 8, 1, 1, 1}, 3);
    Data()["ActDataType"]["Map"] = map;
    Build("NormalizeProfileGUI");
    EXPECT_EQ(static_cast<double>(Own()["CursorValue"]), 100.0);
    Own()["CursorValue"] = 42.5;
    EXPECT_NE(Build("NormalizeProfileGUI").Find(VQW_KIND_LABEL, "Cursor Value"), nullptr);
    EXPECT_EQ(static_cast<double>(Own()["CursorValue"]), 42.5);
    Data()["Datas"][map].Remove(1);
    EXPECT_TRUE(Build("NormalizeProfileGUI").widgets.empty()) << "the map was closed";
}

// Both panels widget by widget: the frame header with its state word, the
// three-column grid under its identity, the bound fields (no command) and
// the run image under the key of its command.
TEST_F(MiniModules, TheNormaliseAndIntensityPanelsDeclareTheirRowsInOrder) {
    Start();
    const uint32_t m = static_cast<uint32_t>(GetHash("VQMiniModules"));
    const int32_t map = NewData({2, 4, 8, 1, 1, 1}, 3);
    Data()["ActDataType"]["Map"] = map;
    Data()["Info"]["IndexIUnit"] = 1;
    Data()["Info"]["NameIUnits"][1] = "Cnt/sec";
    // What the idle pass would have written, to tell the three fields apart.
    for (int32_t i = 0; i < 3; ++i) Own()["IntensityValues"][i] = 11.0 * (i + 1);
    struct Want {
        int32_t kind;
        const char* text;
        uint32_t flags;
        int32_t a;
    };
    const auto header = [](const char* title) {
        return std::vector<Want>{{VQW_KIND_FRAME, title, 0x188400u, 1},
                                 {VQW_KIND_OPEN_GROUP, "", 0, 0},
                                 {VQW_KIND_COLLAPSE, "", 0x80004u, 0},
                                 {VQW_KIND_CLOSE_GROUP, "", 0, 0},
                                 {VQW_KIND_OPEN_GROUP, "", 0, 0},
                                 {VQW_KIND_GRID, "", 0, 3},
                                 {VQW_KIND_OPEN_GROUP, "", 0, 0}};
    };
    struct Panel {
        const char* hook;
        const char* stateKey;
        uint32_t identity;
        std::vector<Want> rows;  // after the header
    };
    const Want close{VQW_KIND_CLOSE_GROUP, "", 0, 0};
    const Panel panels[] = {
        {"NormalizeProfileGUI", "NormalizeProfile", 510,
         {{VQW_KIND_LABEL, "Cursor Value", 0, 0}, {VQW_KIND_EDIT, "", 0x8000000u, 5}, {VQW_KIND_IMAGE, "", 1, 0},
          close, close}},
        {"SpectrumIntensitiesGUI", "SpectrumIntensities", 527,
         {{VQW_KIND_LABEL, "Reference", 0, 0},
          {VQW_KIND_EDIT, "", 0x8000000u, 5},
          {VQW_KIND_LABEL, "Cnt/sec", 0, 0},
          {VQW_KIND_LABEL, "2nd spectrum", 0, 0},
          {VQW_KIND_EDIT, "", 0x8000000u, 5},
          {VQW_KIND_LABEL, "%", 0, 0},
          {VQW_KIND_LABEL, "3rd spectrum", 0, 0},
          {VQW_KIND_EDIT, "", 0x8000000u, 5},
          {VQW_KIND_LABEL, "%", 0, 0},
          close, close}},
    };
    for (const Panel& p : panels) {
        SCOPED_TRACE(p.hook);
        const Recorder panel = Build(p.hook);
        std::vector<Want> want = header(p.hook[0] == 'N' ? "Normalize Profile" : "Spectrum intensities");
        want.insert(want.end(), p.rows.begin(), p.rows.end());
        ASSERT_EQ(panel.widgets.size(), want.size());
        std::vector<double> edits;
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& w = panel.widgets[i];
            EXPECT_EQ(w.kind, want[i].kind);
            EXPECT_EQ(w.text, want[i].text);
            EXPECT_EQ(w.flags, want[i].flags);
            EXPECT_EQ(w.a, want[i].a);
            if (w.kind == VQW_KIND_GRID) {
                EXPECT_EQ(static_cast<uint32_t>(w.layout), m + p.identity);
            }
            if (w.kind == VQW_KIND_FRAME || w.kind == VQW_KIND_COLLAPSE) {
                EXPECT_EQ(w.node.GetID(), static_cast<int32_t>(GetHash(p.stateKey)));
            }
            if (w.kind == VQW_KIND_COLLAPSE) {
                EXPECT_EQ(w.image, "Plus");
            }
            if (w.kind == VQW_KIND_EDIT) {
                EXPECT_TRUE(w.bound);
                EXPECT_EQ(w.method, nullptr);
                EXPECT_EQ(w.key, static_cast<int32_t>(m));
                edits.push_back(static_cast<double>(w.node));
            }
            if (w.kind == VQW_KIND_IMAGE) {
                EXPECT_EQ(w.image, "Run");
                EXPECT_EQ(w.tip, "Normalize Profile");
                EXPECT_EQ(w.p1, 9);
                EXPECT_EQ(w.p2, 0);
                EXPECT_EQ(w.key, static_cast<int32_t>(
                                     GetHash("&CVQMiniModulesManager::Oper,GetParam_(VQI_NORMALIZE_PROFILE),GetParam_(0)") +
                                     m));
            }
        }
        // The fields: the target value, or the three intensity values in order.
        if (p.hook[0] == 'N') {
            EXPECT_EQ(edits, (std::vector<double>{100.0}));
        } else {
            EXPECT_EQ(edits, (std::vector<double>{11.0, 22.0, 33.0}));
        }
        EXPECT_EQ(static_cast<int32_t>(Data()["Widgets"]["VQMiniModules"][p.stateKey]), 0x180400);
    }
}

TEST_F(MiniModules, LaserRowsShowWhetherTheirTemplateExists) {
    const CVQVar laser = Motor("Laser");
    laser["Names"][0] = "Red";
    laser["Names"][1] = "Green";
    laser["Names"][2] = "Blue";
    laser["Skip"] = 4;  // "Blue" is hidden
    Start();
    // A template beside the program, its name in other letters.
    const std::filesystem::path templates = w.folder / "tree/PARAMETERS/ACQUISITION/TEMPLATES";
    std::filesystem::create_directories(templates);
    std::ofstream(templates / "autoalignment_laser_RED.ini") << "[x]\n";
    const Recorder panel = Build("LaserConfocalityGUI");
    std::vector<std::string> images;
    for (const auto& widget : panel.widgets) {
        if (widget.kind == VQW_KIND_IMAGE) images.push_back(widget.image);
    }
    EXPECT_EQ(panel.Texts(VQW_KIND_LABEL),
              (std::vector<std::string>{"Red", "Green", "Instrument configuration"}));
    EXPECT_EQ(images, (std::vector<std::string>{"UPDATE_AA_TEMPLATE", "CREATE_AA_TEMPLATE"}));
}

// The rows follow the templates between passes: a file, or a folder on the
// way to it, that appears, goes or is renamed shows in the next pass.
TEST_F(MiniModules, LaserRowsFollowTemplatesThatComeAndGoBetweenPasses) {
    namespace fs = std::filesystem;
    const CVQVar laser = Motor("Laser");
    laser["Names"][0] = "Red";
    laser["Names"][1] = "Green";
    Start();
    const fs::path templates = w.folder / "tree/PARAMETERS/ACQUISITION/TEMPLATES";
    const std::string none = "CREATE_AA_TEMPLATE", some = "UPDATE_AA_TEMPLATE";
    struct Step {
        const char* change;
        std::function<void()> make;
        std::vector<std::string> images;  // Red, Green
    };
    const Step steps[] = {
        {"no templates folder", [] {}, {none, none}},
        {"the folders and a file appear",
         [&] {
             fs::create_directories(templates);
             std::ofstream(templates / "autoalignment_laser_RED.ini") << "[x]\n";
         },
         {some, none}},
        {"nothing changes", [] {}, {some, none}},
        {"the file is renamed",
         [&] {
             fs::rename(templates / "autoalignment_laser_RED.ini",
                        templates / "AutoAlignment_Laser_Green.ini");
         },
         {none, some}},
        {"a folder above it is renamed",
         [&] { fs::rename(w.folder / "tree/PARAMETERS", w.folder / "tree/Parameters.old"); },
         {none, none}},
        {"and renamed back",
         [&] { fs::rename(w.folder / "tree/Parameters.old", w.folder / "tree/PARAMETERS"); },
         {none, some}},
        {"the file goes",
         [&] { fs::remove(templates / "AutoAlignment_Laser_Green.ini"); },
         {none, none}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        step.make();
        std::vector<std::string> images;
        for (const auto& widget : Build("LaserConfocalityGUI").widgets)
            if (widget.kind == VQW_KIND_IMAGE) images.push_back(widget.image);
        EXPECT_EQ(images, step.images);
    }
}

// The skip mask is both Skip nodes together; a laser from index 32 on is
// always shown. Every template button carries one command key and its
// laser's index; every row lists the objectives and filters of their
// current positions.
TEST_F(MiniModules, LaserRowsFollowTheSkipMaskAndShareOneTemplateCommand) {
    const CVQVar laser = Motor("Laser");
    for (int i = 0; i < 34; ++i) laser["Names"][i] = ("L" + std::to_string(i)).c_str();
    Motor("Objective")["Names"][0] = "x10";
    Motor("Objective")["Names"][1] = "x100";
    Motor("Filter")["Names"][0] = "D0";
    Start();
    const CVQVar side = w.Config()["Common"]["MotorPos"]["Laser"]["Side"]["Skip"];
    struct Case {
        int32_t skip, sideSkip;
        std::vector<int32_t> rows;
    };
    std::vector<int32_t> all(34);
    for (int i = 0; i < 34; ++i) all[i] = i;
    std::vector<int32_t> allBut0(all.begin() + 1, all.end()), allBut01(all.begin() + 2, all.end()),
        allBut1 = all;
    allBut1.erase(allBut1.begin() + 1);
    const Case cases[] = {{2, 0, allBut1}, {2, 1, allBut01}, {0, 1, allBut0}, {-1, 0, {32, 33}},
                          {0, -1, {32, 33}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.skip) + " " + std::to_string(c.sideSkip));
        laser["Skip"] = c.skip;
        side = c.sideSkip;
        const Recorder panel = Build("LaserConfocalityGUI");
        std::vector<int32_t> rows;
        std::vector<int32_t> keys;
        for (const auto& widget : panel.widgets)
            if (widget.kind == VQW_KIND_IMAGE) {
                rows.push_back(widget.p2);
                keys.push_back(widget.key);
                EXPECT_EQ(widget.p1, 19);  // the template command
            }
        EXPECT_EQ(rows, c.rows);
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(std::count(keys.begin(), keys.end(), keys[0]), static_cast<long>(keys.size()));
        std::vector<std::string> labels;
        for (const int32_t row : c.rows) labels.push_back("L" + std::to_string(row));
        labels.push_back("Instrument configuration");
        EXPECT_EQ(panel.Texts(VQW_KIND_LABEL), labels);
        std::vector<std::string> entries;
        for (size_t i = 0; i < c.rows.size(); ++i)
            entries.insert(entries.end(), {"x10", "x100", "D0"});
        EXPECT_EQ(panel.Texts(VQW_KIND_MENU_ENTRY), entries);
    }
}

// The panel row by row: frame, header cells with their tips, a row per
// laser, and the two radios of the instrument configuration bound to the
// active instrument's device entry.
TEST_F(MiniModules, TheConfocalityPanelDeclaresItsRowsInOrder) {
    using kestrola::acquisition_testing::RowRecorder;
    const CVQVar laser = Motor("Laser");
    laser["Names"][0] = "Red";
    laser["Names"][1] = "Green";
    Motor("Objective")["Names"][0] = "x50";
    Motor("Filter")["Names"][0] = "D1";
    Start();
    const int32_t key = static_cast<int32_t>(GetHash("VQMiniModules"));
    std::vector<std::string> expected = {"7 0x188400 1 Laser confocality",
                                         "(",
                                         "18 0x80004 0 Plus",
                                         ")",
                                         "(",
                                         "6 0 5 +718",
                                         "(",
                                         "21 0 0 Laser",
                                         "21 0 0 Conf",
                                         "21 0 0 Obj.",
                                         "21 0 0 ND",
                                         "21 0 0 Tpl"};
    for (const char* name : {"Red", "Green"})
        expected.insert(expected.end(), {std::string("5 0 0 ") + name, "8 0x8000000 5", "size 4",
                                         "14 0x8000001 0", "(", "28 0 0 x50", ")", "14 0x8000001 0",
                                         "(", "28 0 0 D1", ")", "22 0x30 0 CREATE_AA_TEMPLATE"});
    expected.insert(expected.end(), {")", "5 0 0 Instrument configuration", "6 0 2 +772", "(",
                                     "10 0 -1 Vis", "10 0 -1 UV-NIR / Vis-NIR", ")", ")"});
    EXPECT_EQ(BuildHook<RowRecorder>(*w.world, w.Ctx(), "LaserConfocalityGUI", 0).Lines(key),
              expected);

    const Recorder panel = Build("LaserConfocalityGUI");
    std::vector<std::string> tips;
    for (const auto& widget : panel.widgets)
        if (widget.kind == VQW_KIND_SMALL_LABEL) tips.push_back(widget.tip);
    EXPECT_EQ(tips, (std::vector<std::string>{"", "Confocality(%)", "Objective", "Density filter",
                                              "Templates"}));
    const auto path = [](const CVQVar& node) {
        return std::vector<int32_t>(node.m_aKeys, node.m_aKeys + node.m_nCount);
    };
    const CVQVar choice = w.Instrument()["InstrumentUVVisNIR"];
    int32_t value = 0;
    for (const char* radio : {"Vis", "UV-NIR / Vis-NIR"}) {
        const Recorder::Widget* widget = panel.Find(VQW_KIND_RADIO, radio);
        ASSERT_NE(widget, nullptr) << radio;
        EXPECT_EQ(path(widget->node), path(choice)) << radio;
        EXPECT_EQ(widget->b, value) << radio;
        EXPECT_EQ(std::pair(widget->p1, widget->p2), std::pair(12, value)) << radio;
        ++value;
    }
}

// Without laser names the grid keeps only its header row, and the
// instrument block is declared all the same; an instrument that reads 0
// binds the radios to device entry 0.
TEST_F(MiniModules, TheConfocalityPanelWithoutLasersKeepsItsHeaderAndConfiguration) {
    Motor("Instrument")["Values"][0] = 0.0;
    Start();
    const Recorder panel = Build("LaserConfocalityGUI");
    EXPECT_EQ(panel.Texts(VQW_KIND_SMALL_LABEL),
              (std::vector<std::string>{"Laser", "Conf", "Obj.", "ND", "Tpl"}));
    EXPECT_EQ(panel.Texts(VQW_KIND_LABEL), (std::vector<std::string>{"Instrument configuration"}));
    EXPECT_EQ(panel.Texts(VQW_KIND_IMAGE).size(), 0u);
    const CVQVar zero = w.Config()["Hardware"]["Devices"][0]["InstrumentUVVisNIR"];
    for (const char* radio : {"Vis", "UV-NIR / Vis-NIR"}) {
        const Recorder::Widget* widget = panel.Find(VQW_KIND_RADIO, radio);
        ASSERT_NE(widget, nullptr) << radio;
        EXPECT_EQ(std::vector<int32_t>(widget->node.m_aKeys, widget->node.m_aKeys + widget->node.m_nCount),
                  std::vector<int32_t>(zero.m_aKeys, zero.m_aKeys + zero.m_nCount))
            << radio;
    }
}

// The template button asks first: No saves nothing; Yes has the acquisition
// panel saved under the laser's template name beside the program.
TEST_F(MiniModules, ATemplateIsSavedUnderTheLasersNameOnlyWhenTheEngineerSaysYes) {
    const CVQVar laser = Motor("Laser");
    laser["Names"][0] = "Red";
    laser["Names"][1] = "Green";
    Start();
    std::vector<std::pair<int32_t, std::u16string>> saved;
    w.world->Root().Calls().Register(VQR_PANEL_FILE, VQCallLock::Unlocked,
                                     [&saved](VQGeneralCall& c, int32_t& r) {
                                         saved.emplace_back(c.i1, c.p1 ? static_cast<const char16_t*>(c.p1) : u"");
                                         r = 0;
                                         return true;
                                     });
    char16_t folder[1024] = {};
    w.Root().RootCall(VQR_GET_FOLDER, w.Ctx(), 0, 0, folder, nullptr, nullptr, nullptr);
    const Recorder panel = Build("LaserConfocalityGUI");
    const Recorder::Widget* green = nullptr;
    for (const auto& widget : panel.widgets)
        if (widget.kind == VQW_KIND_IMAGE && widget.p2 == 1) green = &widget;
    w.prompt.SetFixedAnswer(IDNO);
    Press(green);
    ASSERT_EQ(Asked().size(), 1u);
    const std::string question =
        "Dou you want to create an AutoAlignment template for this laser with the current settings ?";
    EXPECT_EQ(Asked()[0].substr(Asked()[0].find('|') + 1), question);
    EXPECT_TRUE(saved.empty());
    w.prompt.SetFixedAnswer(IDYES);
    Press(green);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].first, 1);
    EXPECT_EQ(saved[0].second,
              std::u16string(folder) + u"Parameters\\Acquisition\\Templates\\AutoAlignment_Laser_Green.ini");
    // A laser without a name gets the file with nothing between; a name that
    // would climb out of the templates folder or into another gets none, and
    // the engineer is told.
    const auto press = [&](int32_t index) {
        Recorder::Widget widget = *green;
        widget.p2 = index;
        Press(&widget);
    };
    press(2);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].second, std::u16string(folder) +
                                   u"Parameters\\Acquisition\\Templates\\AutoAlignment_Laser_.ini");
    for (const char* name : {"x\\..\\..\\..\\Escape", "a/b", "tab\there"}) {
        laser["Names"][3] = name;
        w.prompt.ClearLog();
        press(3);
        EXPECT_EQ(saved.size(), 2u) << name;
        ASSERT_EQ(Asked().size(), 2u) << name;
        EXPECT_NE(Asked()[1].find(name), std::string::npos) << Asked()[1];
    }
    w.prompt.SetFixedAnswer(0);
}

// A laser's name is a narrow text of the configuration, in the single-byte
// code page: its letters past ASCII name the template as they read, and the
// row finds the template it made.
TEST_F(MiniModules, ALaserNameWithLettersPastAsciiNamesItsTemplateAsItReads) {
    const CVQVar laser = Motor("Laser");
    laser["Names"][0] = "Ar\xE9on 488";
    Start();
    std::vector<std::u16string> saved;
    w.world->Root().Calls().Register(VQR_PANEL_FILE, VQCallLock::Unlocked,
                                     [&saved](VQGeneralCall& c, int32_t& r) {
                                         saved.emplace_back(c.p1 ? static_cast<const char16_t*>(c.p1) : u"");
                                         r = 0;
                                         return true;
                                     });
    char16_t folder[1024] = {};
    w.Root().RootCall(VQR_GET_FOLDER, w.Ctx(), 0, 0, folder, nullptr, nullptr, nullptr);
    const auto image = [&] {
        const Recorder panel = Build("LaserConfocalityGUI");
        for (const auto& widget : panel.widgets)
            if (widget.kind == VQW_KIND_IMAGE) return widget;
        return Recorder::Widget{};
    };
    Recorder::Widget button = image();
    ASSERT_EQ(button.image, "CREATE_AA_TEMPLATE");
    w.prompt.SetFixedAnswer(IDYES);
    Press(&button);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], std::u16string(folder) +
                            u"Parameters\\Acquisition\\Templates\\AutoAlignment_Laser_Ar\u00e9on 488.ini");
    // The template as the program's save leaves it on disk.
    const std::filesystem::path templates = w.folder / "tree/PARAMETERS/ACQUISITION/TEMPLATES";
    std::filesystem::create_directories(templates);
    std::ofstream(templates / std::filesystem::path(u8"AutoAlignment_Laser_Ar\u00e9on 488.ini")) << "[x]\n";
    EXPECT_EQ(image().image, "UPDATE_AA_TEMPLATE");
    // The same name in capitals past ASCII is the same file to the path map
    // (as to the program's own save): its row finds that template too.
    laser["Names"][1] = "AR\xC9ON 488";
    ASSERT_TRUE(std::filesystem::exists(kestrola::os::mapPath(
        std::u16string(folder) + u"Parameters\\Acquisition\\Templates\\AutoAlignment_Laser_AR\u00c9ON 488.ini")));
    std::vector<std::string> images;
    for (const auto& widget : Build("LaserConfocalityGUI").widgets)
        if (widget.kind == VQW_KIND_IMAGE) images.push_back(widget.image);
    EXPECT_EQ(images, (std::vector<std::string>{"UPDATE_AA_TEMPLATE", "UPDATE_AA_TEMPLATE"}));
    w.prompt.SetFixedAnswer(0);
    w.world->Root().Calls().Register(VQR_PANEL_FILE, VQCallLock::Unlocked, {});
}

// A drawer over 100 x 100 pixels whose vertical values are the pixels.
class LineDrawer final : public CVQQuietDrawer {
public:
    explicit LineDrawer(const CVQVar& area) {
        m_Area = area;
        m_rcPlot = {0, 0, 100, 100};
        m_nStyle = 0x1000001;
    }
    void DrawBox(double x1, double y1, double x2, double y2, uint32_t flags) override {
        lines.push_back(y1);
        boxes.push_back({x1, y1, x2, y2, static_cast<double>(flags)});
        trail.push_back("box " + std::to_string(static_cast<int>(x1)) + "," +
                        std::to_string(static_cast<int>(y1)) + " " +
                        std::to_string(static_cast<int>(x2)) + "," +
                        std::to_string(static_cast<int>(y2)));
    }
    // The pen node's value names the node in the trail.
    HGDIOBJ SelectStyle(CVQVar*, CVQVar* pen, int32_t colour, int32_t width, int32_t style,
                        uint32_t flags, void**) override {
        trail.push_back("style pen " + std::to_string(static_cast<int32_t>(*pen)) + " " +
                        std::to_string(colour) + " " + std::to_string(width) + " " +
                        std::to_string(style) + " " + std::to_string(flags));
        return 0;
    }
    void RestoreStyle(uint32_t, HGDIOBJ, void*) override { trail.push_back("restore"); }
    std::vector<std::string> trail;
    void DrawLabel(int32_t x, int32_t y, const char* text, uint32_t, const char*, double,
                   RECT*) override {
        labels.push_back(std::to_string(x) + "," + std::to_string(y) + " " + text);
    }
    std::vector<double> lines;
    std::vector<std::vector<double>> boxes;  // x1, y1, x2, y2, flags
    std::vector<std::string> labels;
};

TEST_F(MiniModules, MiddleLinesDrawHalfwayAndTheNearerLineFollowsTheMouse) {
    Start();
    const CVQVar area = Data()["Areas"]["Spectrum"];
    for (const auto& [m0, m1] : {std::pair{10.0, 30.0}, std::pair{30.0, 10.0}}) {
        area["Middle"][0] = m0;
        area["Middle"][1] = m1;
        LineDrawer drawer(area);
        w.world->Root().Host().CallHooks("Paint", 0, 0, w.Ctx(), reinterpret_cast<intptr_t>(&area),
                                         reinterpret_cast<intptr_t>(&drawer), 0);
        ASSERT_GE(drawer.lines.size(), 3u);
        EXPECT_EQ(drawer.lines[2], 20.0) << m0;
    }
    // Dragging: the nearer line moves; halfway moves line 1.
    const struct {
        int32_t y;
        double m0, m1;
    } drags[] = {{12, 30, 12}, {20, 30, 20}, {25, 30, 25} /* a tie */, {40, 40, 25}};
    area["Middle"][0] = 30.0;
    area["Middle"][1] = 10.0;
    for (const auto& d : drags) {
        LineDrawer drawer(area);
        drawer.m_nMouseMsg = 0x200;
        drawer.m_ptMouse = {50, d.y};
        w.world->Root().Host().CallHooks("Mouse", static_cast<int32_t>(GetHash("Middle")), 0,
                                         w.Ctx(), reinterpret_cast<intptr_t>(&area),
                                         reinterpret_cast<intptr_t>(&drawer), 0);
        EXPECT_EQ(static_cast<double>(area["Middle"][0]), d.m0) << d.y;
        EXPECT_EQ(static_cast<double>(area["Middle"][1]), d.m1) << d.y;
    }
}

// The two lines are drawn with the area's pen, the second after that pen is
// given back (with the drawer's own), the halfway line with the dotted pen;
// outside the service mode, or for an area without the style bit, nothing is
// drawn, and only a mouse move drags a line.
TEST_F(MiniModules, MiddleLinesKeepTheirPensAndNeedTheServiceModeAndTheStyleBit) {
    Start();
    const CVQVar area = Data()["Areas"]["Spectrum"];
    area["Middle"][0] = 10.0;
    area["Middle"][1] = 30.0;
    area["MiddlePen"] = 11;
    area["MiddlePenDot"] = 22;
    const auto paint = [&](int32_t modules, uint32_t style) {
        Data()["Info"]["Modules"] = modules;
        LineDrawer drawer(area);
        drawer.m_nStyle = style;
        w.world->Root().Host().CallHooks("Paint", 0, 0, w.Ctx(), reinterpret_cast<intptr_t>(&area),
                                         reinterpret_cast<intptr_t>(&drawer), 0);
        return drawer.trail;
    };
    EXPECT_EQ(paint(2, 0x1000000 | 0x8000),
              (std::vector<std::string>{"style pen 11 255 1 0 0", "box 0,10 100,10", "restore",
                                        "box 0,30 100,30", "style pen 22 255 1 1 0",
                                        "box 0,20 100,20", "restore"}));
    EXPECT_TRUE(paint(0, 0x1000001).empty()) << "outside the service mode";
    EXPECT_TRUE(paint(2, 0x1).empty()) << "an area without the style bit";

    const struct {
        int32_t modules;
        uint32_t message;
        double m0, m1;
    } drags[] = {{0, 0x200, 10, 30}, {2, 0x201, 10, 30}, {2, 0x202, 10, 30}, {2, 0x200, 14, 30}};
    for (const auto& d : drags) {
        Data()["Info"]["Modules"] = d.modules;
        LineDrawer drawer(area);
        drawer.m_nMouseMsg = d.message;
        drawer.m_ptMouse = {50, 14};
        w.world->Root().Host().CallHooks("Mouse", static_cast<int32_t>(GetHash("Middle")), 0,
                                         w.Ctx(), reinterpret_cast<intptr_t>(&area),
                                         reinterpret_cast<intptr_t>(&drawer), 0);
        EXPECT_EQ(static_cast<double>(area["Middle"][0]), d.m0) << d.modules << " " << d.message;
        EXPECT_EQ(static_cast<double>(area["Middle"][1]), d.m1) << d.modules << " " << d.message;
    }
}

TEST_F(MiniModules, TheMiddleToolButtonFollowsTheServiceModeAndTheAreasStyle) {
    Start();
    const int32_t middle = static_cast<int32_t>(GetHash("Middle"));
    Data()["ActArea"] = static_cast<int32_t>(GetHash("Spectrum"));
    const CVQVar area = Data()["Areas"]["Spectrum"];
    const struct {
        int32_t modules, style, tool;
        bool button;
        int32_t toolAfter;
    } cases[] = {{0, 0x1000001, 0, false, 0},          {2, 0x1000001 | 0x8000, 0, false, 0},
                 {2, 0x1000000, 0, false, 0},          {2, 0x1, 0, false, 0},
                 {2, 0x1000001, 0, true, middle},      {2, 0x1000001, 1234, true, 1234}};
    for (const auto& c : cases) {
        Data()["Info"]["Modules"] = c.modules;
        area["Style"] = c.style;
        area["ActTool"] = c.tool;
        const Recorder tools = Build("MouseTool");
        const auto* button = tools.WithImage("Middle", VQW_KIND_IMAGE_BUTTON);
        EXPECT_EQ(button != nullptr, c.button) << c.modules << " " << c.style;
        if (button) {
            EXPECT_EQ(button->b, middle);
            EXPECT_EQ(button->tip, "Set Middle");
            EXPECT_EQ(button->method, nullptr) << "the button only changes the tool";
        }
        EXPECT_EQ(static_cast<int32_t>(area["ActTool"]), c.toolAfter) << c.style;
    }
}

TEST_F(MiniModules, TheMarkerOfSpectrumCursorThreeSitsHalfwayWithItsValue) {
    Start();
    const CVQVar area = Data()["Areas"]["Spectrum"];
    area["Cursor"] = static_cast<int32_t>(GetHash("Spectr"));
    const int32_t data = NewData({1, 2, 3}, 3);
    Data()["ActData"] = data;
    Data()["Datas"][data]["Matrix"]["Axis"][1]["Type"] = "Raman";
    const CVQVar cursor = Data()["Cursors"]["Spectr"]["Values"][3]["Raman"];
    cursor[0] = 500.0;
    cursor[1] = 400.0;
    const auto paint = [&](int32_t active, int32_t modules) {
        Data()["Cursors"]["Spectr"]["ActIndex"] = active;
        Data()["Info"]["Modules"] = modules;
        LineDrawer drawer(area);
        drawer.m_nStyle = 0;  // no middle lines
        w.world->Root().Host().CallHooks("Paint", 0, 0, w.Ctx(), reinterpret_cast<intptr_t>(&area),
                                         reinterpret_cast<intptr_t>(&drawer), 0);
        return drawer;
    };
    const LineDrawer shown = paint(0x43, 2);  // only the low six bits name the cursor
    EXPECT_EQ(shown.boxes, (std::vector<std::vector<double>>{{450, 12, 450, 100, 0x10000},
                                                            {453, 15, 480, 35, 0x10003}}));
    EXPECT_EQ(shown.labels, (std::vector<std::string>{"463,17 450"}));
    EXPECT_TRUE(paint(2, 2).boxes.empty()) << "another cursor is active";
    EXPECT_TRUE(paint(3, 0).boxes.empty()) << "outside the service mode";
}

// The marker takes the cursor's pen with the default colour by the area's
// style (0xFA6E for a spectrum or map style not printed, 0x260CB2 else),
// solid for the line and plain for the label's box; a paint that asks for no
// cursors, or an area that hides them, shows no marker.
TEST_F(MiniModules, TheCursorMarkersColourFollowsTheStyleAndItsFlagsHideIt) {
    Start();
    const CVQVar area = Data()["Areas"]["Spectrum"];
    area["Cursor"] = static_cast<int32_t>(GetHash("Spectr"));
    const int32_t data = NewData({1, 2, 3}, 3);
    Data()["ActData"] = data;
    Data()["Datas"][data]["Matrix"]["Axis"][1]["Type"] = "Raman";
    Data()["Cursors"]["Spectr"]["ActIndex"] = 3;
    Data()["Cursors"]["Spectr"]["Values"][3]["Raman"][0] = 20.0;
    Data()["Cursors"]["Spectr"]["Values"][3]["Raman"][1] = 40.0;
    Data()["Cursors"]["Spectr"]["Values"][3]["Pen"] = 7;
    const struct {
        uint32_t style, paint;
        int32_t colour;  // 0: no marker
    } cases[] = {
        {0x1, 0, 0xFA6E},         {0x2, 0, 0xFA6E},           {0x0, 0, 0x260CB2},
        {0x200001, 0, 0x260CB2},  {0x8001, 0, 0},             {0x1, 0x10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.style << " " << c.paint);
        LineDrawer drawer(area);
        drawer.m_nStyle = c.style;
        drawer.m_nPaint = c.paint;
        w.world->Root().Host().CallHooks("Paint", 0, 0, w.Ctx(), reinterpret_cast<intptr_t>(&area),
                                         reinterpret_cast<intptr_t>(&drawer), 0);
        if (c.colour == 0) {
            EXPECT_TRUE(drawer.trail.empty());
            EXPECT_TRUE(drawer.labels.empty());
            continue;
        }
        const std::string colour = std::to_string(c.colour);
        EXPECT_EQ(drawer.trail, (std::vector<std::string>{"style pen 7 " + colour + " 1 1 0", "box 30,12 30,100",
                                                          "restore", "style pen 7 " + colour + " 1 0 0",
                                                          "box 33,15 50,35", "restore"}));
        EXPECT_EQ(drawer.labels, (std::vector<std::string>{"43,17 30"}));
    }
}

TEST_F(MiniModules, TheCalibrationPanelShowsTheForeMonoRowsOnlyForTheTripleSpectrometer) {
    Start();
    const CVQVar names = Motor("Instrument")["Names"];
    const struct {
        const char* name;
        int32_t service;
        std::vector<std::string> frames;
        size_t coefficients;
    } cases[] = {
        {"V58000", 2, {"Instrument calibration", "Spectro", "ForeMono"}, 2},
        {"v58000", 0, {"Instrument calibration", "Spectro", "ForeMono"}, 0},
        {"V58000X", 2, {"Instrument calibration"}, 1},
        {"Sim", 0, {"Instrument calibration"}, 0},
    };
    for (const auto& c : cases) {
        names[0] = c.name;
        Data()["Info"]["Modules"] = c.service;
        const Recorder panel = Build("OffsetKoeffGUI");
        EXPECT_EQ(panel.Texts(VQW_KIND_FRAME), c.frames) << c.name;
        const std::vector<std::string> labels = panel.Texts(VQW_KIND_LABEL);
        EXPECT_EQ(static_cast<size_t>(std::count(labels.begin(), labels.end(), "Coeff")),
                  c.coefficients)
            << c.name << " " << c.service;
        // The premonochromator's buttons carry the argument 1.
        std::vector<int32_t> zeroes;
        for (const Recorder::Widget& b : panel.widgets)
            if (b.kind == VQW_KIND_BUTTON && b.text == "Zero") zeroes.push_back(b.p2);
        const std::vector<int32_t> arguments =
            c.frames.size() > 1 ? std::vector<int32_t>{0, 1} : std::vector<int32_t>{0};
        EXPECT_EQ(zeroes, arguments) << c.name;
    }
}

// On the triple spectrometer in the service mode each row set of the
// calibration panel has its identity, its buttons the key of their command
// text with the premonochromator's argument, and its fields the entries of
// the grating in place: the spectrograph's of its grating, the
// premonochromator's of the premonochromator grating in the driver's branch.
TEST_F(MiniModules, TheCalibrationRowsBindTheEntriesOfTheGratingsInPlace) {
    const CVQVar mono = Motor("MonoGrating");
    mono["Mode"] = VQMM_SIMULATED;
    mono["Name"] = "MonoGrating";
    for (int32_t k = 0; k < 3; ++k) {
        mono["Names"][k] = k == 0 ? "150" : k == 1 ? "600" : "1800";
        mono["Values"][k] = static_cast<double>(k);
        mono["Steps"][k] = 100 * k;
    }
    w.Config()["Common"]["MotorPos"]["MonoGrating"]["VQSim"] = 200;
    Start();
    Motor("Instrument")["Names"][0] = "V58000";
    const CVQVar premono = w.Par()["Params"]["VQV58000"];
    for (int32_t k = 0; k < 3; ++k) {
        premono["PremonoShift"][k] = 10 + k;
        premono["PremonoCoeff"][k] = 1.0 + k * 0.25;
    }
    const Recorder panel = Build("OffsetKoeffGUI");
    const uint32_t m = static_cast<uint32_t>(GetHash("VQMiniModules"));
    std::vector<uint32_t> grids;
    std::vector<double> fields;
    std::vector<int32_t> keys;
    for (const auto& widget : panel.widgets) {
        if (widget.kind == VQW_KIND_GRID) grids.push_back(static_cast<uint32_t>(widget.layout) - m);
        if (widget.kind == VQW_KIND_EDIT) fields.push_back(static_cast<double>(widget.node));
        if (widget.kind == VQW_KIND_BUTTON) keys.push_back(widget.key);
    }
    EXPECT_EQ(grids, (std::vector<uint32_t>{429, 440, 455, 466}));
    EXPECT_EQ(fields, (std::vector<double>{12, 100.0, 12, 1.5})) << "Df and Af of grating 0, "
                                                                    "shift and coefficient of 2";
    std::vector<int32_t> expected;
    for (const char* argument : {"", "1"})
        for (const char* constant : {"VQI_OFFSET_BW", "VQI_OFFSET_FW", "VQI_ZERO"})
            expected.push_back(static_cast<int32_t>(
                GetHash((std::string("&CVQMiniModulesManager::Oper,GetParam_(") + constant +
                         "),GetParam_(" + argument + ")")
                            .c_str()) +
                m));
    EXPECT_EQ(keys, expected);
    for (const char* word :
         {"InstrumentCalibration", "InstrumentCalibrationSpectro", "InstrumentCalibrationForeMono"})
        EXPECT_EQ(static_cast<int32_t>(Data()["Widgets"]["VQMiniModules"][word]), 0x180400) << word;
}

TEST_F(MiniModules, TheScalePanelNeedsAPremonochromatorAndItsRadiosCarryTheirValue) {
    Start();
    EXPECT_TRUE(Build("PremonoScaleGUI").widgets.empty()) << "no premonochromator";
    Motor("Premono")["Mode"] = VQMM_SIMULATED | 1;
    EXPECT_TRUE(Build("PremonoScaleGUI").widgets.empty()) << "a premonochromator whose mode has bit 0";
    Motor("Premono")["Mode"] = VQMM_SIMULATED;
    const Recorder panel = Build("PremonoScaleGUI");
    ASSERT_NE(panel.Find(VQW_KIND_FRAME, "Spectro/ForeMono Scale"), nullptr);
    for (const auto& [text, value] : {std::pair{"Spectro", 0}, std::pair{"ForeMono", 1}}) {
        const auto* radio = panel.Find(VQW_KIND_RADIO, text);
        ASSERT_NE(radio, nullptr) << text;
        EXPECT_EQ(radio->a, -1);
        EXPECT_EQ(radio->b, value);
        EXPECT_EQ(radio->p1, 12) << "the scale command";
        EXPECT_EQ(radio->p2, value);
    }
}

TEST_F(MiniModules, TheCoefficientRowIsLeftOutForQuintarAndKeepsWhatWasTyped) {
    Start();
    const CVQVar names = Motor("Instrument")["Names"];
    for (const auto& [name, row] :
         {std::pair{"QUINTAR", false}, std::pair{"Quintar 2", true}, std::pair{"Sim", true}}) {
        names[0] = name;
        const Recorder panel = Build("SafeOffsetKoeffGUI");
        EXPECT_NE(panel.Find(VQW_KIND_BUTTON, "Zero"), nullptr) << name;
        EXPECT_EQ(panel.Find(VQW_KIND_BUTTON, "Apply") != nullptr, row) << name;
    }
    // A typed value waits for "Apply" across GUI passes.
    w.Instrument()["Af"][0] = 1.0;
    Build("SafeOffsetKoeffGUI");
    Own()["tmpCoeff"] = 1.02;
    Build("SafeOffsetKoeffGUI");
    EXPECT_EQ(static_cast<double>(Own()["tmpCoeff"]), 1.02);
    EXPECT_EQ(static_cast<double>(w.Instrument()["Af"][0]), 1.0);
    // A new value in the instrument reloads the field.
    w.Instrument()["Af"][0] = 1.5;
    Build("SafeOffsetKoeffGUI");
    EXPECT_EQ(static_cast<double>(Own()["tmpCoeff"]), 1.5);
}

}  // namespace

// What the calibration and diode panels declare: flags, masks, values,
// identities and the keys of their commands.
TEST_F(MiniModules, TheCalibrationAndDiodeRowsCarryTheirFlagsValuesAndCommandKeys) {
    Start();
    const uint32_t m = static_cast<uint32_t>(GetHash("VQMiniModules"));
    auto key = [m](const std::string& command) {
        return static_cast<int32_t>(GetHash(command.c_str()) + m);
    };
    auto oper = [&](const char* constant, const char* argument) {
        return key(std::string("&CVQMiniModulesManager::Oper,GetParam_(") + constant + "),GetParam_(" +
                   argument + ")");
    };
    {
        const Recorder panel = Build("SafeOffsetKoeffGUI");
        ASSERT_FALSE(panel.widgets.empty());
        EXPECT_EQ(panel.Find(VQW_KIND_FRAME, "Instrument calibration"), nullptr) << "no frame of its own";
        const auto& first = panel.widgets.front();
        EXPECT_EQ(first.kind, VQW_KIND_GRID);
        EXPECT_EQ(first.a, 5);
        EXPECT_EQ(static_cast<uint32_t>(first.layout), m + 380);
        struct Row {
            const char* text;
            const char* constant;
            int32_t command;
        } buttons[] = {{"<", "VQI_OFFSET_BW", 10}, {">", "VQI_OFFSET_FW", 11}, {"Zero", "VQI_ZERO", 13},
                       {"Apply", "VQI_APPLY_COEFF", 18}};
        for (const Row& r : buttons) {
            const auto* b = panel.Find(VQW_KIND_BUTTON, r.text);
            ASSERT_NE(b, nullptr) << r.text;
            EXPECT_EQ(b->flags, 1u) << r.text;
            EXPECT_EQ(b->p1, r.command) << r.text;
            EXPECT_EQ(b->p2, 0) << r.text;
            EXPECT_EQ(b->key, oper(r.constant, "")) << r.text;
        }
        EXPECT_EQ(panel.Find(VQW_KIND_BUTTON, "Zero")->tip, "Move spectro to zero order");
        std::vector<const Recorder::Widget*> edits;
        for (const auto& w : panel.widgets)
            if (w.kind == VQW_KIND_EDIT) edits.push_back(&w);
        ASSERT_EQ(edits.size(), 2u);
        EXPECT_EQ(edits[0]->flags, 0x8000001u);
        EXPECT_EQ(edits[0]->a, 4);
        EXPECT_EQ(static_cast<int32_t>(edits[0]->node), 12) << "Df of grating 0";
        EXPECT_EQ(edits[0]->key, static_cast<int32_t>(m));
        EXPECT_EQ(edits[1]->flags, 0x8000001u);
        EXPECT_EQ(edits[1]->a, 5);
        EXPECT_EQ(static_cast<double>(edits[1]->node), 100.0) << "tmpCoeff loaded from Af";
        size_t grids = 0;
        for (const auto& w : panel.widgets)
            if (w.kind == VQW_KIND_GRID && ++grids == 2) {
                EXPECT_EQ(w.a, 3);
                EXPECT_EQ(static_cast<uint32_t>(w.layout), m + 391);
            }
        EXPECT_EQ(grids, 2u);
    }
    {
        w.Config()["Hardware"]["Motors"]["Diode"]["VQSim"]["Mode"] = 0;
        const CVQVar word = Data()["Widgets"]["VQMiniModules"]["Diode"];
        word.Remove(1);
        const Recorder panel = Build("DiodeGUI");
        const auto* frame = panel.Find(VQW_KIND_FRAME, "Diode");
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(static_cast<int32_t>(word), 0x180400) << "the state word's first value";
        EXPECT_EQ(frame->flags, (0x180400u & 0x10010400u) | 0x188000u);
        EXPECT_EQ(frame->a, 1);
        const auto* expander = panel.Find(VQW_KIND_COLLAPSE, "");
        ASSERT_NE(expander, nullptr);
        EXPECT_EQ(expander->image, "Plus");
        EXPECT_EQ(expander->flags & ~1u, 0x80004u);
        struct Radio {
            const char* text;
            const char* constant;
            int32_t command, value;
            const char* node;
        } radios[] = {{"Diode Off", "VQI_ACQ_DIODE", 16, 0, "DiodeOnOff"},
                      {"Diode On", "VQI_ACQ_DIODE", 16, 1, "DiodeOnOff"},
                      {"Shutter closed", "VQI_ACQ_SHUTTER", 17, 0, "ShutterOnOff"},
                      {"Shutter opened", "VQI_ACQ_SHUTTER", 17, 1, "ShutterOnOff"}};
        Own()["DiodeOnOff"] = 7;
        Own()["ShutterOnOff"] = 8;
        for (const Radio& r : radios) {
            const auto* b = panel.Find(VQW_KIND_RADIO, r.text);
            ASSERT_NE(b, nullptr) << r.text;
            EXPECT_EQ(b->flags, 0u) << r.text;
            EXPECT_EQ(b->a, -1) << r.text;
            EXPECT_EQ(b->b, r.value) << r.text;
            EXPECT_EQ(b->p1, r.command) << r.text;
            EXPECT_EQ(b->p2, r.value) << r.text;
            EXPECT_EQ(b->key, oper(r.constant, r.value ? "1" : "0")) << r.text;
            EXPECT_EQ(static_cast<int32_t>(b->node), static_cast<int32_t>(Own()[r.node])) << r.text;
        }
        for (const char* text : {"Move to diode position", "Set diode position"}) {
            const auto* b = panel.Find(VQW_KIND_BUTTON, text);
            ASSERT_NE(b, nullptr) << text;
            EXPECT_EQ(b->flags, 1u) << text;
        }
        EXPECT_EQ(panel.Find(VQW_KIND_BUTTON, "Move to diode position")->key,
                  oper("VQI_ACQ_GO_TO_DIODE", ""));
        EXPECT_EQ(panel.Find(VQW_KIND_BUTTON, "Set diode position")->key, oper("VQI_ACQ_SET_DIODE", ""));
        for (const auto& g : panel.widgets)
            if (g.kind == VQW_KIND_GRID) {
                EXPECT_EQ(g.a, 2);
                EXPECT_EQ(static_cast<uint32_t>(g.layout), m + 678);
            }
    }
}

TEST_F(MiniModules, DiodeButtonsMoveTheSpectrographAndTheSwitchesFollow) {
    w.SetLinear("Diode", 1.0, 0);
    Start();
    const CVQVar pos = w.Config()["Common"]["MotorPos"];
    // A single stored diode position becomes the entry of grating 0.
    w.Instrument()["Diode"] = 1234;
    const Recorder panel = Build("DiodeGUI");
    Press(panel.Find(VQW_KIND_BUTTON, "Move to diode position"));
    EXPECT_EQ(static_cast<int32_t>(w.Instrument()["Diode"][0]), 1234);
    EXPECT_EQ(static_cast<int32_t>(pos["Spectro"]["VQSim"]), 1234);
    EXPECT_EQ(static_cast<int32_t>(pos["Diode"]["VQSim"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Own()["DiodeOnOff"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Own()["ShutterOnOff"]), 1);
    // The spectrograph's present position is stored as the diode position once confirmed.
    pos["Spectro"]["VQSim"] = 777;
    w.prompt.SetFixedAnswer(IDNO);
    Press(panel.Find(VQW_KIND_BUTTON, "Set diode position"));
    EXPECT_EQ(static_cast<int32_t>(w.Instrument()["Diode"][0]), 1234);
    w.prompt.SetFixedAnswer(IDYES);
    Press(panel.Find(VQW_KIND_BUTTON, "Set diode position"));
    EXPECT_EQ(static_cast<int32_t>(w.Instrument()["Diode"][0]), 777);
    // "Diode Off" moves the diode away and clears both switches.
    Press(panel.Find(VQW_KIND_RADIO, "Diode Off"));
    EXPECT_EQ(static_cast<int32_t>(pos["Diode"]["VQSim"]), 0);
    EXPECT_EQ(static_cast<int32_t>(Own()["DiodeOnOff"]), 0);
    EXPECT_EQ(static_cast<int32_t>(Own()["ShutterOnOff"]), 0);
    // Up to 1 the detector's shutter is asked through the active detector
    // module: "Mode" 1 closes it for argument 0, 0 opens it for any other.
    w.SetDetectors({"VQAcquisition"}, 0);  // the stand-in notes its "Run" calls
    const CVQVar calls = w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"];
    calls.Remove(1);
    const Recorder::Widget* closed = panel.Find(VQW_KIND_RADIO, "Shutter closed");
    ASSERT_NE(closed, nullptr);
    for (const int32_t argument : {0, 1, -1}) {
        Recorder::Widget widget = *closed;
        widget.p2 = argument;
        Press(&widget);
    }
    EXPECT_EQ(w.Texts(calls), (std::vector<std::string>{"Run 1", "Run 0", "Run 0"}));
    // Shutter arguments above 1 move the laser shutter to argument - 2.
    const Recorder::Widget* shutter = panel.Find(VQW_KIND_RADIO, "Shutter opened");
    ASSERT_NE(shutter, nullptr);
    for (const int32_t argument : {3, 2}) {
        Recorder::Widget widget = *shutter;
        widget.p2 = argument;
        Press(&widget);
        EXPECT_EQ(static_cast<int32_t>(pos["LaserShutter"]["VQSim"]), argument - 2);
    }
    w.prompt.SetFixedAnswer(0);
}

TEST_F(QuintarModules, ParkPositionOfTheFilterIsReadFromTheActiveFilterMotor) {
    w.SetLinear("FilterV", 1.0, 321);
    w.SetLinear("Filter", 1.0, 5);
    Start();
    MySetup()["SELECTED_PARK_MOTOR"] = 1;  // "Filter", moved as "FilterV" while that is present
    Own()["DisableLaser"] = 0;
    const Recorder panel = Build("ParkMotorsGUI");
    w.prompt.SetFixedAnswer(IDNO);
    Press(panel.Find(VQW_KIND_BUTTON, "Set park position"));
    EXPECT_FALSE(MySetup()["ParkMotor"]["Filter"].Exists());
    w.prompt.SetFixedAnswer(IDYES);
    Press(panel.Find(VQW_KIND_BUTTON, "Set park position"));
    EXPECT_EQ(static_cast<double>(MySetup()["ParkMotor"]["Filter"]), 321.0);
    EXPECT_FALSE(MySetup()["ParkMotor"]["FilterV"].Exists());
    EXPECT_FALSE(Edges().Exists());
    EXPECT_EQ(static_cast<int32_t>(Own()["DisableLaser"]), 0);
    // Without "FilterV" the filter motor itself is read.
    w.Config()["Hardware"]["Motors"]["FilterV"].Remove(1);
    Press(panel.Find(VQW_KIND_BUTTON, "Set park position"));
    EXPECT_EQ(static_cast<double>(MySetup()["ParkMotor"]["Filter"]), 5.0);
    w.prompt.SetFixedAnswer(0);
}

TEST_F(MiniModules, ShowEdgesOnTheVessarZeltCopiesTheEdgeMotorWithTheLaserNames) {
    const CVQVar instrument = w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"];
    instrument["Values"][0] = static_cast<double>(static_cast<int32_t>(GetHash("VQVessarZelt")));
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    const CVQVar edge41 = motors["Edge41"]["VQVessarZelt"];
    edge41["Mode"] = 0x800 | 0x2;
    edge41["Name"] = "Edge41";
    edge41["Names"][0] = "a";
    edge41["Names"][1] = "b";
    Motor("Laser")["Names"][0] = "633";
    Motor("Laser")["Names"][1] = "785";
    Start();
    const Recorder panel = Build("ServiceOptionsGUI");
    const Recorder::Widget* box = panel.Find(VQW_KIND_CHECK, "");
    ASSERT_NE(box, nullptr);
    box->node = 1;
    Press(box);
    const CVQVar edges = motors["ServiceEdges"]["VQVessarZelt"];
    EXPECT_EQ(std::string(edges["Name"].GetString().c_str()), "Edges");
    EXPECT_EQ(static_cast<int32_t>(edges["Mode"]), 0x2);
    EXPECT_EQ(w.Texts(edges["Names"]), (std::vector<std::string>{"633", "785"}));
    EXPECT_EQ(std::string(edge41["Name"].GetString().c_str()), "Edge41") << "the source stays";
    box->node = 0;
    Press(box);
    EXPECT_FALSE(edges.Exists());
}

TEST_F(MiniModules, WithoutAGratingTheCalibrationBackupIsLeftAsItWas) {
    w.Config()["Hardware"]["Motors"]["Grating"].Remove(1);
    Own()["BACKUP_SP_DFC"][0] = 3.5;
    Own()["BACKUP_SP_AFC"][0] = 4.5;
    Start();
    EXPECT_EQ(Own()["BACKUP_SP_DFC"].GetSize(), 1);
    EXPECT_EQ(static_cast<double>(Own()["BACKUP_SP_DFC"][0]), 3.5);
    EXPECT_EQ(static_cast<double>(Own()["BACKUP_SP_AFC"][0]), 4.5);
    for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(static_cast<int32_t>(Own()["ICS"]["Source"][i]), 0) << i;
}

TEST_F(MiniModules, ScaleRadiosSetAndClearTheScaleBitOfTheApplication) {
    w.SetLinear("Premono", 1.0, 0);
    Start();
    const Recorder panel = Build("PremonoScaleGUI");
    auto flags = [&] {
        uint32_t word = 0;
        w.Root().RootCall(VQR_APP_FLAGS, w.Ctx(), 0, 0, &word, nullptr, nullptr, nullptr);
        return word;
    };
    Press(panel.Find(VQW_KIND_RADIO, "ForeMono"));
    EXPECT_EQ(flags() & 0x2000u, 0x2000u);
    Press(panel.Find(VQW_KIND_RADIO, "Spectro"));
    EXPECT_EQ(flags() & 0x2000u, 0u);
}

// A request under the module's own name after the start-up call (a script's
// call without parameters) starts nothing again: the hooks stay registered once.
TEST_F(MiniModules, ALaterCallUnderTheModulesOwnNameRunsNothing) {
    Start();
    MySetup()["MOTOR_LIST"][0] = "Edited";
    EXPECT_EQ(w.Root().CallModule("VQMiniModules", "VQMiniModules", nullptr, w.Ctx(), 0), E_NOTIMPL);
    EXPECT_EQ(std::string(MySetup()["MOTOR_LIST"][0].GetString().c_str()), "Edited");
    const Recorder panel = Build("MotorScanGUI");
    size_t frames = 0;
    for (const auto& widget : panel.widgets) frames += widget.kind == VQW_KIND_FRAME;
    EXPECT_EQ(frames, 1u);
}

namespace {

// The dispatcher through a button of the offset panel, given another command
// and argument: the premonochromator offset steps the shift of the
// premonochromator's grating in the triple-spectrometer driver's branch;
// values outside the command set, and the edge switch on an instrument it
// does not know, change nothing.
TEST_F(MiniModules, CommandsOutsideTheSetAndUnknownInstrumentsChangeNothing) {
    const CVQVar mono = Motor("MonoGrating");
    mono["Mode"] = VQMM_SIMULATED;
    mono["Name"] = "MonoGrating";
    for (int32_t k = 0; k < 3; ++k) {
        mono["Names"][k] = k == 0 ? "150" : k == 1 ? "600" : "1800";
        mono["Values"][k] = static_cast<double>(k);
        mono["Steps"][k] = 100 * k;
    }
    w.Config()["Common"]["MotorPos"]["MonoGrating"]["VQSim"] = 200;
    Start();
    const Recorder panel = Build("SafeOffsetKoeffGUI");
    const Recorder::Widget* button = panel.Find(VQW_KIND_BUTTON, ">");
    ASSERT_NE(button, nullptr);
    const auto run = [&](int32_t command, int32_t argument) {
        Recorder::Widget widget = *button;
        widget.p1 = command;
        widget.p2 = argument;
        Press(&widget);
    };
    const int32_t mg = static_cast<int32_t>(
        w.world->Root().MoveMotor("MonoGrating", w.Ctx(), VQMF_VISIBLE_ENTRY, nullptr, nullptr));
    ASSERT_EQ(mg, 2) << "not the spectrograph's grating, 0";
    const CVQVar shift = w.Par()["Params"]["VQV58000"]["PremonoShift"];
    shift[mg] = 4;
    run(11, 1);
    EXPECT_EQ(static_cast<int32_t>(shift[mg]), 5);
    run(10, 1);
    run(10, 1);
    EXPECT_EQ(static_cast<int32_t>(shift[mg]), 3);
    EXPECT_EQ(static_cast<int32_t>(w.Instrument()["Df"][0]), 12) << "the spectrograph's offset stays";
    run(11, 2);
    EXPECT_EQ(static_cast<int32_t>(shift[mg]), 3);
    EXPECT_EQ(static_cast<int32_t>(w.Instrument()["Df"][0]), 12);
    // An offset at an end of the integer range steps past it as a 32-bit
    // integer does (it wraps round), for either motor.
    shift[mg] = INT32_MAX;
    run(11, 1);
    EXPECT_EQ(static_cast<int32_t>(shift[mg]), INT32_MIN);
    run(10, 1);
    EXPECT_EQ(static_cast<int32_t>(shift[mg]), INT32_MAX);
    shift[mg] = 3;

    const size_t asked = Asked().size();
    const CVQVar positions = w.Config()["Common"]["MotorPos"];
    const int32_t motors = positions.GetSize();
    for (const int32_t command : {0, 29, -1, 1000}) {
        run(command, 1);
        EXPECT_EQ(static_cast<int32_t>(w.Instrument()["Df"][0]), 12) << command;
        EXPECT_EQ(static_cast<int32_t>(shift[mg]), 3) << command;
        EXPECT_EQ(static_cast<int32_t>(MySetup()["MotorsParked"]), 0) << command;
    }
    EXPECT_EQ(positions.GetSize(), motors);
    EXPECT_EQ(Asked().size(), asked);

    // The edge switch on an instrument that is neither of its two.
    Own()["DisableLaser"] = 1;
    run(20, 0);
    const CVQVar edges = w.Config()["Hardware"]["Motors"]["ServiceEdges"];
    EXPECT_FALSE(edges.Exists());
}

}  // namespace

namespace {

// The premonochromator's coefficient lives in its motor entry and its edit
// fields in the "Mono" nodes: a large change is asked about, No takes the
// edit back, and the spectrograph's coefficient is never touched.
TEST_F(MiniModules, ThePremonochromatorsCoefficientIsAppliedToItsOwnMotorEntry) {
    w.SetLinear("Premono", 2.0, 0);
    Start();
    const Recorder panel = Build("SafeOffsetKoeffGUI");
    const Recorder::Widget* button = panel.Find(VQW_KIND_BUTTON, "Apply");
    ASSERT_NE(button, nullptr);
    const CVQVar af = Motor("Premono")["Af"];
    const struct {
        double typed;
        int32_t answer;
        bool asked;
        double applied;
    } cases[] = {
        {2.01, IDNO, false, 2.01},  // 0.5 %: no question
        {2.5, IDNO, true, 2.0},
        {2.5, IDCANCEL, true, 2.5},  // only No keeps the old value
        {2.5, IDYES, true, 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        af = 2.0;
        w.prompt.ClearLog();
        w.prompt.SetFixedAnswer(c.answer);
        Own()["MonotmpCoeff"] = c.typed;
        Own()["MonoBckCoeff"] = -1.0;
        Own()["tmpCoeff"] = 7.0;
        Recorder::Widget widget = *button;
        widget.p1 = 18;
        widget.p2 = 1;
        Press(&widget);
        EXPECT_EQ(!Asked().empty(), c.asked);
        EXPECT_DOUBLE_EQ(static_cast<double>(af), c.applied);
        EXPECT_DOUBLE_EQ(static_cast<double>(w.Instrument()["Af"][0]), 100.0);
        if (c.asked && c.answer == IDNO) {
            EXPECT_DOUBLE_EQ(static_cast<double>(Own()["MonotmpCoeff"]), 2.0);
            EXPECT_DOUBLE_EQ(static_cast<double>(Own()["MonoBckCoeff"]), 2.0);
        } else {
            EXPECT_DOUBLE_EQ(static_cast<double>(Own()["MonoBckCoeff"]), -1.0);
        }
        EXPECT_DOUBLE_EQ(static_cast<double>(Own()["tmpCoeff"]), 7.0);
    }
    w.prompt.SetFixedAnswer(0);
}

}  // namespace

namespace {

// "Zero" moves the spectrograph (argument 0) or the premonochromator
// (argument 1) to zero order through its initialisation; other arguments
// move nothing.
TEST_F(MiniModules, ZeroOrderInitialisesTheSpectrographOrThePremonochromator) {
    w.SetLinear("PreMono", 0.001, 300.0);
    Start();
    const CVQVar pos = w.Config()["Common"]["MotorPos"];
    ASSERT_NE(static_cast<int32_t>(pos["Spectro"]["VQSim"]), 0);
    const Recorder panel = Build("SafeOffsetKoeffGUI");
    const Recorder::Widget* zero = panel.Find(VQW_KIND_BUTTON, "Zero");
    ASSERT_NE(zero, nullptr);
    const auto press = [&](int32_t argument) {
        Recorder::Widget widget = *zero;
        widget.p2 = argument;
        Press(&widget);
    };
    const int32_t spectro = pos["Spectro"]["VQSim"];
    press(2);
    EXPECT_EQ(static_cast<int32_t>(pos["Spectro"]["VQSim"]), spectro);
    EXPECT_NEAR(w.Position("PreMono"), 300.0, 0.01);
    press(1);
    EXPECT_NEAR(w.Position("PreMono"), 0.0, 0.01);
    EXPECT_EQ(static_cast<int32_t>(pos["Spectro"]["VQSim"]), spectro);
    // The spectrograph's zero order lies at its grating's offset (Df 12 steps).
    press(0);
    EXPECT_EQ(static_cast<int32_t>(pos["Spectro"]["VQSim"]), 12);
    EXPECT_NEAR(w.Position("PreMono"), 0.0, 0.01);
}

}  // namespace
