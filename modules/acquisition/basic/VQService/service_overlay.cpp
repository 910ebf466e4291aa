// The service overlay on video images (stage limits, laser spot and offset,
// scale cursor, scanner range), the "Laser" mouse tool, the floating panels
// of service mode with the scale, stage-limit and scanner commands, and the
// objective turret settings.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/ui/window.h"
#include "sdk/vq_block.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_draw_codes.h"
#include "sdk/vq_drawer.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_motor_codes.h"
#include "service.h"

namespace service {

namespace {

// Draws service marks on video images and turns what the user does with them into stored settings.
// PaintServiceOverlay publishes the anchor, the cursor distances and the ids of the painted data
// and area in the manager; BuildServiceOverlay reads them to place its panels, so a paint has to
// come first. During a drag OnLaserToolMouse keeps the spot in the image's Temp node, which the
// painter and the laser panel prefer to the stored one. The panel commands Scale, SetLimits and
// SetScanner then write back what the Scale cursor or the edit fields hold.
const int32_t kLaserKey = static_cast<int32_t>(GetHash("Laser"));
const int32_t kScaleKey = static_cast<int32_t>(GetHash("Scale"));


// The centre is given in image values and the 3 by 3 extent as half sizes. Brush and pen share one
// colour node and last until the function returns.
void Spot(IVQDrawer* drawer, const CVQVar& area, const char* colour, int32_t defColour, double x, double y) {
    CVQDrawScope brush(*drawer, VQST_BRUSH, area[colour], area["LaserStyle"], defColour);
    CVQDrawScope pen(*drawer, VQST_PEN, area[colour], area["LaserStyle"], defColour);
    drawer->DrawBox(x, y, 3, 3, VQDB_ELLIPSE | VQDB_HALF_SIZES);
}

// What the painter published last, so that unchanged values are not written again.
struct Published {
    // Compared with != in the painter. The starting values make the first paint publish its
    // readings unless one happens to equal them.
    double distance[2] = {-1, -1};
    double laser[4] = {-1000.0, -1000.0, -1000.0, -1000.0};
};
Published g_Published;
// Carries the grab from one mouse message to the next; without it a move could not be told from a
// drag.
bool g_bLaserGrabbed = false;

// Bit 0 of the flag tells the axis: set, the range runs along Y and is drawn as two horizontal
// lines; clear, it runs along X and the lines are vertical.
void DrawScannerRange(IVQDrawer* drawer, const CVQVar& area, CVQStatus* ctx) {
    if (SelectedRecord(ctx, "Scanner")["Mode"].Get(1) & 1) return;
    double from = 0, to = 0;
    int32_t flag = 0;
    AccessScannerRange(ctx, 0, &flag, &from, &to);
    CVQDrawScope pen(*drawer, VQST_PEN, area["ScannerColor"], area["ScannerStyle"], 0xFFCD0F);
    CVQDrawScope text(*drawer, VQST_TEXT_COLOUR, area["ScannerColor"], area["ScannerStyle"],
                      0xFFCD0F);
    const RECT plot = drawer->m_rcPlot;
    if (flag & 1) {
        const int32_t y0 = drawer->ValueToPixel(from, VQ_AXIS_Y), y1 = drawer->ValueToPixel(to, VQ_AXIS_Y);
        // Range ends are converted to pixels first because the lines span the plot rectangle,
        // which is in pixels, and one call takes a single unit.
        for (const int32_t y : {y0, y1}) drawer->DrawBox(plot.left, y, plot.right, y, VQDB_LINE | VQDB_PIXELS);
        drawer->DrawLabel(plot.right - 10, y0, "Scanner", 0x120, nullptr, 0, nullptr);
        drawer->DrawLabel(plot.right - 10, y1, "Scanner", 0x140, nullptr, 0, nullptr);
    } else {
        const int32_t x0 = drawer->ValueToPixel(from, VQ_AXIS_X), x1 = drawer->ValueToPixel(to, VQ_AXIS_X);
        for (const int32_t x : {x0, x1}) drawer->DrawBox(x, plot.top, x, plot.bottom, VQDB_LINE | VQDB_PIXELS);
        drawer->DrawLabel(x0, plot.top + 10, "Scanner", 0x30, nullptr, 0, nullptr);
        drawer->DrawLabel(x1, plot.top + 10, "Scanner", 0x130, nullptr, 0, nullptr);
    }
}

// A pixel of the image as a screen coordinate. A value far off the image has
// its pixel at the integer range's end; the point stops at half that range,
// so the panels placed beside it can add their margins without overflow.
int32_t ScreenCoordinate(int32_t pixel, int64_t origin) {
    constexpr int64_t kFarthest = std::numeric_limits<int32_t>::max() / 2;
    // The 64-bit origin makes the sum 64 bits wide, so it cannot overflow before the clamp: pixel
    // 2147483647 with origin 100 ends at 1073741823.
    return static_cast<int32_t>(std::clamp<int64_t>(pixel + origin, -kFarthest, kFarthest));
}

// Without a window the rectangle is all zeros, and so is the origin the painter adds.
RECT ScreenRect(HWND window) {
    RECT r{0, 0, 0, 0};
    if (window) kestrola::ui::GetWindowRect(window, &r);
    return r;
}

}  // namespace

// A paint refused by one of the first three tests returns before the manager is touched, so the
// anchor and ids of the last accepted paint stay in force.
int32_t PaintServiceOverlay(CVQVar* dataPath, IVQDrawer* drawer, CVQStatus* ctx) {
    CVQManager& m = Manager();
    const CVQVar data = *dataPath, area = drawer->m_Area;
    if (static_cast<int32_t>(data["Temp"]["PaintSkip"]) & 1) return 0;
    // Both style bits have to be set; comparing with the whole mask refuses an image that has just
    // one of them.
    if (!(drawer->m_nItem & 1) || (drawer->m_nStyle & 0x8000001) != 0x8000001) return 0;
    if (static_cast<int32_t>(SelectedRecord(ctx, "Accessory")["Skip"]) & 4) return 0;
    double sx = 0, sy = 0, lx = 0, ly = 0, ox = 0, oy = 0;
    // A first argument of 0 reads and 1 writes. The signs of sx and sy are needed below for the
    // cursor distances.
    AccessImageScale(0, &sx, &sy, &lx, &ly, ctx);
    AccessLaserOffset(ctx, 0, &ox, &oy);
    if (!(drawer->m_nPaint & 3)) {
        const int32_t k = MotorKeyPosition("Objective", ctx, VQMF_ENTRY_INDEX);
        const int32_t stage = MotorKeyPosition("StageXY", ctx);
        // Limits are kept per stage and per objective entry, in the order X from, X to, Y from, Y
        // to. SetLimits writes the same node.
        const CVQVar limits = SelectedRecord(ctx, "Objective")["Limits"][stage][k];
        const double l[4] = {limits[0], limits[1], limits[2], limits[3]};
        // Four zeros stand for no limits, which is what the clear command writes.
        if (l[0] != 0 || l[1] != 0 || l[2] != 0 || l[3] != 0) {
            double gx = 0, gy = 0;
            GetLaserOrigin(ctx, data, &gx, &gy);
            CVQDrawScope pen(*drawer, VQST_PEN, area["StageColor"], area["StageStyle"], 0x1423FF);
            // Limits are stored relative to the laser spot plus its origin, so both are added
            // back. With origin 10 and spot 2, a cursor edge at -38 was stored as -50 and is drawn
            // at -38 again.
            drawer->DrawBox(gx + lx + l[0], gy + ly + l[2], gx + lx + l[1], gy + ly + l[3], VQDB_OUTLINE);
        }
    }
    // The mouse tool creates this node during a drag and removes it on release, so its presence is
    // the drag state.
    const bool dragging = data["Temp"]["LaserX"].Exists();
    double tx = lx, ty = ly;
    const bool laserTool = static_cast<int32_t>(area["ActTool"]) == kLaserKey;
    if (!(drawer->m_nPaint & 0x10)) {
        if (dragging) {
            tx = data["Temp"]["LaserX"];
            ty = data["Temp"]["LaserY"];
            Spot(drawer, area, "LaserColor", 0x0FFF0F, tx, ty);
        }
        // The stored spot stays visible during a drag, with another default colour, next to the
        // one that follows the pointer.
        Spot(drawer, area, "LaserColor", dragging ? 0x510FFF : 0x0FFF0F, lx, ly);
        // The offset spot goes with the dragged position, since tx and ty were replaced above.
        if (laserTool && (ox != 0 || oy != 0)) Spot(drawer, area, "LaserColorR", 0xFF9608, tx - ox, ty - oy);
    }
    const RECT window = ScreenRect(drawer->m_hWnd);
    // Cleared on each accepted paint and set again below when the tool is active;
    // BuildServiceOverlay chooses its panel by it.
    m.m_LaserToolActive = 0;
    if (static_cast<int32_t>(area["Cursor"]) == kScaleKey) {
        const CVQVar p = Cur(ctx)["Cursors"]["Scale"]["Values"][1];
        const double x0 = p["X"][0], x1 = p["X"][1], y0 = p["Y"][0], y1 = p["Y"][1];
        // The corners keep the cursor's own order and may be reversed, so the panel code takes
        // minima and means of them.
        m.m_AnchorRect[0] = ScreenCoordinate(drawer->ValueToPixel(x0, VQ_AXIS_X), window.left);
        m.m_AnchorRect[1] = ScreenCoordinate(drawer->ValueToPixel(y0, VQ_AXIS_Y), window.top);
        m.m_AnchorRect[2] = ScreenCoordinate(drawer->ValueToPixel(x1, VQ_AXIS_X), window.left);
        m.m_AnchorRect[3] = ScreenCoordinate(drawer->ValueToPixel(y1, VQ_AXIS_Y), window.top);
        double dx = std::fabs(x0 - x1), dy = std::fabs(y0 - y1);
        // The distance takes the sign of the current scale, so a mirrored axis shows a negative
        // length: ends at 10 and 40 with a negative sx give -30.
        if (sx < 0) dx = -dx;
        if (sy < 0) dy = -dy;
        // ScaleX and ScaleY are also the panel's edit fields. Writing them on every paint would
        // wipe out a length the user has typed but not applied. A distance of 0, which Scale
        // leaves after a change, forces a new write.
        if (dx != g_Published.distance[0] || dy != g_Published.distance[1] || m.m_ScaleDistance[0] == 0) {
            m.m_ScaleDistance[0] = g_Published.distance[0] = dx;
            m.m_ScaleDistance[1] = g_Published.distance[1] = dy;
            OwnParams(ctx)["ScaleX"] = dx;
            OwnParams(ctx)["ScaleY"] = dy;
        }
        DrawScannerRange(drawer, area, ctx);
    } else {
        // A zero corner tells OverlayShown that there is nothing to place panels at; the laser
        // tool may still set an anchor below.
        std::fill(std::begin(m.m_AnchorRect), std::end(m.m_AnchorRect), 0);
    }
    // The panels and the Scale command find the image and its area again through these ids.
    m.m_PaintedData = drawer->m_Data.GetID();
    m.m_PaintedArea = drawer->m_Area.GetID();
    if (laserTool) {
        m.m_LaserToolActive = 1;
        double gx = lx, gy = ly;
        if (dragging) {
            gx = data["Temp"]["LaserX"];
            gy = data["Temp"]["LaserY"];
        } else {
            // These nodes feed the laser panel's fields when no drag is on. As with the distances,
            // just changed values are written, so typed ones survive a repaint.
            const CVQVar temp = OwnLocals(ctx)["Temp"];
            const char* names[4] = {"LaserX", "LaserY", "OffsetX", "OffsetY"};
            const double values[4] = {lx, ly, ox, oy};
            for (int32_t i = 0; i < 4; ++i)
                if (values[i] != g_Published.laser[i]) temp[names[i]] = g_Published.laser[i] = values[i];
        }
        // The rightmost and topmost of the two spots, so a panel placed up and to the right clears
        // both: pixels 100 and 80 in X give 100.
        const int32_t x = ScreenCoordinate(
            std::max(drawer->ValueToPixel(gx, VQ_AXIS_X), drawer->ValueToPixel(gx - ox, VQ_AXIS_X)), window.left);
        const int32_t y = ScreenCoordinate(
            std::min(drawer->ValueToPixel(gy, VQ_AXIS_Y), drawer->ValueToPixel(gy - oy, VQ_AXIS_Y)), window.top);
        // The upper bound is at least the lower one, as std::clamp requires. With no window both
        // are 0, the anchor becomes 0, 0 and the panel is not shown.
        const int32_t cx = std::clamp(x, static_cast<int32_t>(window.left), static_cast<int32_t>(std::max(window.left, window.right)));
        const int32_t cy = std::clamp(y, static_cast<int32_t>(window.top), static_cast<int32_t>(std::max(window.top, window.bottom)));
        m.m_AnchorRect[0] = m.m_AnchorRect[2] = cx;
        m.m_AnchorRect[1] = m.m_AnchorRect[3] = cy;
    }
    return 0;
}

// Keeps the drag as a preview in the image's Temp node and stores the spot when the button is
// released.
int32_t OnLaserToolMouse(CVQVar* dataPath, IVQDrawer* drawer, CVQStatus* ctx) {
    double lx = 0, ly = 0, ox = 0, oy = 0;
    AccessImageScale(0, nullptr, nullptr, &lx, &ly, ctx);
    AccessLaserOffset(ctx, 0, &ox, &oy);
    const uint32_t message = drawer->m_nMouseMsg;
    if (message == WM_LBUTTONDOWN || message == WM_SETCURSOR) {
        // A press grabs the spot under the pointer; a press elsewhere lets it go.
        if (drawer->DrawShape(VQDS_POINT, 0, lx, ly, 0, 0))
            g_bLaserGrabbed = true;
        else if (message == WM_LBUTTONDOWN)
            g_bLaserGrabbed = false;
        return 0;
    }
    if (!g_bLaserGrabbed) return 0;
    double x = drawer->PixelToValue(drawer->m_ptMouse.x, VQ_AXIS_X);
    double y = drawer->PixelToValue(drawer->m_ptMouse.y, VQ_AXIS_Y);
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    Root()->GetLimits(dataPath, 1, &xmin, &xmax, nullptr, 0);
    Root()->GetLimits(dataPath, 2, &ymin, &ymax, nullptr, 0);
    // The spot may lie in the middle half of the image: limits of -200 and 200 allow -100 to 100.
    // Taking min and max first gives std::clamp ordered bounds on a reversed axis too.
    x = std::clamp(x, 0.5 * std::min(xmin, xmax), 0.5 * std::max(xmin, xmax));
    y = std::clamp(y, 0.5 * std::min(ymin, ymax), 0.5 * std::max(ymin, ymax));
    const CVQVar temp = (*dataPath)["Temp"];
    // From here on the painter and the laser panel show these values in place of the stored ones.
    temp["LaserX"] = x;
    temp["LaserY"] = y;
    temp["OffsetX"] = ox;
    temp["OffsetY"] = oy;
    if (message == WM_LBUTTONUP) {
        // Removing the nodes ends the preview; if they stayed, the painter would go on treating
        // the image as being dragged.
        for (const char* name : {"OffsetY", "OffsetX", "LaserY", "LaserX"}) temp[name].Remove(1);
        AccessImageScale(1, nullptr, nullptr, &x, &y, ctx);
        g_bLaserGrabbed = false;  // the release ends the drag
    }
    return 0;
}

namespace {

// The area painted last, when service mode is on and its window shows data.
bool OverlayShown(const CVQManager& m, CVQStatus* ctx) {
    if (!(static_cast<int32_t>(Cur(ctx)["Info"]["Modules"]) & 2)) return false;
    // Both coordinates must be 0 to count as no anchor; an anchor on just the left or the top edge
    // of the screen still shows.
    if (m.m_AnchorRect[0] == 0 && m.m_AnchorRect[1] == 0) return false;
    if (m.m_PaintedArea == 0) return false;
    const CVQVar area = Cur(ctx)["Areas"][m.m_PaintedArea];
    const HWND window = static_cast<HWND>(static_cast<int32_t>(area["Temp"]["HWND"]));
    return window && kestrola::ui::IsWindowVisible(window) && area["Datas"].GetSize() > 0;
}

void LaserPanel(CVQPanelWriter& panel, const CVQManager& m) {
    CVQStatus* ctx = panel.Ctx();
    const CVQVar dataTemp = Cur(ctx)["Datas"][m.m_PaintedData]["Temp"];
    // The panel follows the pointer during a drag and shows the editable copy in the module's own
    // locals otherwise.
    const CVQVar t = dataTemp["LaserX"].Exists() ? dataTemp : OwnLocals(ctx)["Temp"];
    panel.Add(VQW_KIND_POPUP, nullptr, nullptr, 0x800001, 1);
    panel.Property(VQWP_POSITION, m.m_AnchorRect[0] + 4, m.m_AnchorRect[1] - 4);
    panel.Open();
    panel.Grid(2613, 0, 4);
    panel.Label("XY=");
    for (const char* name : {"LaserX", "LaserY"}) {
        const CVQVar node = t[name];
        panel.Add(VQW_KIND_EDIT, nullptr, &node, 0x8000000);
        panel.NoCommand();
        panel.Size(5);
    }
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x8000000, 0, 0, "Run", "Set laser spot");
    // Scale with 2 reads the spot and the offset from the module's locals, where the painter
    // published them.
    panel.Bind(CVQManager::Scale, 2, 0, "&CVQManager::Scale,GetParam_(2),GetParam_()");
    panel.Label("Camera");
    panel.NextOptions(2048);
    const CVQVar camera = SelectedRecord(ctx, "Camera")["Names"][MotorKeyPosition("Camera", ctx, VQMF_ENTRY_INDEX)];
    panel.Add(VQW_KIND_EDIT, nullptr, &camera, 0x8000001);
    panel.NoCommand();
    panel.Size(1);
    panel.NextOptions(2048);
    const CVQVar delay = Par(ctx)["Params"]["VQVideo"]["Temp"]["Delay"];
    panel.Add(VQW_KIND_EDIT, nullptr, &delay, 0x8000001);
    panel.NoCommand();
    panel.Size(1);
    panel.Close();
    panel.Close();
}

// Puts the X panel above the middle of the cursor rectangle and the Y panel to the left of it. For
// the anchor 100, 300, 200, 250 that gives 150, 246 and 96, 275.
void ScalePanels(CVQPanelWriter& panel, const CVQManager& m) {
    CVQStatus* ctx = panel.Ctx();
    const int32_t stage = MotorKeyPosition("StageXY", ctx);
    // Two forms of the same selection: the value is compared with module keys, the index looks up
    // the name.
    const int32_t entry = MotorKeyPosition("StageXY", ctx, VQMF_ENTRY_INDEX);
    const bool measure = stage == static_cast<int32_t>(GetHash("VQMarz")) || stage == static_cast<int32_t>(GetHash("VQMarzB"));
    const bool limits = stage == static_cast<int32_t>(GetHash("VQTandrel"));
    int32_t scanner = -1;  // 0 along X, 1 along Y, -1 none
    if (!(SelectedRecord(ctx, "Scanner")["Mode"].Get(1) & 1)) {
        int32_t flag = 0;
        AccessScannerRange(ctx, 0, &flag, nullptr, nullptr);
        // Reduced to bit 0, which names the axis, so the scanner command appears in the menu of
        // that axis alone.
        scanner = flag & 1;
    }
    const int32_t* r = m.m_AnchorRect;
    panel.Add(VQW_KIND_POPUP, nullptr, nullptr, 0x800007, 3);
    // The sum of two anchor coordinates fits in 32 bits because ScreenCoordinate stops them at
    // half the integer range.
    panel.Property(VQWP_POSITION, (r[0] + r[2]) / 2, std::min(r[1], r[3]) - 4);
    panel.Open();
    panel.Add(VQW_KIND_LINK, "X=");
    panel.NoCommand();
    panel.Open();
    panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    panel.Open();
    panel.Add(VQW_KIND_SMALL_LABEL, SelectedRecord(ctx, "StageXY")["Names"][entry].GetString().c_str());
    panel.Separator(0);
    if (measure) {
        panel.Add(VQW_KIND_MENU_ENTRY, "Start XY measurement");
        panel.Bind(CVQManager::Scale, 1, 0, "&CVQManager::Scale,GetParam_(1),GetParam_()");
    }
    panel.Hooks("StageCalibr", 0);
    if (limits) {
        panel.Add(VQW_KIND_MENU_ENTRY, "Set stage limits");
        // The first bound number is SetLimits' p1: 0 stores the cursor's edges, 1 clears them.
        panel.Bind(CVQManager::SetLimits, 0, 0, "&CVQManager::SetLimits,GetParam_(VQI_SET_LIMITS),GetParam_()");
        panel.Add(VQW_KIND_MENU_ENTRY, "Clear stage limits");
        panel.Bind(CVQManager::SetLimits, 1, 0, "&CVQManager::SetLimits,GetParam_(VQI_CLEAR_LIMITS),GetParam_()");
    }
    if (scanner == 0) {
        panel.Separator(0);
        panel.Add(VQW_KIND_MENU_ENTRY, "Set scanner limits");
        panel.Bind(CVQManager::SetScanner, 0, 0, "&CVQManager::SetScanner,GetParam_(0),GetParam_()");
    }
    panel.Close();
    panel.Close();
    const CVQVar scaleX = OwnParams(ctx)["ScaleX"], scaleY = OwnParams(ctx)["ScaleY"];
    panel.Add(VQW_KIND_EDIT, nullptr, &scaleX, 0x18000000, 5);
    panel.NoCommand();
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Run", "Set image scale");
    panel.Bind(CVQManager::Scale, 0, 0, "&CVQManager::Scale,GetParam_(0),GetParam_()");
    panel.Close();
    panel.Add(VQW_KIND_POPUP, nullptr, nullptr, 0x800005, 3);
    panel.Property(VQWP_POSITION, std::min(r[0], r[2]) - 4, (r[1] + r[3]) / 2);
    panel.Open();
    // "Y=" becomes a link with a menu when there is a scanner command to offer and stays a plain
    // label otherwise.
    if (scanner == 1) {
        panel.Add(VQW_KIND_LINK, "Y=");
        panel.NoCommand();
        panel.Open();
        panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
        panel.Open();
        panel.Add(VQW_KIND_MENU_ENTRY, "Set scanner limits");
        panel.Bind(CVQManager::SetScanner, 1, 0, "&CVQManager::SetScanner,GetParam_(1),GetParam_()");
        panel.Close();
        panel.Close();
    } else {
        panel.Label("Y=");
    }
    panel.Add(VQW_KIND_EDIT, nullptr, &scaleY, 0x8000000, 5);
    panel.NoCommand();
    panel.Close();
}

// An axis's values open for writing, scaled as the kind they are stored in.
class AxisValuesForScaling {
public:
    explicit AxisValuesForScaling(const CVQVar& axis) : m_Block(axis["Values"], VQT_EDIT_BLOCK) {}
    // Values of a kind that holds real numbers (bytes or integers would be cut).
    bool IsScalable() const {
        return m_Block.IsUsable() && (m_Block.Kind() == VQ_FLOAT || m_Block.Kind() == VQ_DOUBLE);
    }
    void Multiply(double factor) {
        if (m_Block.Kind() == VQ_DOUBLE) {
            auto* values = static_cast<double*>(m_Block.Data());
            for (int32_t i = 0; i < m_Block.Count(); ++i) values[i] *= factor;
            return;
        }
        float* values = m_Block.Floats();
        // The product is formed in double and narrowed once per value.
        for (int32_t i = 0; i < m_Block.Count(); ++i)
            values[i] = static_cast<float>(values[i] * factor);
    }

private:
    CVQBlock m_Block;
};

// Multiplies the values of axes 1 and 2 by fx and fy; false, with neither
// changed, when either holds no values to scale.
bool ScaleImageAxes(const CVQVar& data, double fx, double fy) {
    AxisValuesForScaling x(data["Matrix"]["Axis"][1]), y(data["Matrix"]["Axis"][2]);
    // Both axes are checked before the first is multiplied; otherwise an unsuitable Y axis would
    // leave the image scaled in X alone.
    if (!x.IsScalable() || !y.IsScalable()) return false;
    x.Multiply(fx);
    y.Multiply(fy);
    return true;
}

}  // namespace

