// The quick tiles on the assembled program with the staged modules: the
// application flag and the input-event handler the module installs, the
// "Data range" tile of a map, and the input events 1 to 7 as the panels and
// the data manager send them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/module_test_world.h"
#include "app/assembly/testing/recording_widger.h"
#include "app/core/root.h"
#include "app/data/tree_values.h"
#include "platform/os/clock.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_widget_kinds.h"

using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::CommandRecorder;

namespace {

// The motor service as the root reaches it: records each stage move and
// names the selected instrument.
struct RecordingMotors final : IVQMotorService {
    // One recorded MoveStage call. The defaulted comparison lets whole vectors of moves be checked
    // with EXPECT_EQ, so name, target, flags and the order of the calls must match exactly.
    struct Move {
        std::string motor;
        double target;
        uint32_t flags;
        bool operator==(const Move&) const = default;
    };
    // The selector's value is `instrument`; its entry number, like every
    // other motor's reading, is 0.
    double MoveMotor(const char* motor, CVQStatus*, uint32_t flags, int32_t*, double*) override {
        // The flags are compared as a whole, not tested as a bit: a request for "Instrument" with
        // further flags beside VQMF_VALUE reads 0.
        return std::string(motor) == "Instrument" && flags == VQMF_VALUE ? instrument : 0.0;
    }
    // With VQMS_BY_KEY the pointer argument is a number, not the address of a text. The flag is
    // therefore tested before a string is built from it; reading it as text would access an
    // arbitrary address. The leading "#" keeps such an entry apart from a motor given by name.
    int32_t MoveStage(const char* motor, double target, CVQStatus*, uint32_t flags, const char*,
                      double, double, double) override {
        // A motor given by its key carries the key in place of its name.
        const std::string name =
            (flags & VQMS_BY_KEY)
                ? "#" + std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(motor)))
                : std::string(motor);
        moves.push_back({name, target, flags});
        return 0;
    }
    int32_t JobCount() const override { return 0; }
    double instrument = 0;
    std::vector<Move> moves;
};
// Builds the same text that MoveStage records for a motor given by key. Both sides print the key
// as unsigned, so a hash with its top bit set gives the same digits in each.
std::string ByKey(uint32_t key) { return "#" + std::to_string(key); }

