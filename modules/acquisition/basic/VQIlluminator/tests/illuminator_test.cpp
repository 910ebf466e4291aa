// VQIlluminator in the assembled program: the turret moves by hand and over
// the BX-UCB persona, the channel table, and the multi-channel video against
// the stand-in sequencer's live video of planes and the video stand-in.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hardware/testing/bxucb/bxucb_persona.h"
#include "hardware/testing/pty_peer.h"
#include "modules/acquisition/basic/VQIlluminator/channel_image.h"
#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widget_kinds.h"

using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::LinkModules;
using kestrola::acquisition_testing::Press;
using kestrola::acquisition_testing::StageWorld;
using kestrola::hw::testing::BxUcbPersona;

namespace {

constexpr const char* kModule = "VQIlluminator";

class IlluminatorTest : public ::testing::Test {
protected:
    IlluminatorTest() : w("illuminator") {
        LinkModules(std::filesystem::path(KESTROLA_DEVICE_PEERS_TREE) / "MODULES/ACQUISITION/BASIC",
                    w.folder / "tree" / "MODULES/ACQUISITION/BASIC");
        unit.mapToPort(3);
        // Peers get real time while the module waits on the test clock.
        w.clock.setRealPause(std::chrono::milliseconds(5));
    }
    // As the program closes it: the video worker ends before the world goes.
    ~IlluminatorTest() override {
        CVQParList none;
        w.Call(kModule, "Close", &none);
    }
    int32_t Key() const { return static_cast<int32_t>(GetHash(kModule)); }
    CVQVar Device() { return w.Device(kModule); }
    CVQVar Video() { return w.Record("VideoIlluminator", kModule); }
    CVQVar Imaging() { return w.Par()["Params"][Key()]["Imaging"]; }
    CVQVar Locals() { return w.Data()["Locals"][Key()]; }
    void UseUnit(int32_t timeoutMs = 100) {
        Device()["Electronics"] = 2;
        Device()["Port"] = 2;
        // The unit's framing is "19200,e,8,2" (the page's default); the
        // pseudo-terminals here refuse parity, so the tests' line has none.
        Device()["PortParam"] = "19200,n,8,2";
        Device()["PortTimeOut"] = timeoutMs;
    }
    // The widget commands, pressed as the user presses them.
    int32_t Oper(const char* hook, int32_t kind, const char* textOrImage) {
        const auto built = BuildHook(*w.world, w.Ctx(), hook, 0);
        return Press(built.Find(kind, textOrImage), w.Ctx());
    }
    void AddChannel() {
        const auto built = BuildHook(*w.world, w.Ctx(), "VideoA", 0);
        const auto* add = built.Find(VQW_KIND_BUTTON, "Add");
        if (!add) add = built.Find(VQW_KIND_BUTTON, "Add a video channel");
        ASSERT_NE(add, nullptr);
        Press(add, w.Ctx());
    }
    void EnableVideo() {
        w.Load(kModule);
        w.Par()["Params"][Key()]["EnableMultiChannelVideo"] = 1;
        Video()["Mode"] = 0x100090;  // in use: the panel is shown
        Device()["Electronics"] = 0;  // nothing to drive: the moves only record
    }
    std::vector<float> Pixels(int32_t id) {
        const CVQVar values = w.Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"];
        float* block = nullptr;
        const int32_t n = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED);
        std::vector<float> copy;
        if (block) copy.assign(block, block + n);
        if (block) values.Release(block, VQT_GET_BLOCK_PAGED);
        return copy;
    }
    std::vector<int32_t> VideoRuns() {
        std::vector<int32_t> runs;
        const CVQVar list = w.Par()["Params"]["VQVideo"]["Runs"];
        for (int32_t i = 0; i < list.GetSize(); ++i) runs.push_back(list[i]);
        return runs;
    }
    // The phases the operation observer is told for the multi-channel image.
    void ObserveOperations() {
        VQRegisterEventObserver(
            &w.Root(),
            [](void* object, int32_t event, int32_t, void*, void*, void* detail, void* phase,
               CVQStatus*) {
                if (event == 32 && detail && phase &&
                    std::string(static_cast<const char*>(detail)) == "RGB multi-channel image")
                    static_cast<std::vector<std::string>*>(object)->push_back(
                        static_cast<const char*>(phase));
                return 0;
            },
            &phases, w.Ctx());
    }
    StageWorld w;
    BxUcbPersona unit;
    std::vector<std::string> phases;
};

TEST_F(IlluminatorTest, AFirstStartLeavesTheAccessoryListAndWritesBothMotors) {
    const CVQVar accessory = w.Config()["Hardware"]["Motors"]["Accessory"][0];
    accessory["Names"][0] = "Illuminator";
    accessory["Modules"][0] = kModule;
    accessory["Values"][0] = Key();
    w.Record("RamanIlluminator", kModule)["Mode"] = 0x10003;
    Video()["Names"][2] = "Green";
    w.Record("Illuminator", kModule)["ID"] = "old";
    w.Load(kModule);
    EXPECT_EQ(static_cast<int32_t>(Device()["Electronics"]), 1);
    EXPECT_EQ(accessory["Names"].GetSize(), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Record("RamanIlluminator", kModule)["Mode"]), 67110032 | 0x10001);
    EXPECT_EQ(static_cast<int32_t>(Video()["Mode"]), 0x100090);
    EXPECT_EQ(w.Texts(Video()["Names"]),
              (std::vector<std::string>{"Filter2", "Filter3", "Green", "Filter5", "Filter6", "Transmission"}));
    EXPECT_EQ(static_cast<int32_t>(Video()["Steps"][5]), 1);
    EXPECT_STREQ(Video()["Name"].GetString().c_str(), "Illuminator");
    EXPECT_FALSE(w.Record("Illuminator", kModule).Exists());
    CVQParList attach("Mode", CVQPar(1));
    EXPECT_EQ(w.Call(kModule, "AttachModule", &attach), 0);
    EXPECT_STREQ(accessory["Names"][0].GetString().c_str(), "Illuminator");
}

