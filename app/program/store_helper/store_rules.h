#pragma once
// Who may change what in the protected store. A security administrator with
// a session may replace it. Anyone else may change only what the log-in
// itself writes after a failed attempt: an account's count one more, or, once
// that reaches the policy's attempts, the count back to 0 and a lock-out of
// the policy's length from now; and an account whose
// own password the request proves may change its password, its password
// history, its "New" mark, its signing key and end its own lock-out; the
// system account the helper runs for may register its signing key.

#include <cstdint>
#include <string>

#include "sdk/vq_tree.h"

enum class VQStoreCaller { Anyone, AccountOwner, SystemAccountOwner, SecurityAdministrator };

// Empty when `next` may replace `current` for the caller (`account`: the
// account the request proves, for AccountOwner and SystemAccountOwner; `now`:
// the time, seconds since 1970); the reason otherwise.
std::string VQStoreChangeRefusal(const CVQVar& current, const CVQVar& next, VQStoreCaller caller,
                                 const std::u16string& account, int64_t now);

// The account of that name among the application accounts ("UsersW").
CVQVar VQStoreAccount(const CVQVar& store, const std::u16string& name);
bool VQIsSecurityAdministrator(const CVQVar& account);

// Empty when the accounts' lock-out fields of a new store are ones the
// log-in can hold: a lock-out's end a finite time from 0 on, a count a whole
// number from 0 on; the reason otherwise.
std::string VQStoreValueRefusal(const CVQVar& store);

// Whether an account's lock-out runs at `now`; a "LockedUntil" that is no
// finite number locks.
bool VQLockedAt(const CVQVar& account, int64_t now);
