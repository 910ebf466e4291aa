#pragma once
// The assembled program with the staged main layout module, its hooks run
// with a widget service that records every declaration as one line of text.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/module_test_world.h"
#include "app/core/messages/user_prompt.h"
#include "app/assembly/testing/test_widget_service.h"
#include "app/core/root_services.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window.h"
#include "platform/os/text.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

// Records declarations: "W kind text f=flags a=.. b=.. n=name t=tip",
// "C key p1 p2" (with "-" for a key-only command), "P code a b".
class RecordingWidger final : public IVQWidger {
public:
    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a,
                      int32_t b, const char* image, const void* tip) override {
        const bool wide = flags & VQW_WIDE_TEXT;
        std::string line = "W " + std::to_string(kind);
        if (text) line += " \"" + Text(text, wide) + "\"";
        char words[96];
        std::snprintf(words, sizeof words, " f=0x%x a=%d b=%d", flags, a, b);
        line += words;
        if (image) line += std::string(" n=") + image;
        if (tip) line += " t=" + Text(tip, wide);
        if (node) {
            std::snprintf(
                words, sizeof words, " @%d:0x%x", node->m_nCount,
                node->m_nCount ? static_cast<uint32_t>(node->m_aKeys[node->m_nCount - 1]) : 0u);
            line += words;
        }
        lines.push_back(line);
        handles.resize(lines.size());
        paths.resize(lines.size());
        if (node) paths.back().assign(node->m_aKeys, node->m_aKeys + node->m_nCount);
        ++windows;
        // A real window for the declarations the test has one for.
        const int32_t real = windowOf ? windowOf(line) : 0;
        handles.back() = real ? real : windows;
        return handles.back();
    }
    int32_t SetCommand(void* object, VQCommandProc method, int32_t p1, int32_t p2,
                       int32_t key) override {
        char words[96];
        if (!method)
            std::snprintf(words, sizeof words, "C 0x%x -", static_cast<uint32_t>(key));
        else
            std::snprintf(words, sizeof words, "C 0x%x %d %d", static_cast<uint32_t>(key), p1, p2);
        lines.push_back(words);
        commands.push_back({object, method, p1, p2, key, lines.size() - 1});
        return 0;
    }
    int32_t SetProperty(int32_t code, double a, double b) override {
        char words[96];
        std::snprintf(words, sizeof words, "P %d %.10g %.10g", code, a, b);
        lines.push_back(words);
        if (code == VQWP_READ_SIZE && sizeOf && lines.size() >= 2)
            return sizeOf(lines[lines.size() - 2]);
        return code == VQWP_GROUP_CHILD_COUNT ? childCount : 0;
    }

    static std::string Text(const void* text, bool wide) {
        return wide ? kestrola::os::utf16ToUtf8(static_cast<const char16_t*>(text))
                    : std::string(static_cast<const char*>(text));
    }
    void Clear() {
        lines.clear();
        handles.clear();
        paths.clear();
        commands.clear();
    }
    // The index of the first line at or after `from` that starts with `head`, -1 when none.
    int32_t Find(const std::string& head, size_t from = 0) const {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(head, 0) == 0) return static_cast<int32_t>(i);
        return -1;
    }
    int32_t Count(const std::string& head) const {
        int32_t n = 0;
        for (const std::string& line : lines) n += line.rfind(head, 0) == 0;
        return n;
    }
    // Runs a recorded command as the widget system would.
    struct Command {
        void* object;
        VQCommandProc method;
        int32_t p1, p2, key;
        size_t line;
    };
    // Runs the command bound to the widget declared on that line, as a click does.
    int32_t Press(int32_t widgetLine, CVQStatus* ctx) const {
        for (const Command& c : commands)
            if (static_cast<int32_t>(c.line) == widgetLine + 1 && c.method)
                return c.method(c.object, c.p1, c.p2, ctx);
        ADD_FAILURE() << "no command on line " << widgetLine;
        return -1;
    }

    // The window handle each declaration line answered (0 for other lines).
    int32_t HandleOf(int32_t line) const {
        return line >= 0 && static_cast<size_t>(line) < handles.size() ? handles[line] : 0;
    }

    std::vector<std::string> lines;
    std::vector<int32_t> handles;
    // The keys of the node each declaration line is bound to (none when unbound).
    std::vector<std::vector<int32_t>> paths;
    std::vector<Command> commands;
    int32_t windows = 0;
    std::function<int32_t(const std::string& line)> windowOf;
    int32_t childCount = 0;
    // The width or height read back, by the declaration line before the question.
    std::function<int32_t(const std::string&)> sizeOf;
};

class RecordingWidgets final : public kestrola::testing::TestWidgetService {
public:
    RecordingWidgets() { current = &recorder; }
    RecordingWidgets(const RecordingWidgets&) = delete;
    RecordingWidgets& operator=(const RecordingWidgets&) = delete;
    RecordingWidger recorder;
};