// Adds nothing when the last painted area cannot be shown. The writer is given this object, and
// Scale casts its object argument back to the manager.
int32_t CVQManager::BuildServiceOverlay(IVQWidger* widger, CVQStatus* ctx) {
    if (!OverlayShown(*this, ctx)) return 0;
    CVQPanelWriter panel(widger, ctx, OwnKey(), this);
    if (m_LaserToolActive == 1)
        LaserPanel(panel, *this);
    else
        ScalePanels(panel, *this);
    return 0;
}

// p1 selects the action: 0 applies the lengths typed in the scale panels, 1 starts a measurement
// from the current stage position, and 2 first stores the laser spot and offset from the laser
// panel.
int32_t CVQManager::Scale(void* object, int32_t p1, int32_t, CVQStatus* ctx) {
    CVQManager& m = *static_cast<CVQManager*>(object);
    const CVQVar data = Cur(ctx)["Datas"][m.m_PaintedData];
    if (p1 == 2) {
        const CVQVar t = OwnLocals(ctx)["Temp"];
        double x = t["LaserX"], y = t["LaserY"], ox = t["OffsetX"], oy = t["OffsetY"];
        double lo1 = 0, hi1 = 0, lo2 = 0, hi2 = 0;
        CVQVar path = data;
        Root()->GetLimits(&path, 1, &lo1, &hi1, nullptr, 0);
        Root()->GetLimits(&path, 2, &lo2, &hi2, nullptr, 0);
        // Typed values get the same half-range limit as dragged ones: with limits of -200 and 200,
        // an entry of 150 is stored as 100.
        x = x < 0.5 * lo1 ? 0.5 * lo1 : (x > 0.5 * hi1 ? 0.5 * hi1 : x);
        y = y < 0.5 * lo2 ? 0.5 * lo2 : (y > 0.5 * hi2 ? 0.5 * hi2 : y);
        AccessImageScale(1, nullptr, nullptr, &x, &y, ctx);
        AccessLaserOffset(ctx, 1, &ox, &oy);
        const CVQVar area = Cur(ctx)["Areas"][m.m_PaintedArea];
        // The area may have gone since it was painted, hence the check before its Refresh count is
        // raised.
        if (area.Exists()) area["Refresh"] += 1;
    }
    const CVQVar own = OwnParams(ctx);
    if (p1 != 0) {
        m.m_ScaleMeasuring = 1;
        own["ScaleX"] = 0.0;
        own["ScaleY"] = 0.0;
        m.m_ScaleStart[0] = MotorPosition("XT", ctx, 0x2000);
        m.m_ScaleStart[1] = MotorPosition("YT", ctx);
    } else {
        const double sx = own["ScaleX"], sy = own["ScaleY"];
        m.m_ScaleMeasuring = 0;
        // A zero length means that none was entered, and a zero distance would be divided by
        // below; in either case nothing is rescaled.
        if (sx != 0 && sy != 0 && m.m_ScaleDistance[0] != 0 && m.m_ScaleDistance[1] != 0) {
            // Ratios of wanted to measured length: a distance of 40 with 50 typed gives 1.25.
            // These factors, not the lengths, are passed on below.
            double fx = sx / m.m_ScaleDistance[0], fy = sy / m.m_ScaleDistance[1];
            const char* question =
                MotorPosition("Camera", ctx) != 0
                    ? "Do you want to change the scale of this Secondary video camera ?\nA Secondary camera should only be calibrated after the Main camera.\nOnly one objective needs to be calibrated for a Secondary camera."
                    : "Do you want to change the scale of the Main video camera ?\nThe Main camera should be calibrated before other Secondary cameras.\nAll objectives must be scaled for the Main camera.";
            // Any answer but yes leaves the scale, the axes and the cursor as they were.
            if (Root()->ShowMessage(question, ctx, nullptr, MB_YESNO, 0, 0, 0, 0) != IDYES) return E_FAIL;
            if (fx != 1 || fy != 1) {
                AccessImageScale(1, &fx, &fy, nullptr, nullptr, ctx);
                if (!ScaleImageAxes(data, fx, fy)) return E_FAIL;
                const CVQVar cursor = Cur(ctx)["Cursors"]["Scale"]["Values"][1];
                for (int32_t i = 0; i < 2; ++i) {
                    // The cursor is stretched with the axes, so it stays on the same pixels: X
                    // from 10 to 50 with factor 1.25 becomes 12.5 to 62.5.
                    cursor["X"][i] = static_cast<double>(cursor["X"][i]) * fx;
                    cursor["Y"][i] = static_cast<double>(cursor["Y"][i]) * fy;
                }
                // Makes the next paint of the cursor publish the distance again, even if it equals
                // the last one.
                m.m_ScaleDistance[0] = 0;
            }
        }
    }
    m.m_ScaleMeasuring = p1;
    return 0;
}

