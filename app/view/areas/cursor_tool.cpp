// The cursor tool: the pointer shape over a cursor, which part a press grabs,
// the drag of that part, the arrow keys on line and point cursors, and the
// vertices of polygons. Positions live in data values under the cursor's
// "Values"/<slot>/<axis type>/0 and /1 (or in the data's copy of the cursor).
#include <algorithm>
#include <cmath>

#include "app/core/root.h"
#include "app/data/tree_values.h"
#include "app/view/areas/cursor_tool.h"
#include "app/view/areas/mouser.h"
#include "sdk/vq_cursor_codes.h"

namespace {

constexpr int32_t kEdge = 3;         // pixels: edges, lines and vertices
constexpr int32_t kPolygonPad = 5;   // pixels around free polygons
constexpr int32_t kHandleStem = 19;  // pixels from the top edge to the middle handle
// As a squared distance, 0.01 means that neighbouring points lie more than 0.1 apart in axis
// values, whatever the zoom.
constexpr double kTraceStep = 0.01;  // squared distance in values between traced points
// About 2.9 degrees.
constexpr double kSnapAngle = 0.05;  // radians below which a turn snaps to upright

bool Near(int32_t a, int32_t b, int32_t d) {
    return std::abs(a - b) <= d;
}

// Of the n points spread evenly from (ax, ay) to (bx, by), the one nearest to
// (x, y) by squared distance, the first of equals; -1 when there are none.
// The distances along the line fall and then rise, so the nearest is one of
// the two points around the pointer's projection onto the line: worked out
// directly, whatever the point count a file gives.
int32_t NearestLinePoint(double ax, double ay, double bx, double by, int32_t n, double x,
                         double y) {
    if (n <= 0) return -1;
    // n points have n - 1 gaps; at least 1 is used so that a single point does not divide by zero.
    const double steps = std::max(n - 1, 1), dx = bx - ax, dy = by - ay;
    auto distance = [&](int32_t i) {
        const double f = i / steps, px = ax + dx * f - x, py = ay + dy * f - y;
        return px * px + py * py;
    };
    const double length = dx * dx + dy * dy;
    // The pointer's projection, counted in gaps. From (0, 0) to (10, 0) with n = 5 and x = 6,
    // along is 6 * 10 / 100 * 4 = 2.4, so points 2 and 3 (at 5 and 7.5) are compared and 2 wins. A
    // line without length gives 0.
    const double along = length > 0 ? ((x - ax) * dx + (y - ay) * dy) / length * steps : 0;
    if (!(along == along)) return 0;  // no number: no point is nearer than the first
    // Within the points there are: a single point is point 0 wherever the line ends.
    const int32_t below =
        static_cast<int32_t>(std::clamp(std::floor(along), 0.0, static_cast<double>(n - 1)));
    const int32_t above = std::min(below + 1, n - 1);
    // The strict comparison gives a tie to the lower index.
    return distance(above) < distance(below) ? above : below;
}

}  // namespace

HCURSOR CVQCursorTool::GetToolCursor(uint32_t code) {
    return m_Areas.GetToolCursor(code);
}

void CVQCursorTool::RedrawMeasureAreas(int32_t which, CVQStatus* ctx) {
    m_Areas.RedrawMeasureAreas(which, ctx);
}

// What one call of the cursor tool works on.
struct CVQCursorTool::CursorCall {
    CVQDrawer* drawer = nullptr;
    // Both are handles into the tree, so writing through w changes the stored cursor. They name
    // the same node unless the positions are kept with a data.
    CVQVar c, w;           // the cursor and where its positions live
    int32_t s = 0;         // active slot
    bool m = false;        // a map's colour range
    int32_t a = 0, b = 0;  // horizontal and vertical axis-type keys
    // The kind that decides the behaviour; it can differ from the slot s, under which the
    // positions stay stored.
    int32_t k = 0;         // effective kind
    double X[2] = {}, Y[2] = {};
    int32_t o = 0, p = 0, q = 0, r = 0;  // X0, X1, Y0, Y1 in pixels
    int32_t x = 0, y = 0;                // the pointer
    double vx = 0, vy = 0;               // the pointer in values, in the cursor's frame
    double ax = 0, ay = 0;               // the pointer in values, unturned
    double angle = 0;                    // turn of a rectangle
    // Positions are stored under the axis type, so one cursor keeps separate positions for
    // different types of axes.
    CVQVar Xn() const { return w["Values"][s][a]; }
    CVQVar Yn() const { return w["Values"][s][b]; }
    // Needs drawer, w, s, a and b set, and has to run again when s changes. SetX and SetY write to
    // the tree alone: X, Y and the pixels keep the values of the last Read.
    void Read() {
        for (int32_t i = 0; i < 2; ++i) X[i] = Xn()[i], Y[i] = Yn()[i];
        o = drawer->ValueToPixel(X[0], 0), p = drawer->ValueToPixel(X[1], 0);
        q = drawer->ValueToPixel(Y[0], 1), r = drawer->ValueToPixel(Y[1], 1);
    }
    void SetX(int32_t i, double v) const { Xn()[i] = v; }
    void SetY(int32_t i, double v) const { Yn()[i] = v; }
};

