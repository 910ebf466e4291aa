// Document types registered with the desktop, checked with the desktop's own
// tools (xdg-mime, desktop-file-validate), and the server registration's
// refusal of folders that others can write.
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "tools/registration/file_types.h"
#include "tools/registration/server_registration.h"

namespace fs = std::filesystem;
namespace reg = kestrola::registration;
namespace os = kestrola::os;

namespace {

// The first line a command prints (run through popen with fixed arguments).
std::string Output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {};
    char line[512] = {};
    if (!std::fgets(line, sizeof line, pipe.get())) return {};
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = fs::temp_directory_path() / ("kestrola-reg-" + std::to_string(::getpid()));
        fs::remove_all(scratch);
        data = scratch / "data";
        fs::create_directories(data);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
        program = scratch / "install dir" / "Kestrola";
    }
    void TearDown() override { fs::remove_all(scratch); }

    std::string FileTypeOf(const std::string& name) {
        const fs::path file = scratch / name;
        std::ofstream(file) << "K6\n";
        return Output("xdg-mime query filetype '" + file.string() + "' 2>/dev/null");
    }

    fs::path scratch, data, program;
};

TEST_F(Registration, TheTypesAreKnownToTheDesktopAndGoAgainWhenUnregistered) {
    if (!Have("xdg-mime") || !Have("update-mime-database")) GTEST_SKIP() << "xdg-utils missing";
    const reg::TypeResult first = reg::RegisterDocumentTypes(program, false, data);
    EXPECT_TRUE(first.written);
    EXPECT_EQ(FileTypeOf("scan.k6s"), "application/x-kestrola6-s");
    EXPECT_EQ(FileTypeOf("MAP.K6MS"), "application/x-kestrola6-ms");
    EXPECT_EQ(FileTypeOf("grains.k6gss"), "application/x-kestrola6-igs");
    EXPECT_EQ(Output("xdg-mime query default application/x-kestrola6-s 2>/dev/null"),
              "kestrola.desktop");
    // Current: nothing is written again.
    EXPECT_FALSE(reg::RegisterDocumentTypes(program, false, data).written);
    EXPECT_TRUE(reg::UnregisterDocumentTypes(data));
    EXPECT_FALSE(fs::exists(reg::FilesBelow(data).desktop));
    EXPECT_NE(FileTypeOf("again.k6s"), "application/x-kestrola6-s");
}

// A module's own type beside the program's: known to the desktop by its
// extension, and gone with its picture when the program's types go.
TEST_F(Registration, AModulesTypeIsKnownAndGoesWithTheProgramsTypes) {
    const reg::ModuleFileType type{"model", "Kestrola6 Model", "application/x-kestrola6-model", ".K6X",
                                   "<svg/>\n"};
    ASSERT_TRUE(reg::RegisterModuleFileType(type, data));
    const reg::RegistrationFiles files = reg::FilesBelow(data);
    const fs::path package = files.package.parent_path() / "kestrola-model.xml";
    const fs::path icon = files.icons / "application-x-kestrola6-model.svg";
    ASSERT_TRUE(fs::exists(package));
    ASSERT_TRUE(fs::exists(icon));
    if (Have("xdg-mime") && Have("update-mime-database")) {
        EXPECT_EQ(FileTypeOf("calibration.k6x"), "application/x-kestrola6-model");
    }
    reg::RegisterDocumentTypes(program, false, data);
    EXPECT_TRUE(reg::UnregisterDocumentTypes(data));
    EXPECT_FALSE(fs::exists(package));
    EXPECT_FALSE(fs::exists(icon));
}

TEST_F(Registration, TheDesktopEntryIsValid) {
    if (!Have("desktop-file-validate")) GTEST_SKIP() << "desktop-file-utils missing";
    reg::RegisterDocumentTypes(scratch / "odd \"name\" $HOME 100%" / "Kestrola", false, data);
    const fs::path desktop = reg::FilesBelow(data).desktop;
    ASSERT_TRUE(fs::exists(desktop));
    EXPECT_EQ(std::system(("desktop-file-validate '" + desktop.string() + "' >/dev/null").c_str()),
              0);
}