TEST_F(IlluminatorTest, AManualTurretAsksForTheCubeAndBothMotorsFollow) {
    const std::string longName(300, 'n');  // a user's name is shown whole
    Video()["Names"][3] = longName.c_str();
    w.Load(kModule);
    const struct {
        double value;  // the position's "Values" entry
        std::string message;
        int32_t cube;
    } rows[] = {{4.0, "Move illuminator to position 4: Filter4", 4},
                {5.0, "Move illuminator to position 5: " + longName, 5},
                {1.0, "Move illuminator to position 1: Raman", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        ASSERT_EQ(w.Move("VideoIlluminator", row.value), 0);
        EXPECT_EQ(w.Messages().back(), "Manual illuminator|" + row.message);
        EXPECT_EQ(w.Steps("VideoIlluminator", kModule), row.cube);
        EXPECT_EQ(w.Steps("RamanIlluminator", kModule), row.cube);
    }
    Locals()["Imaging"]["InitVideo"] = 1;
    const size_t asked = w.Messages().size();
    w.Move("VideoIlluminator", 3.0);
    EXPECT_EQ(w.Messages().size(), asked) << "a move while the video starts is ignored";
    EXPECT_EQ(w.Steps("RamanIlluminator", kModule), 1);
}

// A cube no position names (0, or past the list) is asked for without a name.
TEST_F(IlluminatorTest, ACubeWithoutANameIsAskedForWithAnEmptyName) {
    w.Load(kModule);
    Video()["Steps"][0] = 0;
    Video()["Steps"][1] = 9;
    for (const auto& [value, message] : {std::pair{2.0, "Move illuminator to position 0: "},
                                         std::pair{3.0, "Move illuminator to position 9: "}}) {
        SCOPED_TRACE(message);
        ASSERT_EQ(w.Move("VideoIlluminator", value), 0);
        EXPECT_EQ(w.Messages().back(), std::string("Manual illuminator|") + message);
    }
    EXPECT_EQ(Video()["Names"].GetSize(), 6) << "the names are only read";
}

TEST_F(IlluminatorTest, TheUnitGetsOneExchangePerMoveInAnyCase) {
    for (const bool lower : {true, false}) {
        SCOPED_TRACE(lower);
        unit.setLowerCase(lower);
        unit.clearCommands();
        w.Load(kModule);
        UseUnit();
        ASSERT_EQ(w.Move("VideoIlluminator", lower ? 5.0 : 3.0), 0);
        const std::string cube = lower ? "1CUBE 5" : "1CUBE 3";
        EXPECT_EQ(unit.commands(), (std::vector<std::string>{"1LOG IN", cube, "1SHUTTER OUT", "1LOG OUT"}));
        EXPECT_EQ(unit.framing(), "19200,n,8,2");
        EXPECT_TRUE(w.Errors().empty()) << (w.Errors().empty() ? "" : w.Errors()[0]);
    }
}

// The port index counts from "COM1": index 0 opens COM1, index 7 COM8.
TEST_F(IlluminatorTest, ThePortIndexCountsFromComOne) {
    w.Load(kModule);
    for (const int32_t index : {0, 7}) {
        SCOPED_TRACE(index);
        BxUcbPersona other;
        other.mapToPort(index + 1);
        UseUnit();
        Device()["Port"] = index;
        ASSERT_EQ(w.Move("VideoIlluminator", index == 0 ? 4.0 : 6.0), 0);
        EXPECT_EQ(other.commands(),
                  (std::vector<std::string>{"1LOG IN", index == 0 ? "1CUBE 4" : "1CUBE 6",
                                            "1SHUTTER OUT", "1LOG OUT"}));
        EXPECT_TRUE(w.Errors().empty()) << (w.Errors().empty() ? "" : w.Errors()[0]);
    }
    EXPECT_TRUE(unit.commands().empty()) << "COM3 is not asked";
}

TEST_F(IlluminatorTest, ASilentUnitIsReportedOnceAndTheModuleEmulates) {
    unit.setSilent(true);
    w.Load(kModule);
    UseUnit(10);
    const auto before = w.clock.elapsed();
    ASSERT_EQ(w.Move("VideoIlluminator", 3.0), 0);
    EXPECT_EQ(StageWorld::Count(unit.commands(), "1LOG IN"), 100u);
    EXPECT_EQ(unit.commands().size(), 100u);
    EXPECT_GE(w.clock.elapsed() - before, std::chrono::milliseconds(100 * 100));
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("Illuminator Error Failed to communicate with the Illuminator controller."),
              std::string::npos);
    unit.clearCommands();
    ASSERT_EQ(w.Move("VideoIlluminator", 4.0), 0);
    EXPECT_TRUE(unit.commands().empty());
    EXPECT_EQ(w.Steps("VideoIlluminator", kModule), 4) << "emulation still records the move";
    EXPECT_EQ(w.Errors().size(), 1u);
}

// A line definition the port cannot take (or an empty one) leaves the port
// shut: nothing reaches the unit, not even on another port, and after the
// 100 log-in attempts the module reports it once and emulates.
class IlluminatorLineDefinition : public IlluminatorTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(IlluminatorLineDefinition, ThePortRefusesItSendsNothingAndEmulates) {
    w.Load(kModule);
    UseUnit(10);
    Device()["PortParam"] = GetParam();
    ASSERT_EQ(w.Move("VideoIlluminator", 3.0), 0);
    EXPECT_TRUE(unit.commands().empty());
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("Illuminator Error Failed to communicate with the Illuminator controller."),
              std::string::npos);
    EXPECT_EQ(w.Steps("VideoIlluminator", kModule), 3) << "emulation records the move";
}

INSTANTIATE_TEST_SUITE_P(Refused, IlluminatorLineDefinition,
                         ::testing::Values("19200,q,8,2", "fast", "19200,n,12,1", ""));

TEST_F(IlluminatorTest, ALogInAnsweredAtTheHundredthAttemptSucceeds) {
    unit.answerLogInFrom(100);
    w.Load(kModule);
    // The port waits in real time: the hundredth answer gets room to come on
    // a busy machine (the 99 unanswered attempts each wait it out).
    UseUnit(100);
    ASSERT_EQ(w.Move("VideoIlluminator", 2.0), 0);
    EXPECT_EQ(StageWorld::Count(unit.commands(), "1CUBE 2"), 1u);
    EXPECT_TRUE(w.Errors().empty());
}

// A log-out the unit refuses: the cube and the shutter have been sent, the
// log-out is tried 100 times, the failure is reported once and the module
// emulates; the port is given back, so the next move sends nothing.
TEST_F(IlluminatorTest, ARefusedLogOutIsReportedOnceAfterTheCubeWasSent) {
    unit.refuseLogOut(true);
    w.Load(kModule);
    UseUnit(1000);  // every command is answered: the wait only gives a busy peer room
    ASSERT_EQ(w.Move("VideoIlluminator", 4.0), 0);
    EXPECT_EQ(unit.cube(), 4);
    const std::vector<std::string> commands = unit.commands();
    // A log-in answered only after the module's wait (a busy machine) is
    // tried again: the cube follows the log-ins, whatever their number.
    const size_t logIns = StageWorld::Count(commands, "1LOG IN");
    ASSERT_GE(logIns, 1u);
    ASSERT_EQ(commands.size(), logIns + 102u);
    EXPECT_EQ(commands[logIns - 1], "1LOG IN");
    EXPECT_EQ(commands[logIns], "1CUBE 4");
    EXPECT_EQ(commands[logIns + 1], "1SHUTTER OUT");
    EXPECT_EQ(StageWorld::Count(commands, "1LOG OUT"), 100u);
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("Illuminator Error Failed to communicate with the Illuminator controller. "
                                 "Please check your settings. Switching to emulation mode"),
              std::string::npos);
    unit.clearCommands();
    ASSERT_EQ(w.Move("VideoIlluminator", 2.0), 0);
    EXPECT_TRUE(unit.commands().empty());
    EXPECT_EQ(w.Steps("VideoIlluminator", kModule), 2);
    EXPECT_EQ(w.Errors().size(), 1u);
}