// Moves a cursor value by n samples along the data's axis, starting from the sample nearest to it.
// Without float values, or when the step would leave the axis, the node stays unchanged and the
// result is E_FAIL.
int32_t CVQCursorTool::StepCursorValue(CVQVar* data, CVQVar* node, int32_t n, int32_t axis) {
    if (!data || !node) return E_FAIL;
    BlockAccess values((*data)["Matrix"]["Axis"][axis]["Values"], VQT_GET_BLOCK);
    if (!values.isFloats() || values.count() == 0) return E_FAIL;
    const float* v = values.floats();
    const int32_t count = values.count();
    const int32_t i = m_Root.FindNearest(v, count, static_cast<double>(*node));
    // Makes a positive n mean a larger value on falling axes too: in 30, 20, 10 with the cursor on
    // 20, n = 1 becomes -1 and leads to 30.
    if (v[count - 1] < v[0]) n = -n;
    if (i + n < 0 || i + n >= count) return E_FAIL;
    *node = static_cast<double>(v[i + n]);
    return S_OK;
}

// Redraws part of an outline freehand. The pointer's path fills the front of points, and what is
// left of the old outline follows behind it, written again at each call. m_Shape must hold the
// outline as it was at the press; goOn false starts a new path.
void CVQCursorTool::TracePolygon(CVQDrawer* drawer, CVQVar* points, bool goOn) {
    // A reference on purpose: vertices erased below stay gone for the following calls of the same
    // drag.
    std::vector<VQPoint>& v = m_Shape;
    if (!goOn) m_nTraceWrite = 0, m_nTraceLast = -1;
    const int32_t n = static_cast<int32_t>(v.size());
    const double vx = drawer->PixelToValue(drawer->m_ptMouse.x, 0);
    const double vy = drawer->PixelToValue(drawer->m_ptMouse.y, 1);
    int32_t j = -1;
    double best = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Nearness is measured in pixels, so axes with very different scales weigh the same.
        const double dx = drawer->ValueToPixel(v[i].x, 0) - drawer->m_ptMouse.x;
        const double dy = drawer->ValueToPixel(v[i].y, 1) - drawer->m_ptMouse.y;
        const double d = dx * dx + dy * dy;
        if (j < 0 || d < best) j = i, best = d;
    }
    (*points)[m_nTraceWrite].SetPoint(VQPoint{static_cast<float>(vx), static_cast<float>(vy)});
    ++m_nTraceWrite;
    // With no old outline the traced points alone make the polygon.
    if (j < 0) return;
    int32_t& l = m_nTraceLast;
    // l is the vertex where the path entered. With l = 2 and j = 5, vertices 3 and 4 are erased
    // and l stays; with l = 5 and j = 2 the same two go and l moves down to 3, still naming the
    // same vertex.
    if (l >= 0 && std::abs(j - l) > 1) {
        // The vertices strictly between the entry and the present one go.
        const int32_t from = std::min(j, l) + 1, to = std::max(j, l);
        v.erase(v.begin() + from, v.begin() + to);
        if (l > j) l -= to - from;
    }
    const int32_t m = static_cast<int32_t>(v.size());
    // At the first call the direction is a mere guess; it changes once the path comes nearest to
    // another vertex, and stays while that is still the entry vertex.
    if (l < 0) l = j, m_nTraceDirection = 1;
    if (j < l)
        m_nTraceDirection = -1;
    else if (j > l)
        m_nTraceDirection = 1;
    const int32_t f = l + m_nTraceDirection;
    int32_t at = m_nTraceWrite;
    for (int32_t i = 0; i < m; ++i) {
        // Walks once around the ring, starting next to the entry vertex. Since % keeps the sign, 2
        // * m is added before the second one: with m = 4, l = 1 and direction -1 the order is 0,
        // 3, 2, 1.
        const int32_t index = ((i * m_nTraceDirection + f) % m + 2 * m) % m;
        (*points)[at++].SetPoint(v[index]);
    }
    // Entries from here on are left over from a longer outline.
    if (at < points->GetSize()) (*points)[at].Remove(-1);
}

