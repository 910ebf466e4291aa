// One page of the active report into a device context: the report repaired
// (template or default layout, rectangles kept on the page), each frame's
// content, its border and, on screen, the selection and the drag guides.

#include <cmath>
#include <string>

#include "modules/common/basic/VQReport/reporter.h"
#include "sdk/vq_general_call.h"

IVQDrawer* RequestDrawer(CVQStatus* ctx, HDC target, HDC reference) {
    IVQDrawer* drawer = nullptr;
    if (IVQRoot* root = ReportRoot())
        root->RootCall(VQR_AREA_REQUEST, ctx, static_cast<int32_t>(target),
                       static_cast<int32_t>(reference), &drawer, nullptr, nullptr, nullptr);
    return drawer;
}

namespace {

bool IsHeaderOrFooter(int32_t type) {
    return type == VQI_FRAME_HEADER || type == VQI_FRAME_FOOTER;
}

// Keeps a frame's corner pair on the page and writes the corrected values back.
// An edge that is no number (a damaged report) counts as off the page's start.
void NormaliseEdges(const CVQVar& low, const CVQVar& high) {
    double a = low, b = high;
    if (!(a >= 0)) {
        a = 0;
        low = a;
    } else if (a > 0.95) {
        a = 0.95;
        low = a;
    }
    if (!(a + 0.01 <= b)) {
        high = a + 0.01;
    } else if (b > 1) {
        high = 1.0;
    }
}

// Page pixels of a page fraction, truncated; the content area read from a
// damaged header or footer may put a fraction far off the page.
int32_t PagePixels(int32_t size, double fraction) {
    constexpr double kLimit = 1 << 30;
    const double v = size * fraction;
    return static_cast<int32_t>(v > kLimit ? kLimit : v < -kLimit ? -kLimit : v);
}

}  // namespace

// The content area between header and footer, in page fractions.
// A header or footer edge that is no finite number (a damaged report, repaired
// later in the same drawing) bounds nothing.
void ContentBounds(const CVQVar& report, double* top, double* bottom) {
    const int32_t skip = report["Skip"];
    const double headerEnd = report["Frames"][0]["Y2"], footerStart = report["Frames"][1]["Y1"];
    *top = (skip & 0x10) || !std::isfinite(headerEnd) ? 0.0 : headerEnd + 0.05;
    *bottom = (skip & 0x20) || !std::isfinite(footerStart) ? 1.0 : footerStart - 0.05;
}

// y held within the content area. A header dragged below the footer puts the
// top below the bottom: the bottom then wins, so the frames lie on its line.
double WithinContent(double y, double top, double bottom) {
    return std::min(std::max(y, top), bottom);
}

