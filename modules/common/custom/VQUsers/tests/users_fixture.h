#pragma once
// The assembled program with the staged users module; its hooks run with a
// widget service that records every declaration as one line of text, and a
// test receiver stands in for the audit trail.

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/services.h"
#include "app/core/tree/tree_state.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widger.h"

class RecordingWidger final : public IVQWidger {
public:
    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a,
                      int32_t b, const char* image, const void* tip) override {
        const bool wide = flags & VQW_WIDE_TEXT;
        std::string line = "W " + std::to_string(kind);
        if (text) line += " \"" + Text(text, wide) + "\"";
        char words[64];
        std::snprintf(words, sizeof words, " f=0x%x", flags & ~VQW_WIDE_TEXT);
        line += words;
        if (image) line += std::string(" n=") + image;
        if (tip) line += " t=" + Text(tip, wide);
        (void)node;
        (void)a;
        (void)b;
        lines.push_back(line);
        return static_cast<int32_t>(lines.size());
    }
    int32_t SetCommand(void* object, VQCommandProc method, int32_t p1, int32_t p2,
                       int32_t) override {
        lines.push_back("C " + std::to_string(p1) + " " + std::to_string(p2));
        commands.push_back({object, method, p1, p2, lines.size() - 1});
        return 0;
    }
    int32_t SetProperty(int32_t code, double a, double) override {
        lines.push_back("P " + std::to_string(code) + " " + std::to_string(static_cast<int>(a)));
        return 0;
    }
    static std::string Text(const void* text, bool wide) {
        return wide ? kestrola::os::utf16ToUtf8(static_cast<const char16_t*>(text))
                    : std::string(static_cast<const char*>(text));
    }
    int32_t Find(const std::string& head, size_t from = 0) const {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(head, 0) == 0) return static_cast<int32_t>(i);
        return -1;
    }
    // The declaration line of the widget that carries this operation (and row).
    int32_t WidgetOf(int32_t operation, int32_t row = 0) const {
        for (const Command& c : commands)
            if (c.p1 == operation && c.p2 == row) return static_cast<int32_t>(c.line) - 1;
        return -1;
    }
    bool Inactive(int32_t operation, int32_t row = 0) const {
        const int32_t line = WidgetOf(operation, row);
        EXPECT_GE(line, 0) << "no widget for operation " << operation;
        return line >= 0 && lines[line].find("f=0x100") != std::string::npos;
    }
    struct Command {
        void* object;
        VQCommandProc method;
        int32_t p1, p2;
        size_t line;
    };
    std::vector<std::string> lines;
    std::vector<Command> commands;
};

class RecordingWidgets final : public IVQWidgetService {
public:
    IVQWidger* Widger() override { return &recorder; }
    void RequestUpdate(int32_t) override {}
    void Wake() override {}
    bool InPartialBuild(int32_t*) const override { return false; }
    int32_t ReservedCall(int32_t, CVQStatus*) override { return 0; }
    int32_t CurrentModuleKey() const override { return 0; }
    uint32_t Flags() const override { return 0; }
    void SetUserLevel(int32_t, bool) override {}
    void RequestDeclarationReset() override {}
    RecordingWidger recorder;
};

struct UsersCleanProcess {
    UsersCleanProcess() {
        ResetTreeStateForTests();
        CVQParser::ResetProcessState();
    }
};

class UsersTest : public ::testing::Test {
protected:
    UsersTest() {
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
        VQHeadlessPrompt().SetFixedAnswer(0);
        EXPECT_TRUE(world->EndWorkers());
        world.reset();
        CVQParser::ResetProcessState();
        kestrola::os::resetFolderMapForTests();
        kestrola::os::clearIniCacheForTests();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::unique_ptr<CVQModuleWorld> MakeWorld() {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "user");
        std::filesystem::create_directories(folder / "temp");
        kestrola::os::setUserDataFolderForTests(folder / "user");
        kestrola::os::clearIniCacheForTests();
        return std::make_unique<CVQModuleWorld>(Wide(KESTROLA_STAGE_DIR) + u"/",
                                                Wide(folder / "temp") + u"/");
    }
    static int32_t Receive(void* object, int32_t kind, int32_t, void*, void* title, void* detail,
                           void* state, CVQStatus*) {
        auto* self = static_cast<UsersTest*>(object);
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
    CVQVar Account(const char16_t* name) const { return Table()[GetHashW(name)]; }
    std::u16string Text(const CVQVar& node) const { return node.GetWString().c_str(); }
    std::string LoggedInName() const {
        return Config()["Common"]["Temp"]["User"]["Name"].GetString().c_str();
    }

    // An account as an installation or an older table holds it.
    void PutAccount(const char16_t* name, const char* password, int32_t level, int32_t state = 0) {
        const CVQVar a = Account(name);
        a["Name"] = name;
        a["Password"] = password;
        a["Level"] = level;
        a["State"] = state;
    }
    static std::string Hash(const char* password) {
        char hash[crypto_pwhash_STRBYTES];
        EXPECT_EQ(sodium_init() >= 0, true);
        EXPECT_EQ(crypto_pwhash_str(hash, password, std::strlen(password),
                                    crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN),
                  0);
        return hash;
    }

    const std::vector<std::string>& Build(const char* hook) {
        widgets.recorder.lines.clear();
        widgets.recorder.commands.clear();
        root.Host().CallHooks(hook, 0, 0, gui, 0, 0, 0);
        return widgets.recorder.lines;
    }
    int32_t Oper(int32_t operation, int32_t row = 0) {
        Build("CustomTopBar");  // any declaration gives the manager object
        const auto& c = widgets.recorder.commands.front();
        return c.method(c.object, operation, row, gui);
    }
    void Type(const char16_t* user, const char16_t* pass) {
        Locals()["User"] = user;
        Locals()["Pass"] = pass;
    }
    // The temporary password from the last message that named one.
    std::u16string LastTemporary() const {
        const auto asked = VQHeadlessPrompt().Asked();
        const std::regex digits("(?:is <|is )([0-9]{3})");
        for (auto it = asked.rbegin(); it != asked.rend(); ++it) {
            std::smatch m;
            const std::string text = kestrola::os::utf16ToUtf8(it->text);
            if (std::regex_search(text, m, digits)) return kestrola::os::utf8ToUtf16(m[1].str());
        }
        return {};
    }

    RecordingWidgets widgets;
    UsersCleanProcess clean;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("kestrola-users-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<CVQModuleWorld> world = MakeWorld();
    CVQRoot& root = world->Root();
    CVQStatus* gui = world->Gui();
    int32_t ownKey = 0;
    std::vector<std::string> audit;
};
