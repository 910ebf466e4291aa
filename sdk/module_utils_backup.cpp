/*
 * Brackets a change to a data object: the constructor backs the object up and notes the root's
 * allocation failure count, and the destructor decides from m_hResult, the stop state and that
 * count whether to restore. The caller must store its result in m_hResult before the scope ends.
 */
#include "sdk/module_utils_backup.h"

#include "sdk/module_request.h"

namespace {

constexpr int32_t kRestore = 6;
constexpr int32_t kBackUpFully = 7;
constexpr int32_t kBackUpOnly = 8;

int32_t AllocationFailures(IVQRoot* root, CVQStatus* ctx) {
    return root->RootCall(VQR_ALLOC_FAILURES, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

CVQDataBackup::CVQDataBackup(int32_t dataID, int32_t mode, const char* title,
                             const VQNamedValueList* params, CVQStatus* ctx, HRESULT initialResult)
    : m_nMode(mode), m_nDataID(dataID), m_hResult(initialResult), m_pCtx(ctx) {
    IVQRoot* root = VQModuleRoot();
    if (!root) return;
    // Mode 0 makes no backup, 1 or 3 a full one that can be restored, 2 one that is never restored
    // here.
    if (m_nMode != 0)
        root->DataOperation((m_nMode & 1) ? kBackUpFully : kBackUpOnly, m_nDataID, m_pCtx, nullptr,
                            nullptr, 0, title, const_cast<VQNamedValueList*>(params), nullptr);
    // Counted after the backup, so an allocation that failed during the backup does not undo the
    // change.
    m_nFailuresAtStart = AllocationFailures(root, m_pCtx);
}

CVQDataBackup::~CVQDataBackup() {
    IVQRoot* root = VQModuleRoot();
    if (!root) return;
    if (m_nMode & 1) {
        if (AllocationFailures(root, m_pCtx) != m_nFailuresAtStart) m_hResult = E_FAIL;
        const bool stopped = m_pCtx && m_pCtx->IsStopped();
        if (stopped || FAILED(m_hResult))
            root->DataOperation(kRestore, m_nDataID, m_pCtx, nullptr, nullptr, 0, nullptr, nullptr,
                                nullptr);
    }
    root->RootCall(VQR_PANE_TIMER, m_pCtx, -1, 0, nullptr, nullptr, nullptr, nullptr);
    root->RootCall(VQR_PROGRESS, m_pCtx, 0, 0, nullptr, nullptr, nullptr, nullptr);
}
