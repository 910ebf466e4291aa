// The script editor's view in the windows that host it: the host may be torn
// down before the view or after it, and each widget is freed once.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/color_edit_view.h"
#include "platform/ui/tests/test_app.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QWidget>

namespace kestrola::ui {
namespace {

LRESULT plainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// A main window with a tab strip whose page, added while the program runs,
// holds the window the editor lives in.
struct TabbedWindow {
    TabbedWindow() {
        testing::ensureApp();
        RegisterWindowClass(u"EditHost", plainProc, -1, 0);
        main = CreateWindowExW(0, u"EditHost", u"main", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, 0, 0);
        tabs = CreateWindowExW(0, u"SysTabControl32", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 600,
                               400, main, 0);
        for (const char16_t* label : {u"File", u"Script"}) {
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<char16_t*>(label);
            SendMessageW(tabs, TCM_INSERTITEM, 9, reinterpret_cast<LPARAM>(&item));
        }
        page = CreateWindowExW(0, u"EditHost", nullptr, WS_CHILD | WS_VISIBLE, 0, 24, 600, 370,
                               tabs, 0);
        host = CreateWindowExW(0, u"EditHost", nullptr, WS_CHILD | WS_VISIBLE, 4, 4, 500, 300, page,
                               0);
    }
    HWND main = 0, tabs = 0, page = 0, host = 0;
};

// What the view paints from: one line of text.
struct OneLine {
    std::u16string text = u"MsgBox \"hello\"";
    std::vector<uint32_t> colours = std::vector<uint32_t>(text.size(), 0);
    ColorEditView::Source Source() {
        ColorEditView::Source source;
        source.lineCount = [] { return 1; };
        source.line = [this](int32_t) -> const std::u16string& { return text; };
        source.colours = [this](int32_t) -> const std::vector<uint32_t>& { return colours; };
        source.selection = [] { return std::array<int32_t, 4>{0, 0, 0, 0}; };
        source.caret = [] { return std::array<int32_t, 2>{0, 3}; };
        source.firstLine = [] { return 0; };
        return source;
    }
};

void RunDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The main window closed after a tab was added: its windows go, the view
// that lived in one of them stays usable until its owner lets it go.
TEST(ColorEditViewTest, TheWindowTornDownFirstLeavesTheViewToItsOwner) {
    TabbedWindow window;
    OneLine text;
    auto view = std::make_unique<ColorEditView>(text.Source(), nullptr);
    view->setHostWindow(window.host);
    view->showTip(u"MsgBox", {u"Prompt", u"Buttons"}, 1);
    ASSERT_EQ(DestroyWindow(window.main), 1);
    RunDeferredDeletes();
    EXPECT_FALSE(IsWindow(window.host));
    view->update();
    view->showTip(u"");
    EXPECT_EQ(view->tipText(), u"");
    view.reset();
}

// The owner lets the view go first: the windows are torn down after it.
TEST(ColorEditViewTest, TheViewFreedFirstLeavesTheWindowWhole) {
    TabbedWindow window;
    OneLine text;
    auto view = std::make_unique<ColorEditView>(text.Source(), nullptr);
    view->setHostWindow(window.host);
    view.reset();
    ASSERT_EQ(DestroyWindow(window.main), 1);
    RunDeferredDeletes();
    EXPECT_FALSE(IsWindow(window.tabs));
}

// The caret is drawn only while the editor holds the keyboard focus: typing
// in another field shows no second caret in the script.
TEST(ColorEditViewTest, TheCaretShowsOnlyWithTheFocus) {
    testing::ensureApp();
    OneLine text;
    ColorEditView::Source source = text.Source();
    const auto end = static_cast<int32_t>(text.text.size());
    source.caret = [end] { return std::array<int32_t, 2>{0, end}; };
    ColorEditView view(source, nullptr);
    view.resize(300, 120);
    view.show();
    const std::filesystem::path file =
        std::filesystem::path(KESTROLA_UI_TEST_OUTPUT_DIR) / "color_edit_caret.png";
    // The caret's right column of pixels: past the text, nothing else is drawn there.
    const int x = 10 + end * view.cellWidth(), y = view.lineHeight() / 2;
    auto caretPixel = [&] {
        if (!view.savePicture(file)) return QColor();
        return QImage(QString::fromStdString(file.string())).pixelColor(x, y);
    };
    EXPECT_EQ(caretPixel(), QColor(Qt::white)) << "no focus, no caret";
    // The editor's window made the active one, as a user's click on it does.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->size() == QSize(300, 120)) top->activateWindow();
    QCoreApplication::processEvents();
    view.sendMouse(ColorEditView::MouseAction::press, x + 40, y);
    view.sendMouse(ColorEditView::MouseAction::release, x + 40, y);
    QWidget* grid = QApplication::focusWidget();
    ASSERT_NE(grid, nullptr) << "a click gives the editor the focus";
    EXPECT_EQ(caretPixel(), QColor(Qt::black));
    grid->clearFocus();
    EXPECT_EQ(caretPixel(), QColor(Qt::white)) << "the focus went, the caret with it";
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace kestrola::ui