// A unit on the BX-UCB's port whose replies take a shape of the test's:
// `answer` gives the bytes for each command line, spelled out one byte every
// `gap` of the program's clock (all at once for none).
class ShapedUnit final : public kestrola::hw::testing::PtyPeer {
public:
    ShapedUnit(kestrola::os::TestClock& clock, std::chrono::milliseconds gap,
               std::function<std::string(const std::string&)> answer)
        : clock_(clock), gap_(gap), answer_(std::move(answer)) {
        start();
        hold_ = ::open(devicePath().c_str(), O_RDWR | O_NOCTTY);
        speller_ = std::thread([this] { Spell(); });
    }
    ~ShapedUnit() override {
        done_ = true;
        speller_.join();
        stop();
        if (hold_ >= 0) ::close(hold_);
    }

private:
    void received(const char* bytes, size_t n) override {
        takeCrLfLines(bytes, n, [this](const std::string& text) { pending_ += answer_(text); });
    }
    void Spell() {
        auto last = clock_.elapsed();
        while (!done_) {
            {
                std::lock_guard lock(mutex_);
                if (!pending_.empty() && clock_.elapsed() - last >= gap_) {
                    const size_t n = gap_.count() > 0 ? 1 : pending_.size();
                    reply(pending_.substr(0, n));
                    pending_.erase(0, n);
                    last = clock_.elapsed();
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    kestrola::os::TestClock& clock_;
    const std::chrono::milliseconds gap_;
    const std::function<std::string(const std::string&)> answer_;
    std::string pending_;
    std::atomic<bool> done_{false};
    std::thread speller_;
    int hold_ = -1;
};

// The unit's replies: "1LOG +" to the log-in and log-out, the command and
// " +" to the others, each ended by `end`.
std::function<std::string(const std::string&)> UnitReplies(const std::string& end) {
    return [end](const std::string& text) {
        return (text.rfind("1LOG", 0) == 0 ? std::string("1LOG +") : text + " +") + end;
    };
}

// The time-out bounds a whole reply, not each of its bytes: a unit whose
// "1LOG +" takes 480 ms to come in is never logged in within 100 ms, and
// after 100 attempts the module reports it and emulates.
TEST_F(IlluminatorTest, AReplyStillComingInWhenTheTimeOutPassesIsNotTaken) {
    ShapedUnit slow(w.clock, std::chrono::milliseconds(60), UnitReplies("\r\n"));
    slow.mapToPort(3);
    w.clock.setRealPause(std::chrono::milliseconds(1));
    w.Load(kModule);
    UseUnit(100);
    ASSERT_EQ(w.Move("VideoIlluminator", 3.0), 0);
    EXPECT_EQ(StageWorld::Count(slow.commands(), "1LOG IN"), 100u);
    EXPECT_EQ(StageWorld::Count(slow.commands(), "1CUBE 3"), 0u);
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("Failed to communicate with the Illuminator controller."), std::string::npos);
    EXPECT_EQ(w.Steps("VideoIlluminator", kModule), 3) << "emulation records the move";
}

// A reply ends at its first line end: what follows a lone carriage return
// before the line feed is not part of it.
TEST_F(IlluminatorTest, AReplyEndsAtItsFirstLineEnd) {
    ShapedUnit unit2(w.clock, std::chrono::milliseconds(0), UnitReplies("\r1\n"));
    unit2.mapToPort(3);
    w.clock.setRealPause(std::chrono::milliseconds(1));
    w.Load(kModule);
    UseUnit(100);
    ASSERT_EQ(w.Move("VideoIlluminator", 5.0), 0);
    EXPECT_EQ(unit2.commands(), (std::vector<std::string>{"1LOG IN", "1CUBE 5", "1SHUTTER OUT", "1LOG OUT"}));
    EXPECT_TRUE(w.Errors().empty()) << (w.Errors().empty() ? "" : w.Errors()[0]);
}

// The configuration page's header: the expander in the title row, and a
// second one where the skin puts expanders on the left.
TEST_F(IlluminatorTest, ThePageHeaderAddsTheLeftExpanderUnderSkinsThatHaveIt) {
    w.Load(kModule);
    const std::string headers[] = {"F'Illuminator'(+80004)(", "F'Illuminator'(+80004+80005)(",
                                   "F'Illuminator'(+80004+80005)(", "F'Illuminator'(+80004)("};
    for (size_t i = 0; i < std::size(headers); ++i)
        EXPECT_EQ(kestrola::acquisition_testing::ShapeUnderSkin(*w.world, w.Ctx(), "ConfigTree", Key(),
                                                                kestrola::acquisition_testing::kSkinModes[i],
                                                                headers[i].size()),
                  headers[i])
            << kestrola::acquisition_testing::kSkinModes[i];
}

TEST_F(IlluminatorTest, ChannelsGetTheNextFreeColourAndCloseUpWhenDeleted) {
    EnableVideo();
    const struct {
        std::vector<int32_t> colours;  // already in the table
        int32_t picked;
    } rows[] = {{{}, 0x0000FF},
                {{0x0000FF}, 0x00FF00},
                {{0x0000FF, 0xFF0000}, 0x00FF00},
                {{0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0xFF00FF, 0xFFFFFF}, 0x0000FF}};
    for (const auto& row : rows) {
        Imaging().Remove(1);
        for (size_t i = 0; i < row.colours.size(); ++i) {
            Imaging()["IlluminatorIDs"][static_cast<int32_t>(i)] = static_cast<int32_t>(i);
            Imaging()["Color"][static_cast<int32_t>(i)] = row.colours[i];
        }
        if (row.colours.size() >= 6) {
            const auto built = BuildHook(*w.world, w.Ctx(), "VideoA", 0);
            ASSERT_NE(built.Find(VQW_KIND_BUTTON, "Add"), nullptr);
            EXPECT_EQ(built.Find(VQW_KIND_BUTTON, "Add")->flags & 0x100, 0x100) << "six: greyed";
        }
        AddChannel();
        const auto n = static_cast<int32_t>(row.colours.size());
        EXPECT_EQ(static_cast<int32_t>(Imaging()["IlluminatorIDs"][n]), n);
        EXPECT_EQ(static_cast<int32_t>(Imaging()["Color"][n]), row.picked);
    }
    Imaging().Remove(1);
    for (int i = 0; i < 3; ++i) AddChannel();
    auto built = BuildHook(*w.world, w.Ctx(), "VideoA", 0);
    ASSERT_NE(built.Find(VQW_KIND_IMAGE, "DEL"), nullptr);
    Press(built.Find(VQW_KIND_IMAGE, "DEL"), w.Ctx());  // the first row's
    EXPECT_EQ(static_cast<int32_t>(Imaging()["IlluminatorIDs"][0]), 1);
    EXPECT_EQ(static_cast<int32_t>(Imaging()["Color"][1]), 0xFF0000);
    EXPECT_EQ(Imaging()["Color"].GetSize(), 2);
}

// A row deleted from a table whose colour list is shorter (a damaged
// parameter file) takes out its position and only a colour that is there:
// the colour list grows no empty entries up to the row.
TEST_F(IlluminatorTest, DeletingARowPastTheColourListLeavesTheColoursAsTheyAre) {
    EnableVideo();
    Imaging().Remove(1);
    for (int32_t i = 0; i < 3; ++i) Imaging()["IlluminatorIDs"][i] = i;
    Imaging()["Color"][0] = 0x00FF00;
    const auto built = BuildHook(*w.world, w.Ctx(), "VideoA", 0);
    const kestrola::acquisition_testing::CommandWidget* last = nullptr;
    for (const auto& widget : built.widgets)
        if (widget.kind == VQW_KIND_IMAGE && widget.image == "DEL" && widget.p2 == 2) last = &widget;
    ASSERT_NE(last, nullptr);
    Press(last, w.Ctx());
    EXPECT_EQ(Imaging()["IlluminatorIDs"].GetSize(), 2);
    EXPECT_EQ(Imaging()["Color"].GetSize(), 1);
    EXPECT_EQ(static_cast<int32_t>(Imaging()["Color"][0]), 0x00FF00);
}

// A delete command for a row the table does not have (past its end, or
// before its start) leaves both lists as they are.
TEST_F(IlluminatorTest, DeletingARowTheTableDoesNotHaveChangesNothing) {
    EnableVideo();
    Imaging().Remove(1);
    for (int i = 0; i < 3; ++i) AddChannel();
    const auto built = BuildHook(*w.world, w.Ctx(), "VideoA", 0);
    ASSERT_NE(built.Find(VQW_KIND_IMAGE, "DEL"), nullptr);
    for (const int32_t row : {3, 5, -1}) {
        SCOPED_TRACE(row);
        auto del = *built.Find(VQW_KIND_IMAGE, "DEL");
        del.p2 = row;
        Press(&del, w.Ctx());
        ASSERT_EQ(Imaging()["IlluminatorIDs"].GetSize(), 3);
        ASSERT_EQ(Imaging()["Color"].GetSize(), 3);
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(static_cast<int32_t>(Imaging()["IlluminatorIDs"][i]), i);
        EXPECT_EQ(static_cast<int32_t>(Imaging()["Color"][2]), 0xFF0000);
    }
}

TEST_F(IlluminatorTest, TheChannelPanelDeclaresItsRowsGreyedWhileAnAcquisitionRuns) {
    using kestrola::acquisition_testing::RowRecorder;
    EnableVideo();
    AddChannel();
    Video()["Skip"] = 0x2;
    Locals()["Imaging"]["started"] = 1;
    std::vector<std::string> expected = {"7 0x188400 1 Multi-channel image",
                                         "(",
                                         "18 0x80004 0 Plus",
                                         ")",
                                         "(",
                                         "6 0 3 +445",
                                         "(",
                                         "21 0x101 0 Filter",
                                         "21 0x100 0 Color",
                                         "5 0 0",
                                         "14 0x8000101 -1",
                                         "("};
    const CVQVar names = Video()["Names"];
    ASSERT_GT(names.GetSize(), 2);
    for (int32_t j = 0; j < names.GetSize(); ++j)
        if (j != 1) expected.push_back(std::string("5 0 0 ") + names[j].GetString().c_str());
    for (const char* line : {")", "29 0x100 0", "22 0x100 0 DEL", "size 2", ")", "6 0 5 +477", "(", "5 0x1 0",
                             "5 0x1 0", "5 0x1 0", "4 0x101 0 Add", ")", "6 0 2 +484", "(",
                             "5 0 0 Stabilization time (s)", "8 0x8000000 0", ")", "13 0x10003 0 Images", ")"})
        expected.push_back(line);
    EXPECT_EQ(BuildHook<RowRecorder>(*w.world, w.Ctx(), "VideoA", 0).Lines(Key()), expected);
    EXPECT_DOUBLE_EQ(Imaging()["StabilizationTime"].Get(0.0), 3.0);
    EXPECT_STREQ(w.Data()["Areas"]["Images"]["Type"].GetString().c_str(), "Images");
    EXPECT_EQ(static_cast<int32_t>(w.Data()["Areas"]["Images"]["Style"]), 0x0A800001);

    // The start button, greyed while the live video runs.
    Locals()["Imaging"]["started"] = 0;
    for (const int32_t state : {0, 0x20}) {
        w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), state, state ? 0 : 0x20, nullptr, nullptr, nullptr, nullptr);
        const auto bar = BuildHook(*w.world, w.Ctx(), "AcqTopBarA", 0);
        ASSERT_EQ(bar.widgets.size(), 1u);
        EXPECT_EQ(bar.widgets[0].flags, state ? 0x110 : 0x10);
        EXPECT_EQ(bar.widgets[0].tip, "Start multi-channel video image acquisition");
    }
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0, 0x20, nullptr, nullptr, nullptr, nullptr);

