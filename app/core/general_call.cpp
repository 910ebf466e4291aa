#include "app/core/general_call.h"

void CVQGeneralCallTable::Register(int32_t code, VQCallLock lock, Handler handler) {
    if (code < 0 || code > VQR_LAST_CODE) return;
    auto& table = lock == VQCallLock::Locked ? m_Locked : m_Unlocked;
    table[static_cast<size_t>(code)] = std::move(handler);
}

bool CVQGeneralCallTable::IsRegistered(int32_t code, VQCallLock lock) const {
    if (code < 0 || code > VQR_LAST_CODE) return false;
    const auto& table = lock == VQCallLock::Locked ? m_Locked : m_Unlocked;
    return static_cast<bool>(table[static_cast<size_t>(code)]);
}

int32_t CVQGeneralCallTable::Dispatch(VQGeneralCall& call) {
    const int32_t code = call.Operation();
    const bool inTable = code <= VQR_LAST_CODE;
    int32_t result = 0;
    if (inTable && code >= 1) {
        const Handler& unlocked = m_Unlocked[static_cast<size_t>(code)];
        if (unlocked && unlocked(call, result)) return result;
    }
    std::lock_guard guard(m_Lock);
    result = 0;
    if (inTable) {
        const Handler& locked = m_Locked[static_cast<size_t>(code)];
        if (locked && !locked(call, result)) result = 0;
    }
    return result;
}