class TilerTest : public ::testing::Test {
protected:
    // The folder is prepared before the world is made on it. The "Load" call is made for what
    // loading installs, and E_NOTIMPL is the answer expected of it, not a failure.
    TilerTest() {
        kestrola::testing::PrepareModuleFolders(folder);
        world = kestrola::testing::MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
        CVQParList none;
        EXPECT_EQ(world->Root().CallModule("VQTiler", "Load", &none, Gui(), 0), E_NOTIMPL);
    }
    ~TilerTest() override { kestrola::testing::EndModuleWorld(world, folder); }
    CVQStatus* Gui() { return world->Gui(); }
    CVQVar Data() { return *Gui()->m_pCurrVars; }
    CVQVar Config() { return *Gui()->m_pConfigVars; }
    CVQVar Own() { return (*Gui()->m_pParamVars)["Params"]["VQTiler"]; }
    // Sends one input event through the root, as the program does. What p1 and p2 point to depends
    // on the type: a widget receiver in p1 for 1, 2 and 6, with the in and out number of event 1
    // in p2; two int32_t for 3; a tree node for 4; a character buffer for 5; nothing for 7.
    int32_t Event(int32_t type, int32_t n, void* p1 = nullptr, void* p2 = nullptr) {
        return world->Root().RootCall(VQR_RECORD_INPUT, Gui(), type, n, p1, p2, nullptr, nullptr);
    }
    // The widgets an event declares into a recorder.
    CommandRecorder Declared(int32_t type, int32_t n = 0, void* p2 = nullptr) {
        CommandRecorder recorder;
        // The receiver travels as void*, so it is cast to the interface first. A void* made
        // straight from the recorder would hold the address of the whole object, which need not be
        // that of its IVQWidger base.
        Event(type, n, static_cast<IVQWidger*>(&recorder), p2);
        return recorder;
    }
    // A map of three axes: 4 points, 3 x 2 positions.
    void MakeMap() {
        int32_t id = -1;
        world->Root().DataOperation(VQD_NEW_ID, 0, Gui(), nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar axes = Data()["Datas"][id]["Matrix"]["Axis"];
        const char* types[3] = {"Intens", "Spectr", "Xpos"};
        const int32_t counts[3] = {12, 4, 3};
        for (int32_t a = 0; a < 3; ++a) {
            axes[a]["Type"] = types[a];
            BlockAccess values(axes[a]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, counts[a]);
            // Each value is its own index, so the spectral axis reads 0, 1, 2, 3.
            for (int32_t i = 0; i < counts[a]; ++i) values.floats()[i] = static_cast<float>(i);
        }
        // The tile describes the active data, so the map has to be made active before the tile is
        // built. Setting this node to -1 leaves the tile without data.
        Data()["ActData"] = id;
    }

    // The order of these members matters: they are constructed from top to bottom and destroyed in
    // reverse, so the world goes before the folder path and the process guard.
    kestrola::testing::CleanModuleProcess clean;
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("kestrola-tiler-" + std::to_string(::getpid()));
    std::unique_ptr<CVQModuleWorld> world;
};

TEST_F(TilerTest, LoadingAnnouncesTheTilesAndTheDataRangeRowsComeHighestAxisFirst) {
    const int32_t flags = world->Root().RootCall(VQR_APP_FLAGS, Gui(), 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(flags & 0x200000);
    MakeMap();
    const CommandRecorder tile = BuildHook(*world, Gui(), "TilSizes", 0);
    ASSERT_NE(tile.Find(VQW_KIND_FRAME, "Data range"), nullptr);
    std::vector<std::string> heads;
    for (const auto& w : tile.widgets)
        if (w.kind == VQW_KIND_SMALL_LABEL) heads.push_back(w.text);
    // The column heads, then one axis letter a row: axes 2, 1, 0.
    EXPECT_EQ(heads, (std::vector<std::string>{"", "Size", "Step", "From", "To", "X", "S", "I"}));
    int32_t edits = 0;
    // The comparison adds 1 for an edit and 0 for another widget, which counts the edits.
    for (const auto& w : tile.widgets) edits += w.kind == VQW_KIND_EDIT;
    EXPECT_EQ(edits, 4 + 4 + 2) << "the first axis has From and To only";
    EXPECT_TRUE(BuildHook(*world, Gui(), "TilUser", 0).widgets.empty());
}

// Each row's edits are bound to Size (0), Step (3), From (1) and To (2) of
// its axis, the first axis to From and To alone. Without data the matrix
// size is 0: one row of From and To with no axis letter.
TEST_F(TilerTest, DataRangeEditsAreBoundToTheirAxisColumns) {
    // Each cell gets a number that names its place, ten times the axis plus the column, so the
    // value read through an edit's node tells which cell the edit is bound to.
    const CVQVar sizes = (*Gui()->m_pParamVars)["Params"]["VQApplicator"]["Sizes"];
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t e = 0; e < 4; ++e) sizes[j][e] = 10 * j + e;
    MakeMap();
    using Recorder = kestrola::testing::RecordingWidger;
    // This recorder is used in place of CommandRecorder because the test needs the node each edit
    // was declared with.
    const Recorder tile = BuildHook<Recorder>(*world, Gui(), "TilSizes", 0);
    std::vector<int32_t> bound;
    for (const auto& w : tile.widgets)
        if (w.kind == VQW_KIND_EDIT) {
            EXPECT_EQ(w.flags, 0x8000001u);
            // Ends the test when an edit has no node, since the next line reads the value through
            // it.
            ASSERT_TRUE(w.hasNode);
            bound.push_back(static_cast<int32_t>(w.node));
        }
    // The tens are the axis and the units the column: 20, 23, 21, 22 are Size, Step, From and To
    // of axis 2. The final 1 and 2 are From and To of axis 0, whose cells 0 and 3 are bound to no
    // edit.
    EXPECT_EQ(bound, (std::vector<int32_t>{20, 23, 21, 22, 10, 13, 11, 12, 1, 2}));
    size_t empty = 0;
    for (const auto& w : tile.widgets) empty += w.kind == VQW_KIND_LABEL && w.text.empty();
    EXPECT_EQ(empty, 2u) << "the first axis's Size and Step cells";

    Data()["ActData"] = -1;
    const Recorder none = BuildHook<Recorder>(*world, Gui(), "TilSizes", 0);
    ASSERT_NE(none.Find(VQW_KIND_FRAME, "Data range"), nullptr);
    // Five column heads and the one row's axis label, which the next check finds empty.
    ASSERT_EQ(none.Of(VQW_KIND_SMALL_LABEL).size(), 6u);
    EXPECT_EQ(none.Of(VQW_KIND_SMALL_LABEL).back()->text, "");
    EXPECT_EQ(none.Of(VQW_KIND_EDIT).size(), 2u);
}

// The tile's frame takes over its folded, hidden and restricted state bits
// and opens closed; its header follows the skin as the notes frame does,
// the header row of a left-expander skin under its own identity.
TEST_F(TilerTest, TheDataRangeFrameHeaderFollowsTheSkin) {
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQTiler"));
    const CVQVar custom = Config()["Setup"]["Custom"];
    custom["Skin"] = 1;
    // The node in which the frame's state is kept between builds. It is read after the first
    // build, which stores the closed state there, and written before the later ones.
    const CVQVar state = Data()["Widgets"]["VQTiler"]["Data range"];
    EXPECT_EQ(BuildHook<RowRecorder>(*world, Gui(), "TilSizes", 0).Lines(key).front(),
              "7 0x8400 1 Data range")
        << "closed at first";
    EXPECT_EQ(static_cast<int32_t>(state), 0x400);
    const auto cases = kestrola::acquisition_testing::FrameHeaderCases(137);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skinMode);
        custom["SkinMode"][1] = c.skinMode;
        // The frame passes these bits on with 0x8000 added: 0x10010400 | 0x8000 is 0x10018400,
        // just as the 0x400 of the first build showed as 0x8400. The state is written anew in each
        // pass so that the skin mode is the only thing that differs.
        state = 0x10010400;
        std::vector<std::string> expected = {"7 0x10018400 1 Data range", "("};
        expected.insert(expected.end(), c.header.begin(), c.header.end());
        // The header rows of the skin stand between the frame's opening bracket and these lines,
        // which begin the tile's own content.
        expected.insert(expected.end(), {")", "(", "6 0 1 +139", "(", "6 0x2 5 +141", "("});
        const std::vector<std::string> lines =
            BuildHook<RowRecorder>(*world, Gui(), "TilSizes", 0).Lines(key);
        // Must end the test when there are too few lines: the iterator sums below would otherwise
        // run past the end of the vector. It also guarantees the three closing lines that are read
        // from the back.
        ASSERT_GE(lines.size(), expected.size());
        // Only the beginning and the end are compared; the rows between them belong to the data
        // range table, which the tests above check.
        EXPECT_EQ(std::vector<std::string>(lines.begin(),
                                           lines.begin() + static_cast<ptrdiff_t>(expected.size())),
                  expected);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
                  (std::vector<std::string>{")", ")", ")"}));
    }
}