// Takes one mouse or key message for the area's cursor. It first settles slot, axis types and kind
// in a CursorCall. Keys then go to CursorKeys; a press is hit-tested and moved, other mouse
// messages are moved with the part grabbed earlier, and WM_SETCURSOR is hit-tested without moving
// anything.
int32_t CVQCursorTool::CursorTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
    if (!drawer || !ctx || !ctx->m_pCurrVars) return 0;
    CVQVar root = *ctx->m_pCurrVars;
    CVQVar& area = drawer->m_Area;
    const CVQVar cursorKey = area["Cursor"];
    if (!cursorKey.Exists()) return 0;
    CursorCall call;
    call.drawer = drawer;
    call.c = root["Cursors"][static_cast<int32_t>(cursorKey)];
    // One number holds both the slot, under the mask, and the flag for a map's colour range.
    const int32_t index = call.c["ActIndex"];
    call.s = index & VQI_CURSOR_SLOT_MASK;
    if (call.s == VQI_CURSOR_NONE) return 0;
    call.m = (index & VQI_CURSOR_MAP_RANGE) != 0;
    const uint32_t msg = drawer->m_nMouseMsg;
    call.w = call.c;
    if (static_cast<int32_t>(call.c["DataMode"]) & 0x10000000) {
        // If the data is gone, the positions are taken from the cursor itself.
        CVQVar own = root["Datas"][static_cast<int32_t>(call.c["DataID"])];
        if (own.Exists()) call.w = own["Cursor"][static_cast<int32_t>(cursorKey)];
        if (msg != WM_SETCURSOR) call.c["Refresh"] += 1;
    }
    const CVQVar& d = drawer->m_Data;
    // Curves take their vertical axis type from matrix axis 0, images from axis 2; the horizontal
    // one comes from axis 1 in both.
    const bool spectra = !(drawer->m_nStyle & 1) || (drawer->m_nStyle & VQAS_CURVES);
    const CVQVar at = d["Matrix"]["Axis"][1]["Type"];
    const CVQVar bt = d["Matrix"]["Axis"][spectra ? 0 : 2]["Type"];
    call.a = at.Exists() ? static_cast<int32_t>(at) : static_cast<int32_t>(GetHash("A"));
    call.b = bt.Exists() ? static_cast<int32_t>(bt) : static_cast<int32_t>(GetHash("B"));
    if (call.a == 0) call.a = static_cast<int32_t>(GetHash("A"));
    if (call.b == 0) call.b = static_cast<int32_t>(GetHash("B"));
    if (call.m) call.a = static_cast<int32_t>(GetHash("Spectr"));
    // Both keys are children of the same slot node, so with equal keys the Y positions would
    // overwrite the X positions.
    if (call.b == call.a) call.b = call.a + 1;
    call.k = call.m ? VQI_CURSOR_DOUBLE : call.s;
    // On curves a point acts as a line and a rectangle as a double. The slot in call.s is left
    // alone, so the positions are still found under the original kind.
    if (spectra && call.k == VQI_CURSOR_POINT) call.k = VQI_CURSOR_LINE;
    if (spectra && call.k == VQI_CURSOR_RECT) call.k = VQI_CURSOR_DOUBLE;
    // Comes after the last change to w, s, a and b, all of which it reads through.
    call.Read();
    call.x = drawer->m_ptMouse.x, call.y = drawer->m_ptMouse.y;

    if (msg == WM_KEYDOWN) {
        // For a key message the key code is in m_nLimitsMsg.
        CursorKeys(call, data, drawer->m_nLimitsMsg);
        return 0;
    }
    // A turned rectangle is handled in its own frame: the pointer is turned back.
    const double angle = call.c["Angle"];
    // Taken before the pointer is turned: ax and ay stay in the screen's frame, while vx and vy
    // below belong to the rectangle's.
    call.ax = drawer->PixelToValue(call.x, 0);
    call.ay = drawer->PixelToValue(call.y, 1);
    if (call.k == VQI_CURSOR_RECT && angle != 0) {
        // Set for rectangles alone; for the other kinds call.angle stays 0, which keeps CursorMove
        // off the turned path.
        call.angle = angle;
        const double cx = (call.X[0] + call.X[1]) / 2, cy = (call.Y[0] + call.Y[1]) / 2;
        drawer->Project3D(cx, cy, -angle, &call.x, &call.y, nullptr, VQ3D_ROTATE_POINT);
    }
    call.vx = drawer->PixelToValue(call.x, 0);
    call.vy = drawer->PixelToValue(call.y, 1);
    // The press is tested here because this is what fills m_CursorDrag, from which the later moves
    // are worked out.
    if (msg == WM_LBUTTONDOWN || msg == WM_SETCURSOR) {
        // The drawer's hit tests look at its pointer: the turned one while they run.
        const POINT pointer = drawer->m_ptMouse;
        drawer->m_ptMouse = POINT{call.x, call.y};
        // The cursor question comes before every move, also while the button is
        // held: during a drag it only sets the pointer's shape, and the part
        // grabbed at the press stays grabbed.
        const bool dragging = msg == WM_SETCURSOR && (m_Areas.MouseState() & 1);
        const VQCursorDrag grabbed = m_CursorDrag;
        CursorHitTest(call, ctx);
        if (dragging) m_CursorDrag = grabbed;
        drawer->m_ptMouse = pointer;
    }
    if (msg != WM_SETCURSOR) {
        // Runs for the press too, so a line or a point jumps to the pointer without waiting for a
        // move.
        CursorMove(call, ctx);
        if (call.k == VQI_CURSOR_LINE || call.k == VQI_CURSOR_POINT) CursorLinks(call, ctx);
    }
    return 0;
}