// A moved installation renews everything and asks for the server registration.
TEST_F(Registration, AnotherProgramFileRenewsTheRegistration) {
    reg::RegisterDocumentTypes(program, false, data);
    const reg::TypeResult moved =
        reg::RegisterDocumentTypes(scratch / "elsewhere" / "Kestrola", false, data);
    EXPECT_TRUE(moved.written);
    EXPECT_TRUE(moved.force);
    const reg::TypeResult again = reg::RegisterDocumentTypes(program, true, data);
    EXPECT_TRUE(again.written);
    EXPECT_TRUE(again.force);
    // Only the package missing: written, without forcing the servers.
    fs::remove(reg::FilesBelow(data).package);
    const reg::TypeResult partial = reg::RegisterDocumentTypes(program, false, data);
    EXPECT_TRUE(partial.written);
    EXPECT_FALSE(partial.force);
    // The types known but the entry gone: nothing says which program file
    // they belong to, so all is renewed and the servers are asked for.
    fs::remove(reg::FilesBelow(data).desktop);
    const reg::TypeResult noEntry = reg::RegisterDocumentTypes(program, false, data);
    EXPECT_TRUE(noEntry.written);
    EXPECT_TRUE(noEntry.force);
    // A fresh machine: written, forced only by the caller's check.
    fs::remove_all(data);
    const reg::TypeResult fresh = reg::RegisterDocumentTypes(program, false, data);
    EXPECT_TRUE(fresh.written);
    EXPECT_FALSE(fresh.force);
}

// Only the open command tells which program file the registration belongs
// to: an entry that lost a type or was edited elsewhere is written again
// without asking for the servers; one whose command is gone or starts
// another program file asks for them.
TEST_F(Registration, OnlyTheOpenCommandOfTheEntryForcesTheServers) {
    const fs::path desktop = reg::FilesBelow(data).desktop;
    auto entry = [&] {
        std::ifstream in(desktop);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    ASSERT_TRUE(reg::RegisterDocumentTypes(program, false, data).written);
    const std::string current = entry();
    const struct {
        const char* what;
        std::string text;
        bool force;
    } cases[] = {
        {"one type missing", replaced(current, "application/x-kestrola6-ms;", ""), false},
        {"another comment", replaced(current, "Comment=", "Comment=old "), false},
        {"cut after the command", current.substr(0, current.find("Icon=")), false},
        {"no command", replaced(current, "Exec=", "X-Exec="), true},
        {"another program file", replaced(current, program.string(), "/elsewhere/Kestrola"), true},
        {"empty", "", true},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.text, current) << c.what;
        std::ofstream(desktop, std::ios::trunc) << c.text;
        const reg::TypeResult result = reg::RegisterDocumentTypes(program, false, data);
        EXPECT_TRUE(result.written) << c.what;
        EXPECT_EQ(result.force, c.force) << c.what;
        EXPECT_EQ(entry(), current) << c.what;
    }
}

// A registration that is out of date but cannot be renewed is told, whether
// or not the renewal asks for the servers.
TEST_F(Registration, AStaleRegistrationThatCannotBeRenewedIsTold) {
    const reg::RegistrationFiles files = reg::FilesBelow(data);
    const auto run = [] {};
    ASSERT_TRUE(reg::RegisterDocumentTypes(program, false, data).written);
    std::stringstream text;
    text << std::ifstream(files.desktop).rdbuf();
    std::string entry = text.str();
    entry.erase(entry.find("application/x-kestrola6-ms;"), 27);
    std::ofstream(files.desktop, std::ios::trunc) << entry;
    // The entry's twin cannot be made: a folder stands where it goes.
    const fs::path twin = files.desktop.string() + ".new";
    fs::create_directories(twin / "occupied");
    EXPECT_EQ(reg::StartUpCheck(program, false, data, run), "Run as Administrator to update.");
    fs::remove_all(twin);
    EXPECT_EQ(reg::StartUpCheck(program, false, data, run), "");
    EXPECT_EQ(reg::StartUpCheck(program, false, data, run), "");  // current
}

