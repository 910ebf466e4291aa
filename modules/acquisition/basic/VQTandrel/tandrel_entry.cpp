// VQTandrel: the scan mirror as a stage module. Its motors X and Y (and the
// aliases XL, YL) shift the centre of the macro spot; the execute call after
// a move redraws the spot there. It answers "Setup", "SetSpot", "KESTO" and
// "Close".

#include <algorithm>
#include <cstdint>

#include "sdk/name_key.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "tandrel.h"

namespace {

// Start has to run before anything here asks for Key(), since the device, parameter and motor
// nodes are all looked up under that key.
CVQModuleState g_Module;
// The one stage object: every hook gets its address and hands it back as the untyped object
// argument.
CVQStage g_Stage;

struct MotorDefaults {
    const char* name;
    int32_t mode;
    const char* link;
};
// A null link marks a real motor, which joins the XY stage; a name there marks an alias of that
// motor.
constexpr MotorDefaults kMotors[] = {
    {"X", 0x4048000, nullptr}, {"Y", 0x4048000, nullptr}, {"XL", 0x4040180, "X"}, {"YL", 0x4040180, "Y"}};

CVQVar Record(const CVQStatus* ctx, const char* motor) {
    return ConfigRoot(ctx)["Hardware"]["Motors"][motor][g_Module.Key()];
}

void RegisterTandrel(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    const int32_t* owner = g_Module.KeyAddress();
    // The motor and configuration hooks go under the module's key, the three acquisition panels
    // under 0, as they belong to no module's key.
    VQRegisterHook(root, "Motor", CVQStage::OnMotor, &g_Stage, key, VQH_CALL2, owner, ctx);
    VQRegisterHook(root, "AcqTab", BuildAcqTab, &g_Stage, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "AcqTand1", BuildAcqTand1, &g_Stage, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "AcqTand2", BuildAcqTand2, &g_Stage, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "ConfigTree", CVQStage::BuildConfigPanel, &g_Stage, key, VQH_BUILDER,
                   owner, ctx);
    const CVQVar config = ConfigRoot(ctx);
    for (const MotorDefaults& m : kMotors) {
        const CVQVar r = Record(ctx, m.name);
        r["ID"] = m.name;
        r["Name"] = m.name;
        const CVQVar mode = r["Mode"];
        // Only bit 0 of a stored mode survives a restart, the rest comes from the table: a stored
        // 0x10003 for X becomes 0x4048001.
        mode = (mode.SetDefault(m.mode).Get(m.mode) & 1) | m.mode;
        r["Af"].SetDefault(0.1);
        if (m.link) {
            r["Link"] = m.link;
            r["Module"] = key;
        } else {
            config["Hardware"]["Selectors"][m.name] = static_cast<int32_t>(GetHash("StageXY"));
        }
    }
    config["Common"]["MotorPos"]["X"][key] = 0;
    config["Common"]["MotorPos"]["Y"][key] = 0;
    // Bit 0 decides, and a stored value wins over the device's KESTO entry: nothing stored with
    // KESTO set gives 1, then 11; a stored 8 stays 8. Both results keep their own bit 0, so the
    // next start repeats the choice.
    const CVQVar supp = Record(ctx, "X")["SuppMode"];
    if (static_cast<int32_t>(TandrelDevice(ctx)["KESTO"]) != 0) supp.SetDefault(1);
    supp = (static_cast<int32_t>(supp) & 1) ? 11 : 8;
}

int32_t Close(CVQParList*, CVQStatus* ctx) {
    return g_Stage.Close(ctx);
}
int32_t Setup(CVQParList* params, CVQStatus* ctx) {
    return g_Stage.Setup(Int(params, "Mode"), ctx);
}
int32_t SetSpot(CVQParList* params, CVQStatus* ctx) {
    return g_Stage.SetSpot(Int(params, "Mode"), ctx, Double(params, "SizeX"), Double(params, "SizeY"));
}
int32_t Kesto(CVQParList* params, CVQStatus* ctx) {
    // Stands in where "Step" offers no real to write to, so a scale query cannot overwrite an
    // integer.
    double local = 0.0;
    return g_Stage.FastMap(Int(params, "Mode"), Int(params, "Count"), ctx, Double(params, "Delay"),
                           DoublePlace(params, "Step", &local));
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{
        {"Close", Close}, {"Setup", Setup}, {"SetSpot", SetSpot}, {"KESTO", Kesto}};
    return table;
}

}  // namespace

CVQStage& TandrelStage() {
    return g_Stage;
}
CVQModuleState& TandrelModule() {
    return g_Module;
}
CVQVar TandrelDevice(const CVQStatus* ctx) {
    return ConfigRoot(ctx)["Hardware"]["Devices"][g_Module.Key()];
}
CVQVar TandrelParams(const CVQStatus* ctx) {
    return Params(ctx, g_Module.Key());
}

int32_t CVQStage::OnMotor(void* object, intptr_t motorKey, intptr_t target, CVQStatus* ctx) {
    auto& stage = *static_cast<CVQStage*>(object);
    const auto key = static_cast<int32_t>(motorKey);
    // Key 0 is the execute call after a move. Motor calls only store an offset, so a move of X and
    // Y together draws once, at the last size.
    if (key == 0) return RunSpot(&stage, 1, 0, ctx);
    // The offset is the negated target, taken in 64 bits: the most negative
    // target has no negation in 32 and is held at the largest offset.
    const auto offset = static_cast<int32_t>(
        std::min<int64_t>(-int64_t{static_cast<int32_t>(target)}, INT32_MAX));
    if (key == static_cast<int32_t>(GetHash("X"))) stage.offsetX = offset;
    else stage.offsetY = offset;
    return 0;
}

int32_t CVQStage::Setup(int32_t mode, CVQStatus* ctx) {
    // DrawSpot takes this lock again on the same thread, so it has to be a recursive one.
    std::lock_guard guard(lock);
    // Only the low byte counts: 0x100 resets the origin, 1 changes nothing and still answers 0.
    if ((mode & 0xFF) != 0) return 0;
    offsetX = offsetY = 0;
    RunSpot(this, 1, 0, ctx);
    const CVQVar pos = ConfigRoot(ctx)["Common"]["MotorPos"];
    pos["X"][g_Module.Key()] = 0;
    pos["Y"][g_Module.Key()] = 0;
    return 0;
}

int32_t CVQStage::Close(CVQStatus* ctx) {
    offsetX = offsetY = 0;
    // Without this test DrawSpot would load a card never used, just to park it. A failed card
    // still goes through, which clears the published spot flag.
    if (cardState != 0) DrawSpot(0, 0, 0, 0, 0, 0, ctx);
    sizeX = sizeY = 0;
    return 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    // The first call only registers; commands are answered from the next call on.
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        RegisterTandrel(root, key, ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
