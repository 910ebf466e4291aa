// The curves of a spectral area: every spectrum of an item (or a sample of
// them) as polylines, points, sticks or palette bars; the band between the
// smallest and largest values behind a multi-spectrum item; the fitted
// model components of a single spectrum with their sum, residual and baseline.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/core/root.h"
#include "app/data/tree_values.h"
#include "app/view/drawer/draw_scopes.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/view_state.h"
#include "app/view/painter/painter.h"
#include "app/view/painter/painter_data.h"
#include "platform/ui/gdi.h"
#include "sdk/vq_int_range.h"

namespace ui = kestrola::ui;

namespace {

constexpr int32_t kPointColour = 0x0FE7FF;
constexpr int32_t kSumColour = 0x01FAFF;
constexpr int32_t kBaseColour = 0xFFC896;

COLORREF EntryColour(const uint8_t* entry) {
    return RGB(entry[2], entry[1], entry[0]);
}

void FillBar(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, COLORREF colour) {
    const HBRUSH brush = ui::CreateSolidBrush(colour & 0xFFFFFF);
    const RECT r{left, top, right, bottom};
    ui::FillRect(dc, &r, brush);
    ui::DeleteObject(brush);
}

void MoveTo(CVQDrawer* d, int32_t x, int32_t y) {
    d->DrawBox(x, y, 0, 0, VQDB_MOVE | VQDB_PIXELS);
}
void LineTo(CVQDrawer* d, int32_t x, int32_t y) {
    d->DrawBox(x, y, 0, 0, VQDB_LINE_TO | VQDB_PIXELS);
}

// End of piece p of a spectral axis of n points that starts at `start`.
int32_t PieceEnd(const CVQVar& pieces, int32_t p, int32_t start, int32_t n) {
    const CVQVar node = pieces[p];
    const int32_t end = node.Exists() ? static_cast<int32_t>(node) : n;
    return std::clamp(end, start + 1, std::max(n, start + 1));
}

// What one call of the curves layer draws a piece with.
struct PieceStyle {
    int32_t option = 0;
    bool palette = false;  // bars coloured from the palette of another area
    std::vector<int32_t> bounds;
    uint8_t table[768] = {};
    int32_t inside = 0, outside = 0, lo = 0, hi = 0;
};

}  // namespace

int32_t CVQPainter::GetPointBounds(CVQVar* data, CVQDrawer* drawer, int32_t* bounds, int32_t axis,
                                   int32_t count, int32_t offset, bool spread) {
    if (!bounds || count < 0) return E_FAIL;
    if (drawer->m_nPaint & 0x1000) {
        for (int32_t j = 0; j <= count; ++j) bounds[j] = j;
        return S_OK;
    }
    const vqpaint::VQAxisValues x(*data, axis);
    if (!x.IsFloat() || x.Count() != count) return E_FAIL;
    const int32_t screen = axis - 1;
    // A bound far past the picture sits at the end of the integer range.
    auto V = [&](double v) {
        return VQClampToInt32(static_cast<double>(drawer->ValueToPixel(v, screen)) - offset);
    };
    if (count == 1) {
        // A single point gets one data unit around it.
        bounds[0] = V(x[0] - 0.5);
        bounds[1] = V(x[0] + 0.5);
        return S_OK;
    }
    for (int32_t j = 1; j < count; ++j) bounds[j] = V((static_cast<double>(x[j]) + x[j - 1]) / 2);
    bounds[0] = V(x[0] - (static_cast<double>(x[1]) - x[0]) / 2);
    bounds[count] = V(x[count - 1] + (static_cast<double>(x[count - 1]) - x[count - 2]) / 2);
    if (spread) {
        double span = static_cast<double>(x[count - 1]) - x[0];
        if (span == 0) span = 1;
        const double b0 = bounds[0], width = bounds[count] - b0;
        for (int32_t j = 0; j < count; ++j)
            bounds[j] = VQClampToInt32(b0 + (x[j] - x[0]) * width / span);
    }
    return S_OK;
}

