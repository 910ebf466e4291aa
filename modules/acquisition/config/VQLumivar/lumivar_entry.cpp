// VQLumivar: the laser power as the motor "LaserPower" (its position in mW),
// offered as a skipped choice of the "Accessory" selector. Its start-up also
// writes the "LaserSwitch" record that VQQuintar drives and takes the second
// laser shutter out of use; "AttachModule" with bit 0 clear removes them all.

#include "lumivar.h"
#include "modules/acquisition/shared/selector_registration.h"
#include "sdk/name_key.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"

namespace {

constexpr VQSelectorChoice kChoice{"Accessory", "VQLumivar", "Lumivar"};
// Bits of a stored "Mode" that survive WriteMode; the others are replaced by the module's own
// word.
constexpr int32_t kKeptModeBits = 0x10001;

CVQModuleState g_Module;
// The hooks are handed this object's address as their `object`, so it has static storage and is
// the single instance holding the port, the lock and the last power.
LumivarDevice g_Device;

// The record of `motor` its selector chooses (the first one without a selector).
CVQVar SelectedRecord(const CVQStatus* ctx, const char* motor) {
    const CVQVar config = ConfigRoot(ctx);
    const int32_t s = config["Hardware"]["Selectors"][motor].Get(-1);
    const int32_t k = config["Common"]["MotorPos"][s][0];
    return config["Hardware"]["Motors"][motor][k];
}

// Keeps bits 0 and 16 of the stored mode and forces the rest to `word`: a stored 0x10FF1 with
// 0xCB0 gives 0x10001 | 0xCB0 = 0x10CB1. A record without a mode ends up with `word` itself.
void WriteMode(const CVQVar& record, int32_t word) {
    const CVQVar mode = record["Mode"];
    mode = (mode.SetDefault(word).Get(word) & kKeptModeBits) | word;
}

void WriteRecords(CVQStatus* ctx) {
    const CVQVar config = ConfigRoot(ctx);
    config["Hardware"]["Selectors"]["LaserSwitch"] = static_cast<int32_t>(GetHash("Instrument"));
    const CVQVar laserSwitch =
        config["Hardware"]["Motors"]["LaserSwitch"][static_cast<int32_t>(GetHash("VQQuintar"))];
    laserSwitch["ID"] = "LaserSwitch";
    laserSwitch["Name"] = "LaserSwitch";
    WriteMode(laserSwitch, 0xCB0);
    // Defaults only, unlike the ID and name above, which are rewritten at each start.
    laserSwitch["Addr"].SetDefault(2.0);
    laserSwitch["Type"].SetDefault(3.0);

    const CVQVar shutter2 = SelectedRecord(ctx, "LaserShutter2")["Mode"];
    const int32_t mode2 = shutter2;
    // A mode of 0, as a missing record reads, is left alone, and a mode with bit 0 already set is
    // not written again; 0xCB0 becomes 0xCB1.
    if (mode2 != 0 && !(mode2 & 1)) shutter2 |= 1;
    const CVQVar shutter1 = SelectedRecord(ctx, "LaserShutter1");
    // "Addr" is changed only together with "Type"; when the type is already 2, the stored address
    // stays.
    if (static_cast<int32_t>(shutter1["Type"]) != 2) {
        shutter1["Type"].Exchange(2, 1);  // without new change stamps
        shutter1["Addr"].Exchange(2, 1);
    }

    const CVQVar power = g_Device.Record(ctx);
    power["ID"] = "LaserPower";
    power["Name"] = "Laser power";
    WriteMode(power, 0x2808400);
    power["Port"].SetDefault(6.0);
    power["Minz"].SetDefault(1.0);
    power["Maxz"].SetDefault(200.0);
    // SetPower waits this long for the output to settle, in steps of 100 ms, so 1000 allows about
    // ten queries; 0 skips the wait.
    power["Delay"].SetDefault(1000.0);
    power["Unit"].SetDefault("mW");
    power["SetupName"].SetDefault("Laser power(mW)");
    power["MoveName"].SetDefault("Set laser power");
}

// Bind must precede WriteRecords and Position, which find their nodes by the bound key. The port
// is not opened here but at the first move.
int32_t StartUp(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    g_Device.Bind(root, key);
    RegisterSelectorModule(kChoice, 1, ctx, true);
    VQRegisterHook(root, "Motor", LumivarDevice::MotorHook, &g_Device, key, VQH_CALL2,
                   g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "ConfigTree", BuildLumivarConfigPage, &g_Device, key, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "StatusBar", BuildLaserStatusEntry, &g_Device, 0, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "Idle", LumivarDevice::IdleHook, &g_Device, 0, VQH_CALL,
                   g_Module.KeyAddress(), ctx);
    WriteRecords(ctx);
    // Shows the stored position as the last power until the first query; Poll stays idle until a
    // SetPower has got past its limit check.
    g_Device.SetLastPower(g_Device.Position(ctx));
    return 0;
}

int32_t AttachModule(CVQParList* params, CVQStatus* ctx) {
    if (Int(params, "Mode") & 1) return 0;
    RegisterSelectorModule(kChoice, 0, ctx);
    g_Device.Record(ctx).Remove(1);
    for (const char* motor : {"LaserShutter1", "LaserShutter2", "LaserSwitch"})
        SelectedRecord(ctx, motor).Remove(1);
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"AttachModule", AttachModule}};
    return table;
}

}  // namespace

LumivarDevice& Lumivar() {
    return g_Device;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    // The first call starts the module; later ones are looked up by name in the command table.
    if (g_Module.IsFirstCall(key, params)) return StartUp(root, key, ctx);
    return Commands().Run(key, params, ctx);
}