TEST_F(TilerTest, MotorGroupOnlyForSlitHoleAndEdgeCut) {
    const CVQVar slit = Config()["Hardware"]["Motors"]["Slit"]["VQSim"];
    slit["Name"] = "Entrance slit";
    // This number goes both ways. On the way in it holds the flags for the motor's link, here
    // 0x40; on the way out it is 1 when the module has declared the group. For "Grating" it must
    // come back unchanged.
    int32_t handled = 0x40;
    const CommandRecorder other = Declared(1, static_cast<int32_t>(GetHash("Grating")), &handled);
    EXPECT_TRUE(other.widgets.empty());
    EXPECT_EQ(handled, 0x40);
    const CommandRecorder group = Declared(1, static_cast<int32_t>(GetHash("Slit")), &handled);
    ASSERT_NE(group.Find(VQW_KIND_LINK, "Entrance slit"), nullptr);
    EXPECT_EQ(group.Find(VQW_KIND_LINK, "Entrance slit")->flags, 0x40);
    const auto* init = group.Find(VQW_KIND_MENU_ENTRY, "Init");
    ASSERT_NE(init, nullptr);
    // The entry carries the motor's key as its first argument, which is how its method learns
    // which motor to initialise.
    EXPECT_EQ(init->p1, static_cast<int32_t>(GetHash("Slit")));
    EXPECT_EQ(handled, 1);
}

