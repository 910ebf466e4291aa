// Where reports live in the tree, the report of the active graph area, the
// default layout and the page services (zoom, screen size, shown page).

#include <array>
#include <cmath>

#include "modules/common/basic/VQReport/reporter.h"
#include "platform/ui/gdi.h"
#include "sdk/name_key.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"

namespace ui = kestrola::ui;

// Finds the report a call works on and keeps its page values usable. GetReportKey turns the active
// graph area into a report key, ReportPath turns that key into a node under the module's
// parameters, and GetShownPage and PageZoom read page and scale from there. Looking something up
// can also write: GetReportKey stores titles, the tab name and a state bit, and GetShownPage
// stores corrected numbers. CVQContextCopy gives a drawing job paths of its own, so that later
// changes to the caller's context do not reach it.
CVQContextCopy::CVQContextCopy(const CVQStatus& from) : status(from) {
    if (from.m_pCurrVars) curr = *from.m_pCurrVars;
    if (from.m_pParamVars) param = *from.m_pParamVars;
    if (from.m_pConfigVars) config = *from.m_pConfigVars;
    // The copied status still holds the caller's pointers, so each is turned to this object's own
    // member; a path that was null stays null. A plain copy of the struct would point into the
    // first object, hence the deleted copy operations.
    status.m_pCurrVars = from.m_pCurrVars ? &curr : nullptr;
    status.m_pParamVars = from.m_pParamVars ? &param : nullptr;
    status.m_pConfigVars = from.m_pConfigVars ? &config : nullptr;
}

CVQVar ModuleParams(CVQStatus* ctx) {
    return Params(ctx, ReportModuleKey());
}

CVQVar ReportPath(CVQStatus* ctx, int32_t reportKey) {
    return ModuleParams(ctx)[reportKey];
}

CVQVar ModuleLocals(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return CVQVar();
    return (*ctx->m_pCurrVars)["Locals"][ReportModuleKey()];
}

int32_t CurrentDataId(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return -1;
    // A non-zero id in the context goes before the tree's "ActData", so a call can work on a data
    // set that is not the active one.
    if (ctx->m_nCurrData) return ctx->m_nCurrData;
    return (*ctx->m_pCurrVars)["ActData"].Get(-1);
}

CVQVar CurrentData(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return CVQVar();
    return (*ctx->m_pCurrVars)["Datas"][CurrentDataId(ctx)];
}

namespace {

struct AreaKind {
    const char* area;
    const char* title;
};
// The order counts: GetReportKey gives the first two rows a report of their own and lets the later
// ones share the common report.
constexpr std::array<AreaKind, 11> kAreaKinds{{{"Spectrum", "Spectra"},
                                               {"Open3D", "3D image"},
                                               {"SpIm", "All spectra"},
                                               {"Map", "Cursor image"},
                                               {"Probe", "Cursor spectrum"},
                                               {"Score", "Scores image"},
                                               {"Distr", "MVA info"},
                                               {"Band", "Peak fit image"},
                                               {"MapVideo", "Map video"},
                                               {"ZoomVideo", "Zoom video"},
                                               {"ExtraImage", "Extra image"}}};

// An unknown key gives the table's size, which the caller must test before it uses the result as
// an index.
int32_t KindOf(int32_t key) {
    for (size_t i = 0; i < kAreaKinds.size(); ++i)
        if (static_cast<int32_t>(GetHash(kAreaKinds[i].area)) == key)
            return static_cast<int32_t>(i);
    return static_cast<int32_t>(kAreaKinds.size());
}

}  // namespace

int32_t GetReportKey(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return -1;
    const CVQVar current = *ctx->m_pCurrVars;
    CVQVar area = current["Areas"][current["ActArea"].Get(-1)];
    const CVQVar substitute = ModuleLocals(ctx)["Temp"]["Area"][0];
    if (substitute.Exists()) area = substitute;
    int32_t key = area.GetID();
    // PageZoom takes a key of 0 as "no report", so an area without an id becomes -1.
    if (key == 0) key = -1;
    const int32_t kind = KindOf(key);
    // The kind is already settled here, so a listener that changes key leaves the choice of branch
    // below as it was.
    if (IVQRoot* root = ReportRoot())
        VQSendEvent(root, VQEV_REPORT_AREA, 0, &key, nullptr, nullptr, nullptr, ctx);
    const CVQVar actTab = ModuleLocals(ctx)["ActTab"];
    if (kind == static_cast<int32_t>(kAreaKinds.size())) {
        const CVQVar type = area["Type"];
        if (static_cast<int32_t>(actTab) != static_cast<int32_t>(type)) actTab.CopyFrom(type);
        const CVQVar title = ReportPath(ctx, key)["Title"];
        if (!title.Exists() || title.GetString().c_str()[0] == 0) title.CopyFrom(type);
        return key;
    }
    if (kind <= 1) {
        ReportPath(ctx, key)["State"] &= ~2;
    } else {
        // With bit 2 of "Mode" clear, the map areas share one report. "Map", for example, is row
        // 3: it gets the "Common" report when the bit is clear and its own when it is set.
        if (!(ModuleParams(ctx)["Mode"].Get(0) & 2)) {
            key = static_cast<int32_t>(GetHash("Common"));
            const CVQVar title = ModuleParams(ctx)["Common"]["Title"];
            if (!title.Exists()) title = "Maps";
        }
        ReportPath(ctx, key)["State"] |= 2;
    }
    // "Common" received its title "Maps" above, so the area's title from the table does not end up
    // on the shared report.
    const CVQVar title = ReportPath(ctx, key)["Title"];
    if (!title.Exists()) title = kAreaKinds[kind].title;
    actTab = kAreaKinds[kind].title;
    return key;
}

