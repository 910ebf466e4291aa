// VQAuxDevice with the staged script module: the user's script stores the
// value and clears the wait flag through the automation control; the wait
// runs on the test clock.

#include <gtest/gtest.h>

#include <thread>

#include "modules/acquisition/testing/widget_recorder.h"
#include "modules/common/basic/VQScripter/tests/scripter_fixture.h"
#include "platform/os/clock.h"
#include "platform/ui/testing/module_dialog_answers.h"

namespace {

class AuxDeviceTest : public ScripterTest {
protected:
    AuxDeviceTest() {
        kestrola::os::installClockForTests(&clock);
        // Loads the module: its first call writes the record and the hooks.
        world->Root().CallModule("VQAuxDevice", nullptr, nullptr, gui, 0);
    }
    ~AuxDeviceTest() override { kestrola::os::installClockForTests(nullptr); }

    CVQVar AuxSetup() { return (*gui->m_pConfigVars)["Setup"]["VQAuxDevice"]; }
    void UseScript(const std::filesystem::path& file) {
        (*gui->m_pParamVars)["Params"]["VQAuxDevice"]["AuxDevicePath"] = file.string().c_str();
    }
    // "GetExtra" from a worker thread, as the sequencer sends it.
    double Extra() {
        double z = -7.0;
        std::thread sender([&] {
            CVQParList list("z", CVQPar(static_cast<void*>(&z)));
            EXPECT_EQ(world->Root().CallModule("VQAuxDevice", "GetExtra", &list, gui, 0), 0);
        });
        sender.join();
        return z;
    }
    std::vector<std::string> Errors() {
        const CVQVar list = Data()["Info"]["Temp"]["ErrFull"];
        std::vector<std::string> lines;
        for (int32_t i = 0; i < list.GetSize(); ++i) lines.emplace_back(list[i].GetString().c_str());
        return lines;
    }

    kestrola::os::TestClock clock;
};

TEST_F(AuxDeviceTest, AScriptThatStoresTheValueEndsTheWaitAtOnce) {
    UseScript(WriteScript("aux.vbs", "Kestrola.PutValue 0, \"AuxDeviceValue\", 42.5\r\n"));
    EXPECT_DOUBLE_EQ(Extra(), 42.5);
    EXPECT_EQ(static_cast<int32_t>(AuxSetup()["WaitForValue"]), 0);
    EXPECT_LT(clock.elapsed().count(), 1000);
    const CVQVar record = (*gui->m_pConfigVars)["Common"]["Temp"]["ExtraMaps"]["VQAuxDevice"];
    EXPECT_STREQ(record["Name"].GetString().c_str(), "Aux. device");
    EXPECT_EQ(static_cast<int32_t>(record["Mode"]), 1);
}

TEST_F(AuxDeviceTest, AScriptThatNeverClearsItsFlagEndsAtTheLimitWithZero) {
    AuxSetup()["Value"] = 5.0;
    UseScript(WriteScript("silent.vbs", "Dim x\r\nx = 1\r\n"));
    EXPECT_EQ(Extra(), 0.0);
    EXPECT_GE(clock.elapsed().count(), 60000);
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("60 s"), std::string::npos);
}

// A stop ends the wait at once: the value stays as it was and nothing is
// reported.
TEST_F(AuxDeviceTest, AStopEndsTheWaitForAScriptThatNeverClearsItsFlag) {
    AuxSetup()["Value"] = 5.0;
    UseScript(WriteScript("stopped.vbs", "Dim x\r\nx = 1\r\n"));
    ASSERT_NE(gui->m_pStopWord, nullptr);
    gui->m_pStopWord->fetch_or(1u);
    const double z = Extra();
    gui->m_pStopWord->fetch_and(~1u);
    EXPECT_DOUBLE_EQ(z, 5.0);
    EXPECT_LT(clock.elapsed().count(), 60000) << "no wait for the limit";
    EXPECT_TRUE(Errors().empty());
}

TEST_F(AuxDeviceTest, WithoutTheScriptFileTheValueIsZero) {
    AuxSetup()["Value"] = 5.0;
    UseScript(folder / "missing.vbs");
    EXPECT_EQ(Extra(), 0.0);
    EXPECT_TRUE(Errors().empty());
}

