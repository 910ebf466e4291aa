// The mouse, the wheel and the keys of graph areas, driven with synthesised
// messages: the active area, wheel zoom, the view tools, cursors, area undo
// and the editing tools.
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <limits>
#include <thread>

#include "app/data/tree_values.h"
#include "app/gui/widger/widger.h"
#include "app/math/math_services.h"
#include "app/view/areas/area_wiring.h"
#include "app/view/tests/view_test_support.h"
#include "platform/os/clock.h"
#include "platform/ui/input_state.h"
#include "platform/ui/ui_constants.h"
#include "sdk/vq_cursor_codes.h"

namespace fs = std::filesystem;
namespace ui = kestrola::ui;
using namespace viewtest;

namespace {

// Modules stand in for files below a scratch install tree; the entry point
// records every request.
struct Requests {
    std::vector<int32_t> commands;
    int32_t dataID = 0, depth = -1;
    double x = 0, y = 0;
};
Requests g_Requests;

struct ModuleLoader final : IVQLibraryLoader {
    void* Open(const fs::path&, std::string*) override { return this; }
    void* Symbol(void*, const char*) override { return reinterpret_cast<void*>(&Entry); }
    static int32_t Entry(IVQRoot*, int32_t key, CVQParList* params, CVQStatus*) {
        g_Requests.commands.push_back(key);
        if (params && key == static_cast<int32_t>(GetHash("Spike"))) {
            g_Requests.dataID = params->GetParam("DataID").m_nValue;
            g_Requests.x = params->GetParam("x").m_dValue;
            g_Requests.y = params->GetParam("y").m_dValue;
            g_Requests.depth = params->GetParam("Depth").m_nValue;
        }
        return 0;
    }
};

// What the audit observer saw: (title, name, phase) of every operation event.
struct AuditLog {
    std::vector<std::string> events;
    int32_t answer = 0;  // -1 refuses every operation
};

}  // namespace

class AreaInputTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        world.reset();
        ResetTreeStateForTests();
        base = fs::temp_directory_path() / ("kestrola-areas-" + std::to_string(::getpid()));
        world = std::make_unique<CVQAreaWorld>(&loader);
        root = &world->Root();
        docs = &world->Documents();
        areas = &world->Areas();
        root->Host().SetBaseFolder(base);
        math = std::make_unique<CVQMathServices>(&root->Services(), VQMathRootHooks{});
        VQServices services = root->Services();
        services.pNumerics = math->Numerics();
        root->SetServices(services);
        areas->RegisterMouseHooks(Context(0));
        g_Requests = Requests{};
        root->Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
        root->Calls().Register(
            VQR_OPERATION_EVENT, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
                if (c.i1 == 32 && c.p2 && c.p3 && c.p4) {
                    audit.events.push_back(std::string(static_cast<char*>(c.p2)) + "/" +
                                           static_cast<char*>(c.p3) + "/" +
                                           static_cast<char*>(c.p4));
                    if (c.p1) *static_cast<int32_t*>(c.p1) = audit.answer;
                }
                r = 0;
                return true;
            });
    }
    void TearDown() override {
        VQServices services = root->Services();
        services.pNumerics = nullptr;
        root->SetServices(services);
        ViewTest::TearDown();
        math.reset();
        fs::remove_all(base);
    }
    void Install(const char* name) {
        fs::create_directories(base / "Modules" / "Common" / "Basic");
        std::ofstream(base / "Modules" / "Common" / "Basic" / (std::string(name) + ".so")) << "";
    }

    // A spectrum area shown in a window, painted once (its limits exist), active.
    CVQVar ShownArea(const char* name, std::vector<int32_t> ids, int32_t style = 0) {
        CVQVar area = NewArea(name, std::move(ids), style);
        wnd = Show(area);
        Data()["ActArea"] = area.GetID();
        Pass();
        return area;
    }
    RECT Client() const {
        RECT r{0, 0, 0, 0};
        ui::GetClientRect(wnd, &r);
        return r;
    }
    // The plot rectangle and the value-pixel mapping as the mouse handling sees them.
    std::unique_ptr<CVQDrawer> LaidOut(CVQVar area) {
        RECT r = Client();
        auto drawer = std::make_unique<CVQDrawer>(Context(0), &area, HDC(0), HDC(0), &r, 0, wnd,
                                                  HCURSOR(0), 1.0, nullptr);
        CVQVar data = Doc(static_cast<int32_t>(area["Datas"][drawer->m_nActData]["ID"]));
        drawer->Layout(&data, drawer->m_nActData, Context(0));
        return drawer;
    }
    void Mouse(CVQVar area, uint32_t msg, POINT at) {
        const RECT r = Client();
        areas->OnAreaMouse(&area, at.x, at.y, msg, &r, wnd, Context(0));
    }
    void Drag(CVQVar area, POINT from, POINT to) {
        Mouse(area, WM_LBUTTONDOWN, from);
        Mouse(area, WM_MOUSEMOVE, POINT{(from.x + to.x) / 2, (from.y + to.y) / 2});
        Mouse(area, WM_MOUSEMOVE, to);
        Mouse(area, WM_LBUTTONUP, to);
    }
    static double L(const CVQVar& area, int32_t axis, int32_t i) { return area["Limits"][axis][i]; }
    void AreaUndoOn() { Data()["Info"]["AppMode"] = 0x2000000; }

    fs::path base;
    ModuleLoader loader;
    std::unique_ptr<CVQMathServices> math;
    AuditLog audit;
    HWND wnd = 0;
};

TEST_F(AreaInputTest, AClickOnAnInactiveAreaOnlyActivatesItOnRelease) {
    const int32_t a = NewSpectrum(), b = NewSpectrum();
    CVQVar first = ShownArea("First", {a});
    CVQVar second = NewArea("Second", {b});
    second["ActTool"] = "Zoom";
    const HWND other = Show(second);
    std::swap(wnd, const_cast<HWND&>(other));
    const double before = L(second, 1, 0);
    Mouse(second, WM_LBUTTONDOWN, POINT{100, 100});
    EXPECT_EQ(static_cast<int32_t>(Data()["ActArea"]), first.GetID());
    Mouse(second, WM_LBUTTONUP, POINT{150, 120});
    EXPECT_EQ(static_cast<int32_t>(Data()["ActArea"]), second.GetID());
    EXPECT_EQ(static_cast<int32_t>(Data()["ActData"]), b);
    EXPECT_NE(static_cast<int32_t>(second["Stamp"]["Time"]), 0);
    EXPECT_EQ(L(second, 1, 0), before);  // the zoom tool never saw the click
}

// The area check keeps the root's record of the active data: single spectra
// and each data type remember the document last active, and an item whose
// document is gone changes "ActData" only when its ID is 0.
TEST_F(AreaInputTest, TheAreaCheckKeepsTheRecordOfTheActiveData) {
    const int32_t a = NewSpectrum(), b = NewSpectrum();
    CVQVar first = ShownArea("First", {a});
    CVQVar second = NewArea("Second", {b});
    const int32_t spectrum = static_cast<int32_t>(GetHash("Spectrum"));
    areas->SyncActiveArea(&first, Context(0));
    areas->SyncActiveArea(&second, Context(0));
    EXPECT_EQ(static_cast<int32_t>(Data()["ActData"]), a);
    EXPECT_EQ(static_cast<int32_t>(Data()["ActData1"]), a);
    EXPECT_EQ(static_cast<int32_t>(Data()["ActArea1"]), first.GetID());
    EXPECT_EQ(static_cast<int32_t>(Data()["ActDataType"][spectrum]), a)
        << "an inactive area leaves the type's document of another area";

    first["Datas"][0]["ID"] = 4999;  // a document that does not exist
    Data()["ActData"] = a;
    areas->SyncActiveArea(&first, Context(0));
    EXPECT_EQ(static_cast<int32_t>(Data()["ActData"]), a);
    first["Datas"][0]["ID"] = 0;
    areas->SyncActiveArea(&first, Context(0));
    EXPECT_EQ(static_cast<int32_t>(Data()["ActData"]), -1);
}

// When the active area's window has gone, the area check makes the visible,
// non-static area activated last the active one (the first of equal times);
// the area being checked counts as active by the record it found, so a newly
// chosen area takes over the single-spectrum record from the next pass on.
TEST_F(AreaInputTest, TheCheckActivatesTheVisibleAreaActivatedLast) {
    const int32_t a = NewSpectrum(), c = NewSpectrum(), b = NewSpectrum(), d = NewSpectrum();
    CVQVar first = ShownArea("A", {a});
    const HWND firstWindow = wnd;
    CVQVar other = NewArea("C", {c});
    const HWND otherWindow = Show(other);
    CVQVar latest = NewArea("B", {b});
    const HWND latestWindow = Show(latest);
    CVQVar older = NewArea("D", {d});
    Show(older);
    CVQVar fixed = NewArea("S", {NewSpectrum()}, 0x8000);
    Show(fixed);
    CVQVar hidden = NewArea("H", {NewSpectrum()});
    const HWND hiddenWindow = Show(hidden);
    ui::ShowWindow(hiddenWindow, SW_HIDE);
    latest["Stamp"]["Time"] = 500;
    older["Stamp"]["Time"] = 200;
    fixed["Stamp"]["Time"] = 900;
    hidden["Stamp"]["Time"] = 1000;
    Data()["ActArea1"] = other.GetID();
    Data()["ActData1"] = c;
    ASSERT_NE(otherWindow, HWND(0));
    ASSERT_EQ(static_cast<int32_t>(Data()["ActArea"]), first.GetID());

    ui::ShowWindow(firstWindow, SW_HIDE);
    areas->SyncActiveArea(&latest, Context(0));
    EXPECT_EQ(static_cast<int32_t>(Data()["ActArea"]), latest.GetID());
    EXPECT_EQ(static_cast<int32_t>(Data()["ActData"]), b);
    EXPECT_GT(static_cast<int32_t>(latest["Stamp"]["Time"]), 1000);
    EXPECT_EQ(static_cast<int32_t>(Data()["ActData1"]), c) << "active from the next pass on";
    areas->SyncActiveArea(&latest, Context(0));
    EXPECT_EQ(static_cast<int32_t>(Data()["ActData1"]), b);
    EXPECT_EQ(static_cast<int32_t>(Data()["ActArea1"]), latest.GetID());

    // Equal times: the first area found.
    ui::ShowWindow(latestWindow, SW_HIDE);
    other["Stamp"]["Time"] = 7;
    older["Stamp"]["Time"] = 7;
    areas->SyncActiveArea(&older, Context(0));
    EXPECT_EQ(static_cast<int32_t>(Data()["ActArea"]), other.GetID());
    EXPECT_EQ(static_cast<int32_t>(Data()["ActData"]), c);
}

