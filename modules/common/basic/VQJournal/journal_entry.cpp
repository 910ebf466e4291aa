// VQJournal's entry point: the first call keeps the root and registers the
// information panel's frame; "Save" writes a journal entry.

#include "journal.h"
#include "sdk/name_key.h"
#include "sdk/vq_builder_hook.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_par.h"

namespace {

// Connects the program's module calls to the shared journaler: the first call starts the module
// and hooks up its panel, and later calls are served only for the "Save" key, with DataIdOf
// supplying the ID, or 0 when none is given.
int32_t DataIdOf(CVQParList* params) {
    CVQPar* id = params ? params->FindParam("DataID") : nullptr;
    if (!id || !id->m_nKind) return 0;
    // A block parameter carries the address of the caller's integer, so the ID is read through the
    // pointer.
    if ((id->m_nKind & VQ_BLOCK_FLAG) && id->m_pValue) return *static_cast<int32_t*>(id->m_pValue);
    return id->GetInt();
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    CVQJournaler& journaler = Journaler();
    if (journaler.Module().IsFirstCall(key, params)) {
        journaler.Module().Start(root, key, ctx);
        VQRegisterHook(root, "RightInfo", VQBuilderHook<&CVQJournaler::BuildJournalPanel>,
                       &journaler, 0, VQH_BUILDER, journaler.Module().KeyAddress(), ctx);
        return 0;
    }
    if (static_cast<uint32_t>(key) != GetHash("Save")) return E_NOTIMPL;
    return journaler.WriteJournalEntry(DataIdOf(params), ctx);
}
