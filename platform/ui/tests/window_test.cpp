/*
 * Drives the window layer through its Win32-style calls and checks which messages reach a window
 * procedure. The test classes share recordingProc, which adds each message to the global list
 * `seen`; the tests then search it with sawMessage and last, often after clearing it just before
 * the step that matters. Sent messages are in the list when the call returns, while posted ones
 * and requests from workers need FlushWindowEvents or the event loop first. The list has no lock,
 * so the procedure has to run on the GUI thread only. The handle table is tested on its own near
 * the end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/event_loop.h"
#include "platform/ui/gdi.h"
#include "platform/ui/handle_table.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/tests/test_app.h"
#include "platform/ui/window.h"
#include "platform/ui/window_children.h"

namespace kestrola::ui {
namespace {

// Keeps the bare parameter values. Anything they refer to, such as a drop handle, may be finished
// once the message has returned.
struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    HWND window;
};

// Every message of the recording class lands here; the procedure can be told
// to refuse WM_CLOSE and to paint.
std::vector<Seen> seen;
bool refuseClose = false;
COLORREF paintColour = RGB(0, 128, 255);
// Noted at each WM_PAINT. A default-made id belongs to no thread, so a test can reset it and see
// afterwards who painted.
std::thread::id paintThread;

// Records before it decides, so refused and painted messages are in the list too. Refusing
// WM_CLOSE means not passing it on, since the default handling is what destroys the window.
// BeginPaint and EndPaint mark the window as painted; without them it would stay invalid.
LRESULT recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    seen.push_back({message, wParam, lParam, window});
    if (message == WM_CLOSE && refuseClose) return 0;
    if (message == WM_PAINT) {
        paintThread = std::this_thread::get_id();
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        HBRUSH brush = CreateSolidBrush(paintColour);
        FillRect(dc, &paint.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool sawMessage(UINT message) {
    for (const Seen& s : seen)
        if (s.message == message) return true;
    return false;
}

// Searches from the end for the newest message of the kind, or answers null. The pointer leads
// into `seen`, so it holds only until the next message is recorded or the list is cleared.
const Seen* last(UINT message) {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
        if (it->message == message) return &*it;
    return nullptr;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureApp();
        RegisterWindowClass(u"VQGui", recordingProc, -1, 0);
        RegisterWindowClass(u"VQArea", recordingProc, -1, 0);
        // Of the three classes only this one asks for double clicks, which the mouse test relies
        // on.
        RegisterWindowClass(u"VQFrame", recordingProc, -1, CS_DBLCLKS);
        // Cleared before the window is made, so a test finds the main window's creation messages
        // in the list.
        seen.clear();
        refuseClose = false;
        main = CreateWindowExW(0, u"VQGui", u"Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                               150, 0, 0);
        ASSERT_NE(main, 0u);
    }
    void TearDown() override {
        // A test may have closed the main window already, as the one for refused closing does, so
        // this call can also meet a stale handle.
        DestroyWindow(main);
        FlushWindowEvents();
    }
    HWND main = 0;
};

TEST_F(WindowTest, WindowCarriesUserDataIdAndClass) {
    // Registered as VQArea but asked for in lower case: class names are found regardless of case,
    // and the window reports the spelling used here.
    HWND area = CreateWindowExW(WS_EX_NOPARENTNOTIFY, u"vqarea", nullptr, WS_CHILD | WS_VISIBLE, 10,
                                20, 50, 40, main, 7);
    ASSERT_NE(area, 0u);
    SetWindowLongPtrW(area, GWL_USERDATA, 42);
    EXPECT_EQ(GetWindowLongPtrW(area, GWL_USERDATA), 42);
    EXPECT_EQ(GetDlgCtrlID(area), 7);
    EXPECT_EQ(GetDlgItem(main, 7), area);
    EXPECT_EQ(GetParent(area), main);
    EXPECT_EQ(GetWindowClassName(area), u"vqarea");
    RECT client;
    GetClientRect(area, &client);
    EXPECT_EQ(client.right, 50);
    EXPECT_EQ(client.bottom, 40);
    EXPECT_TRUE(sawMessage(WM_CREATE));
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", nullptr, 0, 0, 0, 1, 1, 0, 0), 0u);
}

TEST_F(WindowTest, MouseInputArrivesAsMessagesWithClientPoints) {
    HWND frame =
        CreateWindowExW(0, u"VQFrame", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, main, 1);
    HWND gui =
        CreateWindowExW(0, u"VQGui", nullptr, WS_CHILD | WS_VISIBLE, 100, 0, 100, 100, main, 2);
    seen.clear();
    SimulateMouse(frame, WM_LBUTTONDOWN, {12, 34}, MK_SHIFT);
    const Seen* down = last(WM_LBUTTONDOWN);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(GET_X_LPARAM(down->lParam), 12);
    EXPECT_EQ(GET_Y_LPARAM(down->lParam), 34);
    // The mask drops other bits. The test passed only MK_SHIFT; the pressed button's own bit is
    // added on the way.
    EXPECT_EQ(down->wParam & (MK_LBUTTON | MK_SHIFT), MK_LBUTTON | MK_SHIFT);
    // Only a class with CS_DBLCLKS hears double clicks.
    SimulateMouse(frame, WM_LBUTTONDBLCLK, {1, 1});
    EXPECT_TRUE(sawMessage(WM_LBUTTONDBLCLK));
    seen.clear();
    // Without CS_DBLCLKS the second press arrives as one more WM_LBUTTONDOWN instead.
    SimulateMouse(gui, WM_LBUTTONDBLCLK, {1, 1});
    EXPECT_FALSE(sawMessage(WM_LBUTTONDBLCLK));
    EXPECT_TRUE(sawMessage(WM_LBUTTONDOWN));
    seen.clear();
    SimulateMouse(gui, WM_MOUSEMOVE, {5, 6});
    // The cursor question has to come before the move, so the order in the list is checked, once
    // two entries are certain.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, WM_SETCURSOR);
    EXPECT_EQ(seen[1].message, WM_MOUSEMOVE);
    seen.clear();
    SimulateWheel(gui, {5, 5}, -120);
    const Seen* wheel = last(WM_MOUSEWHEEL);
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel->wParam), -120);
}

TEST_F(WindowTest, KeysArriveAsVirtualKeysAndCharacters) {
    // Key and character travel apart: WM_KEYDOWN carries the virtual key, the capital 'A', while
    // WM_CHAR carries the typed 'a'.
    SimulateKey(main, 'A', u"a");
    const Seen* down = last(WM_KEYDOWN);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->wParam, static_cast<WPARAM>('A'));
    const Seen* ch = last(WM_CHAR);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->wParam, static_cast<WPARAM>(u'a'));
    EXPECT_TRUE(sawMessage(WM_KEYUP));
    SimulateKey(main, VK_RETURN, u"\r");
    // The earlier 'A' is still in the list; last finds Return because it searches from the end.
    EXPECT_EQ(last(WM_KEYDOWN)->wParam, static_cast<WPARAM>(VK_RETURN));
}

TEST_F(WindowTest, PaintGoesThroughTheProcedureIntoTheWindow) {
    paintColour = RGB(10, 200, 30);
    InvalidateRect(main, nullptr, 0);
    // Paints an invalid window at once, without waiting for the event loop.
    UpdateWindow(main);
    EXPECT_TRUE(sawMessage(WM_PAINT));
    HDC dc = GetDC(main);
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(10, 200, 30));
    // Drawing through GetDC stays until the next paint.
    SetPixel(dc, 1, 1, RGB(255, 0, 0));
    ReleaseDC(main, dc);
    HBITMAP shot = CaptureWindow(main);
    HDC memory = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(memory, shot);
    // The red pixel was drawn through GetDC and not by the procedure. A capture that painted the
    // window anew would show (10, 200, 30) here.
    EXPECT_EQ(GetPixel(memory, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(memory, 50, 50), RGB(10, 200, 30));
    SelectObject(memory, old);
    DeleteObject(shot);
    DeleteDC(memory);
}

TEST_F(WindowTest, SizeMessageFollowsMoveWindow) {
    MoveWindow(main, 0, 0, 320, 240, 1);
    const Seen* size = last(WM_SIZE);
    ASSERT_NE(size, nullptr);
    // WM_SIZE packs the width into the low 16 bits and the height into the high ones: 240 * 65536
    // + 320 = 15728960 stands for 320 x 240.
    EXPECT_EQ(LOWORD(static_cast<uintptr_t>(size->lParam)), 320);
    EXPECT_EQ(HIWORD(static_cast<uintptr_t>(size->lParam)), 240);
}

TEST_F(WindowTest, RefusedCloseKeepsTheWindow) {
    refuseClose = true;
    SendMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(main));
    refuseClose = false;
    SendMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_TRUE(sawMessage(WM_DESTROY));
}

// Siblings stack in creation order; SetWindowPos with a window places this
// one just below it, with 0 on top, and leaves its place alone otherwise.
TEST_F(WindowTest, SiblingsAreStackedBelowTheWindowNamedOrOnTop) {
    HWND a = CreateWindowExW(0, u"VQGui", nullptr, WS_CHILD, 0, 0, 10, 10, main, 1);
    HWND b = CreateWindowExW(0, u"VQGui", nullptr, WS_CHILD, 0, 0, 10, 10, main, 2);
    HWND c = CreateWindowExW(0, u"VQGui", nullptr, WS_CHILD, 0, 0, 10, 10, main, 3);
    // From top to bottom the order is c, b, a. GW_HWNDNEXT goes down and GW_HWNDPREV goes up, so
    // the bottom window has no next and the top one no previous, and both answer 0.
    EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), b);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), 0u);
    EXPECT_EQ(GetWindow(c, GW_HWNDPREV), 0u);
    // Position and size are passed as zeros below; without these flags the window would move to
    // (0, 0) and shrink to nothing.
    const uint32_t keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    ASSERT_TRUE(SetWindowPos(c, a, 0, 0, 0, 0, keep));  // bottom to top: c a b
    EXPECT_EQ(GetWindow(c, GW_HWNDPREV), a);
    EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), 0u);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);
    ASSERT_TRUE(SetWindowPos(c, 0, 0, 0, 0, 0, keep));
    EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), b);
    // SWP_NOZORDER makes the call ignore the window named, so a stays at the bottom.
    ASSERT_TRUE(SetWindowPos(a, c, 0, 0, 0, 0, keep | SWP_NOZORDER));
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), 0u);
    EXPECT_EQ(GetWindow(main, GW_HWNDNEXT), 0u);  // a top-level window: the manager's order
}

TEST_F(WindowTest, DestroyingAParentDestroysItsChildren) {
    HWND child = CreateWindowExW(0, u"VQGui", nullptr, WS_CHILD, 0, 0, 10, 10, main, 3);
    HWND grandchild = CreateWindowExW(0, u"VQArea", nullptr, WS_CHILD, 0, 0, 5, 5, child, 4);
    seen.clear();
    DestroyWindow(child);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(grandchild));
    int destroys = 0;
    // Each comparison adds 0 or 1. The sum is 2 for the child and the grandchild, since the main
    // window lives on.
    for (const Seen& s : seen) destroys += s.message == WM_DESTROY;
    EXPECT_EQ(destroys, 2);
    // The handle is not reused for a new window while stale.
    HWND next = CreateWindowExW(0, u"VQGui", nullptr, WS_CHILD, 0, 0, 10, 10, main, 5);
    EXPECT_NE(next, child);
    EXPECT_FALSE(IsWindow(child));
    // A message to the stale handle answers 0 and does not reach the new window.
    EXPECT_EQ(SendMessageW(child, WM_GETTEXTLENGTH, 0, 0), 0);
}

TEST_F(WindowTest, PostedMessagesFromAnotherThreadArriveInOrder) {
    std::thread worker([this] {
        for (WPARAM i = 0; i < 5; ++i) PostMessageW(main, WM_APP, i, 0);
    });
    // Joined before any event is handled, so all five messages wait in the queue and posting
    // cannot depend on the GUI thread.
    worker.join();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<WPARAM> order;
    while (order.size() < 5 && std::chrono::steady_clock::now() < deadline) {
        EventLoop::waitForMessages(100);
        // `seen` keeps growing, so the order is gathered afresh from the whole list each time;
        // adding to the old one would count messages twice.
        order.clear();
        for (const Seen& s : seen)
            if (s.message == WM_APP) order.push_back(s.wParam);
    }
    EXPECT_EQ(order, (std::vector<WPARAM>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(PostMessageW(0x7FFFF, WM_APP, 0, 0));
}

TEST_F(WindowTest, InvalidateFromAWorkerRepaintsOnTheGuiThread) {
    // Gets the first paint out of the way, so that a WM_PAINT seen later can only come from the
    // worker's request.
    UpdateWindow(main);
    ASSERT_TRUE(sawMessage(WM_PAINT));
    FlushWindowEvents();
    seen.clear();
    paintThread = {};
    std::mutex lock;
    std::condition_variable returned;
    bool done = false;
    BOOL answer = 0;
    std::thread worker([&] {
        BOOL result = InvalidateRect(main, nullptr, 0);
        // The lock is taken only after InvalidateRect has returned, so `done` means that the call
        // came back.
        std::lock_guard guard(lock);
        answer = result;
        done = true;
        returned.notify_all();
    });
    {
        std::unique_lock guard(lock);
        // The GUI thread handles no events while it waits, so a worker that depended on it would
        // run into the ten seconds. The condition also covers a worker that finished before the
        // wait began.
        EXPECT_TRUE(returned.wait_for(guard, std::chrono::seconds(10), [&] { return done; }))
            << "the worker waited for the GUI thread";
    }
    worker.join();
    EXPECT_EQ(answer, 1);
    // The worker left the window alone: it is invalid only once the GUI
    // thread has taken the request.
    UpdateWindow(main);
    // UpdateWindow paints only what is invalid, and the request is still in the queue.
    EXPECT_FALSE(sawMessage(WM_PAINT));
    FlushWindowEvents();
    UpdateWindow(main);
    EXPECT_TRUE(sawMessage(WM_PAINT));
    // The request came from the worker, but the painting must happen on this thread.
    EXPECT_EQ(paintThread, std::this_thread::get_id());
    // On the GUI thread the window is marked at once.
    seen.clear();
    InvalidateRect(main, nullptr, 0);
    UpdateWindow(main);
    EXPECT_TRUE(sawMessage(WM_PAINT));
}

TEST_F(WindowTest, InvalidateFromAWorkerOfAWindowThatIsGoneDoesNothing) {
    HWND child = CreateWindowExW(0, u"VQGui", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, main, 3);
    ASSERT_NE(child, 0u);
    // Answers 1 because the window still exists at the time of the call; the request itself waits
    // in the queue.
    std::thread worker([child] { EXPECT_EQ(InvalidateRect(child, nullptr, 0), 1); });
    worker.join();
    // Destroyed before the GUI thread takes the request.
    DestroyWindow(child);
    // Cleared after the destruction, whose own messages do name the child. From here on none may.
    seen.clear();
    FlushWindowEvents();
    for (const Seen& s : seen) EXPECT_NE(s.window, child);
    // Now the window is gone when the worker asks, so the call answers 0 straight away.
    std::thread late([child] { EXPECT_EQ(InvalidateRect(child, nullptr, 0), 0); });
    late.join();
    FlushWindowEvents();
}

TEST_F(WindowTest, TimersFireUntilKilled) {
    ASSERT_EQ(SetTimer(main, 9, 5), 9u);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Events are handled in turns until the first tick; the time limit only ends a test whose
    // timer never fires.
    while (!sawMessage(WM_TIMER) && std::chrono::steady_clock::now() < deadline)
        EventLoop::waitForMessages(50);
    const Seen* timer = last(WM_TIMER);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->wParam, 9u);
    EXPECT_TRUE(KillTimer(main, 9));
    // The second call finds no timer left under this id.
    EXPECT_FALSE(KillTimer(main, 9));
}

TEST_F(WindowTest, EventLoopRunsUntilQuit) {
    std::thread worker([] {
        // The short pause gives the loop time to start waiting, so that the quit request has to
        // wake it from another thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostQuitMessage(3);
    });
    // The loop answers the code given to PostQuitMessage.
    EXPECT_EQ(EventLoop::run(), 3);
    worker.join();
}

TEST_F(WindowTest, ThreadMessagesGoToTheHandler) {
    std::vector<UINT> got;
    SetThreadMessageHandler([&](UINT message, WPARAM, LPARAM) { got.push_back(message); });
    // Window 0 addresses the thread itself, so the message goes to the handler and to no window
    // procedure.
    PostMessageW(0, WM_APP + 3, 0, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.empty() && std::chrono::steady_clock::now() < deadline)
        EventLoop::waitForMessages(50);
    // The handler holds `got` by reference and has to go before the vector does.
    SetThreadMessageHandler(nullptr);
    EXPECT_EQ(got, std::vector<UINT>{WM_APP + 3});
}

TEST_F(WindowTest, DroppedFilesAreNamedByTheDropHandle) {
    std::vector<std::u16string> names;
    HWND target =
        CreateWindowExW(WS_EX_ACCEPTFILES, u"VQGui", nullptr, WS_CHILD, 0, 0, 10, 10, main, 6);
    seen.clear();
    // Two files are dropped, yet asking the handle for their count afterwards gives 0, since it is
    // good only while WM_DROPFILES is being handled. A procedure that wants the names must read
    // them then.
    SimulateFileDrop(target, {u"/tmp/a.png", u"/tmp/b.txt"}, {1, 1});
    const Seen* drop = last(WM_DROPFILES);
    ASSERT_NE(drop, nullptr);
    // The handle is finished once the message returns.
    EXPECT_EQ(DragQueryFileW(drop->wParam, 0xFFFFFFFF, nullptr, 0), 0u);
}

TEST_F(WindowTest, FocusMovesBetweenWindowsWithSetAndKillFocus) {
    HWND first =
        CreateWindowExW(0, u"VQGui", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, main, 1);
    HWND second =
        CreateWindowExW(0, u"VQGui", nullptr, WS_CHILD | WS_VISIBLE, 60, 0, 50, 50, main, 2);
    // The main window is made active first, because the focus can only settle on a child of the
    // active window.
    ActivateWindowForInput(main);
    SetFocus(first);
    FlushWindowEvents();
    ASSERT_EQ(GetFocus(), first);
    seen.clear();
    // SetFocus answers the window that had the focus before.
    EXPECT_EQ(SetFocus(second), first);
    FlushWindowEvents();
    EXPECT_EQ(GetFocus(), second);
    EXPECT_TRUE(sawMessage(WM_KILLFOCUS));
    EXPECT_TRUE(sawMessage(WM_SETFOCUS));
}

TEST_F(WindowTest, SubclassedProcedureSeesMessagesFirst) {
    int count = 0;
    WNDPROC previous;
    // The new procedure sits in front of the old one, which `previous` holds. Passing messages on
    // is what lets recordingProc see them still.
    previous = SubclassWindow(main, [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_APP + 1) ++count;
        return CallWindowProcW(previous, w, m, wp, lp);
    });
    SendMessageW(main, WM_APP + 1, 0, 0);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(sawMessage(WM_APP + 1));
    // Puts the old procedure back before the locals end: TearDown destroys the window, and its
    // messages would otherwise run a lambda whose `count` and `previous` no longer exist.
    SubclassWindow(main, previous);
}

TEST(HandleTableTest, HandlesAreSmallNonZeroAndNotReusedWhenStale) {
    HandleTable& table = HandleTable::instance();
    // The table is shared by the whole program and may hold handles from elsewhere, so the count
    // is compared with this one and not with 0.
    size_t before = table.liveCount();
    auto object = std::make_shared<HandleObject>(HandleKind::Pen);
    uint32_t first = table.add(object);
    EXPECT_NE(first, 0u);
    EXPECT_LT(static_cast<int32_t>(first), 0x7FFFFFFF);
    EXPECT_GT(static_cast<int32_t>(first), 0);
    EXPECT_EQ(table.find(first), object);
    // The handle is live but of another kind, so the typed lookup answers null and does not hand
    // out a pen as a brush.
    EXPECT_EQ(table.get<HandleObject>(first, HandleKind::Brush), nullptr);
    EXPECT_TRUE(table.remove(first));
    EXPECT_FALSE(table.remove(first));
    uint32_t second = table.add(std::make_shared<HandleObject>(HandleKind::Pen));
    EXPECT_NE(second, first);  // same slot, new generation
    EXPECT_EQ(table.find(first), nullptr);
    // A holder keeps the object alive after its handle is gone.
    EXPECT_EQ(object.use_count(), 1);
    // Both handles are removed now, so the count must be back where it started.
    table.remove(second);
    EXPECT_EQ(table.liveCount(), before);
    EXPECT_EQ(table.find(0), nullptr);
}

}  // namespace
}  // namespace kestrola::ui

namespace kestrola::ui {
namespace {

TEST(WindowThreadTest, WindowsAreRefusedOffTheGuiThread) {
    testing::ensureApp();
    RegisterWindowClass(u"VQGui", recordingProc, -1, 0);
    // Both start at 1, so a 0 afterwards must have been written by the worker.
    HWND made = 1;
    HDC dc = 1;
    // Made on the GUI thread, so that GetDC below is refused for the thread it runs on and not for
    // want of a window.
    HWND main = CreateWindowExW(0, u"VQGui", nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, 0);
    std::thread worker([&] {
        made = CreateWindowExW(0, u"VQGui", nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, 0);
        dc = GetDC(main);
    });
    worker.join();
    EXPECT_EQ(made, 0u);
    EXPECT_EQ(dc, 0u);
    DestroyWindow(main);
}

}  // namespace
}  // namespace kestrola::ui
