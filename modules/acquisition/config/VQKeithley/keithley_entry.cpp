// VQKeithley: a SCPI SourceMeter as a source of extra values, averaged over
// the exposures of each acquisition point; a choice "Keithley" of the
// "Accessory" selector.

#include "keithley.h"
#include "modules/acquisition/shared/selector_registration.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_real_address.h"

namespace {

// One instance of each serves the whole module: the other source files reach them through
// KeithleyModule() and KeithleyState(), and every hook registered below carries the address of
// g_State as its object.
CVQModuleState g_Module;
KeithleyMeterState g_State;
const VQSelectorChoice kChoice{"Accessory", "VQKeithley", "Keithley"};

// The event and its argument arrive as pointer-sized integers. The argument is turned back into
// the address from which KeithleyOnAcqTrigger reads a flag word; the object is ignored because
// that function fetches the same state itself.
int32_t TriggerHook(void*, intptr_t event, intptr_t argument, CVQStatus* ctx) {
    return KeithleyOnAcqTrigger(static_cast<int32_t>(event), reinterpret_cast<const void*>(argument), ctx);
}

void KeithleyInit(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    VQRegisterHook(root, "ConfigTree", KeithleyBuildConfigPanel, &g_State, key, VQH_BUILDER, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "ExtraGui", KeithleyBuildExtraPanel, &g_State, key, VQH_BUILDER, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "AcqTrigger", TriggerHook, &g_State, 0, VQH_CALL2, g_Module.KeyAddress(), ctx);
    ConfigRoot(ctx)["Hardware"]["Devices"][key]["Ident"].SetDefault("KeithleyID");
    const CVQVar params = g_Module.Params(ctx);
    params["Init"].SetDefault("*cls");
    struct Defaults {
        const char *channel, *name, *type, *function;
    } const channels[] = {{"Ch0", "Voltage", "Keithley voltage", "volt"},
                          {"Ch1", "Current", "Keithley current", "curr"}};
    for (const Defaults& d : channels) {
        const CVQVar ch = params[d.channel];
        ch["Name"].SetDefault(d.name);
        ch["Type"].SetDefault(d.type);
        // Apart from the func line in front, this matches the 2450's start text in kModels
        // character for character. Connect relies on that match to find and replace the passage
        // when a 2400 answers, and the func line stays to tell ReadValue the quantity.
        const std::string start = std::string("func \"") + d.function +
                                  "\"\r\ntrace:clear\r\ntrig:load \"DurationLoop\",%g\r\ninit";
        ch["Start"].SetDefault(start.c_str());
        ch["Read"].SetDefault("*wai\r\ntrace:stat:average?");
    }
    // Comes after the defaults, because it copies the channel's name and type into the record.
    KeithleyRegisterExtraMap(ctx, g_State);
}

int32_t GetExtra(CVQParList* params, CVQStatus* ctx) {
    double local = 0.0;
    // Without "z" the measurement still runs and its value goes to the local. "Channel" is passed
    // as the step, so -1 and -2 select preparation and exposure start; the channel measured is the
    // one Prepare took from the parameters.
    auto* z = RealAddress(params, "z");
    return KeithleyMeasure(ctx, g_State, z ? z : &local, Int(params, "Channel"));
}

int32_t AttachModule(CVQParList* params, CVQStatus* ctx) {
    return RegisterSelectorModule(kChoice, Int(params, "Mode"), ctx);
}

int32_t Close(CVQParList*, CVQStatus*) {
    KeithleyClose();
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{
        {"GetExtra", GetExtra}, {"AttachModule", AttachModule}, {"Close", Close}};
    return table;
}

}  // namespace

CVQModuleState& KeithleyModule() {
    return g_Module;
}
KeithleyMeterState& KeithleyState() {
    return g_State;
}

void KeithleyRegisterExtraMap(CVQStatus* ctx, KeithleyMeterState& s) {
    const int32_t c = g_Module.Params(ctx)["Channel"];
    s.channelName = "Ch" + std::to_string(c);
    const CVQVar channel = g_Module.Params(ctx)[s.channelName.c_str()];
    const CVQVar record = ConfigRoot(ctx)["Common"]["Temp"]["ExtraMaps"][g_Module.Key()];
    for (const char* field : {"Name", "Type", "Unit"}) record[field] = channel[field].GetString().c_str();
    record["Mode"] = int32_t{1};
    // Remembers which state of the channel was copied; Prepare and the configuration panel compare
    // this stamp with the current one to decide whether to copy again.
    s.recordStamp = channel.GetStamp();
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    // The first call does the setup alone and runs no command; later calls go to the table.
    if (g_Module.IsFirstCall(key, params)) {
        KeithleyInit(root, key, ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
