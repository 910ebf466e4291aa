#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <vector>

#include "platform/ui/input_state.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/tests/test_app.h"
#include "platform/ui/window.h"
#include "platform/ui/window_object.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace kestrola::ui {
namespace {

std::vector<UINT> handled;  // what the surface's procedure saw

LRESULT surfaceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    handled.push_back(message);
    return DefWindowProcW(window, message, wParam, lParam);
}

int count(const std::vector<MSG>& messages, UINT message) {
    int n = 0;
    for (const MSG& m : messages) n += m.message == message;
    return n;
}

int count(const std::vector<UINT>& messages, UINT message) {
    int n = 0;
    for (UINT m : messages) n += m == message;
    return n;
}

class InputStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureApp();
        ResetInputStateForTests();
        RegisterWindowClass(u"InputProbe", surfaceProc, -1, CS_DBLCLKS);
        top = CreateWindowExW(0, u"InputProbe", u"Probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                              300, 200, 0, 0);
        surface =
            CreateWindowExW(0, u"InputProbe", u"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 100, top, 1);
        handled.clear();
        SetInputFilter([this](const MSG& msg) {
            seen.push_back(msg);
            return dropAll;
        });
    }
    void TearDown() override {
        SetInputFilter({});
        DestroyWindow(top);
    }

    HWND top = 0;
    HWND surface = 0;
    std::vector<MSG> seen;
    bool dropAll = false;
};

TEST_F(InputStateTest, FilterSeesSurfaceClicksBeforeTheWindowAndCanDropThem) {
    SimulateMouse(surface, WM_LBUTTONDOWN, {12, 34});
    ASSERT_EQ(count(seen, WM_LBUTTONDOWN), 1);
    const MSG& press = seen.back();
    EXPECT_EQ(press.hwnd, surface);
    EXPECT_EQ(GET_X_LPARAM(press.lParam), 12);
    EXPECT_EQ(GET_Y_LPARAM(press.lParam), 34);
    EXPECT_EQ(count(handled, WM_LBUTTONDOWN), 1);

    dropAll = true;
    SimulateMouse(surface, WM_LBUTTONUP, {12, 34});
    EXPECT_EQ(count(seen, WM_LBUTTONUP), 1);
    EXPECT_EQ(count(handled, WM_LBUTTONUP), 0);
}

TEST_F(InputStateTest, MovesAskTheCursorQuestionFirst) {
    SimulateMouse(surface, WM_MOUSEMOVE, {5, 6});
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2].message, WM_SETCURSOR);
    EXPECT_EQ(seen.back().message, WM_MOUSEMOVE);
    POINT cursor;
    GetCursorPos(&cursor);
    POINT expected{5, 6};
    ClientToScreen(surface, &expected);
    EXPECT_EQ(cursor.x, expected.x);
    EXPECT_EQ(cursor.y, expected.y);
}

TEST_F(InputStateTest, StandardControlsPassTheFilterAndDroppedKeysTypeNothing) {
    HWND edit = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE, 10, 120, 100, 20, top, 2);
    SimulateKey(edit, 'A', u"a");
    EXPECT_EQ(count(seen, WM_KEYDOWN), 1);
    EXPECT_EQ(count(seen, WM_CHAR), 1);
    EXPECT_EQ(count(seen, WM_KEYUP), 1);
    EXPECT_EQ(seen.back().hwnd, edit);
    EXPECT_EQ(GetWindowTextString(edit), u"a");

    dropAll = true;
    SimulateKey(edit, 'B', u"b");
    EXPECT_EQ(GetWindowTextString(edit), u"a");
}

// Enter held down after it closed a dialog repeats into the window below:
// those repeats are not the window's, the repeats of its own presses are.
// The server marks repeats, or sends them as a release and a press of one
// time stamp.
TEST_F(InputStateTest, RepeatsOfAKeyPressedElsewhereAreDropped) {
    QWidget* widget = windowWidget(surface);
    ASSERT_NE(widget, nullptr);
    const auto send = [&](QEvent::Type type, bool repeat, uint64_t time) {
        QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, u"\r"_qs, repeat);
        event.setTimestamp(time);
        QApplication::sendEvent(widget, &event);
    };
    const auto keyDowns = [&] { return count(handled, WM_KEYDOWN); };
    // Held in a dialog that closed: marked repeats, then unmarked pairs, then the release.
    send(QEvent::KeyRelease, true, 100);
    send(QEvent::KeyPress, true, 100);
    send(QEvent::KeyRelease, false, 130);
    send(QEvent::KeyPress, false, 130);
    send(QEvent::KeyRelease, false, 160);
    EXPECT_EQ(count(seen, WM_KEYDOWN), 0);
    EXPECT_EQ(keyDowns(), 0);
    // Pressed here: it and both kinds of its repeats arrive.
    send(QEvent::KeyPress, false, 400);
    send(QEvent::KeyRelease, true, 430);
    send(QEvent::KeyPress, true, 430);
    send(QEvent::KeyRelease, false, 460);
    send(QEvent::KeyPress, false, 460);
    send(QEvent::KeyRelease, false, 490);
    EXPECT_EQ(count(seen, WM_KEYDOWN), 3);
    EXPECT_EQ(keyDowns(), 3);
}

