// The page window in a visible host: created on the first pass, painted from
// the drawing thread's bitmap, edited with synthetic mouse and key input.

#include <QCoreApplication>
#include <QDialog>
#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/core/messages/user_prompt.h"
#include "platform/ui/input_state.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window.h"
#include "report_fixture.h"

namespace reporttest {
namespace {

constexpr int32_t kW = 800, kH = 560;

class WindowTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        NewSpectrum(3);
        WriteDefaultLayout(Report());
        Report()["Active"] = 2;
        Reporter().m_fScreenDpi = 96;
        Module()["Scale"] = 2;
        Report()["X"] = 8334;  // 800 x 560 pixels at 96 dpi
        Report()["Y"] = 5834;
        ui::RegisterWindowClass(u"VQReportTestHost", ui::DefWindowProcW, -1, 0);
        host = ui::CreateWindowExW(0, u"VQReportTestHost", u"report", WS_POPUP | WS_VISIBLE, 10, 10,
                                   kW, kH, 0, 0);
        ui::ShowWindow(host, SW_SHOWNORMAL);
        ui::FlushWindowEvents();
    }
    void TearDown() override {
        Reporter().StopDrawingThread();
        if (ui::IsWindow(host)) ui::DestroyWindow(host);
        ui::FlushWindowEvents();
        ReportTest::TearDown();
    }
    HWND host = 0;
};

TEST_F(WindowTest, TheFirstPassCreatesTheWindowAndTheFirstPaintRequestsTheDrawing) {
    Reporter().UpdatePageWindow(host, Ctx());
    const HWND page = Reporter().m_hPageWnd;
    ASSERT_NE(page, 0u);
    EXPECT_EQ(Reporter().DrawnPages(), 0);  // the first pass draws nothing
    Reporter().m_PageContext = *Ctx();
    ui::InvalidateRect(page, nullptr, 0);
    ui::FlushWindowEvents();
    Reporter().WaitDrawn();
    EXPECT_GE(Reporter().DrawnPages(), 1);
    EXPECT_NE(Reporter().PageBitmap(), 0u);
    // A drag of the graph's top-left corner by (+20, +10) through real input.
    const RECT before{static_cast<int32_t>(kW * 0.05) - 3, static_cast<int32_t>(kH * 0.05) - 3, 0,
                      0};
    ui::SimulateMouse(page, WM_LBUTTONDOWN, POINT{before.left, before.top}, MK_LBUTTON);
    ui::SimulateMouse(page, WM_MOUSEMOVE, POINT{before.left + 20, before.top + 10}, MK_LBUTTON);
    ui::SimulateMouse(page, WM_LBUTTONUP, POINT{before.left + 20, before.top + 10});
    ui::FlushWindowEvents();
    EXPECT_NEAR(static_cast<double>(Frames()[2]["X1"]) * kW, kW * 0.05 + 20, 1.0);
    EXPECT_NEAR(static_cast<double>(Frames()[2]["Y1"]) * kH, kH * 0.05 + 10, 1.0);
    // Delete removes the selected frame.
    ui::SimulateKey(page, VK_DELETE);
    ui::FlushWindowEvents();
    EXPECT_EQ(Frames().GetSize(), 4);
    // Closed with its host, the window leaves no handle for the drawing thread.
    ui::DestroyWindow(host);
    ui::FlushWindowEvents();
    EXPECT_EQ(Reporter().m_hPageWnd, 0u);
}

// The cursor over the page follows the pointer from the first move on: the
// first move onto the selected frame's top-left corner shows the sizing
// cursor, as a later move onto it does, and a move inside the frame the move
// cursor.
TEST_F(WindowTest, TheFirstMoveOntoACornerShowsItsCursorAsALaterOneDoes) {
    Reporter().UpdatePageWindow(host, Ctx());
    const HWND page = Reporter().m_hPageWnd;
    ASSERT_NE(page, 0u);
    Reporter().m_PageContext = *Ctx();
    const POINT corner{static_cast<int32_t>(kW * 0.05) - 3, static_cast<int32_t>(kH * 0.05) - 3};
    const POINT inside{kW / 2, kH / 2};
    const struct {
        POINT at;
        HCURSOR want;
    } moves[] = {{corner, IDC_SIZENWSE}, {inside, IDC_SIZEALL}, {corner, IDC_SIZENWSE}};
    for (const auto& move : moves) {
        ui::SimulateMouse(page, WM_MOUSEMOVE, move.at);  // the page sets a cursor on every move
        EXPECT_EQ(ui::GetCursor(), move.want) << move.at.x << ", " << move.at.y;
    }
}

