// The concentration legends of a fitted spectrum: one line per CLS model or
// PLS component with its value, then the fit error, framed in the area's
// upper right corner.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "modules/common/basic/VQMapping/mapper.h"
#include "sdk/vq_drawer.h"

namespace {

// Used for a component without a colour of its own in the parameters. At most 10 components are
// drawn, so the index never wraps round.
constexpr int32_t kPlsDefaults[11] = {0x0000FF, 0x00FF00, 0xFF0000, 0x670067, 0x00BFFF, 0xCC9900,
                                      0x009965, 0xCB65FF, 0xFF0080, 0xFF8080, 0x80A080};
constexpr int32_t kLegendFrame = 0xFFC837;
constexpr uint32_t kLabelFlags = VQDL_RIGHT | VQDL_WIDE;  // wide text ending at x

// A value in its format, whole however many digits it has (a fit gone wild
// can give a concentration of 1e70, never shown cut to a smaller number).
std::u16string Number(const char* format, double value) {
    // The first call only measures. The text then gets one place more for the closing zero that
    // the second call writes, and that place is cut off again. A formatting error gives an empty
    // text.
    const int n = std::snprintf(nullptr, 0, format, value);
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, value);
    text.resize(static_cast<size_t>(n));
    return std::u16string(text.begin(), text.end());
}

// Lines drawn right-aligned from the top of the text region, and their frame.
struct LegendLayout {
    IVQDrawer* drawer;
    // h is the line height that all spacing derives from, x the right end of the texts, y the top
    // of the next line and left the leftmost point a text has reached so far.
    int32_t h = 0, x = 0, top = 0, y = 0, left = 0;
    LegendLayout(IVQDrawer* d, int32_t start) : drawer(d) {
        SIZE size{0, 0};
        d->TextExtent("A", &size, 0);
        h = size.cy;
        // With a line height of 16, a plot ending at 500 and a start of 20, the texts end at x =
        // 492 and the first line is at y = 24.
        x = d->m_rcPlot.right - h / 2;
        top = start;
        y = start + h / 4;
        left = x;
    }
    // Draws one line and moves y down by a line height. The colour scope lasts until the method
    // ends, so it covers both the measuring and the drawing.
    void Line(const std::u16string& text, CVQVar* colour, int32_t def) {
        CVQDrawScope ink(drawer, VQST_TEXT_COLOUR, colour, nullptr, def, 1);
        SIZE size{0, 0};
        // The text is 16-bit and only cast to fit the parameter; the wide flag tells the drawer
        // how to read it, here and in the label flags.
        drawer->TextExtent(reinterpret_cast<const char*>(text.c_str()), &size, VQDL_WIDE);
        drawer->DrawLabel(x, y, reinterpret_cast<const char*>(text.c_str()), kLabelFlags, nullptr,
                          0.0, nullptr);
        left = std::min<int32_t>(left, x - size.cx);
        y += h;
    }
    // Must come after the last line, because the box is built from the widest text and the final
    // y.
    void Frame(const CVQVar& area, bool errorLine) {
        if (area["Axis"]["Style"].Get(0) & 0x100000) return;
        CVQVar colour = area["Legende"]["Color"], pen = area["Legende"]["Pen"];
        CVQDrawScope scope(drawer, VQST_PEN, &colour, &pen, kLegendFrame, 1);
        // The frame ends a third of a line inside the plot and the texts half a line: with h = 18
        // that leaves 3 pixels between text and frame.
        const int32_t right = drawer->m_rcPlot.right - h / 3;
        // y already lies below the last line, so it serves as the bottom edge. With an error line,
        // a second box with the same top and sides ends one line higher, and its bottom edge
        // becomes the rule.
        drawer->DrawBox(left - h / 3, top + h / 4, right, y, VQDB_OUTLINE | VQDB_PIXELS);
        // The rule above the error line.
        if (errorLine)
            drawer->DrawBox(left - h / 3, top + h / 4, right, y - h, VQDB_OUTLINE | VQDB_PIXELS);
    }
};

bool LegendOn(const IVQDrawer* drawer) {
    return (drawer->m_nStyle & VQAS_LEGEND) != 0;
}

}  // namespace

// A callback that receives its object, data and drawer as plain words and returns 0 in every case.
// The CLS legend goes first and moves y, so the PLS legend starts below it; if the first draws
// nothing, the second starts at the top of the plot.
int32_t CVQMapper::PaintLegends(void* object, intptr_t dataPath, intptr_t drawerWord,
                                CVQStatus* ctx) {
    auto* self = static_cast<CVQMapper*>(object);
    auto* data = reinterpret_cast<CVQVar*>(dataPath);
    auto* drawer = reinterpret_cast<IVQDrawer*>(drawerWord);
    // Tested here once for both legends, which use the context's variables without asking again.
    if (!self || !data || !drawer || !ctx || !ctx->m_pCurrVars || !ctx->m_pParamVars) return 0;
    // Only all four bits together suppress the legends; a paint with some of them set still draws.
    if ((drawer->m_nPaint & 0xF000) == 0xF000) return 0;
    int32_t y = drawer->m_rcPlot.top;
    self->DrawClsLegend(*data, drawer, &y, ctx);
    self->DrawPlsLegend(*data, drawer, y, ctx);
    return 0;
}

