// The mouse tools of graph areas: their registration, the tool bar of the
// active area and the four view tools "Zoom", "Shift", "Intens" and "3D".
// All run on the GUI thread; one drag happens at a time.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/core/root.h"
#include "app/view/areas/mouser.h"
#include "app/view/drawer/gdi_extras.h"
#include "platform/os/clock.h"
#include "platform/ui/window.h"
#include "sdk/vq_cursor_codes.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

namespace ui = kestrola::ui;
namespace os = kestrola::os;

namespace {

using Tool = int32_t (CVQMouser::*)(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);

// Turns a member function into the plain hook procedure the host calls. The member pointer is a
// template argument, so one procedure exists per tool and no table or capture is needed. A null
// object or drawer gives E_FAIL, so the tools themselves use their drawer without a check.
template <Tool tool>
int32_t ToolHook(void* object, intptr_t data, intptr_t drawer, CVQStatus* ctx) {
    auto* areas = static_cast<CVQMouser*>(object);
    // The word carries an IVQDrawer pointer, so it has to become that type again before the
    // downcast: static_cast then corrects the base offset, which a direct reinterpret_cast to
    // CVQDrawer would not.
    auto* d = static_cast<CVQDrawer*>(reinterpret_cast<IVQDrawer*>(drawer));
    if (!areas || !d) return E_FAIL;
    return (areas->*tool)(reinterpret_cast<CVQVar*>(data), d, ctx);
}

using Builder = int32_t (CVQMouser::*)(IVQWidger* widger, CVQStatus* ctx);

// Same adapter for hooks that fill a widget. The second word is ignored, and a null object gives 0
// instead of an error; a null widger is left to the builder to check.
template <Builder builder>
int32_t BuilderHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    auto* areas = static_cast<CVQMouser*>(object);
    if (!areas) return 0;
    return (areas->*builder)(reinterpret_cast<IVQWidger*>(widger), ctx);
}

// Called back with the object, key and index that BuildMouseTools gave to SetCommand. The object
// is used without a null check, so a command has to be set with a live CVQMouser.
int32_t SetCursorCommand(void* object, int32_t key, int32_t index, CVQStatus* ctx) {
    return static_cast<CVQMouser*>(object)->SetCursor(key, index, ctx);
}

// The zoom tool waits this long at most for the "Check" thread to finish the
// window's picture: a paint that takes longer is left to finish on its own.
constexpr auto kFreezeWait = std::chrono::milliseconds(250);

// One entry of the tool bar.
struct ToolEntry {
    const char* tool;  // its key name
    const char* name;  // widget name (the button's image)
    const char* tip;
    const char* cursor;  // cursor made current by the button, null for none
    int32_t index;       // cursor index (kind)
    int32_t test;        // which condition (ToolBarTest)
};

// Each value picks a case of the test in BuildMouseTools. A value without a case of its own falls
// into the default branch and holds for every area; kAlways relies on this.
enum ToolBarTest : int32_t {
    kMapColours,
    kMapProbe,
    kLineProbe,
    kVideoProbe,
    kAcquisition,
    kSpectrumLine,
    kSpectrumDouble,
    kSpectrumPoint,
    kSpectrumInt,
    kZoom,
    kIntens,
    kShiftSpectro,
    kShiftImage,
    kShiftPlain,
    kOneSpectrum,
    kSpike,
    k3D,
    kProfileOld,
    kProfileNew,
    kAlways,
};

