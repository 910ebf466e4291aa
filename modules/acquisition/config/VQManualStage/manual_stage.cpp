// VQManualStage: a microscope XY stage without motors. Its motors X and Y
// (and the linked twins XT, YT) are moved by asking the user to turn the
// stage by hand; a Cancel stops the operation that asked, and the stage is
// then taken to stand where it stood before that move.

#include <cstdio>
#include <mutex>

#include "modules/acquisition/shared/selector_registration.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"

namespace {

constexpr VQSelectorChoice kChoice{"StageXY", "VQManualStage", "Manual stage"};
constexpr int32_t kStopBits = 16;
constexpr int32_t kKeptModeBits = 0x10001;

CVQModuleState g_Module;

// The targets handed over for the move being prompted, and those the user
// last confirmed; only the motor thread touches them, one call at a time,
// the lock keeps a second caller honest.
struct ManualTargets {
    std::mutex lock;
    int32_t pending[2] = {0, 0};
    int32_t confirmed[2] = {0, 0};
    bool given[2] = {false, false};
};
ManualTargets g_Targets;

struct MotorDefaults {
    const char* name;
    int32_t mode;
    const char* link;  // the twins follow X and Y of this module
};
constexpr MotorDefaults kMotors[] = {{"X", 0x11048000, nullptr},
                                     {"Y", 0x11048000, nullptr},
                                     {"XT", 0x11040180, "X"},
                                     {"YT", 0x11040180, "Y"}};

CVQVar Record(const CVQStatus* ctx, const char* motor) {
    return ConfigRoot(ctx)["Hardware"]["Motors"][motor][g_Module.Key()];
}

void WriteMotors(const CVQStatus* ctx) {
    for (const MotorDefaults& m : kMotors) {
        const CVQVar record = Record(ctx, m.name);
        record["ID"] = m.name;
        record["Name"] = m.name;
        const CVQVar mode = record["Mode"];
        mode = (mode.SetDefault(m.mode).Get(m.mode) & kKeptModeBits) | m.mode;
        record["Af"].SetDefault(0.1);
        if (m.link) {
            record["Link"] = m.link;
            record["Module"] = g_Module.Key();
        } else {
            ConfigRoot(ctx)["Hardware"]["Selectors"][m.name] =
                static_cast<int32_t>(GetHash("StageXY"));
        }
        record["Unit"] = "\xB5m";
    }
}

int32_t OnManualStageMotor(void* object, intptr_t motorKey, intptr_t value, CVQStatus* ctx) {
    auto& t = *static_cast<ManualTargets*>(object);
    std::lock_guard guard(t.lock);
    const auto key = static_cast<int32_t>(motorKey);
    if (key != 0) {
        const int axis = key == static_cast<int32_t>(GetHash("Y")) ? 1 : 0;
        t.pending[axis] = static_cast<int32_t>(value);
        t.given[axis] = true;
        return 0;
    }
    char text[96];
    std::snprintf(text, sizeof text, "Please move manual stage to X=%.1f Y=%.1f \xB5m",
                  t.pending[0] / 10.0, t.pending[1] / 10.0);
    IVQRoot* root = g_Module.Root();
    if (root->ShowMessage(text, ctx, "Manual operation", 1, 0, 0, 0, 0) == 1) {
        // Only the axes this move gave stand at their targets now.
        for (int a = 0; a < 2; ++a)
            if (t.given[a]) t.confirmed[a] = t.pending[a];
    } else {
        root->RootCall(VQR_STOP, ctx, kStopBits, 0, nullptr, nullptr, nullptr, nullptr);
        // The stage was not moved: the positions the move recorded go back.
        const char* axes[2] = {"X", "Y"};
        for (int a = 0; a < 2; ++a) {
            if (t.given[a])
                ConfigRoot(ctx)["Common"]["MotorPos"][axes[a]][g_Module.Key()] = t.confirmed[a];
            t.pending[a] = t.confirmed[a];
        }
    }
    t.given[0] = t.given[1] = false;
    return 0;
}

// The positions the configuration holds from before the start are where the
// stage stands until the user confirms a move: what a Cancel puts back, and
// what the first prompt offers for an axis its move leaves alone.
void KeepStoredPositions(const CVQStatus* ctx) {
    std::lock_guard guard(g_Targets.lock);
    const char* axes[2] = {"X", "Y"};
    for (int a = 0; a < 2; ++a) {
        g_Targets.confirmed[a] = ConfigRoot(ctx)["Common"]["MotorPos"][axes[a]][g_Module.Key()];
        g_Targets.pending[a] = g_Targets.confirmed[a];
    }
}

int32_t StartUp(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    KeepStoredPositions(ctx);
    VQRegisterHook(root, "Motor", OnManualStageMotor, &g_Targets, key, VQH_CALL2,
                   g_Module.KeyAddress(), ctx);
    WriteMotors(ctx);
    return 0;
}

int32_t AttachModule(CVQParList* params, CVQStatus* ctx) {
    return RegisterSelectorModule(kChoice, Int(params, "Mode"), ctx);
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"AttachModule", AttachModule}};
    return table;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) return StartUp(root, key, ctx);
    return Commands().Run(key, params, ctx);
}
