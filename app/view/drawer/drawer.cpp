// The drawer's construction and its conversions between values and pixels.
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/gdi_extras.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/core/root.h"
#include "app/view/drawer/view_state.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input_state.h"

namespace ui = kestrola::ui;

namespace {

using vqdraw::RoundToInt;

// log10 of max(v, 1): every value not greater than 1 (NaN included) gives 0.
double LogAtLeastOne(double v) {
    return v > 1.0 ? std::log10(v) : 0.0;
}

}  // namespace

CVQDrawer::CVQDrawer() : m_pView(&CVQViewState::Current()) {}

CVQDrawer::CVQDrawer(CVQStatus* ctx, CVQVar* area, HDC dc, HDC attribDC, RECT* rect,
                     uint32_t paintFlags, HWND wnd, HCURSOR cursor, double zoom, RECT* bounds)
    : CVQDrawer() {
    m_pCtx = ctx;
    m_hDC = dc;
    m_hAttribDC = attribDC;
    if (rect) m_rcFull = m_rcPlot = *rect;
    if (area) m_Area = *area;
    m_nData = 0;
    m_nItem = 0;

    m_fX0 = m_rcFull.left;
    m_fY0 = m_rcFull.bottom;
    m_fKx = 0.3;
    m_fKy = -0.01;
    m_fZoom = zoom;

    m_nStyle = static_cast<uint32_t>(static_cast<int32_t>(m_Area["Style"]));
    m_nActData = m_Area["ActData"];
    const int32_t n = m_Area["Datas"].GetSize();
    // Held to the area's list: past its end to the last data, below its
    // start (a negative word names no position, but a key) to the first.
    if (n != 0 && (m_nActData >= n || m_nActData < 0)) {
        m_nActData = m_nActData < 0 ? 0 : n - 1;
        VQQuietSet(m_Area["ActData"], m_nActData);
    }

    m_nPaint = paintFlags;
    m_hCursor = cursor;
    m_hWnd = wnd;
    m_nHAxis = 1;
    m_fMouseX = m_fMouseY = 0.0;
    m_pBounds = bounds;

    CVQVar root = ctx && ctx->m_pCurrVars ? *ctx->m_pCurrVars : CVQVar();
    // An entry without an ID (an empty area) names no data: a missing ID read
    // as 0 would be the data tree's first data.
    m_ActData = root["Datas"][m_Area["Datas"][m_nActData]["ID"].Get(-1)];

    // Axis style: a shared style per display class and axis mode, or the area's own.
    const uint32_t style = m_nStyle;
    const int32_t s = ((style & 2) && !(style & VQAS_CURVES))   ? 2
                      : ((style & 1) && !(style & VQAS_CURVES)) ? 1
                                                                : 0;
    CVQVar areasInfo = root["Info"]["Areas"];
    VQQuietDefault(areasInfo["AxisMode"], 2);
    const int32_t mode = areasInfo["AxisMode"];
    // A fresh area gets its axes before the style is read, not after its first paint.
    VQQuietDefault(m_Area["Axis"]["Style"], 0x30307F7);
    const uint32_t own = static_cast<uint32_t>(static_cast<int32_t>(m_Area["Axis"]["Style"]));
    if (mode <= 1) {
        // In 64 bits: a hand-edited mode at the bottom of the integers
        // would overflow; the index is held to what a path component holds.
        const auto i = static_cast<int32_t>(
            std::max<int64_t>(int64_t{mode} * 3 + s, std::numeric_limits<int32_t>::min()));
        const int32_t d = s == 0 ? 0x0A030333 : (mode == 0 ? 50333455 : 50333567);
        VQQuietDefault(areasInfo["AxisStylem"][i], d);
        VQQuietSet(areasInfo["AxisStyleDef"][i], d);
        m_nAxisStyle = static_cast<uint32_t>(static_cast<int32_t>(areasInfo["AxisStylem"][i]));
    } else {
        m_nAxisStyle = own;
    }
    m_nAxisStyle |= own & 2147745792u;
    if (mode <= 1) {
        m_nStyle &= ~0x04010000u;
        if ((m_nAxisStyle & 0x08000000) && !(m_nStyle & 0xF000)) m_nStyle |= 0x10000;
        if (m_nAxisStyle & 0x10000000) m_nStyle |= VQAS_EQUAL_SCALE;
    }
    m_nAxisStyle = (m_nAxisStyle & ~0xF000u) | (own & 0xF000u);

    m_bFreshLayout = 1;
    m_Projection = VQProjection{};
    m_n3DMode = 0;
    m_nBackColor = 0xFFFFFF;
    m_nColumns = 1;
    m_pView->ScaleToDevice(dc, 1, &m_fDCScale);
    m_bRepaintCheck = 1;
}