// The order counts twice: it is the order of the buttons, and the first row whose test holds
// becomes the tool of an area that has none. Rows may share a tool key, as "Point" does three
// times, with the widget name choosing the image; their tests exclude each other, so one area gets
// one of them. The same holds for the three "Shift" rows.
constexpr ToolEntry kToolBar[] = {
    {"Red", "Red", "Red map cursor", "Map", 64, kMapColours},
    {"Green", "Green", "Green map cursor", "Map", 65, kMapColours},
    {"Blue", "Blue", "Blue map cursor", "Map", 66, kMapColours},
    {"Point", "Point", "Point spectrum cursor", "Probe", VQI_CURSOR_POINT, kMapProbe},
    {"Rect", "Rect", "Rectangle spectrum cursor", "Probe", VQI_CURSOR_RECT, kMapProbe},
    {"Cycle", "Cycle", "Circle spectrum cursor", "Probe", VQI_CURSOR_CYCLE, kMapProbe},
    {"Polym", "Polym", "Polygon spectrum cursor", "Probe", VQI_CURSOR_POLY, kMapProbe},
    {"Point", "Line", "Line spectrum cursor", "Probe", VQI_CURSOR_POINT, kLineProbe},
    {"Rect", "Double", "Double line spectrum cursor", "Probe", VQI_CURSOR_RECT, kLineProbe},
    {"Probe", "Probe", "Move stage / Acquire spectrum", "AcqT", VQI_CURSOR_PROBE, kVideoProbe},
    {"RectM", "RectM", "Rectangle map", "Acq", VQI_CURSOR_RECT, kAcquisition},
    {"CycleM", "CycleM", "Ellipse map", "Acq", VQI_CURSOR_CYCLE, kAcquisition},
    {"Custom", "Custom", "Polygon map", "Acq", VQI_CURSOR_CUSTOM, kAcquisition},
    {"Horz", "Horz", "Horizontal line map", "Acq", VQI_CURSOR_HORZ, kAcquisition},
    {"Vert", "Vert", "Vertical line map", "Acq", VQI_CURSOR_VERT, kAcquisition},
    {"Angle", "Angle", "Diagonal line map", "Acq", VQI_CURSOR_ANGLE, kAcquisition},
    {"Points", "Points", "Points map", "Acq", VQI_CURSOR_POINTS, kAcquisition},
    {"Line", "Line", "Line cursor", "Spectr", VQI_CURSOR_LINE, kSpectrumLine},
    {"Double", "Double", "Double line cursor", "Spectr", VQI_CURSOR_DOUBLE, kSpectrumDouble},
    {"Point", "Point", "Point cursor", "Spectr", VQI_CURSOR_CENTER, kSpectrumPoint},
    {"Int", "Int", "Peak characterization", "Integ", VQI_CURSOR_INT, kSpectrumInt},
    {"Zoom", "Zoom", "Zoom", nullptr, 0, kZoom},
    {"Intens", "Intens", "Adjust intensity scale", nullptr, 0, kIntens},
    {"Shift", "ShiftSp", "Shift spectro position", nullptr, 0, kShiftSpectro},
    {"Shift", "ShiftIm", "Shift image position", nullptr, 0, kShiftImage},
    {"Shift", "Shift", "Shift", nullptr, 0, kShiftPlain},
    {"MathPl", "MathPl", "Add constant", nullptr, 0, kOneSpectrum},
    {"MathMp", "MathMp", "Multiply by constant", nullptr, 0, kOneSpectrum},
    {"Pen", "Pen", "Correct spectrum", nullptr, 0, kOneSpectrum},
    {"Spike", "Spike", "Remove spike", nullptr, 0, kSpike},
    {"3D", "3D", "3D rotation", nullptr, 0, k3D},
    {"Profile", "Profile", "Profile", "Profile", VQI_CURSOR_PROFILE, kProfileOld},
    {"Length", "Length", "Distance measurement", "Length", VQI_CURSOR_LENGTH, kProfileOld},
    {"Length", "Length1", "Distance and profile measurement", "Length", VQI_CURSOR_LENGTH,
     kProfileNew},
    {"Graph", "Graph", "Graph setup", nullptr, 0, kAlways},
};

