// The green/blue ratio map of a spectral image and the average intensity
// under the cursor of the active area.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "modules/common/basic/VQMapping/mapper_ratio.h"

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_stamp_sum.h"

namespace {

// Lines of values of the given length, limited to "Temp"/"MaxRow" + 1 when
// that is set and not -1.
int32_t LineCount(const CVQVar& data, int32_t values, int32_t length) {
    const int32_t lines = values / std::max(length, 1);
    const CVQVar maxRow = data["Temp"]["MaxRow"];
    return maxRow.Exists() && maxRow.Get(-1) != -1 ? static_cast<int32_t>(std::min<int64_t>(lines, int64_t{maxRow.Get(0)} + 1))
                                                   : lines;
}

// Lines of a map data read through the line access, paged values left
// paged: the line length its axis 1 gives and the number of lines
// ("Temp"/"MaxRow" honoured). No lines when the values cannot be read as
// one value per point.
class MapLines {
public:
    MapLines(const CVQVar& data, int32_t code)
        : m_Values(data["Matrix"]["Axis"][0]["Values"]),
          m_nLength(std::max(data["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE), 1)) {
        int32_t kind = 0, count = 0;
        void* block = OpenLineBlock(m_Values, code, &kind, &count);
        if (!block) return;
        int32_t points = m_nLength;
        m_Access.emplace(&m_Values, static_cast<float*>(block), code, kind, &points);
        if (points == m_nLength) m_nLines = LineCount(data, count, m_nLength);
    }
    bool IsOpen() const { return m_Access.has_value(); }
    int32_t Length() const { return m_nLength; }
    int32_t Lines() const { return m_nLines; }
    float* Line(int32_t j) {
        if (j >= m_nLines) return nullptr;
        int32_t total = m_nLines;
        return m_Access->GetLine(j, nullptr, nullptr, m_nLength, &total, nullptr, nullptr);
    }

private:
    CVQVar m_Values;
    int32_t m_nLength;
    int32_t m_nLines = 0;
    std::optional<CVQMatrixAccess> m_Access;  // holds the block and gives it back
};

// A new block of count floats for the ratio, which may stay paged.
bool NewPagedFloats(const CVQVar& values, int32_t count) {
    void* created = nullptr;
    const int32_t made = values.Call(VQ_FLOAT, &created, count, VQT_NEW_BLOCK_PAGED);
    if (created) values.Release(created, VQT_NEW_BLOCK_PAGED);
    return created && made == count;
}

// Green over blue line by line, 0 where blue is 0, over the shortest of the
// three line lengths; E_FAIL when a line cannot be read (the lines so far stay).
int32_t WriteRatioLines(const CVQVar& ratio, const CVQVar& green, const CVQVar& blue) {
    MapLines out(ratio, VQT_EDIT_BLOCK_PAGED), g(green, VQT_GET_BLOCK_PAGED), b(blue, VQT_GET_BLOCK_PAGED);
    const int32_t n = std::min({out.Length(), g.Length(), b.Length()});
    for (int32_t j = 0; j < out.Lines(); ++j) {
        const float *gl = g.Line(j), *bl = b.Line(j);
        float* line = gl && bl ? out.Line(j) : nullptr;
        if (!line) return E_FAIL;
        for (int32_t i = 0; i < n; ++i) line[i] = bl[i] != 0.0f ? gl[i] / bl[i] : 0.0f;
    }
    return out.IsOpen() ? 0 : E_FAIL;
}

}  // namespace

int32_t CVQMapRatio::UpdateRatioMap(const CVQVar& image, int32_t id, int32_t mode, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar maps = cur["Children"][id]["Maps"];
    if (!(mode & 0x400)) {
        // Off: out of the areas, but the data stays.
        if (maps[3].Get(0)) Show(VQD_HIDE, maps[3].Get(0), ctx);
        return 0;
    }
    int32_t ratioId = maps[3];
    CVQVar made;
    m_pRoot->DataOperation(VQD_NEW_ID_IF_MISSING, ratioId, ctx, &made, &ratioId, 0, nullptr,
                           nullptr, nullptr);
    maps[3] = ratioId;
    const CVQVar ratio = cur["Datas"][ratioId];
    ratio["Type"] = "Map";
    ratio["Color"] = 0xFFFF0F;
    const CVQVar record = ratio["MapParam"];
    int32_t points = 0;
    SetupDerived(image, image["Matrix"], ratio, record, 2, 16, &points, true);
    const CVQVar green = cur["Datas"][maps[1].Get(0)], blue = cur["Datas"][maps[2].Get(0)];
    int32_t changed = SetIfChanged(record["G"], StampOf(green["Matrix"]["Axis"][0]["Values"]));
    changed |= SetIfChanged(record["B"], StampOf(blue["Matrix"]["Axis"][0]["Values"]));
    int32_t result = 0;
    if (changed) {
        const CVQVar values = ratio["Matrix"]["Axis"][0]["Values"];
        // An ID of 0 would name the first data by position: no map yet.
        result = NewPagedFloats(values, std::max(points, 1)) && maps[1].Get(0) && maps[2].Get(0)
                     ? WriteRatioLines(ratio, green, blue)
                     : E_FAIL;
        // A failed computation is tried again on the next pass.
        if (result != 0) record["G"] = -1;
    }
    ratio["Title"] = u"Ratio G/B";
    WriteGeneratedHistory(ratio, "From Map", ctx);
    Show(VQD_SHOW, ratioId, ctx);
    return result;
}

int32_t CVQMapRatio::UpdateAreaAverage(CVQStatus* ctx) {
    if (!m_pRoot || !ctx || !ctx->m_pCurrVars) return 0;
    if (m_pRoot->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 1)
        return 0;
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar area = cur["Areas"][cur["ActArea"].Get(-1)];
    const CVQVar cursor = cur["Cursors"][area["Cursor"].Get(-1)];
    const int32_t type = cursor["ActIndex"].Get(-1);
    const int32_t style = area["Style"].Get(0);
    if ((type != 1 && type != 2) || !(style & 1) || (style & 0x200000)) return 0;
    const int32_t dataId = ctx->m_nCurrData ? ctx->m_nCurrData : cur["ActData"].Get(-1);
    const CVQVar data = cur["Datas"][dataId];
    const int32_t sum = VQStampSum(StampOf(data), StampOf(cursor));
    if (sum == m_nAverageStamps) return 0;
    m_nAverageStamps = sum;

    const CVQVar axes = data["Matrix"]["Axis"];
    const CVQVar corners = cursor["Values"][type];
    const std::string xType = axes[1]["Type"].GetString().c_str(),
                      yType = axes[2]["Type"].GetString().c_str();
    const CVQVar cx = corners[xType.c_str()], cy = corners[yType.c_str()];
    const double x1 = cx[0].Get(0.0), x2 = cx[1].Get(0.0), y1 = cy[0].Get(0.0), y2 = cy[1].Get(0.0);
    CVQBlock ax(axes[1]["Values"], VQT_GET_BLOCK), ay(axes[2]["Values"], VQT_GET_BLOCK);
    if (!ax.IsFloats() || !ay.IsFloats() || ax.Count() <= 0 || ay.Count() <= 0) return E_FAIL;
    auto range = [&](const CVQBlock& v, double a, double b, int32_t* lo, int32_t* hi) {
        *lo = m_pRoot->FindNearest(v.Floats(), v.Count(), a);
        *hi = m_pRoot->FindNearest(v.Floats(), v.Count(), b);
        if (*lo > *hi) std::swap(*lo, *hi);
        ++*hi;
    };
    int32_t ix0, ix1, iy0, iy1;
    range(ax, x1, x2, &ix0, &ix1);
    range(ay, y1, y2, &iy0, &iy1);
    const int32_t nx = ax.Count(), ny = ay.Count();
    ix1 = std::min(ix1, nx);
    // The intensities line by line as the kind they hold (a camera's grey
    // bytes, floats), never paged in whole; the access gives the block back.
    const CVQVar valuesNode = axes[0]["Values"];
    int32_t kind = 0, elements = 0;
    void* block = OpenLineBlock(valuesNode, VQT_GET_BLOCK_PAGED, &kind, &elements);
    if (!block) return E_FAIL;
    int32_t points = nx;
    CVQMatrixAccess access(&valuesNode, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, kind,
                           &points);
    // A colour pixel's line holds its channels: no one intensity per point.
    if (points != nx) return E_FAIL;
    const int32_t lines = LineCount(data, elements, nx);
    // The ellipse inscribed in the cursor rectangle, each point moved half a
    // sample toward its centre; a point on the ellipse is outside it.
    const double ex = (x1 + x2) / 2, ey = (y1 + y2) / 2, rx = std::fabs(x2 - x1) / 2,
                 ry = std::fabs(y2 - y1) / 2;
    const double hx = ix1 > ix0 ? 2 * rx / (ix1 - ix0) / 2 : 0.0,
                 hy = iy1 > iy0 ? 2 * ry / (iy1 - iy0) / 2 : 0.0;
    auto inside = [&](double x, double y) {
        if (rx == 0 || ry == 0) return false;
        x += x < ex ? std::min(hx, ex - x) : -std::min(hx, x - ex);
        y += y < ey ? std::min(hy, ey - y) : -std::min(hy, y - ey);
        const double u = (x - ex) / rx, v = (y - ey) / ry;
        return u * u + v * v < 1.0;
    };
    double total = 0.0;
    int64_t count = 0;
    for (int32_t j = std::max(iy0, 0); j < lines; ++j) {
        const int32_t line = j % ny;
        if (line < iy0 || line >= iy1) continue;
        int32_t lineTotal = lines;
        const float* row = access.GetLine(j, nullptr, nullptr, nx, &lineTotal, nullptr, nullptr);
        if (!row) return E_FAIL;
        for (int32_t i = std::max(ix0, 0); i < ix1; ++i) {
            if (type == 2 && !inside(ax.Floats()[i], ay.Floats()[line])) continue;
            total += row[i];
            ++count;
        }
    }
    cur["Info"]["Pane"][3] = count ? total / static_cast<double>(count) : 0.0;
    cur["Info"]["ToolTip"][3] = "Average intensity";
    return 0;
}