    // Images in the area: the main layout shows them in a tab of their own.
    w.Data()["Areas"]["Images"]["Datas"][0]["ID"] = 1;
    EXPECT_EQ(BuildHook<RowRecorder>(*w.world, w.Ctx(), "MainTab", 0).Lines(Key()),
              (std::vector<std::string>{"6 0 1 Images +248", "(", "13 0x3 0 Images", ")"}));
    EXPECT_EQ(static_cast<int32_t>(Locals()["ShowMainTab"]), 1);
    EXPECT_EQ(BuildHook(*w.world, w.Ctx(), "VideoA", 0).Find(VQW_KIND_AREA, "Images"), nullptr);
    w.Data()["Areas"]["Images"]["Datas"].Remove(1);
    EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "MainTab", 0).widgets.empty());
    EXPECT_EQ(static_cast<int32_t>(Locals()["ShowMainTab"]), 0);

    // An empty table offers only its first channel; a video illuminator
    // without a mode, or the video switched off, shows nothing.
    Imaging().Remove(1);
    auto panel = BuildHook(*w.world, w.Ctx(), "VideoA", 0);
    ASSERT_NE(panel.Find(VQW_KIND_BUTTON, "Add a video channel"), nullptr);
    EXPECT_EQ(panel.Find(VQW_KIND_BUTTON, "Add a video channel")->flags, 1);
    EXPECT_EQ(panel.Find(VQW_KIND_SMALL_LABEL, "Filter"), nullptr);
    EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "AcqTopBarA", 0).widgets.empty());
    AddChannel();
    const CVQVar selected = w.Config()["Hardware"]["Motors"]["VideoIlluminator"][0];
    const int32_t mode = selected["Mode"];
    selected["Mode"].Remove(1);
    EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "VideoA", 0).widgets.empty());
    selected["Mode"] = mode;
    w.Par()["Params"][Key()]["EnableMultiChannelVideo"] = 0;
    EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "VideoA", 0).widgets.empty());
    EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "AcqTopBarA", 0).widgets.empty());
}

// An "Images" area the layout already has keeps its kind and its tools; its
// style only gains the image bits. The start button is greyed by either
// state bit of the core (0x20, 0x2).
TEST_F(IlluminatorTest, AnExistingImagesAreaKeepsItsSettingsAndEitherStateBitGreysTheStart) {
    EnableVideo();
    const CVQVar area = w.Data()["Areas"]["Images"];
    area["Type"] = "Images";
    area["Style"] = 0x5;
    AddChannel();
    BuildHook(*w.world, w.Ctx(), "VideoA", 0);
    EXPECT_EQ(static_cast<int32_t>(area["Style"]), 0x0A800005);
    EXPECT_FALSE(area["Cursor"].Exists()) << "a prepared area is not set up again";
    EXPECT_FALSE(area["ActTool"].Exists());
    for (const int32_t state : {0x2, 0x20, 0x0}) {
        SCOPED_TRACE(state);
        w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), state, 0x22 & ~state, nullptr, nullptr, nullptr,
                          nullptr);
        const auto bar = BuildHook(*w.world, w.Ctx(), "AcqTopBarA", 0);
        ASSERT_EQ(bar.widgets.size(), 1u);
        EXPECT_EQ(bar.widgets[0].flags, state ? 0x110 : 0x10);
    }
}

