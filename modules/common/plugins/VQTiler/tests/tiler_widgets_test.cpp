// Input event 8 of the quick tiles on the assembled program: the texts
// announced with declarations, the click entry sent to "VQTrace" (the test
// peer records it) and the Ctrl+W export of a small table of widget records
// over real windows: the HTML lines, the pictures and what is left out.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/module_test_world.h"
#include "app/gui/widger/widget_record.h"
#include "platform/os/folders.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_widget_kinds.h"
#include "sdk/vq_widget_table.h"

namespace ui = kestrola::ui;
namespace fs = std::filesystem;

namespace {

void CopyModule(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The colour of a picture file at a point.
COLORREF PixelOf(const fs::path& file, int32_t x, int32_t y) {
    const HBITMAP bitmap = ui::LoadBitmapFile(file.string());
    if (!bitmap) return CLR_INVALID;
    const HDC dc = ui::CreateCompatibleDC(0);
    const HGDIOBJ old = ui::SelectObject(dc, bitmap);
    const COLORREF colour = ui::GetPixel(dc, x, y);
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    ui::DeleteObject(bitmap);
    return colour;
}

// The user's data folder as the module's own copy of the folder map sees it
// (the test's copy points at the world's folder).
fs::path ModuleDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    const fs::path base =
        data && *data ? fs::path(data) : fs::path(std::getenv("HOME")) / ".local/share";
    return base / "kestrola";
}

class TilerWidgetsTest : public ::testing::Test {
protected:
    TilerWidgetsTest() {
        kestrola::testing::PrepareModuleFolders(folder);
        // A tree of copies of the module and the trace peer: each test loads them afresh.
        CopyModule(fs::path(KESTROLA_STAGE_DIR) / "MODULES/COMMON/PLUGINS/VQTiler.so",
                   folder / "tree/MODULES/COMMON/PLUGINS/VQTiler.so");
        CopyModule(fs::path(KESTROLA_STAGE_PEERS_TREE) / "MODULES/ACQUISITION/BASIC/VQTrace.so",
                   folder / "tree/MODULES/ACQUISITION/BASIC/VQTrace.so");
        world = kestrola::testing::MakeModuleWorld(folder / "tree", folder);
        CVQParList none;
        EXPECT_EQ(world->Root().CallModule("VQTiler", "Load", &none, Gui(), 0), E_NOTIMPL);
        exportFolder = ModuleDataFolder() / "Widgets";
        fs::remove_all(exportFolder);
        ui::ensureApplication();
        ui::RegisterWindowClass(u"VQTilerTestHost", ui::DefWindowProcW, -1, 0);
    }
    ~TilerWidgetsTest() override {
        for (const HWND window : windows)
            if (ui::IsWindow(window)) ui::DestroyWindow(window);
        ui::FlushWindowEvents();
        kestrola::testing::EndModuleWorld(world, folder);
        fs::remove_all(exportFolder);
    }
    CVQStatus* Gui() { return world->Gui(); }
    CVQVar Trace() { return (*Gui()->m_pParamVars)["Params"]["VQTrace"]["Entries"]; }

