#pragma once
// The assembled program with the staged protected-mode module, an audit
// database of its own (SQLite through its ODBC driver, with a data source
// defined in the test's scratch folder) and a widget service that records
// every declaration.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widger.h"

// The passes another thread asks of the GUI thread (general call 14), counted
// and then handed on: a call thread that waits for a dialog asks for one, and
// a test waits on that request instead of looking for the dialog again and
// again. The thread that makes it is the GUI thread.
class GuiPassRequests {
public:
    explicit GuiPassRequests(CVQRoot& root) : m_Root(root) {
        m_Root.Calls().Register(VQR_REFRESH, VQCallLock::Unlocked,
                                [this](VQGeneralCall&, int32_t&) {
                                    if (std::this_thread::get_id() != m_Gui) {
                                        std::lock_guard lock(m_Lock);
                                        ++m_nRequests;
                                    }
                                    m_Changed.notify_all();
                                    return false;
                                });
    }
    ~GuiPassRequests() { m_Root.Calls().Register(VQR_REFRESH, VQCallLock::Unlocked, {}); }
    GuiPassRequests(const GuiPassRequests&) = delete;
    GuiPassRequests& operator=(const GuiPassRequests&) = delete;

    int32_t Count() {
        std::lock_guard lock(m_Lock);
        return m_nRequests;
    }
    // Waits until another thread has asked for more than `seen` passes, or
    // `ended` holds (told through Ended()); true when a pass was asked. A
    // generous bound only catches a request that never comes.
    bool WaitForRequest(int32_t seen, const std::atomic<bool>* ended = nullptr) {
        std::unique_lock lock(m_Lock);
        m_Changed.wait_for(lock, std::chrono::seconds(10),
                           [&] { return m_nRequests > seen || (ended && ended->load()); });
        return m_nRequests > seen;
    }
    // Wakes a waiter whose call thread has just ended.
    void Ended() {
        { std::lock_guard lock(m_Lock); }
        m_Changed.notify_all();
    }

private:
    CVQRoot& m_Root;
    const std::thread::id m_Gui = std::this_thread::get_id();
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    int32_t m_nRequests = 0;
};