// Works on the limits of the current stage and objective entry; a p1 other than 0 or 1 changes
// nothing.
int32_t CVQManager::SetLimits(void*, int32_t p1, int32_t, CVQStatus* ctx) {
    const int32_t o = MotorKeyPosition("Objective", ctx, VQMF_ENTRY_INDEX);
    const int32_t stage = MotorKeyPosition("StageXY", ctx);
    const CVQVar limits = SelectedRecord(ctx, "Objective")["Limits"][stage][o];
    double lx = 0, ly = 0;
    AccessImageScale(0, nullptr, nullptr, &lx, &ly, ctx);
    if (p1 == 0) {
        const int32_t video = Cur(ctx)["ActDataType"]["Video"].Get(-1);
        double gx = 0, gy = 0;
        GetLaserOrigin(ctx, Cur(ctx)["Datas"][video], &gx, &gy);
        const CVQVar c = Cur(ctx)["Cursors"]["Scale"]["Values"][1];
        // Subtracts the laser spot and its origin, the same two terms the painter adds, so the
        // frame keeps its place relative to the spot when that moves.
        limits[0] = static_cast<double>(c["X"][0]) - lx - gx;
        limits[1] = static_cast<double>(c["X"][1]) - lx - gx;
        limits[2] = static_cast<double>(c["Y"][0]) - ly - gy;
        limits[3] = static_cast<double>(c["Y"][1]) - ly - gy;
    } else if (p1 == 1) {
        for (int32_t n = 0; n < limits.GetSize(); ++n) limits[n] = 0.0;
    }
    return 0;
}

