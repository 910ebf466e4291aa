// A protected installation as its users meet it: the staged program in a tree
// of its own with Protection.ini and a protected store, under Xvfb. Whatever
// the user's own VQSetup.ini says about accounts, hashes and lock-outs, the
// store decides who logs in.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/core/settings/protected_store.h"
#include "app/core/tree/tree_object.h"
#include "app/program/tests/user_session_support.h"
#include "platform/os/secret_hash.h"
#include "sdk/name_key.h"

namespace fs = std::filesystem;

namespace {

using kestrola::testing::ShownWindow;
using kestrola::testing::UserSessionFixture;

class ProtectedSessionTest : public UserSessionFixture {
protected:
    // A linked copy of the stage marked as protected, its store in a folder
    // of root's beside it.
    fs::path ProtectedTree() {
        const fs::path stage = KESTROLA_STAGE_DIR, tree = scratch / "tree";
        fs::create_directories(tree);
        for (const auto& entry : fs::recursive_directory_iterator(stage)) {
            const fs::path target = tree / fs::relative(entry.path(), stage);
            if (entry.is_directory()) {
                fs::create_directories(target);
            } else {
                std::error_code linked;
                fs::create_hard_link(entry.path(), target, linked);
                if (linked) fs::copy_file(entry.path(), target);
            }
        }
        const VQStorePlace place = VQProtectedStorePlace(tree, (scratch / "protected").string());
        fs::create_directories(place.folder);
        ::chmod(scratch.c_str(), 0755);
        ::chmod(place.folder.c_str(), 0755);
        Write(tree / "Protection.ini",
              "[Protection]\nRequired=1\nStoreFolder=" + place.folder.string() + "\n");
        CVQTree store;
        Governed(VQStoreNode(store), kestrola::os::hashSecret(std::string_view("Ada-secret1")),
                 true);
        Write(place.file, VQStoreText(VQStoreNode(store)));
        ::chmod(place.file.c_str(), 0644);
        return tree;
    }
    // The rights module's settings: Ada the security administrator, Ben
    // locked out (unless unlocked).
    static void Governed(const CVQVar& node, const std::string& adaHash, bool benLocked) {
        const CVQVar rights = node["VQProtector"];
        rights["UserMode"] = 0x31;
        rights["Enter"]["Type"] = 0x10;
        const CVQVar ada = rights["UsersW"][GetHashW(u"Ada")];
        ada["Name"] = u"Ada";
        ada["Mode"] = 2;
        ada["Level"] = 0;
        ada["Password"] = adaHash.c_str();
        const CVQVar ben = rights["UsersW"][GetHashW(u"Ben")];
        ben["Name"] = u"Ben";
        ben["Level"] = 2;
        ben["Password"] = BenHash().c_str();
        if (benLocked) ben["LockedUntil"] = 4.0e9;
    }
    static const std::string& BenHash() {
        static const std::string hash = kestrola::os::hashSecret(std::string_view("Ben-secret1"));
        return hash;
    }
    void End(pid_t program) {
        kestrola::testing::endProgram(program, {});  // only while it is still ours
        Reap(program);
        started.erase(std::remove(started.begin(), started.end(), program), started.end());
    }
    // The splash window holds every window in it, centred on the screen
    // (1280 pixels wide) with the log-in box centred across it, and the box's
    // fields lie clear of the splash's other controls.
    bool LogInBoxWhole() {
        const std::vector<ShownWindow> shown = Windows();
        const auto splash = std::find_if(shown.begin(), shown.end(),
                                         [](const ShownWindow& w) { return w.top && w.width > 0; });
        if (splash == shown.end() || std::abs(splash->CentreX() - 640) > 2) return false;
        const auto frame = std::find_if(shown.begin(), shown.end(),
                                        [](const ShownWindow& w) { return w.kind == "VQFrame"; });
        if (frame == shown.end() || std::abs(frame->CentreX() - splash->CentreX()) > 4)
            return false;
        const auto inside = Inside(*splash);
        const auto overlap = [](const ShownWindow& a, const ShownWindow& b) {
            return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
                   b.y < a.y + a.height;
        };
        int fields = 0;
        for (const ShownWindow& w : shown) {
            if (w.top || w.width == 0) continue;
            if (!inside(w)) return false;
            if (w.kind != "edit") continue;
            ++fields;
            for (const ShownWindow& other : shown)
                if (other.kind == "button" && overlap(w, other)) return false;
        }
        return fields >= 2;
    }
    static void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    // The user's own VQSetup.ini with its own idea of the accounts.
    void OwnSetup(const std::function<void(const CVQVar& setup)>& change) {
        CVQTree own;
        const CVQVar setup = own.Root()["Setup"];
        Governed(setup, "", false);
        change(setup);
        Write(scratch / "home" / "data" / "kestrola" / "PARAMETERS" / "COMMON" / "VQSetup.ini",
              VQStoreText(setup));
    }
};

// Whatever the user's own file says, the program asks for a log-in and never
// shows its main window before one; without its store it does not start.
TEST_F(ProtectedSessionTest, AUsersOwnFileNeverTakesTheLogInAway) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the store must belong to another account than the user's";
    StartDisplay("kestrola-protected-session", 640);
    if (IsSkipped()) return;
    const fs::path tree = ProtectedTree();
    struct Case {
        const char* what;
        std::function<void(const CVQVar&)> change;
    };
    const Case cases[] = {
        {"no protected section", [](const CVQVar& setup) { setup["VQProtector"].Remove(1); }},
        {"the user's own hash for the administrator",
         [](const CVQVar& setup) {
             setup["VQProtector"]["UsersW"][GetHashW(u"Ada")]["Password"] =
                 kestrola::os::hashSecret(std::string_view("Mine-pass1")).c_str();
         }},
        {"protection switched off and no accounts",
         [](const CVQVar& setup) {
             setup["VQProtector"]["UsersW"].Remove(1);
             setup["VQProtector"]["UserMode"] = 0x20;
         }},
    };
    const auto edit = [](const ShownWindow& w) { return w.kind == "edit"; };
    for (const Case& c : cases) {
        OwnSetup(c.change);
        const pid_t program = StartProgramFrom(tree / "Kestrola", {}, "program.log");
        ASSERT_GT(program, 0);
        WaitForWindow(edit, std::string("of the log-in box with ") + c.what);
        EXPECT_FALSE(MainShown().has_value()) << c.what;
        EXPECT_TRUE(WaitFor([&] { return LogInBoxWhole(); }, 30))
            << c.what << "; shown:\n" << Probe("windows");
        Shot("protected_login_box");
        End(program);  // at the log-in box: nothing to keep
    }
    // The store taken away: the start is refused, and says why (on standard
    // error at once, then in a box that waits for its OK).
    fs::remove(scratch / "protected" / kStoreFileName);
    const pid_t refused = StartProgramFrom(tree / "Kestrola", {}, "refused.log");
    ASSERT_GT(refused, 0);
    EXPECT_TRUE(WaitFor(
        [&] { return Log("refused.log").find("its protected store") != std::string::npos; }, 30))
        << Log("refused.log");
    EXPECT_FALSE(MainShown().has_value());
    End(refused);
}

}  // namespace
