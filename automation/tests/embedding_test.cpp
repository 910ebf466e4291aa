// Outside programs embed the program through the control: a C++ client and
// a script run by the staged vbsrun, each in a process of its own.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The result of one child process. status stays -1 when the pipe can't be opened or the process
// did not exit normally, so a check for 0 fails in both cases.
struct ChildRun {
    int status = -1;
    std::string output;
};

// Runs a command with a private home and XDG folders; stdout and stderr together.
ChildRun RunWithScratchHome(const std::string& command, const fs::path& home) {
    // Creating "run" also creates home above it. The runtime folder is opened to its owner alone,
    // as the XDG rules ask of XDG_RUNTIME_DIR.
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    // The command goes in unquoted so that callers can add arguments, which means they must quote
    // paths themselves. A command still running after 120 seconds is ended by timeout, which then
    // exits with 124 and so fails the status check instead of hanging the test.
    const std::string line =
        "env HOME='" + home.string() + "' XDG_CONFIG_HOME='" + (home / "config").string() +
        "' XDG_DATA_HOME='" + (home / "data").string() + "' XDG_RUNTIME_DIR='" +
        (home / "run").string() + "' QT_QPA_PLATFORM=offscreen timeout 120 " + command + " 2>&1";
    ChildRun run;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) return run;
    // Lines longer than 511 characters arrive in pieces and are joined again by the append.
    // Reading to the end before pclose keeps the child from blocking on a full pipe.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class EmbeddingTest : public ::testing::Test {
protected:
    // Runs after failed checks too. The error_code overload keeps a failed removal from throwing
    // out of the destructor.
    ~EmbeddingTest() override {
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }
    // The process id and test name keep tests that run at the same time out of each other's
    // folders.
    const fs::path home = fs::temp_directory_path() /
                          ("kestrola-embedding-" + std::to_string(::getpid()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(EmbeddingTest, ACppClientEmbedsTheProgramAndReadsAndWritesValues) {
    const ChildRun run = RunWithScratchHome(KESTROLA_AUTOMATION_CLIENT, home);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("TickCount before the program"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("GetAcqID started the program"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("SubVersion -7 5"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("KestrolaExposureTime 4.5"), std::string::npos) << run.output;
    // The expected path has its symbolic links resolved, so the program must report the resolved
    // form of the stage folder.
    EXPECT_NE(run.output.find("KestrolaPath " + fs::weakly_canonical(KESTROLA_STAGE_DIR).string()),
              std::string::npos)
        << run.output;
    // Must stop here when the text is missing: npos + 11 would wrap round to 10 and parse
    // unrelated output. The 11 is the length of "root after ", and stol reads the digits that
    // follow and ignores the rest.
    const size_t at = run.output.find("root after ");
    ASSERT_NE(at, std::string::npos) << run.output;
    EXPECT_LT(std::stol(run.output.substr(at + 11)), 5000) << run.output;
}

TEST_F(EmbeddingTest, TheExportedInstanceEmbedsTheProgramWithoutAContainer) {
    const ChildRun run =
        RunWithScratchHome(std::string(KESTROLA_AUTOMATION_CLIENT) + " --export", home);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("exported"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("KestrolaExposureTime 4.5"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("LoadAll empty"), std::string::npos) << run.output;
}

TEST_F(EmbeddingTest, TheStagedVbsrunDrivesAnEmbeddedProgram) {
    // The script is written before RunWithScratchHome would create home, so the folder has to be
    // made here.
    fs::create_directories(home);
    const fs::path script = home / "drive.vbs";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before the child starts.
    std::ofstream(script) << "Set k = CreateObject(\"VQAutomation.VQAutomationCtrl.1\")\n"
                             "Dim v\n"
                             "r = k.PutValue(0, \"KestrolaAccumulation\", 7)\n"
                             "r2 = k.GetValue(0, \"KestrolaAccumulation\", v)\n"
                             "WScript.Echo \"put\", r, \"get\", r2, v\n"
                             "WScript.Echo \"simple\", k.GetValueSimple(0, \"SubVersion\", 0, 0)\n"
                             "WScript.Echo \"unknown\", k.GetValue(0, \"NoSuchName\", v)\n";
    const ChildRun run =
        RunWithScratchHome(std::string(KESTROLA_VBSRUN) + " '" + script.string() + "'", home);
    EXPECT_EQ(run.status, 0) << run.output;
    // Echo puts one space between its arguments: PutValue gave 0, GetValue gave -7, and v holds
    // the 7 written before. The unknown name below also gives -7, so only v shows that the read
    // worked.
    EXPECT_NE(run.output.find("put 0 get -7 7"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("simple 5"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("unknown -7"), std::string::npos) << run.output;
}

TEST_F(EmbeddingTest, VbsrunScriptsGetTheScriptServicesWithNobodyToAsk) {
    fs::create_directories(home);
    const fs::path script = home / "services.vbs";
    // a and p start as 5 and 6 so that the two True results for "motor" prove the call emptied
    // them, not that they were never set.
    std::ofstream(script) << "Set k = CreateObject(\"VQAutomation.VQAutomationCtrl.1\")\n"
                             "Dim n, u, t, v\n"
                             "WScript.Echo \"hidden\", k.Message(\"x\", -3)\n"
                             "WScript.Echo \"pause\", k.Pause(0)\n"
                             "r = k.GetConfigParam(n, u, t, v)\n"
                             "WScript.Echo \"config\", r, UBound(n), UBound(v), IsEmpty(u(3))\n"
                             "a = 5: p = 6: r = k.GetMotorAction(a, p)\n"
                             "WScript.Echo \"motor\", r, IsEmpty(a), IsEmpty(p)\n"
                             "WScript.Echo \"box\", k.Message(\"Go on?#Check\", 22)\n"
                             "WScript.Echo \"input\", k.MessageEx(\"Name?#Sample#Input\", 0)\n"
                             "id = k.CreateDataObject(\"Spectrum\", 1024, 1, -1)\n"
                             "WScript.Echo \"created\", id >= 4096\n";
    const ChildRun run =
        RunWithScratchHome(std::string(KESTROLA_VBSRUN) + " '" + script.string() + "'", home);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("hidden 0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("pause 0"), std::string::npos) << run.output;
    // An upper bound of 9 means ten elements, counted from 0, and the unit at index 3 is left
    // Empty.
    EXPECT_NE(run.output.find("config 0 9 9 True"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("motor 0 True True"), std::string::npos) << run.output;
    // No person to ask: the default button and the given text answer.
    EXPECT_NE(run.output.find("box 1"), std::string::npos) << run.output;
    // The answer is the middle part of "Name?#Sample#Input", between the prompt and the title.
    EXPECT_NE(run.output.find("input Sample"), std::string::npos) << run.output;
    // The script compares the ID with 4096 itself, so the test does not depend on which ID is
    // handed out.
    EXPECT_NE(run.output.find("created True"), std::string::npos) << run.output;
}

}  // namespace
