/*
 * Builds one module world per test in a folder of its own and drives the users module through
 * hooks, log-in fields and command calls. The constructor swaps in the recording widget service
 * and registers an observer, and a test then calls Load once its starting data is in place. Build
 * runs a hook and leaves its declarations in the recorder. Oper borrows a command recorded that
 * way to run an operation by number, and audit events come back through Receive into the fixture's
 * list.
 */
#pragma once
// The assembled program with the staged users module; its hooks run with a
// widget service that records every declaration as one line of text, and a
// test receiver stands in for the audit trail.

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/module_test_world.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/root_services.h"
#include "app/core/tree/tree_state.h"
#include "modules/common/custom/VQUsers/tests/recording_widgets.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widger.h"

class UsersTest : public ::testing::Test {
protected:
    UsersTest() {
        // The service set is read, changed in one field and written back, so the other services
        // stay as the world set them up.
        VQServices services = root.Services();
        services.pWidgets = &widgets;
        root.SetServices(services);
        VQHeadlessPrompt().ClearLog();
        VQHeadlessPrompt().SetFixedAnswer(6);  // Yes
        ownKey = static_cast<int32_t>(GetHash("VQUsers"));
        root.RootCall(VQR_OPERATION_EVENT, gui, 0, 0, this,
                      VQProcAsPointer<VQObserverProc>(&UsersTest::Receive), nullptr, nullptr);
    }
    ~UsersTest() override {
        // The prompt is reached through a global accessor and outlives the fixture, so the fixed
        // answer must not carry over into the next test.
        VQHeadlessPrompt().SetFixedAnswer(0);
        EXPECT_TRUE(kestrola::testing::EndModuleWorld(world, folder));
    }
    std::unique_ptr<CVQModuleWorld> MakeWorld() {
        kestrola::testing::PrepareModuleFolders(folder);
        return kestrola::testing::MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
    }
    static int32_t Receive(void* object, int32_t kind, int32_t, void*, void* title, void* detail,
                           void* state, CVQStatus*) {
        auto* self = static_cast<UsersTest*>(object);
        // Only kind 33 is read as narrow title, UTF-16 detail and narrow state; the casts hold for
        // that kind alone. A removal gives "User account / Op / Deleted".
        if (kind == 33)
            self->audit.push_back(std::string(static_cast<const char*>(title)) + " / " +
                                  kestrola::os::utf16ToUtf8(static_cast<const char16_t*>(detail)) +
                                  " / " + static_cast<const char*>(state));
        return 0;
    }

    void Load() {
        ASSERT_NE(root.Host().LoadModule("VQUsers", gui, VQM_CUSTOM_ONLY, false), nullptr);
    }
    static std::u16string Wide(const std::filesystem::path& path) {
        return kestrola::os::utf8ToUtf16(path.string());
    }
    CVQVar Config() const { return *gui->m_pConfigVars; }
    CVQVar Table() const { return Config()["Setup"]["Users"]["Table"]; }
    CVQVar Locals() const { return (*gui->m_pCurrVars)["Locals"][ownKey]; }
    // Rows are keyed by the hash of the name, and the tests reach the row of "Op" through "op"
    // too.
    CVQVar Account(const char16_t* name) const { return Table()[GetHashW(name)]; }
    std::u16string Text(const CVQVar& node) const { return node.GetWString().c_str(); }
    std::string LoggedInName() const {
        return Config()["Common"]["Temp"]["User"]["Name"].GetString().c_str();
    }

    // An account as an installation or an older table holds it.
    void PutAccount(const char16_t* name, const char* password, int32_t level, int32_t state = 0) {
        // The variable refers to the node in the tree, so these writes land in the table. The
        // password is stored as given: a table marked "Hashed" needs the result of Hash here.
        const CVQVar a = Account(name);
        a["Name"] = name;
        a["Password"] = password;
        a["Level"] = level;
        a["State"] = state;
    }
    static std::string Hash(const char* password) {
        // The string carries its own random salt, so two calls with one password differ and only
        // verification can compare them. The minimum limits keep tests quick.
        char hash[crypto_pwhash_STRBYTES];
        EXPECT_EQ(sodium_init() >= 0, true);
        EXPECT_EQ(crypto_pwhash_str(hash, password, std::strlen(password),
                                    crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN),
                  0);
        return hash;
    }

    // The returned reference is to the recorder's own list, which the next Build or Oper clears
    // and refills; copy it to compare two passes.
    const std::vector<std::string>& Build(const char* hook) {
        widgets.recorder.lines.clear();
        widgets.recorder.commands.clear();
        root.Host().CallHooks(hook, 0, 0, gui, 0, 0, 0);
        return widgets.recorder.lines;
    }
    int32_t Oper(int32_t operation, int32_t row = 0) {
        Build("CustomTopBar");  // any declaration gives the manager object
        // The first command supplies only object and method. It is recorded for operation 17, yet
        // Oper(5, 1) passes 5 and 1, so an operation runs even where its button is inactive or
        // undeclared. The module must be loaded, or the list is empty.
        const auto& c = widgets.recorder.commands.front();
        return c.method(c.object, operation, row, gui);
    }
    void Type(const char16_t* user, const char16_t* pass) {
        Locals()["User"] = user;
        Locals()["Pass"] = pass;
    }
    // Accounts are managed only by an administrator: the built-in super user
    // logs in (it owns no row of the table).
    void LogInAdministrator() {
        // The hash must be set before operation 1, which checks the typed password against it.
        root.Runner().m_SuperUserHash = Hash("Admin-1");
        Type(u"SuperUser", u"Admin-1");
        Oper(1);
        ASSERT_EQ(LoggedInName(), "SuperUser");
    }
    // The main program's log-out, as at the end of a session.
    void LogOut() { root.RootCall(VQR_LOG_OUT, gui, 0, 0, nullptr, nullptr, nullptr, nullptr); }
    // The temporary password from the last message that named one.
    std::u16string LastTemporary() const {
        const auto asked = VQHeadlessPrompt().Asked();
        // Newest message first, so an earlier reset's password is not returned.
        for (auto it = asked.rbegin(); it != asked.rend(); ++it) {
            const std::string text = kestrola::os::utf16ToUtf8(it->text);
            // "... is <XXXX-XXXX-XXXX-XXXX>" or "... is XXXX-XXXX-XXXX-XXXX".
            for (size_t at = text.find("is "); at != std::string::npos;
                 at = text.find("is ", at + 1)) {
                size_t from = at + 3;
                if (from < text.size() && text[from] == '<') ++from;
                const size_t end = text.find_first_of("> \n", from);
                const std::string word = text.substr(from, end - from);
                // Four groups of four plus three dashes make 19 characters. "is " may also match
                // inside other text, so a word of another length or with characters outside this
                // set is skipped and the search goes on.
                if (word.size() == 19 &&
                    word.find_first_not_of("-23456789ABCDEFGHJKLMNPQRSTUVWXYZ") ==
                        std::string::npos)
                    return kestrola::os::utf8ToUtf16(word);
            }
        }
        return {};
    }

    // Declared before the world, so it is destroyed after it: the world's services hold its
    // address.
    RecordingWidgets widgets;
    kestrola::testing::CleanModuleProcess clean;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("kestrola-users-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Needs the folder above already built, and the two members below are taken from it, so this
    // order must stay.
    std::unique_ptr<CVQModuleWorld> world = MakeWorld();
    CVQRoot& root = world->Root();
    CVQStatus* gui = world->Gui();
    int32_t ownKey = 0;
    std::vector<std::string> audit;
};