int32_t DrawReportPage(HDC target, HDC reference, PageRequest request) {
    CVQReporter& reporter = *request.reporter;
    CVQLock lock(&reporter.m_DrawLock);
    CVQStatus* ctx = request.ctx;
    const int32_t key = GetReportKey(ctx);
    const CVQVar report = ReportPath(ctx, key);
    int32_t count = report["Frames"].GetSize();
    if (request.zoom != 0.0) request.zoom = reporter.PageZoom(ctx, key, request.width);
    if (!(report["State"].Get(0) & 1) || count <= 1) {
        ApplyReportTemplate(ctx, report["Title"].GetString(), key);
        count = report["Frames"].GetSize();
        if (!(report["State"].Get(0) & 1) || count <= 1) {
            WriteDefaultLayout(report);
            // Frames the layout keeps behind its five are drawn now too, so
            // a first print leaves none out.
            count = report["Frames"].GetSize();
        }
    }
    const bool paper = request.zoom == 0.0;
    const int32_t pageWidth = paper ? request.width : reporter.MilsToScreenPixels(report["X"]);
    const int32_t pageHeight = paper ? request.height : reporter.MilsToScreenPixels(report["Y"]);
    // A paper size whose screen page could not be one page bitmap (a damaged
    // report or template file) is not drawn: its frames would be laid out
    // and drawn off-screen at that size. Said once for that report and size.
    if (!paper && int64_t{pageWidth} * pageHeight > CVQReporter::kMostScreenPagePixels) {
        const CVQReporter::RefusedPaper refused{key, report["X"].Get(0), report["Y"].Get(0)};
        if (!(reporter.m_RefusedPaper == refused)) {
            reporter.m_RefusedPaper = refused;
            const std::string text = "The report's paper size of " + std::to_string(refused.x) + " x " +
                                     std::to_string(refused.y) +
                                     " thousandths of an inch is too large to show on the screen";
            if (IVQRoot* root = ReportRoot()) root->ReportError("VQReport", 0, text.c_str(), 0, 0, ctx, 0);
        }
        return E_FAIL;
    }
    if (!paper) reporter.m_RefusedPaper = {};

    IVQDrawer* drawer = RequestDrawer(ctx, target, reference);
    int32_t active = report["Active"].Get(-1);
    if (paper) {
        if (drawer) drawer->m_nPaint |= 6;
        active = -1;
    } else if (drawer) {
        drawer->m_nPaint &= ~6u;  // the drawer is shared: a print run left its printer bits
    }
    double top = 0, bottom = 1;
    ContentBounds(report, &top, &bottom);
    if (request.page < 0) request.page = GetShownPage(key, ctx, &request.pageTotal);
    const int32_t skip = report["Skip"];
    const int32_t moduleMode = ModuleParams(ctx)["Mode"];
    const int32_t drag = reporter.m_nDragMode.load();

    for (int32_t i = 0; i < count; ++i) {
        const CVQVar frame = report["Frames"][i];
        const int32_t type = frame["Type"];
        if (!IsHeaderOrFooter(type) && static_cast<int32_t>(frame["Page"]) != request.page)
            continue;
        if (type >= 0 && type < 32 && (skip & (1 << type))) continue;
        NormaliseEdges(frame["X1"], frame["X2"]);
        NormaliseEdges(frame["Y1"], frame["Y2"]);
        double x1 = frame["X1"], y1 = frame["Y1"], x2 = frame["X2"], y2 = frame["Y2"];
        if (!IsHeaderOrFooter(type)) {
            y1 = WithinContent(y1, top, bottom);
            y2 = WithinContent(y2, top, bottom);
        }
        double hRatio = 0, vRatio = 0;
        const RECT rect{PagePixels(pageWidth, x1), PagePixels(pageHeight, y1),
                        PagePixels(pageWidth, x2), PagePixels(pageHeight, y2)};
        DrawFrameContent(key, frame, request.page, request.pageTotal, target, reference, type, rect,
                         request.flags, &hRatio, &vRatio, request.more, request.sheet,
                         request.extraTotal, request.numberOffset, ctx, request.zoom);
        if (!drawer) continue;
        if (paper) {
            if (hRatio != 0) {
                const double c = (x1 + x2) / 2, half = hRatio * (x2 - x1) / 2;
                x1 = c - half;
                x2 = c + half;
            }
            if (vRatio != 0) {
                const double c = (y1 + y2) / 2, half = vRatio * (y2 - y1) / 2;
                y1 = c - half;
                y2 = c + half;
            }
            if (!(static_cast<int32_t>(frame["Mode"]) & 1)) continue;
        }
        const double m = paper ? 0 : 3;
        const bool isActive = i == active;
        const int32_t colour = paper ? kDefaultInk : (isActive ? 0xCD230F : 0xFFC89B);
        if (moduleMode & 1)
            drawer->m_nPaint |= 0x20;
        else
            drawer->m_nPaint &= ~0x20u;
        CVQVar colourNode = frame["FrameColor"], penNode = frame["FramePen"];
        void* saved = nullptr;
        const uint32_t styleFlags = isActive ? 0 : VQST_DOTTED;
        const HGDIOBJ made =
            drawer->SelectStyle(&colourNode, &penNode, colour, 0, 0, styleFlags, &saved);
        const double w = request.width, h = request.height;
        const uint32_t handles = (isActive && !paper && !IsHeaderOrFooter(type)) ? 0x40000 : 0;
        drawer->DrawBox(w * x1 - m, h * y1 - m, w * x2 + m, h * y2 + m, 0x10003 | handles);
        if (!paper && drag != 0 && isActive) {
            void* guideSaved = nullptr;
            const HGDIOBJ guide =
                drawer->SelectStyle(&colourNode, &penNode, colour, 0, 0, VQST_DOTTED, &guideSaved);
            auto vertical = [&](double x) { drawer->DrawBox(x, 0, x, h, 0x10000); };
            auto horizontal = [&](double y) { drawer->DrawBox(0, y, w, y, 0x10000); };
            if (drag == 1 || drag == 3 || drag == 7 || drag == 9) vertical(w * x1 - m);
            if (drag == 1 || drag == 2 || drag == 5 || drag == 9) horizontal(h * y1 - m);
            if (drag == 2 || drag == 4 || drag == 8) vertical(w * x2 + m);
            if (drag == 3 || drag == 4 || drag == 6) horizontal(h * y2 + m);
            drawer->RestoreStyle(VQST_DOTTED, guide, guideSaved);
        }
        drawer->RestoreStyle(styleFlags, made, saved);
    }
    return 0;
}
