// The refresh pipeline: which areas a pass paints, the picture's way to the
// node, and the "Check" thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <limits>
#include <string>
#include <vector>
#include <thread>

#include "app/core/tree/tree_state.h"
#include "app/view/areas/preview.h"
#include "app/view/tests/view_test_support.h"
#include "platform/os/clock.h"
#include "platform/ui/input_state.h"

namespace {

using viewtest::ViewTest;
namespace ui = kestrola::ui;
using namespace std::chrono_literals;

class Pipeline : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        // the axis mode a running program's settings hold (the painter's default)
        Data()["Info"]["Areas"]["AxisMode"] = 2;
        AddLayer("Paint", [this](CVQVar*, CVQDrawer* d, CVQStatus*) {
            ++painted;
            lastThread = std::this_thread::get_id();
            lastItem = d->m_nItem;
        });
    }
    HBITMAP Picture(CVQVar area) {
        return static_cast<HBITMAP>(static_cast<int32_t>(area["Temp"]["Bitmap"]));
    }
    std::atomic<int32_t> painted{0};
    std::thread::id lastThread;
    uint32_t lastItem = 0;
};

TEST_F(Pipeline, AnUnchangedAreaIsNotPaintedAgain) {
    const int32_t id = NewSpectrum();
    CVQVar area = NewArea("A", {id});
    Show(area);
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(painted, 1);
    EXPECT_EQ(Pass(), 0);
    // Writing the value a node already holds changes no stamp.
    area["Style"] = static_cast<int32_t>(area["Style"]);
    Doc(id)["Type"] = "Spectrum";
    EXPECT_EQ(Pass(), 0);
    area["Redraw"] += 1;
    EXPECT_EQ(Pass(), 1);
    Doc(id)["Title"] = "changed";
    EXPECT_EQ(Pass(), 1);
    area["Stamp"]["Dirty"] = 0;
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(painted, 4);
    EXPECT_EQ(lastItem & VQIF_ACTIVE_DATA, VQIF_ACTIVE_DATA);
}

TEST_F(Pipeline, TheCursorAndEveryShownDocumentCountInTheStamp) {
    const int32_t shared = NewSpectrum(), other = NewSpectrum();
    CVQVar one = NewArea("One", {shared, other});
    CVQVar two = NewArea("Two", {shared});
    CVQVar several = NewArea("Several", {shared, other}, VQAS_SEVERAL);
    Show(one), Show(two), Show(several);
    EXPECT_EQ(Pass(), 3);
    Doc(shared)["Title"] = "x";
    EXPECT_EQ(Pass(), 3);  // every area showing it, in the same pass
    // Without Style 0x10 only the active item counts.
    Doc(other)["Title"] = "y";
    EXPECT_EQ(Pass(), 1);
    one["Cursor"] = 0x1234567;
    EXPECT_EQ(Pass(), 1);  // the area node itself changed
    Data()["Cursors"][0x1234567]["ActIndex"] = 3;
    EXPECT_EQ(Pass(), 1);
}

TEST_F(Pipeline, HeldFrozenHiddenAndTinyWindowsWait) {
    const int32_t id = NewSpectrum();
    CVQVar area = NewArea("A", {id});
    const HWND window = Show(area);
    EXPECT_EQ(Pass(), 1);

    // A document the core holds does not repaint its areas until the deadline.
    CVQRunner& runner = root->Runner();
    runner.m_BusyWord = id;
    kestrola::os::holdTickCountForTests(100000);
    runner.m_BusyDeadline = 100000 + 60000;
    Doc(id)["Title"] = "held";
    EXPECT_EQ(Pass(), 0);
    kestrola::os::holdTickCountForTests(100000 + 60000);
    EXPECT_EQ(Pass(), 0);  // the deadline passed: it is cleared
    kestrola::os::resetTickCountForTests();
    EXPECT_EQ(runner.m_BusyDeadline.load(), 0u);
    EXPECT_EQ(Pass(), 1);

    // A window a mouse tool drags in is left alone until the drag ends.
    areas->m_hFrozenWnd = window;
    Doc(id)["Title"] = "dragged";
    EXPECT_EQ(Pass(), 0);
    areas->m_hFrozenWnd = 0;
    EXPECT_EQ(Pass(), 1);

    ui::ShowWindow(window, SW_HIDE);
    Doc(id)["Title"] = "hidden";
    EXPECT_EQ(Pass(), 0);
    ui::ShowWindow(window, SW_SHOWNORMAL);
    ui::MoveWindow(window, 0, 0, 9, 50, 0);
    EXPECT_EQ(Pass(), 0);
    // The skipped paint recorded the stamp; the window's paint handler finds
    // no picture of its size and asks for one.
    ui::MoveWindow(window, 0, 0, 120, 50, 0);
    EXPECT_EQ(Pass(), 0);
    const int32_t before = areas->PaintCount();
    const HDC dc = ui::GetDC(window);
    const RECT client{0, 0, 120, 50};
    areas->PaintAreaWindow(0, &area, window, dc, &client, Context(0));
    ui::ReleaseDC(window, dc);
    areas->WaitForChecks();
    EXPECT_EQ(areas->PaintCount(), before + 1);  // by the "Check" thread
    areas->StopChecks();
    area["Temp"]["HWND"] = 0;
    area["Redraw"] += 1;
    EXPECT_EQ(Pass(), 0);
}