TEST_F(AreaInputTest, WheelZoomMovesTheLimitsByTheAreaSize) {
    CVQVar curves = ShownArea("Curves", {NewSpectrum()});
    curves["Limits"][0][0] = 0.0;
    curves["Limits"][0][1] = 10.0;
    curves["Limits"][1][0] = 100.0;
    curves["Limits"][1][1] = 200.0;
    const int32_t height = Client().bottom;
    areas->OnAreaSize(&curves, wnd, 120, Context(0));
    // A curve area moves only the upper value limit, by 8/size of the span.
    EXPECT_DOUBLE_EQ(L(curves, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(L(curves, 0, 1), 10.0 - 10.0 * 8 / height);
    EXPECT_DOUBLE_EQ(L(curves, 1, 0), 100.0);
    EXPECT_EQ(static_cast<int32_t>(curves["Axis"]["Mode"]) & 7, 7);

    CVQVar map = NewArea("Map", {NewSpectrum()}, VQAS_RASTER);
    wnd = Show(map);
    map["Limits"][1][0] = 0.0;
    map["Limits"][1][1] = 40.0;
    map["Limits"][2][0] = 0.0;
    map["Limits"][2][1] = 20.0;
    const RECT r = Client();
    areas->OnAreaSize(&map, wnd, -240, Context(0));
    const double fx = std::pow(2.0, 1.5) * -1 * -40.0 * 8 / r.right;
    const double fy = std::pow(2.0, 1.5) * -1 * -20.0 * 8 / r.bottom;
    EXPECT_DOUBLE_EQ(L(map, 1, 0), 0.0 - fx);
    EXPECT_DOUBLE_EQ(L(map, 1, 1), 40.0 + fx);
    EXPECT_DOUBLE_EQ(L(map, 2, 0), 0.0 - fy);
    EXPECT_DOUBLE_EQ(L(map, 2, 1), 20.0 + fy);

    // A step that would cross the limits does nothing; the mode bits are still set.
    CVQVar tiny = NewArea("Tiny", {NewSpectrum()});
    tiny["Limits"][0][0] = 0.0;
    tiny["Limits"][0][1] = 1.0;
    areas->ZoomAxis(&tiny, 120 * 40, 10, 0, false);
    EXPECT_DOUBLE_EQ(L(tiny, 0, 1), 1.0);
    // So does such a wheel step, which still sets the mode bits.
    areas->OnAreaSize(&tiny, wnd, 120 * 4000, Context(0));
    EXPECT_DOUBLE_EQ(L(tiny, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(L(tiny, 0, 1), 1.0);
    EXPECT_EQ(static_cast<int32_t>(tiny["Axis"]["Mode"]) & 7, 7);
    tiny["Axis"]["Mode"] = 0;
    // A step that comes out as no number is no step: an open (infinite) end,
    // or a limit that is no number, leaves the other limit as it was.
    tiny["Limits"][0][1] = std::numeric_limits<double>::infinity();
    areas->ZoomAxis(&tiny, 120, 100, 0, false);
    EXPECT_DOUBLE_EQ(L(tiny, 0, 0), 0.0);
    EXPECT_TRUE(std::isinf(L(tiny, 0, 1)));
    tiny["Limits"][0][0] = std::numeric_limits<double>::quiet_NaN();
    tiny["Limits"][0][1] = 1.0;
    areas->ZoomAxis(&tiny, 120, 100, 0, true);
    EXPECT_DOUBLE_EQ(L(tiny, 0, 1), 1.0);
    tiny["Limits"][0][0] = 0.0;
    // A static area ignores the wheel.
    tiny["Style"] = 0x8000;
    areas->OnAreaSize(&tiny, wnd, 120, Context(0));
    EXPECT_EQ(static_cast<int32_t>(tiny["Axis"]["Mode"]), 0);
}

// While live video runs, a video area's wheel steps and presses go to the
// "RTDVideo" hooks first, with the wheel's delta (or the message) in the
// limits-message word; a hook that clears the word, or (as a module, which
// sees only IVQDrawer) the go-on word, takes the event; one that leaves both
// lets the zoom and the area's tool go on.
TEST_F(AreaInputTest, ALiveVideoHookTakesTheWheelAndThePressOnlyWhenItClearsTheWord) {
    CVQVar area = ShownArea("Video", {NewSpectrum()});
    area["Type"] = static_cast<int32_t>(GetHash("Video"));
    area["ActTool"] = "Shift";
    static int32_t calls = 0;
    enum Take { kLeave, kLimitsWord, kGoOnWord };
    static Take consume = kLeave;
    static uint32_t seenMsg = 0, seenWord = 0;
    static const int32_t owner = 0x5a18;
    calls = 0;
    VQRegisterHook(
        root, "Mouse",
        [](void*, intptr_t, intptr_t drawer, CVQStatus*) -> int32_t {
            ++calls;
            auto* seen = reinterpret_cast<IVQDrawer*>(drawer);
            auto* d = static_cast<CVQDrawer*>(seen);
            seenMsg = d->m_nMouseMsg;
            seenWord = d->m_nLimitsMsg;
            if (consume == kLimitsWord) d->m_nLimitsMsg = 0;
            if (consume == kGoOnWord) seen->m_nGoOn = 0;
            return 0;
        },
        nullptr, static_cast<int32_t>(GetHash("RTDVideo")), VQH_PAINT, &owner, Context(0));
    area["Limits"][0][0] = 0.0;
    area["Limits"][0][1] = 10.0;
    area["Axis"]["Mode"] = 0;

    // Without live video the hook is not asked.
    areas->OnAreaSize(&area, wnd, 120, Context(0));
    EXPECT_EQ(calls, 0);
    area["Limits"][0][1] = 10.0;
    area["Axis"]["Mode"] = 0;

    root->RootCall(VQR_STATE_FLAGS, Context(0), 0x1, 0, nullptr, nullptr, nullptr, nullptr);
    const int32_t height = Client().bottom;
    for (const Take take : {kLimitsWord, kGoOnWord, kLeave}) {
        SCOPED_TRACE(take);
        consume = take;
        const bool taken = take != kLeave;
        area["Limits"][0][1] = 10.0;
        area["Axis"]["Mode"] = 0;
        const int32_t before = calls;
        areas->OnAreaSize(&area, wnd, -120, Context(0));
        EXPECT_EQ(calls - before, 1);
        EXPECT_EQ(seenMsg, static_cast<uint32_t>(WM_MOUSEWHEEL));
        EXPECT_EQ(static_cast<int32_t>(seenWord), -120);
        EXPECT_DOUBLE_EQ(L(area, 0, 1), taken ? 10.0 : 10.0 + 10.0 * 8 / height);
        EXPECT_EQ(static_cast<int32_t>(area["Axis"]["Mode"]) & 7, taken ? 0 : 7);
    }

    const RECT p = LaidOut(area)->m_rcPlot;
    for (const Take take : {kLimitsWord, kGoOnWord, kLeave}) {
        SCOPED_TRACE(take);
        consume = take;
        const bool taken = take != kLeave;
        const double h0 = L(area, 1, 0);
        const int32_t before = calls;
        Mouse(area, WM_LBUTTONDOWN, POINT{p.left + 50, p.top + 50});
        EXPECT_EQ(seenMsg, static_cast<uint32_t>(WM_LBUTTONDOWN));
        EXPECT_EQ(seenWord, static_cast<uint32_t>(WM_LBUTTONDOWN));
        Mouse(area, WM_MOUSEMOVE, POINT{p.left + 80, p.top + 50});
        Mouse(area, WM_LBUTTONUP, POINT{p.left + 80, p.top + 50});
        EXPECT_EQ(calls - before, 3) << "the hook saw press, move and release";
        EXPECT_EQ(L(area, 1, 0) == h0, taken) << "the tool panned only when the hook let it";
    }
}

TEST_F(AreaInputTest, ZoomDragSetsTheLimitsInEitherDirectionAndUndoRestoresThem) {
    AreaUndoOn();
    CVQVar area = ShownArea("Spectrum", {NewSpectrum()});
    area["ActTool"] = "Zoom";
    const double h0 = L(area, 1, 0), h1 = L(area, 1, 1), v0 = L(area, 0, 0), v1 = L(area, 0, 1);
    auto drawer = LaidOut(area);
    const RECT p = drawer->m_rcPlot;
    const POINT a{p.left + 20, p.top + 20}, b{p.left + 120, p.top + 90};
    const double xa = drawer->PixelToValue(a.x, 0), xb = drawer->PixelToValue(b.x, 0);
    const double ya = drawer->PixelToValue(a.y, 1), yb = drawer->PixelToValue(b.y, 1);
    Drag(area, a, b);
    EXPECT_DOUBLE_EQ(L(area, 1, 0), std::min(xa, xb));
    EXPECT_DOUBLE_EQ(L(area, 1, 1), std::max(xa, xb));
    EXPECT_DOUBLE_EQ(L(area, 0, 0), std::min(ya, yb));
    EXPECT_DOUBLE_EQ(L(area, 0, 1), std::max(ya, yb));
    EXPECT_EQ(areas->m_hFrozenWnd.load(), HWND(0));

    areas->RestoreArea(&area, -1, Context(0));
    EXPECT_DOUBLE_EQ(L(area, 1, 0), h0);
    EXPECT_DOUBLE_EQ(L(area, 1, 1), h1);
    EXPECT_DOUBLE_EQ(L(area, 0, 0), v0);
    EXPECT_DOUBLE_EQ(L(area, 0, 1), v1);

    // From right to left: the same limits, in the axis's own direction.
    Drag(area, b, a);
    EXPECT_DOUBLE_EQ(L(area, 1, 0), std::min(xa, xb));
    EXPECT_DOUBLE_EQ(L(area, 1, 1), std::max(xa, xb));
    // Redo after undo returns to the zoomed state.
    areas->RestoreArea(&area, -1, Context(0));
    areas->RestoreArea(&area, 1, Context(0));
    EXPECT_DOUBLE_EQ(L(area, 1, 1), std::max(xa, xb));
}

TEST_F(AreaInputTest, ZoomWaitsForThePaintingThreadOnlyForABoundedTime) {
    CVQVar area = ShownArea("Spectrum", {NewSpectrum()});
    area["ActTool"] = "Zoom";
    const RECT p = LaidOut(area)->m_rcPlot;
    // A picture of this window that never finishes: the press waits a
    // quarter of a second of the program's clock, no more.
    areas->m_hPaintWnd = wnd;
    kestrola::os::TestClock clock;
    kestrola::os::installClockForTests(&clock);
    Mouse(area, WM_LBUTTONDOWN, POINT{p.left + 10, p.top + 10});
    kestrola::os::installClockForTests(nullptr);
    EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(250));
    EXPECT_EQ(areas->m_hFrozenWnd.load(), wnd);
    areas->m_hPaintWnd = 0;
    // While frozen the check leaves the window alone.
    area["Redraw"] += 1;
    EXPECT_EQ(Pass(), 0);
    Mouse(area, WM_LBUTTONUP, POINT{p.left + 10, p.top + 10});
    EXPECT_EQ(areas->m_hFrozenWnd.load(), HWND(0));
    EXPECT_EQ(Pass(), 1);
}

TEST_F(AreaInputTest, ShiftAndIntensityDragsFollowThePointer) {
    CVQVar area = ShownArea("Spectrum", {NewSpectrum()});
    const RECT p = LaidOut(area)->m_rcPlot;
    area["ActTool"] = "Shift";
    const double h0 = L(area, 1, 0), h1 = L(area, 1, 1);
    auto drawer = LaidOut(area);
    const double perPixel = drawer->PixelToValue(p.left + 1, 0) - drawer->PixelToValue(p.left, 0);
    Drag(area, POINT{p.left + 50, p.top + 50}, POINT{p.left + 80, p.top + 50});
    EXPECT_NEAR(L(area, 1, 0), h0 - 30 * perPixel, 1e-9);
    EXPECT_NEAR(L(area, 1, 1), h1 - 30 * perPixel, 1e-9);

    area["ActTool"] = "Intens";
    const double low = L(area, 0, 0);
    auto before = LaidOut(area);
    const POINT grab{p.left + 40, p.top + (p.bottom - p.top) / 2};
    const double grabbed = before->PixelToValue(grab.y, 1);
    Drag(area, grab, POINT{grab.x, grab.y + 20});
    // The lower limit stays and the grabbed value lies under the pointer.
    EXPECT_DOUBLE_EQ(L(area, 0, 0), low);
    auto after = LaidOut(area);
    EXPECT_NEAR(after->ValueToPixel(grabbed, 1), grab.y + 20, 1);
}

TEST_F(AreaInputTest, AMotorDragHookThatClearsTheGoOnWordStopsTheShiftToolsPan) {
    CVQVar area = ShownArea("Spectrum", {NewSpectrum()});
    const RECT p = LaidOut(area)->m_rcPlot;
    area["ActTool"] = "Shift";
    // The spectrometer can be dragged: its hooks see the shift tool's messages.
    root->RootCall(VQR_STATE_FLAGS, Context(0), 0x4, 0, nullptr, nullptr, nullptr, nullptr);
    static int32_t calls = 0;
    static uint32_t goOn = 1;
    static const int32_t owner = 0x5a17;
    calls = 0;
    VQRegisterHook(
        root, "Mouse",
        [](void*, intptr_t, intptr_t drawer, CVQStatus*) -> int32_t {
            ++calls;
            reinterpret_cast<IVQDrawer*>(drawer)->m_nGoOn = goOn;
            return 0;
        },
        nullptr, static_cast<int32_t>(GetHash("RTDMouse")), VQH_PAINT, &owner, Context(0));
    for (const uint32_t word : {0u, 1u}) {
        SCOPED_TRACE(word);
        goOn = word;
        const double h0 = L(area, 1, 0);
        const int32_t before = calls;
        Drag(area, POINT{p.left + 50, p.top + 50}, POINT{p.left + 80, p.top + 50});
        EXPECT_GE(calls - before, 3) << "the hook saw the drag";
        EXPECT_EQ(L(area, 1, 0) == h0, word == 0) << "panned only when the hook let it go on";
    }
}

TEST_F(AreaInputTest, RotationTiltStopsAtItsLimitAndTurnsBackAtOnce) {
    CVQVar area = ShownArea("Spectrum", {NewSpectrum()});
    area["ActTool"] = "3D";
    area["3D"]["Fi2"] = 0.5;
    const RECT p = LaidOut(area)->m_rcPlot;
    const POINT start{p.left + 10, p.top + 5};
    Mouse(area, WM_LBUTTONDOWN, start);
    Mouse(area, WM_MOUSEMOVE, POINT{start.x, p.bottom + 400});  // far past the upper limit
    const double top = 3.1459 / 2 - 0.05 - 3.1459 / 6;
    EXPECT_NEAR(static_cast<double>(area["3D"]["Fi2"]), top, 1e-12);
    Mouse(area, WM_MOUSEMOVE, POINT{start.x, p.bottom + 390});
    EXPECT_LT(static_cast<double>(area["3D"]["Fi2"]), top);
    Mouse(area, WM_LBUTTONUP, POINT{start.x, p.bottom + 390});
}

TEST_F(AreaInputTest, ThePressOutsideThePlotNeverReachesTheTool) {
    CVQVar area = ShownArea("Spectrum", {NewSpectrum()});
    area["ActTool"] = "Shift";
    const double h0 = L(area, 1, 0);
    const RECT p = LaidOut(area)->m_rcPlot;
    Drag(area, POINT{p.left - 5, p.bottom + 5}, POINT{p.left + 60, p.top + 20});
    EXPECT_DOUBLE_EQ(L(area, 1, 0), h0);
    // A drag that begins inside keeps reaching the tool outside the plot.
    Drag(area, POINT{p.left + 10, p.top + 10}, POINT{p.right + 40, p.top + 10});
    EXPECT_NE(L(area, 1, 0), h0);
}

// A double-line cursor on a spectrum: grabbing, dragging and stepping with the keys.
TEST_F(AreaInputTest, CursorDragAndArrowKeysMoveTheCursorValues) {
    const int32_t id = NewSpectrum();
    CVQVar area = ShownArea("Spectrum", {id});
    area["ActTool"] = "Double";
    areas->SetCursor(static_cast<int32_t>(GetHash("Spectr")), VQI_CURSOR_DOUBLE, Context(0));
    EXPECT_EQ(static_cast<int32_t>(area["CursorTool"]), static_cast<int32_t>(area["ActTool"]));
    CVQVar x = Data()["Cursors"]["Spectr"]["Values"][VQI_CURSOR_DOUBLE][Key("A")];
    x[0] = 120.0;
    x[1] = 160.0;
    auto drawer = LaidOut(area);
    const RECT p = drawer->m_rcPlot;
    const int32_t line0 = drawer->ValueToPixel(120.0, 0);
    const int32_t y = p.bottom - 20;  // below the handle strip: the nearer line is grabbed
    Drag(area, POINT{line0 + 1, y}, POINT{line0 + 31, y});
    const double moved = drawer->PixelToValue(line0 + 31, 0);
    EXPECT_NEAR(static_cast<double>(x[0]), moved, 1e-9);
    EXPECT_DOUBLE_EQ(static_cast<double>(x[1]), 160.0);

    // The top strip grabs both lines.
    const int32_t middle = (drawer->ValueToPixel(x[0], 0) + drawer->ValueToPixel(160.0, 0)) / 2;
    const double before0 = x[0];
    Drag(area, POINT{middle, p.top + 3}, POINT{middle + 10, p.top + 3});
    const double shift = drawer->PixelToValue(middle + 10, 0) - drawer->PixelToValue(middle, 0);
    EXPECT_NEAR(static_cast<double>(x[0]), before0 + shift, 1e-9);
    EXPECT_NEAR(static_cast<double>(x[1]), 160.0 + shift, 1e-9);

    // Keys step to the neighbouring data points (the axis runs 100, 102, ...).
    x[0] = 120.0;
    x[1] = 160.0;
    Mouse(area, WM_LBUTTONDOWN, POINT{drawer->ValueToPixel(120.0, 0), y});  // grabs line 0
    Mouse(area, WM_LBUTTONUP, POINT{drawer->ValueToPixel(120.0, 0), y});
    areas->SendCursorKey(&area, wnd, WM_KEYDOWN, VK_RIGHT, Context(0));
    EXPECT_DOUBLE_EQ(static_cast<double>(x[0]), 122.0);
    areas->SendCursorKey(&area, wnd, WM_KEYDOWN, VK_LEFT, Context(0));
    areas->SendCursorKey(&area, wnd, WM_KEYDOWN, VK_LEFT, Context(0));
    EXPECT_DOUBLE_EQ(static_cast<double>(x[0]), 118.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(x[1]), 160.0);
    // Past the last point a step is ignored.
    x[0] = 198.0;
    areas->SendCursorKey(&area, wnd, WM_KEYDOWN, VK_RIGHT, Context(0));
    EXPECT_DOUBLE_EQ(static_cast<double>(x[0]), 198.0);
}

// A map's colour range (slot 1 with bit 0x40) is a double line whose
// positions stay under the axis type "Spectr", whatever type the shown
// data's axis has: the same range moves for data in any unit.
TEST_F(AreaInputTest, AMapRangeKeepsItsPositionsUnderTheSpectralType) {
    const int32_t id = NewSpectrum();
    CVQVar area = ShownArea("Spectrum", {id});
    area["ActTool"] = "Double";
    areas->SetCursor(Key("Map"), 0x41, Context(0));
    const CVQVar slot = Data()["Cursors"]["Map"]["Values"][1];
    CVQVar x = slot[Key("Spectr")];
    x[0] = 120.0;
    x[1] = 160.0;
    auto drawer = LaidOut(area);
    const int32_t y = drawer->m_rcPlot.bottom - 20;
    for (const char* type : {"", "Wavelength", "Raman Shift"}) {
        SCOPED_TRACE(type);
        if (*type)
            Doc(id)["Matrix"]["Axis"][1]["Type"] = type;
        else
            Doc(id)["Matrix"]["Axis"][1]["Type"].Remove(1);
        const double before = x[0];
        const int32_t line0 = drawer->ValueToPixel(before, 0);
        Drag(area, POINT{line0 + 1, y}, POINT{line0 + 21, y});
        EXPECT_NEAR(static_cast<double>(x[0]), drawer->PixelToValue(line0 + 21, 0), 1e-9);
        EXPECT_DOUBLE_EQ(static_cast<double>(x[1]), 160.0);
        EXPECT_FALSE(slot[Key(*type ? type : "A")].Exists()) << "nothing under the axis' own type";
        EXPECT_FALSE(Data()["Cursors"]["Map"]["Values"][0x41].Exists());
    }
}

// The window asks for the pointer's shape before every move, also while the
// button is held; the line grabbed at the press is the one that follows the
// pointer, however near it passes the other line.
TEST_F(AreaInputTest, ACursorDragKeepsTheGrabbedLineThroughTheCursorQuestions) {
    const int32_t id = NewSpectrum();
    CVQVar area = ShownArea("Spectrum", {id});
    area["ActTool"] = "Double";
    areas->SetCursor(static_cast<int32_t>(GetHash("Spectr")), VQI_CURSOR_DOUBLE, Context(0));
    CVQVar x = Data()["Cursors"]["Spectr"]["Values"][VQI_CURSOR_DOUBLE][Key("A")];
    auto drawer = LaidOut(area);
    const int32_t y = drawer->m_rcPlot.bottom - 20;
    struct Case {
        double grab, other;  // values of the grabbed line and of the other one
        int32_t grabbed;     // index of the grabbed line
    };
    for (const Case c : {Case{120.0, 160.0, 0}, Case{160.0, 120.0, 1}}) {
        x[c.grabbed] = c.grab;
        x[1 - c.grabbed] = c.other;
        const int32_t from = drawer->ValueToPixel(c.grab, 0);
        const int32_t to = drawer->ValueToPixel(c.other, 0);
        Mouse(area, WM_SETCURSOR, POINT{from, y});
        Mouse(area, WM_LBUTTONDOWN, POINT{from, y});
        // Steps past the middle and beyond the other line.
        const int32_t steps[] = {from + (to - from) / 4, from + 3 * (to - from) / 4,
                                 to + (to - from) / 4};
        for (const int32_t at : steps) {
            Mouse(area, WM_SETCURSOR, POINT{at, y});
            Mouse(area, WM_MOUSEMOVE, POINT{at, y});
            EXPECT_NEAR(static_cast<double>(x[c.grabbed]), drawer->PixelToValue(at, 0), 1e-9)
                << "line " << c.grabbed << " at pixel " << at;
            EXPECT_DOUBLE_EQ(static_cast<double>(x[1 - c.grabbed]), c.other);
        }
        Mouse(area, WM_LBUTTONUP, POINT{steps[2], y});
    }
}

TEST_F(AreaInputTest, RectangleCursorOnAMapDragsCornersAndTheWhole) {
    CVQVar area = ShownArea("Map", {NewMapDoc()}, VQAS_RASTER | 0x800000);
    area["ActTool"] = "Rect";
    areas->SetCursor(static_cast<int32_t>(GetHash("Probe")), VQI_CURSOR_RECT, Context(0));
    CVQVar w = Data()["Cursors"]["Probe"]["Values"][VQI_CURSOR_RECT];
    CVQVar x = w[Key("X")], y = w[Key("Y")];
    x[0] = 10.0, x[1] = 30.0, y[0] = 5.0, y[1] = 15.0;
    auto drawer = LaidOut(area);
    const POINT corner{drawer->ValueToPixel(30.0, 0), drawer->ValueToPixel(15.0, 1)};
    Drag(area, corner, POINT{corner.x + 20, corner.y});
    EXPECT_NEAR(static_cast<double>(x[1]), drawer->PixelToValue(corner.x + 20, 0), 1e-9);
    EXPECT_DOUBLE_EQ(static_cast<double>(x[0]), 10.0);
    const POINT inside{drawer->ValueToPixel(20.0, 0), drawer->ValueToPixel(10.0, 1)};
    const double width = static_cast<double>(x[1]) - 10.0;
    Drag(area, inside, POINT{inside.x - 30, inside.y});
    const double d = drawer->PixelToValue(inside.x - 30, 0) - drawer->PixelToValue(inside.x, 0);
    EXPECT_NEAR(static_cast<double>(x[0]), 10.0 + d, 1e-9);
    EXPECT_NEAR(static_cast<double>(x[1]) - static_cast<double>(x[0]), width, 1e-9);
}

TEST_F(AreaInputTest, RemovingPolygonVerticesFromThePopUpCommands) {
    CVQVar area = ShownArea("Map", {NewSpectrum()});
    Data()["MouseArea"] = area.GetID();
    area["Cursor"] = static_cast<int32_t>(GetHash("Acq"));
    CVQVar cursor = Data()["Cursors"]["Acq"];
    cursor["ActIndex"] = VQI_CURSOR_POINTS;
    CVQVar points = cursor["Values"][VQI_CURSOR_POINTS]["Points"];
    for (int32_t i = 0; i < 4; ++i)
        points[i].SetPoint(VQPoint{static_cast<float>(i), static_cast<float>(i)});
    areas->OperCursor(0, 1, Context(0));
    ASSERT_EQ(points.GetSize(), 3);
    EXPECT_FLOAT_EQ(points[1].GetPoint().x, 2.0f);
    areas->OperCursor(0, 7, Context(0));  // past the last vertex: nothing
    EXPECT_EQ(points.GetSize(), 3);
    areas->OperCursor(1, 0, Context(0));
    EXPECT_EQ(points.GetSize(), 0);
}

// A cursor that belongs to one data keeps its vertices with that data: the
// pop-up's commands remove them there, where the tool and the painter read.
TEST_F(AreaInputTest, RemovingVerticesOfACursorKeptWithItsData) {
    const int32_t id = NewSpectrum();
    CVQVar area = ShownArea("Map", {id});
    Data()["MouseArea"] = area.GetID();
    const int32_t key = static_cast<int32_t>(GetHash("Probe"));
    area["Cursor"] = key;
    CVQVar cursor = Data()["Cursors"][key];
    cursor["ActIndex"] = VQI_CURSOR_POLY;
    cursor["DataMode"] = 0x10000000;
    cursor["DataID"] = id;
    CVQVar points = Doc(id)["Cursor"][key]["Values"][VQI_CURSOR_POLY]["Points"];
    for (int32_t i = 0; i < 4; ++i)
        points[i].SetPoint(VQPoint{static_cast<float>(i), static_cast<float>(i)});
    areas->OperCursor(0, 1, Context(0));
    ASSERT_EQ(points.GetSize(), 3);
    EXPECT_FLOAT_EQ(points[1].GetPoint().x, 2.0f);
    areas->OperCursor(1, 0, Context(0));
    EXPECT_EQ(points.GetSize(), 0);
    EXPECT_FALSE(cursor["Values"].Exists());
}

// Choosing a cursor writes the active area's cursor and tool and the
// cursor's slot and tool; the area under the mouse keeps its own, and each
// cursor keeps its slot when the area turns to another cursor and back.
TEST_F(AreaInputTest, ChoosingACursorMarksTheActiveAreaAndKeepsEachCursorsSlot) {
    const CVQVar active = Area("Active"), hovered = Area("Hovered");
    Data()["ActArea"] = active.GetID();
    Data()["MouseArea"] = hovered.GetID();
    active["ActTool"] = static_cast<int32_t>(GetHash("Double"));
    hovered["ActTool"] = static_cast<int32_t>(GetHash("Points"));
    hovered["Cursor"] = Key("Acq");
    EXPECT_EQ(areas->SetCursor(Key("Probe"), VQI_CURSOR_DOUBLE, Context(0)), 0);
    EXPECT_EQ(static_cast<int32_t>(active["Cursor"]), Key("Probe"));
    EXPECT_EQ(static_cast<int32_t>(active["CursorTool"]), static_cast<int32_t>(GetHash("Double")));
    const CVQVar probe = Data()["Cursors"]["Probe"];
    EXPECT_EQ(static_cast<int32_t>(probe["ActIndex"]), VQI_CURSOR_DOUBLE);
    EXPECT_EQ(static_cast<int32_t>(probe["ActTool"]), static_cast<int32_t>(GetHash("Double")));
    EXPECT_EQ(static_cast<int32_t>(hovered["Cursor"]), Key("Acq"));
    EXPECT_FALSE(hovered["CursorTool"].Exists());

    // A map cursor's spectral slot, then another cursor: "Probe" keeps its slot.
    areas->SetCursor(Key("Map"), 0x41, Context(0));
    EXPECT_EQ(static_cast<int32_t>(Data()["Cursors"]["Map"]["ActIndex"]), 0x41);
    EXPECT_EQ(static_cast<int32_t>(active["Cursor"]), Key("Map"));
    EXPECT_EQ(static_cast<int32_t>(probe["ActIndex"]), VQI_CURSOR_DOUBLE);
}

// The pop-up's commands act on the cursor of the area under the mouse: over
// an area that has none they remove nothing of another area's cursor.
TEST_F(AreaInputTest, RemovingVerticesOverAnAreaWithoutACursorKeepsEveryCursor) {
    const CVQVar withCursor = Area("WithCursor"), without = Area("Without");
    withCursor["Cursor"] = Key("Acq");
    const CVQVar cursor = Data()["Cursors"]["Acq"];
    cursor["ActIndex"] = VQI_CURSOR_POINTS;
    const CVQVar points = cursor["Values"][VQI_CURSOR_POINTS]["Points"];
    for (int32_t i = 0; i < 3; ++i) points[i].SetPoint(VQPoint{static_cast<float>(i), 1.0f});
    for (const bool mouseAreaKnown : {true, false}) {
        SCOPED_TRACE(mouseAreaKnown);
        if (mouseAreaKnown)
            Data()["MouseArea"] = without.GetID();
        else
            Data()["MouseArea"].Remove(1);
        areas->OperCursor(0, 1, Context(0));
        areas->OperCursor(1, 0, Context(0));
        EXPECT_EQ(points.GetSize(), 3);
        EXPECT_FALSE(without["Cursor"].Exists());
    }
}

// Records the entries and commands a menu builder declares.
struct MenuRecorder final : IVQWidger {
    struct Declared {
        int32_t kind;
        uint32_t flags;
        int32_t node;
    };
    struct Command {
        void* object;
        VQCommandProc method;
        int32_t p1, p2, key;
    };
    std::vector<Declared> widgets;
    std::vector<Command> commands;
    int32_t AddWidget(int32_t kind, const void*, CVQVar* node, uint32_t flags, int32_t, int32_t,
                      const char*, const void*) override {
        widgets.push_back({kind, flags, node ? node->GetID() : 0});
        return 0;
    }
    int32_t SetCommand(void* object, VQCommandProc method, int32_t p1, int32_t p2,
                       int32_t key) override {
        commands.push_back({object, method, p1, p2, key});
        return 0;
    }
    int32_t SetProperty(int32_t, double, double) override { return 0; }
};

// The menu opens for the vertex the pointer rested on; passing over another
// vertex on the way to the menu does not change what "Remove" removes.
TEST_F(AreaInputTest, RemoveFromTheMenuTakesTheVertexTheMenuWasOpenedFor) {
    auto widger = std::make_unique<CVQWidger>(*root, *root->Contexts());
    widger->RegisterCalls();
    VQViewLinks links;
    VQAddPopupLinks(links);
    areas->SetLinks(links);

    CVQVar area = ShownArea("Map", {NewMapDoc()}, VQAS_RASTER | 0x800000);
    Data()["MouseArea"] = area.GetID();
    area["ActTool"] = "Points";
    areas->SetCursor(Key("Acq"), VQI_CURSOR_POINTS, Context(0));
    CVQVar points = Data()["Cursors"]["Acq"]["Values"][VQI_CURSOR_POINTS]["Points"];
    const float xs[] = {5, 15, 25, 35};
    for (int32_t i = 0; i < 4; ++i) points[i].SetPoint(VQPoint{xs[i], 10.0f});
    auto drawer = LaidOut(area);
    const auto vertex = [&](int32_t i) {
        return POINT{drawer->ValueToPixel(xs[i], 0), drawer->ValueToPixel(10.0, 1)};
    };
    widger->Pass().SetHoverTest(0);
    Mouse(area, WM_SETCURSOR, vertex(2));  // the menu is asked for vertex 2
    widger->Pass().SetHoverTest(1);
    Mouse(area, WM_SETCURSOR, vertex(3));  // on the way to the menu

    MenuRecorder menu;
    areas->BuildCursorMenu(&menu, Context(0));
    const int32_t removeKey =
        VQMainCommandKey("&CVQMouser::OperCursor,GetParam_(0),GetParam_(pWidger->m_InsParam)");
    const auto remove = std::find_if(menu.commands.begin(), menu.commands.end(),
                                     [&](const auto& c) { return c.key == removeKey; });
    ASSERT_NE(remove, menu.commands.end());
    EXPECT_EQ(remove->p2, 2);
    remove->method(remove->object, remove->p1, remove->p2, Context(0));
    ASSERT_EQ(points.GetSize(), 3);
    EXPECT_FLOAT_EQ(points[2].GetPoint().x, 35.0f);

    areas->SetLinks(VQViewLinks{});
    widger.reset();
}

// The cursor part of the area menu, declared in order: the popup, "Remove"
// and "Remove All" with their commands and rows, and "Show index" with its
// check box, greyed unless the active slot is a point list.
TEST_F(AreaInputTest, TheCursorMenuDeclaresItsItemsAndRowsInOrder) {
    struct Lines final : IVQWidger {
        std::vector<std::string> lines;
        static std::string Hex(uint32_t v) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%X", v);
            return text;
        }
        int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t value,
                          int32_t, const char*, const void*) override {
            std::string line = std::to_string(kind) + " " + Hex(flags) + " " + std::to_string(value);
            if (text) line += " " + std::string(static_cast<const char*>(text));
            if (node) line += " @";
            lines.push_back(line);
            return 0;
        }
        int32_t SetCommand(void* object, VQCommandProc method, int32_t p1, int32_t p2,
                           int32_t key) override {
            lines.push_back(std::string("command ") + (object && method ? "set " : "none ") +
                            std::to_string(p1) + " " + std::to_string(p2) + " " + Hex(static_cast<uint32_t>(key)));
            return 0;
        }
        int32_t SetProperty(int32_t code, double a, double) override {
            lines.push_back("property " + std::to_string(code) + " " +
                            Hex(static_cast<uint32_t>(static_cast<int64_t>(a))));
            return 0;
        }
    };
    const CVQVar area = Area("Menu");
    Data()["MouseArea"] = area.GetID();
    area["Cursor"] = Key("Acq");
    const auto row = [](uint32_t layout, const std::string& text, const std::string& inner) {
        return std::vector<std::string>{"1 0x0 0",  "property 15 " + Lines::Hex(VQ_MAIN_OWNER + layout),
                                        "6 0x40000002 100", "1 0x0 0", inner, "32 0x2 0", "2 0x0 0",
                                        "5 0x10000 0 " + text, "2 0x0 0"};
    };
    const auto key = [](const char* command) { return Lines::Hex(static_cast<uint32_t>(VQMainCommandKey(command))); };
    for (const int32_t slot : {VQI_CURSOR_POINTS, VQI_CURSOR_POLY}) {
        SCOPED_TRACE(slot);
        Data()["Cursors"]["Acq"]["ActIndex"] = slot;
        const std::string hidden = slot == VQI_CURSOR_POINTS ? "0x0" : "0x100";
        const std::string checked = slot == VQI_CURSOR_POINTS ? "0x200000" : "0x200100";
        std::vector<std::string> expected{"19 0x101000 1", "1 0x0 0", "28 0x0 0 Remove",
                                          "command set 0 0 " +
                                              key("&CVQMouser::OperCursor,GetParam_(0),GetParam_(pWidger->m_InsParam)")};
        for (const auto& line : row(0x57C, "Remove", "5 0x200000 0")) expected.push_back(line);
        expected.push_back("28 0x0 0 Remove All");
        expected.push_back("command set 1 0 " + key("&CVQMouser::OperCursor,GetParam_(1),GetParam_()"));
        for (const auto& line : row(0x57D, "Remove All", "5 0x200000 0")) expected.push_back(line);
        expected.push_back("property 13 0x400000");
        expected.push_back("property 13 0x800000");
        expected.push_back("39 " + hidden + " 1 Show index @");
        expected.push_back("command none 0 0 " + Lines::Hex(VQ_MAIN_OWNER));
        for (const auto& line : row(0x580, "Show index", "9 " + checked + " 1 @")) expected.push_back(line);
        expected.push_back("2 0x0 0");
        Lines menu;
        areas->BuildCursorMenu(&menu, Context(0));
        EXPECT_EQ(menu.lines, expected);
    }
}

// "Show index" is declared for every kind, bound to the active slot's
// "ShowMode", and hidden unless the slot is a point list. "Remove" past the
// last vertex keeps them all; "Remove All" takes the vertex list only.
TEST_F(AreaInputTest, TheCursorMenuShowsVertexNumbersOnlyForPointListsAndRemoves) {
    const CVQVar area = Area("Menu");
    Data()["ActArea"] = area.GetID();
    Data()["MouseArea"] = area.GetID();
    area["ActTool"] = static_cast<int32_t>(GetHash("Points"));
    const CVQVar cursor = Data()["Cursors"]["Acq"];
    for (const int32_t slot : {VQI_CURSOR_CUSTOM, VQI_CURSOR_POINTS, VQI_CURSOR_POLY}) {
        areas->SetCursor(Key("Acq"), slot, Context(0));
        const CVQVar showMode = cursor["Values"][slot]["ShowMode"];
        showMode = 0;
        MenuRecorder menu;
        areas->BuildCursorMenu(&menu, Context(0));
        const bool shown = slot == VQI_CURSOR_POINTS;
        int32_t bound = 0;
        for (const auto& w : menu.widgets) {
            if (w.kind != VQW_KIND_CHECK_ENTRY && w.kind != VQW_KIND_CHECK) continue;
            ++bound;
            EXPECT_EQ(w.node, showMode.GetID()) << slot;
            EXPECT_EQ((w.flags & 0x100) == 0, shown) << slot;
        }
        EXPECT_EQ(bound, 2) << slot;
    }

    CVQVar points = cursor["Values"][VQI_CURSOR_POLY]["Points"];
    for (int32_t i = 0; i < 3; ++i) points[i].SetPoint(VQPoint{static_cast<float>(i), 1.0f});
    MenuRecorder menu;
    areas->BuildCursorMenu(&menu, Context(0));
    const auto run = [&](int32_t key, int32_t vertex) {
        for (const auto& c : menu.commands)
            if (c.key == key && c.method) {
                c.method(c.object, c.p1, vertex < 0 ? c.p2 : vertex, Context(0));
                return true;
            }
        return false;
    };
    const int32_t removeKey =
        VQMainCommandKey("&CVQMouser::OperCursor,GetParam_(0),GetParam_(pWidger->m_InsParam)");
    ASSERT_TRUE(run(removeKey, 3));
    EXPECT_EQ(points.GetSize(), 3);
    ASSERT_TRUE(run(VQMainCommandKey("&CVQMouser::OperCursor,GetParam_(1),GetParam_()"), -1));
    EXPECT_FALSE(points.Exists());
    EXPECT_EQ(static_cast<int32_t>(cursor["ActIndex"]), VQI_CURSOR_POLY);
    EXPECT_TRUE(cursor["Values"][VQI_CURSOR_POLY]["ShowMode"].Exists());
}

// The menu's "Show index" of a cursor kept with its data switches the
// vertex numbers there, where the painter reads them.
TEST_F(AreaInputTest, ShowIndexOfACursorKeptWithItsDataIsBoundThere) {
    const int32_t id = NewSpectrum();
    CVQVar area = ShownArea("Map", {id});
    Data()["MouseArea"] = area.GetID();
    const int32_t key = static_cast<int32_t>(GetHash("Acq"));
    area["Cursor"] = key;
    CVQVar cursor = Data()["Cursors"][key];
    cursor["ActIndex"] = VQI_CURSOR_POINTS;
    cursor["DataMode"] = 0x10000000;
    cursor["DataID"] = id;
    const CVQVar showMode = Doc(id)["Cursor"][key]["Values"][VQI_CURSOR_POINTS]["ShowMode"];
    showMode = 0;
    // Keeps the nodes the check boxes are bound to, to switch them as a click would.
    struct Checks final : IVQWidger {
        std::vector<CVQVar> nodes;
        std::vector<uint32_t> flags;
        int32_t AddWidget(int32_t kind, const void*, CVQVar* node, uint32_t f, int32_t, int32_t,
                          const char*, const void*) override {
            if ((kind == VQW_KIND_CHECK_ENTRY || kind == VQW_KIND_CHECK) && node) {
                nodes.push_back(*node);
                flags.push_back(f);
            }
            return 0;
        }
        int32_t SetCommand(void*, VQCommandProc, int32_t, int32_t, int32_t) override { return 0; }
        int32_t SetProperty(int32_t, double, double) override { return 0; }
    } menu;
    areas->BuildCursorMenu(&menu, Context(0));
    ASSERT_EQ(menu.nodes.size(), 2u);
    for (size_t i = 0; i < menu.nodes.size(); ++i) {
        EXPECT_EQ(menu.flags[i] & 0x100, 0u) << i;
        showMode = 0;
        menu.nodes[i] = 1;
        EXPECT_EQ(showMode.Get(0), 1) << i;
    }
    EXPECT_FALSE(cursor["Values"].Exists()) << "nothing written beside the data";
}

TEST_F(AreaInputTest, ToolBarGivesAnAreaWithoutToolItsFirstOfferedTool) {
    struct Recorder final : IVQWidger {
        std::vector<std::string> names;
        std::vector<int32_t> keys;
        int32_t AddWidget(int32_t kind, const void*, CVQVar*, uint32_t, int32_t, int32_t,
                          const char* image, const void*) override {
            if (kind == 11) names.push_back(image ? image : "");
            return 0;
        }
        int32_t SetCommand(void*, VQCommandProc, int32_t, int32_t, int32_t key) override {
            keys.push_back(key);
            return 0;
        }
        int32_t SetProperty(int32_t, double, double) override { return 0; }
    };
    // A map of spectra: the probe cursors come first.
    CVQVar map = ShownArea("Map", {NewMapDoc()}, VQAS_RASTER | 0x800000);
    Recorder recorder;
    areas->BuildMouseTools(&recorder, Context(0));
    ASSERT_FALSE(recorder.names.empty());
    EXPECT_EQ(recorder.names.front(), "Point");
    EXPECT_EQ(static_cast<int32_t>(map["ActTool"]), Key("Point"));
    EXPECT_EQ(static_cast<int32_t>(map["Cursor"]), Key("Probe"));
    EXPECT_EQ(static_cast<int32_t>(Data()["Cursors"]["Probe"]["ActIndex"]), VQI_CURSOR_POINT);
    EXPECT_EQ(recorder.keys.front(),
              VQMainCommandKey("&CVQMouser::SetCursor,GetHash(\"Probe\"),VQI_CURSOR_POINT"));
    EXPECT_EQ(recorder.names.back(), "Graph");
    // A logarithmic vertical axis gets no intensity tool.
    map["Axis"]["Style"] = static_cast<int32_t>(0x80000000u);
    Recorder log;
    areas->BuildMouseTools(&log, Context(0));
    EXPECT_EQ(std::count(log.names.begin(), log.names.end(), "Intens"), 0);
    EXPECT_EQ(std::count(recorder.names.begin(), recorder.names.end(), "Intens"), 1);
}

// The buttons each area style offers, in the bar's order; the first one
// becomes the tool of an area that has none, and a cursor button makes its
// cursor current too.
TEST_F(AreaInputTest, TheToolBarOffersTheButtonsOfTheAreasStyleInOrder) {
    struct Names final : IVQWidger {
        std::string names;
        int32_t AddWidget(int32_t kind, const void*, CVQVar*, uint32_t, int32_t, int32_t,
                          const char* image, const void*) override {
            if (kind == 11) names += std::string(image ? image : "") + ";";
            return 0;
        }
        int32_t SetCommand(void*, VQCommandProc, int32_t, int32_t, int32_t) override { return 0; }
        int32_t SetProperty(int32_t, double, double) override { return 0; }
    };
    CVQVar area = ShownArea("Spectrum", {NewSpectrum()});
    const bool newVersion =
        root->RootCall(VQR_VERSION, Context(0), 0, 0, nullptr, nullptr, nullptr, nullptr) >= 1;
    const std::string profile = newVersion ? "Length1;" : "Profile;Length;";
    struct Case {
        const char* what;
        uint32_t style, axisStyle;
        std::string names;
        const char* cursor;  // the cursor the first button makes current, null for none
        int32_t index;
    };
    const Case cases[] = {
        {"one spectrum", 0x300000, 0,
         "Line;Double;Point;Int;Zoom;Intens;Shift;MathPl;MathMp;Pen;Spike;Graph;", "Spectr",
         VQI_CURSOR_LINE},
        {"a map shown as spectra", 0xA00001, 0, "Line;Double;Int;Zoom;Intens;Shift;Graph;", "Probe",
         VQI_CURSOR_POINT},
        {"spectra of a colour map", 0x600001, 0,
         "Red;Green;Blue;Line;Point;Int;Zoom;Intens;Shift;Graph;", "Map", 64},
        {"spectra on a logarithmic axis", 0x300000, 0x80000000u,
         "Line;Double;Point;Int;Zoom;MathPl;MathMp;Pen;Spike;Graph;", "Spectr", VQI_CURSOR_LINE},
        {"an image of one spectrum", 0x100001, 0,
         "Zoom;Intens;Shift;MathPl;MathMp;Pen;Spike;" + profile + "Graph;", nullptr, 0},
        {"an image on a logarithmic colour scale", 0x1, 0x80000000u,
         "Zoom;Shift;Spike;" + profile + "Graph;", nullptr, 0},
        {"an acquisition image", 0x8000001, 0,
         "RectM;CycleM;Custom;Horz;Vert;Angle;Points;Zoom;Intens;Shift;Spike;" + profile + "Graph;",
         "Acq", VQI_CURSOR_RECT},
        {"a 3-D view", 0x2, 0, "Intens;3D;Graph;", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        area["Style"] = static_cast<int32_t>(c.style);
        area["Axis"]["Style"] = static_cast<int32_t>(c.axisStyle);
        area["ActTool"] = 0;
        area["Cursor"].Remove(1);
        Names w;
        areas->BuildMouseTools(&w, Context(0));
        EXPECT_EQ(w.names, c.names);
        const std::string first = c.names.substr(0, c.names.find(';'));
        // The first button's key is its tool's: "Line" of a map is the "Point" tool.
        const char* tool = first == "Line" && c.cursor == std::string_view("Probe") ? "Point" : first.c_str();
        EXPECT_EQ(static_cast<int32_t>(area["ActTool"]), Key(tool));
        EXPECT_EQ(area["Cursor"].Exists(), c.cursor != nullptr);
        if (!c.cursor) continue;
        EXPECT_EQ(static_cast<int32_t>(area["Cursor"]), Key(c.cursor));
        EXPECT_EQ(static_cast<int32_t>(Data()["Cursors"][Key(c.cursor)]["ActIndex"]), c.index);
    }
}

// Spectra stacked in bands of the plot: the rectangle is read in the band
// of the data under the pointer and widened to the whole plot, so the
// picked range fills the band again after the zoom.
TEST_F(AreaInputTest, ZoomOverStackedSpectraScalesThePickedRangeToTheBand) {
    CVQVar area = ShownArea("Spectrum", {NewSpectrum(), NewSpectrum()}, VQAS_SEVERAL);
    area["StackMode"] = 1;  // the bands overlap by half
    area["ActTool"] = "Zoom";
    Pass();
    RECT p = LaidOut(area)->m_rcPlot;
    const POINT a{p.left + 30, p.top + 10}, b{p.left + 130, p.top + 40};
    Mouse(area, WM_LBUTTONDOWN, a);
    auto drawer = LaidOut(area);
    p = drawer->m_rcPlot;
    const RECT band = drawer->m_rcBand;
    ASSERT_LT(band.bottom - band.top, (p.bottom - p.top) * 3 / 4) << "the spectra are stacked";
    const double x0 = drawer->PixelToValue(a.x, 0), xc = drawer->PixelToValue(b.x, 0);
    const double y0 = drawer->PixelToValue(a.y, 1), yc = drawer->PixelToValue(b.y, 1);
    const double lo = std::min(x0, xc), hi = std::max(x0, xc);
    const double blo = std::min(y0, yc), bhi = std::max(y0, yc);
    const double width = p.right - p.left, height = p.bottom - p.top;
    Mouse(area, WM_MOUSEMOVE, b);
    Mouse(area, WM_LBUTTONUP, b);
    EXPECT_NEAR(L(area, 1, 0), lo + (hi - lo) * (band.left - p.left) / width, 1e-9);
    EXPECT_NEAR(L(area, 1, 1), lo + (hi - lo) * (band.right - p.left) / width, 1e-9);
    EXPECT_NEAR(L(area, 0, 0), blo + (bhi - blo) * (band.bottom - p.bottom) / -height, 1e-9);
    EXPECT_NEAR(L(area, 0, 1), blo + (bhi - blo) * (band.top - p.bottom) / -height, 1e-9);
    EXPECT_EQ(static_cast<int32_t>(area["Axis"]["Mode"]) & 3, 3);
}

// A zoom keeps each axis's own direction whichever way the rectangle is
// dragged: limits that run downward stay downward.
TEST_F(AreaInputTest, ZoomOnAFallingAxisGivesFallingLimitsFromEitherCorner) {
    CVQVar area = ShownArea("Spectrum", {NewSpectrum()});
    area["ActTool"] = "Zoom";
    for (const bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "dragged right to left" : "dragged left to right");
        const double h0 = L(area, 1, 0), h1 = L(area, 1, 1);
        area["Limits"][1][0] = std::max(h0, h1);
        area["Limits"][1][1] = std::min(h0, h1);
        area["Axis"]["Mode"] |= 2;
        Pass();
        auto drawer = LaidOut(area);
        ASSERT_GT(L(area, 1, 0), L(area, 1, 1));
        const RECT p = drawer->m_rcPlot;
        const POINT a{p.left + 20, p.top + 20}, b{p.left + 120, p.top + 90};
        const double xa = drawer->PixelToValue(a.x, 0), xb = drawer->PixelToValue(b.x, 0);
        ASSERT_GT(xa, xb) << "values fall to the right";
        if (backwards)
            Drag(area, b, a);
        else
            Drag(area, a, b);
        EXPECT_DOUBLE_EQ(L(area, 1, 0), xa);
        EXPECT_DOUBLE_EQ(L(area, 1, 1), xb);
        area["Limits"][1][0] = h0;
        area["Limits"][1][1] = h1;
    }
}

TEST_F(AreaInputTest, TheShiftButtonFollowsWhichMotorTheMouseMayMove) {
    struct Names final : IVQWidger {
        std::vector<std::string> names;
        int32_t AddWidget(int32_t kind, const void*, CVQVar*, uint32_t, int32_t, int32_t,
                          const char* image, const void*) override {
            if (kind == 11) names.push_back(image ? image : "");
            return 0;
        }
        int32_t SetCommand(void*, VQCommandProc, int32_t, int32_t, int32_t) override { return 0; }
        int32_t SetProperty(int32_t, double, double) override { return 0; }
    };
    ShownArea("Spectrum", {NewSpectrum()});
    const CVQVar config = *Context(0)->m_pConfigVars;
    config["Hardware"]["Selectors"]["Spectro"] = 7;
    config["Hardware"]["Selectors"]["XT"] = 9;
    config["Common"]["MotorPos"][7][0] = 2;
    config["Common"]["MotorPos"][9][0] = 1;
    const CVQVar spectroMode = config["Hardware"]["Motors"]["Spectro"][2]["Mode"];
    const CVQVar stageMode = config["Hardware"]["Motors"]["XT"][1]["Mode"];
    auto shiftButton = [&](uint32_t state) {
        root->Runner().m_StateFlags = state;
        Names w;
        areas->BuildMouseTools(&w, Context(0));
        std::string shift;
        for (const auto& n : w.names)
            if (n.rfind("Shift", 0) == 0) shift += n + ";";
        return shift;
    };
    struct Case {
        uint32_t state;
        int32_t spectro;  // -1: no mode node
        int32_t stage;
        const char* button;
    };
    const Case cases[] = {
        {0x5, -1, -1, "ShiftSp;"},       // a missing spectrometer mode: movable
        {0x1, -1, -1, "Shift;"},         // a missing stage mode: not movable
        {0x1, -1, 0, "ShiftIm;"},        //
        {0x5, 0x200000, 0, "ShiftIm;"},  // the spectrometer's motor is fixed
        {0x5, 0x200000, 1, "Shift;"},    // and so is the stage's
        {0x0, 0, 0, "Shift;"},           // nothing may move
    };
    for (const Case& c : cases) {
        spectroMode.Remove(1);
        stageMode.Remove(1);
        if (c.spectro >= 0) spectroMode = c.spectro;
        if (c.stage >= 0) stageMode = c.stage;
        EXPECT_EQ(shiftButton(c.state), c.button) << c.state << " " << c.spectro << " " << c.stage;
    }
    root->Runner().m_StateFlags = 0;
}

TEST_F(AreaInputTest, AreaUndoKeepsThirtyTwoStepsAndMergesRunsOfOneWidget) {
    CVQVar area = ShownArea("Spectrum", {NewSpectrum()});
    CVQVar limits = area["Limits"];
    CVQVar branch = Data()["BackUpAreas"][area.GetID()];
    areas->BackUpArea(0, 0, &limits, Context(0));
    EXPECT_FALSE(branch.Exists());  // area undo is off
    AreaUndoOn();
    // A run of edits by one edit field makes one step; another widget ends the run.
    for (int32_t i = 0; i < 3; ++i) areas->BackUpArea(5, 8, &limits, Context(0));
    EXPECT_EQ(branch["Copy"].GetSize(), 1);
    areas->BackUpArea(6, 8, &limits, Context(0));
    EXPECT_EQ(branch["Copy"].GetSize(), 2);
    EXPECT_EQ(static_cast<int32_t>(branch["ID"][0]), Key("Limits"));
    // A member named by an index is never backed up.
    CVQVar item = area[3];
    areas->BackUpArea(0, 0, &item, Context(0));
    EXPECT_EQ(branch["Copy"].GetSize(), 2);
    for (int32_t i = 0; i < 40; ++i) {
        area["Redraw"] = i;
        areas->BackUpArea(0, 0, &area, Context(0));
    }
    EXPECT_EQ(branch["Copy"].GetSize(), 32);
    EXPECT_EQ(static_cast<int32_t>(branch["Index"]), 32);
    EXPECT_EQ(static_cast<int32_t>(branch["Copy"][0]["Redraw"]), 8);
    // Undo saves the present state first, so redo returns to it.
    area["Redraw"] = 100;
    areas->RestoreArea(&area, -1, Context(0));
    EXPECT_EQ(static_cast<int32_t>(area["Redraw"]), 39);
    areas->RestoreArea(&area, 1, Context(0));  // a redo right after one undo
    EXPECT_EQ(static_cast<int32_t>(area["Redraw"]), 100);
    EXPECT_EQ(static_cast<int32_t>(branch["Index"]), 32);
    // Undo to the start, then redo steps forward through every change.
    for (int32_t i = 0; i < 40; ++i) areas->RestoreArea(&area, -1, Context(0));
    EXPECT_EQ(static_cast<int32_t>(branch["Index"]), -1);
    EXPECT_EQ(static_cast<int32_t>(area["Redraw"]), 8);
    areas->RestoreArea(&area, 1, Context(0));
    EXPECT_EQ(static_cast<int32_t>(branch["Index"]), 1);
    EXPECT_EQ(static_cast<int32_t>(area["Redraw"]), 9);
    for (int32_t i = 0; i < 40; ++i) areas->RestoreArea(&area, 1, Context(0));
    EXPECT_EQ(static_cast<int32_t>(area["Redraw"]), 100);
    EXPECT_GT(areas->StepBackUp(&area, -1, true, Context(0)), 0);
    EXPECT_EQ(areas->StepBackUp(&area, 1, false, Context(0)), E_FAIL);
    areas->DropBackUp(area.GetID(), Context(0));
    EXPECT_FALSE(branch.Exists());
}

// A run of one field's edits merges only on one area: the same field on
// another area is a step there and ends the run on the first.
TEST_F(AreaInputTest, AnEditOnAnotherAreaEndsARunOfTheSameField) {
    CVQVar first = ShownArea("First", {NewSpectrum()});
    CVQVar second = NewArea("Second", {NewSpectrum()});
    AreaUndoOn();
    CVQVar firstLimits = first["Limits"], secondLimits = second["Limits"];
    for (CVQVar* limits : {&firstLimits, &firstLimits, &secondLimits, &firstLimits})
        areas->BackUpArea(5, 16, limits, Context(0));
    EXPECT_EQ(Data()["BackUpAreas"][first.GetID()]["Copy"].GetSize(), 2);
    EXPECT_EQ(Data()["BackUpAreas"][second.GetID()]["Copy"].GetSize(), 1);
}

TEST_F(AreaInputTest, TheRootsBackUpOfTheActiveAreaEndsARunOfTheFirstWidget) {
    CVQVar area = ShownArea("Spectrum", {NewSpectrum()});
    AreaUndoOn();
    Data()["ActArea"] = area.GetID();
    CVQVar branch = Data()["BackUpAreas"][area.GetID()];
    root->RootCall(VQR_UNDO, Context(0), 5, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(branch["Copy"].GetSize(), 1);
    // The edit field at widget index 0 is not the root: its edit is a step of its own.
    CVQVar limits = area["Limits"];
    areas->BackUpArea(0, 8, &limits, Context(0));
    EXPECT_EQ(branch["Copy"].GetSize(), 2);
}

TEST_F(AreaInputTest, AnEditAfterAnUndoIsAStepOfItsOwnEvenFromTheSameField) {
    CVQVar area = ShownArea("Spectrum", {NewSpectrum()});
    AreaUndoOn();
    CVQVar limits = area["Limits"];
    CVQVar value = limits[1][0];
    value = 1.0;
    areas->BackUpArea(5, 8, &limits, Context(0));
    value = 2.0;
    areas->RestoreArea(&area, -1, Context(0));
    ASSERT_EQ(static_cast<double>(value), 1.0);
    // The same field typed into again after the undo: a new step, and the
    // redo of the step undone is gone.
    areas->BackUpArea(5, 8, &limits, Context(0));
    value = 3.0;
    areas->RestoreArea(&area, -1, Context(0));
    EXPECT_EQ(static_cast<double>(value), 1.0);
    areas->RestoreArea(&area, 1, Context(0));
    EXPECT_EQ(static_cast<double>(value), 3.0);
    areas->RestoreArea(&area, 1, Context(0));
    EXPECT_EQ(static_cast<double>(value), 3.0);
}

TEST_F(AreaInputTest, AddAndMultiplyEditTheFirstLineFromTheSavedOne) {
    const int32_t id = NewSpectrum(Ramp(10, 100, 10), std::vector<float>(10, 4.0f));
    CVQVar area = ShownArea("Spectrum", {id}, 0x100000);
    area["ActTool"] = "MathMp";
    auto drawer = LaidOut(area);
    const RECT p = drawer->m_rcPlot;
    const POINT start{p.left + 30, drawer->ValueToPixel(4.0, 1)};
    const double ys = drawer->PixelToValue(start.y, 1);
    Mouse(area, WM_LBUTTONDOWN, start);
    Mouse(area, WM_MOUSEMOVE, POINT{start.x, start.y - 30});
    Mouse(area, WM_MOUSEMOVE, start);  // back to the start: exactly the old values
    BlockAccess back(Doc(id)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(back.floats()[i], 4.0f);
    Mouse(area, WM_LBUTTONUP, POINT{start.x, start.y - 30});
    const double factor = drawer->PixelToValue(start.y - 30, 1) / ys;
    BlockAccess after(Doc(id)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    EXPECT_NEAR(after.floats()[3], 4.0 * factor, 1e-4);
    EXPECT_EQ(audit.events, (std::vector<std::string>{
                                "Treatment/Edit:Mul/Start", "Treatment/Edit:Mul/OK",
                                "MouseTreatment/Edit:Mul/Start", "MouseTreatment/Edit:Mul/OK"}));
}

// The press backs the data up once under the edit's name (the undo step);
// the release notes the constant in that history entry.
TEST_F(AreaInputTest, AConstantEditIsBackedUpAndItsConstantGoesToTheHistory) {
    const int32_t id = NewSpectrum(Ramp(10, 100, 10), std::vector<float>(10, 4.0f));
    CVQVar area = ShownArea("Spectrum", {id}, 0x100000);
    area["ActTool"] = "MathPl";
    auto drawer = LaidOut(area);
    const POINT start{drawer->m_rcPlot.left + 30, drawer->ValueToPixel(4.0, 1)};
    const POINT end{start.x, start.y - 40};
    const double c = drawer->PixelToValue(end.y, 1) - drawer->PixelToValue(start.y, 1);
    Drag(area, start, end);
    CVQVar history = Doc(id)["Tables"]["History"];
    ASSERT_EQ(history.GetSize(), 1);
    EXPECT_EQ(ReadNarrowText(history[0]["Name"]), "Edit:Add");
    const std::string params = ReadNarrowText(history[0]["Params"]);
    ASSERT_EQ(params.rfind("Const=", 0), 0u) << params;
    EXPECT_NEAR(std::stod(params.substr(6)), c, 1e-6 * std::abs(c));
    BlockAccess values(Doc(id)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    EXPECT_NEAR(values.floats()[0], 4.0 + c, 1e-4);
    EXPECT_TRUE(Data()["BackUp"][id].Exists());
}

TEST_F(AreaInputTest, TheAuditOfAFailedMouseEditIsNotOK) {
    const int32_t id = NewSpectrum(Ramp(10, 100, 10), std::vector<float>(10, 4.0f));
    CVQVar area = ShownArea("Spectrum", {id}, 0x100000);
    area["ActTool"] = "MathPl";
    const RECT p = LaidOut(area)->m_rcPlot;
    const POINT start{p.left + 30, p.top + 50};
    Mouse(area, WM_LBUTTONDOWN, start);
    // The data's values are replaced by a shorter line while the button is held.
    SetFloats(Doc(id)["Matrix"]["Axis"][0]["Values"], std::vector<float>(4, 1.0f));
    Mouse(area, WM_MOUSEMOVE, POINT{start.x, start.y - 10});
    Mouse(area, WM_LBUTTONUP, POINT{start.x, start.y - 10});
    ASSERT_EQ(audit.events.size(), 4u);
    EXPECT_EQ(audit.events[3], "MouseTreatment/Edit:Add/Stop");
    BlockAccess values(Doc(id)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    EXPECT_EQ(values.floats()[0], 1.0f);  // nothing half-applied

    // A refused operation changes nothing.
    audit.events.clear();
    audit.answer = -1;
    SetFloats(Doc(id)["Matrix"]["Axis"][0]["Values"], std::vector<float>(10, 4.0f));
    Drag(area, start, POINT{start.x, start.y - 20});
    {
        BlockAccess kept(Doc(id)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        EXPECT_EQ(kept.floats()[5], 4.0f);
    }
    // Nor do the moves of a refused pen or spike stroke, which have no backup.
    for (const char* tool : {"Pen", "Spike"}) {
        area["ActTool"] = tool;
        Drag(area, POINT{p.left + 5, p.top + 5}, POINT{p.right - 5, p.bottom - 5});
        BlockAccess kept(Doc(id)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(kept.floats()[i], 4.0f) << tool << " " << i;
    }
}

TEST_F(AreaInputTest, PenAndSpikeReshapeOneSpectrum) {
    std::vector<float> y(20, 1.0f);
    y[10] = 50.0f;
    const int32_t id = NewSpectrum(Ramp(20, 0, 1), y);
    CVQVar area = ShownArea("Spectrum", {id}, 0x100000);
    area["Limits"][0][0] = 0.0;
    area["Limits"][0][1] = 60.0;
    area["Axis"]["Mode"] = 7;
    area["ActTool"] = "Spike";
    auto drawer = LaidOut(area);
    const POINT at{drawer->ValueToPixel(10.0, 0), drawer->ValueToPixel(30.0, 1)};
    Drag(area, at, at);
    {
        BlockAccess values(Doc(id)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        EXPECT_FLOAT_EQ(values.floats()[10], 1.0f);  // the mean of its neighbours below the clip
        EXPECT_FLOAT_EQ(values.floats()[3], 1.0f);
    }
    // At the very start only the neighbours that exist are averaged: a spike
    // at point 1 takes the mean of points 0, 2 and 3 (-2 and -1 do not exist).
    y[0] = 7.0f, y[1] = 50.0f, y[2] = 3.0f;
    SetFloats(Doc(id)["Matrix"]["Axis"][0]["Values"], y);
    const POINT first{drawer->ValueToPixel(1.0, 0), drawer->ValueToPixel(10.0, 1)};
    Drag(area, first, first);
    {
        BlockAccess values(Doc(id)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        EXPECT_FLOAT_EQ(values.floats()[1], (7.0f + 3.0f + 1.0f) / 3);
        EXPECT_FLOAT_EQ(values.floats()[0], 7.0f);
    }
    y[0] = y[1] = y[2] = 1.0f;
    SetFloats(Doc(id)["Matrix"]["Axis"][0]["Values"], y);
    // A point without a value stands above no pointer: it is left as it is.
    y[10] = std::nanf("");
    SetFloats(Doc(id)["Matrix"]["Axis"][0]["Values"], y);
    Drag(area, at, at);
    {
        BlockAccess values(Doc(id)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        EXPECT_TRUE(std::isnan(values.floats()[10])) << values.floats()[10];
        EXPECT_FLOAT_EQ(values.floats()[9], 1.0f);
    }
    area["ActTool"] = "Pen";
    // A stroke without horizontal movement changes nothing.
    const POINT a{drawer->ValueToPixel(4.0, 0), drawer->ValueToPixel(20.0, 1)};
    Drag(area, a, POINT{a.x, a.y - 10});
    {
        BlockAccess values(Doc(id)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        EXPECT_FLOAT_EQ(values.floats()[4], 1.0f);
    }
    const POINT b{drawer->ValueToPixel(8.0, 0), drawer->ValueToPixel(20.0, 1)};
    Drag(area, a, b);
    BlockAccess values(Doc(id)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    for (int32_t i = 4; i <= 8; ++i)
        EXPECT_NEAR(values.floats()[i], drawer->PixelToValue(a.y, 1), 1e-3) << i;
    EXPECT_FLOAT_EQ(values.floats()[9], 1.0f);
}

// Several spectra in one data, with the tables that say which lines exist
// and in which order: the edits go through them as the treatment module does.
TEST_F(AreaInputTest, MouseEditsReadTheLinesThroughTheirTables) {
    constexpr int32_t n = 20;
    std::vector<float> y(3 * n, 1.0f);
    for (int32_t l = 0; l < 3; ++l) y[static_cast<size_t>(l * n + 10)] = 50.0f;
    const int32_t id = NewSpectrum(Ramp(n, 0, 1), y);
    const CVQVar axis0 = Doc(id)["Matrix"]["Axis"][0];
    auto table = [&](const char* name, int32_t kind, std::vector<int32_t> entries) {
        void* block = nullptr;
        axis0[name].Call(kind, &block, static_cast<int32_t>(entries.size()), VQT_NEW_BLOCK);
        ASSERT_TRUE(block);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (kind == VQ_INT)
                static_cast<int32_t*>(block)[i] = entries[i];
            else
                static_cast<uint8_t*>(block)[i] = static_cast<uint8_t>(entries[i]);
        }
        axis0[name].Release(block, VQT_NEW_BLOCK);
    };
    auto value = [&](int32_t line, int32_t i) {
        BlockAccess values(axis0["Values"], VQT_GET_BLOCK);
        return values.floats()[line * n + i];
    };
    CVQVar area = ShownArea("Spectrum", {id}, 0x100000);
    area["Limits"][0][0] = 0.0;
    area["Limits"][0][1] = 60.0;
    area["Axis"]["Mode"] = 7;

    // The first line shown is the stored third one: the constant goes there.
    table("LookUp", VQ_INT, {3, 1, 2});
    area["ActTool"] = "MathPl";
    auto drawer = LaidOut(area);
    const POINT start{drawer->ValueToPixel(5.0, 0), drawer->ValueToPixel(20.0, 1)};
    Drag(area, start, POINT{start.x, start.y - 40});
    const float added = value(2, 0) - 1.0f;
    EXPECT_GT(added, 1.0f);
    EXPECT_FLOAT_EQ(value(2, 10), 50.0f + added);
    EXPECT_FLOAT_EQ(value(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(value(1, 0), 1.0f);
    axis0["LookUp"].Remove(1);

    // The spike tool leaves a line the mask leaves out as it is.
    SetFloats(axis0["Values"], y);
    table("Mask", VQ_BYTES, {0x5});
    area["ActTool"] = "Spike";
    const POINT at{drawer->ValueToPixel(10.0, 0), drawer->ValueToPixel(30.0, 1)};
    Drag(area, at, at);
    EXPECT_FLOAT_EQ(value(0, 10), 1.0f);
    EXPECT_FLOAT_EQ(value(1, 10), 50.0f);
    EXPECT_FLOAT_EQ(value(2, 10), 1.0f);
    axis0["Mask"].Remove(1);

    // "MaxRow" limits the lines worked on; its largest value limits nothing.
    for (const int32_t maxRow : {1, INT32_MAX}) {
        SCOPED_TRACE(maxRow);
        SetFloats(axis0["Values"], y);
        Doc(id)["Temp"]["MaxRow"] = maxRow;
        Drag(area, at, at);
        EXPECT_FLOAT_EQ(value(0, 10), 1.0f);
        EXPECT_FLOAT_EQ(value(1, 10), 1.0f);
        EXPECT_FLOAT_EQ(value(2, 10), maxRow == 1 ? 50.0f : 1.0f);
    }
    Doc(id)["Temp"]["MaxRow"] = 0;

    // With the first line left out there is nothing for the constant to start from.
    audit.events.clear();
    table("Mask", VQ_BYTES, {0x6});
    area["ActTool"] = "MathMp";
    Drag(area, start, POINT{start.x, start.y - 40});
    EXPECT_FLOAT_EQ(value(1, 0), 1.0f);
    ASSERT_FALSE(audit.events.empty());
    EXPECT_EQ(audit.events[1], "Treatment/Edit:Mul/Stop");
}

// Each tool shows its own pointer over the plot; the program's own pictures
// are made once and written out for a person to look at.
TEST_F(AreaInputTest, ToolsShowTheirPointerPictures) {
    const int32_t id = NewSpectrum(Ramp(10, 100, 10), std::vector<float>(10, 4.0f));
    CVQVar area = ShownArea("Spectrum", {id}, 0x100000);
    const RECT p = LaidOut(area)->m_rcPlot;
    const POINT inside{(p.left + p.right) / 2, (p.top + p.bottom) / 2};
    struct Case {
        const char* tool;
        uint32_t code;
    } cases[] = {{"Zoom", 10}, {"MathPl", 11}, {"MathMp", 12}, {"Pen", 7},
                 {"Spike", 8}, {"Intens", 9},  {"Shift", 0}};
    for (const Case& c : cases) {
        area["ActTool"] = c.tool;
        Mouse(area, WM_SETCURSOR, inside);
        EXPECT_EQ(ui::GetCursor(), areas->GetToolCursor(c.code)) << c.tool;
    }
    // The system's shapes; codes above 12 show the move picture.
    EXPECT_EQ(areas->GetToolCursor(1), ui::LoadCursorW(0, IDC_CROSS));
    EXPECT_EQ(areas->GetToolCursor(6), ui::LoadCursorW(0, IDC_HAND));
    EXPECT_EQ(areas->GetToolCursor(0x10005), ui::LoadCursorW(0, IDC_SIZEWE));
    EXPECT_EQ(areas->GetToolCursor(40), areas->GetToolCursor(0));

    // One sheet: the seven pictures on grey, hot spots marked red.
    constexpr int32_t cell = 40;
    const uint32_t codes[7] = {0, 7, 8, 9, 10, 11, 12};
    uint32_t* bits = nullptr;
    const HBITMAP sheet = ui::CreateDIBSection32(7 * cell, cell, &bits);
    ASSERT_TRUE(sheet && bits);
    std::fill(bits, bits + 7 * cell * cell, 0xB0B0B0u);
    std::vector<HCURSOR> seen;
    for (int32_t k = 0; k < 7; ++k) {
        const HCURSOR cursor = areas->GetToolCursor(codes[k]);
        EXPECT_EQ(areas->GetToolCursor(codes[k]), cursor);  // made once
        EXPECT_EQ(std::count(seen.begin(), seen.end(), cursor), 0) << codes[k];
        seen.push_back(cursor);
        SIZE size{};
        POINT hot{};
        std::vector<uint32_t> argb;
        ASSERT_TRUE(ui::GetCursorPicture(cursor, &size, &hot, &argb)) << codes[k];
        ASSERT_EQ(size.cx, 32);
        ASSERT_EQ(size.cy, 32);
        int32_t opaque = 0;
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 32; ++x) {
                const uint32_t v = argb[static_cast<size_t>(y * 32 + x)];
                if ((v >> 24) == 0) continue;
                ++opaque;
                bits[(y + 4) * 7 * cell + k * cell + x + 4] = v & 0xFFFFFFu;
            }
        EXPECT_GT(opaque, 40) << codes[k];
        // The pointer's pixel lies on the drawing.
        EXPECT_NE(argb[static_cast<size_t>(hot.y * 32 + hot.x)] >> 24, 0u) << codes[k];
        bits[(hot.y + 4) * 7 * cell + k * cell + hot.x + 4] = 0xFF0000u;
    }
    EXPECT_TRUE(ui::SaveBitmapFile(sheet, PicturePath("tool_cursors.png")));
    ui::DeleteObject(sheet);
}

TEST_F(AreaInputTest, ASpikeClickOnAMapReachesTheTreatmentModuleOnce) {
    Install("VQAnalyser");
    const int32_t id = NewId();
    SetFloats(Doc(id)["Matrix"]["Axis"][0]["Values"], std::vector<float>(4 * 5 * 6 * 3, 1.0f));
    SetFloats(Doc(id)["Matrix"]["Axis"][1]["Values"], Ramp(4, 0, 1));
    SetFloats(Doc(id)["Matrix"]["Axis"][2]["Values"], Ramp(5, 0, 1));
    SetFloats(Doc(id)["Matrix"]["Axis"][3]["Values"], Ramp(6, 0, 1));
    SetFloats(Doc(id)["Matrix"]["Axis"][4]["Values"], Ramp(3, 0, 1));
    CVQVar area = ShownArea("Map", {id}, VQAS_RASTER);
    area["ActTool"] = "Spike";
    area["Depth"] = 40;  // beyond the 18 planes: the last one
    auto drawer = LaidOut(area);
    const POINT at{drawer->ValueToPixel(2.0, 0), drawer->ValueToPixel(3.0, 1)};
    Drag(area, at, POINT{at.x + 10, at.y});
    EXPECT_EQ(std::count(g_Requests.commands.begin(), g_Requests.commands.end(), Key("Spike")), 1);
    EXPECT_EQ(g_Requests.dataID, id);
    EXPECT_EQ(g_Requests.depth, 17);
    EXPECT_NEAR(g_Requests.x, drawer->PixelToValue(at.x, 0), 1e-9);
    EXPECT_NEAR(g_Requests.y, drawer->PixelToValue(at.y, 1), 1e-9);
}

TEST_F(AreaInputTest, APointCursorOnStageAxesKeepsItsTurnedTwinAndTheNearestProbePoint) {
    CVQVar area = ShownArea("Video", {NewMapDoc()}, VQAS_RASTER);
    area["ActTool"] = "Probe";
    areas->SetCursor(Key("AcqT"), VQI_CURSOR_POINT, Context(0));
    CVQVar cursor = Data()["Cursors"]["AcqT"];
    cursor["Conv"]["Angle"] = 0.5;
    // The active spectral image was acquired on a list of three points.
    const int32_t image = NewId();
    Doc(image)["AcqType"] = VQI_CURSOR_POINTS;
    const float points[][2] = {{2, 2}, {20, 10}, {35, 15}};
    for (int32_t i = 0; i < 3; ++i)
        Doc(image)["AcqCursor"]["Points"][i].SetPoint(VQPoint{points[i][0], points[i][1]});
    Data()["ActDataType"]["SpIm"] = image;
    auto drawer = LaidOut(area);
    const POINT at{drawer->ValueToPixel(19.0, 0), drawer->ValueToPixel(11.0, 1)};
    Drag(area, at, at);
    CVQVar values = cursor["Values"][0];
    const double x = values[Key("X")][0], y = values[Key("Y")][0];
    EXPECT_NEAR(static_cast<double>(values[Key("xa")][0]), std::sin(0.5) * y + std::cos(0.5) * x,
                1e-9);
    EXPECT_NEAR(static_cast<double>(values[Key("ya")][0]), std::cos(0.5) * y - std::sin(0.5) * x,
                1e-9);
    EXPECT_EQ(static_cast<int32_t>(Data()["Cursors"]["Probe"]["Values"][0]["Points"][0]), 2);
}

// On an image acquired along a line the probe takes the nearest of the line's
// points, first of equals, however many points the acquisition names.
TEST_F(AreaInputTest, APointCursorOverALineAcquisitionTakesItsNearestPoint) {
    CVQVar area = ShownArea("Video", {NewMapDoc()}, VQAS_RASTER);
    area["ActTool"] = "Probe";
    areas->SetCursor(Key("AcqT"), VQI_CURSOR_POINT, Context(0));
    CVQVar values = Data()["Cursors"]["AcqT"]["Values"][0];
    const int32_t image = NewId();
    Data()["ActDataType"]["SpIm"] = image;
    CVQVar acq = Doc(image)["AcqCursor"];
    Doc(image)["AcqType"] = VQI_CURSOR_ANGLE;
    struct Case {
        double ax, ay, bx, by;
        int32_t n;
    };
    const Case cases[] = {
        {0, 0, 40, 20, 5},
        {40, 20, 0, 0, 5},
        {0, 0, 40, 20, 1},
        {0, 0, 10, 5, 1},  // one point, the line's far end nearer: still point 0
        {7, 7, 7, 7, 4},
        {0, 30, 40, 0, 9},
        {-10, 11, 100, 11, 3},
        {0, 0, 2147483646.0, 0, 2147483647},  // a point at every whole x
    };
    auto drawer = LaidOut(area);
    const POINT at{drawer->ValueToPixel(19.0, 0), drawer->ValueToPixel(11.0, 1)};
    for (const Case& c : cases) {
        acq["x"][0] = c.ax, acq["x"][1] = c.bx, acq["y"][0] = c.ay, acq["y"][1] = c.by;
        acq["Acq"]["x"]["Size"] = c.n;
        Data()["Cursors"]["Probe"].Remove(1);
        Drag(area, at, at);
        const double x = values[Key("X")][0], y = values[Key("Y")][0];
        int32_t want = static_cast<int32_t>(std::lround(x));
        if (c.n < 100) {
            double best = 0;
            for (int32_t i = 0; i < c.n; ++i) {
                const double f = static_cast<double>(i) / std::max(c.n - 1, 1);
                const double px = c.ax + (c.bx - c.ax) * f - x, py = c.ay + (c.by - c.ay) * f - y;
                if (i == 0 || px * px + py * py < best) want = i, best = px * px + py * py;
            }
        }
        EXPECT_EQ(static_cast<int32_t>(Data()["Cursors"]["Probe"]["Values"][0]["Points"][0]),
                  want + 1)
            << c.n << " points from " << c.ax << ", " << c.ay;
    }
}

TEST_F(AreaInputTest, ATurnedRectangleKeepsTheOppositeCornerWhereItIsOnTheScreen) {
    CVQVar area = ShownArea("Map", {NewMapDoc()}, VQAS_RASTER | 0x800000);
    area["ActTool"] = "Rect";
    areas->SetCursor(Key("Probe"), VQI_CURSOR_RECT, Context(0));
    CVQVar cursor = Data()["Cursors"]["Probe"];
    const double angle = 0.4;
    cursor["Angle"] = angle;
    CVQVar w = cursor["Values"][VQI_CURSOR_RECT];
    CVQVar x = w[Key("X")], y = w[Key("Y")];
    x[0] = 10.0, x[1] = 30.0, y[0] = 5.0, y[1] = 15.0;
    // Where the drawer shows a corner of the turned rectangle, in data values.
    auto shown = [&](double px, double py) {
        const double cx = (static_cast<double>(x[0]) + static_cast<double>(x[1])) / 2;
        const double cy = (static_cast<double>(y[0]) + static_cast<double>(y[1])) / 2;
        const double a = px - cx, b = py - cy;
        return std::pair{std::sin(angle) * b + std::cos(angle) * a + cx,
                         std::cos(angle) * b - std::sin(angle) * a + cy};
    };
    const auto [ox, oy] = shown(10.0, 5.0);
    const auto [gx, gy] = shown(30.0, 15.0);
    auto drawer = LaidOut(area);
    const POINT grab{drawer->ValueToPixel(gx, 0), drawer->ValueToPixel(gy, 1)};
    const POINT to{grab.x + 25, grab.y + 10};
    Mouse(area, WM_LBUTTONDOWN, grab);
    ASSERT_EQ(areas->Cursors().Drag().g, 4);  // the corner (X1, Y1)
    Mouse(area, WM_MOUSEMOVE, to);
    Mouse(area, WM_LBUTTONUP, to);
    const auto [ox2, oy2] = shown(x[0], y[0]);
    const auto [gx2, gy2] = shown(x[1], y[1]);
    EXPECT_NEAR(ox2, ox, 1e-9);
    EXPECT_NEAR(oy2, oy, 1e-9);
    EXPECT_NEAR(gx2, drawer->PixelToValue(to.x, 0), 1e-9);
    EXPECT_NEAR(gy2, drawer->PixelToValue(to.y, 1), 1e-9);
}

TEST_F(AreaInputTest, TheTurningHandleOfATurnedRectangleTakesThePointersOwnAngle) {
    CVQVar area = ShownArea("Map", {NewMapDoc()}, VQAS_RASTER | 0x800000);
    area["ActTool"] = "Rect";
    areas->SetCursor(Key("Probe"), VQI_CURSOR_RECT, Context(0));
    CVQVar cursor = Data()["Cursors"]["Probe"];
    cursor["Angle"] = 0.4;
    CVQVar w = cursor["Values"][VQI_CURSOR_RECT];
    w[Key("X")][0] = 10.0, w[Key("X")][1] = 30.0, w[Key("Y")][0] = 5.0, w[Key("Y")][1] = 15.0;
    const double cx = 20.0, cy = 10.0;
    auto drawer = LaidOut(area);
    // The handle stands above the upper edge in the rectangle's frame; on the
    // screen it is turned with the rectangle.
    const int32_t top = std::min(drawer->ValueToPixel(5.0, 1), drawer->ValueToPixel(15.0, 1));
    POINT handle{(drawer->ValueToPixel(10.0, 0) + drawer->ValueToPixel(30.0, 0)) / 2, top - 19};
    drawer->Project3D(cx, cy, 0.4, &handle.x, &handle.y, nullptr, VQ3D_ROTATE_POINT);
    Mouse(area, WM_LBUTTONDOWN, handle);
    ASSERT_EQ(areas->Cursors().Drag().g, 10);
    const double upright = std::atan2(0.0, drawer->PixelToValue(top, 1) - cy);
    // The same place twice gives the same turn; a turn is the same modulo a full one.
    for (const auto& [vx, vy] : {std::pair{28.0, 4.0}, std::pair{28.0, 4.0}, std::pair{12.0, 3.0},
                                 std::pair{31.0, 17.0}}) {
        const POINT to{drawer->ValueToPixel(vx, 0), drawer->ValueToPixel(vy, 1)};
        Mouse(area, WM_MOUSEMOVE, to);
        const double want = std::atan2(drawer->PixelToValue(to.x, 0) - cx,
                                       drawer->PixelToValue(to.y, 1) - cy) -
                            upright;
        const double angle = cursor["Angle"];
        EXPECT_NEAR(std::remainder(angle - want, 2 * M_PI), 0.0, 1e-9) << vx << ", " << vy;
        EXPECT_LE(std::fabs(angle), M_PI) << vx << ", " << vy;
    }
    // Just beside upright, on either side, the turn snaps to exactly 0.
    const double above = cy + 2 * (drawer->PixelToValue(top, 1) - cy);
    for (const double vx : {cx - 0.2, cx + 0.2}) {
        Mouse(area, WM_MOUSEMOVE, POINT{drawer->ValueToPixel(vx, 0), drawer->ValueToPixel(above, 1)});
        EXPECT_EQ(static_cast<double>(cursor["Angle"]), 0.0) << vx;
    }
    Mouse(area, WM_LBUTTONUP, handle);
}

TEST_F(AreaInputTest, WithDragOnAClickBesideARectangleCentresItAndTheSameDragMovesIt) {
    CVQVar area = ShownArea("Map", {NewMapDoc()}, VQAS_RASTER | 0x800000);
    area["ActTool"] = "Rect";
    areas->SetCursor(Key("Probe"), VQI_CURSOR_RECT, Context(0));
    CVQVar cursor = Data()["Cursors"]["Probe"];
    cursor["Temp"]["Drag"] = 1;
    CVQVar w = cursor["Values"][VQI_CURSOR_RECT];
    CVQVar x = w[Key("X")], y = w[Key("Y")];
    x[0] = 4.0, x[1] = 10.0, y[0] = 3.0, y[1] = 7.0;
    auto drawer = LaidOut(area);
    const POINT press{drawer->ValueToPixel(30.0, 0), drawer->ValueToPixel(14.0, 1)};
    const POINT to{press.x - 12, press.y + 8};
    Mouse(area, WM_LBUTTONDOWN, press);
    EXPECT_EQ(areas->Cursors().Drag().g, 9);
    const double px = drawer->PixelToValue(press.x, 0), py = drawer->PixelToValue(press.y, 1);
    EXPECT_NEAR(static_cast<double>(x[0]), px - 3.0, 1e-9);
    EXPECT_NEAR(static_cast<double>(x[1]), px + 3.0, 1e-9);
    EXPECT_NEAR(static_cast<double>(y[0]), py - 2.0, 1e-9);
    EXPECT_NEAR(static_cast<double>(y[1]), py + 2.0, 1e-9);
    Mouse(area, WM_MOUSEMOVE, to);
    Mouse(area, WM_LBUTTONUP, to);
    const double tx = drawer->PixelToValue(to.x, 0), ty = drawer->PixelToValue(to.y, 1);
    EXPECT_NEAR(static_cast<double>(x[0]), tx - 3.0, 1e-9);
    EXPECT_NEAR(static_cast<double>(x[1]), tx + 3.0, 1e-9);
    EXPECT_NEAR(static_cast<double>(y[0]), ty - 2.0, 1e-9);
    EXPECT_NEAR(static_cast<double>(y[1]), ty + 2.0, 1e-9);
}

TEST_F(AreaInputTest, TracingAFreePolygonFromVertexToVertexReplacesTheVerticesBetween) {
    CVQVar area = ShownArea("Map", {NewMapDoc()}, VQAS_RASTER | 0x800000);
    area["ActTool"] = "Custom";
    areas->SetCursor(Key("Probe"), VQI_CURSOR_CUSTOM, Context(0));
    CVQVar w = Data()["Cursors"]["Probe"]["Values"][VQI_CURSOR_CUSTOM];
    w[Key("X")][0] = 2.0, w[Key("X")][1] = 38.0, w[Key("Y")][0] = 1.0, w[Key("Y")][1] = 19.0;
    const VQPoint v[6] = {{10, 10}, {15, 5}, {25, 5}, {30, 10}, {25, 15}, {15, 15}};
    CVQVar points = w["Points"];
    for (int32_t i = 0; i < 6; ++i) points[i].SetPoint(v[i]);
    auto drawer = LaidOut(area);
    auto at = [&](const VQPoint& p) {
        return POINT{drawer->ValueToPixel(p.x, 0), drawer->ValueToPixel(p.y, 1)};
    };
    auto value = [&](POINT p) {
        return VQPoint{static_cast<float>(drawer->PixelToValue(p.x, 0)),
                       static_cast<float>(drawer->PixelToValue(p.y, 1))};
    };
    const POINT start = at(v[0]), end = at(v[3]);
    Mouse(area, WM_LBUTTONDOWN, start);
    ASSERT_EQ(areas->Cursors().Drag().g, 16);  // the pen: a trace
    Mouse(area, WM_MOUSEMOVE, end);
    // The traced points, then the vertices from the one reached round to the start.
    const std::vector<VQPoint> want{value(start), value(end), v[3], v[4], v[5], v[0]};
    ASSERT_EQ(points.GetSize(), static_cast<int32_t>(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        const VQPoint got = points[static_cast<int32_t>(i)].GetPoint();
        EXPECT_NEAR(got.x, want[i].x, 1e-4) << i;
        EXPECT_NEAR(got.y, want[i].y, 1e-4) << i;
    }
    Mouse(area, WM_LBUTTONUP, end);
}

TEST_F(AreaInputTest, TheUpArrowMovesAPointCursorUpOnTheScreen) {
    for (const bool falling : {false, true}) {
        const int32_t id = NewMapDoc();
        if (falling) SetFloats(Doc(id)["Matrix"]["Axis"][2]["Values"], Ramp(20, 19, -1));
        CVQVar area = ShownArea(falling ? "Falling" : "Rising", {id}, VQAS_RASTER | 0x800000);
        area["ActTool"] = "Point";
        areas->SetCursor(Key("Probe"), VQI_CURSOR_POINT, Context(0));
        CVQVar w = Data()["Cursors"]["Probe"]["Values"][VQI_CURSOR_POINT];
        w[Key("X")][0] = 20.0, w[Key("Y")][0] = 10.0;
        auto drawer = LaidOut(area);
        const int32_t before = drawer->ValueToPixel(10.0, 1);
        areas->SendCursorKey(&area, wnd, WM_KEYDOWN, VK_UP, Context(0));
        const double now = w[Key("Y")][0];
        EXPECT_DOUBLE_EQ(std::fabs(now - 10.0), 1.0) << falling;
        EXPECT_LT(drawer->ValueToPixel(now, 1), before) << falling;
        EXPECT_DOUBLE_EQ(static_cast<double>(w[Key("X")][0]), 20.0) << falling;
    }
}