TEST_F(IlluminatorTest, ThreeChannelsMakeThreeColouredImagesOfThePlanesSum) {
    EnableVideo();
    for (int i = 0; i < 3; ++i) AddChannel();
    Imaging()["StabilizationTime"] = 0.5;
    const auto before = w.clock.elapsed();
    Oper("AcqTopBarA", VQW_KIND_IMAGE, "CVQVID");
    EXPECT_GE(w.clock.elapsed() - before, std::chrono::milliseconds(1500));
    const int32_t colours[] = {0x0000FF, 0x00FF00, 0xFF0000};
    const char* titles[] = {"Filter2", "Filter3", "Filter4"};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int32_t id = Locals()["VideoID"][i];
        const CVQVar image = w.Data()["Datas"][id];
        ASSERT_GT(id, 0);
        EXPECT_STREQ(image["Type"].GetString().c_str(), "Images");
        EXPECT_EQ(static_cast<int32_t>(image["Color"]), colours[i]);
        EXPECT_EQ(kestrola::os::utf16ToUtf8(image["Title"].GetWString().c_str()), titles[i]);
        const std::vector<float> pixels = Pixels(id);
        ASSERT_EQ(pixels.size(), 64u * 48u);
        // Planes k * 1000 + y * 64 + x + 0.5, each running sum cut to a whole number.
        for (const int32_t at : {0, 1, 64 * 47 + 63}) EXPECT_FLOAT_EQ(pixels[at], 3000.0f + 3.0f * at) << at;
        EXPECT_STREQ(image["Matrix"]["Axis"][1]["Unit"].GetString().c_str(), "\xB5m");
        EXPECT_DOUBLE_EQ(image["Tables"]["Acq"]["Exposure"].Get(0.0), 0.04);
        EXPECT_EQ(static_cast<int32_t>(image["Tables"]["Acq"]["VideoIlluminator"]["Pos"]), i);
    }
    EXPECT_EQ(w.Steps("VideoIlluminator", kModule), 4);
    // The stop, sent until the live request has ended.
    ASSERT_FALSE(VideoRuns().empty());
    for (const int32_t mode : VideoRuns()) EXPECT_EQ(mode, 2);
    EXPECT_EQ(static_cast<int32_t>(Locals()["Imaging"]["started"]), 0);
    EXPECT_TRUE(w.Errors().empty());
}

// A settling time beyond the wait's range waits its longest; one that is no
// number waits nothing.
TEST_F(IlluminatorTest, ASettlingTimeBeyondTheRangeWaitsTheLongestAndNoNumberNone) {
    EnableVideo();
    AddChannel();
    struct Case {
        double seconds;
        bool longest;
    } const cases[] = {{1e20, true}, {std::nan(""), false}, {-3.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        Imaging()["StabilizationTime"] = c.seconds;
        const auto before = w.clock.elapsed();
        Oper("AcqTopBarA", VQW_KIND_IMAGE, "CVQVID");
        const auto waited = w.clock.elapsed() - before;
        if (c.longest)
            EXPECT_GE(waited, std::chrono::milliseconds(INT32_MAX));
        else
            EXPECT_LT(waited, std::chrono::minutes(10));
        EXPECT_GT(static_cast<int32_t>(Locals()["VideoID"][0]), 0);
    }
}

TEST_F(IlluminatorTest, AChannelItemPastASkippedPositionTakesThatPositionsCube) {
    EnableVideo();
    Video()["Skip"] = 0x2;  // "Filter3" is not offered
    AddChannel();
    Imaging()["IlluminatorIDs"][0] = 1;  // the combo's second item: "Filter4"
    Oper("AcqTopBarA", VQW_KIND_IMAGE, "CVQVID");
    EXPECT_EQ(w.Steps("VideoIlluminator", kModule), 4);
    const int32_t id = Locals()["VideoID"][0];
    EXPECT_EQ(kestrola::os::utf16ToUtf8(w.Data()["Datas"][id]["Title"].GetWString().c_str()), "Filter4");
    EXPECT_EQ(static_cast<int32_t>(w.Data()["Datas"][id]["Tables"]["Acq"]["VideoIlluminator"]["Pos"]), 2);
}

// A position without a "Steps" entry is moved to with the target 0; the
// channel is taken wherever the motor service puts that target and keeps
// its own position's name. Here the value 0 is the first position's, whose
// cube is 2: any other target lands elsewhere.
TEST_F(IlluminatorTest, APositionWithoutStepsIsMovedToTargetZero) {
    EnableVideo();
    AddChannel();
    Imaging()["IlluminatorIDs"][0] = 5;  // "Transmission", the last position
    Video()["Steps"][5].Remove(1);
    ASSERT_EQ(Video()["Steps"].GetSize(), 5);
    Video()["Values"][0] = 0.0;
    ASSERT_EQ(w.Move("VideoIlluminator", 4.0), 0);
    ASSERT_EQ(w.Steps("VideoIlluminator", kModule), 4);
    Oper("AcqTopBarA", VQW_KIND_IMAGE, "CVQVID");
    EXPECT_EQ(w.Steps("VideoIlluminator", kModule), 2);
    const int32_t id = Locals()["VideoID"][0];
    ASSERT_GT(id, 0);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(w.Data()["Datas"][id]["Title"].GetWString().c_str()), "Transmission");
    EXPECT_EQ(static_cast<int32_t>(w.Data()["Datas"][id]["Tables"]["Acq"]["VideoIlluminator"]["Pos"]), 5);
    EXPECT_TRUE(w.Errors().empty());
}

// Without channels the live video is still set up, started and stopped, and
// no image is made; a set-up the sequencer refuses starts nothing at all.
TEST_F(IlluminatorTest, AnEmptyTableRunsTheVideoAloneAndARefusedSetUpNothing) {
    EnableVideo();
    const CVQVar calls = w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"];
    // The button shows with a channel; the table is emptied before the press.
    AddChannel();
    const auto bar = BuildHook(*w.world, w.Ctx(), "AcqTopBarA", 0);
    const auto* start = bar.Find(VQW_KIND_IMAGE, "CVQVID");
    ASSERT_NE(start, nullptr);
    Imaging()["IlluminatorIDs"].Remove(1);
    Imaging()["Color"].Remove(1);
    ObserveOperations();
    Press(start, w.Ctx());
    EXPECT_EQ(phases, (std::vector<std::string>{"Start", "OK"}));
    const std::vector<std::string> ran = w.Texts(calls);
    EXPECT_EQ(StageWorld::Count(ran, "Setup 264"), 1u);
    EXPECT_EQ(StageWorld::Count(ran, "Video 0"), 1u);
    EXPECT_FALSE(VideoRuns().empty());
    EXPECT_FALSE(Locals()["VideoID"].Exists());
    EXPECT_EQ(static_cast<int32_t>(Locals()["Imaging"]["started"]), 0);
    EXPECT_TRUE(w.Errors().empty());

    calls.Remove(1);
    w.Par()["Params"]["VQVideo"]["Runs"].Remove(1);
    Locals()["Imaging"].Remove(1);
    AddChannel();
    w.Par()["Locals"]["VQAcquisition"]["StandIn"]["RefuseSetup"] = 264;
    Oper("AcqTopBarA", VQW_KIND_IMAGE, "CVQVID");
    EXPECT_EQ(w.Texts(calls), (std::vector<std::string>{"Setup 264"}));
    EXPECT_TRUE(VideoRuns().empty());
    EXPECT_FALSE(Locals()["Imaging"]["started"].Exists());
    EXPECT_FALSE(Locals()["VideoID"].Exists());
}