    int32_t Widget(int32_t kind, int32_t parent, const char16_t* className, const char16_t* text,
                   RECT place, uint32_t id, bool shown = true, uint32_t flags = 0) {
        const int32_t index = static_cast<int32_t>(table.size());
        CVQWid record;
        record.m_nKind = kind;
        record.m_nParent = parent;
        record.m_nFlags = flags;
        const HWND owner = index == 0 || VQIsPopupArea(kind) ? 0 : table[parent].m_hWnd;
        const uint32_t style = (owner ? WS_CHILD : WS_POPUP) | (shown ? WS_VISIBLE : 0);
        record.m_hWnd =
            ui::CreateWindowExW(0, className, text, style, place.left, place.top,
                                place.right - place.left, place.bottom - place.top, owner, id);
        EXPECT_NE(record.m_hWnd, 0u) << index;
        if (shown) ui::ShowWindow(record.m_hWnd, SW_SHOWNORMAL);
        windows.push_back(record.m_hWnd);
        table.push_back(record);
        return index;
    }
    // The main window with a frame holding a button, a label, a hidden check
    // box and an edit field without identifier, and a pop-up with an entry.
    void MakeWidgets() {
        Widget(VQW_KIND_MAIN, 0, u"VQTilerTestHost", u"Main", {20, 20, 420, 320}, 0);
        const int32_t frame =
            Widget(VQW_KIND_FRAME, 0, u"VQTilerTestHost", u"", {10, 10, 213, 160}, 2);
        button = Widget(VQW_KIND_BUTTON, frame, u"button", u"Start", {20, 20, 100, 45}, 501);
        Widget(VQW_KIND_LABEL, frame, u"static", u"Counts", {20, 60, 100, 80}, 502);
        Widget(VQW_KIND_CHECK, frame, u"button", u"Hidden", {20, 90, 100, 110}, 504, false);
        Widget(VQW_KIND_CHECK, frame, u"button", u"Gone", {20, 90, 100, 110}, 505, false);
        Widget(VQW_KIND_EDIT, frame, u"edit", u"", {20, 120, 100, 140}, 0);
        const int32_t popup =
            Widget(VQW_KIND_COMMAND_POPUP, 0, u"VQTilerTestHost", u"", {460, 100, 602, 200}, 3);
        entry = Widget(VQW_KIND_MENU_ENTRY, popup, u"button", u"Init", {10, 10, 130, 40}, 503);
        ui::FlushWindowEvents();
    }
    int32_t Send(int32_t n, void* p1, void* p2, void* p3) {
        return world->Root().RootCall(VQR_RECORD_INPUT, Gui(), VQ_INPUT_EVENT_WIDGETS, n, p1, p2,
                                      p3, nullptr);
    }
    void Declare(int32_t n, const char16_t* text) {
        Send(n, nullptr, nullptr, const_cast<char16_t*>(text));
    }
    void Message(int32_t n, UINT message, POINT at) {
        MSG record{table[n].m_hWnd, message, 0, 0, 0, at};
        int32_t count = static_cast<int32_t>(table.size());
        Send(n, &record, table.data(), &count);
    }
    void CtrlW() {
        MSG record{table[0].m_hWnd, WM_KEYDOWN, 'W', 0, 0, POINT{}};
        int32_t count = static_cast<int32_t>(table.size());
        Send(-1, &record, table.data(), &count);
    }