TEST_F(Pipeline, ThePictureGoesToTheNodeAndItemsOfLostDocumentsLeave) {
    const int32_t id = NewSpectrum();
    CVQVar area = NewArea("A", {id});
    area["Datas"][0x7777]["ID"] = 0x7777;  // no such document
    Show(area, 240, 130);
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(area["Datas"].GetSize(), 1);
    SIZE size;
    ASSERT_TRUE(ui::GetBitmapSize(Picture(area), &size));
    EXPECT_EQ(size.cx, 240);
    EXPECT_EQ(size.cy, 130);
    // The next picture replaces the node's and the old one is deleted.
    const HBITMAP first = Picture(area);
    area["Redraw"] += 1;
    EXPECT_EQ(Pass(), 1);
    EXPECT_NE(Picture(area), first);
    EXPECT_FALSE(ui::GetBitmapSize(first, &size));
}

TEST_F(Pipeline, AStalePaintIsDiscardedAndAskedForAgain) {
    const int32_t id = NewSpectrum();
    CVQVar area = NewArea("A", {id});
    Show(area);
    EXPECT_EQ(Pass(), 1);
    const HBITMAP kept = Picture(area);
    area["CursorMode"] = 5;
    bool stale = true;
    AddLayer("PaintFull", [&](CVQVar*, CVQDrawer* d, CVQStatus*) {
        if (stale) d->m_nPaint |= VQPF_STALE;
    });
    area["Redraw"] += 1;
    const int32_t redraw = area["Redraw"];
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(Picture(area), kept);
    EXPECT_EQ(static_cast<int32_t>(area["Redraw"]), redraw + 1);
    EXPECT_EQ(static_cast<int32_t>(area["CursorMode"]), 0);
    stale = false;
    EXPECT_EQ(Pass(), 1);  // the incremented "Redraw" asks for the next picture
    EXPECT_NE(Picture(area), kept);
}

// The common axis style of an area's kind is copied into the area at every
// pass: a new style there repaints each area that uses it, in that same pass.
TEST_F(Pipeline, ANewCommonAxisStyleRepaintsTheAreasUsingIt) {
    CVQVar curves = NewArea("Curves", {NewSpectrum()});
    CVQVar map = NewArea("Map", {NewMapDoc()}, 0x1);
    Show(curves), Show(map);
    CVQVar styles = Data()["Info"]["Areas"]["AxisStylem"];
    for (int32_t i = 0; i < 6; ++i) styles[i] = 0x30307F7 + i;
    Data()["Info"]["Areas"]["AxisMode"] = 0;
    EXPECT_EQ(Pass(), 2);
    EXPECT_EQ(Pass(), 0);
    styles[1] = static_cast<int32_t>(styles[1]) ^ 0x10000;  // grid X of the raster kind
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(static_cast<int32_t>(map["Axis"]["Common"]), static_cast<int32_t>(styles[1]));
    EXPECT_EQ(Pass(), 0);
    Data()["Info"]["Areas"]["AxisMode"] = 1;  // another column of the table for both
    styles[3] = 0x111;
    styles[4] = 0x222;
    EXPECT_EQ(Pass(), 2);
    EXPECT_EQ(static_cast<int32_t>(curves["Axis"]["CommonMode"]), 1);
    EXPECT_EQ(Pass(), 0);
}