// The separate frame's header follows the skin's layout bits: the fold
// button and the "Cutb" picture in the title row, in a row of their own on
// the left, or the fold button alone where the skin has no header pictures.
TEST_F(AuxDeviceTest, TheSeparateFrameDeclaresItsHeaderByTheSkinsLayout) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    UseScript(WriteScript("read.vbs", "' reads nothing\r\n"));
    (*gui->m_pParamVars)["Params"]["VQAuxDevice"]["AuxDeviceFrame"] = 1;
    const CVQVar custom = (*gui->m_pConfigVars)["Setup"]["Custom"];
    custom["Skin"] = 1;
    const int32_t key = static_cast<int32_t>(GetHash("VQAuxDevice"));
    const struct {
        int32_t skinMode;
        std::vector<std::string> header;
    } cases[] = {
        {0, {"(", "18 0x80004 0 Plus", "44 0x80005 0 Cutb", ")"}},
        {VQ_SKIN_NO_HEADER_PICTURE, {"(", "18 0x80004 0 Plus", ")"}},
        {VQ_SKIN_LEFT_EXPANDERS,
         {"(", "6 0x40000005 100 +74", "(", "18 0x80000 0 Plus", "44 0x80000 0 Cutb", ")", ")"}},
        {VQ_SKIN_LEFT_EXPANDERS | VQ_SKIN_NO_HEADER_PICTURE, {"(", "18 0x80005 0 Plus", ")"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skinMode);
        custom["SkinMode"][1] = c.skinMode;
        const std::vector<std::string> lines =
            BuildHook<RowRecorder>(*world, gui, "RightAcq", 0).Lines(key);
        std::vector<std::string> want{"7 0x8400 1 Aux. device"};
        want.insert(want.end(), c.header.begin(), c.header.end());
        want.insert(want.end(), {"(", "6 0 3 +76", "(", "5 0 0 Current"});
        ASSERT_GE(lines.size(), want.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + want.size()), want);
        EXPECT_EQ(lines.back(), ")");
    }
}

}  // namespace