int32_t CVQPainter::PaintCurves(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
    const uint32_t style = drawer->m_nStyle;
    if ((style & 3) && !(style & VQAS_CURVES)) return S_OK;
    CVQVar& area = drawer->m_Area;
    const int32_t i = drawer->m_nData;
    CVQVar options =
        (static_cast<int32_t>(area["LineOption"]) & 0x80) ? area["CommonLine"] : area["Datas"][i];
    CVQVar colour = area["Datas"][i]["Color"], pen = options["Pen"];
    CVQDrawScope curvePen(drawer, VQST_PEN, &colour, &pen, 0x10000, 1, 0);
    const int32_t option = options["LineOption"];

    CVQRoot* root = drawer->View().Root();
    const int32_t dims =
        root ? root->GetMatrixSize(data, nullptr, nullptr, nullptr, nullptr, nullptr) : 1;
    if (dims > 1) PaintLimitsBand(data, drawer, option, ctx);

    int32_t result = S_OK;
    if ((option & 0x30) != 0x10 || dims == 1)
        DrawCurvesOfLines(data, drawer, options, option, ctx, &result);
    if (FAILED(result)) return result;
    if (dims <= 1) return PaintModels(data, drawer, ctx);
    return S_OK;
}

void CVQPainter::DrawCurvesOfLines(CVQVar* data, CVQDrawer* drawer, CVQVar& options, int32_t option,
                                   CVQStatus* ctx, int32_t* result) {
    const vqpaint::VQAxisValues x(*data, 1);
    if (!x.IsFloat()) {
        *result = E_FAIL;
        return;
    }
    const int32_t n = x.Count();
    vqpaint::VQMatrixLines matrix(*data, n, VQT_GET_BLOCK_PAGED);
    if (!matrix.IsOpen()) {
        *result = E_FAIL;
        return;
    }
    const int32_t lines = matrix.Lines();
    const int32_t total = matrix.Present();
    int32_t step = 1;
    if ((option & 0x30) == 0x20)
        step = total / 10000;
    else
        step = total / 100 > 1 ? total / 100 : 1;
    const int32_t maxRow = (*data)["Temp"]["MaxRow"];
    const CVQVar pieces = (*data)["Matrix"]["Axis"][1]["Pieces"];
    const int32_t pieceCount = pieces.GetSize();

    CVQVar& area = drawer->m_Area;
    const int32_t item = drawer->m_nData;
    PieceStyle look;
    look.option = option;
    const int32_t palId = (*data)["PalID"];
    const bool needBounds = palId != 0 || (option & 0x8);
    if (needBounds) {
        look.bounds.assign(static_cast<size_t>(n) + 1, 0);
        GetPointBounds(data, drawer, look.bounds.data(), 1, n, 0, false);
    }
    if (palId != 0 && ctx && ctx->m_pCurrVars) {
        look.palette = true;
        const CVQVar savedArea = drawer->m_Area;
        const int32_t savedData = drawer->m_nData, savedColour = drawer->m_nColor;
        const uint32_t savedStyle = drawer->m_nStyle;
        const CVQVar other = (*ctx->m_pCurrVars)["Areas"][palId];
        drawer->m_Area = other;
        drawer->m_nData = other["ActData"];
        drawer->m_nStyle = static_cast<uint32_t>(static_cast<int32_t>(other["Style"]));
        drawer->m_nColor = other["Datas"][drawer->m_nData]["Color"];
        uint8_t* table = nullptr;
        drawer->BuildPalette(&table, 1);
        if (table) std::memcpy(look.table, table, sizeof look.table);
        drawer->m_Area = savedArea;
        drawer->m_nData = savedData;
        drawer->m_nStyle = savedStyle;
        drawer->m_nColor = savedColour;
        int32_t c0 = (*data)["PalColor"][0], c1 = (*data)["PalColor"][1];
        int32_t lo = (*data)["PalColor"][2], hi = (*data)["PalColor"][3];
        if (lo < 0 || hi < 0) {
            lo = std::abs(lo), hi = std::abs(hi);
            std::swap(c0, c1);
        }
        if (hi < lo) std::swap(lo, hi);
        look.inside = c0, look.outside = c1, look.lo = lo, look.hi = hi;
    }

    const int32_t zero = drawer->ValueToPixel(0.0, 1);
    for (int32_t L = 0; L < lines;) {
        const int32_t stored = matrix.PresentLine(L);
        if (stored < 0 || !data->Exists()) break;
        const float* y = matrix.Line(stored);
        if (!y) break;
        int32_t start = 0;
        for (int32_t p = 0; p <= pieceCount && start < n; ++p) {
            const int32_t end = PieceEnd(pieces, p, start, n);
            const int32_t c = end - start;
            const float* px = x.Data() + start;
            const float* py = y + start;
            if (look.palette) {
                for (int32_t j = start; j < end; ++j) {
                    COLORREF fill;
                    if (look.inside || look.outside) {
                        fill = static_cast<COLORREF>(j >= look.lo && j <= look.hi ? look.inside
                                                                                  : look.outside);
                    } else {
                        const int32_t e =
                            std::clamp((j - start) * 255 / std::max(c - 1, 1), 0, 255);
                        fill = EntryColour(look.table + 3 * e);
                    }
                    const int32_t b0 = look.bounds[static_cast<size_t>(j)];
                    const int32_t b1 = look.bounds[static_cast<size_t>(j) + 1];
                    const int32_t v = drawer->ValueToPixel(y[j], 1);
                    FillBar(drawer->m_hDC, std::min(b0, b1), std::min(zero, v),
                            std::max(b0, b1) + 1, std::max(zero, v) + 1, fill);
                }
                MoveTo(drawer, look.bounds[static_cast<size_t>(start)], zero);
                for (int32_t j = start; j < end; ++j) {
                    const int32_t v = drawer->ValueToPixel(y[j], 1);
                    LineTo(drawer, look.bounds[static_cast<size_t>(j)], v);
                    LineTo(drawer, look.bounds[static_cast<size_t>(j) + 1], v);
                }
                LineTo(drawer, look.bounds[static_cast<size_t>(end)], zero);
                LineTo(drawer, look.bounds[static_cast<size_t>(start)], zero);
            } else if (option & 0x8) {
                for (int32_t j = start; j < end; ++j)
                    drawer->DrawBox(look.bounds[static_cast<size_t>(j)], zero,
                                    look.bounds[static_cast<size_t>(j) + 1],
                                    drawer->ValueToPixel(y[j], 1), VQDB_OUTLINE | VQDB_PIXELS);
            } else {
                if ((option & 6) != 2)
                    drawer->DrawCurve(reinterpret_cast<POINT*>(const_cast<float*>(px)),
                                      const_cast<float*>(py), c, 1.0, 0);
                if (option & 6) {
                    const int32_t w = options["Point"]["Width"];
                    const bool own = option & 1;
                    CVQVar pointColour =
                        own ? options["Point"]["Color"] : area["Datas"][item]["Color"];
                    const int32_t fill = own ? pointColour.Get(kPointColour) : drawer->m_nColor;
                    CVQVar brushStyle = options["Point"]["Brush"];
                    CVQDrawScope brush(drawer, VQST_BRUSH, &pointColour, &brushStyle, fill, 0, 0);
                    CVQVar penStyle = options["Point"]["Style"];
                    CVQVar penColour = options["Point"]["Color"];
                    CVQDrawScope markPen(drawer, own ? VQST_PEN : VQST_PEN | VQST_NO_SELECT,
                                         &penColour, &penStyle, fill, 1, 0);
                    for (int32_t j = 0; j < c; ++j) {
                        const int32_t cx = drawer->ValueToPixel(px[j], 0) - w / 2;
                        const int32_t cy = drawer->ValueToPixel(py[j], 1) - w / 2;
                        drawer->DrawBox(cx, cy, cx + w + 1, cy + w + 1, VQDB_ELLIPSE | VQDB_PIXELS);
                    }
                }
            }
            L += step;
            bool skip = maxRow != 0 && L >= maxRow;
            ReportProgress(2, static_cast<int32_t>(static_cast<int64_t>(L) * 100 / total));
            if (static_cast<int32_t>(options["LineOption"]) != option)
                drawer->m_nPaint |= VQPF_STALE;
            if (drawer->m_nPaint & VQPF_STALE) skip = true;
            if (skip) break;
            start = end;
        }
        if (drawer->m_nPaint & VQPF_STALE) break;
        L += 1;
    }
}