// The text of a cursor command, whose name key (plus the owner word) is the
// button's command key: "&CVQMouser::SetCursor,GetHash("Probe"),VQI_CURSOR_RECT".
std::string CursorCommandText(const ToolEntry& entry) {
    // Indexed by the cursor index, so the order must follow the numeric values of the constants.
    // The exact spelling matters, since the command key is a hash of the finished text.
    static const char* const kKinds[] = {
        "VQI_CURSOR_POINT",   "VQI_CURSOR_RECT",   "VQI_CURSOR_CYCLE",  "VQI_CURSOR_DOUBLE",
        "VQI_CURSOR_LINE",    "VQI_CURSOR_HORZ",   "VQI_CURSOR_VERT",   "VQI_CURSOR_ANGLE",
        "VQI_CURSOR_CUSTOM",  "VQI_CURSOR_POINTS", "VQI_CURSOR_PROBE",  "VQI_CURSOR_INT",
        "VQI_CURSOR_PROFILE", "VQI_CURSOR_LENGTH", "VQI_CURSOR_CENTER", "VQI_CURSOR_POLY"};
    // Indexes outside the table are written as digits: the "Red" row gives
    // &CVQMouser::SetCursor,GetHash("Map"),64.
    const std::string index = entry.index >= 0 && entry.index < 16
                                  ? std::string(kKinds[entry.index])
                                  : std::to_string(entry.index);
    // Needs a row with a cursor: a null pointer cannot be appended to a string. The caller asks
    // for this text in its cursor branch alone.
    return std::string("&CVQMouser::SetCursor,GetHash(\"") + entry.cursor + "\")," + index;
}

}  // namespace

// The flag makes a second call do nothing, so a tool is not hooked twice and does not run twice
// for one mouse message.
void CVQMouser::RegisterMouseHooks(CVQStatus*) {
    if (m_bMouseHooksRegistered) return;
    m_bMouseHooksRegistered = true;
    CVQModuleHost& host = m_Root.Host();
    // A null key registers sub key 0. The object word is this as a CVQMouser pointer, which is the
    // exact type the adapters cast the void pointer back to.
    auto hook = [&](const char* event, const char* key, int32_t kind, VQHookProc proc) {
        host.RegisterHook(event, proc, this, key ? static_cast<int32_t>(GetHash(key)) : 0, kind,
                          &VQ_MAIN_OWNER);
    };
    hook("MouseTool", nullptr, VQH_BUILDER, &BuilderHook<&CVQMouser::BuildMouseTools>);
    hook("MainPopUp", nullptr, VQH_BUILDER, &BuilderHook<&CVQMouser::BuildCursorMenu>);
    hook("Mouse", "Zoom", VQH_PAINT, &ToolHook<&CVQMouser::ZoomTool>);
    hook("Mouse", "Intens", VQH_PAINT, &ToolHook<&CVQMouser::IntensityTool>);
    hook("Mouse", "Shift", VQH_PAINT, &ToolHook<&CVQMouser::ShiftTool>);
    hook("Mouse", "MathPl", VQH_PAINT, &ToolHook<&CVQMouser::AddConstantTool>);
    hook("Mouse", "MathMp", VQH_PAINT, &ToolHook<&CVQMouser::MultiplyConstantTool>);
    hook("Mouse", "Pen", VQH_PAINT, &ToolHook<&CVQMouser::PenTool>);
    hook("Mouse", "Spike", VQH_PAINT, &ToolHook<&CVQMouser::SpikeTool>);
    hook("Mouse", "3D", VQH_PAINT, &ToolHook<&CVQMouser::RotateTool>);
    hook("Mouse", "Cursor", VQH_PAINT, &ToolHook<&CVQMouser::CursorTool>);
    // The cursor tool is the one tool here that is hooked to two events, so it also gets the
    // drawer of a key message.
    hook("Key", "Cursor", VQH_PAINT, &ToolHook<&CVQMouser::CursorTool>);
}