// Each run brings the images' main tab to the front only while the module
// shows one, and a second run queues its live video on the same worker.
TEST_F(IlluminatorTest, ARunBringsTheImagesTabForwardOnlyWhileTheModuleHasOne) {
    EnableVideo();
    AddChannel();
    const CVQVar calls = w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"];
    const CVQVar mainTab = w.Data()["Widgets"]["VQPlayer"]["MainTab"];
    EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "MainTab", 0).widgets.empty());  // no tab: index -1
    Oper("AcqTopBarA", VQW_KIND_IMAGE, "CVQVID");
    ASSERT_GT(static_cast<int32_t>(Locals()["VideoID"][0]), 0);
    EXPECT_FALSE(mainTab.Exists());

    w.Data()["Areas"]["Images"]["Datas"][0]["ID"] = 1;
    // A tab at the recorder's index 0.
    EXPECT_FALSE(BuildHook(*w.world, w.Ctx(), "MainTab", 0).widgets.empty());
    Oper("AcqTopBarA", VQW_KIND_IMAGE, "CVQVID");
    ASSERT_TRUE(mainTab.Exists());
    EXPECT_EQ(static_cast<int32_t>(mainTab), 0);
    EXPECT_EQ(StageWorld::Count(w.Texts(calls), "Video 0"), 2u);
    EXPECT_TRUE(w.Errors().empty());
}

TEST_F(IlluminatorTest, AVideoThatNeverReportsItsDataEndsAtTheDeadlineWithTheVideoStopped) {
    EnableVideo();
    AddChannel();
    w.Par()["Locals"]["VQAcquisition"]["StandIn"]["HoldVideoID"] = 1;
    ObserveOperations();
    Oper("AcqTopBarA", VQW_KIND_IMAGE, "CVQVID");
    // The failed run is not put on record as done.
    EXPECT_EQ(phases, (std::vector<std::string>{"Start", "Stop"}));
    EXPECT_FALSE(Locals()["VideoID"].Exists()) << "no image";
    EXPECT_FALSE(VideoRuns().empty());
    EXPECT_EQ(VideoRuns().back(), 2);
    EXPECT_EQ(static_cast<int32_t>(Locals()["Imaging"]["started"]), 0);
    EXPECT_EQ(static_cast<int32_t>(Locals()["Imaging"]["InitVideo"]), 0);
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("The live video did not start"), std::string::npos);
}

}  // namespace

// The planes' sum, four points at a time and the rest one by one: each
// running sum cut toward zero, and a value too large for an integer kept as
// the whole number it is.
TEST(ChannelImage, TheRunningSumIsCutTowardZeroWithinAndBeyondTheIntegerRange) {
    const float a[] = {2.7f, -2.7f, 3e9f, -1e10f, 2.7f, 1e10f};
    const float b[] = {0.6f, 0.6f, 1.0f, 0.0f, -0.2f, 0.0f};
    const float* lines[] = {a, b};
    float out[6] = {};
    SumPlaneLines(lines, 2, 6, out);
    const float expected[] = {2.0f, -1.0f, 3e9f, -1e10f, 1.0f, 1e10f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
    SumPlaneLines(lines, 1, 6, out);
    EXPECT_FLOAT_EQ(out[1], -2.0f);
    EXPECT_FLOAT_EQ(out[5], 1e10f);
}

namespace {

// A video of three planes of two lines of four points (plane k's pixel i
// being 100 (k + 1) + i + 0.5) gives the sum of the planes its row limit
// lets through; a limit past every line limits nothing. With a "Mask" the
// lines are read one by one and an absent line adds nothing.
TEST_F(IlluminatorTest, TheChannelImageSumsThePlanesUpToTheVideosRowLimit) {
    constexpr int32_t kX = 4, kY = 2;
    const struct {
        int32_t lines;   // of the pixel block
        int32_t maxRow;  // 0: none
        int32_t planes;  // summed
        uint8_t mask;    // lines present, read line by line; 0: no "Mask"
    } rows[] = {{6, 0, 3, 0},          {6, 2 * kY - 1, 2, 0}, {6, INT32_MAX, 3, 0}, {6, -5, 0, 0},
                {1, 0, 0, 0},          {2, 0, 1, 0},          {6, 0, 3, 0x3F},      {6, 0, 3, 0x3D},
                {6, 2 * kY - 1, 2, 0x3D}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.lines << " lines, MaxRow " << row.maxRow << ", mask "
                                        << static_cast<int>(row.mask));
        int32_t video = 0;
        ASSERT_EQ(w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &video, 0, nullptr, nullptr, nullptr), 0);
        const CVQVar axes = w.Data()["Datas"][video]["Matrix"]["Axis"];
        auto block = [](const CVQVar& node, int32_t n, auto value) {
            float* values = nullptr;
            ASSERT_EQ(node.Call(VQ_FLOAT, &values, n, VQT_NEW_BLOCK), n);
            for (int32_t i = 0; i < n; ++i) values[i] = value(i);
            node.Release(values, VQT_NEW_BLOCK);
        };
        block(axes[0]["Values"], row.lines * kX,
              [](int32_t i) { return 100.0f * static_cast<float>(i / (kX * kY) + 1) + static_cast<float>(i % (kX * kY)) + 0.5f; });
        block(axes[1]["Values"], kX, [](int32_t i) { return 10.0f * static_cast<float>(i); });
        block(axes[2]["Values"], kY, [](int32_t i) { return -5.0f * static_cast<float>(i); });
        if (row.maxRow) w.Data()["Datas"][video]["Temp"]["MaxRow"] = row.maxRow;
        if (row.mask) {
            uint8_t* bits = nullptr;
            ASSERT_EQ(axes[0]["Mask"].Call(VQ_BYTES, &bits, 1, VQT_NEW_BLOCK), 1);
            bits[0] = row.mask;
            axes[0]["Mask"].Release(bits, VQT_NEW_BLOCK);
        }
        const int32_t image = BuildChannelImage(&w.Root(), video, 0x00FF00, w.Ctx());
        ASSERT_GT(image, 0);
        const std::vector<float> pixels = Pixels(image);
        ASSERT_EQ(pixels.size(), static_cast<size_t>(kX * kY));
        for (int32_t i = 0; i < kX * kY; ++i) {
            float sum = 0;
            for (int32_t k = 0; k < row.planes; ++k) {
                const int32_t line = i / kX + k * kY;  // an absent line reads as zeros
                if (!row.mask || (row.mask >> line) & 1) sum += 100.0f * static_cast<float>(k + 1) + static_cast<float>(i);
            }
            EXPECT_FLOAT_EQ(pixels[static_cast<size_t>(i)], sum) << i;
        }
        const CVQVar made = w.Data()["Datas"][image];
        EXPECT_EQ(static_cast<int32_t>(made["Color"]), 0x00FF00);
        EXPECT_STREQ(made["Type"].GetString().c_str(), "Images");
        EXPECT_STREQ(made["Matrix"]["Axis"][2]["Type"].GetString().c_str(), "Y");
        EXPECT_STREQ(made["Matrix"]["Axis"][2]["Unit"].GetString().c_str(), "\xB5m");
        float* ys = nullptr;
        ASSERT_EQ(made["Matrix"]["Axis"][2]["Values"].Call(VQ_FLOAT, &ys, 0, VQT_GET_BLOCK), kY);
        EXPECT_FLOAT_EQ(ys[1], -5.0f);
        made["Matrix"]["Axis"][2]["Values"].Release(ys, VQT_GET_BLOCK);
    }
}

