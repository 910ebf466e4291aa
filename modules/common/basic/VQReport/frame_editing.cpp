// Frame editing on the page window: the cursor over the selected frame's
// handles, dragging its corners, edges or the whole frame, selection by
// click, and Delete.

#include <cmath>

#include "modules/common/basic/VQReport/reporter.h"
#include "platform/ui/input_state.h"
#include "sdk/vq_general_call.h"

void ContentBounds(const CVQVar& report, double* top, double* bottom);
double WithinContent(double y, double top, double bottom);

namespace {

constexpr int32_t kSetCursor = 32, kMove = 512, kDown = 513, kUp = 514;

bool IsHeaderOrFooter(int32_t type) {
    return type == VQI_FRAME_HEADER || type == VQI_FRAME_FOOTER;
}

// The cursor shapes of the drawing service's codes: 0 move, 2 and 3 the
// diagonals, 4 north-south, 5 west-east; -1 the arrow.
HCURSOR CursorOf(int32_t code) {
    uint32_t resource = 32512;  // IDC_ARROW
    switch (code) {
        case 0:
            resource = 32646;  // IDC_SIZEALL
            break;
        case 2:
            resource = 32643;  // IDC_SIZENESW
            break;
        case 3:
            resource = 32642;  // IDC_SIZENWSE
            break;
        case 4:
            resource = 32645;  // IDC_SIZENS
            break;
        case 5:
            resource = 32644;  // IDC_SIZEWE
            break;
        default:
            break;
    }
    return kestrola::ui::LoadCursorW(0, resource);
}

// Client pixels of a page fraction, grown by grow and truncated. An edge that
// is no number (a damaged report) counts as the page's start, as in the page
// drawing; one far off the page stays far off it.
int32_t OutlinePixels(int32_t size, double fraction, int32_t grow) {
    constexpr double kLimit = 1 << 30;
    if (std::isnan(fraction)) fraction = 0;
    const double v = size * fraction + grow;
    return static_cast<int32_t>(v > kLimit ? kLimit : v < -kLimit ? -kLimit : v);
}

}  // namespace

