// VQFiler: the file module. Its entry point serves "LoadSave", through which
// the program and every module open and save data files.

#include <cstdint>

#include "browser_hooks.h"
#include "filer_state.h"
#include "idle.h"
#include "load_save.h"
#include "platform/ui/dialog_answers_for_tests.h"
#include "save_prompt.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"

namespace {

int32_t IdleHook(void*, intptr_t, intptr_t, CVQStatus* ctx) {
    return FilerIdle(ctx);
}

int32_t PromptHook(void*, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return BuildSavePrompt(reinterpret_cast<IVQWidger*>(widger), ctx);
}

// Collects the named parameters and hands them to LoadSaveDispatch. "DataArr" may be a block,
// passed on by its own address, or a single inline value, passed as a one-element array. When it
// is absent, of kind 0, or a block without a pointer, dataArr stays null.
int32_t LoadSave(CVQParList* params, CVQStatus* ctx) {
    if (!params) return E_INVALIDARG;
    int32_t sizeLocal = 0, idLocal = 0, modeLocal = 0, arrLocal = 0;
    int32_t* size = IntPlace(params, "Size", &sizeLocal);
    int32_t* dataArr = nullptr;
    if (CVQPar* arr = params->FindParam("DataArr"); arr && arr->m_nKind) {
        if ((arr->m_nKind & VQ_BLOCK_FLAG) && arr->m_pValue) {
            dataArr = static_cast<int32_t*>(arr->m_pValue);
        } else if (!(arr->m_nKind & VQ_BLOCK_FLAG)) {
            // arrLocal is declared at function level because dataArr still points at it during the
            // dispatch.
            arrLocal = arr->GetInt();
            dataArr = &arrLocal;
            // An inline value is an array of one ID: room for one, whatever "Size" says.
            if (*size > 1) *size = 1;
        }
    }
    const auto* fileName = static_cast<const char16_t*>(Pointer(params, "FileName"));
    int32_t* dataID = IntPlace(params, "DataID", &idLocal);
    const int32_t mode = *IntPlace(params, "Mode", &modeLocal);
    return LoadSaveDispatch(mode, dataID, fileName, dataArr, size, ctx);
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"LoadSave", LoadSave}};
    return table;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    CVQFiler& filer = Filer();
    // The first call only sets the module up and returns 0; commands are run from later calls.
    if (filer.Module().IsFirstCall(key, params)) {
        // Comes before the hooks are registered, since their handlers use the root and key kept
        // here.
        filer.Module().Start(root, key, ctx);
        // Armed before the "Idle" hook exists, so the first idle pass after loading makes the
        // volume check.
        ResetFirstIdle();
        // The hooks get the key's address, not its value; it lies inside the static CVQFiler and
        // so stays valid after this call.
        const int32_t* owner = filer.ModuleKeyAddress();
        VQRegisterHook(root, "Dialog", PromptHook, &filer, 0, VQH_BUILDER, owner, ctx);
        VQRegisterHook(root, "Idle", IdleHook, &filer, 0, VQH_CALL, owner, ctx);
        VQRegisterHook(root, "RightFile", RightFileHook, &filer, 0, VQH_BUILDER, owner, ctx);
        VQRegisterHook(root, "DataFolder", DataFolderHook, &filer, 0, VQH_BUILDER, owner, ctx);
        VQRegisterHook(root, "FileTopBar", FileTopBarHook, &filer, 0, VQH_BUILDER, owner, ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}

// Tests answer the file dialogs of this module's own dialog layer.
KESTROLA_DIALOG_ANSWERS_FOR_TESTS()