int32_t CVQPainter::PaintLimitsBand(CVQVar* data, CVQDrawer* drawer, int32_t option,
                                    CVQStatus* ctx) {
    (void)ctx;
    CVQRoot* root = drawer->View().Root();
    int32_t lengths[16] = {};
    if (root) root->GetMatrixSize(data, nullptr, lengths, nullptr, nullptr, nullptr);
    const int32_t n = lengths[0];
    if (n <= 0) return E_FAIL;
    const vqpaint::VQAxisValues x(*data, 1);
    if (!x.IsFloat() || x.Count() != n) return E_FAIL;

    const CVQVar values = (*data)["Matrix"]["Axis"][0]["Values"];
    const CVQVar cache = (*data)["Matrix"]["Axis"][0]["Stamp"]["Bounds"];
    const bool fresh =
        cache.Exists() && BlockSize(cache) == 2 * n && cache.GetStamp() > values.GetStamp();
    // Bounds of a walk that could not read every line are drawn but not
    // cached, so the next paint reads the lines again.
    std::vector<float> bounds;
    if (!fresh) {
        vqpaint::VQMatrixLines matrix(*data, n, VQT_GET_BLOCK_PAGED);
        if (!matrix.IsOpen()) return E_FAIL;
        bounds.assign(static_cast<size_t>(2) * n, 0.0f);
        bool complete = true;
        const int32_t lines = matrix.Lines();
        const int32_t maxRow = (*data)["Temp"]["MaxRow"];
        for (int32_t L = 0; L < lines; ++L) {
            if (maxRow > 0 && L >= maxRow) break;
            ReportProgress(1, static_cast<int32_t>(static_cast<int64_t>(L) * 100 / lines));
            const float* line = matrix.Line(L);
            if (!line) {
                complete = false;
                break;
            }
            for (int32_t j = 0; j < n; ++j) {
                float& lo = bounds[static_cast<size_t>(j)];
                float& hi = bounds[static_cast<size_t>(n + j)];
                if (L == 0) {
                    lo = hi = line[j];
                } else {
                    lo = std::min(lo, line[j]);
                    hi = std::max(hi, line[j]);
                }
            }
        }
        if (complete) {
            BlockAccess block(cache, VQT_NEW_BLOCK, VQ_FLOAT, 2 * n);
            if (!block.isFloats()) return E_FAIL;
            std::copy(bounds.begin(), bounds.end(), block.floats());
        }
    }
    if (bounds.empty()) {
        BlockAccess block(cache, VQT_GET_BLOCK);
        if (!block.isFloats() || block.count() < 2 * n) return E_FAIL;
        bounds.assign(block.floats(), block.floats() + 2 * static_cast<size_t>(n));
    }
    const float* lows = bounds.data();
    const float* highs = bounds.data() + n;

    const uint32_t c = static_cast<uint32_t>(drawer->m_nColor);
    auto light = [](uint32_t v) { return v * 45 / 255 + 210; };
    const int32_t band =
        static_cast<int32_t>(RGB(light(c & 0xFF), light((c >> 8) & 0xFF), light((c >> 16) & 0xFF)));
    CVQVar& area = drawer->m_Area;
    CVQVar colour = area["Datas"][drawer->m_nData]["Limits"];
    CVQVar brushStyle = area["Datas"][drawer->m_nData]["Brush"];
    CVQDrawScope brush(drawer, VQST_BRUSH, &colour, &brushStyle, band, 0, 0);

    const CVQVar pieces = (*data)["Matrix"]["Axis"][1]["Pieces"];
    const int32_t pieceCount = pieces.GetSize();
    std::vector<POINT> polygon;
    int32_t start = 0;
    for (int32_t p = 0; p <= pieceCount && start < n; ++p) {
        const int32_t end = PieceEnd(pieces, p, start, n);
        if (end > n) return E_FAIL;
        polygon.clear();
        for (int32_t j = start; j < end; ++j) {
            const int32_t px = drawer->ValueToPixel(x[j], 0);
            const int32_t y =
                std::min(drawer->ValueToPixel(lows[j], 1), drawer->ValueToPixel(highs[j], 1));
            if (j > start && polygon.back().x == px)
                polygon.back().y = std::min(polygon.back().y, y);
            else
                polygon.push_back({px, y});
        }
        const size_t forward = polygon.size();
        for (int32_t j = end - 1; j >= start; --j) {
            const int32_t px = drawer->ValueToPixel(x[j], 0);
            const int32_t y =
                std::max(drawer->ValueToPixel(lows[j], 1), drawer->ValueToPixel(highs[j], 1));
            if (polygon.size() > forward && polygon.back().x == px)
                polygon.back().y = std::max(polygon.back().y, y);
            else
                polygon.push_back({px, y});
        }
        HGDIOBJ old = 0;
        if (option & 0x100) old = ui::SelectObject(drawer->m_hDC, ui::GetStockObject(NULL_BRUSH));
        ui::Polygon(drawer->m_hDC, polygon.data(), static_cast<int32_t>(polygon.size()));
        if (old) ui::SelectObject(drawer->m_hDC, old);
        start = end;
    }
    return S_OK;
}

