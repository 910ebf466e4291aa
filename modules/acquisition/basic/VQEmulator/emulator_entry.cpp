// VQEmulator's entry: "GetSizes" describes the chip, "GetData" draws one
// frame into the caller's buffer (bounded by "Size"), "KESTO" starts a fast
// series whose first frame waits for the whole series.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "emulator.h"
#include "sdk/module_utils.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_max_row.h"

namespace emulator {
namespace {

CVQModuleState g_Module;
CVQDetector g_Detector;

constexpr int32_t kKestoBit = 1 << 22;
// The data format code of a frame of unsigned 16-bit samples.
constexpr int32_t kSixteenBitFormat = 2;

CVQVar Config(const CVQStatus* ctx) {
    return ConfigRoot(ctx)["Hardware"]["Devices"][g_Module.Key()];
}

// The time `ms` after `start`: none for a wait of 0 or less, and a wait past
// what the clock counts stops at a quarter of its range (until the stop).
int64_t After(int64_t start, double ms) {
    constexpr int64_t kLongest = INT64_MAX / 4;
    if (!(ms > 0)) return start;
    return start + (ms >= static_cast<double>(kLongest) ? kLongest : static_cast<int64_t>(ms));
}

int64_t NowMs(CVQStatus* ctx) {
    const auto now = VQProcessClock(g_Module.Root(), ctx).now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

void Start(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    VQRegisterHook(root, "GuiAcq", BuildEmulatorPanel, &g_Detector, key, VQH_BUILDER, g_Module.KeyAddress(), ctx);
    const CVQVar seed = Config(ctx)["Seed"];
    // Unseeded, the generator starts where an unseeded one does, the same at every start.
    g_Detector.noise.Seed(seed.Exists() ? static_cast<uint32_t>(static_cast<int32_t>(seed)) : 1u);
}

int32_t GetSizes(CVQParList*, CVQStatus* ctx) {
    const CVQVar config = Config(ctx);
    config["Zonesd"][0] = 1024;
    config["Zonesd"][1] = 128;
    config["PixelSize"] = 27.0;
    const int64_t now = NowMs(ctx);
    if (now > g_Detector.redrawAt) {
        g_Module.Params(ctx)["CurTemp"] = g_Detector.noise.Next() * -100.0 / 32767;
        g_Detector.redrawAt = now + 50000;
    }
    config["SetTemp"].SetDefault(int32_t{-50});
    config["ThrTemp"].SetDefault(int32_t{-15});
    config["SuppMode"] = 23;
    return 0;
}

// The scene x: motor "x", or along the acquisition cursor in a series.
double SceneX(CVQDetector& d, bool series, CVQStatus* ctx) {
    IVQRoot* root = g_Module.Root();
    if (!series) return root->MoveMotor("x", ctx, 0, nullptr, nullptr);
    const CVQVar acq = CurrentRoot(ctx)["Cursors"]["Acq"];
    const int32_t i = static_cast<int32_t>(acq["ActIndex"]) & 0x3F;
    const double x0 = acq["Values"][i]["x"][0], x1 = acq["Values"][i]["x"][1];
    // Counted in 64 bits: a series length from the request can be any integer.
    const int64_t steps = std::max<int64_t>(1, int64_t{d.seriesLength} - 1);
    return x0 + (x1 - x0) * d.frames / static_cast<double>(steps);
}

// A block of floats: pixels or integers are no spectrum and are never read
// as floats.
bool IsFloats(int32_t kind) {
    return (kind & VQ_KIND_MASK) == VQ_FLOAT;
}

// The spectrum of the kept data item at the scene position, on the
// detector's axis; false when there is none, or its blocks hold no floats
// (the comb is used then).
bool DataSpectrum(CVQDetector& d, const std::vector<float>& axis, double sceneX, double y, double m,
                  CVQStatus* ctx) {
    IVQRoot* root = g_Module.Root();
    const CVQVar locals = g_Module.Locals(ctx);
    CVQVar data = locals["Data"];
    if (!data.Exists()) return false;
    const CVQVar shown = locals["Temp"]["DataID"];
    if (shown.Get(-1) == -1) {
        int32_t id = -1;
        if (SUCCEEDED(root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr)) && id > 0) {
            shown = id;
            data["Mode"] |= 16;
            DataNode(ctx, id).CopyFrom(data);
        }
    }
    const CVQVar matrix = data["Matrix"];
    int32_t row = 0;
    double amplitude = m;
    if (root->GetMatrixSize(&data, nullptr, nullptr, nullptr, nullptr, nullptr) > 1) {
        auto nearest = [&](const CVQVar& values, double value, int32_t* length) {
            float* block = nullptr;
            int32_t kind = VQ_FLOAT;
            const int32_t count = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED, &kind);
            int32_t at = 0;
            if (block && count > 0 && IsFloats(kind)) at = std::max(0, root->FindNearest(block, count, value));
            if (block) values.Release(block, VQT_GET_BLOCK_PAGED);
            if (length) *length = std::max(count, 1);
            return at;
        };
        int32_t columns = 1;
        const int32_t ix = nearest(matrix["Axis"][2]["Values"], sceneX, &columns);
        row = ix + nearest(matrix["Axis"][3]["Values"], y, nullptr) * columns;
        amplitude = 1;
    }
    const CVQVar xValues = matrix["Axis"][1]["Values"];
    float* xBlock = nullptr;
    int32_t xKind = VQ_FLOAT;
    const int32_t k = xValues.Call(VQ_FLOAT, &xBlock, 0, VQT_GET_BLOCK_PAGED, &xKind);
    if (k <= 0 || !xBlock || !IsFloats(xKind)) {
        if (xBlock) xValues.Release(xBlock, VQT_GET_BLOCK_PAGED);
        return false;
    }
    std::vector<float> dataAxis(xBlock, xBlock + k);
    xValues.Release(xBlock, VQT_GET_BLOCK_PAGED);
    const std::string unit = matrix["Axis"][1]["Unit"].GetString().c_str();
    if (!unit.empty() && unit != "nm")
        root->ConvertUnits(0, unit.c_str(), "nm", dataAxis.data(), dataAxis.data(), static_cast<uint32_t>(k), nullptr,
                           VQ_FLOAT, 0);
    const CVQVar axis0 = matrix["Axis"][0];
    const CVQVar values = axis0["Values"];
    void* block = nullptr;
    int32_t kind = VQ_FLOAT;
    const int32_t count = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED, &kind);
    if (count < k || !block || !IsFloats(kind)) {
        if (block) values.Release(block, VQT_GET_BLOCK_PAGED);
        return false;
    }
    const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    int32_t points = k;
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, VQ_FLOAT, &points, &mask, &real,
                           &lookUp);
    int32_t rows = count / k;
    const int32_t maxRow = data["Temp"]["MaxRow"];
    if (maxRow > 0) rows = VQLinesUpToMaxRow(rows, maxRow);
    if (row >= rows) row = 0;
    int32_t total = rows;
    const float* line = access.GetLine(row, nullptr, nullptr, k, &total, nullptr, nullptr);
    if (!line) return false;
    const int32_t n = static_cast<int32_t>(axis.size());
    d.profile.assign(static_cast<size_t>(n), 0.0f);
    root->Interpolate(axis.data(), d.profile.data(), n, dataAxis.data(), line, k, VQ_FLOAT, 0, 0, 0, 1);
    for (float& v : d.profile) v = static_cast<float>(v * amplitude / 1000);
    return true;
}

