// Script runs through the module: values through "Kestrola", errors with
// their line, stops through the idle pass, and two runs at once each bound
// to its own context.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "scripter_fixture.h"

namespace {

using namespace std::chrono_literals;

// A run's marks as the program sees them: the application flag a run sets
// once it is in the running table, just before its script starts, and the
// end of the thread that ran it. A test waits on them; a generous bound only
// catches a run that never comes or never ends.
class RunWatch {
public:
    explicit RunWatch(CVQRoot& root) : m_Calls(root.Calls()) {
        m_Calls.Register(VQR_APP_FLAGS, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t&) {
            if (c.i1 == 67108864) {
                std::lock_guard lock(m_Lock);
                ++m_nStarted;
                m_Changed.notify_all();
            }
            return false;  // the flag word still changes
        });
    }
    ~RunWatch() { m_Calls.Register(VQR_APP_FLAGS, VQCallLock::Unlocked, {}); }
    void Ended() {
        std::lock_guard lock(m_Lock);
        m_bEnded = true;
        m_Changed.notify_all();
    }
    bool WaitForStart() {
        return Wait([this] { return m_nStarted > 0; });
    }
    bool WaitForEnd() {
        return Wait([this] { return m_bEnded; });
    }
    bool HasEnded() {
        std::lock_guard lock(m_Lock);
        return m_bEnded;
    }

private:
    template <class F>
    bool Wait(F&& condition) {
        std::unique_lock lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::seconds(10), condition);
    }
    CVQGeneralCallTable& m_Calls;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    int32_t m_nStarted = 0;
    bool m_bEnded = false;
};

int32_t NewData(CVQModuleWorld& world, CVQStatus* ctx) {
    int32_t id = -1;
    world.Root().DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar data = (*ctx->m_pCurrVars)["Datas"][id];
    data["Type"] = "Spectrum";
    data["Title"] = u"fixture";
    return id;
}

TEST_F(ScripterTest, AFileScriptReadsAndWritesValuesAndCreatesData) {
    const int32_t id = NewData(*world, gui);
    const auto file = WriteScript("values.vbs",
                                  "Dim v, n\r\n"
                                  "r = Kestrola.PutValue(0, \"KestrolaAccumulation\", 9)\r\n"
                                  "Kestrola.GetValue 0, \"KestrolaAccumulation\", v\r\n"
                                  "n = Kestrola.Exec(" +
                                      std::to_string(id) +
                                      ", 3, Empty)\r\n"
                                      "Kestrola.PutValue 0, \"KestrolaExposureTime\", n\r\n");
    EXPECT_EQ(RunFile(file, gui), 0);
    const CVQVar acquisition = (*gui->m_pParamVars)["Params"]["VQAcquisition"];
    EXPECT_EQ(static_cast<int32_t>(acquisition["Accum"]), 9);
    const int32_t copy = static_cast<int32_t>(acquisition["Expo"].Get(0.0));
    EXPECT_NE(copy, id);
    EXPECT_TRUE(Data()["Datas"][copy].Exists()) << "the duplicate is a data item of its own";
    EXPECT_TRUE(Messages().empty());
    EXPECT_STREQ(Params(gui)["RunFilePath"].GetString().c_str(), "");
}

TEST_F(ScripterTest, AScriptErrorReachesTheUserWithItsLine) {
    const auto file = WriteScript("error.vbs",
                                  "x = 1\n"
                                  "y = 2\n"
                                  "Err.Raise 5000, \"test\", \"broken here\"\n"
                                  "z = 3\n");
    EXPECT_EQ(RunFile(file, gui), 0);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(u"Error: broken here"), std::u16string::npos);
    EXPECT_NE(messages[0].find(u"In line 3 At column"), std::u16string::npos);
}

TEST_F(ScripterTest, MissingFilesAndOtherCommandsRunNothing) {
    EXPECT_EQ(RunFile(folder / "none.vbs", gui), 0);
    EXPECT_EQ(Call("StartScriptFromFile", nullptr, gui), 0);
    EXPECT_EQ(Call("PreClose", nullptr, gui), E_NOTIMPL);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ScripterTest, AStopRequestEndsALongLoopAtTheNextIdlePass) {
    LoadModule();
    std::atomic<uint32_t> stopWord{0};
    CVQStatus ctx = *gui;
    ctx.m_pStopWord = &stopWord;
    ctx.m_nStopMask = 1;
    Vouch(&ctx, true);
    // A loop only a stop ends; the test's way out, should the stop not come,
    // is an accumulation count of 99.
    const CVQVar accum = (*gui->m_pParamVars)["Params"]["VQAcquisition"]["Accum"];
    accum = 0;
    const auto file = WriteScript("loop.vbs",
                                  "Do\n"
                                  "  Kestrola.GetValue 0, \"KestrolaAccumulation\", v\n"
                                  "Loop Until v = 99\n");
    RunWatch watch(world->Root());
    std::thread run([&] {
        RunFile(file, &ctx);
        watch.Ended();
    });
    EXPECT_TRUE(watch.WaitForStart());
    EXPECT_NE(Params(gui)["RunFilePath"].GetString().c_str()[0], 0) << "the run is named";
    EXPECT_FALSE(watch.HasEnded());
    stopWord = 1;
    Params(gui)["STOP"] = 1;
    VQCallHooks(&world->Root(), "Idle", 0, 0, gui);
    const bool stopped = watch.WaitForEnd();
    EXPECT_TRUE(stopped) << "the idle pass did not stop the script";
    if (!stopped) accum = 99;
    run.join();
    EXPECT_EQ(static_cast<int32_t>(Params(gui)["STOP"]), 0);
    // The module is idle again: the next run runs.
    stopWord = 0;
    const auto again =
        WriteScript("again.vbs", "Kestrola.PutValue 0, \"KestrolaAccumulation\", 4\n");
    RunFile(again, gui);
    EXPECT_EQ(static_cast<int32_t>((*gui->m_pParamVars)["Params"]["VQAcquisition"]["Accum"]), 4);
}

