// VQEmulator's entry: "GetSizes" describes the chip, "GetData" draws one
// frame into the caller's buffer (bounded by "Size"), "KESTO" starts a fast
// series whose first frame waits for the whole series.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

#include "emulator.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"

namespace emulator {
namespace {

CVQModuleState g_Module;
CVQDetector g_Detector;

constexpr int32_t kKestoBit = 1 << 22;

CVQVar Config(const CVQStatus* ctx) {
    return ConfigRoot(ctx)["Hardware"]["Devices"][g_Module.Key()];
}

int64_t NowMs(CVQStatus* ctx) {
    const auto now = VQProcessClock(g_Module.Root(), ctx).now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

void Start(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    VQRegisterHook(root, "GuiAcq", BuildEmulatorPanel, &g_Detector, key, VQH_BUILDER, g_Module.KeyAddress(), ctx);
    const CVQVar seed = Config(ctx)["Seed"];
    g_Detector.noise.Seed(seed.Exists() ? static_cast<uint32_t>(static_cast<int32_t>(seed)) : std::random_device{}());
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
    return x0 + (x1 - x0) * d.frames / std::max(1, d.seriesLength - 1);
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
    d.profile.assign(static_cast<size_t>(n), 0.0f);
    CombProfile(axis.data(), n, std::fabs(std::cos(x) * std::cos(y)), d.profile.data());
}

int32_t GetData(CVQParList* list, CVQStatus* ctx) {
    CVQDetector& d = g_Detector;
    d.acquisitionMode = Int(list, "AcqMode");
    auto* frame = static_cast<uint16_t*>(Pointer(list, "pData"));
    if (!frame) return E_FAIL;
    const CVQVar params = g_Module.Params(ctx);
    d.exposure = params["Expo"];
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
    int64_t deadline = start + static_cast<int64_t>(d.exposure * 1000);
    if (series) deadline = d.frames == 0 ? start + static_cast<int64_t>(d.exposure * 1000 * d.seriesLength) : start;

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

int32_t CVQDetector::Oper(void*, int32_t p1, int32_t, CVQStatus* ctx) {
    const CVQVar locals = g_Module.Locals(ctx);
    const CVQVar current = CurrentRoot(ctx);
    const CVQVar shown = locals["Temp"]["DataID"];
    if (shown.Exists()) {
        const int32_t id = shown;
        if (id != -1) current["Datas"][id].Remove(1);
        shown.Remove(1);
    }
    if (p1 == 0) {
        int32_t id = ctx ? ctx->m_nCurrData : 0;
        if (id == 0) id = current["ActData"];
        locals["Data"].CopyFrom(current["Datas"][id]);
    } else if (p1 == 1) {
        locals["Data"].Remove(1);
    } else if (p1 == 2) {
        const auto objective = static_cast<int32_t>(g_Module.Root()->MoveMotor("Objective", ctx, 0, nullptr, nullptr));
        const int32_t video = current["ActDataType"]["Video"];
        ParamRoot(ctx)["Params"]["VQVideo"]["RunFile"][objective].CopyFrom(current["Datas"][video]["File"]);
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