// The column of the common axis style follows the display kind; an area
// showing curves in a raster kind takes the curves' column, as its drawer does.
TEST_F(Pipeline, TheCommonAxisStyleIsTakenFromTheColumnOfTheDisplayKind) {
    CVQVar styles = Data()["Info"]["Areas"]["AxisStylem"];
    for (int32_t i = 0; i < 3; ++i) styles[i] = 0x100 + i;
    Data()["Info"]["Areas"]["AxisMode"] = 0;
    const struct {
        uint32_t style;
        int32_t column;
    } cases[] = {{0, 0}, {0x1, 1}, {0x2, 2}, {0x3, 2}, {0x200001, 0}, {0x200002, 0}, {0x200003, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const std::string name = "Kind" + std::to_string(c.style);
        const int32_t id = (c.style & VQAS_CURVES) ? NewSpectrum() : NewMapDoc();
        CVQVar area = NewArea(name.c_str(), {id}, static_cast<int32_t>(c.style));
        Show(area);
        Pass();
        EXPECT_EQ(static_cast<int32_t>(area["Axis"]["Common"]), 0x100 + c.column);
    }
}

// The stamp a pass records for an area is bookkeeping: the change monitor
// does not take it for a change of the user's.
TEST_F(Pipeline, TheRecordedStampIsNoChangeOfTheUser) {
    const int32_t id = NewSpectrum();
    CVQVar area = NewArea("A", {id});
    Show(area);
    EXPECT_EQ(Pass(), 1);
    CVQChangeMonitor monitor;
    CVQStatus live;
    live.m_nFlags = 1;
    live.m_pCurrVars = Context(0)->m_pCurrVars;
    Doc(id)["Title"] = "changed";
    monitor.NoteResult(0, &live);
    ASSERT_EQ(monitor.NotedCounter(), TreeCounters().nStamp.load());
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(monitor.NotedCounter(), TreeCounters().nStamp.load());
}

TEST_F(Pipeline, PassesRepeatUntilOnePaintsNothing) {
    CVQVar area = NewArea("A", {NewSpectrum()});
    Show(area);
    areas->SnapshotWindows(Context(0));
    const int32_t before = areas->PassCount();
    areas->RunChecks();
    EXPECT_EQ(areas->PassCount() - before, 2);
    EXPECT_EQ(painted, 1);
    EXPECT_EQ(areas->m_nCheckTick.load(), 0u);
}

TEST_F(Pipeline, RepaintAllForcesEveryVisibleArea) {
    Show(NewArea("A", {NewSpectrum()}));
    Show(NewArea("B", {NewSpectrum()}));
    EXPECT_EQ(Pass(), 2);
    areas->RequestRepaintAll();
    EXPECT_EQ(Pass(), 2);
    EXPECT_EQ(Pass(), 0);
}

// The "Check" thread alone paints; the GUI thread sees its painting and
// check-tick words while it works, and the thread outlives a failing layer.
TEST_F(Pipeline, OnlyTheCheckThreadPaintsAndItsWordsAreSeenMeanwhile) {
    const int32_t id = NewSpectrum();
    CVQVar area = NewArea("A", {id});
    const HWND window = Show(area);
    std::mutex lock;
    std::condition_variable changed;
    bool release = false, inside = false;
    std::atomic<bool> fail{false};
    AddLayer("PaintFull", [&](CVQVar*, CVQDrawer*, CVQStatus*) {
        {
            std::unique_lock guard(lock);
            inside = true;
            changed.notify_all();
            // bounded only to end a hung test
            changed.wait_for(guard, 10s, [&] { return release; });
        }
        if (fail) throw std::runtime_error("layer failed");
    });
    areas->QueueRefresh(false, Context(0));
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return inside; }));
    }
    EXPECT_TRUE(areas->IsPainting());
    EXPECT_EQ(areas->m_hPaintWnd.load(), window);
    EXPECT_NE(areas->m_nCheckTick.load(), 0u);
    {
        std::lock_guard guard(lock);
        release = true;
    }
    changed.notify_all();
    areas->WaitForChecks();
    ASSERT_NE(Picture(area), 0u);
    EXPECT_EQ(areas->m_nCheckTick.load(), 0u);
    EXPECT_FALSE(areas->IsPainting());
    EXPECT_NE(lastThread, std::this_thread::get_id());
    EXPECT_EQ(painted, 1);

    // A layer that throws ends that pass; the next request is served.
    fail = true;
    Doc(id)["Title"] = "fails";
    areas->QueueRefresh(false, Context(0));
    areas->WaitForChecks();
    EXPECT_EQ(painted, 1);
    fail = false;
    Doc(id)["Title"] = "works";
    areas->QueueRefresh(false, Context(0));
    areas->WaitForChecks();
    EXPECT_EQ(painted, 2);
}

