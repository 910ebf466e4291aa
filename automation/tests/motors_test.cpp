// Motors through the control over the root's motor service, with simulated
// drives (moves take no time on the test clock): moves by value, steps and
// name, the laser's value, position lists with hidden entries, the stage.

#include <algorithm>
#include <filesystem>
#include <utility>

#include "automation/host_bridge.h"
#include "automation_fixture.h"
#include "dialog_pass.h"
#include "sdk/vq_widget_kinds.h"
#include "platform/os/clock.h"
#include "sdk/vq_motor_codes.h"

namespace automation_test {
namespace {

class MotorsTest : public AutomationTest {
protected:
    explicit MotorsTest(const std::filesystem::path& tree = KESTROLA_ACQUISITION_STAND_IN_TREE)
        : AutomationTest(tree) {
        kestrola::os::installClockForTests(&clock);
        Config()["Hardware"]["RunMode"] = 1;
        // A hole with three named positions, the second hidden.
        Table("Hole", {"100", "200", "Pinhole"}, {100, 200, 50});
        Table("Laser", {"Green", "Red"}, {532, 633});
        Config()["Hardware"]["Motors"]["Hole"]["VQSim"]["Skip"] = 0x2;
    }
    ~MotorsTest() override {
        VQAUTOMATIONLib::EndVideoThreadForTests();
        kestrola::os::installClockForTests(nullptr);
    }

