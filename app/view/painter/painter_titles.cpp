// Texts the painter writes into an area: the data's title above the plot,
// the coordinates of the plane an image shows, labels above stacked curves
// and the legend box with a colour swatch per data. They keep no state and
// write nothing into the tree.
#include <algorithm>
#include <cstdio>

#include "app/core/root.h"
#include "app/data/tree_values.h"
#include "app/view/drawer/draw_scopes.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/view_state.h"
#include "app/view/painter/painter.h"
#include "app/view/painter/painter_data.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"

namespace ui = kestrola::ui;

namespace {

constexpr int32_t kLegendColour = 0xFFC837;
constexpr int32_t kLegendFill = 0xFFF0E6;
constexpr uint32_t kWideLabel = 0x40800;  // wide text, top-left at the point

const char* Wide(const std::u16string& text) {
    return reinterpret_cast<const char*>(text.c_str());
}

int32_t TextHeight(CVQDrawer* drawer, const char* text = "") {
    SIZE size{0, 0};
    drawer->TextExtent(text, &size, 0);
    return size.cy;
}

// The data's legend text: "Legende" when its "InfoMode" has bit 0, else "Title".
std::u16string LegendText(const CVQVar& data) {
    const bool legend = (static_cast<int32_t>(data["InfoMode"]) & 1) != 0;
    return ReadWideText(data[legend ? "Legende" : "Title"]);
}

std::u16string AnyText(const CVQVar& node) {
    if ((node.GetKind() & VQ_KIND_MASK) == VQ_WTEXT) return ReadWideText(node);
    return kestrola::os::cp1252ToUtf16(ReadNarrowText(node));
}

}  // namespace

int32_t CVQPainter::PaintTitle(CVQVar* data, CVQDrawer* drawer, CVQStatus*) {
    if (!data || !drawer) return S_OK;
    if (!(drawer->m_nItem & VQIF_ACTIVE_DATA) && !(drawer->m_nStyle & VQAS_TILES)) return S_OK;
    if (!(drawer->m_nAxisStyle & 0x2000000)) return S_OK;
    if (std::abs(drawer->m_rcTile.top - drawer->m_rcPlot.top) < 3) return S_OK;
    CVQVar font = drawer->m_Area["TitleFont"], colour = drawer->m_Area["TitleColor"];
    CVQDrawScope scope(drawer, VQST_FONT, &colour, &font, static_cast<int32_t>(0x80010000u), 0, 0);
    const int32_t h = TextHeight(drawer);
    const double f = (drawer->m_nPaint & 4) ? 1.55 : 1.18;
    std::u16string text;
    if (drawer->m_nAxisStyle & 1073741824u)
        FormatTitle(data, drawer, &text);
    else
        text = ReadWideText((*data)["Title"]);
    const RECT& plot = drawer->m_rcPlot;
    const int32_t mode = ui::SetBkMode(drawer->m_hDC, TRANSPARENT);
    drawer->DrawLabel((plot.left + plot.right) / 2,
                      static_cast<int32_t>(plot.top - (f - 1) * h / 2 - 1), Wide(text), 0x821,
                      nullptr, 0.0, nullptr);
    ui::SetBkMode(drawer->m_hDC, mode);
    return S_OK;
}

const std::u16string& CVQPainter::FormatTitle(CVQVar* data, CVQDrawer* drawer,
                                              std::u16string* out) {
    static const char* const kPrefixes[][2] = {{"SpIm", "All spectra"},
                                               {"Probe", "Cursor spectrum"},
                                               {"Map", "Cursor image"},
                                               {"Band", "Peak fit"}};
    const CVQVar type = drawer->m_Area["Type"];
    std::u16string prefix;
    for (const auto& entry : kPrefixes)
        if (static_cast<int32_t>(type) == static_cast<int32_t>(GetHash(entry[0])))
            prefix = kestrola::os::cp1252ToUtf16(entry[1]);
    if (prefix.empty()) prefix = AnyText(type);
    if (prefix.empty()) prefix = AnyText((*data)["Type"]);
    *out = prefix + u" : " + ReadWideText((*data)["Title"]);
    return *out;
}