void CVQReporter::OnPageMouse(int32_t message, int32_t x, int32_t y, int32_t width, int32_t height,
                              CVQStatus* ctx) {
    const int32_t key = GetReportKey(ctx);
    const CVQVar report = ReportPath(ctx, key);
    const int32_t active = report["Active"].Get(-1);
    const CVQVar frame = report["Frames"][active];
    const int32_t type = frame["Type"];
    const int32_t page = GetShownPage(key, ctx, nullptr);
    double top = 0, bottom = 1;
    ContentBounds(report, &top, &bottom);
    double x1 = frame["X1"], y1 = frame["Y1"], x2 = frame["X2"], y2 = frame["Y2"];
    int32_t framePage = frame["Page"];
    if (IsHeaderOrFooter(type)) {
        framePage = page;
    } else {
        y1 = WithinContent(y1, top, bottom);
        y2 = WithinContent(y2, top, bottom);
    }
    int32_t L = OutlinePixels(width, x1, -3), T = OutlinePixels(height, y1, -3);
    int32_t R = OutlinePixels(width, x2, 3), B = OutlinePixels(height, y2, 3);
    IVQDrawer* drawer = RequestDrawer(ctx, 0, 0);
    if (drawer) drawer->m_ptMouse = POINT{x, y};
    FrameDrag& d = m_Drag;

    if (message != kDown && (message != kSetCursor || d.mode != 0)) {
        kestrola::ui::SetCursor(CursorOf(m_hCursor));
        if (message == kSetCursor || d.mode == 0) return;
        const double dx = x - d.pressX, dy = y - d.pressY;
        const int32_t m = d.mode;
        if (m == 1 || m == 3 || m == 7 || m == 9) d.left = d.startLeft + dx;
        if (m == 2 || m == 4 || m == 8 || m == 9) d.right = d.startRight + dx;
        if (m == 1 || m == 2 || m == 5 || m == 9) d.top = d.startTop + dy;
        if (m == 3 || m == 4 || m == 6 || m == 9) d.bottom = d.startBottom + dy;
        if (frame.Exists() && d.left >= 0 && d.left <= width && d.top >= 0 && d.top <= height &&
            d.left < d.right && d.right <= width && d.top < d.bottom && d.bottom <= height) {
            frame["X1"] = d.left / width;
            frame["X2"] = d.right / width;
            frame["Y1"] = d.top / height;
            frame["Y2"] = d.bottom / height;
        }
        // Pushed against a page edge the frame stops and follows the mouse
        // again from where it is.
        if (d.left < 0 || d.right >= width) {
            d.left = d.startLeft = L + 3;
            d.right = d.startRight = R - 3;
            d.pressX = x;
        }
        if (d.top < 0 || d.bottom >= height) {
            d.top = d.startTop = T + 3;
            d.bottom = d.startBottom = B - 3;
            d.pressY = y;
        }
        if (message == kUp) {
            if (m_nDragMode.load() != 0) QueuePageDrawing(ctx);
            d.mode = 0;
        }
        m_nDragMode = d.mode;
        return;
    }
    int32_t cursor = -1;
    d.mode = 0;
    if (message == kDown) {
        if (R < L) std::swap(L, R);
        if (B < T) std::swap(T, B);
        d.left = d.startLeft = L + 3;
        d.right = d.startRight = R - 3;
        d.top = d.startTop = T + 3;
        d.bottom = d.startBottom = B - 3;
        d.pressX = x;
        d.pressY = y;
    }
    // A selection that names no frame (none selected, or a damaged report)
    // offers no handles: a drag would create the frame's nodes.
    if (drawer && active >= 0 && frame.Exists() && framePage == page) {
        const bool edgeFrame = IsHeaderOrFooter(type);
        struct Test {
            bool allowed;
            int32_t kind, cursor;
            int32_t x1, y1, x2, y2;
            int32_t mode;
        };
        const Test tests[] = {
            {!edgeFrame, 0x10001, 3, L, T, L, T, 1},
            {!edgeFrame, 0x10001, 2, R, T, R, T, 2},
            {!edgeFrame, 0x10001, 2, L, B, L, B, 3},
            {!edgeFrame, 0x10001, 3, R, B, R, B, 4},
            {type != VQI_FRAME_HEADER, 0x10002, 4, L, T, R, T, 5},
            {type != VQI_FRAME_FOOTER, 0x10002, 4, L, B, R, B, 6},
            {!edgeFrame, 0x10002, 5, L, T, L, B, 7},
            {!edgeFrame, 0x10002, 5, R, T, R, B, 8},
            {!edgeFrame, 0x10003, 0, L, T, R, B, 9},
        };
        for (const Test& t : tests) {
            if (!t.allowed) continue;
            if (drawer->DrawShape(t.kind, t.cursor, t.x1, t.y1, t.x2, t.y2)) {
                d.mode = t.mode;
                cursor = t.cursor;
                break;
            }
        }
    }
    m_hCursor = cursor;
    kestrola::ui::SetCursor(CursorOf(cursor));
    if (message == kSetCursor) {
        d.mode = 0;
        m_nDragMode = 0;
        return;
    }
    m_nDragMode = d.mode;
    if (d.mode != 0) return;

    // A click elsewhere selects the first frame under the mouse, searching
    // from the selected one onwards.
    const CVQVar frames = report["Frames"];
    const int32_t count = frames.GetSize();
    if (count <= 0) return;
    const int32_t start = std::clamp(active, 0, count - 1);
    for (int32_t t = 0; t < count; ++t) {
        const int32_t j = (start + t) % count;
        const CVQVar f = frames[j];
        const int32_t ft = f["Type"];
        double fy1 = f["Y1"], fy2 = f["Y2"];
        if (!IsHeaderOrFooter(ft)) {
            if (static_cast<int32_t>(f["Page"]) != page) continue;
            fy1 = WithinContent(fy1, top, bottom);
            fy2 = WithinContent(fy2, top, bottom);
        }
        const int32_t l = OutlinePixels(width, f["X1"], -3);
        const int32_t tp = OutlinePixels(height, fy1, -3);
        const int32_t r = OutlinePixels(width, f["X2"], 3);
        const int32_t b = OutlinePixels(height, fy2, 3);
        if (x >= l && x < r && y >= tp && y < b) {
            report["Active"] = j;
            return;
        }
    }
}

void CVQReporter::OnPageKey(int32_t key, CVQStatus* ctx) {
    if (key != 46) return;  // VK_DELETE
    const int32_t active = ReportPath(ctx, GetReportKey(ctx))["Active"].Get(-1);
    Oper(this, VQI_REPORT_REMOVE, active, ctx);
}
