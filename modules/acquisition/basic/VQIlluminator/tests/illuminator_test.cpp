// VQIlluminator in the assembled program: the turret moves by hand and over
// the BX-UCB persona, the channel table, and the multi-channel video against
// the stand-in sequencer's live video of planes and the video stand-in.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "hardware/testing/bxucb/bxucb_persona.h"
#include "modules/acquisition/basic/VQIlluminator/channel_image.h"
#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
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
    StageWorld w;
    BxUcbPersona unit;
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

TEST_F(IlluminatorTest, ALogInAnsweredAtTheHundredthAttemptSucceeds) {
    unit.answerLogInFrom(100);
    w.Load(kModule);
    UseUnit(10);
    ASSERT_EQ(w.Move("VideoIlluminator", 2.0), 0);
    EXPECT_EQ(StageWorld::Count(unit.commands(), "1CUBE 2"), 1u);
    EXPECT_TRUE(w.Errors().empty());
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

TEST_F(IlluminatorTest, AVideoThatNeverReportsItsDataEndsAtTheDeadlineWithTheVideoStopped) {
    EnableVideo();
    AddChannel();
    w.Par()["Locals"]["VQAcquisition"]["StandIn"]["HoldVideoID"] = 1;
    Oper("AcqTopBarA", VQW_KIND_IMAGE, "CVQVID");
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