void Profile(CVQDetector& d, int32_t n, bool series, CVQStatus* ctx) {
    IVQRoot* root = g_Module.Root();
    const CVQVar params = g_Module.Params(ctx);
    std::vector<float> axis(static_cast<size_t>(n));
    root->ComputeSpectralAxis(axis.data(), n, nullptr, "nm", nullptr, 0, nullptr);
    double dx = params["Dx"], dy = params["Dy"];
    if (dx == 0) dx = 1;
    if (dy == 0) dy = 1;
    const double x = SceneX(d, series, ctx) / dx + 0.45;
    const double y = root->MoveMotor("y", ctx, 0, nullptr, nullptr) / dy + 0.45;
    const double m = std::fabs(std::cos(x) * std::cos(y));
    if (DataSpectrum(d, axis, SceneX(d, series, ctx), root->MoveMotor("y", ctx, 0, nullptr, nullptr), m, ctx))
        return;
    d.profile.assign(static_cast<size_t>(n), 0.0f);
    CombProfile(axis.data(), n, m, d.profile.data());
}

int32_t GetData(CVQParList* list, CVQStatus* ctx) {
    CVQDetector& d = g_Detector;
    d.acquisitionMode = Int(list, "AcqMode");
    auto* frame = static_cast<uint16_t*>(Pointer(list, "pData"));
    if (!frame) return E_FAIL;
    const CVQVar params = g_Module.Params(ctx);
    // An exposure that is no number (a damaged setting) counts as none.
    const double expo = params["Expo"];
    d.exposure = std::isnan(expo) ? 0.0 : expo;
    const bool series = d.seriesLength != 0 && (d.acquisitionMode & kKestoBit);
    CVQZone zone = ReadZone(params["Zonesd"]);
    if (series && (Int(list, "AcqExtMode") & 0x100)) zone.height = d.seriesLength;
    const int64_t samples = static_cast<int64_t>(zone.width) * zone.height;
    const int32_t size = Int(list, "Size");
    if (samples <= 0 || size < samples) {
        char text[128];
        std::snprintf(text, sizeof text, "GetData: a buffer of %d samples for a frame of %lld", size,
                      static_cast<long long>(samples));
        g_Module.Root()->ReportError("Emulator", 0, text, 0, 0, ctx, 0);
        return E_FAIL;
    }
    const int64_t start = NowMs(ctx);
    int64_t deadline = After(start, d.exposure * 1000);
    if (series) deadline = d.frames == 0 ? After(start, d.exposure * 1000 * d.seriesLength) : start;

    Profile(d, zone.width, series, ctx);
    CVQFrameRecipe r;
    r.noise = params["Noise"];
    r.spikeProbability = params["PeakProb"];
    r.spikeLevel = params["PeakLevel"];
    r.intensity = (d.exposure + 0.25) * 1000;
    r.width = zone.width;
    r.height = zone.height;
    r.centre = 64 / zone.by - zone.y0 / zone.by;
    r.halfWidth = 16 / zone.by;
    RenderFrame(r, d.profile.data(), d.noise, frame);

    // The exposure, on the program's clock, cut short by the stop word.
    while (NowMs(ctx) < deadline && !(ctx && ctx->IsStopped()))
        VQPause(g_Module.Root(), std::min<int64_t>(100, deadline - NowMs(ctx)), ctx);
    ++d.frames;
    // The samples are unsigned 16-bit; a caller that asks is told so.
    if (auto* format = static_cast<int32_t*>(Pointer(list, "Format"))) *format = kSixteenBitFormat;
    return 0;
}

