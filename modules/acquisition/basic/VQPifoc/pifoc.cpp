// VQPifoc: a piezo objective focus as the microscope's Z stage. It owns no
// port: the accessory module drives the piezo output ("Piezo"), and this
// module turns the motor service's moves of Z into those calls, publishes
// the focus position and shows the drive's travel and direction.

#include <algorithm>
#include <cmath>
#include <mutex>

#include "modules/acquisition/shared/panel_frame.h"
#include "sdk/name_key.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

CVQModuleState g_Module;

class CVQPiezoFocus {
public:
    static int32_t OnMotor(void* object, intptr_t motorKey, intptr_t value, CVQStatus* ctx);
    static int32_t OnRefresh(void* object, intptr_t, intptr_t, CVQStatus* ctx);
    static int32_t BuildConfigPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);

private:
    static CVQVar Device(const CVQStatus* ctx) {
        return ConfigRoot(ctx)["Hardware"]["Devices"][g_Module.Key()];
    }
    // The accessory's scale: the travel, negated for a drive that runs the other way.
    static double Scale(const CVQStatus* ctx) {
        const double range = Device(ctx)["Range"].SetDefault(100.0).Get(100.0);
        return static_cast<int32_t>(Device(ctx)["Inv"]) != 0 ? -range : range;
    }
    static int32_t Piezo(int32_t mode, double* z, double scale, CVQStatus* ctx) {
        CVQParList list("Mode", CVQPar(mode), "Z", CVQPar(static_cast<void*>(z)), "Scale",
                        CVQPar(static_cast<void*>(&scale)));
        return g_Module.Root()->CallModule("VQAccessory", "Piezo", &list, ctx, 0);
    }

    std::mutex m_Lock;
    int32_t m_nAvailable = 0;  // 0 not probed, 1 the accessory answered, -1 it failed
    double m_dTarget = 0;
};

CVQPiezoFocus g_Focus;

// A step count held within the int range; not a number counts as 0.
int32_t NearestStep(double steps) {
    if (!(steps == steps)) return 0;
    return static_cast<int32_t>(std::clamp(std::round(steps), -2147483647.0, 2147483647.0));
}

int32_t CVQPiezoFocus::OnMotor(void* object, intptr_t motorKey, intptr_t value, CVQStatus* ctx) {
    auto& focus = *static_cast<CVQPiezoFocus*>(object);
    std::lock_guard guard(focus.m_Lock);
    if (motorKey != 0) {
        focus.m_dTarget = static_cast<int32_t>(value) * 0.01;
        return 0;
    }
    Piezo(1, &focus.m_dTarget, Scale(ctx), ctx);
    return 0;
}

int32_t CVQPiezoFocus::OnRefresh(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    auto& focus = *static_cast<CVQPiezoFocus*>(object);
    std::lock_guard guard(focus.m_Lock);
    const double scale = Scale(ctx);
    double z = 0.0;
    if (focus.m_nAvailable == 0) {
        // The probe: the focus set to the middle of its travel and read back.
        focus.m_nAvailable = Piezo(1, &z, scale, ctx) < 0 ? -1 : 1;
    } else if (focus.m_nAvailable == 1) {
        // A read the accessory answers without a position (one just after
        // an exchange) leaves the last target, where the drive was sent.
        z = focus.m_dTarget;
    }
    if (focus.m_nAvailable == 1) Piezo(0, &z, scale, ctx);
    // Whole steps, the nearest: a position read back a hair under its step
    // and sent again would otherwise land a count of the drive lower.
    ConfigRoot(ctx)["Common"]["MotorPos"]["Z"][g_Module.Key()] = NearestStep(z / 0.01);
    return 0;
}

int32_t CVQPiezoFocus::BuildConfigPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, g_Module.Key(), object);
    const CVQVar device = Device(ctx);
    OpenPanelFrame(panel, {"Pifoc", 0x180400, 0x10400, 0x188000, 1}, ctx);
    panel.Grid(88, 0, 4);
    panel.Label("Range", 0x200000);
    const CVQVar range = device["Range"];
    range.SetDefault(100.0);
    panel.Add(VQW_KIND_EDIT, nullptr, &range, 0x8000000);
    panel.NoCommand();
    panel.Label("\xB5m   ");
    const CVQVar inv = device["Inv"];
    panel.Add(VQW_KIND_CHECK, "Invert", &inv, 0, 1);
    panel.NoCommand();
    panel.Close();
    panel.Close();
    return 0;
}

void RegisterPiezoFocus(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    const int32_t* owner = g_Module.KeyAddress();
    VQRegisterHook(root, "Motor", CVQPiezoFocus::OnMotor, &g_Focus, key, VQH_CALL2, owner, ctx);
    VQRegisterHook(root, "Refresh", CVQPiezoFocus::OnRefresh, &g_Focus, key, VQH_CALL2, owner, ctx);
    VQRegisterHook(root, "ConfigTree", CVQPiezoFocus::BuildConfigPanel, &g_Focus, key, VQH_BUILDER,
                   owner, ctx);
    const CVQVar config = ConfigRoot(ctx);
    const CVQVar r = config["Hardware"]["Motors"]["Z"][key];
    r["ID"] = "Z";
    r["Name"] = "Z";
    const CVQVar mode = r["Mode"];
    mode = (mode.SetDefault(0x15048000).Get(0x15048000) & 0x10001) | 0x15048000;
    r["Af"].SetDefault(0.01);
    r["Back"].SetDefault(0.0);
    config["Hardware"]["Selectors"]["Z"] = static_cast<int32_t>(GetHash("StageZ"));
    r["Unit"] = "\xB5m";
}

int32_t Setup(CVQParList*, CVQStatus*) {
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"Setup", Setup}};
    return table;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        RegisterPiezoFocus(root, key, ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
