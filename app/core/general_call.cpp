#include "app/core/general_call.h"

#include "platform/os/log.h"

namespace {

const char* LockName(VQCallLock lock) {
    return lock == VQCallLock::Locked ? "locked" : "unlocked";
}

}  // namespace

bool CVQGeneralCallTable::Register(int32_t code, VQCallLock lock, Handler handler) {
    return Set(code, lock, std::move(handler), false);
}

bool CVQGeneralCallTable::RegisterDefault(int32_t code, VQCallLock lock, Handler handler) {
    return Set(code, lock, std::move(handler), true);
}

bool CVQGeneralCallTable::Set(int32_t code, VQCallLock lock, Handler handler, bool isDefault) {
    using kestrola::os::LogLevel;
    if (code < 0 || code > VQR_LAST_CODE) {
        kestrola::os::logf(LogLevel::error, "general call",
                           "code %d is out of range (0 to %d): handler refused", code,
                           VQR_LAST_CODE);
        return false;
    }
    Slot& slot = (lock == VQCallLock::Locked ? m_Locked : m_Unlocked)[static_cast<size_t>(code)];
    if (handler && slot.handler && !slot.isDefault) {
        kestrola::os::logf(LogLevel::error, "general call",
                           "code %d already has a %s handler: the second one is refused", code,
                           LockName(lock));
        return false;
    }
    slot.handler = std::move(handler);
    slot.isDefault = isDefault && static_cast<bool>(slot.handler);
    return true;
}

bool CVQGeneralCallTable::IsRegistered(int32_t code, VQCallLock lock) const {
    if (code < 0 || code > VQR_LAST_CODE) return false;
    const auto& table = lock == VQCallLock::Locked ? m_Locked : m_Unlocked;
    return static_cast<bool>(table[static_cast<size_t>(code)].handler);
}

int32_t CVQGeneralCallTable::Dispatch(VQGeneralCall& call) {
    const int32_t code = call.Operation();
    const bool inTable = code <= VQR_LAST_CODE;
    int32_t result = 0;
    if (inTable && code >= 1) {
        const Handler& unlocked = m_Unlocked[static_cast<size_t>(code)].handler;
        if (unlocked && unlocked(call, result)) return result;
    }
    std::lock_guard guard(m_Lock);
    result = 0;
    if (inTable) {
        const Handler& locked = m_Locked[static_cast<size_t>(code)].handler;
        if (locked && !locked(call, result)) result = 0;
    }
    return result;
}