    kestrola::testing::CleanModuleProcess clean;
    // A folder, and so a module copy, of each test's own: a loaded module stays loaded.
    static inline int worlds = 0;
    fs::path folder =
        fs::temp_directory_path() /
        ("kestrola-tiler-widgets-" + std::to_string(::getpid()) + "-" + std::to_string(++worlds));
    std::unique_ptr<CVQModuleWorld> world;
    fs::path exportFolder;
    std::vector<CVQWid> table;
    std::vector<HWND> windows;
    int32_t button = 0, entry = 0;
};

TEST_F(TilerWidgetsTest, ALeftPressSendsOneEntryWithTheWidgetsTexts) {
    MakeWidgets();
    Declare(button, u"Press to start");
    (*Gui()->m_pConfigVars)["Setup"]["UserInfo"][501] = u"Starts the run";
    Message(button, WM_MOUSEMOVE, {40, 50});
    Message(button, WM_LBUTTONUP, {40, 50});
    EXPECT_EQ(Trace().GetSize(), 0) << "only a press is logged";
    Message(button, WM_LBUTTONDOWN, {40, 50});
    ASSERT_EQ(Trace().GetSize(), 1);
    const CVQVar logged = Trace()[0];
    EXPECT_STREQ(logged["Names"].GetString(), "ID,Info,TOOLTYPE,OPER,POSX,POSY,VALUE,EntryType");
    EXPECT_EQ(static_cast<int32_t>(logged["ID"]), 501);
    EXPECT_STREQ(logged["Info"].GetString(), "Starts the run");
    EXPECT_STREQ(logged["TOOLTYPE"].GetString(), "Press to start");
    EXPECT_STREQ(logged["OPER"].GetString(), "Log");
    EXPECT_EQ(static_cast<int32_t>(logged["POSX"]), 40);
    EXPECT_EQ(static_cast<int32_t>(logged["POSY"]), 50);
    EXPECT_STREQ(logged["VALUE"].GetString(), "Start");
    EXPECT_STREQ(logged["EntryType"].GetString(), "BUTTON");

    // A declaration without a text empties the kept one; a widget without window logs nothing.
    Declare(button, nullptr);
    Message(button, WM_LBUTTONDOWN, {41, 50});
    EXPECT_STREQ(Trace()[1]["TOOLTYPE"].GetString(), "");
    table.resize(7001);
    table[7000] = table[button];
    Declare(8000, u"Far");
    Message(7000, WM_LBUTTONDOWN, {1, 2});
    EXPECT_STREQ(Trace()[2]["TOOLTYPE"].GetString(), "Far")
        << "indexes above 7000 are kept at 7000";
    table[7000].m_hWnd = 0;
    Message(7000, WM_LBUTTONDOWN, {1, 2});
    EXPECT_EQ(Trace().GetSize(), 3);
}

TEST_F(TilerWidgetsTest, CtrlWWritesALinePerPicturedWidgetAndTintsItInItsContainer) {
    MakeWidgets();
    Declare(button, u"Press to start");
    fs::create_directories(exportFolder);
    std::ofstream(exportFolder / "info.csv") << "501,  Starts the run  \nno comma here\n503,\n";
    std::ofstream(exportFolder / "504.jpg") << "an earlier picture";
    CtrlW();

    const std::string html = ReadAll(exportFolder / "Widgets.html");
    EXPECT_EQ(html,
              "<p>ID=\"501\" Info=\"Starts the run\" Text=\"Start|Press to start\" Type=\"BUTTON\" "
              "<img src=\"501.jpg\"></p>\n"
              "<p style=\"color: #AA5566\">ID=\"504\" Info=\"\" Text=\"Hidden|\" Type=\"CHECK\" "
              "<img src=\"504.jpg\"></p>\n"
              "<p style=\"color: #AA5566\">ID=\"503\" Info=\"\" Text=\"Init|\" Type=\"ITEM\" "
              "<img src=\"503.jpg\"></p>\n")
        << "labels, widgets without identifier and hidden ones never pictured are left out";
    EXPECT_FALSE(fs::exists(exportFolder / "505.jpg"));
    EXPECT_FALSE(fs::exists(exportFolder / "502.jpg"));

    // The button's picture is its frame (203 pixels wide, cut to 200), the
    // button's own rectangle tinted: red gone, green the larger of red and blue.
    const HBITMAP picture = ui::LoadBitmapFile((exportFolder / "501.jpg").string());
    ASSERT_NE(picture, 0u);
    SIZE size{};
    ui::GetBitmapSize(picture, &size);
    ui::DeleteObject(picture);
    EXPECT_EQ(size.cx, 200);
    EXPECT_EQ(size.cy, 150);
    const COLORREF inside = PixelOf(exportFolder / "501.jpg", 25, 30);
    const COLORREF outside = PixelOf(exportFolder / "501.jpg", 150, 130);
    EXPECT_LT(GetRValue(inside), 40);
    EXPECT_GT(GetGValue(inside), 120);
    EXPECT_GT(GetRValue(outside), 120);
    // The entry inside the pop-up shows the whole pop-up (140 of 142 pixels).
    const HBITMAP popup = ui::LoadBitmapFile((exportFolder / "503.jpg").string());
    ASSERT_NE(popup, 0u);
    ui::GetBitmapSize(popup, &size);
    ui::DeleteObject(popup);
    EXPECT_EQ(size.cx, 140);
    EXPECT_EQ(size.cy, 100);
    EXPECT_STREQ(ReadAll(exportFolder / "504.jpg").c_str(), "an earlier picture");
}

// The picture's container: the outermost frame above the widget unless it is
// a compact one, else the widget's own parent; a dialog above ends the climb.
TEST_F(TilerWidgetsTest, APictureShowsTheOutermostFrameThatIsNotCompact) {
    struct Case {
        const char* what;
        int32_t outerKind;
        uint32_t frameFlags;
        SIZE picture;
    };
    const Case cases[] = {
        {"a frame above a grid", VQW_KIND_MAIN, 0, {300, 250}},
        {"a compact frame above a grid", VQW_KIND_MAIN, VQWF_COMPACT, {200, 150}},
        {"a frame inside a dialog", VQW_KIND_DIALOG, 0, {360, 300}},
    };
    fs::create_directories(exportFolder);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const HWND window : windows)
            if (ui::IsWindow(window)) ui::DestroyWindow(window);
        windows.clear();
        table.clear();
        fs::remove(exportFolder / "601.jpg");
        Widget(VQW_KIND_MAIN, 0, u"VQTilerTestHost", u"Main", {20, 20, 420, 340}, 0);
        const int32_t outer =
            k.outerKind == VQW_KIND_MAIN
                ? 0
                : Widget(k.outerKind, 0, u"VQTilerTestHost", u"", {40, 30, 400, 330}, 7);
        const int32_t frame = Widget(VQW_KIND_FRAME, outer, u"VQTilerTestHost", u"",
                                     {10, 10, 313, 260}, 2, true, k.frameFlags);
        const int32_t grid =
            Widget(VQW_KIND_GRID, frame, u"VQTilerTestHost", u"", {5, 5, 205, 155}, 4);
        Widget(VQW_KIND_BUTTON, grid, u"button", u"Go", {20, 20, 100, 45}, 601);
        ui::FlushWindowEvents();
        CtrlW();
        const HBITMAP picture = ui::LoadBitmapFile((exportFolder / "601.jpg").string());
        ASSERT_NE(picture, 0u);
        SIZE size{};
        ui::GetBitmapSize(picture, &size);
        ui::DeleteObject(picture);
        EXPECT_EQ(size.cx, k.picture.cx);
        EXPECT_EQ(size.cy, k.picture.cy);
    }
}