int32_t CVQPainter::PaintPlaneLegend(CVQVar* data, CVQDrawer* drawer, CVQStatus*) {
    const uint32_t style = drawer->m_nStyle;
    if (!(drawer->m_nItem & VQIF_LAST) || (style & 1073741824u) || !(style & 3) ||
        (style & VQAS_CURVES))
        return S_OK;
    CVQRoot* root = drawer->View().Root();
    if (!root) return S_OK;
    int32_t lengths[16] = {};
    int32_t planes = 0;
    const int32_t d = root->GetMatrixSize(data, nullptr, lengths, nullptr, nullptr, &planes);
    if (planes <= 1) return S_OK;
    CVQVar colour = drawer->m_Area["Legende"]["Color"], pen = drawer->m_Area["Legende"]["Pen"];
    CVQDrawScope text(drawer, VQST_TEXT_COLOUR, &colour, &pen, kLegendColour, 0, 0);
    const int32_t h = TextHeight(drawer);
    const RECT& plot = drawer->m_rcPlot;
    int32_t r = std::clamp<int32_t>(drawer->m_Area["Depth"], 0, planes - 1);
    int32_t p = planes;
    std::string line;
    for (int32_t axis = d; axis >= 3; --axis) {
        const int32_t length = std::max(lengths[axis - 1], 1);
        const int32_t q = p / length;
        const int32_t at = q > 0 ? r / q : 0;
        r = q > 0 ? r % q : 0;
        p = q;
        const CVQVar node = (*data)["Matrix"]["Axis"][axis];
        BlockAccess values(node["Values"], VQT_GET_BLOCK);
        // An axis without values of its own fails the layer: no legend at all.
        if (!values.isFloats()) return E_FAIL;
        if (at < 0 || at >= values.count()) break;
        std::string type = vqpaint::NodeText(node["Type"]);
        std::string unit = vqpaint::NodeText(node["Unit"]);
        if (unit.empty() && (type == "X" || type == "Y" || type == "Z")) unit = "\xB5m";
        // "%s=%g %s ", the texts whole however long they are.
        char value[32];
        std::snprintf(value, sizeof value, "%g", static_cast<double>(values.floats()[at]));
        line += type + "=" + value + " " + unit + " ";
    }
    const int32_t mode = ui::SetBkMode(drawer->m_hDC, TRANSPARENT);
    drawer->DrawLabel(plot.right - h / 2, plot.top + h / 4, line.c_str(), VQDL_RIGHT, nullptr, 0.0,
                      nullptr);
    ui::SetBkMode(drawer->m_hDC, mode);
    return S_OK;
}

int32_t CVQPainter::PlaceCurveLabel(const std::u16string& text, uint32_t align, CVQVar* data,
                                    CVQDrawer* drawer, CVQStatus*) {
    SIZE size{0, 0};
    drawer->TextExtent(Wide(text), &size, VQDL_WIDE);
    const int32_t w = size.cx, h = size.cy, r = h / 4;
    CVQRoot* root = drawer->View().Root();
    if (!root) return E_FAIL;
    double from = 0, to = 1;
    root->GetLimits(data, 1, &from, &to, nullptr, 0);
    const RECT& plot = drawer->m_rcPlot;
    int32_t s = drawer->ValueToPixel(from, 0), e = drawer->ValueToPixel(to, 0);
    if (s > e) std::swap(s, e);
    s = std::clamp<int32_t>(s, plot.left + r, std::max(plot.left + r, plot.right - r));
    e = std::clamp<int32_t>(e, plot.left + r, std::max(plot.left + r, plot.right - r));
    const uint32_t a = (align >> 21) & 3;
    if (a == 2)
        s = (s + e) / 2 - w / 2;
    else if (a != 1)
        s = e - w;
    s = std::clamp<int32_t>(s, plot.left + r, std::max(plot.left + r, plot.right - r - w));
    e = s + w;
    const vqpaint::VQAxisValues xs(*data, 1);
    if (!xs.IsFloat()) return E_FAIL;
    vqpaint::VQMatrixLines lines(*data, xs.Count(), VQT_GET_BLOCK_PAGED);
    const float* line = lines.IsOpen() ? lines.Line(0) : nullptr;
    if (!line) return E_FAIL;
    int32_t i0 = root->FindNearest(xs.Data(), xs.Count(), drawer->PixelToValue(s - r, 0));
    int32_t i1 = root->FindNearest(xs.Data(), xs.Count(), drawer->PixelToValue(e + r, 0));
    if (i0 > i1) std::swap(i0, i1);
    int32_t top = plot.bottom;
    for (int32_t i = i0; i <= i1; ++i) top = std::min(top, drawer->ValueToPixel(line[i], 1));
    const int32_t y =
        std::clamp<int32_t>(top - r - h, plot.top + r, std::max(plot.top + r, plot.bottom - r - h));
    drawer->DrawLabel(s, y, Wide(text), kWideLabel, nullptr, 0.0, nullptr);
    return S_OK;
}