// Moving the mouse without a button only sets the cursor; a right click asks
// for the pop-up menu of the page area, the page window's grandparent.
TEST_F(WindowTest, AMoveWithoutAButtonMovesNothingAndARightClickAsksForTheAreasMenu) {
    const HWND area = ui::CreateWindowExW(0, u"VQReportTestHost", u"area", WS_CHILD | WS_VISIBLE,
                                          0, 0, kW, kH, host, 0);
    Reporter().UpdatePageWindow(area, Ctx());
    const HWND page = Reporter().m_hPageWnd;
    ASSERT_NE(page, 0u);
    Reporter().m_PageContext = *Ctx();
    ui::InvalidateRect(page, nullptr, 0);
    ui::FlushWindowEvents();
    Reporter().WaitDrawn();
    const double x1 = Frames()[2]["X1"], y1 = Frames()[2]["Y1"];
    const POINT corner{static_cast<int32_t>(kW * 0.05) - 3, static_cast<int32_t>(kH * 0.05) - 3};
    ui::SimulateMouse(page, WM_MOUSEMOVE, corner);
    ui::SimulateMouse(page, WM_MOUSEMOVE, POINT{corner.x + 20, corner.y + 10});
    ui::FlushWindowEvents();
    EXPECT_EQ(static_cast<double>(Frames()[2]["X1"]), x1);
    EXPECT_EQ(static_cast<double>(Frames()[2]["Y1"]), y1);
    std::vector<int32_t> asked;
    root->Calls().Register(VQR_CONTEXT_MENU, VQCallLock::Unlocked,
                           [&asked](VQGeneralCall& call, int32_t& r) {
                               asked.push_back(call.i1);
                               r = 0;
                               return true;
                           });
    ui::SimulateMouse(page, WM_RBUTTONDOWN, POINT{kW / 2, kH / 2}, MK_RBUTTON);
    ui::FlushWindowEvents();
    root->Calls().Register(VQR_CONTEXT_MENU, VQCallLock::Unlocked, {});
    const HWND parent = ui::GetParent(page);
    ASSERT_NE(parent, 0u);
    EXPECT_EQ(asked, (std::vector<int32_t>{static_cast<int32_t>(ui::GetParent(parent))}));
    ui::DestroyWindow(area);
    ui::FlushWindowEvents();
}

// A frame added and removed while the drawing thread draws the page is gone
// afterwards: a pass that counted it does not write it back as an empty frame.
TEST_F(WindowTest, AFrameRemovedWhileThePageIsDrawnStaysRemoved) {
    Reporter().UpdatePageWindow(host, Ctx());
    ASSERT_NE(Reporter().m_hPageWnd, 0u);
    Reporter().m_PageContext = *Ctx();
    ui::InvalidateRect(Reporter().m_hPageWnd, nullptr, 0);
    ui::FlushWindowEvents();
    Reporter().WaitDrawn();
    const int32_t frames = Frames().GetSize();
    for (int32_t round = 0; round < 60; ++round) {
        CVQReporter::Oper(&Reporter(), VQI_REPORT_ADD, VQI_FRAME_TEXT, Ctx());
        Reporter().QueuePageDrawing(Ctx());
        // Let the drawing pass get a varying way in before the removal.
        for (int32_t spin = 0; spin < 200 * (round % 20); ++spin) std::this_thread::yield();
        CVQReporter::Oper(&Reporter(), VQI_REPORT_REMOVE, frames, Ctx());
        Reporter().WaitDrawn();
        ASSERT_EQ(Frames().GetSize(), frames) << round;
    }
}