// Carries a moved line or point over to what depends on it: the probe's position, the same point
// in the other axis pair, and the number of the nearest acquisition point.
void CVQCursorTool::CursorLinks(CursorCall& call, CVQStatus* ctx) {
    CVQVar root = *ctx->m_pCurrVars;
    const CVQVar& data = call.drawer->m_Data;
    const auto key = [](const char* name) { return static_cast<int32_t>(GetHash(name)); };
    CVQVar probe = root["Cursors"]["Probe"]["Values"][0];
    // Read from the tree because CursorMove has just written there; call.X and call.Y still hold
    // the old position.
    const double x0 = call.Xn()[0], y0 = call.Yn()[0];
    if (call.k == VQI_CURSOR_LINE && call.a == key("Points")) {
        // A line on the points of an acquisition moves the stage probe to that point.
        CVQVar source = data;
        // A missing type reads as -1, and the parent data is then asked instead.
        if (static_cast<int32_t>(data["AcqType"].Get(-1)) == -1)
            source = root["Datas"][static_cast<int32_t>(data["Parent"])];
        const int32_t t = source["AcqType"].Get(-1);
        const CVQVar acq = source["AcqCursor"];
        int32_t i = Round(x0);
        if (t == VQI_CURSOR_POINTS) {
            const int32_t n = acq["Points"].GetSize();
            if (n == 0) return;
            // The line may stand beyond the points: with 5 points, position 6.7 rounds to 7 and is
            // held at 4.
            i = std::clamp(i, 0, n - 1);
            const VQPoint p = acq["Points"][i].GetPoint();
            probe["x"][0] = static_cast<double>(p.x);
            probe["y"][0] = static_cast<double>(p.y);
        } else if (t == VQI_CURSOR_ANGLE) {
            const int32_t n = acq["Acq"]["x"]["Size"];
            i = std::clamp(i, 0, std::max(n - 1, 0));
            // The points lie evenly between the two ends: of 5 points, index 1 is a quarter of the
            // way, so x from 2 to 10 gives 4. A single point gives 0, the first end.
            const double f = static_cast<double>(i) / std::max(n - 1, 1);
            for (const char* axis : {"x", "y"})
                probe[axis][0] =
                    static_cast<double>(acq[axis][0]) +
                    (static_cast<double>(acq[axis][1]) - static_cast<double>(acq[axis][0])) * f;
        }
        return;
    }
    if (call.k != VQI_CURSOR_POINT) return;
    const bool stage = call.a == key("x") && call.b == key("y");
    const bool turnedAxes = call.a == key("xa") && call.b == key("ya");
    if (!stage && !turnedAxes) return;
    // The point in the other pair of axis types, turned between the two systems.
    const CVQVar turn = stage ? call.c["Conv"]["Angle"] : data["Angle"];
    if (turn.Exists()) {
        const double angle = turn, s = std::sin(angle), c = std::cos(angle);
        CVQVar values = call.w["Values"][0];
        values[stage ? "xa" : "x"][0] = s * y0 + c * x0;
        values[stage ? "ya" : "y"][0] = c * y0 - s * x0;
        if (turnedAxes) call.c["Conv"]["Angle"] = angle;
    }
    // The acquisition points are given in x and y, so the search below needs the point in those
    // axes.
    if (!stage) return;
    // The nearest acquisition point of the active spectral image becomes the probe's.
    const CVQVar image = root["Datas"][static_cast<int32_t>(root["ActDataType"]["SpIm"])];
    const int32_t t = image["AcqType"].Get(-1);
    const CVQVar acq = image["AcqCursor"];
    int32_t best = -1;
    double bestDistance = 0;
    auto consider = [&](int32_t i, double px, double py) {
        const double d = (px - x0) * (px - x0) + (py - y0) * (py - y0);
        // A later point must be strictly nearer to replace an earlier one.
        if (best < 0 || d < bestDistance) best = i, bestDistance = d;
    };
    if (t == VQI_CURSOR_ANGLE) {
        best = NearestLinePoint(acq["x"][0], acq["y"][0], acq["x"][1], acq["y"][1],
                                acq["Acq"]["x"]["Size"], x0, y0);
    } else if (t == VQI_CURSOR_POINTS &&
               static_cast<int32_t>(call.drawer->m_Area["Type"]) != key("Gradient")) {
        for (int32_t i = 0, n = acq["Points"].GetSize(); i < n; ++i) {
            const VQPoint p = acq["Points"][i].GetPoint();
            consider(i, p.x, p.y);
        }
    }
    // Stored counting from one: index 0 becomes 1. When no point was found the probe keeps its
    // former number.
    if (best >= 0) probe["Points"][0] = best + 1;
}

// Arrow keys move by samples of the data rather than by pixels, through StepCursorValue.
void CVQCursorTool::CursorKeys(CursorCall& call, CVQVar* data, uint32_t key) {
    CVQDrawer* drawer = call.drawer;
    int32_t dx = key == VK_LEFT ? -1 : key == VK_RIGHT ? 1 : 0;
    int32_t dy = key == VK_UP ? -1 : key == VK_DOWN ? 1 : 0;
    const int32_t k = call.k;
    // These kinds are placed horizontally, so Up and Down do nothing.
    if (k == VQI_CURSOR_DOUBLE || k == VQI_CURSOR_LINE || k == VQI_CURSOR_INT) dy = 0;
    const RECT& plot = drawer->m_rcPlot;
    // StepCursorValue counts towards larger values, so the sign follows the direction in which the
    // axis is drawn. With larger values at the top, Up starts as -1 and is flipped to 1, which
    // moves the cursor up the screen.
    if (drawer->PixelToValue(plot.left, 0) > drawer->PixelToValue(plot.right, 0)) dx = -dx;
    if (drawer->PixelToValue(plot.top, 1) > drawer->PixelToValue(plot.bottom, 1)) dy = -dy;
    // For a double this is what the last hit test found: 0 or 1 for one edge, 2 for both. It is a
    // reference, so the reset below also changes the stored drag.
    int32_t& g = m_CursorDrag.g;
    if (k == VQI_CURSOR_POINT || k == VQI_CURSOR_LINE || k == VQI_CURSOR_CENTER)
        g = 0;
    else if (k != VQI_CURSOR_DOUBLE && k != VQI_CURSOR_INT)
        return;
    CVQVar target = data ? *data : drawer->m_Data;
    // With both edges grabbed, the second one is stepped here and the first one below, where 2 & 1
    // gives 0.
    if (g == 2 && dx) {
        CVQVar node = call.Xn()[1];
        StepCursorValue(&target, &node, dx, 1);
    }
    if (dx) {
        CVQVar node = call.Xn()[g & 1];
        StepCursorValue(&target, &node, dx, 1);
    }
    if (dy) {
        CVQVar node = call.Yn()[g & 1];
        StepCursorValue(&target, &node, dy, 2);
    }
}