// A file that cannot take its place (a folder stands there) fails the
// registration and leaves no half-made twin beside it.
TEST_F(Registration, AFailedWriteLeavesNoTwinBehind) {
    const fs::path desktop = reg::FilesBelow(data).desktop;
    fs::create_directories(desktop / "occupied");
    EXPECT_FALSE(reg::RegisterDocumentTypes(program, false, data).written);
    EXPECT_TRUE(fs::is_directory(desktop / "occupied"));
    for (const auto& entry : fs::directory_iterator(desktop.parent_path()))
        EXPECT_NE(entry.path().extension(), ".new") << entry.path();
}

// The document types carry our own icons, which go with the registration.
TEST_F(Registration, IconsAreInstalledWithTheTypesAndRemovedWithThem) {
    ASSERT_TRUE(reg::RegisterDocumentTypes(program, false, data).written);
    const reg::RegistrationFiles files = reg::FilesBelow(data);
    EXPECT_TRUE(fs::exists(files.appIcon));
    std::ifstream package(files.package);
    std::stringstream text;
    text << package.rdbuf();
    for (const reg::DocumentType& type : reg::DocumentTypes()) {
        const fs::path icon = files.icons / (reg::IconNameOf(type) + ".svg");
        EXPECT_TRUE(fs::exists(icon)) << icon;
        EXPECT_NE(text.str().find("<icon name=\"" + reg::IconNameOf(type) + "\"/>"),
                  std::string::npos);
    }
    EXPECT_EQ(reg::IconNameOf(reg::DocumentTypes()[0]), "application-x-kestrola6-s");
    // Nine pictures, the signed ones apart from the plain ones; the two
    // Grainseek types share the image pictures.
    for (int a = 0; a <= 8; ++a)
        for (int b = a + 1; b <= 8; ++b) EXPECT_NE(reg::IconPicture(a), reg::IconPicture(b));
    // A removed icon is put back at the next start.
    fs::remove(files.icons / "application-x-kestrola6-m.svg");
    EXPECT_TRUE(reg::RegisterDocumentTypes(program, false, data).written);
    EXPECT_TRUE(fs::exists(files.icons / "application-x-kestrola6-m.svg"));
    reg::UnregisterDocumentTypes(data);
    EXPECT_FALSE(fs::exists(files.appIcon));
    EXPECT_TRUE(fs::is_empty(files.icons));
}

TEST_F(Registration, StartUpCheckRunsTheServersWhenRenewedAndTellsWhenItCouldNotWrite) {
    const std::u16string control = u"CLSID\\{084B94EF-4DA1-4964-A142-6AD6C4B3E1C9}\\InprocServer32";
    auto registerControl = [&](const fs::path& file) {
        ASSERT_EQ(os::regSetString(HKEY_CLASSES_ROOT, control, u"", os::utf8ToUtf16(file.string())),
                  ERROR_SUCCESS);
    };
    int servers = 0;
    // The servers' registration registers the control of this installation.
    const auto run = [&] {
        ++servers;
        registerControl(program.parent_path() / "REGISTER" / "common" / "VQAutomation.so");
    };
    EXPECT_EQ(reg::StartUpCheck(program, false, data, run), "");
    EXPECT_EQ(servers, 1) << "a fresh registration registers the servers";
    EXPECT_TRUE(reg::ControlRegisteredFrom(program.parent_path()));
    EXPECT_EQ(reg::StartUpCheck(program, false, data, run), "");
    EXPECT_EQ(servers, 1) << "all current: nothing runs";
    EXPECT_EQ(reg::StartUpCheck(program, true, data, run), "");
    EXPECT_EQ(servers, 2) << "forced";
    // One type's picture gone: written again, the servers stay as they are.
    const reg::RegistrationFiles files = reg::FilesBelow(data);
    fs::remove(files.icons / "application-x-kestrola6-ms.svg");
    EXPECT_EQ(reg::StartUpCheck(program, false, data, run), "");
    EXPECT_TRUE(fs::exists(files.icons / "application-x-kestrola6-ms.svg"));
    EXPECT_EQ(servers, 2) << "a type written anew alone";
    // The control of another installation, or none: the servers are registered again.
    registerControl(scratch / "elsewhere" / "register" / "common" / "VQAutomation.so");
    EXPECT_EQ(reg::StartUpCheck(program, false, data, run), "");
    EXPECT_EQ(servers, 3) << "another installation's control";
    ASSERT_EQ(
        os::regDeleteTree(HKEY_CLASSES_ROOT, u"CLSID\\{084B94EF-4DA1-4964-A142-6AD6C4B3E1C9}"),
        ERROR_SUCCESS);
    EXPECT_EQ(reg::StartUpCheck(program, false, data, run), "");
    EXPECT_EQ(servers, 4) << "no control registered";
    // A data folder that cannot be written (below a file).
    const fs::path blocked = scratch / "blocked";
    std::ofstream(blocked) << "x";
    EXPECT_EQ(reg::StartUpCheck(program, false, blocked / "data", run),
              "Run as Administrator to update.");
}

