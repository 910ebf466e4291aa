#include "filer_state.h"

#include "sdk/module_request.h"

CVQFiler::CVQFiler() = default;

void CVQFiler::Start(IVQRoot* root, int32_t key) {
    m_pRoot = root;
    m_nModuleKey = key;
    VQSetModuleRoot(root);
}

CVQFiler& Filer() {
    static CVQFiler filer;
    return filer;
}