// Corrections are written back, so the tree and the caller agree. The count is held to
// 1..kMaxPages and the page, counted from 0, below it: a stored count of 9 with page 7 becomes 5
// and 4. A null count is allowed.
int32_t GetShownPage(int32_t reportKey, CVQStatus* ctx, int32_t* count) {
    const CVQVar report = ReportPath(ctx, reportKey);
    int32_t c = report["SizePage"].Get(1);
    if (c < 1 || c > kMaxPages) {
        c = c < 1 ? 1 : kMaxPages;
        report["SizePage"] = c;
    }
    int32_t a = report["ActPage"].Get(0);
    if (a < 0) {
        a = 0;
        report["ActPage"] = a;
    } else if (a >= c) {
        a = c - 1;
        report["ActPage"] = a;
    }
    if (count) *count = c;
    return a;
}

void WriteDefaultLayout(const CVQVar& report) {
    struct Layout {
        int32_t type;
        double x1, y1, x2, y2;
    };
    constexpr Layout kLayout[] = {{VQI_FRAME_HEADER, 0, 0, 1, 0.1},
                                  {VQI_FRAME_FOOTER, 0, 0.9, 1, 1},
                                  {VQI_FRAME_GRAPH, 0, 0, 1, 0.75},
                                  {VQI_FRAME_PARAMS, 0, 0.75, 0.5, 1},
                                  {VQI_FRAME_LOGO, 0.5, 0.75, 1, 1}};
    // A page edge gets the full margin, a shared edge half the gap.
    auto inward = [](double v, double sign) {
        // The exact comparison works because the edges are literals of the table. The parameter
        // frame's right edge 0.5 becomes 0.475 and the logo's left edge 0.525, a gap of 0.05.
        const double margin = (v == 0.0 || v == 1.0) ? 0.05 : 0.025;
        return v + sign * margin;
    };
    const CVQVar frames = report["Frames"];
    for (int32_t i = 0; i < 5; ++i) {
        const CVQVar frame = frames[i];
        frame["Type"] = kLayout[i].type;
        frame["X1"] = inward(kLayout[i].x1, 1);
        frame["Y1"] = inward(kLayout[i].y1, 1);
        frame["X2"] = inward(kLayout[i].x2, -1);
        frame["Y2"] = inward(kLayout[i].y2, -1);
    }
    report["Skip"] = 48;
    // Adding the bit keeps bit 2, which GetReportKey maintains in the same field.
    report["State"] |= 1;
}

int32_t CVQReporter::MilsToScreenPixels(int32_t mils) {
    double resolution = m_fScreenDpi.load();
    if (resolution == 0.0) {
        const HDC screen = ui::CreateCompatibleDC(0);
        const int32_t dpi = ui::GetDeviceCaps(screen, LOGPIXELSX);
        ui::DeleteDC(screen);
        // 0 means "not measured yet", so a device that reports 0 is stored as 1 and is not
        // measured again.
        resolution = dpi ? dpi : 1;
        m_fScreenDpi = resolution;
    }
    const double v = mils * resolution / 1000.0;
    return VQClampToInt32(v >= 0 ? v + 0.5 : v - 0.5);  // a resolution of any size stays in range
}

double CVQReporter::PageZoom(CVQStatus* ctx, int32_t reportKey, int32_t windowWidth) {
    constexpr double kZoom[] = {0.25, 0.5, 1.0};
    const int32_t s = ModuleParams(ctx)["Scale"].Get(0);
    // Scales 0 to 2 are fixed. Any other value fits the page to the window, but without a report
    // or width it falls back to the nearest fixed zoom: 3 gives 1.0, -1 gives 0.25.
    if ((s >= 0 && s <= 2) || reportKey == 0 || windowWidth == 0)
        return kZoom[s < 0 ? 0 : (s > 2 ? 2 : s)];
    const int32_t w = std::max(windowWidth, 1);
    const int32_t p = std::max(MilsToScreenPixels(ReportPath(ctx, reportKey)["X"]), 1);
    return static_cast<double>(w) / p;
}