// The groups as the panels receive them: the motor's link holds the pop-up
// that holds "Init"; the profile row carries its identity and both switches.
TEST_F(TilerTest, TheGroupsNestTheirWidgetsAsDeclared) {
    Config()["Hardware"]["Motors"]["Hole"]["VQSim"]["Name"] = "100 um";
    const int32_t moduleKey = static_cast<int32_t>(GetHash("VQTiler"));
    // Like Declared, but with a recorder that also keeps the nesting: "(" opens the content of the
    // widget on the line before it, and ")" closes it.
    const auto lines = [&](int32_t type, int32_t n, void* p2) {
        kestrola::acquisition_testing::RowRecorder recorder;
        Event(type, n, static_cast<IVQWidger*>(&recorder), p2);
        return recorder.Lines(moduleKey);
    };
    int32_t handled = 0x10;
    using Lines = std::vector<std::string>;
    // The 0x10 on the link is the value passed in through handled. The two brackets show "Init"
    // inside the pop-up and the pop-up inside the link.
    EXPECT_EQ(lines(1, static_cast<int32_t>(GetHash("Hole")), &handled),
              (Lines{"31 0x10 0 100 um", "(", "19 0x1000 1", "(", "28 0 0 Init", ")", ")"}));
    EXPECT_EQ(lines(2, 0, nullptr), (Lines{"5 0 0 Show profile", "6 0x40000001 100 +218", "(",
                                           "9 0 -2 X", "9 0 -3 Y", ")"}));
    // The same two switches as in the start-up options test, printed in decimal: 4194304 is
    // 0x400000 and 8388608 is 0x800000.
    EXPECT_EQ(lines(6, 0, nullptr), (Lines{"9 0 4194304 Show init instrument startup",
                                           "9 0 8388608 Hide laser safety warning"}));
}

TEST_F(TilerTest, ProfileSwitchesAndTheirAnswers) {
    const CommandRecorder group = Declared(2);
    ASSERT_NE(group.Find(VQW_KIND_CHECK, "X"), nullptr);
    // -2 and -3 are the bitwise complements of 1 and 2, the bits of "Profile" that stand for X and
    // Y in the cases below.
    EXPECT_EQ(group.Find(VQW_KIND_CHECK, "X")->a, -2);
    EXPECT_EQ(group.Find(VQW_KIND_CHECK, "Y")->a, -3);
    const struct {
        // Both answers are preset to 2, a mark for "not written". A set bit makes the module write
        // 0: profile 1 gives x = 0 and leaves y at 2, and profile 3 writes both.
        int32_t profile, x, y;
    } cases[] = {{0, 2, 2}, {1, 0, 2}, {2, 2, 0}, {3, 0, 0}};
    for (const auto& c : cases) {
        Own()["Profile"] = c.profile;
        int32_t x = 2, y = 2;
        Event(3, 0, &x, &y);
        EXPECT_EQ(x, c.x) << c.profile;
        EXPECT_EQ(y, c.y) << c.profile;
    }
    // The switch asks the detector image to redraw; other commands change nothing.
    const CVQVar refresh = Data()["Areas"]["CCD"]["Refresh"];
    // Starting from 4 shows that the old value is kept: the result after both calls is 5, not 1.
    refresh = 4;
    const auto* x = group.Find(VQW_KIND_CHECK, "X");
    x->method(x->object, 0, 0, Gui());
    x->method(x->object, 1, 0, Gui());
    EXPECT_EQ(static_cast<int32_t>(refresh), 5);
}