// A run clears the stop still pending on the script call thread's context
// (an earlier run's); the caller's own context keeps its request, which the
// run's closing reads.
TEST_F(ScripterTest, ARunClearsThePendingStopOfTheScriptThreadNotTheCallers) {
    LoadModule();
    CVQStatus scriptThread = *gui;
    CVQStatus* contexts = nullptr;
    world->Root().RootCall(VQR_GET_CONTEXT, &scriptThread, 0, 0, &contexts, nullptr, nullptr,
                           nullptr);
    ASSERT_NE(contexts, nullptr);
    ASSERT_NE(scriptThread.m_pStopWord, nullptr);
    std::atomic<uint32_t> callerWord{0};
    CVQStatus caller = *gui;
    caller.m_pStopWord = &callerWord;
    caller.m_nStopMask = 1;
    Vouch(&caller, true);
    const auto file = WriteScript("short.vbs", "x = 1\n");
    scriptThread.m_pStopWord->fetch_or(scriptThread.m_nStopMask);
    callerWord = 1;
    EXPECT_EQ(RunFile(file, &caller), 0);
    EXPECT_EQ(scriptThread.m_pStopWord->load() & scriptThread.m_nStopMask, 0u);
    EXPECT_EQ(callerWord.load(), 1u);
}

// A run is announced and closed as an operation ("OK", or "Stop" when its
// caller asked to stop), and marks the program as running a script in
// between; an observer that refuses the start gets no closing event.
TEST_F(ScripterTest, ARunIsAnnouncedMarkedAndClosedAsAnOperation) {
    LoadModule();
    std::vector<std::string> seen;
    int32_t answer = 0;
    auto& calls = world->Root().Calls();
    calls.Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    calls.Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        const std::string title = c.p2 ? static_cast<const char*>(c.p2) : "";
        if (title == "Script") {
            const std::string phase = c.p4 ? static_cast<const char*>(c.p4) : "";
            seen.push_back(std::to_string(c.i1) + " " + phase + " " +
                           (c.p3 ? static_cast<const char*>(c.p3) : ""));
            if (phase == "Start" && c.p1) *static_cast<int32_t*>(c.p1) = answer;
        }
        r = 0;
        return true;
    });
    // Declines, so the flag words still change; only records.
    calls.Register(VQR_APP_FLAGS, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t&) {
        if (c.pCtx) seen.push_back("app " + std::to_string(c.i1) + " " + std::to_string(c.i2));
        return false;
    });
    calls.Register(VQR_STATE_FLAGS, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t&) {
        if (c.i2 == 2) seen.push_back("state clear 2");
        return false;
    });
    const auto file = WriteScript("marked.vbs", "x = 1\n");
    const std::string path = kestrola::os::utf8ToCp1252(file.string());
    std::atomic<uint32_t> callerWord{0};
    CVQStatus caller = *gui;
    caller.m_pStopWord = &callerWord;
    caller.m_nStopMask = 1;
    Vouch(&caller, true);
    struct Case {
        uint32_t stop;
        int32_t answer;
        const char* closing;  // nullptr: none
    };
    for (const Case& c : {Case{0, 0, "OK"}, Case{1, 0, "Stop"}, Case{0, -1, nullptr}}) {
        seen.clear();
        callerWord = c.stop;
        answer = c.answer;
        EXPECT_EQ(RunFile(file, &caller), 0);
        std::vector<std::string> want = {"32 Start " + path, "app 67108864 0", "app 0 67108864",
                                         "state clear 2"};
        if (c.closing) want.push_back(std::string("32 ") + c.closing + " " + path);
        EXPECT_EQ(seen, want) << c.stop << " " << c.answer;
    }
    calls.Register(VQR_APP_FLAGS, VQCallLock::Unlocked, {});
    calls.Register(VQR_STATE_FLAGS, VQCallLock::Unlocked, {});
    calls.Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
}