namespace {

using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::RowRecorder;

// The extra panel shows the value, "Read" and the frame choice only while
// the script file exists and the separate frame is off; the acquisition
// panel shows its frame only while the file exists and the frame is on.
TEST_F(AuxDeviceTest, ThePanelsShowTheValueWhereTheScriptAndTheFrameChoiceSay) {
    const std::filesystem::path script = WriteScript("panel.vbs", "' reads nothing\r\n");
    const int32_t key = static_cast<int32_t>(GetHash("VQAuxDevice"));
    const std::vector<std::string> head = {
        "31 0x200000 0 Aux. device", "(", "19 0x1000 1", "(", "6 0x40000000 3 +45", "(",
        "5 0 0 Path", "8 0x8000000 7", "4 0 0 Browse"};
    // (the option word 2048 before the value field is not recorded)
    const std::vector<std::string> value = {"5 0 0 Current", "8 0x8000000 0", "4 0xc0 0 Read"};
    const struct {
        const char* what;
        bool file;
        int32_t frame;
        bool valueInExtra, acqFrame;
    } cases[] = {
        {"no script file", false, 0, false, false},
        {"no script file, frame on", false, 1, false, false},
        {"script, frame off", true, 0, true, false},
        {"script, frame on", true, 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UseScript(c.file ? script : folder / "missing.vbs");
        (*gui->m_pParamVars)["Params"]["VQAuxDevice"]["AuxDeviceFrame"] = c.frame;
        std::vector<std::string> want = head;
        if (c.valueInExtra) want.insert(want.end(), value.begin(), value.end());
        want.push_back(")");
        if (c.valueInExtra) want.push_back("9 0 1 Show Aux. device frame");
        want.insert(want.end(), {")", ")"});
        EXPECT_EQ(BuildHook<RowRecorder>(*world, gui, "ExtraGui", key).Lines(key), want);
        const std::vector<std::string> acq = BuildHook<RowRecorder>(*world, gui, "RightAcq", 0).Lines(key);
        if (!c.acqFrame) {
            EXPECT_TRUE(acq.empty());
            continue;
        }
        std::vector<std::string> content = {"(", "6 0 3 +76", "("};
        content.insert(content.end(), value.begin(), value.end());
        content.insert(content.end(), {")", "9 0 1 Show Aux. device frame", ")"});
        ASSERT_GE(acq.size(), content.size());
        EXPECT_EQ(std::vector<std::string>(acq.end() - static_cast<long>(content.size()), acq.end()), content);
    }
}

// "Read" runs on the GUI thread first and then on its call thread, as its
// flags 0xc0 have it: the script runs once, on the call thread.
TEST_F(AuxDeviceTest, ReadRunsTheScriptOnceOnItsCallThread) {
    UseScript(WriteScript("count.vbs",
                          "Dim v\r\n"
                          "Kestrola.GetValue 0, \"KestrolaAccumulation\", v\r\n"
                          "Kestrola.PutValue 0, \"KestrolaAccumulation\", v + 1\r\n"
                          "Kestrola.PutValue 0, \"AuxDeviceValue\", 7.25\r\n"));
    const CVQVar runs = (*gui->m_pParamVars)["Params"]["VQAcquisition"]["Accum"];
    runs = int32_t{0};
    const int32_t key = static_cast<int32_t>(GetHash("VQAuxDevice"));
    const RowRecorder panel = BuildHook<RowRecorder>(*world, gui, "ExtraGui", key);
    const auto* read = panel.Find(VQW_KIND_BUTTON, "Read");
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->method, nullptr);
    EXPECT_EQ(read->method(read->object, read->p1, read->p2, gui), 0);  // the GUI thread's run
    EXPECT_EQ(static_cast<int32_t>(runs), 0);
    std::thread callThread([&] { EXPECT_EQ(read->method(read->object, read->p1, read->p2, gui), 0); });
    callThread.join();  // the call thread's run
    EXPECT_EQ(static_cast<int32_t>(runs), 1);
    EXPECT_DOUBLE_EQ(AuxSetup()["Value"].Get(0.0), 7.25);
    EXPECT_NE(static_cast<int32_t>(AuxSetup()["WaitForValue"]), 1);
}

// "Browse" stores the chosen script's full path; cancelling the dialog
// clears the stored path.
TEST_F(AuxDeviceTest, BrowseStoresTheChosenPathAndCancelClearsIt) {
    const std::filesystem::path script = WriteScript("chosen.vbs", "' reads nothing\r\n");
    const std::filesystem::path library = Stage() / "MODULES/ACQUISITION/CONFIG/VQAuxDevice.so";
    const int32_t key = static_cast<int32_t>(GetHash("VQAuxDevice"));
    const CVQVar path = (*gui->m_pParamVars)["Params"]["VQAuxDevice"]["AuxDevicePath"];
    path = "/somewhere/old.vbs";
    const RowRecorder panel = BuildHook<RowRecorder>(*world, gui, "ExtraGui", key);
    const auto* browse = panel.Find(VQW_KIND_BUTTON, "Browse");
    ASSERT_NE(browse, nullptr);
    ASSERT_NE(browse->method, nullptr);
    const struct {
        std::u16string answer;  // empty: Cancel
        std::string stored;
    } cases[] = {{kestrola::os::utf8ToUtf16(script.string()), script.string()}, {u"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(kestrola::testing::AnswerModuleDialog(library, kestrola::ui::ScriptedDialog::file, c.answer));
        EXPECT_EQ(browse->method(browse->object, browse->p1, browse->p2, gui), 0);
        EXPECT_STREQ(path.GetString().c_str(), c.stored.c_str());
    }
    kestrola::testing::AnswerModuleDialog(library, kestrola::ui::ScriptedDialog::file, std::nullopt);
}

// On the GUI thread a read runs no script: "GetExtra" answers the value stored.
TEST_F(AuxDeviceTest, GetExtraOnTheGuiThreadAnswersTheStoredValueWithoutTheScript) {
    UseScript(WriteScript("aux.vbs", "Kestrola.PutValue 0, \"AuxDeviceValue\", 42.5\r\n"));
    AuxSetup()["Value"] = 5.0;
    AuxSetup()["WaitForValue"] = 0;
    double z = -7.0;
    CVQParList list("z", CVQPar(static_cast<void*>(&z)));
    EXPECT_EQ(world->Root().CallModule("VQAuxDevice", "GetExtra", &list, gui, 0), 0);
    EXPECT_DOUBLE_EQ(z, 5.0);
    EXPECT_EQ(static_cast<int32_t>(AuxSetup()["WaitForValue"]), 0) << "no script was started";
}

}  // namespace