int32_t Kesto(CVQParList* list, CVQStatus*) {
    g_Detector.seriesLength = Int(list, "Size");
    g_Detector.frames = 0;
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"GetSizes", GetSizes}, {"GetData", GetData}, {"KESTO", Kesto}};
    return table;
}

}  // namespace

CVQModuleState& Module() {
    return g_Module;
}

bool ObjectiveIndex(CVQStatus* ctx, int32_t* index) {
    // Only a position that is an index a node path can take (0 to 4095)
    // names an objective: a turret without a table answers its step count.
    const int32_t position = VQMotorEntryIndex(g_Module.Root(), "Objective", ctx);
    if (position < 0) return false;
    *index = position;
    return true;
}

int32_t CVQDetector::Oper(void*, int32_t p1, int32_t, CVQStatus* ctx) {
    const CVQVar locals = g_Module.Locals(ctx);
    const CVQVar current = CurrentRoot(ctx);
    const CVQVar shown = locals["Temp"]["DataID"];
    if (shown.Exists()) {
        const int32_t id = shown;
        if (id != -1) DataNode(ctx, id).Remove(1);
        shown.Remove(1);
    }
    if (p1 == 0) {
        int32_t id = ctx ? ctx->m_nCurrData : 0;
        if (id == 0) id = current["ActData"];
        // Without a data item to copy nothing is kept: an empty copy would be
        // shown as an empty data item at the next frame.
        const CVQVar source = DataNode(ctx, id);
        if (source.Exists())
            locals["Data"].CopyFrom(source);
        else
            locals["Data"].Remove(1);
    } else if (p1 == 1) {
        locals["Data"].Remove(1);
    } else if (p1 == 2) {
        // The objective's entry index, as the video module reads the file under it.
        int32_t objective = 0;
        if (!ObjectiveIndex(ctx, &objective)) {
            g_Module.Root()->ReportError("Emulator", 0,
                                         "Use current video: the objective's position names no objective, "
                                         "no video is kept for it",
                                         0, 0, ctx, 0);
            return 0;
        }
        const int32_t video = current["ActDataType"]["Video"];
        ParamRoot(ctx)["Params"]["VQVideo"]["RunFile"][objective].CopyFrom(DataNode(ctx, video)["File"]);
    }
    return 0;
}

}  // namespace emulator

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (emulator::g_Module.IsFirstCall(key, params)) {
        emulator::Start(root, key, ctx);
        return 0;
    }
    return emulator::Commands().Run(key, params, ctx);
}