// While a modal dialog is up the page takes no mouse edits; afterwards it does.
TEST_F(WindowTest, AModalDialogDisablesThePageUntilItCloses) {
    Reporter().UpdatePageWindow(host, Ctx());
    const HWND page = Reporter().m_hPageWnd;
    ASSERT_NE(page, 0u);
    ASSERT_TRUE(ui::IsWindowEnabled(page));
    Reporter().m_PageContext = *Ctx();  // the dialogs let the page paint
    for (int32_t round = 0; round < 2; ++round) {  // a second dialog does the same
        QDialog dialog;
        dialog.setModal(true);
        dialog.show();
        QCoreApplication::processEvents();
        EXPECT_FALSE(ui::IsWindowEnabled(page)) << round;
        dialog.hide();
        QCoreApplication::processEvents();
        EXPECT_TRUE(ui::IsWindowEnabled(page)) << round;
    }
    // A page disabled before the dialog stays disabled after it.
    ui::EnableWindow(page, 0);
    {
        QDialog dialog;
        dialog.setModal(true);
        dialog.show();
        QCoreApplication::processEvents();
        dialog.hide();
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(ui::IsWindowEnabled(page));
}

TEST_F(WindowTest, AHiddenHostGetsNoPageWindow) {
    ui::ShowWindow(host, SW_HIDE);
    Reporter().UpdatePageWindow(host, Ctx());
    EXPECT_EQ(Reporter().m_hPageWnd, 0u);
    EXPECT_EQ(Reporter().QueuedJobs(), 0);
}

// A panel pass asks for a drawing only once the page has been painted and
// only when the module's parameters, the active data or the substitute area
// changed since the last request.
TEST_F(WindowTest, APassRequestsADrawingOnlyAfterThePaintAndOnlyForAChange) {
    {
        // A first drawing completes the report's defaults, so the drawings
        // below change no parameter themselves.
        Picture settle(kW, kH);
        DrawScreen(settle, kW, kH);
    }
    Reporter().UpdatePageWindow(host, Ctx());
    const HWND page = Reporter().m_hPageWnd;
    ASSERT_NE(page, 0u);
    Reporter().UpdatePageWindow(host, Ctx());  // no rectangle yet: nothing, stamp not noted
    EXPECT_EQ(Reporter().QueuedJobs(), 0);
    Reporter().m_PageContext = *Ctx();
    ui::InvalidateRect(page, nullptr, 0);
    ui::FlushWindowEvents();
    Reporter().WaitDrawn();
    ui::FlushWindowEvents();
    const auto passDraws = [&] {
        const int32_t before = Reporter().DrawnPages();
        Reporter().UpdatePageWindow(host, Ctx());
        Reporter().WaitDrawn();
        ui::FlushWindowEvents();
        return Reporter().DrawnPages() - before;
    };
    EXPECT_EQ(passDraws(), 1) << "the pass before the paint noted no stamp";
    EXPECT_EQ(passDraws(), 0) << "nothing changed";
    Module()["Scale"] = 3;
    EXPECT_EQ(passDraws(), 1) << "a report parameter changed";
    EXPECT_EQ(passDraws(), 0);
    Data()["ActData"] = kDataId + 1;
    EXPECT_EQ(passDraws(), 1) << "another active data";
    Data()["Locals"]["VQReport"]["Temp"]["Area"] = 7;
    EXPECT_EQ(passDraws(), 1) << "another substitute area";
    EXPECT_EQ(passDraws(), 0);
    // An observer of the stamp event may change the stamp that decides.
    struct Observer {
        static int32_t Answer(void* object, int32_t event, int32_t, void* p1, void*, void*, void*,
                              CVQStatus*) {
            if (event == VQEV_REPORT_STAMP && p1) *static_cast<int32_t*>(p1) = *static_cast<int32_t*>(object);
            return 0;
        }
    };
    int32_t said = 1 << 30;
    ASSERT_EQ(VQRegisterEventObserver(root, &Observer::Answer, &said, Ctx()), 0);
    EXPECT_EQ(passDraws(), 1) << "the observer moved the stamp";
    EXPECT_EQ(passDraws(), 0) << "the same stamp again";
    ++said;
    EXPECT_EQ(passDraws(), 1);
    VQRegisterEventObserver(root, nullptr, nullptr, Ctx());
}

namespace {

// Of a sample of the picture's pixels, those that are not white.
int32_t Inked(const Picture& picture, int32_t w, int32_t h) {
    int32_t inked = 0;
    for (int32_t y = 0; y < h; y += 3)
        for (int32_t x = 0; x < w; x += 3)
            if ((ui::GetPixel(picture.dc, x, y) & 0xFFFFFF) != 0xFFFFFF) ++inked;
    return inked;
}

}  // namespace

// A paint of another size shows a white page at once and asks for a
// drawing; the paint after that drawing shows the page drawn at the new size.
TEST_F(WindowTest, AResizedPageShowsWhiteAtOnceAndTheDrawnPageAfterTheNextDrawing) {
    const RECT large{0, 0, kW, kH}, small{0, 0, kW / 2, kH / 2};
    Picture window(kW, kH);
    Reporter().RenderPage(window.dc, large, Ctx());
    EXPECT_EQ(Inked(window, kW, kH), 0) << "the first paint shows a white page";
    Reporter().WaitDrawn();
    ASSERT_EQ(Reporter().DrawnPages(), 1);
    Reporter().RenderPage(window.dc, large, Ctx());
    EXPECT_GT(Inked(window, kW, kH), 0) << "the drawn page";
    EXPECT_EQ(Reporter().QueuedJobs(), 0) << "a paint of the same size asks for nothing";

    Picture resized(kW, kH);
    Reporter().RenderPage(resized.dc, small, Ctx());
    EXPECT_EQ(Inked(resized, kW, kH), 0) << "a white page at once";
    Reporter().WaitDrawn();
    EXPECT_EQ(Reporter().DrawnPages(), 2);
    SIZE size{};
    ui::GetBitmapSize(Reporter().PageBitmap(), &size);
    EXPECT_EQ(size.cx, kW / 2);
    EXPECT_EQ(size.cy, kH / 2);
    Reporter().RenderPage(resized.dc, small, Ctx());
    EXPECT_GT(Inked(resized, kW / 2, kH / 2), 0);
    EXPECT_EQ(Inked(resized, kW, kH), Inked(resized, kW / 2, kH / 2)) << "nothing past the page";
}

// The thread counts itself with the root when the first request starts it,
// ignores a request made while it draws, and ends on the program's stop bit
// without drawing what waits, counting itself off.
TEST_F(WindowTest, TheDrawingThreadIgnoresItsOwnRequestsAndEndsOnTheStopBit) {
    std::atomic<int32_t>& threads = root->Runner().m_ThreadCount;
    const int32_t before = threads;
    Picture window(kW, kH);
    Reporter().RenderPage(window.dc, RECT{0, 0, kW, kH}, Ctx());
    Reporter().WaitDrawn();
    EXPECT_EQ(threads, before + 1);
    const int32_t drawn = Reporter().DrawnPages();

    struct Asking {
        std::thread::id test = std::this_thread::get_id();
        int32_t fromDrawing = 0;
        static int32_t Answer(void* object, int32_t event, int32_t, void*, void*, void*, void*,
                              CVQStatus* ctx) {
            auto* self = static_cast<Asking*>(object);
            if (event != VQEV_REPORT_AREA || std::this_thread::get_id() == self->test) return 0;
            // Asked once, so that a request that were served could not ask again.
            if (self->fromDrawing++ == 0) Reporter().QueuePageDrawing(ctx);
            return 0;
        }
    } asking;
    ASSERT_EQ(VQRegisterEventObserver(root, &Asking::Answer, &asking, Ctx()), 0);
    Reporter().QueuePageDrawing(Ctx());
    Reporter().WaitDrawn();
    VQRegisterEventObserver(root, nullptr, nullptr, Ctx());
    EXPECT_GT(asking.fromDrawing, 0) << "no request was made from the drawing";
    EXPECT_EQ(Reporter().DrawnPages(), drawn + 1) << "the drawing's own request was served";
    EXPECT_EQ(Reporter().QueuedJobs(), 0);
    EXPECT_EQ(Reporter().HeldJobs(), 0);

    root->Runner().m_QuitWord |= 1;
    Reporter().QueuePageDrawing(Ctx());
    Reporter().WaitDrawn();  // returns on the stop bit
    Reporter().StopDrawingThread();
    root->Runner().m_QuitWord &= ~1;
    EXPECT_EQ(Reporter().DrawnPages(), drawn + 1) << "a job waiting at the stop is not drawn";
    EXPECT_EQ(threads, before);
}

// The page window belongs to the GUI thread: the drawing thread tells it that
// a page is ready by a message, which the window takes on the GUI thread and
// repaints with the new page.
TEST_F(WindowTest, AFinishedDrawingIsToldToThePageWindowOnTheGuiThread) {
    Reporter().UpdatePageWindow(host, Ctx());
    const HWND page = Reporter().m_hPageWnd;
    ASSERT_NE(page, 0u);
    Reporter().m_PageContext = *Ctx();
    struct Seen {
        UINT message;
        bool guiThread;
    };
    std::vector<Seen> seen;
    const std::thread::id gui = std::this_thread::get_id();
    ui::WNDPROC previous;
    previous = ui::SubclassWindow(page, [&](HWND window, UINT message, WPARAM w, LPARAM l) {
        seen.push_back({message, std::this_thread::get_id() == gui});
        return previous(window, message, w, l);
    });
    ui::InvalidateRect(page, nullptr, 0);
    ui::FlushWindowEvents();  // the first paint asks for the drawing
    Reporter().WaitDrawn();
    ASSERT_EQ(Reporter().DrawnPages(), 1);
    ui::FlushWindowEvents();
    ui::FlushWindowEvents();
    const auto count = [&](UINT message) {
        return std::count_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.message == message; });
    };
    EXPECT_EQ(count(kPageDrawnMessage), 1);
    EXPECT_GE(count(WM_PAINT), 2) << "the white page, then the drawn one";
    for (const Seen& s : seen) EXPECT_TRUE(s.guiThread) << s.message;
    ui::SubclassWindow(page, previous);
}