struct PlayerCleanProcess {
    PlayerCleanProcess() {
        ResetTreeStateForTests();
        CVQParser::ResetProcessState();
    }
};

class PlayerTest : public ::testing::Test {
protected:
    PlayerTest() {
        // The recording service stands in for the widget system.
        VQServices services = root.Services();
        services.pWidgets = &widgets;
        root.SetServices(services);
        VQHeadlessPrompt().ClearLog();
        VQHeadlessPrompt().SetFixedAnswer(0);
        ownKey = static_cast<int32_t>(GetHash("VQPlayer"));
        // No splash: the tests see the whole layout from the first pass.
        Config()["Setup"][ownKey]["Mode"] = 1;
        EXPECT_NE(root.Host().LoadModule("VQPlayer", gui, 0, false), nullptr);
    }
    ~PlayerTest() override {
        Recorder().windowOf = nullptr;
        for (const HWND window : testWindows) kestrola::ui::DestroyWindow(window);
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
        kestrola::testing::PrepareModuleFolders(folder);
        return kestrola::testing::MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
    }

    static std::u16string Wide(const std::filesystem::path& path) {
        return kestrola::os::utf8ToUtf16(path.string());
    }
    CVQVar Data() const { return *gui->m_pCurrVars; }
    CVQVar Config() const { return *gui->m_pConfigVars; }
    CVQVar Params() const { return (*gui->m_pParamVars)["Params"][ownKey]; }
    CVQVar Own(const char* branch) const { return Data()[branch][ownKey]; }
    RecordingWidger& Recorder() { return widgets.recorder; }

    // One pass of a hook with a fresh record.
    const std::vector<std::string>& Build(const char* hook, const char* subKey = nullptr) {
        Recorder().Clear();
        root.Host().CallHooks(hook, subKey ? static_cast<int32_t>(GetHash(subKey)) : 0, 0, gui, 0,
                              0, 0);
        return Recorder().lines;
    }
    int32_t Press(const std::string& head) { return Recorder().Press(Recorder().Find(head), gui); }
    int32_t Run(int32_t mode) {
        CVQParList params("Mode", CVQPar(mode));
        return root.CallModule("VQPlayer", "Run", &params, gui, 0);
    }
    int32_t Key(const char* command) const {
        return static_cast<int32_t>(GetHash(command) + static_cast<uint32_t>(ownKey));
    }
    std::string CommandLine(const char* command, int32_t p1, int32_t p2) const {
        char words[96];
        std::snprintf(words, sizeof words, "C 0x%x %d %d", static_cast<uint32_t>(Key(command)), p1,
                      p2);
        return words;
    }
    std::string KeyOnlyLine() const {
        char words[64];
        std::snprintf(words, sizeof words, "C 0x%x -", static_cast<uint32_t>(ownKey));
        return words;
    }
    std::string IdLine(int32_t n) const {
        return "P 15 " +
               std::to_string(
                   static_cast<int32_t>(static_cast<uint32_t>(ownKey) + static_cast<uint32_t>(n))) +
               " 0";
    }

    // A window on screen (or hidden) as the widget system makes one, a child
    // of parent when given; it goes with the test.
    HWND TestWindow(bool shown = true, HWND parent = 0) {
        namespace ui = kestrola::ui;
        ui::ensureApplication();
        ui::RegisterWindowClass(u"VQPlayerTestWindow", ui::DefWindowProcW, -1, 0);
        const uint32_t style = (parent ? WS_CHILD : WS_POPUP) | (shown ? WS_VISIBLE : 0);
        const HWND window = ui::CreateWindowExW(0, u"VQPlayerTestWindow", u"area", style, 100, 100,
                                                300, 200, parent, 0);
        EXPECT_NE(window, HWND{0});
        if (shown) ui::ShowWindow(window, SW_SHOWNORMAL);
        ui::FlushWindowEvents();
        testWindows.push_back(window);
        return window;
    }
    // The area shows in a window of its own on screen.
    void ShowArea(const CVQVar& area) { area["Temp"]["HWND"] = static_cast<int32_t>(TestWindow()); }

    // A new data document; its ID.
    int32_t NewData() {
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        return id;
    }
    // Adds an error line as the error list holds it.
    void AddError(const char* shortLine, const char* fullLine) {
        const CVQVar temp = Data()["Info"]["Temp"];
        temp["Error"][temp["Error"].GetSize()] = shortLine;
        temp["ErrFull"][temp["ErrFull"].GetSize()] = fullLine;
    }

    RecordingWidgets widgets;  // outlives the world that calls it
    PlayerCleanProcess clean;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("kestrola-player-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<CVQModuleWorld> world = MakeWorld();
    CVQRoot& root = world->Root();
    CVQStatus* gui = world->Gui();
    int32_t ownKey = 0;
    std::vector<HWND> testWindows;
};