TEST_F(ScripterTest, TheTriggerHookStoresItsValuesAndRunsTheTriggerScript) {
    LoadModule();
    CVQVar params = Params(gui);
    VQCallHooks(&world->Root(), "AcqTrigger", 7, 3, gui);
    EXPECT_EQ(static_cast<int32_t>(params["TRIGGER_MODE"]), 7);
    EXPECT_EQ(static_cast<int32_t>(params["TRIGGER_EXTRA"]), 3);
    VQCallHooks(&world->Root(), "AcqTrigger", 1, 0, gui);
    EXPECT_EQ(static_cast<int32_t>(params["TRIGGER_EXTRA"]), 3) << "a zero extra keeps the last";

    params["TRIGGER_SCRIPT"] = kestrola::os::utf8ToCp1252((folder / "gone.vbs").string()).c_str();
    VQCallHooks(&world->Root(), "AcqTrigger", 0, 0, gui);
    const auto file =
        WriteScript("trigger.vbs", "Kestrola.PutValue 0, \"KestrolaAccumulation\", 11\n");
    params["TRIGGER_SCRIPT"] = kestrola::os::utf8ToCp1252(file.string()).c_str();
    VQCallHooks(&world->Root(), "AcqTrigger", 1, 0, gui);
    EXPECT_EQ(static_cast<int32_t>((*gui->m_pParamVars)["Params"]["VQAcquisition"]["Accum"]), 11);
}

// The trigger script runs on the hook's thread before the hook returns and
// learns its event through the control; with no script chosen, or a path
// that is no file, the hook stores the values and runs nothing.
TEST_F(ScripterTest, TheTriggerScriptSeesItsEventAndNoFileRunsNothing) {
    LoadModule();
    CVQVar params = Params(gui);
    const CVQVar accum = (*gui->m_pParamVars)["Params"]["VQAcquisition"]["Accum"];
    const auto file = WriteScript(
        "event.vbs",
        "Kestrola.PutValue 0, \"KestrolaAccumulation\", 10 * Kestrola.GetTriggerMode(\"AfterAcq\")"
        " + Kestrola.GetTriggerMode(\"AfterAll\") + 100\n");
    const std::string script = kestrola::os::utf8ToCp1252(file.string());
    const std::string folderPath = kestrola::os::utf8ToCp1252(folder.string());
    const struct {
        std::string path;
        int32_t event, extra;
        int32_t accum;  // -1: the script did not run
        int32_t extraAfter;
    } cases[] = {
        {"", 1, 4, -1, 4},
        {kestrola::os::utf8ToCp1252((folder / "missing.vbs").string()), 8, 0, -1, 4},
        {folderPath, 1, 0, -1, 4},  // a folder is no script
        {script, 1, 0, 110, 4},
        {script, 8, 9, 101, 9},
        {script, 0, 0, 100, 9},
    };
    for (const auto& c : cases) {
        const std::string what = "case " + std::to_string(&c - cases);
        accum = -1;
        params["TRIGGER_SCRIPT"] = c.path.c_str();
        EXPECT_EQ(VQCallHooks(&world->Root(), "AcqTrigger", c.event, c.extra, gui), 0) << what;
        EXPECT_EQ(static_cast<int32_t>(params["TRIGGER_MODE"]), c.event) << what;
        EXPECT_EQ(static_cast<int32_t>(params["TRIGGER_EXTRA"]), c.extraAfter) << what;
        EXPECT_EQ(static_cast<int32_t>(accum), c.accum) << what;
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ScripterTest, TheAutoScriptRunsOnlyWhenOnAndFromAPrivateFolder) {
    LoadModule();
    ASSERT_NO_FATAL_FAILURE(MakeAutoScriptFolder());
    const CVQVar accum = (*gui->m_pParamVars)["Params"]["VQAcquisition"]["Accum"];
    ASSERT_NO_FATAL_FAILURE(LeaveAutoScript(5));
    VQCallHooks(&world->Root(), "Idle", 0, 0, gui);
    EXPECT_NE(static_cast<int32_t>(accum), 5) << "off by default";
    EXPECT_TRUE(std::filesystem::exists(autoFile));

    Params(gui)["AUTO_SCRIPT"] = 1;
    std::filesystem::permissions(autoFolder, std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    VQCallHooks(&world->Root(), "Idle", 0, 0, gui);
    EXPECT_NE(static_cast<int32_t>(accum), 5) << "a folder others may write";
    EXPECT_FALSE(std::filesystem::exists(autoFile)) << "refused, and still taken away";

    std::filesystem::permissions(autoFolder, std::filesystem::perms::owner_all);
    ASSERT_NO_FATAL_FAILURE(LeaveAutoScript(6));
    VQCallHooks(&world->Root(), "Idle", 0, 0, gui);
    EXPECT_EQ(static_cast<int32_t>(accum), 6);
    EXPECT_FALSE(std::filesystem::exists(autoFile));
}

}  // namespace
