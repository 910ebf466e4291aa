#pragma once
// A hook procedure over a widget builder of the hook's object, for the hooks
// the widget system calls with its widger as the first word ("ConfigTree",
// "Dialog", a panel's builder):
//
//     VQRegisterHook(root, "Dialog", VQBuilderHook<&CVQManager::BuildDialog>, &manager, ...);
//
// A call without a widger or a call context builds nothing and answers 0.

#include <cstdint>

#include "sdk/vq_status.h"
#include "sdk/vq_widger.h"

template <class>
struct VQBuilderOwner;
template <class T>
struct VQBuilderOwner<int32_t (T::*)(IVQWidger*, CVQStatus*)> {
    using type = T;
};

template <auto Build>
int32_t VQBuilderHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    using Owner = typename VQBuilderOwner<decltype(Build)>::type;
    if (!widger || !ctx) return 0;
    return (static_cast<Owner*>(object)->*Build)(reinterpret_cast<IVQWidger*>(widger), ctx);
}