TEST_F(InputStateTest, ClicksOnAControlThatIgnoresThemAreSeenOnce) {
    // A static text without SS_NOTIFY lets the press through to its parent.
    HWND label =
        CreateWindowExW(0, u"static", u"Label", WS_CHILD | WS_VISIBLE, 5, 5, 80, 20, surface, 3);
    SimulateMouse(label, WM_LBUTTONDOWN, {3, 3});
    EXPECT_EQ(count(seen, WM_LBUTTONDOWN), 1);
    EXPECT_EQ(seen.back().hwnd, label);
}

// A container that takes the mouse on a press, as the widget windows do:
// a press it is given keeps the release (the click) away from the control.
std::vector<MSG> containerSaw;

LRESULT capturingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    containerSaw.push_back(MSG{window, message, wParam, lParam});
    if (message == WM_LBUTTONDOWN) SetCapture(window);
    if (message == WM_LBUTTONUP) ReleaseCapture();
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(InputStateTest, ANotifyingStaticKeepsItsPressAndReportsTheClick) {
    RegisterWindowClass(u"CapturingProbe", capturingProc, -1, CS_DBLCLKS);
    struct Case {
        uint32_t style;
        bool containerSeesPress;
        int clicks;
    };
    for (const Case& c : {Case{SS_NOTIFY, false, 1}, Case{0, true, 0}}) {
        SCOPED_TRACE(c.style);
        HWND container = CreateWindowExW(0, u"CapturingProbe", u"", WS_CHILD | WS_VISIBLE, 0, 0,
                                         150, 60, surface, 4);
        HWND label = CreateWindowExW(0, u"static", u"Label", WS_CHILD | WS_VISIBLE | c.style, 5, 5,
                                     80, 20, container, 5);
        containerSaw.clear();
        SimulateMouse(label, WM_LBUTTONDOWN, {3, 3}, MK_LBUTTON);
        EXPECT_EQ(count(containerSaw, WM_LBUTTONDOWN) == 1, c.containerSeesPress);
        // The release goes where the window system sends it: to the mouse's
        // grabber when there is one, else to the control under the mouse.
        QWidget* grabber = QWidget::mouseGrabber();
        EXPECT_EQ(grabber != nullptr, c.containerSeesPress);
        SimulateMouse(grabber == windowWidget(container) ? container : label, WM_LBUTTONUP, {3, 3});
        int clicks = 0;
        for (const MSG& m : containerSaw)
            clicks += m.message == WM_COMMAND && HIWORD(m.wParam) == STN_CLICKED &&
                      static_cast<HWND>(m.lParam) == label;
        EXPECT_EQ(clicks, c.clicks);
        DestroyWindow(container);
    }
}

TEST_F(InputStateTest, KeyStateFollowsTheModifiersOfTheLastInput) {
    SimulateKey(surface, '4', u"", MK_CONTROL);
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
    SimulateMouse(surface, WM_MOUSEMOVE, {1, 1}, MK_SHIFT | MK_LBUTTON);
    EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
    EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
    EXPECT_TRUE(GetInputState());
    EXPECT_FALSE(GetInputState());
}

TEST_F(InputStateTest, DroppedFilesAndTimersPassTheFilter) {
    SimulateFileDrop(surface, {u"/tmp/a.png"}, {1, 1});
    ASSERT_EQ(count(seen, WM_DROPFILES), 1);
    EXPECT_EQ(count(handled, WM_DROPFILES), 1);

    dropAll = true;
    SimulateFileDrop(surface, {u"/tmp/b.png"}, {1, 1});
    EXPECT_EQ(count(handled, WM_DROPFILES), 1);

    dropAll = false;
    SetTimer(surface, 7, 1);
    // The timer is a real one: wait for it (a loaded machine may take a while).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count(handled, WM_TIMER) == 0 && std::chrono::steady_clock::now() < deadline) {
        FlushWindowEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    KillTimer(surface, 7);
    EXPECT_GE(count(seen, WM_TIMER), 1);
}

TEST(InputCursorTest, CursorsLoadByResourceAndSetReturnsThePrevious) {
    testing::ensureApp();
    ResetInputStateForTests();
    const HCURSOR sizing = LoadCursorW(0, IDC_SIZEWE);
    EXPECT_NE(sizing, 0u);
    EXPECT_EQ(LoadCursorW(0, 12345), 0u);
    EXPECT_EQ(SetCursor(sizing), LoadCursorW(0, IDC_ARROW));
    EXPECT_EQ(GetCursor(), sizing);
    SetCursor(LoadCursorW(0, IDC_ARROW));
}