// A pass that a paint layer ends with an exception leaves no word saying
// that an area is being painted: waiting for the areas ends, and the window
// shows no note of a pass still running.
TEST_F(Pipeline, APassEndedByAnExceptionLeavesNoPaintingWords) {
    CVQVar area = NewArea("A", {NewSpectrum()});
    Show(area);
    AddLayer("PaintFull", [](CVQVar*, CVQDrawer*, CVQStatus*) {
        throw std::runtime_error("layer failed");
    });
    EXPECT_ANY_THROW(areas->RunChecks());
    EXPECT_FALSE(areas->IsPainting());
    EXPECT_EQ(areas->m_nCheckTick.load(), 0u);
    EXPECT_EQ(areas->m_hPaintWnd.load(), HWND{0});
    EXPECT_EQ(areas->m_hNoteWnd.load(), HWND{0});
    EXPECT_FALSE(areas->IsStale(Context(0)));
}

TEST_F(Pipeline, DetachingAWindowUnbindsEveryAreaItShows) {
    CVQVar a = NewArea("A", {NewSpectrum()});
    CVQVar b = NewArea("B", {NewSpectrum()});
    const HWND window = Show(a);
    b["Temp"]["HWND"] = static_cast<int32_t>(window);
    areas->DetachWindow(window, Context(0));
    EXPECT_EQ(static_cast<int32_t>(a["Temp"]["HWND"]), 0);
    EXPECT_EQ(static_cast<int32_t>(b["Temp"]["HWND"]), 0);
}

// Measuring tools show values that follow the cursors of other areas: the
// areas measuring with "Length" or "Int" repaint, the others do not.
TEST_F(Pipeline, MeasuringAreasAreAskedToRepaint) {
    const struct {
        const char* tool;
        bool repainted;
    } cases[] = {{"Length", true}, {"Int", true}, {"Graph", false}, {"Zoom", false}};
    std::vector<CVQVar> shown;
    for (const auto& c : cases) {
        CVQVar area = NewArea(c.tool, {NewSpectrum()});
        area["ActTool"] = c.tool;
        Show(area);
        shown.push_back(area);
    }
    while (Pass() != 0) {
    }
    std::vector<int32_t> before;
    for (const CVQVar& area : shown) before.push_back(area["Redraw"]);
    areas->RedrawMeasureAreas(0, Context(0));
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(static_cast<int32_t>(shown[i]["Redraw"]) - before[i], cases[i].repainted ? 1 : 0)
            << cases[i].tool;
    EXPECT_EQ(Pass(), 2);
}

TEST_F(Pipeline, OverlayReceiversFollowTheirSources) {
    const int32_t source = NewSpectrum();
    CVQVar overlay = NewArea("Source", {source});
    overlay["Imposition"] = 0x21;
    CVQVar receiver = NewArea("Receiver", {NewSpectrum()}, VQAS_RECEIVES_OVERLAYS);
    Show(receiver);
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(Pass(), 0);
    Doc(source)["Title"] = "moved";
    EXPECT_EQ(Pass(), 1);  // the overlay's source changed
    receiver["Style"] = static_cast<int32_t>(VQAS_RECEIVES_OVERLAYS | VQAS_KEEP_OVERLAY_SUM);
    EXPECT_EQ(Pass(), 1);
    Doc(source)["Title"] = "again";
    EXPECT_EQ(Pass(), 0);
}

// Stamps near the largest int32 (a long session's) add up past it: the sum
// wraps and still follows the sources.
TEST_F(Pipeline, TheOverlaySumOfStampsNearTheirLimitWraps) {
    const int32_t before = TreeCounters().nStamp.load();
    TreeCounters().nStamp = std::numeric_limits<int32_t>::max() - 100000;
    const int32_t source = NewSpectrum();
    CVQVar overlay = NewArea("Source", {source});
    overlay["Imposition"] = 0x21;
    CVQVar receiver = NewArea("Receiver", {NewSpectrum()}, VQAS_RECEIVES_OVERLAYS);
    areas->UpdateImposition(&receiver, VQAS_RECEIVES_OVERLAYS, Context(0));
    const uint32_t sum = 1u + static_cast<uint32_t>(overlay.GetStamp()) +
                         static_cast<uint32_t>(Doc(source).GetStamp());
    EXPECT_GT(sum, static_cast<uint32_t>(std::numeric_limits<int32_t>::max()));
    EXPECT_EQ(static_cast<int32_t>(receiver["ImpoDirty"]), static_cast<int32_t>(sum));
    TreeCounters().nStamp = before;
}

