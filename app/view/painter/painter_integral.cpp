// Measurements the painter draws for a cursor: the integral of a spectrum
// between the two lines of an integral cursor, with its fourteen results,
// and the row and column profiles of an image through a profile cursor.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/root.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/view_state.h"
#include "app/view/painter/painter.h"
#include "app/view/painter/painter_data.h"
#include "platform/ui/gdi.h"

namespace ui = kestrola::ui;

namespace {

constexpr COLORREF kBaselineHatch = 0xBCBCBC;

// A polygon filled with a diagonal cross hatch, no outline, transparent between the lines.
void HatchPolygon(HDC dc, const std::vector<POINT>& points, COLORREF colour) {
    if (points.size() < 3) return;
    const HBRUSH brush = ui::CreateHatchBrush(HS_DIAGCROSS, colour & 0xFFFFFF);
    const HGDIOBJ oldBrush = ui::SelectObject(dc, brush);
    const HGDIOBJ oldPen = ui::SelectObject(dc, ui::GetStockObject(NULL_PEN));
    const int32_t mode = ui::SetBkMode(dc, TRANSPARENT);
    ui::Polygon(dc, points.data(), static_cast<int32_t>(points.size()));
    ui::SetBkMode(dc, mode);
    ui::SelectObject(dc, oldPen);
    ui::SelectObject(dc, oldBrush);
    ui::DeleteObject(brush);
}

// The key of the data axis type a cursor stores its positions under.
int32_t AxisKey(const CVQVar& data, int32_t axis, const char* fallback) {
    const std::string type = vqpaint::NodeText(data["Matrix"]["Axis"][axis]["Type"]);
    return static_cast<int32_t>(GetHash(type.empty() ? fallback : type.c_str()));
}

// A profile along screen axis `along`: each value at the pixel of its
// position, when that lies within [low, high]; across, base + (value - min) x
// size / span, joined by lines. A value that is no finite number is left out
// (it has no place across, and would spoil the range of the others).
void DrawProfile(CVQDrawer* drawer, const std::vector<float>& values,
                 const vqpaint::VQAxisValues& positions, int32_t along, int32_t low, int32_t high,
                 int32_t base, int32_t size) {
    double min = 0, max = 0;
    bool any = false;
    for (const float v : values) {
        if (!std::isfinite(v)) continue;
        if (!any || v < min) min = v;
        if (!any || v > max) max = v;
        any = true;
    }
    if (!any) return;
    const double span = max != min ? max - min : 1.0;
    const int32_t count = std::min<int32_t>(static_cast<int32_t>(values.size()), positions.Count());
    bool started = false;
    for (int32_t j = 0; j < count; ++j) {
        if (!std::isfinite(values[static_cast<size_t>(j)])) continue;
        const int32_t p = drawer->ValueToPixel(positions[j], along);
        if (p < low || p > high) continue;
        const auto q =
            static_cast<int32_t>(base + (values[static_cast<size_t>(j)] - min) * size / span);
        const int32_t x = along == 0 ? p : q, y = along == 0 ? q : p;
        drawer->DrawBox(x, y, 0, 0, (started ? VQDB_LINE_TO : VQDB_MOVE) | VQDB_PIXELS);
        started = true;
    }
}

}  // namespace