CVQDrawer::~CVQDrawer() {
    if (m_pRecording) FinishLayer(false);  // a hook that never ended its layer
    if (m_hCursor) ui::SetCursor(m_hCursor);
}

int32_t CVQDrawer::ValueToPixel(double value, int32_t axis) {
    switch (axis) {
        case VQ_AXIS_X: {
            const double t = (m_nAxisStyle & VQAX_LOG_X) ? LogAtLeastOne(value) : value;
            return RoundToInt(t * m_fKx + m_fX0);
        }
        case VQ_AXIS_Y: {
            const bool log = (m_nAxisStyle & VQAX_LOG_Y) && (m_nStyle & VQAS_CURVES);
            const double t = log ? LogAtLeastOne(value) : value;
            return RoundToInt(t * m_fKy + m_fY0);
        }
        default: {
            const double t = (m_nAxisStyle & VQAX_LOG_Y) ? LogAtLeastOne(value) : value;
            return RoundToInt(t * m_fKc + m_fC0);
        }
    }
}

double CVQDrawer::PixelToValue(int32_t pixel, int32_t axis) {
    double offset = m_fC0, factor = m_fKc;
    bool log = (m_nAxisStyle & VQAX_LOG_Y) != 0;
    if (axis == VQ_AXIS_X) {
        offset = m_fX0;
        factor = m_fKx;
        log = (m_nAxisStyle & VQAX_LOG_X) != 0;
    } else if (axis == VQ_AXIS_Y) {
        offset = m_fY0;
        factor = m_fKy;
        log = (m_nAxisStyle & VQAX_LOG_Y) && (m_nStyle & VQAS_CURVES);
    }
    const double t = (pixel - offset) / factor;
    if (!log) return t;
    const double e = (t == t) ? std::min(t, 1e10) : 1e10;
    return std::pow(10.0, e);
}

int32_t CVQDrawer::Scale(int32_t n) const {
    return RoundToInt(n * m_fDCScale);
}

void CVQDrawer::ClipToPlot() {
    ui::IntersectClipRect(m_hDC, m_rcClip.left, m_rcClip.top, m_rcClip.right + 1,
                          m_rcClip.bottom + 1);
}

void CVQDrawer::RotatePoint(int32_t* px, int32_t* py) {
    if (!px || !py) return;
    const double a = PixelToValue(*px, 0) - m_fRotX;
    const double b = PixelToValue(*py, 1) - m_fRotY;
    const double s = std::sin(m_fRotAngle), c = std::cos(m_fRotAngle);
    *px = ValueToPixel(s * b + c * a + m_fRotX, 0);
    *py = ValueToPixel(c * b - s * a + m_fRotY, 1);
}

int32_t CVQDrawer::AxisSpan(CVQVar* data, POINT** points, int32_t* count) {
    BreakLayer();  // reads the data's limits
    double from = 0.0, to = 1.0;
    if (data && m_pView->Root()) m_pView->Root()->GetLimits(data, 1, &from, &to, nullptr, 0);
    int32_t x1 = ValueToPixel(from, 0), x2 = ValueToPixel(to, 0);
    if (x1 > x2) std::swap(x1, x2);
    x1 = std::max(x1, m_rcPlot.left - 1);
    x2 = std::min(x2, m_rcPlot.right + 1);
    // In 64 bits: a data far left of the plot gives a saturated x2 whose
    // difference with the plot's left edge does not fit 32 bits.
    const int64_t span = (int64_t{x2} - x1) / 2 + 1;
    const int32_t n = span > 0 ? static_cast<int32_t>(span) : 0;
    m_Points.assign(static_cast<size_t>(n), POINT{});
    for (int32_t i = 0; i < n; ++i) m_Points[static_cast<size_t>(i)].x = x1 + 2 * i;
    if (points) *points = m_Points.data();
    if (count) *count = n;
    return n;
}

bool CVQDrawer::NeedsRepaint(CVQStatus* /*ctx*/) {
    if ((m_nPaint & 7) || !m_bRepaintCheck) return false;
    if (m_hWnd && !m_pView->WindowState(m_hWnd).visible) m_nPaint |= VQPF_STALE;
    if (static_cast<int32_t>(m_Area["ActData"]) != m_nActData) m_nPaint |= VQPF_STALE;
    return (m_nPaint & VQPF_STALE) != 0;
}

bool CVQDrawer::IsImageMode() const {
    return (m_nStyle & VQAS_KIND_MASK) && !(m_nStyle & VQAS_CURVES);
}