// A live video area counts the frames it is painted with: from the twelfth
// on, the status pane shows their rate since the first; a pass while the live
// bit is clear starts the count again.
TEST_F(Pipeline, ALiveVideoAreaShowsItsFrameRateFromTheTwelfthFrame) {
    const int32_t id = NewSpectrum();
    CVQVar area = NewArea("Video", {id});
    area["Type"] = "Video";
    Show(area);
    const CVQVar pane = Data()["Info"]["Pane"][3];
    uint32_t now = 100000;
    kestrola::os::holdTickCountForTests(now);
    root->Runner().m_StateFlags.fetch_or(1);
    int32_t frame = 0;
    const auto frames = [&](int32_t count, uint32_t ms) {
        std::vector<std::string> shown;
        for (int32_t i = 0; i < count; ++i) {
            Doc(id)["Frame"] = ++frame;
            EXPECT_EQ(Pass(), 1);
            shown.push_back(pane.Exists() ? pane.GetString().c_str() : "");
            kestrola::os::holdTickCountForTests(now += ms);
        }
        return shown;
    };
    std::vector<std::string> expected(11, "");
    expected.push_back("10.0 f/s");
    EXPECT_EQ(frames(12, 100), expected);
    root->Runner().m_StateFlags.fetch_and(~1u);
    area["Redraw"] += 1;
    EXPECT_EQ(Pass(), 1);
    root->Runner().m_StateFlags.fetch_or(1);
    pane = "";
    expected.back() = "20.0 f/s";
    EXPECT_EQ(frames(12, 50), expected);
    root->Runner().m_StateFlags.fetch_and(~1u);
    kestrola::os::resetTickCountForTests();
}

}  // namespace

namespace {

// With the "Graph" tool active, a picture whose hovered item changed is made
// again at once, so the hovered item is shown highlighted without waiting
// for the mouse to move (the pointer test alone would skip that repaint).
TEST_F(Pipeline, AHoveredItemIsHighlightedInTheSamePass) {
    CVQVar area = NewArea("A", {NewSpectrum()});
    area["ActTool"] = "Graph";
    Data()["ActArea"] = area.GetID();
    const HWND window = Show(area, 200, 100);
    std::vector<uint32_t> highlight;
    AddLayer("Paint", [&](CVQVar*, CVQDrawer* d, CVQStatus*) {
        highlight.push_back(areas->m_nHover.load() & VQH_HIGHLIGHT);
        d->DrawBox(0, 50, 199, 50, VQDB_LINE | VQDB_PIXELS);
    });
    RECT screen;
    ui::GetWindowRect(window, &screen);
    ui::SetCursorPos(screen.left + 100, screen.top + 50);
    EXPECT_EQ(Pass(), 2);
    ASSERT_EQ(highlight.size(), 2u);
    EXPECT_EQ(highlight[0], 0u);
    EXPECT_EQ(highlight[1], VQH_LINE << 8);
    // The first look at the pointer notes the hovered item; then, while the
    // pointer stays on it, nothing more is painted.
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(Pass(), 0);
}

// The area keyboard handler sees every shown area the check passes, painted
// or not; an area it gave its tools back ends a drag begun meanwhile.
TEST_F(Pipeline, TheAreaKeyHandlerSeesEveryPassedArea) {
    CVQVar first = NewArea("A", {NewSpectrum()});
    CVQVar second = NewArea("B", {NewSpectrum()});
    Show(first);
    Show(second);
    std::vector<int32_t> seen;
    int32_t updates = 0;
    VQViewLinks links = areas->Links();
    links.areaKey = [&](const CVQVar& area) {
        seen.push_back(area.GetID());
        return area.GetID() == first.GetID() && seen.size() > 2;
    };
    links.requestUpdate = [&updates] { ++updates; };
    areas->SetLinks(links);
    EXPECT_EQ(Pass(), 2);
    EXPECT_EQ(seen, (std::vector<int32_t>{first.GetID(), second.GetID()}));
    areas->m_nButtons = 1;
    EXPECT_EQ(Pass(), 0);  // nothing to paint: the handler still has its turn
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(areas->m_nButtons.load() & 1, 0);
    EXPECT_GE(updates, 1);
    areas->SetLinks(VQViewLinks{});
}

}  // namespace