// Without configuration the answer is yes for the spectrometer and no for the stage. Otherwise the
// selected device leads to its first motor, and a bit in that motor's mode forbids the movement.
bool CVQMouser::MotorMovable(bool stage, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pConfigVars) return !stage;
    const CVQVar& config = *ctx->m_pConfigVars;
    const char* device = stage ? "XT" : "Spectro";
    const int32_t id = config["Hardware"]["Selectors"][device];
    const int32_t motor = config["Common"]["MotorPos"][id][0];
    const CVQVar mode = config["Hardware"]["Motors"][device][motor]["Mode"];
    // The two devices keep the bit in different places: the stage in bit 0 of the second element
    // of "Mode", the spectrometer in bit 0x200000 of "Mode" itself.
    if (stage) return !(static_cast<int32_t>(mode.Get(1)) & 0x1);
    return !(static_cast<int32_t>(mode) & 0x200000);
}

// Tests the rows of kToolBar against the style bits of the active area, the live state and the
// motors, and adds a button for each row that holds. It may also choose the area's tool and cursor
// on the way, so building the bar can change the tree.
int32_t CVQMouser::BuildMouseTools(IVQWidger* widger, CVQStatus* ctx) {
    if (!widger || !ctx || !ctx->m_pCurrVars) return 0;
    CVQVar root = *ctx->m_pCurrVars;
    CVQVar area = root["Areas"][static_cast<int32_t>(root["ActArea"])];
    uint32_t s = static_cast<uint32_t>(static_cast<int32_t>(area["Style"]));
    const uint32_t a = static_cast<uint32_t>(static_cast<int32_t>(area["Axis"]["Style"]));
    const int32_t k = area.GetID();
    // Bit 0x200000 overrules the two low bits, and the tests below see the reduced style. A style
    // of 0x200002 becomes 0x200000, so the area is offered "Zoom" and not "3D".
    if (s & 0x200000) s &= ~3u;
    const uint32_t state = StateFlags(ctx);
    const uint32_t appFlags = static_cast<uint32_t>(
        m_Root.RootCall(VQR_APP_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr));
    const int32_t version =
        m_Root.RootCall(VQR_VERSION, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    const bool shiftBlocked = (a & 0x80000000u) && (!(s & 1) || (s & 0x200000));
    // At most one of these two is true, the spectrometer going first. Together with the case where
    // both are false they select exactly one "Shift" row, unless shifting is blocked or style bit
    // 1 is set.
    const bool spectroShift = (state & 0x4) && MotorMovable(false, ctx);
    const bool stageShift = !spectroShift && (state & 0x1) && MotorMovable(true, ctx);
    const bool video =
        k == static_cast<int32_t>(GetHash("Video")) || k == static_cast<int32_t>(GetHash("VideoP"));
    // Latched by the first row that passes the spike test. The test therefore changes state and
    // must run once per row.
    bool spikeOffered = false;
    auto holds = [&](int32_t test) {
        switch (test) {
            case kMapColours:
                return (s & 4194304) && !(s & 3);
            case kMapProbe:
                // Comparing with the mask demands both bits, where a plain non-zero test would
                // accept either. 0x800001 passes; 0x800000 fails for the missing bit 0, and
                // 0x800003 fails because bit 1 is set.
                return (s & 0x800001) == 0x800001 && !(s & 0x200002);
            case kLineProbe:
                return (s & 0xA00000) == 0xA00000;
            case kVideoProbe:
                return video && !(appFlags & 0x8000) && (s & 0x8000001) == 0x8000001;
            case kAcquisition:
                return !(appFlags & 0x400) && (s & 0x8000001) == 0x8000001;
            case kSpectrumLine:
            case kSpectrumPoint:
                return (s & 0x200000) && !(s & 0x800003);
            case kSpectrumDouble:
                // Stricter than the line and point tests by bit 0x400000: a style of 0x600000 gets
                // "Line" and "Point" but no "Double".
                return (s & 0x200000) && !(s & 0xC00003);
            case kSpectrumInt:
                return (s & 0x200000) != 0;
            case kZoom:
                return !(s & 2);
            case kIntens:
                return !(a & 0x80000000u);
            case kShiftSpectro:
                return !shiftBlocked && spectroShift && !(s & 2);
            case kShiftImage:
                return !shiftBlocked && stageShift && !(s & 2);
            case kShiftPlain:
                return !shiftBlocked && !spectroShift && !stageShift && !(s & 2);
            case kOneSpectrum:
                return (s & 0x100000) != 0;
            case kSpike:
                if (spikeOffered || !((s & 0x100000) || (s & 1))) return false;
                return spikeOffered = true;
            case k3D:
                return (s & 2) != 0;
            case kProfileOld:
                return version < 1 && (s & 1) && !(s & 0x200000);
            case kProfileNew:
                return version >= 1 && (s & 1) && !(s & 0x200000);
            default:
                return true;
        }
    };
    CVQVar toolNode = area["ActTool"];
    for (const ToolEntry& entry : kToolBar) {
        if (!holds(entry.test)) continue;
        const auto key = static_cast<int32_t>(GetHash(entry.tool));
        // Zero means that no tool is chosen yet. The first offered row fills it, and later rows
        // then find a key there. With style 0x200000 that row is "Line", so the "Spectr" cursor is
        // made current too; with style 0 and no axis bits it is "Zoom", which leaves the cursor
        // alone.
        if (static_cast<int32_t>(toolNode) == 0) {
            toolNode = key;
            if (entry.cursor)
                SetCursor(static_cast<int32_t>(GetHash(entry.cursor)), entry.index, ctx);
        }
        widger->AddWidget(VQW_KIND_IMAGE_BUTTON, "", &toolNode, 0, -1, key, entry.name, entry.tip);
        // A row with a cursor needs more than its tool key: "Point" alone does not tell a probe
        // cursor from a spectrum cursor. The command supplies the cursor key and index when the
        // button is used.
        if (entry.cursor)
            widger->SetCommand(this, &SetCursorCommand, static_cast<int32_t>(GetHash(entry.cursor)),
                               entry.index, VQMainCommandKey(CursorCommandText(entry).c_str()));
        else
            widger->SetCommand(nullptr, nullptr, 0, 0, VQ_MAIN_OWNER);
    }
    return 0;
}

// Waits while the "Check" thread is painting this window, then marks it frozen. The mark is set
// even when the time has run out, and a window that is not being painted is frozen at once.
void CVQMouser::WaitAndFreeze(HWND wnd) {
    // A bounded wait: the GUI thread never hangs on a slow picture; the check
    // thread skips the frozen window from its next look on.
    // The program's clock: a test's clock runs the wait without real time.
    os::Clock& clock = os::currentClock();
    const auto until = clock.now() + kFreezeWait;
    while (m_hPaintWnd.load() == wnd) {
        const auto now = clock.now();
        if (now >= until) break;
        // Sleeps in steps of one millisecond, cut off at the deadline, so the wait ends soon after
        // the picture does and does not overrun: with 0.4 ms left it asks for 0.4 ms.
        clock.sleepUntil(std::min(until, now + std::chrono::milliseconds(1)));
    }
    m_hFrozenWnd = wnd;
}

// Inverts the band on the screen, so a second call with the same corners removes it again. Calls
// must therefore come in pairs with unchanged pixels between them, which is why ZoomTool freezes
// the window first. Without a window or context nothing is drawn.
void CVQMouser::RubberBand(HWND wnd, POINT a, POINT b) {
    if (!wnd) return;
    const HDC dc = ui::GetDC(wnd);
    if (!dc) return;
    // The drag may go in any direction: from (80,60) to (20,90) the rectangle becomes left 20, top
    // 60, right 80, bottom 90.
    const RECT r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    vqdraw::InvertFocusRect(dc, r);
    ui::ReleaseDC(wnd, dc);
}

// The press stores the start and freezes the window, moves redraw the band, and the release turns
// the two corners into new axis limits. The press also runs on to the drawing at the end, which
// puts down an empty band for the first move to take away.
int32_t CVQMouser::ZoomTool(CVQVar*, CVQDrawer* drawer, CVQStatus* ctx) {
    drawer->DrawShape(VQDS_ANY, 10, 0, 0, 0, 0);
    const uint32_t msg = drawer->m_nMouseMsg;
    if (msg == WM_SETCURSOR) return 0;
    VQDragState& d = m_Drag;
    CVQVar& area = drawer->m_Area;
    if (msg == WM_LBUTTONDOWN) {
        d.start = drawer->m_ptMouse;
        d.corner = d.start;
        WaitAndFreeze(drawer->m_hWnd);
    } else if (msg == WM_LBUTTONUP) {
        BackUpArea(0, 0, &area, ctx);
        // Unfrozen before the early return below, so that a click without a drag does not leave
        // the window without new pictures.
        m_hFrozenWnd = 0;
        const double x0 = drawer->PixelToValue(d.start.x, 0);
        const double y0 = drawer->PixelToValue(d.start.y, 1);
        const double xc = drawer->m_fMouseX, yc = drawer->m_fMouseY;
        const int32_t h = drawer->m_nHAxis, v = drawer->m_nVAxis;
        CVQVar lh = area["Limits"][h], lv = area["Limits"][v];
        // The sign tells whether the drag ran along the axis or against it, which keeps a reversed
        // axis reversed. With limits 100 to 0 and a drag from 80 to 20 the product is -100 * -60 =
        // 6000, giving 80 to 20; the opposite drag gives -6000 and again 80 to 20. Zero means no
        // extent, and the limits stay.
        const double w = (static_cast<double>(lh[1]) - static_cast<double>(lh[0])) * (xc - x0);
        const double l = (static_cast<double>(lv[1]) - static_cast<double>(lv[0])) * (yc - y0);
        if (w == 0 || l == 0) return 0;
        const double lo = w > 0 ? x0 : xc, hi = w > 0 ? xc : x0;
        const double blo = l > 0 ? y0 : yc, bhi = l > 0 ? yc : y0;
        const uint32_t s = static_cast<uint32_t>(static_cast<int32_t>(area["Style"]));
        const bool image = (s & 3) && !(s & VQAS_CURVES);
        const RECT& p = drawer->m_rcPlot;
        const RECT& b = drawer->m_rcBand;
        const double pw = p.right - p.left, ph = p.bottom - p.top;
        if (!image && (s & VQAS_SEVERAL) && !(s & VQAS_TILES) && area["Datas"].GetSize() > 1 &&
            pw != 0 && ph != 0) {
            // The dragged range belongs to the plot rectangle, while the limits stored here belong
            // to the band rectangle, so the range is extended in proportion. With a plot from 100
            // to 300, a band from 50 to 350 and a range of 10 to 20, the limits become 7.5 and
            // 22.5. The vertical pair divides by -ph because pixels count downwards.
            lh[0] = lo + (hi - lo) * (b.left - p.left) / pw;
            lh[1] = lo + (hi - lo) * (b.right - p.left) / pw;
            lv[0] = blo + (bhi - blo) * (b.bottom - p.bottom) / -ph;
            lv[1] = blo + (bhi - blo) * (b.top - p.bottom) / -ph;
        } else {
            lh[0] = lo;
            lh[1] = hi;
            lv[0] = blo;
            lv[1] = bhi;
        }
        // Sets the bit of the vertical axis and bit 1, keeping the others: v = 0 adds 3, v = 2
        // adds 6.
        area["Axis"]["Mode"] |= (1 << v) | 2;
        return 0;
    }
    // Only a move has an older band to remove. The stored corner must be the one last drawn, so it
    // is updated after the drawing.
    if (msg == WM_MOUSEMOVE) RubberBand(drawer->m_hWnd, d.start, d.corner);
    RubberBand(drawer->m_hWnd, d.start, drawer->m_ptMouse);
    d.corner = drawer->m_ptMouse;
    return 0;
}

// Moves the limits of both axes with the pointer. When live data comes from a device with a
// movable motor and the area shows that kind of data, the "RTDMouse" hooks are asked first and may
// take over the drag.
int32_t CVQMouser::ShiftTool(CVQVar*, CVQDrawer* drawer, CVQStatus* ctx) {
    CVQVar& area = drawer->m_Area;
    const uint32_t state = StateFlags(ctx);
    const int32_t type = area["Type"];
    if (((state & 0x4) && MotorMovable(false, ctx) &&
         type == static_cast<int32_t>(GetHash("Spectrum"))) ||
        ((state & 0x1) && MotorMovable(true, ctx) &&
         type == static_cast<int32_t>(GetHash("Video")))) {
        // Set before the call, since a hook takes the event by clearing it to 0; a value left from
        // earlier would decide wrongly.
        drawer->m_nGoOn = 1;
        CallMouseHooks("Mouse", static_cast<int32_t>(GetHash("RTDMouse")), *drawer, ctx);
        if (drawer->m_nGoOn == 0) return 0;
    }
    drawer->DrawShape(VQDS_ANY, 0, 0, 0, 0, 0);
    const uint32_t msg = drawer->m_nMouseMsg;
    if (msg == WM_SETCURSOR) return 0;
    VQDragState& d = m_Drag;
    const int32_t h = drawer->m_nHAxis, v = drawer->m_nVAxis;
    const POINT m = drawer->m_ptMouse;
    if (msg == WM_LBUTTONDOWN) {
        d.start = m;
        // The value of one pixel step, sign included, so reversed axes and the downward pixel
        // count need no special case.
        d.dx = drawer->PixelToValue(m.x + 1, 0) - drawer->m_fMouseX;
        d.dy = drawer->PixelToValue(m.y + 1, 1) - drawer->m_fMouseY;
        // Moves compute from these limits and not from the current ones. Rounding does not add up,
        // and going back to the start pixel brings the old limits back.
        for (int32_t i = 0; i < 2; ++i) {
            d.limits[i] = area["Limits"][h][i];
            d.limits[2 + i] = area["Limits"][v][i];
        }
        // Saved at the press, before the first change, so a whole drag makes one undo step.
        BackUpArea(0, 0, &area, ctx);
        return 0;
    }
    if (d.dx == 0 || d.dy == 0) return 0;
    for (int32_t i = 0; i < 2; ++i) {
        // Keeps the grabbed value under the pointer: at 0.5 per pixel, 20 pixels to the right turn
        // 100 to 200 into 90 to 190.
        area["Limits"][h][i] = d.limits[i] - d.dx * (m.x - d.start.x);
        area["Limits"][v][i] = d.limits[2 + i] - d.dy * (m.y - d.start.y);
    }
    area["Axis"]["Mode"] |= (1 << v) | 2;
    return 0;
}

// Changes the upper limit of axis 0 so that the grabbed intensity follows the pointer, while the
// lower limit stays. A press below the plot leaves the drag inactive, and its moves are then
// ignored.
int32_t CVQMouser::IntensityTool(CVQVar*, CVQDrawer* drawer, CVQStatus* ctx) {
    CVQVar& area = drawer->m_Area;
    CVQVar limits = area["Limits"][0];
    const double l0 = limits[0];
    const RECT& p = drawer->m_rcPlot;
    const int32_t y = drawer->m_ptMouse.y;
    const uint32_t msg = drawer->m_nMouseMsg;
    VQDragState& d = m_Drag;
    const bool spectra = drawer->m_nVAxis == 0;
    if (msg == WM_SETCURSOR) {
        if (y < p.bottom) drawer->DrawShape(VQDS_ANY, 9, 0, 0, 0, 0);
        return 0;
    }
    if (msg == WM_LBUTTONDOWN) {
        d.intensActive = y < p.bottom;
        if (!d.intensActive) return 0;
        drawer->DrawShape(VQDS_ANY, 9, 0, 0, 0, 0);
        const double l1 = limits[1];
        // The product of scale length and grabbed height stays constant during the drag. With
        // limits 0 to 100 over -200 pixels and the value 50 grabbed, k is -10000; at the press the
        // distance is -100 and gives 100 again, and moving up to -125 gives 80. Without a vertical
        // intensity axis, the distance from the plot's bottom takes the place of the height.
        d.k = spectra ? (drawer->ValueToPixel(l1, 1) - drawer->ValueToPixel(l0, 1)) *
                            (drawer->m_fMouseY - l0)
                      : (l1 - l0) * (y - p.bottom);
        BackUpArea(0, 0, &area, ctx);
        return 0;
    }
    if (!d.intensActive) return 0;
    drawer->DrawShape(VQDS_ANY, 9, 0, 0, 0, 0);
    const double dpix = spectra ? y - drawer->ValueToPixel(l0, 1) : y - p.bottom;
    // A zero distance would divide by zero, and a zero constant would collapse the range onto the
    // lower limit. Both keep the last limit.
    if (d.k != 0 && dpix != 0) {
        limits[1] = d.k / dpix + l0;
        area["Axis"]["Mode"] |= 1;
    }
    return 0;
}

// Turns the view by the distance from the press: a drag over the full plot width adds c to the
// first angle, over the full height c to the second. The second angle is held within a range.
int32_t CVQMouser::RotateTool(CVQVar*, CVQDrawer* drawer, CVQStatus*) {
    constexpr double c = 3.1459;  // not pi: the view's own turning rate
    const uint32_t msg = drawer->m_nMouseMsg;
    if (msg == WM_SETCURSOR) return 0;
    CVQVar& area = drawer->m_Area;
    CVQVar view = area["3D"];
    VQDragState& d = m_Drag;
    const POINT m = drawer->m_ptMouse;
    if (msg == WM_LBUTTONDOWN) {
        d.start = m;
        d.f1 = view["Fi1"];
        d.f2 = view["Fi2"];
        return 0;
    }
    const RECT& p = drawer->m_rcPlot;
    const double width = p.right - p.left, height = p.bottom - p.top;
    if (width == 0 || height == 0) return 0;
    const double f1 = (m.x - d.start.x) * c / width + d.f1;
    double f2 = (m.y - d.start.y) * c / height + d.f2;
    const double persp =
        (static_cast<int32_t>(view["Mask"]) & 4) ? static_cast<double>(view["Persp"]) + 50 : 0.0;
    constexpr double dd = 0.05, o = c / 6;
    // Perspective lowers the upper end. Without it the second angle runs from about -0.474 to
    // 0.999; with "Persp" at 50, persp is 100 and the upper end falls to about 0.789.
    const double top = c / 2 - 0.21 * persp / 100;
    bool clamped = false;
    if (f2 + o < dd) {
        f2 = dd - o;
        clamped = true;
    } else if (f2 + o > top - dd) {
        f2 = top - dd - o;
        clamped = true;
    }
    // Moves the anchor to the point where the angle stopped. Otherwise the pointer would first
    // have to travel back over the whole overshoot before the view turned again.
    if (clamped) {
        d.f2 = f2;
        d.start.y = m.y;
    }
    view["Fi1"] = f1;
    view["Fi2"] = f2;
    // The release comes through the same calculation first, so the redraw it asks for uses the
    // final angles.
    if (msg == WM_LBUTTONUP) area["Redraw"] += 1;
    return 0;
}