// Damaged video data: positions that are no floats give no image and no new
// document; a line count times a point count beyond the range of a block
// gives no image (and writes nothing past the image's block); a pixel block
// that holds no floats, read line by line for its "Mask", gives an image of
// zeros instead of its bytes taken for floats.
TEST_F(IlluminatorTest, DamagedVideoDataGivesNoImageOrAnImageOfZeros) {
    enum Fault { kIntPositions, kTooManyPoints, kGrayPixelsWithMask };
    const struct {
        Fault fault;
        int32_t x, y;
        bool image;
    } rows[] = {{kIntPositions, 4, 2, false}, {kTooManyPoints, 65536, 65537, false}, {kGrayPixelsWithMask, 4, 2, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fault);
        int32_t video = 0;
        ASSERT_EQ(w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &video, 0, nullptr, nullptr, nullptr), 0);
        const CVQVar axes = w.Data()["Datas"][video]["Matrix"]["Axis"];
        auto block = [](const CVQVar& node, int32_t kind, int32_t n, uint8_t fill) {
            void* values = nullptr;
            ASSERT_EQ(node.Call(kind, &values, n, VQT_NEW_BLOCK), n);
            const size_t size = kind == VQ_GRAY || kind == VQ_BYTES ? 1 : 4;
            std::memset(values, fill, static_cast<size_t>(n) * size);
            node.Release(values, VQT_NEW_BLOCK);
        };
        block(axes[1]["Values"], row.fault == kIntPositions ? VQ_INT : VQ_FLOAT, row.x, 0);
        block(axes[2]["Values"], VQ_FLOAT, row.y, 0);
        if (row.fault == kGrayPixelsWithMask) {
            // bytes 0x42: four of them read as a float are 48.56
            block(axes[0]["Values"], VQ_GRAY, 4 * row.x * row.y, 0x42);
            block(axes[0]["Mask"], VQ_BYTES, 4, 0xFF);
        } else {
            block(axes[0]["Values"], VQ_FLOAT, row.x * 2, 0);
        }
        const int32_t before = w.Data()["Datas"].GetSize();
        const int32_t image = BuildChannelImage(&w.Root(), video, 0xFF, w.Ctx());
        if (!row.image) {
            EXPECT_EQ(image, E_FAIL);
            if (row.fault == kIntPositions) {
                EXPECT_EQ(w.Data()["Datas"].GetSize(), before) << "no new document";
            }
            continue;
        }
        ASSERT_GT(image, 0);
        EXPECT_EQ(Pixels(image), std::vector<float>(static_cast<size_t>(row.x * row.y), 0.0f));
    }
}

// The configuration page's frame declares its fold button 0x80004 and, where
// the skin puts expanders on the left, a second one with 0x80005; the
// multi-channel panel's frame takes the skin's side (0x80005 there, 0x80004
// elsewhere).
TEST_F(IlluminatorTest, TheFramesFoldButtonsFollowTheSkin) {
    using kestrola::acquisition_testing::FoldButtonsFollowingTheSkin;
    using kestrola::acquisition_testing::FoldWordsUnderSkin;
    using kestrola::acquisition_testing::SecondTogglesFollowingTheSkin;
    EnableVideo();
    const int32_t key = static_cast<int32_t>(GetHash(kModule));
    EXPECT_EQ(SecondTogglesFollowingTheSkin(
                  FoldWordsUnderSkin(*w.world, w.Ctx(), "ConfigTree", key, 0),
                  FoldWordsUnderSkin(*w.world, w.Ctx(), "ConfigTree", key, VQ_SKIN_LEFT_EXPANDERS)),
              1);
    EXPECT_EQ(FoldButtonsFollowingTheSkin(*w.world, w.Ctx(), "VideoA", 0), 1);
}

}  // namespace

// A stored channel item past the offered positions (a hand-edited or older
// table) names no position: the channel is still taken, its title and its
// recorded position name stay empty, and the other channels are unharmed.
TEST_F(IlluminatorTest, AChannelItemPastTheOfferedPositionsNamesNoPosition) {
    EnableVideo();
    AddChannel();
    AddChannel();
    Imaging()["IlluminatorIDs"][1] = 9;
    Oper("AcqTopBarA", VQW_KIND_IMAGE, "CVQVID");
    const int32_t first = Locals()["VideoID"][0];
    const int32_t id = Locals()["VideoID"][1];
    ASSERT_GT(first, 0);
    ASSERT_GT(id, 0);
    const CVQVar acq = w.Data()["Datas"][id]["Tables"]["Acq"]["VideoIlluminator"];
    EXPECT_TRUE(kestrola::os::utf16ToUtf8(w.Data()["Datas"][id]["Title"].GetWString().c_str()).empty());
    EXPECT_TRUE(kestrola::os::utf16ToUtf8(acq["Value"].GetWString().c_str()).empty());
    EXPECT_EQ(kestrola::os::utf16ToUtf8(w.Data()["Datas"][first]["Title"].GetWString().c_str()), "Filter2");
}

