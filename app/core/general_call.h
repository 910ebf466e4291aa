#pragma once
// The general call dispatcher: a table of handlers that each subsystem fills
// for its own codes at start-up. Codes 1 to 86 are looked up first in the
// table of handlers that run without the core lock; a code handled there
// returns at once. Every other code, and a code whose unlocked handler
// declines, is looked up in the second table under the core lock. A code with
// no handler in either table takes the lock, does nothing and answers 0.
//
// Handlers are registered before the first call from another thread and are
// never removed while calls may run. Each slot takes one handler: a second
// one, or a code out of range, is refused and logged as an error, so two
// subsystems never silently take the same code. A default handler (the
// headless answer of the core) gives way to the first real one.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"

enum class VQCallLock { Unlocked, Locked };

class CVQGeneralCallTable {
public:
    // Returns false to decline (unlocked handlers only: the call then goes on
    // to the locked table); *result is the answer otherwise.
    using Handler = std::function<bool(VQGeneralCall& call, int32_t& result)>;

    explicit CVQGeneralCallTable(std::recursive_mutex& coreLock) : m_Lock(coreLock) {}

    // False, with an error in the log, for a code out of range or a slot
    // that already has a handler. An empty handler empties the slot.
    bool Register(int32_t code, VQCallLock lock, Handler handler);
    // A handler that a later Register replaces.
    bool RegisterDefault(int32_t code, VQCallLock lock, Handler handler);
    bool IsRegistered(int32_t code, VQCallLock lock) const;
    int32_t Dispatch(VQGeneralCall& call);

private:
    static constexpr size_t kSlots = VQR_LAST_CODE + 1;
    struct Slot {
        Handler handler;
        bool isDefault = false;
    };
    bool Set(int32_t code, VQCallLock lock, Handler handler, bool isDefault);

    std::recursive_mutex& m_Lock;
    std::array<Slot, kSlots> m_Unlocked;
    std::array<Slot, kSlots> m_Locked;
};