TEST_F(TilerTest, DefaultsAndStartUpOptions) {
    const CVQVar empty = Data()["Temp"]["Fresh"], set = Data()["Temp"]["Set"];
    set = 5;
    // The event takes the address of the node itself. The cast only removes the const that void*
    // does not accept. A node without a value gets the default 2, and one that holds a value keeps
    // it.
    Event(4, 0, const_cast<CVQVar*>(&empty));
    Event(4, 0, const_cast<CVQVar*>(&set));
    EXPECT_EQ(static_cast<int32_t>(empty), 2);
    EXPECT_EQ(static_cast<int32_t>(set), 5);
    const CommandRecorder options = Declared(6);
    ASSERT_NE(options.Find(VQW_KIND_CHECK, "Show init instrument startup"), nullptr);
    EXPECT_EQ(options.Find(VQW_KIND_CHECK, "Show init instrument startup")->a, 0x400000);
    EXPECT_EQ(options.Find(VQW_KIND_CHECK, "Hide laser safety warning")->a, 0x800000);
}

TEST_F(TilerTest, WindowLabelIsWrittenOnceForTheSameMotorsAndUnit) {
    char label[256] = "untouched";
    Event(5, 0, label);
    const std::string first = label;
    // rfind with position 0 looks at the start of the text only, so this checks the beginning of
    // the label and leaves the numbers open.
    EXPECT_EQ(first.rfind("Single window <%1", 0), 0u) << first;
    // Changing the buffer between the calls makes a second write visible: had the module written
    // the label again, "kept" would be gone.
    std::strcpy(label, "kept");
    Event(5, 0, label);
    EXPECT_STREQ(label, "kept");
}

// A window narrower than 10 units is printed with its decimals, a wider one
// as rounded integers; the ends come low first whatever the conversion gives.
TEST_F(TilerTest, TheWindowLabelPrintsNarrowWindowsWithDecimalsAndWideOnesRounded) {
    // Stands in for the instrument: it gives the two ends of the window and converts units by
    // returning the value unchanged, so the label shows lo and hi themselves.
    struct Window final : IVQInstrumentService {
        float lo = 0, hi = 0;
        int32_t ComputeSpectralAxis(float* values, int32_t count, double*, const char*, double*, uint32_t,
                                    const double*) override {
            // Only a request for two values is filled, low end first as the case names them;
            // another count still succeeds but leaves the caller's array as it was.
            if (values && count == 2) values[0] = lo, values[1] = hi;
            return 0;
        }
        double ConvertUnits(double value, const char*, const char*, const void*, void*, uint32_t, double*,
                            int32_t, uint32_t, int32_t*) override {
            return value;
        }
    } window;
    // The services are kept to be put back at the end, because the root would otherwise go on
    // pointing to a local object. The checks in between are EXPECTs, so a failed one does not skip
    // that step.
    const VQServices kept = world->Root().Services();
    VQServices services = kept;
    services.pInstrument = &window;
    world->Root().SetServices(services);
    // The text holds "%1" directly before the first number. 305.7 - 300.2 is 5.5, below 10, so the
    // decimals stay; 500 - 300.2 is 199.8, so both ends are rounded. In the last case the ends are
    // swapped and 500.5 becomes 501, where a plain "%.0f" would print 500.
    const struct {
        float lo, hi;
        const char* label;
    } cases[] = {{300.2f, 305.7f, "Single window <%1300.2...305.7 nm>"},
                 {300.2f, 500.0f, "Single window <%1300...500 nm>"},
                 {500.5f, 300.2f, "Single window <%1300...501 nm>"}};
    int32_t unit = 1;
    for (const auto& c : cases) {
        // Another unit each time: the label is written anew.
        Data()["Info"]["IndexUnit"] = unit;
        Data()["Info"]["NameUnits"][unit] = "nm";
        Data()["Info"]["NameBUnits"][unit] = "nm";
        ++unit;
        window.lo = c.lo;
        window.hi = c.hi;
        char label[256] = "";
        Event(5, 0, label);
        EXPECT_STREQ(label, c.label);
    }
    world->Root().SetServices(kept);
}

