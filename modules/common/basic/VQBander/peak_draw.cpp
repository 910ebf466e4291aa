// Peaks over a data's baseline in a graph area: an arrow with the position
// label above each peak, each peak's curve, their sum and the residual. The
// drawing of an interactive area also records what the peak tool picks: the
// label rectangles and the active peak's curve in pixels.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/name_key.h"
#include "sdk/vq_draw_codes.h"
#include "sdk/vq_drawer.h"

namespace {

constexpr int32_t kPeakColour = 0x960F11;
constexpr int32_t kSumColour = 0x96C8FF;
constexpr int32_t kResColour = 0xFAFF37;

constexpr int32_t Rgb(int32_t r, int32_t g, int32_t b) {
    return r | (g << 8) | (b << 16);
}

// The default colour of peak m when each peak has its own: entry m mod 43.
constexpr int32_t kMultiColours[43] = {
    Rgb(0, 53, 255),    Rgb(0, 103, 0),     Rgb(255, 0, 0),     Rgb(103, 0, 103),
    Rgb(255, 191, 0),   Rgb(0, 153, 204),   Rgb(101, 153, 0),   Rgb(255, 101, 203),
    Rgb(128, 0, 255),   Rgb(128, 128, 255), Rgb(128, 160, 128), Rgb(0, 0, 128),
    Rgb(128, 0, 0),     Rgb(255, 0, 128),   Rgb(255, 0, 255),   Rgb(0, 160, 96),
    Rgb(255, 96, 96),   Rgb(255, 96, 0),    Rgb(64, 0, 255),    Rgb(255, 0, 64),
    Rgb(64, 64, 255),   Rgb(64, 128, 255),  Rgb(128, 64, 255),  Rgb(255, 160, 64),
    Rgb(0, 64, 160),    Rgb(160, 64, 0),    Rgb(255, 160, 128), Rgb(0, 64, 96),
    Rgb(96, 64, 0),     Rgb(64, 64, 160),   Rgb(64, 160, 64),   Rgb(160, 64, 64),
    Rgb(64, 128, 160),  Rgb(128, 64, 160),  Rgb(128, 160, 64),  Rgb(0, 0, 64),
    Rgb(64, 0, 0),      Rgb(64, 64, 96),    Rgb(192, 0, 255),   Rgb(255, 0, 192),
    Rgb(0, 0, 192),     Rgb(192, 0, 0),     Rgb(64, 0, 192),
};

// A style selected into the drawer for the rest of the scope.
// Pixel rows far outside the plot would overflow the device's coordinates.
int32_t ClampRow(int32_t y, const RECT& plot) {
    return std::clamp(y, plot.top - 1024, plot.bottom + 1024);
}
// The same for columns: a peak far beside a zoomed-in view stays just past
// the plot, where its arrow's legs and label do not wrap round.
int32_t ClampColumn(int32_t x, const RECT& plot) {
    return std::clamp(x, plot.left - 1024, plot.right + 1024);
}

bool Interactive(const IVQDrawer& drawer) {
    return (drawer.m_nItem & (VQIF_ACTIVE_AREA | VQIF_ACTIVE_DATA)) ==
           (VQIF_ACTIVE_AREA | VQIF_ACTIVE_DATA);
}

// The room above the plot that the labels need, which the area keeps free at
// its next layout.
void RaiseLabelExtent(IVQDrawer& drawer, int32_t extent) {
    const CVQVar node = drawer.m_Area["Temp"]["LabelExtent"];
    if (static_cast<int32_t>(node) < extent) node.Exchange(extent, VQT_OPT_QUIET);
}

int32_t DrawPeakLabel(CVQPeaker& module, IVQDrawer& drawer, bool active, double pos,
                      double height, double widest) {
    const CVQVar peaks = drawer.m_Area["Peaks"];
    const int32_t x = ClampColumn(drawer.ValueToPixel(pos, VQ_AXIS_X), drawer.m_rcPlot);
    int32_t precision = peaks["Prec"].SetDefault(2).Get(2);
    if (precision < 0 || precision > 10) {
        precision = std::clamp(precision, 0, 10);
        peaks["Prec"].Exchange(precision, VQT_OPT_QUIET);
    }
    const int32_t y = ClampRow(drawer.ValueToPixel(height, VQ_AXIS_Y), drawer.m_rcPlot);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(precision), pos);
    SIZE size{0, 0};
    drawer.TextExtent(text, &size, 0);
    const int32_t t = size.cy, tw = size.cx, a = t / 6;
    if (active) {
        // The widest label the axis can give, so that the room does not jump while editing.
        char wide[64];
        std::snprintf(wide, sizeof wide, "%.*f", static_cast<int>(precision), widest);
        SIZE w{0, 0};
        drawer.TextExtent(wide, &w, 0);
        RaiseLabelExtent(drawer, t / 2 + w.cx + 2 * a + t);
    }
    const int32_t top = drawer.m_rcPlot.top;
    const int32_t extent = t / 2 + 2 * a + tw + t;
    int32_t tip = std::max(y - t / 2, top + t + tw + 2 * a);
    if (static_cast<int32_t>(peaks["Mode"]) & 0x2) tip = top + extent;
    const uint32_t line = VQDB_LINE | VQDB_PIXELS;
    drawer.DrawBox(x, tip, x, tip - t, line);
    drawer.DrawBox(x, tip, x - a, tip - 3 * a, line);
    drawer.DrawBox(x, tip, x + a, tip - 3 * a, line);
    RECT rect{0, 0, 0, 0};
    drawer.DrawLabel(x, tip - a - t, text, active ? 0x211u : 0x11u, nullptr, 0.0, &rect);
    if (Interactive(drawer) && module.m_nLabels < kMaxPeaks) module.m_Labels[module.m_nLabels++] = rect;
    RaiseLabelExtent(drawer, extent);
    return 0;
}