TEST_F(InputStateTest, PictureCursorsShowOverTheWindowUnderTheMouse) {
    // A 3 x 2 picture: the pointer's pixel is kept inside it.
    const uint32_t pixels[6] = {0xFF000000, 0x00000000, 0xFFFFFFFF,
                                0xFF000000, 0xFF000000, 0x80FF0000};
    const HCURSOR made = CreateCursorFromPixels(3, 2, pixels, 7, 1);
    ASSERT_NE(made, 0u);
    EXPECT_NE(CreateCursorFromPixels(3, 2, pixels, 0, 0), made);
    EXPECT_EQ(CreateCursorFromPixels(0, 2, pixels, 0, 0), 0u);
    SIZE size{};
    POINT hot{};
    ASSERT_TRUE(GetCursorPicture(made, &size, &hot));
    EXPECT_EQ(size.cx, 3);
    EXPECT_EQ(size.cy, 2);
    EXPECT_EQ(hot.x, 2);
    EXPECT_EQ(hot.y, 1);
    EXPECT_FALSE(GetCursorPicture(LoadCursorW(0, IDC_CROSS), nullptr, nullptr));

    SimulateMouse(surface, WM_MOUSEMOVE, {5, 6});
    SetCursor(made);
    QWidget* widget = windowWidget(surface);
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->cursor().pixmap().width(), 3);
    EXPECT_EQ(widget->cursor().hotSpot(), QPoint(2, 1));
    // The standard shapes the graph tools ask for.
    struct Case {
        uint32_t resource;
        Qt::CursorShape shape;
    } cases[] = {{IDC_CROSS, Qt::CrossCursor},
                 {IDC_SIZENWSE, Qt::SizeFDiagCursor},
                 {IDC_SIZENESW, Qt::SizeBDiagCursor},
                 {IDC_HAND, Qt::PointingHandCursor}};
    for (const Case& c : cases) {
        SetCursor(LoadCursorW(0, c.resource));
        EXPECT_EQ(widget->cursor().shape(), c.shape) << c.resource;
    }
    SetCursor(LoadCursorW(0, IDC_ARROW));
}


// A module keeps its own copy of this layer. Loaded into the running
// application, the copy follows pointer and keys from then on: its first
// question answers where the pointer is and that Shift is held, as a later
// one does. Unloaded, it leaves no filter behind that later events would run.
TEST(ModuleCopyTest, AModulesFirstReadOfThePointerAndTheKeysIsTheCurrentOne) {
    testing::ensureApp();
    void* client = ::dlopen(KESTROLA_UI_INPUT_CLIENT, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(client, nullptr) << ::dlerror();
    using Cursor = void (*)(int32_t*, int32_t*);
    using KeyState = int16_t (*)(int32_t);
    const auto cursor = reinterpret_cast<Cursor>(::dlsym(client, "InputClientCursor"));
    const auto keyState = reinterpret_cast<KeyState>(::dlsym(client, "InputClientKeyState"));
    ASSERT_NE(cursor, nullptr);
    ASSERT_NE(keyState, nullptr);

    QWidget widget;
    const auto move = [&widget](QPointF global, Qt::KeyboardModifiers modifiers) {
        QMouseEvent event(QEvent::MouseMove, QPointF(5, 6), global, Qt::NoButton, Qt::NoButton,
                          modifiers);
        QApplication::sendEvent(&widget, &event);
    };
    const auto press = [&widget](QEvent::Type type, int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(type, key, modifiers);
        QApplication::sendEvent(&widget, &event);
    };
    struct Read {
        int32_t x = 0, y = 0;
        bool shift = false;
    };
    const auto read = [&] {
        Read r;
        cursor(&r.x, &r.y);
        r.shift = keyState(VK_SHIFT) < 0;
        return r;
    };

    move(QPointF(240, 730), Qt::NoModifier);
    press(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    const Read first = read();
    EXPECT_EQ(first.x, 240);
    EXPECT_EQ(first.y, 730);
    EXPECT_TRUE(first.shift);

    press(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    move(QPointF(100, 400), Qt::ShiftModifier);
    const Read later = read();
    EXPECT_EQ(later.x, 100);
    EXPECT_EQ(later.y, 400);
    EXPECT_TRUE(later.shift);

    ASSERT_EQ(::dlclose(client), 0);
    move(QPointF(7, 8), Qt::NoModifier);  // reaches no watcher of the unloaded copy
    POINT point{};
    GetCursorPos(&point);
    EXPECT_EQ(point.x, 7);
    EXPECT_EQ(point.y, 8);
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
}

}  // namespace
}  // namespace kestrola::ui
