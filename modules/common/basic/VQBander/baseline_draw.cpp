// The baseline of a data drawn in every graph area that shows the data, at
// one value per pixel column, with a marker on each of its points; the panel's
// baseline command; and the choice of the data the panels work on.

#include <algorithm>
#include <vector>

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/name_key.h"
#include "sdk/vq_draw_codes.h"
#include "sdk/vq_drawer.h"

namespace {

// Paints the baseline of a data document and decides which document the baseline commands act on.
// DrawBaseline turns pixel columns into abscissas, has EvaluateBaseline compute the heights and
// mark the points, and converts the result back to pixels. OperBase takes its target from
// CurrentSpectralData, brings the settings up to date and passes the command to TreatBase.
constexpr int32_t kBaseColour = 0x0E9611;

}  // namespace

int32_t DrawBaseline(void*, intptr_t dataPath, intptr_t drawerWord, CVQStatus* ctx) {
    IVQDrawer* pDrawer = CurveDrawer(dataPath, drawerWord);
    if (!pDrawer) return 0;
    IVQDrawer& drawer = *pDrawer;
    const CVQVar data = *reinterpret_cast<const CVQVar*>(dataPath);
    const CVQVar base = data["Base"];
    if (!base["Points"].Exists() && !base["Table"].Exists()) return 0;

    CVQVar colour = drawer.m_Area["Base"]["Color"], style = drawer.m_Area["Base"]["Style"];
    void* saved = nullptr;
    const HGDIOBJ made =
        drawer.SelectStyle(&colour, &style, kBaseColour, 0, 0, VQST_PEN, &saved);
    // Puts the previous pen back on every way out, including the E_FAIL returns below.
    struct Restore {
        IVQDrawer& d;
        HGDIOBJ made;
        void* saved;
        ~Restore() { d.RestoreStyle(VQST_PEN, made, saved); }
    } restore{drawer, made, saved};

    if (data.Exists()) InitBaseFromParams(data, ctx);
    POINT* span = nullptr;
    int32_t n = 0;
    CVQVar spanData = data;
    drawer.AxisSpan(&spanData, &span, &n);
    // Works on a copy, as the y values are overwritten below; a negative count becomes an empty
    // vector.
    std::vector<POINT> pixels(span, span + std::max(n, 0));
    std::vector<float> X(pixels.size()), Y(pixels.size(), 0.0f);
    for (int32_t i = 0; i < n; ++i)
        X[i] = static_cast<float>(drawer.PixelToValue(pixels[i].x, VQ_AXIS_X));
    CVQVar matrix = data;
    // Points follow the curve just for data with a single line. For a map the flag is false and
    // CurveValue returns the stored heights.
    const bool single =
        BanderRoot()->GetMatrixSize(&matrix, nullptr, nullptr, nullptr, nullptr, nullptr) == 1;

    const CVQAxisLine x(data);
    if (!x.data) return E_FAIL;
    // Read without paging in: a paged map stays paged while it is painted.
    CVQLineReader reader(data, x.count, VQT_GET_BLOCK_PAGED);
    if (!reader.IsOpen()) return E_FAIL;
    // Without a readable line Y keeps its zeros, and the baseline is drawn at the value 0.
    if (reader.Lines() > 0) {
        const float* line = reader.Line(0);
        if (line && data.Exists())
            EvaluateBaseline(Y.data(), x.data, data, X.data(), n, line, x.count, single, ctx,
                             nullptr, 0, &drawer);
    }
    const RECT plot = drawer.m_rcPlot;
    // Limits the pixels to 1024 beyond the plot, so a steep polynomial cannot produce extreme
    // coordinates. With the plot's top at 50, nothing goes above -974.
    for (int32_t i = 0; i < n; ++i)
        pixels[i].y =
            std::clamp(drawer.ValueToPixel(Y[i], VQ_AXIS_Y), plot.top - 1024, plot.bottom + 1024);
    if (n > 0) drawer.DrawCurve(pixels.data(), nullptr, n, 1.0, VQDC_PIXELS);
    return 0;
}

// Picks the data by the context's id, or "ActData" when that is 0. Spectral data and spectral
// images are remembered in the module parameters. Other data is returned itself if it has one
// line; if not, the remembered one takes its place while it still exists.
CVQVar CurrentSpectralData(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return CVQVar();
    const CVQVar tree = *ctx->m_pCurrVars;
    int32_t id = ctx->m_nCurrData;
    if (!id) id = tree["ActData"].Get(-1);
    // "ActData" 0 is no data, not the first one in the list.
    const CVQVar data = DataPath(ctx, id);
    const CVQVar params = ModuleParams(ctx);
    if (static_cast<uint32_t>(static_cast<int32_t>(data["Matrix"]["Axis"][1]["Type"])) ==
            GetHash("Spectr") ||
        static_cast<uint32_t>(static_cast<int32_t>(data["Type"])) == GetHash("SpIm")) {
        params["ActData"] = data.GetID();
        return data;
    }
    CVQVar matrix = data;
    if (BanderRoot()->GetMatrixSize(&matrix, nullptr, nullptr, nullptr, nullptr, nullptr) == 1)
        return data;
    const int32_t last = params["ActData"];
    if (const CVQVar kept = DataPath(ctx, last); kept.Exists()) return kept;
    return data;
}

// Goes up to the parent when it exists and the data itself has at most one line; data with more
// lines stands for itself.
CVQVar ResolveParentData(const CVQVar& data, CVQStatus* ctx) {
    const int32_t parent = data["Parent"];
    if (!parent || !ctx || !ctx->m_pCurrVars) return data;
    const CVQVar owner = DataPath(ctx, parent);
    CVQVar matrix = data;
    if (owner.Exists() &&
        BanderRoot()->GetMatrixSize(&matrix, nullptr, nullptr, nullptr, nullptr, nullptr) <= 1)
        return owner;
    return data;
}

int32_t OperBase(void*, int32_t code, int32_t, CVQStatus* ctx) {
    const CVQVar data = CurrentSpectralData(ctx);
    // Copy, paste and remove (2, 3 and 4) must not create default settings on the data first.
    if (code != 2 && code != 3 && code != 4 && data.Exists()) InitBaseFromParams(data, ctx);
    const CVQVar base = data["Base"];
    // With a data id in the context the panel's settings replace those of the data; otherwise the
    // data's own are used.
    if (ctx && ctx->m_nCurrData) {
        const CVQVar panel = ModuleParams(ctx)["Base"];
        for (const char* name : {"Degree", "Mode", "BaseType"})
            base[name] = static_cast<int32_t>(panel[name]);
    }
    const int32_t degree = base["Degree"], method = base["BaseType"], mode = base["Mode"];
    // Bit 0x8 is cleared from the mode handed on, the stored word keeps it: 0xB is passed as 0x3.
    return TreatBase(data.GetID(), code, 0, 0, mode & ~0x8, method, degree, 3, ctx);
}
