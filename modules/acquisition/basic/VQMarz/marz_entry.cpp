// VQMarz: a Märzhäuser XY(Z) stage on a Tango or Venus controller. It owns
// the motors X, Y, Z (and the aliases XT, YT, the controller's own Xabs,
// Yabs and the lamp output MarzLamp) in the motor table, carries out their
// moves in its "Motor" hook, reads them back in "Refresh" and answers the
// "StageXY" requests "Setup", "KESTO", "Adjust" and "Refresh".

#include "marz.h"
#include "modules/acquisition/shared/marz_requests.h"
#include "sdk/name_key.h"

namespace {

CVQModuleState g_Module;
CVQStage g_Stage;

struct MotorDefaults {
    const char* name;
    int32_t mode;
    bool back;         // Back 50 as its default
    bool linked;       // Link to X / Y of this module
    const char* selector;
};

constexpr MotorDefaults kMotors[] = {
    {"X", 0x11048000, true, false, "StageXY"},  {"Y", 0x11048000, true, false, "StageXY"},
    {"Z", 0x11048000, true, false, "StageZ"},   {"XT", 0x11040180, false, true, nullptr},
    {"YT", 0x11040180, false, true, nullptr},   {"Xabs", 0x11040080, true, false, nullptr},
    {"Yabs", 0x11040080, true, false, nullptr}, {"MarzLamp", 0x1884, false, false, nullptr},
};

void RegisterMotors(CVQStatus* ctx) {
    const CVQVar config = ConfigRoot(ctx);
    for (const MotorDefaults& m : kMotors) {
        const CVQVar record = EnterMarzMotor(g_Stage, m.name, m.mode, ctx);
        if (std::string(m.name) == "MarzLamp") {
            record["Type"].SetDefault(-1);
            continue;
        }
        record["Af"].SetDefault(0.05);
        if (m.back) record["Back"].SetDefault(50.0);
        if (m.linked) {
            record["Link"] = m.name[0] == 'X' ? "X" : "Y";
            record["Module"] = g_Module.Key();
        }
        if (m.selector)
            config["Hardware"]["Selectors"][m.name] = static_cast<int32_t>(GetHash(m.selector));
        record["Unit"] = "\xB5m";
    }
    // Every white-lamp move is repeated on MarzLamp, which drives the controller's outputs.
    const int32_t lamp = config["Hardware"]["Selectors"]["WhiteLamp"].Get(-1);
    const int32_t choice = config["Common"]["MotorPos"][lamp][0];
    const CVQVar whiteLamp = config["Hardware"]["Motors"]["WhiteLamp"];
    if (choice >= 0 && choice < whiteLamp.GetSize()) whiteLamp[choice]["Doubler"] = "MarzLamp";
}

int32_t StartUp(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    g_Stage.Bind(root, key);
    RegisterMarzStageHooks(root, key, g_Stage, g_Module.KeyAddress(), BuildMarzConfigPanel, ctx);
    RegisterMotors(ctx);
    const CVQVar params = g_Stage.Params(ctx);
    params["StepXY"] = g_Stage.Motor(ctx, "X")["Af"].Get(0.05);
    params["StepZ"] = g_Stage.Motor(ctx, "Z")["Af"].Get(0.05);
    ApplyMarzSteps(ctx);
    const CVQVar supp = g_Stage.Motor(ctx, "X")["SuppMode"];
    if (static_cast<int32_t>(g_Stage.Device(ctx)["Mode"]) & 1) supp.SetDefault(1);
    supp |= 0x100;
    return 0;
}

int32_t Setup(CVQParList* params, CVQStatus* ctx) {
    return g_Stage.Setup(Int(params, "Mode"), Int(params, "Axis"), ctx);
}

}  // namespace

CVQStage& MarzStage() {
    return g_Stage;
}
CVQModuleState& MarzModule() {
    return g_Module;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) return StartUp(root, key, ctx);
    return MarzStageCommands<g_Stage, Setup>().Run(key, params, ctx);
}