int32_t CVQPainter::PaintModels(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return S_OK;
    const CVQVar current = *ctx->m_pCurrVars;
    const CVQVar params = ctx->m_pParamVars ? *ctx->m_pParamVars : current;
    if (static_cast<int32_t>(params["Params"]["VQMapping"]["ModelMode"]) & 0x2000000) return S_OK;
    const CVQVar models = current["Links"][data->GetID()]["Models"];
    const int32_t modelCount = models.GetSize();
    if (modelCount <= 0) return S_OK;

    const vqpaint::VQAxisValues axis(*data, 1);
    if (!axis.IsFloat()) return E_FAIL;
    const int32_t n = axis.Count();
    float* itemX = const_cast<float*>(axis.Data());
    const int32_t mode = (*data)["ConcDraw"]["Mode"];
    const bool residualOn = (mode & 8) != 0;
    CVQRoot* root = drawer->View().Root();

    // The residual is computed for the picture only: the item's data stay as they are.
    std::vector<float> residual, sum, resampled(static_cast<size_t>(n));
    if (residualOn) {
        vqpaint::VQMatrixLines matrix(*data, n, VQT_GET_BLOCK);
        if (const float* first = matrix.Line(0)) residual.assign(first, first + n);
    }
    bool built = false;
    std::vector<float> base;
    CVQVar& area = drawer->m_Area;

    for (int32_t k = 0; k < modelCount; ++k) {
        const CVQVar model = current["Datas"][static_cast<int32_t>(models[k])];
        const CVQVar typeArea = current["Areas"][vqpaint::NodeText(model["Type"]).c_str()];
        CVQVar colour = typeArea["Datas"][k]["Color"];
        CVQVar pen = typeArea["Datas"][k]["Pen"];
        if (!colour.Exists()) {
            colour = model["Color"];
            if (!colour.Exists()) break;
        }
        const double w = (*data)["Conc"][k];
        CVQDrawScope modelPen(drawer, VQST_PEN, &colour, &pen, 0x10000, 1, 0);
        CVQVar fontColour = typeArea["FontColor"], font = typeArea["Font"];
        CVQDrawScope modelFont(drawer, VQST_FONT, &fontColour, &font, 0x10000, 0, 0);
        const int32_t nb = std::clamp((*data)["ModelBase"].GetSize(), 0, 16);
        const vqpaint::VQAxisValues modelX(model, 1);
        vqpaint::VQMatrixLines modelLines(model, modelX.Count(), VQT_GET_BLOCK);
        const float* component = modelLines.Line(0);
        if (!modelX.IsFloat() || !component) continue;
        std::vector<float> own(component, component + modelX.Count());

        auto resample = [&] {
            std::fill(resampled.begin(), resampled.end(), 0.0f);
            if (root)
                root->Interpolate(itemX, resampled.data(), n, modelX.Data(), own.data(),
                                  modelX.Count(), VQ_FLOAT, 0, 0, 0, 1);
        };
        if (nb == 0) {
            drawer->DrawCurve(reinterpret_cast<POINT*>(const_cast<float*>(modelX.Data())),
                              own.data(), modelX.Count(), w, 0);
        } else {
            resample();
            if (base.empty()) {
                BlockAccess baseBlock((*data)["ModelBaseArr"], VQT_GET_BLOCK);
                if (!baseBlock.isFloats() || baseBlock.count() < n) return E_FAIL;
                base.assign(baseBlock.floats(), baseBlock.floats() + n);
            }
            std::vector<float> shown(static_cast<size_t>(n));
            for (int32_t j = 0; j < n; ++j)
                shown[static_cast<size_t>(j)] = static_cast<float>(
                    w * resampled[static_cast<size_t>(j)] + base[static_cast<size_t>(j)]);
            drawer->DrawCurve(reinterpret_cast<POINT*>(itemX), shown.data(), n, 1.0, 0);
        }
        if ((modelCount > 1 && !(mode & 2)) || residualOn) {
            resample();
            if (sum.empty()) sum.assign(static_cast<size_t>(n), 0.0f);
            for (int32_t j = 0; j < n; ++j) {
                const auto s = static_cast<size_t>(j);
                const double part = w * resampled[s] + (k == 0 && nb > 0 ? base[s] : 0.0);
                sum[s] = static_cast<float>(sum[s] + part);
                if (residualOn && s < residual.size())
                    residual[s] = static_cast<float>(residual[s] - part);
            }
            built = true;
        }
    }

    CVQVar conc = area["Conc"]["Pen"];
    if (built && !(mode & 2)) {
        CVQVar colour = (*data)["ConcDraw"]["SumColor"];
        CVQDrawScope pen(drawer, VQST_PEN, &colour, &conc, kSumColour, 1, 0);
        drawer->DrawCurve(reinterpret_cast<POINT*>(itemX), sum.data(), n, 1.0, 0);
    }
    if (built && residualOn && !residual.empty()) {
        CVQVar colour = (*data)["ConcDraw"]["ResColor"];
        CVQDrawScope pen(drawer, VQST_PEN, &colour, &conc, kSumColour, 1, 0);
        drawer->DrawCurve(reinterpret_cast<POINT*>(itemX), residual.data(),
                          std::min<int32_t>(n, static_cast<int32_t>(residual.size())), 1.0, 0);
    }
    const int32_t nb = std::clamp((*data)["ModelBase"].GetSize(), 0, 16);
    if (nb > 0 && !(mode & 4) && built) {
        BlockAccess baseBlock((*data)["ModelBaseArr"], VQT_GET_BLOCK);
        if (!baseBlock.isFloats() || baseBlock.count() < n) return E_FAIL;
        CVQVar colour = (*data)["ConcDraw"]["BaseColor"];
        CVQDrawScope pen(drawer, VQST_PEN, &colour, &conc, kBaseColour, 1, 0);
        drawer->DrawCurve(reinterpret_cast<POINT*>(itemX), baseBlock.floats(), n, 1.0, 0);
    }
    return S_OK;
}