// While the spectrometer reports bit 0 of its state the label is left as
// the caller had it, and the refused call does not count as the last label:
// the next one with the same motors and unit is written.
TEST_F(TilerTest, TheWindowLabelWaitsWhileTheSpectrometerReportsItsStateBit) {
    struct Window final : IVQInstrumentService {
        int32_t ComputeSpectralAxis(float* values, int32_t count, double*, const char*, double*,
                                    uint32_t, const double*) override {
            if (values && count == 2) values[0] = 532.0f, values[1] = 620.0f;
            return 0;
        }
        double ConvertUnits(double value, const char*, const char*, const void*, void*, uint32_t,
                            double*, int32_t, uint32_t, int32_t*) override {
            return value;
        }
    } window;
    struct Spectrometer final : IVQMotorService {
        double MoveMotor(const char* motor, CVQStatus*, uint32_t, int32_t* state,
                         double*) override {
            // Bit 1 is set in both states, so the label can depend on bit 0 alone: 0x3 holds it
            // back and 0x2 lets it through.
            if (state && std::string(motor) == "Spectro") *state = busy ? 0x3 : 0x2;
            // The reading is the same whether busy or not, so the motors never give a reason for a
            // new label; only the unit does.
            return 0.0;
        }
        int32_t MoveStage(const char*, double, CVQStatus*, uint32_t, const char*, double, double,
                          double) override {
            return 0;
        }
        int32_t JobCount() const override { return 0; }
        bool busy = true;
    } spectrometer;
    const VQServices kept = world->Root().Services();
    VQServices services = kept;
    services.pInstrument = &window;
    services.pMotors = &spectrometer;
    world->Root().SetServices(services);
    // Two different units, so that the label asked for with 77 differs from the one written with
    // 76.
    for (const int32_t unit : {76, 77}) {
        Data()["Info"]["NameUnits"][unit] = "nm";
        Data()["Info"]["NameBUnits"][unit] = "nm";
    }
    char label[256] = "";
    // The first call must go through while the spectrometer is ready: it sets the last label that
    // the later calls are compared with.
    spectrometer.busy = false;
    Data()["Info"]["IndexUnit"] = 76;  // the last label: unit 76
    Event(5, 0, label);
    spectrometer.busy = true;
    Data()["Info"]["IndexUnit"] = 77;
    std::strcpy(label, "kept");
    Event(5, 0, label);
    EXPECT_STREQ(label, "kept");
    // Nothing but the state bit has changed since the refused call. If that call had been
    // remembered as the last label, the buffer would still read "kept" here.
    spectrometer.busy = false;
    Event(5, 0, label);
    EXPECT_STREQ(label, "Single window <%1532...620 nm>");
    world->Root().SetServices(kept);
}

