// A module for the module host's tests. It keeps the root and its own key on
// the first call, registers an "Idle" hook through the general call, and
// answers a few commands by key.

#include <atomic>

#include "sdk/vq_general_call.h"
#include "sdk/vq_root.h"

namespace {

IVQRoot* g_root = nullptr;
int32_t g_ownKey = 0;
std::atomic<int32_t> g_initCalls{0};
std::atomic<int32_t> g_idleCalls{0};
std::atomic<int32_t> g_closeCalls{0};

int32_t OnIdle(void*, intptr_t value1, intptr_t, CVQStatus*) {
    g_idleCalls.fetch_add(1);
    return static_cast<int32_t>(value1) + 1;
}

int32_t Initialise(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_root = root;
    g_ownKey = key;
    g_initCalls.fetch_add(1);
    return VQRegisterHook(root, "Idle", OnIdle, nullptr, 0, VQH_CALL, &g_ownKey, ctx);
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (!params && g_initCalls.load() == 0) return Initialise(root, key, ctx);
    if (key == static_cast<int32_t>(GetHash("Ping"))) {
        const CVQPar value = params ? params->GetParam("Value") : CVQPar();
        return 1000 + (value.m_nKind ? value.GetInt() : 0);
    }
    if (key == static_cast<int32_t>(GetHash("InitCount"))) return g_initCalls.load();
    if (key == static_cast<int32_t>(GetHash("IdleCount"))) return g_idleCalls.load();
    if (key == static_cast<int32_t>(GetHash("OwnKey"))) return g_ownKey;
    if (key == static_cast<int32_t>(GetHash("Close"))) return g_closeCalls.fetch_add(1), 0;
    if (key == static_cast<int32_t>(GetHash("CloseCount"))) return g_closeCalls.load();
    if (key == static_cast<int32_t>(GetHash("SameRoot"))) return g_root == root ? 1 : 0;
    return E_NOTIMPL;
}