namespace {

// The page shows the unit's line settings only for the BX-UCB control, and
// their first showing fills in the defaults without touching a set value;
// the radios store 1 and 2, and each position's box is bound to its motor's
// "Skip" with the position's bit cleared from the mask.
TEST_F(IlluminatorTest, TheConfigPageShowsTheLineSettingsOnlyForTheUnit) {
    using kestrola::acquisition_testing::RowRecorder;
    w.Load(kModule);
    auto build = [&] { return BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", Key()); };
    auto has = [](const RowRecorder& page, int32_t kind, const std::string& text) {
        for (const auto& widget : page.widgets)
            if (widget.kind == kind && widget.text == text) return true;
        return false;
    };
    for (int32_t pass = 0; pass < 2; ++pass) {  // "Electronics" missing, then 1
        const RowRecorder manual = build();
        EXPECT_FALSE(has(manual, VQW_KIND_LABEL, "Port"));
        EXPECT_FALSE(has(manual, VQW_KIND_LABEL, "TimeOut (ms)"));
        EXPECT_FALSE(Device()["PortParam"].Exists());
        EXPECT_FALSE(Device()["PortTimeOut"].Exists());
        std::vector<int32_t> radios;
        for (const auto& widget : manual.widgets)
            if (widget.kind == VQW_KIND_RADIO) radios.push_back(widget.b);
        EXPECT_EQ(radios, (std::vector<int32_t>{1, 2}));
        Device()["Electronics"] = 1;
    }

    Device()["Electronics"] = 2;
    Device()["PortTimeOut"] = 250;
    const RowRecorder unit = build();
    EXPECT_TRUE(has(unit, VQW_KIND_LABEL, "Port"));
    EXPECT_TRUE(has(unit, VQW_KIND_LABEL, "COM8"));
    EXPECT_FALSE(has(unit, VQW_KIND_LABEL, "COM9"));
    EXPECT_STREQ(Device()["PortParam"].GetString().c_str(), "19200,e,8,2");
    EXPECT_EQ(static_cast<int32_t>(Device()["PortTimeOut"]), 250) << "a set value stays";
    Device()["PortParam"] = "9600,n,8,1";
    build();
    EXPECT_STREQ(Device()["PortParam"].GetString().c_str(), "9600,n,8,1");

    // Position boxes in row order, each with its mask; the first is bound to
    // the Raman motor's "Skip", the others to the video motor's.
    std::vector<int32_t> masks;
    int32_t mark = 100;
    for (const auto& widget : unit.widgets)
        if (widget.kind == VQW_KIND_CHECK && widget.text.empty()) {
            masks.push_back(widget.a);
            CVQVar node = widget.node;
            node = mark++;
        }
    EXPECT_EQ(masks, (std::vector<int32_t>{~1, ~32, ~1, ~2, ~4, ~8, ~16}));
    EXPECT_EQ(static_cast<int32_t>(w.Record("RamanIlluminator", kModule)["Skip"]), 100);
    EXPECT_EQ(static_cast<int32_t>(Video()["Skip"]), 106);
}

}  // namespace

namespace {

// A "LookUp" table names the video's lines: its count, not the stored
// lines, gives the planes. Two stored lines looked up three times over are
// three planes of the same frame.
TEST_F(IlluminatorTest, TheChannelImageCountsTheLinesTheVideosLookUpNames) {
    constexpr int32_t kX = 4, kY = 2;
    int32_t video = 0;
    ASSERT_EQ(w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &video, 0, nullptr, nullptr, nullptr), 0);
    const CVQVar axes = w.Data()["Datas"][video]["Matrix"]["Axis"];
    auto floats = [](const CVQVar& node, int32_t n, auto value) {
        float* values = nullptr;
        ASSERT_EQ(node.Call(VQ_FLOAT, &values, n, VQT_NEW_BLOCK), n);
        for (int32_t i = 0; i < n; ++i) values[i] = value(i);
        node.Release(values, VQT_NEW_BLOCK);
    };
    floats(axes[0]["Values"], kX * kY, [](int32_t i) { return 100.0f + static_cast<float>(i) + 0.5f; });
    floats(axes[1]["Values"], kX, [](int32_t i) { return static_cast<float>(i); });
    floats(axes[2]["Values"], kY, [](int32_t i) { return static_cast<float>(i); });
    int32_t* entries = nullptr;
    ASSERT_EQ(axes[0]["LookUp"].Call(VQ_INT, &entries, 6, VQT_NEW_BLOCK), 6);
    for (int32_t i = 0; i < 6; ++i) entries[i] = i % kY + 1;
    axes[0]["LookUp"].Release(entries, VQT_NEW_BLOCK);

    const int32_t image = BuildChannelImage(&w.Root(), video, 0xFF, w.Ctx());
    ASSERT_GT(image, 0);
    const std::vector<float> pixels = Pixels(image);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kX * kY));
    // 100.5 + i three times, cut after each addition: 300 + 3 i.
    for (int32_t i = 0; i < kX * kY; ++i)
        EXPECT_FLOAT_EQ(pixels[static_cast<size_t>(i)], 300.0f + 3.0f * static_cast<float>(i)) << i;
}

}  // namespace

namespace {

// Each channel row works on its own entries: its list and colour on the
// row's nodes, its delete button on the row's index; the add and start
// buttons on their own operations.
TEST_F(IlluminatorTest, EachChannelRowIsBoundToItsOwnEntriesAndOperation) {
    using kestrola::acquisition_testing::RowRecorder;
    // The operations' first parameters.
    constexpr int32_t DEF_OP_CHANNEL_DEL = 0, DEF_OP_CHANNEL_ADD = 1, START_COLORED_VIDEO_ACQ = 2;
    EnableVideo();
    for (int i = 0; i < 3; ++i) AddChannel();
    for (int32_t i = 0; i < 3; ++i) {
        Imaging()["IlluminatorIDs"][i] = 10 + i;
        Imaging()["Color"][i] = 100 + i;
    }
    const RowRecorder panel = BuildHook<RowRecorder>(*w.world, w.Ctx(), "VideoA", 0);
    const auto all = [&](int32_t kind) {
        std::vector<const RowRecorder::Widget*> found;
        for (const auto& wd : panel.widgets)
            if (wd.kind == kind) found.push_back(&wd);
        return found;
    };
    const auto combos = all(VQW_KIND_COMBO), colours = all(VQW_KIND_COLOUR_LIST);
    std::vector<const RowRecorder::Widget*> deletes;
    for (const auto* wd : all(VQW_KIND_IMAGE))
        if (wd->image == "DEL") deletes.push_back(wd);
    ASSERT_EQ(combos.size(), 3u);
    ASSERT_EQ(colours.size(), 3u);
    ASSERT_EQ(deletes.size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(combos[i]->hasNode && colours[i]->hasNode);
        EXPECT_EQ(static_cast<int32_t>(combos[i]->node), 10 + i);
        EXPECT_EQ(static_cast<int32_t>(colours[i]->node), 100 + i);
        EXPECT_EQ(combos[i]->method, nullptr) << "a choice only writes its node";
        EXPECT_NE(deletes[i]->method, nullptr);
        EXPECT_EQ(deletes[i]->p1, DEF_OP_CHANNEL_DEL);
        EXPECT_EQ(deletes[i]->p2, i);
        EXPECT_EQ(deletes[i]->tip, "Delete");
    }
    const RowRecorder::Widget* add = panel.Find(VQW_KIND_BUTTON, "Add");
    ASSERT_NE(add, nullptr);
    EXPECT_NE(add->method, nullptr);
    EXPECT_EQ(add->p1, DEF_OP_CHANNEL_ADD);
    EXPECT_EQ(add->p2, 0);
    const RowRecorder bar = BuildHook<RowRecorder>(*w.world, w.Ctx(), "AcqTopBarA", 0);
    ASSERT_EQ(bar.widgets.size(), 1u);
    EXPECT_EQ(bar.widgets[0].image, "CVQVID");
    EXPECT_NE(bar.widgets[0].method, nullptr);
    EXPECT_EQ(bar.widgets[0].p1, START_COLORED_VIDEO_ACQ);
    EXPECT_EQ(bar.widgets[0].p2, 0);

    // A variant whose mode has bit 0 set shows no channel panel.
    const CVQVar selected = w.Config()["Hardware"]["Motors"]["VideoIlluminator"][0];
    const int32_t mode = selected["Mode"];
    selected["Mode"] = mode | 1;
    EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "VideoA", 0).widgets.empty());
    selected["Mode"] = mode;
}

}  // namespace
