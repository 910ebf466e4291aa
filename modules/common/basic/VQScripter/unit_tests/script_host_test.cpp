// The module's script host: engine creation, runs, errors, stops from another
// thread, resets, and completion from static type information.

#include "script_host.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "automation/automation_ctrl.h"
#include "counting_control.h"
#include "platform/com/object.h"
#include "platform/com/type_info.h"
#include "platform/os/files.h"

namespace {

namespace com = kestrola::com;
using namespace std::chrono_literals;

// Fixture shared by the HostTest cases. Each test gets its own host, and whatever the host reports
// lands in messages, so a test can check both how many reports came and what they said.
struct HostTest : ::testing::Test {
    HostTest() {
        host.SetReporter([this](const std::u16string& m) { messages.push_back(m); });
    }
    CScripter host;
    std::vector<std::u16string> messages;
};

TEST_F(HostTest, OnlyTheExactNameVBScriptMakesAnEngine) {
    // The match is exact, letter case included: "vbscript" gets 0 just as "JScript" and the empty
    // name do.
    for (const char* name : {"JScript", "vbscript", ""}) {
        CScripter other;
        EXPECT_EQ(other.CreateEngine(name), 0) << name;
        // A reset on a host that has no engine must not bring one into being.
        other.ResetScript();
        EXPECT_FALSE(other.EngineReady());
        // Without an engine every operation does nothing.
        other.SetScriptText(u"x = 1");
        other.StartScript();
        EXPECT_FALSE(other.Running());
        other.StopScript();
    }
    EXPECT_EQ(host.CreateEngine("VBScript"), 1);
}

TEST_F(HostTest, ASyntaxErrorOnTheThirdLineIsReportedThere) {
    ASSERT_EQ(host.CreateEngine("VBScript"), 1);
    host.SetScriptText(u"x = 1\ny = 2\nIf Then\n");
    host.StartScript();
    EXPECT_EQ(host.m_nErrorLine, 2);
    EXPECT_FALSE(host.Running());
    // This has to be an ASSERT, since messages[0] is read next and an empty vector has no such
    // element.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(u"In line 3 At column"), std::u16string::npos);
}

TEST_F(HostTest, AStopFromAnotherThreadEndsTheRunAndTheHostIsIdleAgain) {
    ASSERT_EQ(host.CreateEngine("VBScript"), 1);
    // The loop has no exit condition, so the run can end only through StopScript.
    host.SetScriptText(u"Do\n  x = x + 1\nLoop\n");
    // Atomic because the run thread writes it while the test thread reads it.
    std::atomic<bool> done{false};
    std::thread run([&] {
        host.StartScript();
        done = true;
    });
    // Polls for at most 500 x 2 ms, about one second, so a host that never starts fails the test
    // instead of hanging it here. The further 20 ms let the script get into its loop, and done
    // still being false shows that StartScript blocks for the length of the run.
    for (int i = 0; i < 500 && !host.Running(); ++i) std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(done);
    host.StopScript();
    // Joining first means StartScript has returned before Running is checked and before the host
    // is used again from this thread.
    run.join();
    EXPECT_FALSE(host.Running());
    // The next start runs.
    host.SetScriptText(u"Err.Raise 7\n");
    host.StartScript();
    // The raise stands on the first line, which is 0 in the zero-based count.
    EXPECT_EQ(host.m_nErrorLine, 0);
}

TEST_F(HostTest, AResetWhileMarkedRunningLeavesTheHostStartable) {
    ASSERT_EQ(host.CreateEngine("VBScript"), 1);
    host.SetScriptText(u"x = 1\n");
    host.StartScript();
    ASSERT_TRUE(host.Running());  // connected until stopped
    // No CreateEngine follows, so the reset has to leave the host with an engine that can still
    // run a script.
    host.ResetScript();
    EXPECT_FALSE(host.Running());
    host.SetScriptText(u"Err.Raise 9\n");
    host.StartScript();
    EXPECT_EQ(host.m_nErrorLine, 0) << "a start after a reset runs";
}

TEST_F(HostTest, CompletionListsTheControlsMembersWithoutCallingIt) {
    ASSERT_EQ(host.CreateEngine("VBScript"), 1);
    auto real = com::makeObject<VQAUTOMATIONLib::CVQAutomationCtrl>();
    // Wraps the real control so that its members can be listed while calls are counted; the count
    // is checked at the end of the test.
    auto control = com::makeObject<CountingControl>(real.get());
    host.AddObject(u"Kestrola", control.get());

    CScripter::Names properties, methods;
    EXPECT_EQ(host.GetObjectMembers(u"Kestrola", properties, methods), 1);
    auto has = [&](const char16_t* name) {
        return std::find(methods.begin(), methods.end(), name) != methods.end();
    };
    EXPECT_TRUE(has(u"GetValue"));
    EXPECT_TRUE(has(u"PutValue"));
    EXPECT_TRUE(has(u"Acq"));
    // A member's result has no static type: nothing is listed and nothing runs.
    CScripter::Names none;
    // The same vector serves for both outputs because only the return value matters here.
    EXPECT_EQ(host.GetObjectMembers(u"Kestrola.Acq(1, 1, 1, 0, 0)", none, none), 0);
    EXPECT_EQ(host.GetObjectMembers(u"kestrola", none, none), 1) << "names ignore letter case";
    CScripter::Names params;
    EXPECT_EQ(host.GetObjectFuncParams(u"Kestrola", u"GetValue", params), 1);
    EXPECT_EQ(params.size(), 3u);
    // Checked last so that it covers each query above, including the one whose text looks like a
    // call to Acq.
    EXPECT_EQ(control->calls, 0);
}

TEST_F(HostTest, ScriptFilesOfTheHostEndEveryLineWithALineFeed) {
    // The process id keeps test processes running at the same time from sharing a file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("kestrola-host-" + std::to_string(::getpid()) + ".vbs");
    std::string chosen = file.string();
    // The chooser hands back the path through its reference parameter and returns true to accept.
    // It ignores the flag, so saving and loading use the same file.
    host.SetFileChooser([&](bool, std::string& path) {
        path = chosen;
        return true;
    });
    host.SetScriptText(u"x = \u00E9\ny = 2");
    ASSERT_TRUE(host.SaveScript());
    std::string bytes;
    kestrola::os::readWholeFile(file, bytes);
    // Saving writes UTF-8, so U+00E9 becomes the bytes C3 A9, and turns each line feed into CR LF.
    // The last line gets no ending of its own.
    EXPECT_EQ(bytes, "x = \xC3\xA9\r\ny = 2");
    host.LoadScript();
    // Loading turns CR LF back into a line feed and also ends the last line with one, so the text
    // comes back one character longer than it was saved.
    EXPECT_EQ(host.GetScriptText(), u"x = \u00E9\ny = 2\n");
    EXPECT_FALSE(host.LoadScriptDirect("/no/such.vbs"));
    // A failed load leaves the current text as it was.
    EXPECT_EQ(host.GetScriptText(), u"x = \u00E9\ny = 2\n");
    host.SetFileChooser({});
    host.SetScriptText(u"kept");
    host.LoadScript();  // no chooser: cancelled
    EXPECT_EQ(host.GetScriptText(), u"kept");
    std::filesystem::remove(file);
}

TEST(HostNames, ObjectsKeywordsAndLanguageFunctions) {
    CScripter host;
    ASSERT_EQ(host.CreateEngine("VBScript"), 1);
    auto real = com::makeObject<VQAUTOMATIONLib::CVQAutomationCtrl>();
    host.AddObject(u"Kestrola", real.get());
    // IsObject rewrites its argument: a hit takes on the registered spelling, "kestrola" becoming
    // "Kestrola", and a miss comes back in upper case.
    std::u16string name = u"kestrola";
    EXPECT_EQ(host.IsObject(name), 1);
    EXPECT_EQ(name, u"Kestrola");
    name = u"other";
    EXPECT_EQ(host.IsObject(name), 0);
    EXPECT_EQ(name, u"OTHER");

    std::u16string word = u"MSGBOX";
    EXPECT_EQ(CScripter::IsLangKeyWord(word), 1);
    word = u"vbCrLf";
    EXPECT_EQ(CScripter::IsLangKeyWord(word), 1);
    word = u"and";
    EXPECT_EQ(CScripter::IsLangKeyWord(word), 0) << "an operator is no name of the library";
    word = u"Kestrola";
    EXPECT_EQ(CScripter::IsLangKeyWord(word), 0);
    // The result is an index, with -1 for not found, so 0 counts as a hit and must not be read as
    // false.
    EXPECT_GE(CScripter::IsLangFunction(u"Mid"), 0);
    EXPECT_EQ(CScripter::IsLangFunction(u"NoSuch"), -1);
    CScripter::Names params;
    EXPECT_EQ(CScripter::GetLangFuncParams(u"Mid", params), 1);
    // Square brackets mark an optional parameter: Mid may be called without its third argument.
    EXPECT_EQ(params, (CScripter::Names{u"arg1", u"arg2", u"[arg3]"}));
}

}  // namespace