int32_t CVQPainter::PaintIntegral(CVQVar* data, CVQDrawer* drawer, double first, double second,
                                  CVQStatus* ctx) {
    if (!(drawer->m_nItem & VQIF_ACTIVE_DATA) || !ctx || !ctx->m_pCurrVars) return S_OK;
    const CVQVar current = *ctx->m_pCurrVars;
    const CVQVar results = current["Info"]["Integral"];
    const int32_t owner = results[9];
    const int32_t self = drawer->m_Area.GetID();
    if (owner != 0 && !(drawer->m_nItem & VQIF_ACTIVE_AREA) && owner != self) {
        const auto window =
            static_cast<HWND>(static_cast<int32_t>(current["Areas"][owner]["Temp"]["Hwnd"]));
        // The painting thread never touches a window: it asks what the GUI thread last saw.
        if (window && drawer->View().WindowState(window).visible) return S_OK;
    }

    const vqpaint::VQAxisValues axis(*data, 1);
    if (!axis.IsFloat()) return E_FAIL;
    const int32_t N = axis.Count();
    vqpaint::VQMatrixLines matrix(*data, N, VQT_GET_BLOCK_PAGED);
    if (!matrix.IsOpen()) return E_FAIL;
    const int32_t line = matrix.PresentLine(0);
    const float* y = line >= 0 ? matrix.Line(line) : nullptr;
    if (!y) return E_FAIL;
    const float* x = axis.Data();
    CVQRoot* root = drawer->View().Root();
    if (!root) return E_FAIL;

    double r[15] = {};
    double sumXY = 0, sumY = 0, sumAX = 0, sumA = 0;
    double highest = 0, highestX = 0, largest = 0, largestX = 0;
    bool anyPoint = false, anyTrapezoid = false;
    const int32_t zero = drawer->ValueToPixel(0.0, 1);
    const CVQVar pieces = (*data)["Matrix"]["Axis"][1]["Pieces"];
    const int32_t pieceCount = pieces.GetSize();
    int32_t s = 0;
    for (int32_t k = 0; k <= pieceCount && s < N; ++k) {
        const CVQVar end = pieces[k];
        const int32_t e = std::clamp(end.Exists() ? static_cast<int32_t>(end) : N, s + 1, N);
        int32_t i0 = s + root->FindNearest(x + s, e - s, first);
        int32_t i1 = s + root->FindNearest(x + s, e - s, second);
        s = e;
        if (i0 > i1) std::swap(i0, i1);
        if (i0 == i1) continue;

        std::vector<POINT> polygon;
        double pieceSum = 0, pieceArea = 0;
        for (int32_t i = i0; i <= i1; ++i) {
            polygon.push_back({drawer->ValueToPixel(x[i], 0), drawer->ValueToPixel(y[i], 1)});
            pieceSum += y[i];
            sumXY += static_cast<double>(x[i]) * y[i];
            sumY += y[i];
            if (!anyPoint || y[i] > highest) highest = y[i], highestX = x[i];
            anyPoint = true;
            if (i == i1) continue;
            const double a = std::fabs(static_cast<double>(x[i]) - x[i + 1]) *
                             (static_cast<double>(y[i]) + y[i + 1]) / 2;
            pieceArea += a;
            sumAX += a * x[i];
            sumA += a;
            if (!anyTrapezoid || a > largest) largest = a, largestX = x[i];
            anyTrapezoid = true;
        }
        polygon.push_back({polygon.back().x, zero});
        polygon.push_back({polygon.front().x, zero});
        HatchPolygon(drawer->m_hDC, polygon, static_cast<COLORREF>(drawer->m_nColor));
        const int32_t n = i1 - i0 + 1;
        if (n > 5) {
            const std::vector<POINT> under{polygon.front(),
                                           polygon[static_cast<size_t>(n) - 1],
                                           {polygon[static_cast<size_t>(n) - 1].x, zero},
                                           {polygon.front().x, zero}};
            HatchPolygon(drawer->m_hDC, under, kBaselineHatch);
        }
        drawer->DrawBox(x[i0], y[i0], x[i1], y[i1], VQDB_LINE);

        const double ends = (static_cast<double>(y[i0]) + y[i1]) / 2;
        const double mean = pieceSum / n;
        r[1] += pieceArea;
        r[2] += pieceArea - std::fabs(static_cast<double>(x[i1]) - x[i0]) * ends;
        r[3] += pieceSum;
        r[4] += pieceSum - n * ends;
        r[5] += mean;
        r[6] += mean - ends;
    }
    r[7] = sumY != 0 ? sumXY / sumY : sumXY;
    r[8] = sumA != 0 ? sumAX / sumA : sumAX;
    r[11] = highestX;
    r[12] = largestX;
    r[13] = first;
    r[14] = second;
    for (int32_t i = 1; i <= 14; ++i)
        if (i != 9 && i != 10) VQQuietSet(results[i], r[i]);
    VQQuietSet(results[9], self);
    VQQuietSet(results[10], static_cast<int32_t>((*data)["Matrix"]["Axis"][1]["Type"]));
    return S_OK;
}

int32_t CVQPainter::PaintProfiles(CVQVar* data, CVQDrawer* drawer, CVQVar* cursor, CVQStatus*) {
    if (!cursor) return E_FAIL;
    const CVQVar values = (*cursor)["Values"][12];
    if (!values.Exists()) return E_FAIL;
    const double x = values[AxisKey(*data, 1, "A")][0];
    const double y = values[AxisKey(*data, 2, "B")][0];
    const vqpaint::VQAxisValues across(*data, 1), down(*data, 2);
    if (!across.IsFloat() || !down.IsFloat()) return E_FAIL;
    CVQRoot* root = drawer->View().Root();
    if (!root) return E_FAIL;

    const int32_t stamp = data->GetStamp();
    if (!m_bProfileValid || stamp != m_nProfileStamp || x != m_fProfileX || y != m_fProfileY) {
        vqpaint::VQMatrixLines matrix(*data, across.Count(), VQT_GET_BLOCK_PAGED);
        // Profiles are values of a float matrix; a grey or colour picture has none.
        if (!matrix.IsOpen() || matrix.Kind() != VQ_FLOAT) return E_FAIL;
        const int32_t ix = root->FindNearest(across.Data(), across.Count(), x);
        const int32_t iy = root->FindNearest(down.Data(), down.Count(), y);
        m_ProfileRow.assign(static_cast<size_t>(across.Count()), 0.0f);
        m_ProfileColumn.assign(static_cast<size_t>(down.Count()), 0.0f);
        for (int32_t L = 0; L < matrix.Lines(); ++L) {
            const float* line = matrix.Line(L);
            if (!line) break;
            if (L == iy) std::copy(line, line + across.Count(), m_ProfileRow.begin());
            if (L < down.Count() && ix >= 0 && ix < across.Count())
                m_ProfileColumn[static_cast<size_t>(L)] = line[ix];
        }
        m_nProfileStamp = stamp, m_fProfileX = x, m_fProfileY = y;
        m_bProfileValid = true;
    }

    constexpr int32_t m = 3;
    const RECT& T = drawer->m_rcTile;
    const RECT& P = drawer->m_rcPlot;
    // Row: along the horizontal axis, growing up from the cell's bottom.
    DrawProfile(drawer, m_ProfileRow, across, 0, T.left, T.right, T.bottom - m,
                -(T.bottom - P.bottom - 2 * m));
    // Column: along the vertical axis, growing left from the plot's left edge.
    DrawProfile(drawer, m_ProfileColumn, down, 1, T.top, T.bottom, P.left - m,
                -(P.left - T.left - 2 * m));
    return S_OK;
}
