// The live monitor of the point detector ("RTD"): a strip chart of at most
// 1000 readings in a live spectrum document whose write position wraps
// around, until "PMTMonitoring" is cleared or the call is stopped; and the
// marker line at "MAX_INTENSITY" over the live document's area.

#include <atomic>
#include <cstdint>
#include <vector>

#include "pmt_acquisition.h"
#include "platform/ui/gdi.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_drawer.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

namespace {

constexpr int32_t kChartPoints = 1000;
constexpr int32_t kVideoStopFlag = 8;        // application flag: leave the video running
constexpr int32_t kVideoRunningState = 0x20;  // core state flag: the video still runs

// The live document's ID; the paint hook reads it as its object.
std::atomic<int32_t> g_nLiveId{-1};
std::atomic<bool> g_bPaintHook{false};

IVQRoot* Root() {
    return PmtRoot();
}

void Move(const char* name, double target, CVQStatus* ctx) {
    Root()->MoveStage(name, target, ctx, 0, nullptr, 0.0, 0.0, 0.0);
}

// The video is stopped before the photomultiplier looks, unless the
// sequencer runs in its own mode (bit 0 of "RunMode").
void StopVideo(CVQStatus* ctx) {
    const int32_t runMode = ParamRoot(ctx)["Params"]["VQAcquisition"]["RunMode"];
    if (runMode & 1) return;
    IVQRoot* root = Root();
    const int32_t appFlags = root->RootCall(VQR_APP_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!(appFlags & kVideoStopFlag))
        root->RootCall(VQR_STOP, ctx, 0x20, 0, nullptr, nullptr, nullptr, nullptr);
    while ((root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) &
            kVideoRunningState) &&
           !ctx->IsStopped())
        VQPause(root, 100, ctx);
    Move("Video", 0.0, ctx);
}

// A float block of `count` elements at node (new elements 0); false when it
// cannot be had.
bool NewBlock(const CVQVar& node, int32_t count) {
    float* block = nullptr;
    if (node.Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK) != count || !block) return false;
    node.Release(block, VQT_NEW_BLOCK);
    return true;
}

// The document the chart lives in, reset to one point; its ID, or -1.
int32_t PrepareLiveDocument(CVQStatus* ctx) {
    int32_t id = g_nLiveId.load();
    if (id < 0 || !DataNode(ctx, id).Exists()) {
        id = -1;
        if (FAILED(Root()->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr,
                                         nullptr)) ||
            id < 0)
            return -1;
    }
    const CVQVar axes = DataNode(ctx, id)["Matrix"]["Axis"];
    if (!NewBlock(axes[0]["Values"], 1) || !NewBlock(axes[1]["Values"], 1)) return -1;
    DataNode(ctx, id)["Type"] = "Spectrum";
    g_nLiveId = id;
    return id;
}

// Whatever ends the run, the laser shutter is closed and the detector path
// released.
struct RunGuard {
    CVQStatus* ctx;
    ~RunGuard() {
        Move("LaserShutter", 0.0, ctx);
        SwitchDetectorPath(ctx, false);
    }
};

// The chart's first line through the line access, which honours the
// document's "Mask", "Real" and "LookUp" tables and its "Temp"/"MaxRow":
// `use` gets the line of `points` floats, or null when there is none. False
// when the value block cannot be opened or holds no floats (one of another
// kind, put there by another party, is never written as floats).
template <typename Use>
bool WithFirstLine(const CVQVar& data, int32_t points, int32_t code, Use use) {
    const CVQVar axis = data["Matrix"]["Axis"][0];
    const CVQVar values = axis["Values"], mask = axis["Mask"], real = axis["Real"],
                 lookUp = axis["LookUp"];
    float* block = nullptr;
    int32_t kind = VQ_FLOAT;
    const int32_t count = values.Call(VQ_FLOAT, &block, 0, code, &kind);
    if (!block) return false;
    if ((kind & VQ_KIND_MASK) != VQ_FLOAT) {
        values.Release(block, code);
        return false;
    }
    int32_t lines = VQLinesUpToMaxRow(count / points, data["Temp"]["MaxRow"]);
    int32_t linePoints = points;
    // The access releases the block.
    CVQMatrixAccess access(&values, block, code, VQ_FLOAT, &linePoints, &mask, &real, &lookUp);
    use(lines > 0 ? access.GetLine(0, nullptr, nullptr, points, &lines, nullptr, nullptr)
                  : nullptr);
    return true;
}

