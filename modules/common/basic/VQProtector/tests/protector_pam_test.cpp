// Log-in with the system's accounts through PAM, without a real password:
// the test runs itself again under pam_wrapper with a PAM service of its own
// (pam_matrix and a password file in the scratch folder).

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "modules/common/basic/VQProtector/tests/protector_fixture.h"
#include "platform/os/testing/child_test.h"

namespace {

constexpr const char* kInner = "KESTROLA_PAM_INNER";

std::string SystemAccount() {
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? pw->pw_name : "";
}

std::string PrimaryGroup() {
    const passwd* pw = ::getpwuid(::getuid());
    const group* g = pw ? ::getgrgid(pw->pw_gid) : nullptr;
    return g ? g->gr_name : "";
}

// pam_wrapper's preload. Under the address sanitizer its runtime must come
// first, and pam_wrapper, seeing it, opens libpam without RTLD_DEEPBIND,
// which that runtime refuses.
std::string Preload(const std::filesystem::path& wrapper) {
    std::string preload = wrapper.string();
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t at = line.find('/');
        if (at != std::string::npos && line.find("/libasan.so", at) != std::string::npos)
            return line.substr(at) + ":" + preload;
    }
    return preload;
}

}  // namespace

TEST(ProtectorPamTest, SystemLogInThroughPamAndGroups) {
    const std::filesystem::path lib = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
    const std::filesystem::path matrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";
    if (!std::filesystem::exists(lib) || !std::filesystem::exists(matrix))
        GTEST_SKIP() << "pam_wrapper is not installed";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrola-pam-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "services");
    std::ofstream(dir / "passdb") << SystemAccount() << ":Sys-pass1:kestrola\n";
    const std::string args = " passdb=" + (dir / "passdb").string() + "\n";
    std::ofstream(dir / "services" / "kestrola") << "auth required " << matrix.string() << args
                                                 << "account required " << matrix.string() << args;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("LD_PRELOAD", Preload(lib).c_str(), 1);
        ::setenv("PAM_WRAPPER", "1", 1);
        ::setenv("PAM_WRAPPER_SERVICE_DIR", (dir / "services").c_str(), 1);
        ::setenv(kInner, dir.c_str(), 1);
        const char* argv[] = {"/proc/self/exe", "--gtest_filter=ProtectorTest.PamInner", nullptr};
        ::execv("/proc/self/exe", const_cast<char**>(argv));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool innerRan = std::filesystem::exists(dir / "inner-ran");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    EXPECT_TRUE(innerRan) << "the log-in under pam_wrapper did not run";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Registered only in the run under pam_wrapper above.
KESTROLA_CHILD_TEST_F(ProtectorTest, PamInner, kInner) {
    std::ofstream(std::filesystem::path(std::getenv(kInner)) / "inner-ran") << "1\n";
    Settings()["UserMode"] = 0x121;  // log-in with system accounts and groups
    const std::u16string group = kestrola::os::utf8ToUtf16(PrimaryGroup());
    Settings()["Groups"][2] = group.c_str();  // the account's group maps to "Expert"
    AuditOn();
    Event(5);
    const std::u16string me = kestrola::os::utf8ToUtf16(SystemAccount());
    struct Case {
        const char16_t* user;
        const char16_t* pass;
    };
    for (const Case c :
         {Case{me.c_str(), u"wrong"}, Case{me.c_str(), u""}, Case{u"someone-else", u"Sys-pass1"}}) {
        Type(c.user, c.pass);
        Login();
        EXPECT_EQ(LastMessage(), "Invalid username/password. Please try again.");
        EXPECT_NE(static_cast<int32_t>(
                      root.RootCall(VQR_APP_FLAGS, gui, 0, 0, nullptr, nullptr, nullptr, nullptr)) &
                      0x80,
                  0x80);
    }
    // Right password, but no mapped group: refused like a wrong password.
    Settings()["Groups"][2] = u"no-such-group";
    Type(me.c_str(), u"Sys-pass1");
    Login();
    EXPECT_EQ(LastMessage(), "Invalid username/password. Please try again.");
    Settings()["Groups"][2] = group.c_str();
    Type(me.c_str(), u"Sys-pass1");
    Login();
    EXPECT_EQ(static_cast<int32_t>(Config()["Common"]["Temp"]["User"]["Level"]), 1);
    EXPECT_FALSE(Locals()["Temp"]["Password"][0].Exists());
    const auto rows = AuditRows("\"Action\",\"Result\",\"Extra\"");
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Login|OK|Windows credentials"), rows.end())
        << ::testing::PrintToString(rows);

    // Signing: the logged-in system account proves it again with its system
    // password, as at the log-in; another password is refused.
    Settings()["SignMode"] = 1;
    Settings()["Sign"][0]["Means"] = u"Created";
    Settings()["Sign"][0]["Levels"] = 0xF;
    Locals()["Path"] = Wide(folder).c_str();
    NewSpectrum(8, 0.0f);
    Answer(Wide(folder / "Quartz.k6ss").c_str());
    Press("FileSave", "&CVQManager::Sign", 0, 0);
    const auto command = widgets.recorder.commands.front();
    // The signature's call thread, stopped should the proof never come.
    std::atomic<uint32_t> stop{0};
    CVQStatus call = *gui;
    call.m_pStopWord = &stop;
    GuiPassRequests passes(root);
    const int32_t seen = passes.Count();
    std::thread signer([&] { command.method(command.object, 0, 0, &call); });
    auto asking = [&] {
        Build("Dialog");
        return widgets.recorder.Find("W 30 \"Verification\"") >= 0;
    };
    // The waiting signature asks for a pass to show its verification.
    EXPECT_TRUE(passes.WaitForRequest(seen));
    EXPECT_TRUE(asking());
    Type(me.c_str(), u"wrong");
    Press("Dialog", "&CVQManager::OperLogin", 0, 1);
    EXPECT_EQ(LastMessage(), "Invalid username/password. Please try again.");
    EXPECT_TRUE(asking()) << "still waiting for the signer";
    Type(me.c_str(), u"Sys-pass1");
    Press("Dialog", "&CVQManager::OperLogin", 0, 1);
    const bool proven = !asking();
    EXPECT_TRUE(proven) << "the system password proves the signer";
    if (!proven) stop = 1;
    signer.join();
    EXPECT_EQ(proven, std::filesystem::exists(folder / "Quartz.k6ss"));
}
