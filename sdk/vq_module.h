#pragma once
// What every module starts from: its state (the root and its own name key),
// the one rule that tells a root's first call from a command, readers of the
// named parameters of a call, and the node paths every module builds.
//
//     CVQModuleState g_Module;
//     VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
//                                           CVQStatus* ctx) {
//         if (g_Module.IsFirstCall(key, params)) {
//             g_Module.Start(root, key, ctx);
//             ... register hooks with g_Module.KeyAddress() as their owner ...
//             return 0;
//         }
//         return Commands().Run(key, params, ctx);
//     }

#include <atomic>
#include <cstdint>
#include <string>

#include "sdk/vq_par.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

// The root a module was started with and the module's own name key.
class CVQModuleState {
public:
    // A root's first call carries the module's own name key and no parameter
    // list. Before the module has started any call without a list is one; a
    // test process may start several roots, each with such a call. Each request
    // has a list (the program passes an empty one when the caller gave none).
    bool IsFirstCall(int32_t key, const CVQParList* params) const {
        return !params && (!Started() || key == m_nKey);
    }

    // Keeps the root and the key, makes the root the module root of this
    // module's helpers (VQModuleRoot) and takes the program's empty tree.
    void Start(IVQRoot* root, int32_t key, CVQStatus* ctx);

    bool Started() const { return m_pRoot.load() != nullptr; }
    IVQRoot* Root() const { return m_pRoot.load(); }
    int32_t Key() const { return m_nKey; }
    // The owner word hooks are registered with; the registration copies the
    // word at once, so the address need not outlive the call.
    const int32_t* KeyAddress() const { return &m_nKey; }

    // "Params"/<own key> of the call's parameter root, "Locals"/<own key> of
    // its current root.
    CVQVar Params(const CVQStatus* ctx) const;
    CVQVar Locals(const CVQStatus* ctx) const;

    // Forgets the root (a test that starts the module again from nothing).
    void Reset() {
        m_pRoot = nullptr;
        m_nKey = 0;
    }

private:
    std::atomic<IVQRoot*> m_pRoot{nullptr};
    int32_t m_nKey = 0;
};

// The roots of a call; a context without one leads to the empty tree.
CVQVar CurrentRoot(const CVQStatus* ctx);
CVQVar ParamRoot(const CVQStatus* ctx);
CVQVar ConfigRoot(const CVQStatus* ctx);

// "Datas"/<id> of the current root.
CVQVar DataNode(const CVQStatus* ctx, int32_t id);
// "Params"/<module key> and "Locals"/<module key>.
CVQVar Params(const CVQStatus* ctx, int32_t moduleKey);
CVQVar Locals(const CVQStatus* ctx, int32_t moduleKey);

// Readers of a call's named parameters. A missing list or name gives the
// default; a value passed by address is read through the address, a null
// address gives the default.
// They are inline: a command reads its parameters on every call.
inline CVQPar Param(const CVQParList* params, const char* name) {
    CVQPar value = params ? params->GetParam(name) : CVQPar();
    // A value passed by a null address is no value.
    if ((value.m_nKind & VQ_BLOCK_FLAG) && !value.m_pValue) return CVQPar();
    return value;
}
inline int32_t Int(const CVQParList* params, const char* name, int32_t def = 0) {
    const CVQPar value = Param(params, name);
    return value.m_nKind ? value.GetInt() : def;
}
inline double Double(const CVQParList* params, const char* name, double def = 0.0) {
    const CVQPar value = Param(params, name);
    return value.m_nKind ? value.GetDouble() : def;
}
// The address passed with the name (VQ_BLOCK_FLAG), else null.
inline void* Pointer(const CVQParList* params, const char* name) {
    const CVQPar value = Param(params, name);
    return (value.m_nKind & VQ_BLOCK_FLAG) ? value.m_pValue : nullptr;
}
// A narrow text passed by address; empty when missing.
inline std::string Text(const CVQParList* params, const char* name) {
    const void* text = Pointer(params, name);
    return text ? static_cast<const char*>(text) : std::string();
}
// A real the command may write back: the caller's variable when it was
// passed by address as a real (or as an untyped address), else local holding
// the value given, read by its kind (0 when missing), which is never written
// back: a real written through the address of an integer would overrun it.
inline double* DoublePlace(CVQParList* params, const char* name, double* local) {
    const int32_t kind = Param(params, name).m_nKind & VQ_KIND_MASK;
    if (void* address = Pointer(params, name); address && (kind == VQ_EMPTY || kind == VQ_DOUBLE))
        return static_cast<double*>(address);
    *local = Double(params, name);
    return local;
}
// An integer the command may write back: the caller's variable when it was
// passed by address, else local holding the value given inline (0 when missing).
inline int32_t* IntPlace(CVQParList* params, const char* name, int32_t* local) {
    CVQPar* par = params ? params->FindParam(name) : nullptr;
    if (par && (par->m_nKind & VQ_BLOCK_FLAG) && par->m_pValue)
        return static_cast<int32_t*>(par->m_pValue);
    *local = par && par->m_nKind && !(par->m_nKind & VQ_BLOCK_FLAG) ? par->GetInt() : 0;
    return local;
}