// *y is the start on entry and the end of the legend on return. It is left alone when nothing is
// drawn because the legend is off, hidden by the mode or without models.
void CVQMapper::DrawClsLegend(const CVQVar& data, IVQDrawer* drawer, int32_t* y, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const int32_t mode = Params(ctx)["ModelMode"];
    const CVQVar models = cur["Links"][data.GetID()]["Models"];
    const int32_t n = models.GetSize();
    if (!LegendOn(drawer) || (mode & 0x2000000) || n == 0) return;
    const bool percent = (mode & 0x10) != 0;
    LegendLayout legend(drawer, *y);
    bool complete = true;
    for (int32_t i = 0; i < n; ++i) {
        const CVQVar model = cur["Datas"][models[i].Get(0)];
        // The colour the model has in the area named after its type comes first, its own colour
        // second.
        CVQVar colour = cur["Areas"][model["Type"].GetString().c_str()]["Datas"][model.GetID()]
                           ["Color"];
        if (!colour.Exists()) colour = model["Color"];
        // A model without any colour ends the lines.
        if (!colour.Exists()) {
            // This also drops the error line; the lines drawn so far still get their frame.
            complete = false;
            break;
        }
        const std::u16string title = model["Title"].GetWString().c_str();
        // Results are stored by the place of the model in the link list, not by its ID, so i must
        // count along that list.
        const std::u16string value = percent ? Number("=%.2f %%", data["Perc"][i].Get(0.0))
                                             : Number("=%.2f", data["Real"][i].Get(0.0));
        legend.Line(title + value, &colour, 0);
    }
    // The fit error follows the model values in "Conc": with 3 models, at places 0 to 2, it is
    // read from place 3.
    const bool errorLine = complete && !(data["ConcDraw"]["Mode"].Get(0) & 1);
    if (errorLine) {
        CVQVar colour = data["ConcDraw"]["TextColor"];
        legend.Line(percent ? Number("Err=%.2f %%", data["Conc"][n].Get(0.0))
                            : Number("Err(%%)=%.2f", data["Conc"][n].Get(0.0)),
                    &colour, 0);
    }
    *y = legend.y;
    legend.Frame(drawer->m_Area, errorLine);
}

// Takes y by value, since nothing is placed below this legend.
void CVQMapper::DrawPlsLegend(const CVQVar& data, IVQDrawer* drawer, int32_t y, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar params = Params(ctx);
    const int32_t mode = params["ModelMode"];
    // A missing link reads as -1, which names no document, where 0 could pick a data by its place
    // in the list. The Exists test below then ends the drawing.
    const CVQVar model = cur["Datas"][cur["Links"][data.GetID()]["PLS"][0].Get(-1)];
    // The components the prediction wrote: "PLSCount" held to 1 to 10.
    const int32_t stored = model["PLSCount"];
    // A count of 0 means no prediction and draws nothing; other values are held in range, so 25
    // gives 10 and -3 gives 1.
    const int32_t c = stored == 0 ? 0 : std::clamp(stored, 1, 10);
    if (!LegendOn(drawer) || (mode & 0x4000000) || c == 0 || !model.Exists()) return;
    const bool percent = (mode & 0x20) != 0;
    LegendLayout legend(drawer, y);
    for (int32_t k = 0; k < c; ++k) {
        CVQVar colour = params["PLSColors"][k];
        const std::u16string name = model["PLSName"][k].GetWString().c_str();
        const double value = data["PLSConc"][k].Get(0.0);
        legend.Line(name + Number(percent ? "=%.2f %%" : "=%.2f", value), &colour,
                    kPlsDefaults[k % 11]);
    }
    const bool errorLine = !(data["ConcDraw"]["Mode"].Get(0) & 1);
    if (errorLine) {
        // The error is stored after the c component values and is shown in percent whatever the
        // mode says.
        std::u16string text = Number("E=%.2f %%", data["PLSConc"][c].Get(0.0));
        // Number formats plain characters only, so the "E" keeps the place for a sign that is put
        // in afterwards.
        text[0] = u'\u2206';  // the increment sign: the error reads as a delta
        CVQVar colour = data["ConcDraw"]["TextColor"];
        legend.Line(text, &colour, 0);
    }
    legend.Frame(drawer->m_Area, errorLine);
}