// A line of info.csv counts up to its 255th character: what follows in a
// longer line is no line of its own.
TEST_F(TilerWidgetsTest, TheTailOfALongInfoLineIsNoEntryOfItsOwn) {
    MakeWidgets();
    fs::create_directories(exportFolder);
    const std::string note(251, 'x');
    std::ofstream(exportFolder / "info.csv")
        << "503," << note << "501,Wrong one\n501,Starts the run\n";
    CtrlW();
    const std::string html = ReadAll(exportFolder / "Widgets.html");
    EXPECT_NE(html.find("<p>ID=\"501\" Info=\"Starts the run\""), std::string::npos) << html;
    EXPECT_NE(html.find("<p>ID=\"503\" Info=\"" + note + "\""), std::string::npos) << html;
    EXPECT_EQ(html.find("Wrong"), std::string::npos) << html;
}

// A widget that reaches past its container is not pictured: it is listed
// only while a picture of an earlier export is there, which stays as it was.
// Of two info lines for one identifier the first counts.
TEST_F(TilerWidgetsTest, AWidgetCutByItsContainerKeepsOnlyAnEarlierPicture) {
    MakeWidgets();
    const int32_t frame = table[button].m_nParent;
    Widget(VQW_KIND_BUTTON, frame, u"button", u"Wide", {150, 20, 260, 45}, 701);
    Widget(VQW_KIND_BUTTON, frame, u"button", u"Wider", {150, 60, 260, 85}, 702);
    ui::FlushWindowEvents();
    fs::create_directories(exportFolder);
    std::ofstream(exportFolder / "701.jpg") << "an earlier picture";
    std::ofstream(exportFolder / "info.csv") << "701,first\n701,second\n";
    CtrlW();
    const std::string html = ReadAll(exportFolder / "Widgets.html");
    EXPECT_NE(html.find("<p>ID=\"701\" Info=\"first\" Text=\"Wide|\" Type=\"BUTTON\" <img src=\"701.jpg\"></p>\n"),
              std::string::npos)
        << html;
    EXPECT_EQ(html.find("ID=\"702\""), std::string::npos) << html;
    EXPECT_FALSE(fs::exists(exportFolder / "702.jpg"));
    EXPECT_STREQ(ReadAll(exportFolder / "701.jpg").c_str(), "an earlier picture");
    EXPECT_TRUE(fs::exists(exportFolder / "501.jpg")) << "the widgets inside are pictured";
}

TEST_F(TilerWidgetsTest, CtrlWWithoutTheFolderWritesNothing) {
    MakeWidgets();
    CtrlW();
    EXPECT_FALSE(fs::exists(exportFolder));
    // A text that would end the attribute stays inside it.
    fs::create_directories(exportFolder);
    ui::SetWindowTextW(table[button].m_hWnd, u"a \"b\" <c>");
    CtrlW();
    const std::string html = ReadAll(exportFolder / "Widgets.html");
    EXPECT_NE(html.find("Text=\"a &quot;b&quot; &lt;c&gt;|\""), std::string::npos) << html;
}

}  // namespace
