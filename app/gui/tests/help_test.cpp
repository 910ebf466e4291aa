// Context help pages, the version texts and the preview tag.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/gui/tests/widger_show_support.h"
#include "app/gui/widger/help/help.h"
#include "app/gui/widger/windows/widget_windows.h"
#include "platform/os/text.h"
#include "platform/ui/html_view.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"

namespace fs = std::filesystem;
namespace ui = kestrola::ui;
namespace os = kestrola::os;

namespace {

std::string Text(const CVQVar& node) {
    return node.GetString().c_str();
}

class HelpTest : public ShowFixture {
protected:
    void SetUp() override {
        ShowFixture::SetUp();
        folder = fs::temp_directory_path() / ("kestrola-help-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "HELP" / "Acq");
        CVQHelp::Hooks hooks;
        hooks.programFolder = [this] { return os::utf8ToUtf16(folder.string() + "/"); };
        hooks.windowUnderCursor = [this] { return under; };
        hooks.mainWindow = [this] { return widger->Wid(0).m_hWnd; };
        hooks.cursor = [this] { return cursor; };
        help = std::make_unique<CVQHelp>(widger->Table(), std::move(hooks));
    }
    void TearDown() override {
        help.reset();
        fs::remove_all(folder);
        ShowFixture::TearDown();
    }
    void Page(const std::string& relative) { std::ofstream(folder / "HELP" / relative) << "<p>"; }
    std::string Wanted(const std::string& relative) {
        return folder.string() + "/HELP\\" + relative;
    }
    std::string Path() {
        return os::utf16ToUtf8(Data()["Info"]["Help"]["Path"].GetWString().c_str());
    }
    std::string File() { return Text(Data()["Info"]["Help"]["File"]); }
    void HelpModeOn() {
        Data()["Info"]["Mode"] = 1;
        help->BeginPass(Context(0));  // the first pass turns it off
        Data()["Info"]["Mode"] = 1;
        help->BeginPass(Context(0));
    }

    fs::path folder;
    HWND under = 0;
    POINT cursor{0, 0};
    std::unique_ptr<CVQHelp> help;
};

TEST_F(HelpTest, VersionTextsComeFromVersionTxtAndTellOlderSettings) {
    struct Case {
        const char* file;    // null: no Version.txt
        const char* stored;  // the version text of the stored settings
        const char* version;
        const char* full;
        int32_t older;
    };
    const Case cases[] = {
        {"7 2 0", "", "Version <%17.2.0>", "Kestrola6 version: <%17.2.0.0>", 0},
        {"8 0 3 12\n", "Version <%16.2.4>", "Version <%18.0.3.12>",
         "Kestrola6 version: <%18.0.3.12>", 2},
        {nullptr, "V6.3.1", "Version <%17.1.1>", "Kestrola6 version: <%17.1.1.0>", 3},
        {"9", "6.2.1", "Version <%19.1.1>", "Kestrola6 version: <%19.1.1.0>", 0},
        // what is not a number ends the reading: the rest keep their defaults
        {"7 3 beta 4", "", "Version <%17.3.1>", "Kestrola6 version: <%17.3.1.0>", 0},
        {"8 99999999999 5", "", "Version <%18.1.1>", "Kestrola6 version: <%18.1.1.0>", 0},
        // read as "%i" reads: hexadecimal and octal too
        {"0x8 010 0 0x1F", "", "Version <%18.8.0.31>", "Kestrola6 version: <%18.8.0.31>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        fs::remove(folder / "Version.txt");
        if (c.file) std::ofstream(folder / "Version.txt") << c.file;
        Config()["OutLook"]["Version"] = c.stored;
        EXPECT_EQ(CVQHelp::ShowVersion(os::utf8ToUtf16(folder.string() + "/"), Context(0)),
                  c.older);
        EXPECT_EQ(CVQHelp::SettingsFromVersion(), c.older);
        EXPECT_EQ(Text(Config()["OutLook"]["Version"]), c.version);
        EXPECT_EQ(Text(Config()["OutLook"]["VersionFull"]), c.full);
    }
}

TEST_F(HelpTest, F1OpensTheIndexAndTurnsTheHelpModeOn) {
    Data()["Info"]["Mode"] = 1;
    help->BeginPass(Context(0));
    EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Mode"]) & 1, 0) << "help mode starts off";
    EXPECT_FALSE(help->OnKey(VK_F1 + 1, Context(0)));
    EXPECT_TRUE(help->OnKey(VK_F1, Context(0)));
    EXPECT_EQ(Path(), Wanted("Index.html"));
    EXPECT_EQ(File(), "Index.html");
    EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Mode"]) & 1, 1);
    help->BeginPass(Context(0));
    EXPECT_EQ(help->HelpMode(), 1) << "stays on after the first pass";
}

// A window inside two registered panels gets the page of both topics; a
// mapped page that is missing shows the no-help page; a second press on the
// same window resolves nothing again.
TEST_F(HelpTest, PagesAreMadeOfTheTopicsOfTheWindowAndItsAncestors) {
    const int32_t outer = Add(VQW_KIND_GRID, 0, kShowSurface, 0, u"", 0x8000, {0, 0, 200, 100});
    const int32_t inner = Add(VQW_KIND_GRID, outer, kShowSurface, 0, u"", 0x200, {0, 0, 100, 50});
    const int32_t button = Add(VQW_KIND_BUTTON, inner, kShowSurface, 0, u"", 0, {0, 0, 40, 20});
    const int32_t quiet = Add(VQW_KIND_BUTTON, 0, kShowSurface, 0, u"", 0, {0, 120, 40, 140});
    HelpModeOn();
    help->RegisterTopic(widger->Wid(outer), u"Acq", nullptr, 0, Context(0));
    help->RegisterTopic(widger->Wid(inner), nullptr, u"Laser", 0, Context(0));
    help->RegisterTopic(widger->Wid(button), u"Ignored", nullptr, 0, Context(0));  // no flags
    EXPECT_EQ(help->TopicCount(), 2);
    Page("Acq\\Laser.html");
    std::ofstream(folder / "HELP" / "Acq" / "Laser.html") << "<p>";

    std::u16string path;
    help->ResolveHelpPage(widger->Wid(button).m_hWnd, path, nullptr, Context(0));
    EXPECT_EQ(os::utf16ToUtf8(path), Wanted("Acq\\Laser.html"));
    EXPECT_EQ(File(), "Acq\\Laser.html");

    // Unregistered: the main window's page, here mapped by help.ini to a missing file.
    std::ofstream(folder / "HELP" / "help.ini") << "[Common]\nMainWindow.html=Gone.html\n";
    help->ResolveHelpPage(widger->Wid(quiet).m_hWnd, path, nullptr, Context(0));
    EXPECT_EQ(os::utf16ToUtf8(path), Wanted("No_Help.html"));
    EXPECT_EQ(File(), "Gone.html     No_Help.html");

    under = widger->Wid(button).m_hWnd;
    help->ShowContextHelp(WM_LBUTTONDOWN, nullptr, Context(0));
    EXPECT_EQ(Path(), Wanted("Acq\\Laser.html"));
    Data()["Info"]["Help"]["Path"] = "";
    help->ShowContextHelp(WM_LBUTTONDOWN, nullptr, Context(0));
    EXPECT_EQ(Path(), "") << "the same window again";
    // A subtree without context help shows nothing.
    widger->Wid(outer).m_nOptions2 |= CVQHelp::kNoContextHelp;
    under = widger->Wid(inner).m_hWnd;
    help->ShowContextHelp(WM_LBUTTONDOWN, nullptr, Context(0));
    EXPECT_EQ(Path(), "");
    // A given topic needs no press.
    help->ShowContextHelp(0, u"Acq\\Laser", Context(0));
    EXPECT_EQ(Path(), "") << "still the same window under the cursor";
    under = widger->Wid(quiet).m_hWnd;
    help->ShowContextHelp(0, u"Acq\\Laser", Context(0));
    EXPECT_EQ(Path(), Wanted("Acq\\Laser.html"));
}

// The program's files are found as every file of the install tree is, in
// any letter case: a page and "Version.txt" stored in other cases.
TEST_F(HelpTest, PagesAndTheVersionFileAreFoundInAnyLetterCase) {
    const int32_t panel = Add(VQW_KIND_GRID, 0, kShowSurface, 0, u"", 0x8000, {0, 0, 200, 100});
    HelpModeOn();
    help->RegisterTopic(widger->Wid(panel), u"Acq", nullptr, 0, Context(0));
    std::ofstream(folder / "HELP" / "acq.HTML") << "<p>";
    std::u16string path;
    help->ResolveHelpPage(widger->Wid(panel).m_hWnd, path, nullptr, Context(0));
    EXPECT_EQ(os::utf16ToUtf8(path), Wanted("Acq.html"));
    EXPECT_EQ(File(), "Acq.html");

    std::ofstream(folder / "VERSION.TXT") << "8 4 2";
    CVQHelp::ShowVersion(os::utf8ToUtf16(folder.string() + "/"), Context(0));
    EXPECT_EQ(Text(Config()["OutLook"]["Version"]), "Version <%18.4.2>");
}

// The help call without an index: a given topic, or else the window under
// the cursor, as a left click in help mode would show it.
TEST_F(HelpTest, TheHelpCallShowsTheTopicOrThePageOfTheWindowUnderTheCursor) {
    root->Runner().m_ProgramFolder = os::utf8ToUtf16(folder.string());
    Page("MainWindow.html");
    Page("Laser.html");
    const int32_t button = Add(VQW_KIND_BUTTON, 0, kShowSurface, 0, u"", 0, {20, 20, 120, 60});
    ui::FlushWindowEvents();
    RECT place{};
    ui::GetWindowRect(widger->Wid(button).m_hWnd, &place);
    ui::SetCursorPos(place.left + 10, place.top + 10);
    ASSERT_EQ(ui::WindowFromPoint({place.left + 10, place.top + 10}), widger->Wid(button).m_hWnd);
    // The widget system's own help ends the program folder with a backslash.
    const std::string pages = folder.string() + "\\HELP\\";
    // The call sets bit 1 of the help mode word, leaving its other bits,
    // and answers 0.
    Data()["Info"]["Help"]["Mode"] = 4;
    EXPECT_EQ(root->RootCall(VQR_HELP, Context(0), 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Help"]["Mode"]), 6);
    EXPECT_EQ(Path(), pages + "MainWindow.html");
    ui::SetCursorPos(place.left - 5, place.top - 5);  // the main window's surface
    root->RootCall(VQR_HELP, Context(0), 0, 0, const_cast<char16_t*>(u"Laser"), nullptr, nullptr,
                   nullptr);
    EXPECT_EQ(Path(), pages + "Laser.html");
}

TEST_F(HelpTest, ThePreviewTagSitsAboveItsTargetAndNeverOverItself) {
    const int32_t slider = Add(VQW_KIND_SLIDER, 0, kShowSurface, 0, u"", 0, {40, 80, 200, 104});
    const HWND target = widger->Wid(slider).m_hWnd;
    RECT place{};
    ui::GetWindowRect(target, &place);
    cursor = {place.left + 60, place.top + 5};
    help->ShowPreviewTag(0, target);
    const HWND tag = help->PreviewTag();
    ASSERT_NE(tag, 0u);
    EXPECT_TRUE(ui::IsWindowVisible(tag));
    RECT shown{};
    ui::GetWindowRect(tag, &shown);
    EXPECT_EQ(shown.bottom, place.top);
    EXPECT_NEAR((shown.left + shown.right) / 2.0, cursor.x, 1.0);
    help->ShowPreviewTag(0, tag);
    EXPECT_EQ(help->PreviewTarget(), target);
    help->ShowPreviewTag(1, 0);
    EXPECT_FALSE(ui::IsWindowVisible(tag));
    EXPECT_EQ(help->PreviewTarget(), 0u);
}

// The help view shows the pages the help writes into its node (a path with
// Windows separators) and nothing from outside the help folder.
TEST_F(HelpTest, TheHelpViewShowsHelpPagesOnly) {
    std::ofstream(folder / "HELP" / "Index.html") << "<p>Help index</p>";
    std::ofstream(folder / "Secret.html") << "<p>Not help</p>";
    root->Runner().m_ProgramFolder = os::utf8ToUtf16(folder.string());
    const int32_t web =
        Add(VQW_KIND_WEB, 0, kShowSurface, 0, u"", VQWF_TOP_LEVEL, {0, 0, 400, 300});
    const HWND view = ui::CreateHtmlView(widger->Wid(web).m_hWnd, CVQWidgetWindows::kWebControlId,
                                         {0, 0, 400, 300});
    help->ShowHelpIndex(Context(0));
    const std::u16string index = Data()["Info"]["Help"]["Path"].GetWString().c_str();
    widger->SetWidgetText(widger->Wid(0), widger->Wid(web), index.c_str(), nullptr);
    EXPECT_NE(ui::HtmlViewText(view).find(u"Help index"), std::u16string::npos);
    for (const std::string& outside :
         {folder.string() + "/Secret.html", folder.string() + "/HELP\\..\\Secret.html"}) {
        const std::u16string text = os::utf8ToUtf16(outside);
        widger->SetWidgetText(widger->Wid(0), widger->Wid(web), text.c_str(), nullptr);
        EXPECT_EQ(ui::HtmlViewText(view).find(u"Not help"), std::u16string::npos) << outside;
    }
}

}  // namespace