// Grows the chart's value block and X axis to `points` elements; the X axis
// holds the point numbers, the values keep the readings so far.
bool GrowChart(const CVQVar& xAxis, const CVQVar& values, int32_t points) {
    float* x = nullptr;
    if (xAxis.Call(VQ_FLOAT, &x, points, VQT_NEW_BLOCK) != points || !x) return false;
    for (int32_t i = 0; i < points; ++i) x[i] = static_cast<float>(i);
    xAxis.Release(x, VQT_NEW_BLOCK);
    float* old = nullptr;
    int32_t kind = VQ_FLOAT;
    const int32_t have = values.Call(VQ_FLOAT, &old, 0, VQT_EDIT_BLOCK, &kind);
    const bool floats = (kind & VQ_KIND_MASK) == VQ_FLOAT;
    std::vector<float> kept(old, old + (old && floats && have > 0 ? have : 0));
    if (old) values.Release(old, VQT_EDIT_BLOCK);
    if (old && !floats) return false;
    float* grown = nullptr;
    if (values.Call(VQ_FLOAT, &grown, points, VQT_NEW_BLOCK) != points || !grown) return false;
    for (size_t i = 0; i < kept.size() && i < static_cast<size_t>(points); ++i) grown[i] = kept[i];
    values.Release(grown, VQT_NEW_BLOCK);
    return true;
}

// One pass: grows the chart while it holds fewer points than the write
// position needs, then stores one reading at position n of its first line.
// False when a block cannot be opened.
bool MonitorPass(int32_t id, int32_t& n, CVQStatus* ctx) {
    const CVQVar data = DataNode(ctx, id);
    const CVQVar xAxis = data["Matrix"]["Axis"][1]["Values"];
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    float* x = nullptr;
    int32_t kind = VQ_FLOAT;
    int32_t m = xAxis.Call(VQ_FLOAT, &x, 0, VQT_EDIT_BLOCK, &kind);
    if (x) xAxis.Release(x, VQT_EDIT_BLOCK);
    if (!x || m <= 0 || (kind & VQ_KIND_MASK) != VQ_FLOAT) return false;
    const int32_t valueKind = values.GetKind();
    if ((valueKind & VQ_BLOCK_FLAG) && (valueKind & VQ_KIND_MASK) != VQ_FLOAT) return false;
    if (n >= kChartPoints) n = 0;
    if (n >= m) {
        if (!GrowChart(xAxis, values, m + 1)) return false;
        ++m;
    }
    // The detector is read with no block held: whether the line is there
    // is asked first, and the reading written after.
    bool there = false;
    if (!WithFirstLine(data, m, VQT_GET_BLOCK, [&](const float* line) { there = line != nullptr; }))
        return false;
    if (there && data.Exists()) {
        const double live = ParamRoot(ctx)["Params"]["VQAcquisition"]["Live"].Get(0.0);
        const double reading = ReadPointDetector(ctx, live);
        if (!WithFirstLine(data, m, VQT_EDIT_BLOCK, [&](float* line) {
                // an X axis cut short by another party leaves n past the line
                if (line && n < m) line[n] = static_cast<float>(reading);
            }))
            return false;
        ++n;
    }
    // A document closed meanwhile is not made again by its unit.
    if (data.Exists())
        data["Matrix"]["Axis"][0]["Unit"] =
            PmtModule().Params(ctx)["IntensityUnit"].GetString().c_str();
    return true;
}

}  // namespace

int32_t MonitorPmt(CVQStatus* ctx) {
    StopVideo(ctx);
    Move("LaserShutter", 1.0, ctx);
    SwitchDetectorPath(ctx, true);
    RunGuard guard{ctx};
    const CVQVar params = PmtModule().Params(ctx);
    params["PMTMonitoring"] = int32_t{1};
    const int32_t id = PrepareLiveDocument(ctx);
    if (id < 0) return E_FAIL;
    params["MAX_INTENSITY"] = int32_t{-1};
    // One marker hook serves every run: it reads the live ID when it paints.
    if (!g_bPaintHook.exchange(true))
        VQRegisterHook(Root(), "Paint", PaintMaxIntensityLine, &g_nLiveId, 0, VQH_PAINT,
                       PmtModule().KeyAddress(), ctx);
    Root()->DataOperation(VQD_SHOW_ACTIVE, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    int32_t n = 0;
    for (;;) {
        if (static_cast<int32_t>(params["PMTMonitoring"]) != 1) return 0;
        if (ctx->IsStopped()) params["PMTMonitoring"] = int32_t{0};
        if (!MonitorPass(id, n, ctx)) return E_FAIL;
        Root()->DataOperation(VQD_REDRAW, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
}

int32_t PaintMaxIntensityLine(void* object, intptr_t dataPath, intptr_t drawerWord,
                              CVQStatus* ctx) {
    const auto* path = reinterpret_cast<const CVQVar*>(dataPath);
    auto* drawer = reinterpret_cast<IVQDrawer*>(drawerWord);
    const int32_t live = static_cast<const std::atomic<int32_t>*>(object)->load();
    if (!path || !drawer || live < 0 || path->GetID() != live) return 0;
    const double level = PmtModule().Params(ctx)["MAX_INTENSITY"].Get(-1.0);
    if (level < 0) return 0;
    const int32_t y = drawer->ValueToPixel(level, VQ_AXIS_Y);
    kestrola::ui::MoveToEx(drawer->m_hDC, drawer->m_rcPlot.left, y, nullptr);
    kestrola::ui::LineTo(drawer->m_hDC, drawer->m_rcPlot.right, y);
    return 0;
}
