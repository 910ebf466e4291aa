// VQMarzB: a Märzhäuser XY(Z) stage on a Tango or Venus controller, the
// second module over the same stage core as VQMarz. It owns the motors X, Y,
// Z and the aliases XT, YT, enters itself by key in the "StageXY" and
// "StageZ" selector lists at every start, and answers "Setup", "KESTO",
// "Adjust" and "Refresh". The end of a mapping is reported to VQTrace.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "marzb.h"
#include "modules/acquisition/shared/marz_requests.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_module.h"

namespace {

constexpr const char* kModuleName = "VQMarzB";
constexpr const char* kDisplayName = "M\xE4rzhauser B";

CVQModuleState g_Module;
// A removal is traced only with debug on; a cylinder asked of points all at
// one place across its axis keeps the planes alone. The stage has no lamp
// motor, under closed-loop control every move is an absolute one, and a
// speed asked with a move stays the stage's for the moves after it.
CVQStage g_Stage("Marzhauser",
                 {.removalTracedWithoutDebug = false, .cylinderLine = CVQCylinderLine::planes},
                 {.lampMotor = false, .openLoopSteps = false, .speedPerMove = false});
// When the running mapping began, on the program's clock.
std::atomic<int64_t> g_MapStartMs{0};

struct MotorDefaults {
    const char* name;
    int32_t mode;
    const char* selector;  // X, Y, Z: their selector class; XT, YT: none (aliases)
};

constexpr MotorDefaults kMotors[] = {{"X", 0x11048000, "StageXY"},
                                     {"Y", 0x11048000, "StageXY"},
                                     {"Z", 0x11048000, "StageZ"},
                                     {"XT", 0x11040180, nullptr},
                                     {"YT", 0x11040180, nullptr}};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               VQProcessClock(g_Module.Root()).now().time_since_epoch())
        .count();
}

// The keyed form of the selector lists: the module's entry sits under its
// own key, so entering it again at every start changes nothing but the texts.
void EnterSelector(const char* selector, CVQStatus* ctx) {
    const int32_t key = g_Module.Key();
    auto record = [&] {
        const CVQVar config = ConfigRoot(ctx);
        const int32_t s = config["Hardware"]["Selectors"][selector].Get(-1);
        const int32_t k = config["Common"]["MotorPos"][s][0];
        return config["Hardware"]["Motors"][selector][k];
    };
    record()["Names"][key].SetDefault(kDisplayName);
    record()["Modules"][key] = kModuleName;
    record()["Values"][key] = key;
    record()["Steps"][key] = key;
}

void RegisterMotors(CVQStatus* ctx) {
    const CVQVar config = ConfigRoot(ctx);
    for (const MotorDefaults& m : kMotors) {
        const CVQVar record = EnterMarzMotor(g_Stage, m.name, m.mode, ctx);
        record["Af"].SetDefault(0.05);
        if (m.selector) {
            record["Back"].SetDefault(50.0);
            config["Hardware"]["Selectors"][m.name] = static_cast<int32_t>(GetHash(m.selector));
        } else {
            record["Link"] = m.name[0] == 'X' ? "X" : "Y";
            record["Module"] = g_Module.Key();
        }
        record["Unit"] = "\xB5m";
    }
}

// The step a motor record holds, as it stands: only one that no step can be
// (not above 0, or no number) takes the page's lowest step.
double StartStep(const CVQVar& af) {
    const double step = af.Get(0.05);
    return step > 0.0 && std::isfinite(step) ? step : kMarzLowestStep;
}

int32_t StartUp(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    g_Stage.Bind(root, key);
    EnterSelector("StageXY", ctx);
    EnterSelector("StageZ", ctx);
    RegisterMarzStageHooks(root, key, g_Stage, g_Module.KeyAddress(), BuildMarzBConfigPage, ctx);
    RegisterMotors(ctx);
    const CVQVar params = g_Stage.Params(ctx);
    const double xy = StartStep(g_Stage.Motor(ctx, "X")["Af"]);
    params["StepXY"] = xy;
    for (const char* motor : {"X", "Y", "XT", "YT"}) g_Stage.Motor(ctx, motor)["Af"] = xy;
    g_Stage.Motor(ctx, "Xabs").Remove(1);
    g_Stage.Motor(ctx, "Yabs").Remove(1);
    const double z = StartStep(g_Stage.Motor(ctx, "Z")["Af"]);
    params["StepZ"] = z;
    g_Stage.Motor(ctx, "Z")["Af"] = z;
    g_Stage.SetSteps(xy, z);
    if (static_cast<int32_t>(g_Stage.Device(ctx)["Mode"]) & 1)
        g_Stage.Motor(ctx, "X")["SuppMode"].SetDefault(1);
    return 0;
}

// Reports the end of a mapping with its length in whole seconds.
void TraceMappingEnd(CVQStatus* ctx) {
    const int64_t ms = NowMs() - g_MapStartMs.load();
    const auto seconds = static_cast<uint32_t>(static_cast<uint32_t>(ms) + 500u) / 1000u;
    char line[64];
    std::snprintf(line, sizeof line, "Finish mapping in %u sec", seconds);
    std::u16string text = kestrola::os::utf8ToUtf16(line);
    static const char16_t kStage[] = u"Stage";
    CVQPar name(const_cast<char16_t*>(kStage));
    name.m_nKind = VQ_WTEXT;  // the value itself, not by address
    CVQParList list("ModuleName", name, "LogLine", CVQPar(static_cast<void*>(text.data())),
                    "Level", CVQPar(1));
    g_Module.Root()->CallModule("VQTrace", "Trace", &list, ctx, 0);
}

int32_t Setup(CVQParList* params, CVQStatus* ctx) {
    const int32_t mode = Int(params, "Mode") & 0xFF;
    if (mode == 1) g_MapStartMs = NowMs();
    const int32_t result = g_Stage.Setup(mode, Int(params, "Axis"), ctx);
    if (mode == 2) TraceMappingEnd(ctx);
    return result;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) return StartUp(root, key, ctx);
    return MarzStageCommands<g_Stage, Setup>().Run(key, params, ctx);
}