// Records where cursor and pointer are now and finds the part under the pointer. The part goes
// into drag.g, which CursorMove and CursorKeys read later.
void CVQCursorTool::CursorHitTest(CursorCall& call, CVQStatus* ctx) {
    CVQDrawer* drawer = call.drawer;
    VQCursorDrag& drag = m_CursorDrag;
    const uint32_t msg = drawer->m_nMouseMsg;
    const bool press = msg == WM_LBUTTONDOWN;
    // Moves are counted from this start and not from one message to the next, so rounding does not
    // add up during a drag.
    for (int32_t i = 0; i < 2; ++i) drag.X[i] = call.X[i], drag.Y[i] = call.Y[i];
    drag.vx = call.vx, drag.vy = call.vy;
    drag.ax = call.ax, drag.ay = call.ay;
    int32_t& g = drag.g;
    // For boxes 1 to 4 are the corners X0Y0, X1Y0, X0Y1 and X1Y1; 5 to 8 the edges Y0, Y1, X0 and
    // X1; 9 is the whole shape, 10 the turning handle, and 16 + i vertex i. Doubles use 0 and 1
    // for an edge and 2 for both.
    g = 0;
    int32_t o = call.o, p = call.p, q = call.q, r = call.r;
    const int32_t k = call.k, x = call.x, y = call.y;
    const bool polygonal = k == VQI_CURSOR_CUSTOM || k == VQI_CURSOR_POINTS || k == VQI_CURSOR_POLY;
    // A question about the pointer's shape looks at the box as it appears. A press keeps the
    // stored order, because g must then name the coordinate that will be written.
    if (!press && (k == VQI_CURSOR_RECT || k == VQI_CURSOR_CYCLE || polygonal)) {
        if (o > p) std::swap(o, p);
        if (q > r) std::swap(q, r);
    }
    // These kinds have no separate parts to point out. On a press they go on and leave with g = 0,
    // so that their first position follows the pointer.
    if (!press && (k == VQI_CURSOR_POINT || k == VQI_CURSOR_LINE || k == VQI_CURSOR_PROBE ||
                   k == VQI_CURSOR_PROFILE || k == VQI_CURSOR_CENTER))
        return;
    // Here and in the next two helpers a nonzero result of DrawShape counts as a hit; the
    // coordinates passed are already pixels.
    auto point = [&](int32_t px, int32_t py, int32_t shape) {
        return drawer->DrawShape(VQDS_POINT | VQDS_PIXELS, shape, px, py, px, py) != 0;
    };
    auto box = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t shape) {
        return drawer->DrawShape(VQDS_BOX | VQDS_PIXELS, shape, x1, y1, x2, y2) != 0;
    };
    auto edge = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        return drawer->DrawShape(VQDS_EDGE | VQDS_PIXELS, 0, x1, y1, x2, y2) != 0;
    };
    const int32_t drag0 = call.c["Temp"]["Drag"];
    const RECT& plot = drawer->m_rcPlot;
    const bool stacked = StackingMode(drawer);
    const int32_t t = stacked ? drawer->m_rcBand.top : plot.top;
    // The strip that grabs the whole double is 15 pixels high at the top of the plot or band; with
    // a drag setting it is made so high that the pointer's height hardly matters.
    const int32_t h = drag0 != 0 ? 10000 : 15;

    if (k == VQI_CURSOR_DOUBLE && call.m && y < plot.top + 15 &&
        (drawer->m_nItem & VQIF_ACTIVE_AREA)) {
        // The pixel span of one colour's range, sorted because the axis may run either way, and
        // widened by the edge tolerance.
        auto range = [&](int32_t slot, int32_t* lo, int32_t* hi) {
            CVQVar xs = call.w["Values"][slot][call.a];
            const int32_t a = drawer->ValueToPixel(xs[0], 0), b = drawer->ValueToPixel(xs[1], 0);
            *lo = std::min(a, b) - kEdge, *hi = std::max(a, b) + kEdge;
        };
        int32_t lo = 0, hi = 0;
        range(call.s, &lo, &hi);
        if (press) {
            // The active range comes first where ranges overlap; the other two are tried when the
            // pointer is outside it.
            if (x < lo || x > hi) {
                static const char* const kColours[] = {"Red", "Green", "Blue"};
                for (int32_t i = 0; i < 3; ++i) {
                    if (i == call.s) continue;
                    range(i, &lo, &hi);
                    if (x < lo || x > hi) continue;
                    call.s = i;
                    // Positions and drag start are loaded again for the new slot; otherwise the
                    // move would put this range where the former one was.
                    call.Read();
                    for (int32_t j = 0; j < 2; ++j) drag.X[j] = call.X[j], drag.Y[j] = call.Y[j];
                    // Set before SetCursor, which copies the active area's tool into the cursor.
                    drawer->m_Area["ActTool"] = static_cast<int32_t>(GetHash(kColours[i]));
                    SetCursor(static_cast<int32_t>(GetHash("Map")), 64 + i, ctx);
                    break;
                }
            }
            drawer->m_hCursor = GetToolCursor(5);
            // Also reached when no range was hit: the active range is then moved by the drag.
            g = 2;
            return;
        }
        for (int32_t i = 0; i < 3; ++i) {
            range(i, &lo, &hi);
            if (x >= lo && x <= hi) {
                drawer->m_hCursor = GetToolCursor(5);
                g = 2;
                return;
            }
        }
    }
    switch (k) {
        case VQI_CURSOR_DOUBLE:
        case VQI_CURSOR_INT: {
            const int32_t lo = std::min(o, p) - kEdge, hi = std::max(o, p) + kEdge;
            if (drag0 == 0 || !press) {
                if (y < t || y >= t + h || x < lo || x > hi) {
                    // The nearer edge is grabbed, the second one on a tie: with edges at 100 and
                    // 200 and the pointer at 130, 30 is less than 70 and g is 0.
                    g = std::abs(o - x) >= std::abs(p - x) ? 1 : 0;
                } else {
                    drawer->m_hCursor = GetToolCursor(5);
                    g = 2;
                }
            } else if (!(drag0 & 2)) {
                if (x < lo || x > hi) {
                    // A press outside brings the range to the pointer with its width kept: 10 to
                    // 14 pressed at 30 becomes 28 to 32. The drag start gets the same values, or
                    // the move that follows would undo the jump.
                    const double width = std::fabs(call.X[1] - call.X[0]);
                    call.SetX(0, call.vx - width / 2);
                    call.SetX(1, call.vx + width / 2);
                    drag.X[0] = call.vx - width / 2, drag.X[1] = call.vx + width / 2;
                }
                drawer->m_hCursor = GetToolCursor(5);
                g = 2;
            } else {
                g = 2;
            }
            return;
        }
        case VQI_CURSOR_HORZ:
            // Both ends share the height Y0, so two end points and the line between them are all
            // there is to grab.
            if (point(o, q, 5))
                g = 1;
            else if (point(p, q, 5))
                g = 2;
            else if (box(o, q, p, q, 0))
                g = 9;
            return;
        case VQI_CURSOR_VERT:
            // Both ends share X0. The second end is 3 and not 2, in keeping with the corner
            // numbers, where 3 is X0 with Y1.
            if (point(o, q, 4))
                g = 1;
            else if (point(o, r, 4))
                g = 3;
            else if (box(o, q, o, r, 0))
                g = 9;
            return;
        case VQI_CURSOR_ANGLE:
        case VQI_CURSOR_LENGTH: {
            // The shape follows the slope: 30 across and -20 down give -600 and shape 2, the same
            // sign in both gives 3. The product is made in double so that large pixel distances do
            // not overflow.
            const int32_t shape = static_cast<double>(p - o) * (r - q) >= 1 ? 3 : 2;
            if (point(o, q, shape))
                g = 1;
            else if (point(p, r, shape))
                g = 4;
            else if (box(o, q, p, r, 0))
                g = 9;
            return;
        }
        default:
            break;
    }
    if (k == VQI_CURSOR_POINTS || k == VQI_CURSOR_POLY) {
        CVQVar points = call.w["Values"][call.s]["Points"];
        for (int32_t i = 0, n = points.GetSize(); i < n; ++i) {
            const VQPoint v = points[i].GetPoint();
            const int32_t px = drawer->ValueToPixel(v.x, 0), py = drawer->ValueToPixel(v.y, 1);
            // The first vertex within 3 pixels in both directions wins, so of two that coincide
            // the lower index is grabbed.
            if (Near(px, x, kEdge) && Near(py, y, kEdge)) {
                g = 16 + i;
                if (msg == WM_SETCURSOR) {
                    // The pop-up menu of the area then acts on this vertex.
                    m_nMenuVertex = i;
                    int32_t vertex = i;
                    m_Root.RootCall(VQR_POST_COMMAND, ctx, 0, VQ_MAIN_OWNER, &vertex, nullptr,
                                    nullptr, nullptr);
                }
                return;
            }
        }
    }
    if (k != VQI_CURSOR_RECT && k != VQI_CURSOR_CYCLE && !polygonal) return;
    if (polygonal) o -= kPolygonPad, q -= kPolygonPad, p += kPolygonPad, r += kPolygonPad;
    const bool inside =
        x >= std::min(o, p) && x <= std::max(o, p) && y >= std::min(q, r) && y <= std::max(q, r);
    // With this setting the rectangle is dragged as a whole from anywhere. A press outside centres
    // it on the pointer first, unless bit 2 forbids the jump: 4 to 10 pressed at 20 becomes 17 to
    // 23.
    if (k == VQI_CURSOR_RECT && (drag0 & 1)) {
        if (!(drag0 & 2) && !inside && press) {
            const double w = call.X[1] - call.X[0], hh = call.Y[1] - call.Y[0];
            drag.X[0] = call.vx - w / 2, drag.X[1] = call.vx + w / 2;
            drag.Y[0] = call.vy - hh / 2, drag.Y[1] = call.vy + hh / 2;
            for (int32_t i = 0; i < 2; ++i) call.SetX(i, drag.X[i]), call.SetY(i, drag.Y[i]);
        }
        g = 9;
        return;
    }
    const int32_t handleX = (o + p) / 2, handleY = std::min(q, r) - kHandleStem;
    // Edges are left out for a turned rectangle: TurnedRectangleMove handles corners and the
    // whole, and nothing else.
    const bool turned = k == VQI_CURSOR_RECT && static_cast<double>(call.c["Angle"]) != 0;
    // Small targets are tried before large ones, so a corner wins over the edges that meet there,
    // and an edge wins over the inside.
    if (k == VQI_CURSOR_RECT && point(handleX, handleY, 6))
        g = 10;
    else if (point(o, q, 3))
        g = 1;
    else if (point(p, q, 2))
        g = 2;
    else if (point(o, r, 2))
        g = 3;
    else if (point(p, r, 3))
        g = 4;
    else if (!turned && edge(o, q, p, q))
        g = 5;
    else if (!turned && edge(o, r, p, r))
        g = 6;
    else if (!turned && edge(o, q, o, r))
        g = 7;
    else if (!turned && edge(p, q, p, r))
        g = 8;
    else if (polygonal && point(handleX, handleY, 0))
        g = 9;
    else if (k == VQI_CURSOR_POINTS || k == VQI_CURSOR_POLY) {
        drawer->m_hCursor = GetToolCursor(1);
        // A press beside all the handles adds a vertex at the end: with 3 vertices g is 19, and
        // CursorMove writes vertex 3.
        g = 16 + call.w["Values"][call.s]["Points"].GetSize();
    } else if (k == VQI_CURSOR_CUSTOM) {
        drawer->m_hCursor = GetToolCursor(7);
        // Anywhere else on a freehand polygon a press starts a trace, for which g stays 16
        // throughout.
        g = 16;
    } else if (inside) {
        drawer->m_hCursor = GetToolCursor(0);
        g = 9;
    }
}