int32_t CVQPainter::PaintLegends(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
    if (!data || !drawer || !ctx || !ctx->m_pCurrVars) return S_OK;
    PaintPlaneLegend(data, drawer, ctx);
    const uint32_t style = drawer->m_nStyle;
    if (!(style & 0x10000) || (style & 0x1000)) return S_OK;
    const CVQVar root = *ctx->m_pCurrVars;
    if (drawer->m_nItem & VQIF_ACTIVE_DATA) {
        const CVQVar links = root["Links"][data->GetID()];
        if (links["Models"].GetSize() > 0 || links["PLS"].GetSize() > 0) return S_OK;
    }
    CVQVar& area = drawer->m_Area;
    const uint32_t A = static_cast<uint32_t>(static_cast<int32_t>(area["Axis"]["Style"]));
    CVQVar legendPen = area["Legende"]["Pen"];
    const int32_t mode = ui::SetBkMode(drawer->m_hDC, TRANSPARENT);
    if ((style & VQAS_SEVERAL) && (style & 0x100000) && !(style & VQAS_TILES) && (A & 0x800000) &&
        (static_cast<int32_t>(area["StackMode"]) & 1)) {
        CVQVar colour = area["Datas"][drawer->m_nData]["Color"], font = area["Font"];
        CVQDrawScope fontScope(drawer, VQST_FONT, &colour, &font, 0x10000, 0, 0);
        CVQDrawScope text(drawer, VQST_TEXT_COLOUR, &colour, &legendPen, kLegendColour, 0, 0);
        PlaceCurveLabel(LegendText(*data), A, data, drawer, ctx);
        ui::SetBkMode(drawer->m_hDC, mode);
        return S_OK;
    }
    if (!(drawer->m_nItem & VQIF_LAST)) {
        ui::SetBkMode(drawer->m_hDC, mode);
        return S_OK;
    }
    const int32_t n = area["Datas"].GetSize();
    const int32_t h = TextHeight(drawer, "A");
    const RECT& plot = drawer->m_rcPlot;
    std::vector<int32_t> entries;
    if ((style & VQAS_SEVERAL) && !(style & VQAS_TILES))
        for (int32_t k = 0; k < n; ++k) entries.push_back(k);
    else
        entries.push_back(drawer->m_nData);
    for (int32_t pass = (A & 0x80000) ? 0 : 1; pass <= 1; ++pass) {
        int32_t y = plot.top + h / 4;
        int32_t x = plot.right - h / 2;
        int32_t widest = 0;
        for (int32_t k : entries) {
            const CVQVar d = root["Datas"][static_cast<int32_t>(area["Datas"][k]["ID"])];
            const std::u16string text = LegendText(d);
            if (text.empty()) continue;
            SIZE size{0, 0};
            drawer->TextExtent(Wide(text), &size, VQDL_WIDE);
            widest = std::max<int32_t>(widest, size.cx);
        }
        x -= widest;
        for (int32_t k : entries) {
            const CVQVar d = root["Datas"][static_cast<int32_t>(area["Datas"][k]["ID"])];
            const std::u16string text = LegendText(d);
            if (pass == 1) {
                CVQVar colour = area["Datas"][k]["Color"];
                {
                    CVQDrawScope brush(drawer, VQST_BRUSH, &colour, &legendPen, kLegendColour, 0,
                                       0);
                    const int32_t inset = h / 4 + 1;
                    drawer->DrawBox(x - h + inset, y + inset, x - inset, y + h - inset,
                                    VQDB_FILL | VQDB_PIXELS);
                }
                CVQVar font = area["Font"];
                CVQDrawScope fontScope(drawer, VQST_FONT, &colour, &font, kLegendColour, 0, 0);
                CVQDrawScope textColour(drawer, VQST_TEXT_COLOUR, &colour, &legendPen,
                                        kLegendColour, 0, 0);
                drawer->DrawLabel(x, y, Wide(text), kWideLabel, nullptr, 0.0, nullptr);
            }
            // An untitled data takes no line in the list (the next entry is
            // drawn over its swatch), but the filled background counts it.
            if (text.empty() && pass == 1) continue;
            y += h;
            if (y > plot.bottom - h / 4) break;
        }
        const RECT box{x - h, plot.top + h / 4, plot.right - h / 3, y};
        CVQVar legendColour = area["Legende"]["Color"];
        if (pass == 0) {
            CVQVar fill = area["Legende"]["Brush"];
            CVQDrawScope brush(drawer, VQST_BRUSH, &fill, nullptr, kLegendFill, 0, 0);
            CVQDrawScope pen(drawer, VQST_PEN, &legendColour, &legendPen, kLegendColour, 1, 0);
            drawer->DrawBox(box.left, box.top, box.right, box.bottom, VQDB_FILL | VQDB_PIXELS);
        } else if (!(A & 0x100000)) {
            CVQDrawScope pen(drawer, VQST_PEN, &legendColour, &legendPen, kLegendColour, 1, 0);
            drawer->DrawBox(box.left, box.top, box.right, box.bottom, VQDB_OUTLINE | VQDB_PIXELS);
        }
    }
    ui::SetBkMode(drawer->m_hDC, mode);
    return S_OK;
}