// A drawing that fails says so once per job, keeps nothing of the job, and
// the thread goes on serving.
TEST_F(WindowTest, AFailedDrawingIsShownOnceAndTheThreadKeepsDrawing) {
    struct Observer {
        static int32_t Answer(void* object, int32_t event, int32_t, void*, void*, void*, void*,
                              CVQStatus*) {
            if (event == VQEV_REPORT_AREA && *static_cast<bool*>(object))
                throw std::runtime_error("drawing failed");
            return 0;
        }
    };
    Reporter().UpdatePageWindow(host, Ctx());
    const HWND page = Reporter().m_hPageWnd;
    ASSERT_NE(page, 0u);
    Reporter().m_PageContext = *Ctx();
    ui::InvalidateRect(page, nullptr, 0);
    ui::FlushWindowEvents();
    Reporter().WaitDrawn();
    ui::FlushWindowEvents();
    const int32_t drawn = Reporter().DrawnPages();
    const size_t asked = VQHeadlessPrompt().Asked().size();
    bool failing = true;
    ASSERT_EQ(VQRegisterEventObserver(root, &Observer::Answer, &failing, Ctx()), 0);
    Reporter().QueuePageDrawing(Ctx());
    Reporter().WaitDrawn();
    const std::vector<VQPromptRequest> shown = VQHeadlessPrompt().Asked();
    ASSERT_EQ(shown.size(), asked + 1);
    EXPECT_EQ(shown.back().text, u"DrawWait");
    EXPECT_EQ(shown.back().title, u"Exception");
    EXPECT_EQ(Reporter().DrawnPages(), drawn);
    EXPECT_EQ(Reporter().HeldJobs(), 0);
    failing = false;
    Reporter().QueuePageDrawing(Ctx());
    Reporter().WaitDrawn();
    EXPECT_EQ(Reporter().DrawnPages(), drawn + 1);
    EXPECT_EQ(VQHeadlessPrompt().Asked().size(), asked + 1);
    EXPECT_EQ(Reporter().HeldJobs(), 0);
    VQRegisterEventObserver(root, nullptr, nullptr, Ctx());
}

}  // namespace
}  // namespace reporttest