// Writes the new positions into the tree for the part named by g, from the start saved in the drag
// and the present pointer.
void CVQCursorTool::CursorMove(CursorCall& call, CVQStatus*) {
    CVQDrawer* drawer = call.drawer;
    VQCursorDrag& drag = m_CursorDrag;
    const int32_t g = drag.g, k = call.k;
    // The pointer's way since the press. Whole shapes add it to their start, while grabbed ends go
    // straight to the pointer.
    const double d = call.vx - drag.vx, e = call.vy - drag.vy;
    const bool press = drawer->m_nMouseMsg == WM_LBUTTONDOWN;
    auto allFromStart = [&] {
        for (int32_t i = 0; i < 2; ++i) call.SetX(i, drag.X[i] + d), call.SetY(i, drag.Y[i] + e);
    };
    switch (k) {
        case VQI_CURSOR_DOUBLE:
        case VQI_CURSOR_INT:
            // Both edges shift by the same amount, so the width is kept. With g at 0 or 1 the case
            // goes on to the one below.
            if (g == 2) {
                call.SetX(0, drag.X[0] + d);
                call.SetX(1, drag.X[1] + d);
                return;
            }
            [[fallthrough]];
        case VQI_CURSOR_POINT:
        case VQI_CURSOR_LINE:
        case VQI_CURSOR_PROBE:
        case VQI_CURSOR_PROFILE:
        case VQI_CURSOR_CENTER:
            // For single positions g is 0. For a double, g & 1 is the grabbed edge.
            call.SetX(g & 1, call.vx);
            call.SetY(g & 1, call.vy);
            return;
        case VQI_CURSOR_HORZ:
            if (g == 1)
                call.SetX(0, call.vx);
            else if (g == 2)
                call.SetX(1, call.vx);
            else if (g == 9)
                call.SetX(0, drag.X[0] + d), call.SetX(1, drag.X[1] + d),
                    call.SetY(0, drag.Y[0] + e);
            return;
        case VQI_CURSOR_VERT:
            if (g == 1)
                call.SetY(0, call.vy);
            else if (g == 3)
                call.SetY(1, call.vy);
            else if (g == 9)
                call.SetX(0, drag.X[0] + d), call.SetY(0, drag.Y[0] + e),
                    call.SetY(1, drag.Y[1] + e);
            return;
        case VQI_CURSOR_ANGLE:
        case VQI_CURSOR_LENGTH:
            if (g == 1)
                call.SetX(0, call.vx), call.SetY(0, call.vy);
            else if (g == 4)
                call.SetX(1, call.vx), call.SetY(1, call.vy);
            else if (g == 9)
                allFromStart();
            if (k == VQI_CURSOR_LENGTH)
                call.w["Values"][VQI_CURSOR_LENGTH]["AreaID"] = drawer->m_Area.GetID();
            return;
        default:
            break;
    }
    const bool polygonal = k == VQI_CURSOR_CUSTOM || k == VQI_CURSOR_POINTS || k == VQI_CURSOR_POLY;
    if (k != VQI_CURSOR_RECT && k != VQI_CURSOR_CYCLE && !polygonal) return;
    CVQVar points = call.w["Values"][call.s]["Points"];
    // Keeps the outline from the press for TracePolygon and for the scaling at the end. A press on
    // a vertex or beside the handles (g from 16) needs no copy for the other two kinds, which then
    // set one vertex.
    if (polygonal && press && (k == VQI_CURSOR_CUSTOM || g < 16)) {
        m_Shape.clear();
        for (int32_t i = 0, n = points.GetSize(); i < n; ++i)
            m_Shape.push_back(points[i].GetPoint());
    }
    if (polygonal && g >= 16) {
        if (k == VQI_CURSOR_CUSTOM) {
            TracePolygon(drawer, &points, !press);
            return;
        }
        const int32_t i = g - 16;
        // A vertex is not set within 0.1 of the one before it: an offset of 0.05 in both
        // directions gives 0.005, below 0.01, and the vertex keeps its place.
        if (g >= 17 && i - 1 < points.GetSize()) {
            const VQPoint before = points[i - 1].GetPoint();
            const double dx = before.x - call.vx, dy = before.y - call.vy;
            if (dx * dx + dy * dy <= kTraceStep) return;
        }
        points[i].SetPoint(VQPoint{static_cast<float>(call.vx), static_cast<float>(call.vy)});
        return;
    }
    // Moving a turned rectangle's corner also moves its centre, about which it is turned, so plain
    // assignment would make the opposite corner wander.
    if (call.angle != 0 && ((g >= 1 && g <= 4) || g == 9)) {
        TurnedRectangleMove(call);
        return;
    }
    switch (g) {
        case 1:
            call.SetX(0, call.vx), call.SetY(0, call.vy);
            break;
        case 2:
            call.SetX(1, call.vx), call.SetY(0, call.vy);
            break;
        case 3:
            call.SetX(0, call.vx), call.SetY(1, call.vy);
            break;
        case 4:
            call.SetX(1, call.vx), call.SetY(1, call.vy);
            break;
        case 5:
            call.SetY(0, call.vy);
            break;
        case 6:
            call.SetY(1, call.vy);
            break;
        case 7:
            call.SetX(0, call.vx);
            break;
        case 8:
            call.SetX(1, call.vx);
            break;
        case 9:
            allFromStart();
            break;
        case 10: {
            const double cx = (drag.X[0] + drag.X[1]) / 2, cy = (drag.Y[0] + drag.Y[1]) / 2;
            // The turn is where the pointer is on the screen (not in the
            // rectangle's turned frame, which would only give the change),
            // kept within half a turn either way so that upright snaps from
            // both sides.
            const int32_t top = std::min(call.q, call.r);
            // The angle of the pointer seen from the centre, less that of the handle's upright
            // place. The latter is 0 when the top edge has the larger value and pi when the axis
            // runs the other way, so upright comes out as 0 in both.
            double turn = std::remainder(std::atan2(call.ax - cx, call.ay - cy) -
                                             std::atan2(0.0, drawer->PixelToValue(top, 1) - cy),
                                         2 * M_PI);
            if (std::fabs(turn) < kSnapAngle) turn = 0;
            // The angle belongs to the cursor itself, even where the positions are kept with a
            // data; CursorTool reads it from there.
            call.c["Angle"] = turn;
            return;
        }
        default:
            return;
    }
    if (!polygonal) return;
    // The vertices follow the box from where it was at the press.
    const double ow = drag.X[1] - drag.X[0], oh = drag.Y[1] - drag.Y[0];
    const double nx0 = call.Xn()[0], nx1 = call.Xn()[1], ny0 = call.Yn()[0], ny1 = call.Yn()[1];
    // An old box without width or height would divide by zero, and a new one would flatten the
    // outline, so the vertices stay as they were last written.
    if (ow == 0 || oh == 0 || nx1 == nx0 || ny1 == ny0) return;
    for (int32_t i = 0; i < static_cast<int32_t>(m_Shape.size()); ++i) {
        const VQPoint v = m_Shape[static_cast<size_t>(i)];
        // Keeps the vertex's relative place in the box: with X from 0 to 10 stretched to 0 to 20,
        // a vertex at 4 goes to 8.
        const double px = (v.x - drag.X[0]) * (nx1 - nx0) / ow + nx0;
        const double py = (v.y - drag.Y[0]) * (ny1 - ny0) / oh + ny0;
        points[i].SetPoint(VQPoint{static_cast<float>(px), static_cast<float>(py)});
    }
}