TEST_F(TilerTest, SystemInitialisationMovesTheNamedMotorsThenTheStoredOnes) {
    // Motors beyond the seven named ones: moved to their stored position
    // only when their position's mode asks for it.
    const CVQVar motorsNode = Config()["Hardware"]["Motors"];
    // Only mode 0x800020 leads to a move. The others differ from it by one bit: 0x800021, 0x800024
    // and 0x800028 have one more, and 0x20 lacks 0x800000. "Slit" has the right mode but is one of
    // the named motors, so it must not be moved a second time by its key.
    const struct {
        const char* name;
        int32_t mode;
        bool moved;
    } extra[] = {{"Polariser", 0x800020, true},   {"Analyser", 0x800021, false},
                 {"Iris", 0x800028, false},       {"Lens", 0x20, false},
                 {"Shutter2", 0x800024, false},   {"Slit", 0x800020, false}};
    for (const auto& e : extra) {
        const int32_t key = static_cast<int32_t>(GetHash(e.name));
        // The loop binds by reference, so &e - extra is the index in the table: the motors get
        // selectors 40 to 45. The path to a mode runs from the motor's key to its selector, from
        // there to the stored position, here 1, and on to that position's "Mode".
        Config()["Hardware"]["Selectors"][key] = 40 + static_cast<int32_t>(&e - extra);
        Config()["Common"]["MotorPos"][40 + static_cast<int32_t>(&e - extra)][0] = 1;
        motorsNode[key][1]["Mode"] = e.mode;
    }
    const VQServices kept = world->Root().Services();
    struct Case {
        double instrument;
        bool stopped;
        std::vector<RecordingMotors::Move> named;
        int64_t waitedMs;
    };
    // The selector's value is a double that holds the key as a signed 32-bit number; a double
    // represents each such number exactly.
    const double compact = static_cast<double>(static_cast<int32_t>(GetHash("VQQuintar")));
    const std::vector<RecordingMotors::Move> others = {
        {"Slit", 0, VQMS_NO_WAIT | VQMS_RESEND},         {"Hole", 0, VQMS_NO_WAIT | VQMS_RESEND},
        {"Grating", 0, VQMS_NO_WAIT | VQMS_RESEND},      {"Filter", 0, VQMS_NO_WAIT | VQMS_RESEND},
        {"Transmission", 0, VQMS_NO_WAIT | VQMS_RESEND}, {"Spectro", 0, VQMS_NO_WAIT | VQMS_RESEND}};
    // Takes its argument by value and appends the moves common to the cases, so a case names only
    // how it begins.
    const auto with = [&](std::vector<RecordingMotors::Move> first) {
        first.insert(first.end(), others.begin(), others.end());
        return first;
    };
    // 1e12 does not fit a 32-bit key, and converting it or a NaN to int32_t is undefined, so both
    // must behave like selector 0. With the compact microscope "Trino" comes first, without
    // VQMS_NO_WAIT, "Video" goes to 0 instead of 1, and 3000 ms pass unless the stop word is set.
    for (const Case& c :
         {Case{0, false, with({{"Video", 1, VQMS_NO_WAIT}}), 0},
          // A selector value that is no whole number names no driver.
          Case{std::nan(""), false, with({{"Video", 1, VQMS_NO_WAIT}}), 0},
          Case{1e12, false, with({{"Video", 1, VQMS_NO_WAIT}}), 0},
          Case{compact, false, with({{"Trino", 1, 0}, {"Video", 0, VQMS_NO_WAIT}}), 3000},
          Case{compact, true, with({{"Trino", 1, 0}, {"Video", 0, VQMS_NO_WAIT}}), 0}}) {
        RecordingMotors motors;
        motors.instrument = c.instrument;
        VQServices services = kept;
        services.pMotors = &motors;
        world->Root().SetServices(services);
        // The stop word is a local of this pass, so the status has to let go of it before the pass
        // ends.
        std::atomic<uint32_t> stop{c.stopped ? 1u : 0u};
        Gui()->m_pStopWord = &stop;
        // The wait is measured on this clock, so its length can be compared exactly.
        kestrola::os::TestClock clock;
        kestrola::os::installClockForTests(&clock);
        // Cleared in each pass, so the text of an earlier one cannot satisfy the check below.
        Data()["Info"]["Pane"][0] = "";
        Event(7, 0);
        // The clock, the stop word and the services are put back before the first ASSERT, which
        // may leave the test early and would otherwise leave pointers to dead locals behind.
        kestrola::os::installClockForTests(nullptr);
        Gui()->m_pStopWord = nullptr;
        world->Root().SetServices(kept);

        // The progress pane names the start-up, with the code page's ellipsis.
        EXPECT_EQ(std::string(Data()["Info"]["Pane"][0].GetString().c_str()), "Initializing system\x85");
        // Guards the iterator sums below, which take one move for the shutter and then as many as
        // the case names.
        ASSERT_GE(motors.moves.size(), 1u + c.named.size());
        // The laser shutter has to be the very first move, ahead of the motors.
        EXPECT_EQ(motors.moves[0], (RecordingMotors::Move{"LaserShutter", 0, VQMS_NO_WAIT}));
        const std::vector<RecordingMotors::Move> named(motors.moves.begin() + 1,
                                                       motors.moves.begin() + 1 + c.named.size());
        EXPECT_EQ(named, c.named) << c.instrument;
        // What remains is compared as a whole, so a move too many fails as well as a missing one.
        const std::vector<RecordingMotors::Move> rest(motors.moves.begin() + 1 + c.named.size(),
                                                      motors.moves.end());
        EXPECT_EQ(rest, (std::vector<RecordingMotors::Move>{
                            {ByKey(GetHash("Polariser")), 0,
                             VQMS_NO_WAIT | VQMS_BY_KEY | VQMS_RESEND}}));
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(clock.elapsed()).count(),
                  c.waitedMs)
            << "the compact microscope's wait ends on the stop button";
    }
}

