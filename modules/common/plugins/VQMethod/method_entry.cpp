// VQMethod's entry point: the first call keeps the root, registers the four
// panel builders and the recorder's callback; "RunMacro" runs a method on a
// data for other modules.

#include "method.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_method.h"
#include "sdk/vq_par.h"

namespace {

// Build is a template argument, so each panel builder becomes a plain function of its own that the
// hook table can hold. The object handed back must be the CVQMethoder registered with it, since
// the cast is unchecked.
template <int32_t (CVQMethoder::*Build)(IVQWidger*, CVQStatus*)>
int32_t BuilderHook(void* object, intptr_t widgets, intptr_t, CVQStatus* ctx) {
    // A pass without widgets, or with a context that has no current variables, adds nothing and
    // returns 0.
    if (!widgets || !ctx || !ctx->m_pCurrVars) return 0;
    return (static_cast<CVQMethoder*>(object)->*Build)(reinterpret_cast<IVQWidger*>(widgets), ctx);
}

// Only the item index and the recording flags are passed on; the four pointers of the observer
// signature are ignored.
int32_t RecordHook(void* object, int32_t item, int32_t flags, void*, void*, void*, void*,
                   CVQStatus* ctx) {
    return static_cast<CVQMethoder*>(object)->OnRecord(item, flags, ctx);
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    CVQMethoder& methoder = Methoder();
    // The first call only registers and returns 0, so it never reaches the "RunMacro" branch
    // below.
    if (methoder.Module().IsFirstCall(key, params)) {
        methoder.Module().Start(root, key, ctx);
        const int32_t* owner = methoder.Module().KeyAddress();
        VQRegisterHook(root, "RightInfo", BuilderHook<&CVQMethoder::BuildMethodsFrame>, &methoder,
                       0, VQH_BUILDER, owner, ctx);
        VQRegisterHook(root, "MainPopUp", BuilderHook<&CVQMethoder::BuildItemMenu>, &methoder, 0,
                       VQH_BUILDER, owner, ctx);
        VQRegisterHook(root, "CustomTopBar", BuilderHook<&CVQMethoder::BuildRunButton>, &methoder,
                       0, VQH_BUILDER, owner, ctx);
        VQRegisterHook(root, "ExtraRightTab", BuilderHook<&CVQMethoder::BuildMethodsTab>,
                       &methoder, 0, VQH_BUILDER, owner, ctx);
        // RecordHook travels as an untyped pointer next to its object, so its signature must stay
        // that of VQObserverProc.
        root->RootCall(VQR_SET_HANDLER_PAIR, ctx, 0, 0, &methoder,
                       VQProcAsPointer<VQObserverProc>(RecordHook), nullptr, nullptr);
        return 0;
    }
    // The key is the hash of the called name; every other name, such as "Load", answers E_NOTIMPL.
    if (static_cast<uint32_t>(key) != GetHash("RunMacro")) return E_NOTIMPL;
    // A null pointer here makes RunMacro use "Info"/"Methods" of the current root.
    const CVQVar* method = static_cast<const CVQVar*>(Pointer(params, "Method"));
    return methoder.RunMacro(method, Int(params, "Mode"), Int(params, "DataID"), ctx);
}