TEST_F(Registration, ServersAreRegisteredOnlyFromAFolderOnlyItsOwnerCanWrite) {
    const fs::path install = scratch / "install";
    fs::create_directories(install / "REGISTER" / "common");
    fs::permissions(scratch, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(install, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(install / "REGISTER", fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(install / "REGISTER" / "common", fs::perms::owner_all,
                    fs::perm_options::replace);
    std::ofstream(install / "REGISTER" / "common" / "broken.so") << "not a library";
    std::string told;
    const reg::RegisterReport mine =
        reg::RegisterServers(install, [&](const std::string& text) { told = text; });
    EXPECT_FALSE(mine.refused);
    // A file that does not load passes silently.
    EXPECT_EQ(mine.registered, 0);
    EXPECT_EQ(mine.failed, 0);
    EXPECT_EQ(told, "");
    // Group or others may write: nothing is loaded.
    fs::permissions(install / "REGISTER", fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::add);
    const reg::RegisterReport open = reg::RegisterServers(install);
    EXPECT_TRUE(open.refused);
    EXPECT_EQ(open.failed, 0);
    EXPECT_FALSE(reg::OnlyOwnerCanWrite("/tmp"));
}

TEST_F(Registration, RunAndWaitGivesUpAfterItsTimeAndPassesArgumentsAsTheyAre) {
    EXPECT_EQ(reg::RunAndWait({"sh", "-c", "exit 3"}, scratch, 5000), 3);
    EXPECT_EQ(reg::RunAndWait({"sleep", "5"}, scratch, 300), -1);
    EXPECT_EQ(reg::RunAndWait({"/nonexistent/VQInit"}, scratch, 300), -1);
    const fs::path marker = scratch / "a; touch injected";
    EXPECT_EQ(reg::RunAndWait({"touch", marker.string()}, scratch, 5000), 0);
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(scratch / "injected"));
}

TEST_F(Registration, TheMessageModeIsTheWholeCommandLineInAnyCase) {
    struct Case {
        std::vector<const char*> args;
        bool tells;
    };
    const Case cases[] = {
        {{"VQInit", "message"}, true},           {{"VQInit", "MESSAGE"}, true},
        {{"VQInit", "-Message"}, true},          {{"VQInit", "/Message"}, false},
        {{"VQInit", "Message", "extra"}, false}, {{"VQInit"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reg::TellsFromCommandLine(static_cast<int>(c.args.size()), c.args.data()),
                  c.tells)
            << c.args.size();
}

// A REGISTER tree of the test servers, owner-writable only.
class RegisterTree : public Registration {
protected:
    void SetUp() override {
        Registration::SetUp();
        install = scratch / "install";
        root = install / "REGISTER";
        const auto put = [&](const char* from, const fs::path& to) {
            fs::create_directories(to.parent_path());
            fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        };
        put(KESTROLA_FAKE_SERVER_OK, root / "a.DLL");
        put(KESTROLA_FAKE_SERVER_OK, root / "b.ocx");
        put(KESTROLA_FAKE_SERVER_ONE, root / "c.so");
        put(KESTROLA_FAKE_SERVER_OK, root / "d.bak");
        put(KESTROLA_FAKE_SERVER_OK, root / "tool");
        put(KESTROLA_FAKE_SERVER_OK, root / ".hidden.so");
        put(KESTROLA_FAKE_SERVER_OK, root / ".folder" / "e.so");
        put(KESTROLA_FAKE_SERVER_OK, root / "nested" / "deeper" / "f.so");
        put(KESTROLA_FAKE_SERVER_NONE, root / "none.so");
        std::ofstream(root / "broken.dll") << "not a library";
        put(KESTROLA_VQINIT, install / "VQInit");
        for (const fs::path& folder : {scratch, install, root, root / ".folder", root / "nested",
                                       root / "nested" / "deeper"})
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        log = scratch / "calls.log";
        ::setenv("KESTROLA_FAKE_SERVER_LOG", log.c_str(), 1);
        // VQInit's message boxes answer at once, wherever the test runs.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override {
        ::unsetenv("KESTROLA_FAKE_SERVER_LOG");
        kestrola::os::resetFolderMapForTests();
        Registration::TearDown();
    }
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    fs::path install, root, log;
};

TEST_F(RegisterTree, ServersRegisterWithTheirFolderCurrentAndOthersPassSilently) {
    kestrola::os::setInstallRoot(install);
    std::vector<std::string> told;
    const reg::RegisterReport report =
        reg::RegisterServers(install, [&](const std::string& text) { told.push_back(text); });
    const std::string r = fs::canonical(root).string();
    EXPECT_EQ(report.registered, 3);
    EXPECT_EQ(report.failed, 1);
    EXPECT_EQ(told, (std::vector<std::string>{
                        "The <" + (root / "a.DLL").string() + "> was register successfully.",
                        "The <" + (root / "b.ocx").string() + "> was register successfully.",
                        "Register error <0x00000001> for <" + (root / "c.so").string() + ">.",
                        "The <" + (root / "nested" / "deeper" / "f.so").string() +
                            "> was register successfully."}));
    EXPECT_EQ(calls(), (std::vector<std::string>{r, r, r, r + "/nested/deeper"}));
}

TEST_F(RegisterTree, VQInitTellsOnlyWhenAskedRefusesAnOpenFolderAndEndsWithZero) {
    const std::string program = "'" + (install / "VQInit").string() + "'";
    EXPECT_EQ(reg::RunAndWait({(install / "VQInit").string(), "Message", "extra"}, install, 5000),
              0);
    EXPECT_EQ(Output(program + " Message extra"), "");
    // Each result is a box captioned "Register" with one OK button (headless
    // here: it answers OK, 1, and the question is logged).
    EXPECT_EQ(Output("KESTROLA_LOG=info " + program + " mEsSaGe 2>&1"),
              "[info] message box: \"Register\": The <" + (root / "a.DLL").string() +
                  "> was register successfully. -> 1");
    // A result of 1 still ends with 0.
    EXPECT_EQ(reg::RunAndWait({(install / "VQInit").string(), "-message"}, install, 5000), 0);
    fs::permissions(root, fs::perms::others_write, fs::perm_options::add);
    ::unlink(log.c_str());
    EXPECT_EQ(reg::RunAndWait({(install / "VQInit").string()}, install, 5000), 0);
    EXPECT_TRUE(calls().empty());
}

// Runs `work` on a thread without the rights that let root list any folder,
// so that a folder of mode 000 cannot be listed for root as for anyone else.
// Capabilities belong to the thread: the test's own thread keeps them.
template <typename Work>
void WithoutReadOverride(Work work) {
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) == 0) {
            for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
                data[0].effective &= ~(1u << cap);
            ::syscall(SYS_capset, &header, data);
        }
        work();
    }).join();
}

TEST_F(RegisterTree, AFolderThatCannotBeListedIsPassedOverAndTheWalkGoesOn) {
    // Each of 30 sub-folders holds a server and a folder nobody can list, so
    // a walk that ended at the first such folder would miss most servers.
    std::vector<fs::path> locked;
    for (int i = 0; i < 30; ++i) {
        const fs::path folder = root / ("s" + std::to_string(i));
        fs::create_directories(folder / "locked");
        fs::copy_file(KESTROLA_FAKE_SERVER_OK, folder / "server.so");
        fs::copy_file(KESTROLA_FAKE_SERVER_OK, folder / "locked" / "inside.so");
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        fs::permissions(folder / "locked", fs::perms::none, fs::perm_options::replace);
        locked.push_back(folder / "locked");
    }
    kestrola::os::setInstallRoot(install);
    reg::RegisterReport report;
    WithoutReadOverride([&] { report = reg::RegisterServers(install); });
    for (const fs::path& folder : locked)
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(report.registered, 3 + 30);
    EXPECT_EQ(report.failed, 1);
}

}  // namespace