TEST_F(TilerTest, TheInitEntryInitialisesTheMotorByItsSetUpValue) {
    const int32_t slit = static_cast<int32_t>(GetHash("Slit"));
    // Selector 7 and its stored position 2 lead to the position node below, the one whose name the
    // second pass sets.
    Config()["Hardware"]["Selectors"][slit] = 7;
    Config()["Common"]["MotorPos"][7][0] = 2;
    const CVQVar position = Config()["Hardware"]["Motors"][slit][2];
    (*Gui()->m_pParamVars)["Params"]["VQAcquisition"]["Setup"][slit] = 3.0;
    int32_t handled = 0;
    const CommandRecorder group = Declared(1, slit, &handled);
    const auto* init = group.Find(VQW_KIND_MENU_ENTRY, "Init");
    ASSERT_NE(init, nullptr);
    const VQServices kept = world->Root().Services();
    // The unnamed pass has to come first, because the name stays in the tree once it is written.
    for (const bool named : {false, true}) {
        if (named) position["Names"][0] = "Narrow";
        RecordingMotors motors;
        VQServices services = kept;
        services.pMotors = &motors;
        world->Root().SetServices(services);
        // Called with the arguments recorded for the entry, as choosing it would. init points into
        // group, which therefore has to outlive the loop.
        init->method(init->object, init->p1, init->p2, Gui());
        world->Root().SetServices(kept);
        // The target 3.0 is the motor's value under "Setup", not its stored position 2. A name on
        // that position adds VQMF_VISIBLE_ENTRY to the flags and changes nothing else.
        EXPECT_EQ(motors.moves, (std::vector<RecordingMotors::Move>{
                                    {ByKey(static_cast<uint32_t>(slit)), 3.0,
                                     named ? 0x9000u + VQMF_VISIBLE_ENTRY : 0x9000u}}))
            << named;
    }
}

}  // namespace