class ProtectorTest : public ::testing::Test {
protected:
    ProtectorTest() {
        VQServices services = root.Services();
        services.pWidgets = &widgets;
        root.SetServices(services);
        VQHeadlessPrompt().ClearLog();
        VQHeadlessPrompt().SetFixedAnswer(6);
        ownKey = static_cast<int32_t>(GetHash("VQProtector"));
        DefineDataSource();
        entry = root.Host().LoadModule("VQProtector", gui, 0, false);
        EXPECT_NE(entry, nullptr);
    }
    ~ProtectorTest() override {
        VQHeadlessPrompt().SetFixedAnswer(0);
        if (entry) {
            CVQParList none;
            entry(&root, static_cast<int32_t>(GetHash("PreClose")), &none, gui);
        }
        EXPECT_TRUE(kestrola::testing::EndModuleWorld(world, folder));
    }
    std::unique_ptr<CVQModuleWorld> MakeWorld() {
        kestrola::testing::PrepareModuleFolders(folder, folder / "user" / "kestrola");
        return kestrola::testing::MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
    }
    // A data source "KestrolaAudit" on a SQLite file, known only to this test
    // program. The driver manager keeps the folders of its ini files for the
    // whole process, so they stay in one place; each test starts on a new
    // database file there.
    void DefineDataSource() {
        const std::filesystem::path odbc =
            std::filesystem::temp_directory_path() /
            ("kestrola-protector-odbc-" + std::to_string(::getpid()));
        std::filesystem::create_directories(odbc);
        static const struct Tidy {
            std::filesystem::path folder;
            ~Tidy() {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        } tidy{odbc};
        for (const char* name : {"audit.db", "audit.db-wal", "audit.db-shm", "audit.db-journal"})
            std::filesystem::remove(odbc / name);
        std::ofstream(odbc / "odbcinst.ini")
            << "[SQLite3]\nDescription=SQLite3 ODBC Driver\n"
               "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n";
        std::ofstream(odbc / "odbc.ini")
            << "[KestrolaAudit]\nDriver=SQLite3\nDatabase=" << (odbc / "audit.db").string() << "\n";
        ::setenv("ODBCSYSINI", odbc.c_str(), 1);
        ::setenv("ODBCINI", (odbc / "odbc.ini").c_str(), 1);
        // The driver manager (unloaded with the module) and the driver keep
        // blocks they never free; kept loaded, their frames keep their names,
        // so the sanitizer pass can tell them from ours.
        static void* const manager = ::dlopen("libodbc.so.2", RTLD_NOW | RTLD_NODELETE);
        static void* const setup = ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
        static void* const driver =
            ::dlopen("/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so", RTLD_NOW | RTLD_NODELETE);
        (void)manager;
        (void)setup;
        (void)driver;
    }
    void AuditOn(const char* table = "KREventLog", const char16_t* connect = u"DSN=KestrolaAudit") {
        Log()["Mode"] = 1;
        Log()["Connect"] = connect;
        const std::u16string t = kestrola::os::utf8ToUtf16(table);
        Log()["Table"] = t.c_str();
    }
    // The audit table as isql reads it: one line per row, columns joined by '|'.
    std::vector<std::string> AuditRows(
        const std::string& columns = "\"Action\",\"Action ID\",\"Result\",\"Extra\"",
        const char* table = "KREventLog") {
        const std::string query = "SELECT " + columns + " FROM \"" + table + "\";";
        const std::filesystem::path sql = folder / "query.sql";
        std::ofstream(sql) << query << "\n";
        const std::string command =
            "isql -b -d'|' -x0x7c KestrolaAudit < " + sql.string() + " 2>&1";
        std::vector<std::string> rows;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char line[2048];
            while (std::fgets(line, sizeof line, pipe)) {
                std::string text(line);
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                    text.pop_back();
                // isql's own messages (a table not made yet) are no rows.
                if (!text.empty() && text[0] != '[') rows.push_back(text);
            }
            ::pclose(pipe);
        }
        return rows;
    }
    static std::u16string Wide(const std::filesystem::path& path) {
        return kestrola::os::utf8ToUtf16(path.string());
    }
    // The active data: a spectrum "Quartz" of `points` values from `first` up
    // by one, over the positions 100, 101, ...
    int32_t NewSpectrum(int32_t points, float first) {
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = (*gui->m_pCurrVars)["Datas"][id];
        data["Title"] = u"Quartz";
        for (int32_t axis = 0; axis < 2; ++axis) {
            float* block = nullptr;
            const CVQVar values = data["Matrix"]["Axis"][axis]["Values"];
            values.Call(VQ_FLOAT, &block, points, VQT_NEW_BLOCK);
            for (int32_t i = 0; i < points; ++i)
                block[i] = (axis == 0 ? first : 100.0f) + static_cast<float>(i);
            values.Release(block, VQT_NEW_BLOCK);
        }
        (*gui->m_pCurrVars)["ActData"] = id;
        return id;
    }
    // The module's own dialogs answer the next dialogs with this path or entry.
    static void AnswerWith(const char* setter, const char16_t* answer) {
        const std::string module =
            std::string(KESTROLA_STAGE_DIR) + "/MODULES/COMMON/BASIC/VQProtector.so";
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr) << module;
        using Setter = void (*)(const char16_t*);
        auto set = reinterpret_cast<Setter>(::dlsym(handle, setter));
        ASSERT_NE(set, nullptr) << setter;
        set(answer);
        ::dlclose(handle);
    }
    static void Answer(const char16_t* path) {
        AnswerWith("VQProtectorFileDialogAnswerForTests", path);
    }
    CVQVar Config() const { return *gui->m_pConfigVars; }
    CVQVar Settings() const { return Config()["Setup"][ownKey]; }
    CVQVar Log() const { return Settings()["Log"]; }
    CVQVar Locals() const { return (*gui->m_pCurrVars)["Locals"][ownKey]; }
    CVQVar Params() const { return (*gui->m_pParamVars)["Params"][ownKey]; }
    CVQVar Account(const char16_t* name) const { return Settings()["UsersW"][GetHashW(name)]; }
    std::string LoggedInName() const {
        return Config()["Common"]["Temp"]["User"]["Name"].GetString().c_str();
    }
    int32_t ErrorCount() const { return (*gui->m_pCurrVars)["Info"]["Temp"]["Error"].GetSize(); }
    int32_t Event(int32_t kind, int32_t i2 = 0, void* p1 = nullptr, void* p2 = nullptr,
                  void* p3 = nullptr, void* p4 = nullptr) {
        return root.RootCall(VQR_OPERATION_EVENT, gui, kind, i2, p1, p2, p3, p4);
    }
    // The module as a new run of the program finds it: same settings, fresh state.
    void Restart() {
        CVQParList none;
        entry(&root, static_cast<int32_t>(GetHash("PreClose")), &none, gui);
        entry(&root, ownKey, nullptr, gui);
    }
    void Build(const char* hook) {
        widgets.recorder.lines.clear();
        widgets.recorder.commands.clear();
        root.Host().CallHooks(hook, 0, 0, gui, 0, 0, 0);
    }
    // The command text of the module's method with these parameters, as the
    // panels' descriptions give it (its name key plus the module key is the
    // widget's command key).
    static std::string CommandText(const std::string& method, int32_t p1, int32_t p2) {
        const auto text = [&](const std::string& first, const std::string& second) {
            return method + ",GetParam_(" + first + "),GetParam_(" + second + ")";
        };
        const std::string a = std::to_string(p1), b = std::to_string(p2);
        if (method == "&CVQManager::OperLogin") return text(a, b);
        if (method == "&CVQManager::Modif" || method == "&CVQManager::OperDialog") return text(a, "");
        if (method == "&CVQManager::Sign") return text("", "");
        if (method == "&CVQManager::LoadSave") return text(a, p2 ? b : "");
        if (method == "&CVQManager::Security") {
            static const char* const kModes[] = {"VQI_CFR_OPER_GET_FOLDER", "VQI_CFR_OPER_GET_DB", "VQI_CFR_OPER_LOCK"};
            return p1 >= 0 && p1 < 3 ? text(kModes[p1], p1 == 0 ? "i" : "") : text(a, "");
        }
        if (method == "&CVQManager::Oper")
            return p1 == 1 ? text("1", "") : p1 == 3 ? text("VQI_CFR_USER_USE", "i") : text(a, "i");
        return text(a, b);
    }
    // The command the hook declares under this command text, or null.
    const RecordingWidger::Command* Declared(const char* hook, const std::string& text, int32_t p1, int32_t p2) {
        Build(hook);
        const int32_t key = static_cast<int32_t>(GetHash(text.c_str()) + static_cast<uint32_t>(ownKey));
        for (const auto& c : widgets.recorder.commands)
            if (c.key == key && c.p1 == p1 && c.p2 == p2) return &c;
        return nullptr;
    }
    // Runs a command the hook declares, as a click on its widget does.
    int32_t Press(const char* hook, const char* method, int32_t p1, int32_t p2) {
        if (const auto* c = Declared(hook, CommandText(method, p1, p2), p1, p2))
            return c->method(c->object, p1, p2, gui);
        ADD_FAILURE() << hook << " declares no " << CommandText(method, p1, p2) << " " << p1 << " " << p2;
        return -1;
    }
    int32_t Login(int32_t button = 1) {
        return Press("SplashLogin", "&CVQManager::OperLogin", 0, button);
    }
    // Adds an application account through the panel's command; its temporary password.
    std::u16string AddAccount(const char16_t* name, int32_t choice) {
        Locals()["Name"] = name;
        Locals()["Level"] = choice;
        Press("MainWindowCFR", "&CVQManager::Oper", 1, 0);
        return LastTemporary();
    }
    std::u16string LastTemporary() const {
        const auto asked = VQHeadlessPrompt().Asked();
        const std::string lead = "Temporary password is <%1";
        for (auto it = asked.rbegin(); it != asked.rend(); ++it) {
            const std::string text = kestrola::os::utf16ToUtf8(it->text);
            const size_t at = text.find(lead);
            if (at == std::string::npos) continue;
            const size_t from = at + lead.size(), end = text.find('>', from);
            if (end == std::string::npos || end == from) continue;
            return kestrola::os::utf8ToUtf16(text.substr(from, end - from));
        }
        return {};
    }
    std::string LastMessage() const {
        const auto asked = VQHeadlessPrompt().Asked();
        return asked.empty() ? std::string() : kestrola::os::utf16ToUtf8(asked.back().text);
    }
    void Type(const char16_t* user, const char16_t* pass, const char16_t* fresh = nullptr,
              const char16_t* confirm = nullptr) {
        Params()["User"] = user;
        const CVQVar p = Locals()["Temp"]["Password"];
        p[0] = pass;
        if (fresh) p[1] = fresh;
        if (confirm) p[2] = confirm;
    }

    RecordingWidgets widgets;
    kestrola::testing::CleanModuleProcess clean;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("kestrola-protector-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<CVQModuleWorld> world = MakeWorld();
    CVQRoot& root = world->Root();
    CVQStatus* gui = world->Gui();
    int32_t ownKey = 0;
    VQEntryPointProc entry = nullptr;
};