// A point turned by angle about (cx, cy) in data values, as the drawer turns what it draws.
struct VQValuePoint {
    double x, y;
};
static VQValuePoint Turned(double x, double y, double angle, double cx, double cy) {
    // A positive angle turns clockwise when y points up: (1, 0) turned by pi / 2 about the origin
    // gives (0, -1). The negative angle about the same centre undoes it.
    const double a = x - cx, b = y - cy, s = std::sin(angle), c = std::cos(angle);
    return VQValuePoint{s * b + c * a + cx, c * b - s * a + cy};
}

// Expects g from 1 to 4 or 9 and works with the unturned pointer, ax and ay, since the frame
// itself moves during the drag.
void CVQCursorTool::TurnedRectangleMove(CursorCall& call) {
    const VQCursorDrag& drag = m_CursorDrag;
    const int32_t g = drag.g;
    if (g == 9) {
        // A turn about the moving centre commutes with the move: shift by the pointer's way.
        const double d = call.ax - drag.ax, e = call.ay - drag.ay;
        for (int32_t i = 0; i < 2; ++i) call.SetX(i, drag.X[i] + d), call.SetY(i, drag.Y[i] + e);
        return;
    }
    // The grabbed corner follows the pointer and the opposite one stays where it is
    // on the screen; both are turned back about their new centre to be stored.
    const int32_t xi = (g == 2 || g == 4) ? 1 : 0, yi = (g == 3 || g == 4) ? 1 : 0;
    // The centre at the press, not the present one: the opposite corner is found from the same
    // start at each move and does not drift.
    const double cx = (drag.X[0] + drag.X[1]) / 2, cy = (drag.Y[0] + drag.Y[1]) / 2;
    const VQValuePoint opposite = Turned(drag.X[1 - xi], drag.Y[1 - yi], call.angle, cx, cy);
    // A rectangle's centre is the middle of its diagonal, turned or not, so the two corners on the
    // screen are enough to find the new one.
    const double mx = (opposite.x + call.ax) / 2, my = (opposite.y + call.ay) / 2;
    const VQValuePoint grabbed = Turned(call.ax, call.ay, -call.angle, mx, my);
    const VQValuePoint kept = Turned(opposite.x, opposite.y, -call.angle, mx, my);
    call.SetX(xi, grabbed.x), call.SetY(yi, grabbed.y);
    call.SetX(1 - xi, kept.x), call.SetY(1 - yi, kept.y);
}

// True for several data drawn as curves, without tiles, in a plot that has a size. CursorHitTest
// then takes the strip that grabs a double from the top of the band instead of the plot.
bool CVQCursorTool::StackingMode(CVQDrawer* drawer) {
    const uint32_t s = drawer->m_nStyle;
    const bool image = (s & 3) && !(s & VQAS_CURVES);
    const RECT& p = drawer->m_rcPlot;
    return !image && (s & VQAS_SEVERAL) && !(s & VQAS_TILES) &&
           drawer->m_Area["Datas"].GetSize() > 1 && p.right != p.left && p.bottom != p.top;
}