// The ends of the Scale cursor along one axis become the range, in the order the cursor holds
// them. The flag is passed as null, so no axis is given with them.
int32_t CVQManager::SetScanner(void*, int32_t p1, int32_t, CVQStatus* ctx) {
    const CVQVar ends = Cur(ctx)["Cursors"]["Scale"]["Values"][1][p1 == 0 ? "X" : "Y"];
    double from = ends[0], to = ends[1];
    AccessScannerRange(ctx, 1, nullptr, &from, &to);
    return 0;
}

// The list entries follow the stored numbers: interface 0 is the manual turret, for which the port
// is greyed.
int32_t CVQManager::BuildTurretSettings(IVQWidger* widger, CVQStatus* ctx) {
    CVQPanelWriter panel(widger, ctx, OwnKey(), this);
    const CVQVar o = Motors(ctx)["Objective"][OwnKey()];
    const CVQVar interf = o["Interf"], port = o["Port"];
    panel.Grid(2085, 0, 2);
    panel.Label("Turret");
    panel.Add(VQW_KIND_COMBO, nullptr, &interf, 0x8000000, -1);
    panel.NoCommand();
    panel.Size(20);
    panel.Open();
    panel.Label("Manual");
    panel.Label("Olympus Motorized");
    panel.Close();
    const uint32_t g = static_cast<int32_t>(interf) == 0 ? VQWF_DISABLED : 0;
    panel.Label("Port", g);
    panel.Add(VQW_KIND_COMBO, nullptr, &port, g | 0x8000000, -1);
    panel.NoCommand();
    panel.Open();
    for (const char* name : {"COM1", "COM2", "COM3", "COM4"}) panel.Label(name);
    panel.Close();
    panel.Close();
    // Ties interface 1, the motorized entry of the list above, to its module; written on every
    // build, whatever interface is selected.
    o["InterfModules"][1] = "VQTurret";
    return 0;
}

}  // namespace service
