// VQApplicator: the data manager. Its entry point registers the panel hooks
// on the first call and afterwards serves "GetMF", "OperData", "ReSize" and
// "LoadSave" to the other modules.

#include "modules/common/basic/VQApplicator/data_manager.h"
#include "modules/common/basic/VQApplicator/hooks.h"
#include "modules/common/basic/VQApplicator/pictures.h"
#include "modules/common/basic/VQApplicator/range_ops.h"
#include "modules/common/basic/VQApplicator/text_files.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"

namespace {

// Connects the data manager to the host and to other modules. The first call goes to Attach, which
// starts the module state and registers the hooks; later calls are looked up by key in the command
// table. Each command unpacks the parameter list and forwards it to the function that does the
// work.
CVQModuleState g_Module;

int32_t GetMF(CVQParList* params, CVQStatus* ctx) {
    int32_t modeLocal = 0;
    // The mode is passed by place so that it can be changed for the caller; modeLocal stands in
    // when the list offers no place of its own.
    int32_t* mode = IntPlace(params, "Mode", &modeLocal);
    VQPictureTarget where;
    where.folder = static_cast<const char16_t*>(Pointer(params, "Folder"));
    where.written = static_cast<char16_t*>(Pointer(params, "Written"));
    where.writtenSize = Int(params, "WrittenSize");
    return GetPictureForModule(Int(params, "AreaID"), static_cast<CVQVar*>(Pointer(params, "Area")),
                               mode, static_cast<const char16_t*>(Pointer(params, "Name")),
                               Int(params, "SizeX"), Int(params, "SizeY"), ctx, where);
}

int32_t OperData(CVQParList* params, CVQStatus* ctx) {
    int32_t* requestOut = static_cast<int32_t*>(Pointer(params, "Size"));
    return DataManager().OperData(Int(params, "DataID"), requestOut, ctx);
}

int32_t ReSize(CVQParList* params, CVQStatus* ctx) {
    return ResizeService(Int(params, "DataID"), Int(params, "Type"),
                         static_cast<const int32_t*>(Pointer(params, "NewSizes")),
                         Int(params, "Flag"), ctx);
}

int32_t LoadSave(CVQParList* params, CVQStatus* ctx) {
    // When dataID points here, an ID written by LoadSaveText ends with this call.
    int32_t idLocal = 0;
    int32_t* dataID = IntPlace(params, "DataID", &idLocal);
    return LoadSaveText(Int(params, "Mode"), dataID,
                        static_cast<const char16_t*>(Pointer(params, "FileName")), ctx);
}

const CVQCommandTable& Services() {
    static const CVQCommandTable table{
        {"GetMF", GetMF}, {"OperData", OperData}, {"ReSize", ReSize}, {"LoadSave", LoadSave}};
    return table;
}

int32_t Attach(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    // Start comes first because the registrations below use the module state's key.
    g_Module.Start(root, key, ctx);
    // The hooks share this one object and get it back as their first argument, which BuildAreaMenu
    // casts to CVQDataManager.
    CVQDataManager* object = &DataManager();
    for (const VQHookEntry& hook : HookTable())
        VQRegisterHook(root, hook.name, hook.proc, object, 0, hook.kind, g_Module.KeyAddress(),
                       ctx);
    return 0;
}

}  // namespace

IVQRoot* ApplicatorRoot() {
    return g_Module.Root();
}
int32_t ApplicatorKey() {
    return g_Module.Key();
}

const CVQCommandTable& ApplicatorServices() {
    return Services();
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) return Attach(root, key, ctx);
    return Services().Run(key, params, ctx);
}