bool HasCurve(const CVQVar& table) {
    for (int32_t j = 0; j < table.GetSize(); ++j) {
        const CVQString formula = table[j]["Formula"].GetString();
        const char* f = formula.c_str();
        if (f[0] && !(f[0] == ' ' && !f[1])) return true;
    }
    return false;
}

}  // namespace

IVQDrawer* CurveDrawer(intptr_t dataPath, intptr_t drawerWord) {
    auto* drawer = reinterpret_cast<IVQDrawer*>(drawerWord);
    if (!dataPath || !drawer || (drawer->m_nPaint & VQPF_STALE)) return nullptr;
    if ((drawer->m_nStyle & (VQAS_RASTER | VQAS_3D)) && !(drawer->m_nStyle & VQAS_CURVES))
        return nullptr;
    return drawer;
}

int32_t DrawPeaks(void* object, intptr_t dataPath, intptr_t drawerWord, CVQStatus* ctx) {
    auto& module = *static_cast<CVQPeaker*>(object);
    IVQDrawer* pDrawer = CurveDrawer(dataPath, drawerWord);
    if (!pDrawer) return 0;
    IVQDrawer& drawer = *pDrawer;
    const CVQVar data = *reinterpret_cast<const CVQVar*>(dataPath);
    const CVQVar table = data["Peaks"]["Table"];
    const int32_t peaks = table.GetSize();
    if (peaks < 1) return 0;

    const CVQVar area = drawer.m_Area;
    const CVQVar display = area["Peaks"];
    CVQDrawScope scope(drawer, VQST_PEN, display["Color"], display["Style"], kPeakColour);
    int32_t mode = display["Mode"];

    POINT* span = nullptr;
    int32_t c = 0;
    CVQVar spanData = data;
    drawer.AxisSpan(&spanData, &span, &c);
    std::vector<POINT> columns(span, span + std::max(c, 0));
    std::vector<float> X(columns.size()), curve(columns.size()), base(columns.size()),
        sum(columns.size(), 0.0f);
    for (int32_t k = 0; k < c; ++k)
        X[k] = static_cast<float>(drawer.PixelToValue(columns[k].x, VQ_AXIS_X));

    const int32_t tool = area["ActTool"];
    const bool highlight = (tool == static_cast<int32_t>(GetHash("Peak")) ||
                            tool == static_cast<int32_t>(GetHash("Width"))) &&
                           Interactive(drawer);
    const int32_t active = highlight ? static_cast<int32_t>(data["Peaks"]["Active"]) : -1;
    if (!HasCurve(table)) mode &= ~0x60;
    if (Interactive(drawer)) module.m_nLabels = 0;

    const CVQAxisLine x(data);
    if (!x.data) return E_FAIL;
    const int32_t n = x.count;
    // Read without paging in: a paged map stays paged while it is painted.
    CVQLineReader reader(data, n, VQT_GET_BLOCK_PAGED);
    if (!reader.IsOpen()) return E_FAIL;
    const float* row = reader.Lines() > 0 ? reader.Line(0) : nullptr;
    std::vector<float> first(row ? row : x.data, row ? row + n : x.data + n);
    if (!row) std::fill(first.begin(), first.end(), 0.0f);
    std::vector<float> heights = first;
    if (reader.Lines() > 1) {
        CVQFloatBlock bounds(data["Matrix"]["Axis"][0]["Stamp"]["Bounds"], VQT_GET_BLOCK);
        if (bounds.data && bounds.count >= 2 * n)
            heights.assign(bounds.data + n, bounds.data + 2 * n);
    }
    CVQVar matrix = data;
    const bool single =
        BanderRoot()->GetMatrixSize(&matrix, nullptr, nullptr, nullptr, nullptr, nullptr) == 1;

    int32_t activePixel = 0;
    if (!(mode & 0x1)) {
        const CVQVar colour = (mode & 0x10) ? display["ArrowColor"]
                                            : area["Datas"][drawer.m_nData]["Color"];
        CVQDrawScope arrows(drawer, VQST_PEN, colour, display["ArrowStyle"], kPeakColour);
        CVQDrawScope font(drawer, VQST_FONT, colour, display["Font"], kPeakColour);
        const double widest = std::max(std::abs(x.data[0]), std::abs(x.data[n - 1]));
        for (int32_t j = 0; j < peaks; ++j) {
            const double pos = table[j]["p"];
            const int32_t i = std::clamp(BanderRoot()->FindNearest(x.data, n, pos), 0, n - 1);
            const bool isActive = highlight && j == active;
            DrawPeakLabel(module, drawer, isActive, pos, heights[i], widest);
            if (isActive)
                activePixel = ClampColumn(drawer.ValueToPixel(pos, VQ_AXIS_X), drawer.m_rcPlot);
        }
    } else if (highlight && active >= 0 && active < peaks) {
        activePixel = ClampColumn(
            drawer.ValueToPixel(static_cast<double>(table[active]["p"]), VQ_AXIS_X), drawer.m_rcPlot);
    }

    const bool curves = !(mode & 0x4) || (mode & 0x60);
    if (!curves || c < 1) return 0;
    // Attached points follow the curve the baseline drawing uses, so peaks sit on the drawn line.
    EvaluateBaseline(base.data(), x.data, data, X.data(), c, heights.data(), n, single, ctx,
                     nullptr, 0);
    if (highlight) module.m_nCurve = 0;
    std::vector<POINT> pixels(columns.size());
    const RECT plot = drawer.m_rcPlot;
    for (int32_t m = 0; m < peaks; ++m) {
        std::fill(curve.begin(), curve.end(), 0.0f);
        EvaluatePeak(data, m, X.data(), curve.data(), c);
        // A peak without a shape (a marker, a formula that does not compile)
        // draws nothing: over a baseline its curve would be a copy of it.
        bool any = false;
        for (int32_t k = 0; k < c && !any; ++k) any = curve[k] != 0;
        if (!any) continue;
        for (int32_t k = 0; k < c; ++k) {
            pixels[k] = {columns[k].x,
                         ClampRow(drawer.ValueToPixel(base[k] + curve[k], VQ_AXIS_Y), plot)};
            sum[k] += curve[k];
        }
        if (!(mode & 0x4)) {
            const bool one = (mode & 0x8) != 0;
            CVQDrawScope band(drawer, VQST_PEN, one ? display["Color"] : display["MultiColor"],
                              display["BandStyle"], one ? kPeakColour : kMultiColours[m % 43]);
            drawer.DrawCurve(pixels.data(), nullptr, c, 1.0, VQDC_PIXELS);
        }
        if (highlight && m == active) {
            const int32_t kept = std::min(c, kMaxCurvePoints);
            std::copy(pixels.begin(), pixels.begin() + kept, module.m_Curve);
            module.m_nCurve = kept;
            int32_t nearest = 0;
            for (int32_t k = 1; k < kept; ++k)
                if (std::abs(pixels[k].x - activePixel) < std::abs(pixels[nearest].x - activePixel))
                    nearest = k;
            module.m_nCurveNearest = nearest;
        }
    }

    if (!single) return 0;
    bool any = false;
    for (int32_t k = 0; k < c && !any; ++k) any = base[k] + sum[k] != 0;
    if (!any) return 0;
    if (mode & 0x20) {
        for (int32_t k = 0; k < c; ++k)
            pixels[k] = {columns[k].x,
                         ClampRow(drawer.ValueToPixel(base[k] + sum[k], VQ_AXIS_Y), plot)};
        CVQDrawScope style(drawer, VQST_PEN, display["SumColor"], display["SumStyle"], kSumColour);
        drawer.DrawCurve(pixels.data(), nullptr, c, 1.0, VQDC_PIXELS);
    }
    if ((mode & 0x40) && row) {
        std::vector<float> d(columns.size(), 0.0f);
        BanderRoot()->Interpolate(X.data(), d.data(), c, x.data, first.data(), n, VQ_FLOAT, 0, 0, 0,
                                  1);
        // The residual d - baseline - sum, drawn over the baseline.
        for (int32_t k = 0; k < c; ++k)
            pixels[k] = {columns[k].x, ClampRow(drawer.ValueToPixel(d[k] - sum[k], VQ_AXIS_Y), plot)};
        CVQDrawScope style(drawer, VQST_PEN, display["ResColor"], display["ResStyle"], kResColour);
        drawer.DrawCurve(pixels.data(), nullptr, c, 1.0, VQDC_PIXELS);
    }
    return 0;
}
