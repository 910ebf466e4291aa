#pragma once
// Who may change what in the protected store. A security administrator with
// a session may replace it. Anyone else may change only what the log-in
// itself writes: an account's failed attempts may grow (or start over when a
// lock-out begins), a lock-out may begin or last longer; and an account whose
// own password the request proves may change its password, its password
// history, its "New" mark, its signing key and end its own lock-out; the
// system account the helper runs for may register its signing key.

#include <string>

#include "sdk/vq_tree.h"

enum class VQStoreCaller { Anyone, AccountOwner, SystemAccountOwner, SecurityAdministrator };

// Empty when `next` may replace `current` for the caller (`account`: the
// account the request proves, for AccountOwner and SystemAccountOwner); the
// reason otherwise.
std::string VQStoreChangeRefusal(const CVQVar& current, const CVQVar& next, VQStoreCaller caller,
                                 const std::u16string& account);

// The account of that name among the application accounts ("UsersW").
CVQVar VQStoreAccount(const CVQVar& store, const std::u16string& name);
bool VQIsSecurityAdministrator(const CVQVar& account);
