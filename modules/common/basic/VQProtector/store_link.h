#pragma once
// The protected store of a protected installation, as the rights module
// reaches it: what it governs is written only through the installation's
// store helper, with the proof the log-in gave (an administrator's session,
// or the password of the account that changed its own entries).

#include <string>

#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

namespace protector {

struct StoreAnswer {
    bool ok = false;
    std::string text;  // the token of a session, or the reason of a refusal
};

// The helper named by the core when the settings came from a store; empty
// when they did not (then VQSetup.ini keeps them as before).
std::string StoreHelper(CVQStatus* ctx);

// The newest change stamp of what the store governs.
int32_t GovernedStamp(CVQStatus* ctx);

// "session": the token of a security administrator's session.
StoreAnswer OpenStoreSession(const std::string& helper, const std::u16string& account,
                             const std::string& password);
// "check": whether the password is the named account's. The store keeps
// the accounts' hashes and sealed keys from every user; when the password
// proves, the helper answers that account's own, which are put into
// `account` so that the log-in, the password rules and the signing key work
// as with a store that holds them.
StoreAnswer CheckStorePassword(const std::string& helper, const std::u16string& name,
                               const std::string& password, const CVQVar& account);
// "write": what the store governs, as it stands now. proof is "none",
// "password <base64>" or "token <hex>".
StoreAnswer WriteStore(const std::string& helper, const std::u16string& account,
                       const std::string& proof, CVQStatus* ctx);

}  // namespace protector