    CVQVar Config() { return control->Configuration(); }
    void Table(const char* name, std::initializer_list<const char*> names,
               std::initializer_list<double> values) {
        const CVQVar t = Config()["Hardware"]["Motors"][name]["VQSim"];
        t["Mode"] = VQMM_SIMULATED;
        int32_t i = 0;
        for (const char* n : names) t["Names"][i++] = n;
        i = 0;
        for (double v : values) {
            t["Values"][i] = v;
            t["Steps"][i] = i * 100;
            ++i;
        }
        Config()["Common"]["MotorPos"][name]["VQSim"] = 0;
    }
    // From a script's thread: a move made there waits for the motor.
    int32_t Move(const char* motor, double value, const char* name, int32_t mode) {
        int32_t r = -99;
        std::thread script([&] {
            EXPECT_EQ(control->MoveMotor(Text(motor), value, Text(name), mode, &r), S_OK);
        });
        script.join();
        return r;
    }
    Variant Position(const char* motor, int32_t mode) {
        Variant v;
        control->GetMotorPosition(Text(motor), mode, &v);
        return v;
    }
    double Index(const char* motor) {
        return root.MoveMotor(motor, control->Status(), VQMF_ENTRY_INDEX, nullptr, nullptr);
    }
    CVQVar StandIn() { return control->Parameters()["Locals"]["VQAcquisition"]["StandIn"]; }
    CVQVar Calls() { return StandIn()["Calls"]; }
    // Video from a script's thread, of the test's control or of another instance.
    int32_t Video(CVQAutomationCtrl& on, int32_t mode) {
        int32_t r = -99;
        std::thread script([&] { on.Video(mode, &r); });
        script.join();
        return r;
    }
    int32_t Video(int32_t mode) { return Video(*control, mode); }
    // Starts a live video whose request stays inside the sequencer until
    // "VideoHold" is cleared; answers the video's item once the control
    // answers it.
    int32_t StartHeldLiveVideo() {
        const int32_t image = NewData(1, 8);
        control->Parameters()["Params"]["VQAcquisition"]["VideoID"] = image;
        StandIn()["VideoHold"] = 1;
        EXPECT_EQ(Video(0), 0);
        for (int i = 0; i < 30000 && Video(2) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return image;
    }

    kestrola::os::TestClock clock;
};

TEST_F(MotorsTest, MovesByNameStepsAndValue) {
    EXPECT_EQ(Move("Hole", 0, "PINHOLE", 3), 0);
    EXPECT_EQ(Index("Hole"), 2.0);
    EXPECT_EQ(Move("Hole", 0, "Nowhere", 3), 0);
    EXPECT_EQ(Index("Hole"), 2.0) << "an unknown name moves nothing";
    Move("hole", 0, "100", 113);  // silent, without waiting: queued for the motor thread
    ASSERT_TRUE(world->Subsystems().Motors().WaitUntilIdle(std::chrono::minutes(1)));
    EXPECT_EQ(Index("Hole"), 0.0);

    // The laser: mode 5 changes the current position's value only; a move
    // goes to the nearest position and asks the sequencer to refresh.
    EXPECT_EQ(Move("Laser", 532.1, "", 5), 0);
    EXPECT_EQ(Config()["Hardware"]["Motors"]["Laser"]["VQSim"]["Values"][0].Get(0.0), 532.1);
    EXPECT_EQ(Index("Laser"), 0.0);
    EXPECT_EQ(Calls().GetSize(), 0);
    Move("Laser", 633, "", 0);
    EXPECT_EQ(Index("Laser"), 1.0);
    ASSERT_EQ(Calls().GetSize(), 1);
    EXPECT_STREQ(Calls()[0].GetString().c_str(), "RefreshInstrument");
}

// A laser without a position list has no current position whose value a
// mode 5 could change: it is refused and nothing is written, wherever the
// laser's steps stand.
TEST_F(MotorsTest, ALaserValueWithoutAPositionListIsRefused) {
    const CVQVar laser = Config()["Hardware"]["Motors"]["Laser"]["VQSim"];
    laser["Values"].Remove(1);
    laser["Steps"].Remove(1);
    for (const double steps : {70000.0, -5.0, 5e9}) {
        Config()["Common"]["MotorPos"]["Laser"]["VQSim"] = steps;
        EXPECT_EQ(Move("Laser", 532.1, "", 5), -1) << steps;
        EXPECT_FALSE(laser["Values"].Exists()) << steps;
    }
}

TEST_F(MotorsTest, PositionListsCountOnlyVisibleEntries) {
    Config()["Common"]["MotorPos"]["Hole"]["Side"]["Skip"] = 0x1;
    struct Case {
        int32_t mode;
        double value;
        const char16_t* text;  // null: a number
    } cases[] = {
        {3, 1, nullptr},          // Skip and the side mask hide two of three
        {4, 2, nullptr},          // Skip alone
        {21, 0, u"100"},          // no second visible entry: the name of position 0
        {20, 0, u"Pinhole"},      // the first visible one under both masks
        {41, 0, u"Pinhole"},      // the second visible one under Skip alone
        {42, 0, u""},
        {31, 50, nullptr},
        {32, 0, nullptr},
    };
    for (const Case& c : cases) {
        const Variant v = Position("Hole", c.mode);
        if (c.text) {
            ASSERT_EQ(v.vt, VT_BSTR) << c.mode;
            EXPECT_EQ(bstrView(v.bstrVal), c.text) << c.mode;
        } else {
            ASSERT_EQ(v.vt, VT_R8) << c.mode;
            EXPECT_EQ(v.dblVal, c.value) << c.mode;
        }
    }
    EXPECT_EQ(Position("NoSuchMotor", 3).dblVal, -1.0);
    Move("Hole", 0, "Pinhole", 3);
    EXPECT_EQ(Position("Hole", 0).dblVal, 50.0);
    EXPECT_EQ(Position("Hole", 1).dblVal, 200.0);
    int32_t busy = -1;
    control->GetMotorStatus(Text("Hole"), 0, &busy);
    EXPECT_EQ(busy, 0);
}

// The queries of a visible position's value (10 + k) and steps (50 + k), the
// two taken one after the other from 60, and a value asked in steps (mode 7):
// the hole's second position is hidden, so visible 1 is position 2.
TEST_F(MotorsTest, VisiblePositionsAnswerTheirValuesAndStepsThroughTheRoot) {
    const struct {
        int32_t mode;
        double value;
    } cases[] = {{10, 100}, {11, 50}, {50, 0}, {51, 200}, {61, 50}};
    for (const auto& c : cases) {
        const Variant v = Position("Hole", c.mode);
        ASSERT_EQ(v.vt, VT_R8) << c.mode;
        EXPECT_EQ(v.dblVal, c.value) << c.mode;
    }
    EXPECT_EQ(Move("Hole", 60, "", 7), 200) << "the steps of the visible position nearest 60";
    EXPECT_EQ(Index("Hole"), 0.0) << "a query moves nothing";
}

TEST_F(MotorsTest, StageSetUpAndSetUpPositions) {
    // No stage module here: the set-up request is sent and answers nothing.
    EXPECT_EQ(Move("Y", 0, "", 5), 0);
    Move("Hole", 1, "", 8);
    EXPECT_EQ(control->Parameters()["Params"]["VQAcquisition"]["Setup"]["Hole"].Get(0.0), 1.0);
    int32_t r = -1;
    EXPECT_EQ(control->MoveXY(10, 20, 1, &r), S_OK);
    EXPECT_EQ(r, 0);
}

// MoveXY moves "X" to X and "Y" to Y in one request, with or without the
// laser spot's offset (no service module here: the targets stay as given).
TEST_F(MotorsTest, MoveXYTakesXToTheFirstCoordinateAndYToTheSecond) {
    Table("X", {"x0", "x1", "x2"}, {0, 10, 20});
    Table("Y", {"y0", "y1", "y2"}, {0, 10, 20});
    for (const int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        int32_t r = -1;
        std::thread script([&] { EXPECT_EQ(control->MoveXY(20, 10 * mode, mode, &r), S_OK); });
        script.join();
        ASSERT_TRUE(world->Subsystems().Motors().WaitUntilIdle(std::chrono::minutes(1)));
        EXPECT_EQ(r, 0);
        EXPECT_EQ(Index("X"), 2.0);
        EXPECT_EQ(Index("Y"), static_cast<double>(mode));
    }
}

// The stage set-up goes to the module chosen under the selector "StageXY"
// (here the stand-in), one axis a call.
TEST_F(MotorsTest, AStageSetUpReachesTheSelectedStageModule) {
    Table("StageXY", {"Stand-in"}, {0});
    Config()["Hardware"]["Motors"]["StageXY"]["VQSim"]["Modules"][0] = "VQAcquisition";
    const std::pair<const char*, int32_t> axes[] = {{"X", 1}, {"y", 2}, {"Z", 3}, {"XYStage", 0}};
    for (const auto& [motor, axis] : axes) {
        SCOPED_TRACE(motor);
        const int32_t before = Calls().GetSize();
        EXPECT_EQ(Move(motor, 0, "", 5), 0);
        ASSERT_EQ(Calls().GetSize(), before + 1);
        EXPECT_STREQ(Calls()[before].GetString().c_str(),
                     ("Setup axis " + std::to_string(axis)).c_str());
    }
}

// A setting by name for a motor with named positions stores the visible
// number of the position nearest the value; a continuous motor the value.
TEST_F(MotorsTest, TemplateHoleAndSlitTakeTheNearestVisiblePosition) {
    Table("Slit", {"Narrow", "Wide"}, {20, 100});
    const CVQVar setup = control->Parameters()["Params"]["VQAcquisition"]["Setup"];
    auto set = [&](const char* name, double value) {
        Variant v;
        VQAUTOMATIONLib::SetDouble(v, value);
        int32_t r = -1;
        EXPECT_EQ(control->Template(3, Text(name), &v, &r), S_OK) << name;
        EXPECT_EQ(r, 0) << name;
    };
    struct Case {
        const char* name;
        double value;
        int32_t kind;  // VQ_INT or VQ_DOUBLE
        double stored;
    } cases[] = {
        {"Hole", 60, VQ_INT, 1},  // "Pinhole" (50) after the hidden "200"
        {"hole", 120, VQ_INT, 0},
        {"Slit", 90, VQ_DOUBLE, 1},
        {"SLIT", 21, VQ_DOUBLE, 0},
    };
    for (const Case& c : cases) {
        set(c.name, c.value);
        const CVQVar node = setup[c.name];
        EXPECT_EQ(node.GetKind() & VQ_KIND_MASK, c.kind) << c.name << " " << c.value;
        EXPECT_EQ(node.Get(-1.0), c.stored) << c.name << " " << c.value;
    }
    EXPECT_EQ(Index("Hole"), 0.0) << "nothing moves";
}

// The stored autofocus offset is the current instrument's (its value) for
// the current laser position (its index, not its wavelength); the two
// sequencer set-ups and an autofocus without an accessory module only
// pass their requests on.
TEST_F(MotorsTest, AutofocusOffsetFollowsTheInstrumentAndLaserPositionAndSetUpsPassOn) {
    Table("Instrument", {"First", "Second"}, {0, 1});
    const CVQVar devices = Config()["Hardware"]["Devices"];
    devices[0]["Autofocus"]["Offset"][0] = 7;
    devices[0]["Autofocus"]["Offset"][1] = 11;
    devices[1]["Autofocus"]["Offset"][0] = 13;
    devices[1]["Autofocus"]["Offset"][1] = 42;
    auto focus = [&](int32_t mode) {
        int32_t r = -99;
        EXPECT_EQ(control->AutoFocus(mode, &r), S_OK) << mode;
        return r;
    };
    EXPECT_EQ(focus(3), 7);
    Move("Instrument", 0, "Second", 3);
    EXPECT_EQ(focus(3), 13);
    Move("Laser", 633, "", 0);
    EXPECT_EQ(focus(3), 42);
    EXPECT_EQ(focus(0), 0) << "no accessory module: nothing is done";

    const int32_t before = Calls().GetSize();
    int32_t r = -1;
    EXPECT_EQ(control->Template(5, Text(""), nullptr, &r), S_OK);
    EXPECT_EQ(control->Template(9, Text(""), nullptr, &r), S_OK);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(Calls().GetSize(), before + 2);
    EXPECT_STREQ(Calls()[before].GetString().c_str(), "Setup 14");
    EXPECT_STREQ(Calls()[before + 1].GetString().c_str(), "Setup 10");
}


// The detector names send "Run" with their mode to the selected detector;
// the mapping names switch the core's mapping state, and the end of a map
// also stops the detector's map mode, whether or not a map was begun.
TEST_F(MotorsTest, DetectorAndMappingNamesReachTheDetectorAndTheCoreState) {
    // The acquisition stand-in as the selected detector: it notes its "Run" calls.
    const CVQVar detector = Config()["Hardware"]["Motors"]["Detector"]["VQSim"];
    detector["Mode"] = VQMM_SIMULATED;
    detector["Names"][0] = "VQAcquisition";
    detector["Modules"][0] = "VQAcquisition";
    detector["Values"][0] = static_cast<double>(static_cast<int32_t>(GetHash("VQAcquisition")));
    detector["Steps"][0] = 0;
    Config()["Common"]["MotorPos"]["Detector"]["VQSim"] = 0;
    auto state = [&] {
        uint32_t flags = 0;
        root.RootCall(VQR_STATE_FLAGS, control->Status(), 0, 0, &flags, nullptr, nullptr, nullptr);
        return flags & 2;
    };
    Variant none(int32_t(0));
    EXPECT_EQ(Put(0, "EndMapping", &none), 0);
    EXPECT_EQ(state(), 0u);
    for (const char* name : {"HeatDetector", "CoolDetector", "ShutDownDetector"})
        EXPECT_EQ(Put(0, name, &none), 0) << name;
    EXPECT_EQ(Put(0, "BeginMapping", &none), 0);
    EXPECT_EQ(state(), 2u);
    EXPECT_EQ(Put(0, "EndMapping", &none), 0);
    EXPECT_EQ(state(), 0u);
    std::vector<std::string> calls;
    for (int32_t i = 0; i < Calls().GetSize(); ++i) calls.push_back(Calls()[i].GetString().c_str());
    EXPECT_EQ(calls, (std::vector<std::string>{"Run 1", "Run 2", "Run 3", "Run 4", "Run 1"}));
}
// An instrument position no 32-bit index holds (a damaged motor table) is
// taken at the end of the range, both where the autofocus offset is read
// and where a grating coefficient is written.
TEST_F(MotorsTest, AnInstrumentPositionPastTheIndexRangeStopsAtItsEnd) {
    Table("Instrument", {"Far"}, {5e9});
    Table("Grating", {"600", "1800"}, {600, 1800});
    const CVQVar devices = Config()["Hardware"]["Devices"];
    devices[INT32_MAX]["Autofocus"]["Offset"][0] = 17;
    devices[INT32_MIN]["Autofocus"]["Offset"][0] = 23;
    int32_t r = -99;
    EXPECT_EQ(control->AutoFocus(3, &r), S_OK);
    EXPECT_EQ(r, 17);
    Variant coefficient(2.5);
    EXPECT_EQ(Put(0, "Koeff", &coefficient), 0);
    EXPECT_TRUE(devices[INT32_MAX]["Af"].Exists());
    EXPECT_FALSE(devices[INT32_MIN]["Af"].Exists());
}

// A grating coefficient goes into the slot of the n-th selectable grating
// of the instrument in place, and at once into the instrument configuration
// file: read back from that file, the calibration is there. A value that is
// no number is refused and writes nothing.
TEST_F(MotorsTest, GratingCoefficientsGoToTheirSlotAndIntoTheConfigurationFile) {
    std::filesystem::create_directories(folder / "acq");
    root.Runner().m_AcqFolder = Wide(folder / "acq") + u"/";
    std::u16string file = Wide(folder / "acq" / "VQConfig.ini");
    Table("Instrument", {"Only"}, {0});
    Table("Grating", {"600", "1800", "150"}, {600, 1800, 150});
    Config()["Hardware"]["Motors"]["Grating"]["VQSim"]["Skip"] = 0x1;  // the first is hidden
    const CVQVar device = Config()["Hardware"]["Devices"][0];
    const struct {
        const char* name;
        const char* node;
        double value;
    } cases[] = {{"Koeff", "Af", 1.5}, {"Offset", "Df", -2.25}, {"FullOffset", "Bf", 7.125}};
    // The configuration file as the program saved it, a coefficient for each grating.
    const CVQVar hardware = Config()["Hardware"];
    for (const auto& c : cases)
        for (int32_t g = 0; g < 3; ++g) device[c.node][g] = 0.0;
    hardware.m_pTree->TreeCall(&hardware, VQT_WRITE_INI, file.data(), nullptr, nullptr);
    for (const auto& c : cases) {
        Variant v(c.value);
        EXPECT_EQ(Put(1, c.name, &v), 0) << c.name;
        // The second selectable grating is the third entry.
        EXPECT_EQ(device[c.node][2].Get(0.0), c.value) << c.name;
        EXPECT_EQ(device[c.node][1].Get(-1.0), 0.0) << c.name;
        Variant word(u"steep");
        int32_t result = 0;
        EXPECT_NE(control->PutValue(0, Text(c.name), &word, &result), S_OK) << c.name;
        EXPECT_EQ(device[c.node][1].Get(-1.0), 0.0) << c.name;
    }
    // Read back from the file, the calibration is there.
    for (const auto& c : cases) device[c.node][2] = 0.0;
    hardware.m_pTree->TreeCall(&hardware, VQT_READ_INI, file.data(), nullptr, nullptr);
    for (const auto& c : cases) {
        EXPECT_EQ(device[c.node][2].Get(0.0), c.value) << c.name;
        EXPECT_EQ(device[c.node][1].Get(-1.0), 0.0) << c.name;
    }
}

TEST_F(MotorsTest, LiveVideoRunsOnTheControlsThreadAndTheCameraIsChosen) {
    EXPECT_EQ(Video(1), 0);  // nothing runs: nothing is sent
    EXPECT_EQ(Calls().GetSize(), 0);
    EXPECT_EQ(Video(2), 0);
    const int32_t image = NewData(1, 8);
    control->Parameters()["Params"]["VQAcquisition"]["VideoID"] = image;
    EXPECT_EQ(Video(0), 0);
    for (int i = 0; i < 30000 && Video(2) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(Video(2), image);
    ASSERT_GE(Calls().GetSize(), 1);
    EXPECT_STREQ(Calls()[0].GetString().c_str(), "Video 4");
    EXPECT_EQ(Video(0), 0);  // a second start queues one more live request
    for (int i = 0; i < 30000 && Calls().GetSize() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(Calls().GetSize(), 2);
    DataNode(image).Remove(1);
    EXPECT_EQ(Video(2), 0) << "a closed video item is not answered";

    Table("Camera", {"Top", "Side", "Back", "Low", "High"}, {0, 1, 2, 3, 4});
    EXPECT_EQ(Video(13), 0);
    EXPECT_EQ(Video(4), 3);
    for (const int32_t other : {7, 10, -1}) {  // nothing but the stop check
        SCOPED_TRACE(other);
        EXPECT_EQ(Video(other), 0);
        EXPECT_EQ(Video(4), 3);
    }
    EXPECT_EQ(Video(11), 0);
    EXPECT_EQ(Video(4), 1) << "mode 11 selects the second camera";
}

// The stand-in sequencer with the video module's stand-in beside it, which
// notes the mode of every "Run" under "Params"/"VQVideo"/"Runs".
std::filesystem::path SequencerAndVideoModuleTree() {
    namespace fs = std::filesystem;
    const fs::path tree = fs::temp_directory_path() / ("kestrola-video-stop-" + std::to_string(::getpid()));
    const fs::path basic = tree / "MODULES/ACQUISITION/BASIC";
    fs::create_directories(basic);
    const std::pair<const char*, const char*> modules[] = {{KESTROLA_ACQUISITION_STAND_IN_TREE, "VQAcquisition.so"},
                                                           {KESTROLA_DEVICE_PEERS_TREE, "VQVideo.so"}};
    for (const auto& [from, name] : modules) {
        std::error_code ignored;
        fs::remove(basic / name, ignored);  // a copy: the module loader trusts no link out of its tree
        fs::copy_file(fs::path(from) / "MODULES/ACQUISITION/BASIC" / name, basic / name);
    }
    return tree;
}

class LiveVideoStopTest : public MotorsTest {
protected:
    LiveVideoStopTest() : MotorsTest(SequencerAndVideoModuleTree()) {}
    ~LiveVideoStopTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(SequencerAndVideoModuleTree(), ignored);
    }
    std::vector<int32_t> Runs() {
        const CVQVar runs = control->Parameters()["Params"]["VQVideo"]["Runs"];
        std::vector<int32_t> modes;
        for (int32_t i = 0; i < runs.GetSize(); ++i) modes.push_back(runs[i]);
        return modes;
    }
};

// A stop while no video runs sends nothing; every start first asks the video
// module to stop (mode 2) a live video that may still run, and only then
// queues its live request, whose own run of the video module (mode 1) thus
// never comes before the stop of its start.
TEST_F(LiveVideoStopTest, EachStartStopsTheVideoBeforeItsLiveRequest) {
    EXPECT_EQ(Video(1), 0);
    EXPECT_TRUE(Runs().empty()) << "no video runs: nothing is sent";
    EXPECT_EQ(Calls().GetSize(), 0);
    for (int32_t start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        EXPECT_EQ(Video(0), 0);
        const std::vector<int32_t> runs = Runs();
        EXPECT_EQ(std::count(runs.begin(), runs.end(), 2), start);
        int32_t stops = 0, lives = 0;
        for (const int32_t mode : runs) {
            stops += mode == 2 ? 1 : 0;
            lives += mode == 1 ? 1 : 0;
            EXPECT_LE(lives, stops) << "a live request before its start's stop";
        }
    }
}

// The stand-in sequencer with a stand-in of the calibration module beside
// it, which notes each laser search it is asked for under
// "Params"/"VQAutoCalibration"/"Asked" and answers "Answer".
std::filesystem::path SequencerAndCalibrationModuleTree() {
    namespace fs = std::filesystem;
    const fs::path tree =
        fs::temp_directory_path() / ("kestrola-laser-search-" + std::to_string(::getpid()));
    const fs::path basic = tree / "MODULES/ACQUISITION/BASIC";
    fs::create_directories(basic);
    const std::pair<const char*, const char*> modules[] = {
        {KESTROLA_ACQUISITION_STAND_IN_TREE, "VQAcquisition.so"},
        {KESTROLA_CALIBRATION_PEER_TREE, "VQAutoCalibration.so"}};
    for (const auto& [from, name] : modules) {
        std::error_code ignored;
        fs::remove(basic / name, ignored);
        fs::copy_file(fs::path(from) / "MODULES/ACQUISITION/BASIC" / name, basic / name);
    }
    return tree;
}

class LaserSearchTest : public MotorsTest {
protected:
    LaserSearchTest() : MotorsTest(SequencerAndCalibrationModuleTree()) {}
    ~LaserSearchTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(SequencerAndCalibrationModuleTree(), ignored);
    }
    CVQVar Calibration() { return control->Parameters()["Params"]["VQAutoCalibration"]; }
};

// The laser search's code packs the channel and the threshold, 10 x (channel
// + 1) + threshold; a code that is no single or double number asks with the
// threshold -1. A search the module took up (0 or more) marks the image for
// painting again; a refused one does not.
TEST_F(LaserSearchTest, TheCodeGivesChannelAndThresholdAndATakenUpSearchPaintsTheImage) {
    const int32_t id = NewData(1, 4);
    DataNode(id)["Temp"]["Refresh"] = 5;
    const std::string image = std::to_string(id);
    const struct {
        Variant code;
        std::string asked;
    } cases[] = {{Variant(25.0), image + " 1 5"},   {Variant(25.0f), image + " 1 5"},
                 {Variant(7.0), image + " 0 7"},    {Variant(10.0), image + " 0 0"},
                 {Variant(9.5), image + " 0 9.5"},  {Variant(31.25), image + " 2 1.25"},
                 {Variant(u"25"), image + " 0 -1"}, {Variant(int32_t(25)), image + " 0 -1"}};
    int32_t refresh = 5;
    for (const auto& c : cases) {
        Variant code = c.code;
        EXPECT_EQ(Put(id, "OptimizeLaserPosition", &code), 0);
        const CVQVar asked = Calibration()["Asked"];
        ASSERT_GT(asked.GetSize(), 0);
        EXPECT_EQ(std::string(asked[asked.GetSize() - 1].GetString().c_str()), c.asked);
        EXPECT_EQ(static_cast<int32_t>(DataNode(id)["Temp"]["Refresh"]), ++refresh) << c.asked;
    }
    Calibration()["Answer"] = -1;
    Variant code(25.0);
    EXPECT_EQ(Put(id, "OptimizeLaserPosition", &code), 0);
    EXPECT_EQ(static_cast<int32_t>(DataNode(id)["Temp"]["Refresh"]), refresh) << "a refused search";
}

// The sequencer publishes the live video's item as the video starts: the
// control answers it while the live request is still running.
TEST_F(MotorsTest, TheLiveVideosItemIsAnsweredWhileTheVideoRuns) {
    const CVQVar standIn = StandIn();
    const int32_t image = StartHeldLiveVideo();
    EXPECT_EQ(Video(2), image);
    EXPECT_EQ(standIn["VideoEnded"].Get(0), 0) << "the live video still runs";
    standIn["VideoHold"] = 0;
    for (int i = 0; i < 30000 && standIn["VideoEnded"].Get(0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(standIn["VideoEnded"].Get(0), 1);
    EXPECT_EQ(Video(2), image);
}

// A later script's instance joined to the state of the one that started
// the live video answers its item while it runs and stops it; an instance
// with a state of its own knows of no video.
TEST_F(MotorsTest, AnInstanceJoinedToTheStateAnswersAndStopsTheLiveVideo) {
    auto later = makeObject<CVQAutomationCtrl>();
    {
        IUnknown* state = nullptr;
        ASSERT_EQ(control->GetSharedState(&state), S_OK);
        EXPECT_EQ(later->UseSharedState(state), S_OK);
        state->Release();
    }
    int32_t bound = -99;
    later->InitNA(Address(&root), Address(contexts.Context(3)), &bound);
    ASSERT_EQ(bound, 0);
    auto alone = makeObject<CVQAutomationCtrl>();
    const CVQVar standIn = StandIn();
    const int32_t image = StartHeldLiveVideo();
    EXPECT_EQ(Video(*later, 2), image);
    EXPECT_EQ(Video(*alone, 2), 0);

    std::thread stop([&] { EXPECT_EQ(Video(*later, 1), 0); });
    standIn["VideoHold"] = 0;
    stop.join();
    EXPECT_EQ(standIn["VideoEnded"].Get(0), 1);
    EXPECT_EQ(Video(*later, 2), image);
}

// A stop waits until the live request has left the sequencer; a start in an
// embedded program turns its area into a video area; modes outside the
// table move no camera.
TEST_F(MotorsTest, AStopWaitsForTheLiveRequestAndAStartTurnsTheEmbeddedArea) {
    const CVQVar standIn = control->Parameters()["Locals"]["VQAcquisition"]["StandIn"];
    const CVQVar area = Data()["Areas"]["CustAr0"];
    VQAUTOMATIONLib::BuildEmbeddedArea(nullptr, gui);  // the embedded area is shown
    area["Datas"][4097]["ID"] = 4097;
    standIn["VideoHold"] = 1;  // the live request stays inside the sequencer
    int32_t started = -99;
    std::thread([&] { control->Video(0, &started); }).join();
    EXPECT_EQ(started, 0);
    for (int i = 0; i < 30000 && Calls().GetSize() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(Calls().GetSize(), 1);
    VQAUTOMATIONLib::BuildEmbeddedArea(nullptr, gui);
    EXPECT_FALSE(area["Datas"].Exists()) << "the area is emptied for the video";
    EXPECT_EQ(static_cast<int32_t>(area["Style"]) & 1, 1);

    std::atomic<int32_t> stopped{-99};
    std::thread script([&] {
        int32_t r = -99;
        control->Video(1, &r);
        stopped = r;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(stopped.load(), -99) << "the stop returned while the live request ran";
    standIn["VideoHold"] = 0;
    script.join();
    EXPECT_EQ(stopped.load(), 0);
    EXPECT_EQ(standIn["VideoEnded"].Get(0), 1);

    Table("Camera", {"Top", "Side", "Back"}, {0, 1, 2});
    EXPECT_EQ(Video(12), 0);
    for (const int32_t mode : {-1, 5, 10, INT32_MIN}) {
        EXPECT_EQ(Video(mode), 0) << mode;
        EXPECT_EQ(Video(4), 2) << mode;
    }
    EXPECT_EQ(Calls().GetSize(), 1) << "no further request";
}

// A snapshot asks the sequencer for one image and answers nothing itself;
// mode 2 then gives the image's ID, and a later snapshot's ID replaces it.
TEST_F(MotorsTest, ASnapshotTakesOneImageWhoseIDModeTwoAnswers) {
    const CVQVar settings = control->Parameters()["Params"]["VQAcquisition"];
    for (const int32_t image : {NewData(1, 8), NewData(1, 8)}) {
        settings["VideoID"] = image;
        EXPECT_EQ(Video(3), 0);
        EXPECT_EQ(Video(2), image);
        ASSERT_GE(Calls().GetSize(), 1);
        EXPECT_STREQ(Calls()[Calls().GetSize() - 1].GetString().c_str(), "Video 1");
    }
    settings["VideoID"] = 0;  // the sequencer wrote no image
    EXPECT_EQ(Video(3), 0);
    EXPECT_EQ(Video(2), 0);
}

// Acq mode 4 reads the temperature of the detector the detector motor has
// selected, and sends no request.
TEST_F(MotorsTest, AcqModeFourReadsTheSelectedDetectorsTemperature) {
    // The detector motor's values are the keys of the detectors' branches.
    constexpr int32_t kCooled = 0x31000017, kInfrared = 0x31000023;
    Table("Detector", {"Cooled", "Infrared"}, {kCooled, kInfrared});
    control->Parameters()["Params"][kCooled]["CurTemp"] = -70;
    control->Parameters()["Params"][kInfrared]["CurTemp"] = -90;
    auto temperature = [&] {
        int32_t r = 0;
        std::thread script([&] { control->Acq(4, 1, 1, 0, 0, &r); });
        script.join();
        return r;
    };
    EXPECT_EQ(temperature(), -70);
    Move("Detector", 0, "Infrared", 3);
    EXPECT_EQ(temperature(), -90);
    EXPECT_EQ(Calls().GetSize(), 0);
}

TEST_F(MotorsTest, TheEmbeddedAreaFollowsVideoAndAcquisitions) {
    Data()["Areas"]["Main"]["Type"] = 1;
    Data()["Areas"]["Side"]["Type"] = 1;
    auto pass = [&] {
        DialogPass widgets;
        VQAUTOMATIONLib::BuildEmbeddedArea(&widgets, gui);
        return widgets;
    };
    DialogPass first = pass();
    const CVQVar a = Data()["Areas"]["CustAr0"];
    EXPECT_EQ(Data()["Areas"].GetSize(), 1);
    EXPECT_STREQ(a["Type"].GetString().c_str(), "CustAr0");
    EXPECT_EQ(static_cast<int32_t>(a["Style"]), 0x10000);
    EXPECT_EQ(static_cast<int32_t>(a["ActTool"]), static_cast<int32_t>(GetHash("Line")));
    const auto* widget = first.Find(VQW_KIND_AREA, "CustAr0");
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->flags, 3u);
    EXPECT_EQ(widget->node.GetID(), a.GetID());
    EXPECT_EQ(static_cast<int32_t>(Data()["Cursors"]["CustAr0"]["ActIndex"]), 4);
    EXPECT_EQ(static_cast<int32_t>(a["Cursor"]), static_cast<int32_t>(GetHash("CustAr0")));
    a["Datas"][4097]["ID"] = 4097;
    a["ActTool"] = 77;  // the user's tool stays from pass to pass
    DialogPass later = pass();
    EXPECT_EQ(static_cast<int32_t>(a["ActTool"]), 77);
    EXPECT_NE(later.Find(VQW_KIND_AREA, "CustAr0"), nullptr);
    EXPECT_TRUE(a["Datas"].Exists()) << "no change asked: the data stay";

    VQAUTOMATIONLib::RequestEmbeddedAreaType(20);  // as a live video start asks
    pass();
    EXPECT_FALSE(a["Datas"].Exists());
    EXPECT_EQ(static_cast<int32_t>(a["Style"]), 0x10001);
    EXPECT_EQ(a["Type"].Get(-1), 0);
    a["Datas"][4097]["ID"] = 4097;
    pass();  // the switch applies once
    EXPECT_TRUE(a["Datas"].Exists());
    int32_t r = 0;
    std::thread script([&] { control->Acq(10, 1, 1, 0, 0, &r); });  // a request with its area
    script.join();
    pass();
    EXPECT_FALSE(a["Datas"].Exists());
    EXPECT_EQ(static_cast<int32_t>(a["Style"]), 0x10001);
}

// The alignment records keep to the laser they were made with: without the
// forcing ID 1 or the status 1, a record of another laser is left alone.
TEST_F(MotorsTest, AlignmentRecordsKeepToTheLaserInPlace) {
    Config()["Common"]["MotorPos"]["Laser"]["VQSim"] = 100;  // "Red", number 1
    const CVQVar R = Config()["Setup"]["VQAutoCalibration"];
    R["AutoAlignmentLaser"] = 0.0;
    Variant zero(int32_t(0)), one(int32_t(1)), twice(2.0);
    for (const char* name : {"AutoAlignementResults", "CustomAutoAlignementResults"}) {
        EXPECT_EQ(Put(0, name, &zero), 0) << name;
        EXPECT_FALSE(R["AutoAlignmentStatus"].Exists()) << name;
        EXPECT_FALSE(R["AutoAlignmentTimeStamp"].Exists()) << name;
        EXPECT_FALSE(R["CustomAutoAlignmentMotorStamp"].Exists()) << name;
    }
    EXPECT_EQ(Put(0, "AutoAlignementResults", &one), 0);
    EXPECT_EQ(static_cast<int32_t>(R["AutoAlignmentStatus"]), 2);
    EXPECT_EQ(R["AutoAlignmentLaser"].Get(-1.0), 1.0);
    EXPECT_EQ(static_cast<int32_t>(R["AAMirrorMoved"]), 0);
    // Now the laser in place is the recorded one; a status given as a double counts as 0.
    // The hole at its third entry (the second one hidden): its position is
    // that entry's value, its number would be 1.
    Config()["Common"]["MotorPos"]["Hole"]["VQSim"] = 200;
    EXPECT_EQ(Put(0, "CustomAutoAlignementResults", &twice), 0);
    EXPECT_EQ(static_cast<int32_t>(R["AutoAlignmentStatus"]), 1);
    const std::string stamp = R["CustomAutoAlignmentMotorStamp"].GetString().c_str();
    // Positions, and the laser's number; motors not configured read 0.
    EXPECT_EQ(stamp,
              "Spectro=0;Slit=0;Hole=50;Laser=1;VisUV=0;Pol1=0;Pol2=0;Detector=0;Grating=0;"
              "InjFiber=0;X=0;Y=0;Z=0;Edge42=0");
}

// The instrument's values by name: the grating's calibration and limit for
// the n-th selectable grating (a hidden first position is not counted), the
// diode of the grating in place for a negative ID, the fast-imaging state
// from the mode bit and what stage and detector support, and the readings
// of absent modules as zero.
// The autofocus offset is the one of the instrument the "Instrument" motor
// names (its value) for the laser position in place (its entry index).
TEST_F(MotorsTest, TheAutofocusOffsetIsTheCurrentInstrumentsForTheLaserInPlace) {
    const auto key = [](const char* name) {
        return static_cast<double>(static_cast<int32_t>(GetHash(name)));
    };
    Table("Instrument", {"First", "Second"}, {key("DevA"), key("DevB")});
    Config()["Common"]["MotorPos"]["Instrument"]["VQSim"] = 100;  // "Second"
    Config()["Common"]["MotorPos"]["Laser"]["VQSim"] = 100;       // "Red", entry 1
    const CVQVar devices = Config()["Hardware"]["Devices"];
    devices["DevA"]["Autofocus"]["Offset"][1] = 7;
    devices["DevB"]["Autofocus"]["Offset"][0] = 11;
    devices["DevB"]["Autofocus"]["Offset"][1] = 42;
    int32_t r = -1;
    ASSERT_EQ(control->AutoFocus(3, &r), S_OK);
    EXPECT_EQ(r, 42);
    Config()["Common"]["MotorPos"]["Laser"]["VQSim"] = 0;
    ASSERT_EQ(control->AutoFocus(3, &r), S_OK);
    EXPECT_EQ(r, 11);
}

TEST_F(MotorsTest, InstrumentValuesFollowTheSelectableGratingAndTheSupportBits) {
    // Without overrides the detector zone gives the pixel count; the
    // wavelengths are those of the instrument's own axis, pixel 0 first.
    double geometry[14] = {};
    root.ComputeSpectralAxis(nullptr, 0, nullptr, nullptr, geometry, 14, nullptr);
    const auto n = static_cast<size_t>(geometry[8] - geometry[7] + 1);
    std::vector<float> axis(n);
    root.ComputeSpectralAxis(axis.data(), static_cast<int32_t>(n), nullptr, nullptr, nullptr, 0,
                             nullptr);
    Variant wavelengths;
    EXPECT_EQ(Get(0, "Dispersion", &wavelengths), 0);
    const std::vector<double> got = DoublesOf(wavelengths);
    ASSERT_EQ(got.size(), n);
    EXPECT_EQ(got.front(), axis.front());
    EXPECT_EQ(got.back(), axis.back());
    // A count, pixel size and centre pixel of the caller's own.
    Variant asked = Doubles({512, 25, 256});
    EXPECT_EQ(Get(0, "Dispersion", &asked), 0);
    const std::vector<double> own = DoublesOf(asked);
    ASSERT_EQ(own.size(), 512u);
    EXPECT_NE(own.front(), own.back());
    // The second and third elements stand for the pixel size and the centre
    // pixel; an array of fewer than three changes nothing.
    for (const std::vector<double>& other : {std::vector<double>{512, 50, 256},
                                             std::vector<double>{512, 25, 100}}) {
        Variant moved = Doubles(other);
        EXPECT_EQ(Get(0, "Dispersion", &moved), 0);
        EXPECT_NE(DoublesOf(moved), own) << other[1] << " " << other[2];
    }
    Variant shorter = Doubles({512, 25});
    EXPECT_EQ(Get(0, "Dispersion", &shorter), 0);
    EXPECT_EQ(DoublesOf(shorter), got);

    Table("Instrument", {"Only"}, {0});
    Table("Grating", {"600", "1800", "150"}, {600, 1800, 150});
    Config()["Hardware"]["Motors"]["Grating"]["VQSim"]["Skip"] = 0x1;
    const CVQVar device = Config()["Hardware"]["Devices"][0];
    for (int32_t i = 0; i < 3; ++i) {
        device["Af"][i] = 1.0 + i;
        device["Df"][i] = 10.0 + i;
        device["Ef"][i] = 20.0 + i;
        device["Bf"][i] = 30.0 + i;
        device["Diode"][i] = 100 + i;
        device["SpMax"][i] = 900.0 + i;
    }
    device["S/N"] = "SN-7";
    device["Place"] = "Lab";
    device["InstrumentUVVisNIR"] = 0x10002;
    auto number = [&](int32_t id, const char* name, int32_t expected) {
        Variant v;
        EXPECT_EQ(Get(id, name, &v), expected) << name << " " << id;
        return v.vt == VT_R8 ? v.dblVal : v.vt == VT_I4 ? v.lVal : v.vt == VT_I2 ? v.iVal : -99.0;
    };
    EXPECT_EQ(number(1, "Koeff", 0), 3.0);
    EXPECT_EQ(number(0, "Koeff", 0), 2.0);
    EXPECT_EQ(number(1, "Offset", 0), 12.0);
    EXPECT_EQ(number(1, "EAngle", 0), 22.0);
    EXPECT_EQ(number(1, "FullOffset", 0), 32.0);
    EXPECT_EQ(number(0, "InstrumentType", -7), 2.0) << "a short keeps the low 16 bits";
    Variant serial, place;
    EXPECT_EQ(Get(0, "S/N", &serial), 0);
    EXPECT_EQ(Get(0, "Institution", &place), 0);
    EXPECT_EQ(VQAUTOMATIONLib::Narrow(serial.bstrVal), "SN-7");
    EXPECT_EQ(VQAUTOMATIONLib::Narrow(place.bstrVal), "Lab");
    // A text stored wide is handed back all the same.
    device["S/N"] = u"SN-\u00e9";
    device["Place"] = u"Lab 2";
    for (const auto& [name, text] : {std::pair{"S/N", u"SN-\u00e9"}, std::pair{"Institution", u"Lab 2"}}) {
        Variant wide;
        EXPECT_EQ(Get(0, name, &wide), 0) << name;
        ASSERT_EQ(wide.vt, VT_BSTR) << name;
        EXPECT_EQ(std::u16string(wide.bstrVal), text) << name;
    }

    Variant system;
    EXPECT_EQ(Get(0, "SystemName", &system), 0);
    EXPECT_EQ(VQAUTOMATIONLib::Narrow(system.bstrVal), "Only");
    // Confocality per laser position: the laser's own branch.
    const CVQVar laser = Config()["Hardware"]["Motors"]["Laser"]["VQSim"];
    laser["Confo"][1] = 0.75;
    laser["ConfoObj"][1] = 0x20005;
    laser["ConfoDensity"][1] = 3;
    EXPECT_EQ(number(1, "Confocality", -7), 0.75);
    EXPECT_EQ(number(1, "ConfocalityObjective", -7), 5.0);
    EXPECT_EQ(number(1, "ConfocalityFilter", -7), 3.0);
    EXPECT_EQ(number(0, "Confocality", -7), 0.0);

    Move("Grating", 0, "150", 3);
    EXPECT_EQ(number(-1, "AlignmentDiode", 0), 102.0) << "the grating in place";
    EXPECT_EQ(number(0, "AlignmentDiode", 0), 101.0) << "the first selectable grating";

    EXPECT_EQ(number(0, "GratingLimit", -7), -1.0) << "no limit without bit 0x1";
    device["SpMode"] = 0x3;
    EXPECT_EQ(number(1, "GratingLimit", -7), 902.0);

    // Fast imaging: the mode bit counts only where the stage and the
    // detector support it.
    Table("X", {"Stage"}, {0});
    Table("Detector", {"Camera"}, {5});
    const CVQVar stage = Config()["Hardware"]["Motors"]["X"]["VQSim"];
    const CVQVar camera = Config()["Hardware"]["Devices"][5];
    control->Parameters()["Params"]["VQAcquisition"]["AcqMode"] = 4194304;
    struct Case {
        int32_t stage, camera;
        double kesto;
    } cases[] = {{0, 1, -1}, {1, 0, -1}, {1, 1, 1}};
    for (const Case& c : cases) {
        stage["SuppMode"] = c.stage;
        camera["SuppMode"] = c.camera;
        EXPECT_EQ(number(0, "KESTO", -7), c.kesto) << c.stage << c.camera;
    }
    control->Parameters()["Params"]["VQAcquisition"]["AcqMode"] = 0;
    EXPECT_EQ(number(0, "KESTO", -7), 0.0);
    EXPECT_EQ(number(0, "DetectorKESTO", -7), 1.0);
    camera["SuppMode"] = 2;
    EXPECT_EQ(number(0, "DetectorKESTO", -7), 0.0);
    // A damaged stored value of the detector names no device.
    camera["SuppMode"] = 1;
    Table("Detector", {"Camera"}, {1e20});
    EXPECT_EQ(number(0, "DetectorKESTO", -7), 0.0);
    Table("Detector", {"Camera"}, {5});
    // The stage of a selectable position (the first one skipped) names the
    // X entry whose support bit counts.
    Table("stageXY", {"Hidden", "Left", "Right"}, {0, 1, 2});
    const CVQVar stages = Config()["Hardware"]["Motors"]["stageXY"]["VQSim"];
    stages["Skip"] = 0x1;
    const int32_t modules[] = {12, 11, 12};
    for (int32_t i = 0; i < 3; ++i) stages["Modules"][i] = modules[i];
    Config()["Hardware"]["Motors"]["X"][11]["SuppMode"] = 0x3;
    Config()["Hardware"]["Motors"]["X"][12]["SuppMode"] = 0x2;
    EXPECT_EQ(number(0, "StageKESTO", -7), 1.0);
    EXPECT_EQ(number(1, "StageKESTO", -7), 0.0);

    Variant z(int32_t(5));
    EXPECT_EQ(Get(0, "AutofocusDiode", &z), -7);
    ASSERT_EQ(z.vt, VT_R8);
    EXPECT_EQ(z.dblVal, 0.0) << "no accessory module leaves the diode at zero";
}

}  // namespace
}  // namespace automation_test
