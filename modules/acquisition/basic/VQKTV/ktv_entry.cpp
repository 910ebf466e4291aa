// VQKTV's entry: the requests, the hooks and the configuration prepared at
// start-up.

#include <filesystem>

#include "ktv.h"
#include "platform/os/folders.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_real_address.h"

namespace {

CVQModuleState g_Module;
// The single state object: each hook below gets its address, and other files reach it through
// KtvDetector().
CVQDetector g_Detector;

int32_t ConfigHook(void* object, intptr_t widger, intptr_t second, CVQStatus* ctx) {
    return BuildDetectorConfigPage(object, widger, second, ctx);
}

int32_t TriggerHook(void* object, intptr_t event, intptr_t argument, CVQStatus* ctx) {
    return KtvOnAcqTrigger(*static_cast<CVQDetector*>(object), static_cast<int32_t>(event), argument, ctx);
}

// The table folder: "KTV\" in the acquisition parameters folder, whose text
// keeps the program's Windows form until it is mapped.
std::filesystem::path TableFolder(CVQStatus* ctx) {
    // Zeroed first, so a call that writes nothing leaves an empty string and the function returns
    // an empty path.
    char16_t folder[260] = {};
    KtvRoot()->RootCall(VQR_ACQUISITION_PARAMETERS_FOLDER, ctx, 0, 0, folder, nullptr, nullptr, nullptr);
    if (!folder[0]) return {};
    return kestrola::os::mapPath(std::u16string(folder) + u"KTV\\");
}

// Runs once, from the first entry call. g_Module has to be started first, because the
// registrations use its key address and the configuration below is looked up by its key.
void Start(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    const int32_t* owner = g_Module.KeyAddress();
    VQRegisterHook(root, "ConfigTree", ConfigHook, &g_Detector, key, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "GuiAcq", BuildImagingPanel, &g_Detector, key, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "ExtraGui", BuildExtraPanel, &g_Detector, key, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "AcqTopBar", BuildTopBar, &g_Detector, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "AcqTrigger", TriggerHook, &g_Detector, 0, VQH_CALL2, owner, ctx);

    std::lock_guard guard(g_Detector.lock);
    const CVQVar params = KtvParams(ctx);
    for (int32_t i = 0; i < 3; ++i) {
        // KeepGrid compares the tree with these copies to find out what the user changed. Without
        // them the first panel pass would take the stored grid for an edit and recompute Step or
        // Size.
        g_Detector.scanSizes[i] = params["Size"][i];
        g_Detector.scanSteps[i] = params["Step"][i];
        g_Detector.scanStarts[i] = params["From"][i];
        g_Detector.scanEnds[i] = params["To"][i];
    }
    const CVQVar config = KtvConfig(ctx);
    config["Name"][0].SetDefault("KTV");
    const int32_t invert = config["Invert"];
    // Bit 0 of Invert chooses the sign for the first channel: 1 or 3 gives "-ai0", 0 or 2 gives
    // "ai0". The defaults have to be in the tree before CompileUsage reads it.
    config["Usage"]["Expr"][0].SetDefault((invert & 1) ? "-ai0" : "ai0");
    config["Usage"]["Det"].SetDefault(int32_t{1});
    g_Detector.tables.Load(TableFolder(ctx));
    CompileUsage(g_Detector, ctx);
}

int32_t GetPMTData(CVQParList* params, CVQStatus* ctx) {
    double local = 0.0;
    auto* value = RealAddress(params, "Value");
    // Without a "Value" address from the caller the reading goes to the local and is dropped; the
    // return code is passed on either way. GetExtra treats "z" alike.
    return ReadDetectorValue(g_Detector, ctx, value ? value : &local);
}

int32_t GetExtra(CVQParList* params, CVQStatus* ctx) {
    double local = 0.0;
    auto* z = RealAddress(params, "z");
    return ReadExtraValue(g_Detector, ctx, Int(params, "Channel"), z ? z : &local);
}

int32_t AttachModule(CVQParList* params, CVQStatus* ctx) {
    return KtvRegisterSelectors(Int(params, "Mode"), ctx);
}

int32_t Close(CVQParList*, CVQStatus*) {
    CloseBoard(g_Detector);
    return 0;
}

const CVQCommandTable& Commands() {
    // Built on the first command and kept from then on, as a function's static.
    static const CVQCommandTable table{{"GetPMTData", GetPMTData},
                                       {"GetExtra", GetExtra},
                                       {"AttachModule", AttachModule},
                                       {"Close", Close}};
    return table;
}

}  // namespace

CVQModuleState& KtvModule() {
    return g_Module;
}
CVQDetector& KtvDetector() {
    return g_Detector;
}
CVQVar KtvConfig(const CVQStatus* ctx) {
    return ConfigRoot(ctx)["Hardware"]["Devices"][g_Module.Key()];
}
CVQVar KtvParams(const CVQStatus* ctx) {
    return g_Module.Params(ctx);
}
void KtvReport(const char* message, int32_t number, CVQStatus* ctx) {
    KtvRoot()->ReportError("KTV", number, message, 0, 0, ctx, 0);
}
int64_t KtvNow(CVQStatus* ctx) {
    const auto now = VQProcessClock(KtvRoot(), ctx).now();
    // The cast cuts off fractions: 1.9996 s becomes 1999 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

int32_t CVQDetector::SetUsage(void* self, int32_t, int32_t, CVQStatus* ctx) {
    auto& d = *static_cast<CVQDetector*>(self);
    // Start compiles under the same lock. A scan takes it for each board call, so the usage is not
    // replaced in the middle of one.
    std::lock_guard guard(d.lock);
    CompileUsage(d, ctx);
    return 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    // The first call does the set-up and returns without looking up a command; later calls go to
    // the table.
    if (g_Module.IsFirstCall(key, params)) {
        Start(root, key, ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
