// Peaks edited with the mouse tool "Peak": a press picks a peak by its label
// or by its drawn curve (or the place of a new one), the drags that follow
// place it, move it or change its width. It relies on what the last drawing
// recorded: the label rectangles and the active peak's curve.

#include <algorithm>
#include <cstdlib>

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/module_request.h"
#include "sdk/module_utils_backup.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_draw_codes.h"
#include "sdk/vq_drawer.h"

namespace {

constexpr uint32_t kCursorRequest = 0x20;
constexpr uint32_t kButtonDown = 0x201;
constexpr int32_t kDragStarted = 0x4;

enum DragMode : int32_t { kPlace = 0, kMove = 1, kWidth = 2, kNothing = 3 };

// One edit at a time in the whole module: the areas' mouse handling runs on the GUI thread.
struct EditState {
    int32_t edited = 0;  // the peak count means a new peak
    int32_t drag = kNothing;
    POINT press{0, 0};
    double p0 = 0, a0 = 0, w0 = 0;
};
EditState g_Edit;

// 1: the mouse is on the curve near the active peak's position (a move),
// 2: on the curve elsewhere (a width change), 0: off it.
int32_t HitActiveCurve(const CVQPeaker& module, const POINT& mouse, int32_t radius, int32_t mode) {
    const int64_t r2 = static_cast<int64_t>(radius) * radius;
    auto near = [&](const POINT& p) {
        const int64_t dx = p.x - mouse.x, dy = p.y - mouse.y;
        return dx * dx + dy * dy < r2;
    };
    if (module.m_nCurve < 1) return 0;
    const int32_t nearest = std::clamp(module.m_nCurveNearest, 0, module.m_nCurve - 1);
    if (!(mode & 0x100) && near(module.m_Curve[nearest])) return 1;
    if (mode & 0x4)
        for (int32_t i = 0; i < module.m_nCurve; ++i)
            if (near(module.m_Curve[i])) return 2;
    return 0;
}

void SetCursor(IVQDrawer& drawer, int32_t cursor) {
    drawer.DrawShape(VQDS_ANY, cursor, 0, 0, 0, 0);
}

int32_t Press(CVQPeaker& module, const CVQVar& data, IVQDrawer& drawer, uint32_t event,
              int32_t peaks, CVQStatus* ctx) {
    const int32_t labels = std::min(module.m_nLabels, peaks);
    int32_t hit = labels;
    for (int32_t k = 0; k < labels; ++k) {
        const RECT& r = module.m_Labels[k];
        if (drawer.DrawShape(VQDS_BOX_MOVE | VQDS_PIXELS, 0, r.left, r.top, r.right, r.bottom)) {
            hit = k;
            break;
        }
    }
    int32_t& edited = g_Edit.edited;
    int32_t& drag = g_Edit.drag;
    // Beside every label the press names a new peak: the peak count, also when
    // the last drawing recorded fewer labels than the data has peaks now.
    edited = hit < labels ? hit : peaks;
    if (hit < labels) {
        module.m_nMenuMarker = 9;
        if (event == kCursorRequest) {
            // The delay goes by address, as every word of the post does.
            int32_t delayMs = 750;
            BanderRoot()->RootCall(VQR_POST_COMMAND, ctx, 0, BanderKey(), nullptr, &delayMs,
                                   nullptr, nullptr);
        } else {
            data["Peaks"]["Active"] = hit;
        }
        SetCursor(drawer, 0);
        drag = kMove;
    } else {
        const int32_t mode = ModuleParams(ctx)["FitMode"];
        const int32_t active = (mode & 0x104) ? static_cast<int32_t>(data["Peaks"]["Active"]) : labels;
        if (active >= 0 && active < labels && (mode & 0x104)) {
            const RECT& first = module.m_Labels[0];
            drag = HitActiveCurve(module, drawer.m_ptMouse, first.right - first.left, mode);
            if (drag != kPlace) edited = active;
            SetCursor(drawer, drag == kMove ? 0 : drag == kWidth ? 5 : 1);
        } else {
            drag = kPlace;
            SetCursor(drawer, 1);
        }
    }
    if (event == kButtonDown) {
        if (static_cast<int32_t>(drawer.m_Area["Peaks"]["Mode"]) & 0x1) {
            drag = kPlace;
            edited = peaks;
        }
        g_Edit.press = drawer.m_ptMouse;
        const CVQVar record = data["Peaks"]["Table"][edited];
        const bool exists = edited < peaks;
        g_Edit.p0 = exists ? static_cast<double>(record["p"]) : 0.0;
        g_Edit.a0 = exists ? static_cast<double>(record["a"]) : 0.0;
        g_Edit.w0 = exists ? static_cast<double>(record["w"]) : 0.0;
    }
    module.m_nMenuIndex = edited;
    module.m_nMenuKind = 0;
    return 0;
}

int32_t Drag(CVQPeaker& module, const CVQVar& data, IVQDrawer& drawer, int32_t peaks,
             CVQStatus* ctx) {
    const int32_t mode = g_Edit.drag & 0x3;
    const POINT mouse = drawer.m_ptMouse;
    if (!(g_Edit.drag & kDragStarted) && mouse.x == g_Edit.press.x && mouse.y == g_Edit.press.y) {
        if (mode == kMove) SetCursor(drawer, 0);
        if (mode == kWidth) SetCursor(drawer, 5);
        if (mode != kPlace) return 0;
    }
    const int32_t edited = g_Edit.edited;
    g_Edit.drag |= kDragStarted;
    const int32_t id = data.GetID();
    if (edited >= peaks) {
        // A peak the table cannot take (every place used, or no shape to give
        // it) is refused before anything is recorded: no empty undo step.
        const bool noShape = static_cast<int32_t>(ModuleParams(ctx)["PeakShape"]) < 0;
        if (mode == kPlace && (edited >= kMaxPeaks || noShape)) return 0;
        // Placing a peak is an undo step of its own, made before the peak is
        // there; a refused placement leaves the data as it was.
        int32_t announced = id;
        CVQOperationLog log(&announced, "Treatment", "Peaks:Edit", "Start", 1, ctx);
        if (log.IsRefused()) return E_FAIL;
        const VQNamedValueList none{};
        CVQDataBackup backup(id, 1, "Peaks:Edit", &none, ctx);
    }
    data["Peaks"]["Active"] = edited;
    const double X = drawer.PixelToValue(mouse.x, VQ_AXIS_X);
    const double Y = drawer.PixelToValue(mouse.y, VQ_AXIS_Y);
    const double X0 = drawer.PixelToValue(g_Edit.press.x, VQ_AXIS_X);
    const double Y0 = drawer.PixelToValue(g_Edit.press.y, VQ_AXIS_Y);
    switch (mode) {
        case kPlace:
            SetPeak(module, data, edited, true, true, ctx, true, X, Y);
            SetCursor(drawer, 0);
            break;
        case kMove:
            SetPeak(module, data, edited, true, false, ctx, true, g_Edit.p0 + (X - X0),
                    g_Edit.a0 + (Y - Y0));
            SetCursor(drawer, 0);
            break;
        case kWidth: {
            const double shift = std::abs(X - X0);
            double width = mouse.x > g_Edit.press.x ? g_Edit.w0 + shift : g_Edit.w0 - shift;
            ClampWidth(data["Peaks"]["Table"][edited], &width, ctx);
            SetCursor(drawer, 5);
            break;
        }
        default:
            break;
    }
    data["AppoxPeaks"] = 0;
    CVQVar matrix = data;
    const bool single =
        BanderRoot()->GetMatrixSize(&matrix, nullptr, nullptr, nullptr, nullptr, nullptr) == 1;
    if (single && (static_cast<int32_t>(ModuleParams(ctx)["FitMode"]) & 0x20))
        InitialiseWithMode(module, data, ctx, false);
    return 0;
}

}  // namespace

int32_t EditPeakWithMouse(void* object, intptr_t dataPath, intptr_t drawerWord, CVQStatus* ctx) {
    auto& module = *static_cast<CVQPeaker*>(object);
    const auto* path = reinterpret_cast<const CVQVar*>(dataPath);
    auto* drawer = reinterpret_cast<IVQDrawer*>(drawerWord);
    if (!path || !drawer) return 0;
    const CVQVar data = *path;
    const int32_t peaks = data["Peaks"]["Table"].GetSize();
    const uint32_t event = drawer->m_nMouseMsg;
    if (event == kButtonDown || event == kCursorRequest)
        return Press(module, data, *drawer, event, peaks, ctx);
    return Drag(module, data, *drawer, peaks, ctx);
}
