// Any local user can hand the set-user-ID store helper any bytes: they read
// as a request or are refused with a reason, and the new store a request
// carries is judged for every kind of caller. Taking a store's secret fields
// out and putting them back gives the same store (whose accounts' fields
// are found by their keys).

#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "app/core/settings/protected_store.h"
#include "app/core/tree/tree_object.h"
#include "app/program/store_helper/store_request.h"
#include "app/program/store_helper/store_rules.h"
#include "app/program/store_helper/store_secrets.h"
#include "sdk/name_key.h"

namespace {

constexpr int64_t kNow = 1900000000;

// The store the helper holds: a security administrator and a user with a
// failed attempt, lock-outs counted.
void FillStore(const CVQVar& store) {
    const CVQVar rights = store["VQProtector"];
    rights["UserMode"] = 0x31;
    rights["Enter"]["Type"] = 0x10;
    const CVQVar ada = rights["UsersW"][GetHashW(u"Ada")];
    ada["Name"] = u"Ada";
    ada["Mode"] = 2;
    ada["Password"] = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g";
    const CVQVar ben = rights["UsersW"][GetHashW(u"Ben")];
    ben["Name"] = u"Ben";
    ben["Failed"] = 2;
    ben["Password"] = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g";
    ben["OldPassword"][0] = "$argon2id$v=19$m=65536,t=2,p=1$b2xkc2FsdA$b2xkaGFzaA";
}

// Whether every account and every field of one is found by its own key: an
// account that also holds a child found by position, or one key given twice
// (no store the program writes), sees its later children move when a field
// goes out and comes back, and then compares changed, which refuses the
// request.
bool KeyedOnce(const CVQVar& branch) {
    std::set<uint32_t> keys;
    for (int32_t i = 0, n = branch.GetSize(); i < n; ++i) {
        const uint32_t key = static_cast<uint32_t>(branch[i].GetID());
        if (key < VQ_FIRST_KEY || !keys.insert(key).second) return false;
    }
    return true;
}

bool AccountsKeyed(const CVQVar& store) {
    const CVQVar accounts = store["VQProtector"]["UsersW"];
    if (!KeyedOnce(accounts)) return false;
    for (int32_t i = 0, n = accounts.GetSize(); i < n; ++i)
        if (!KeyedOnce(accounts[i])) return false;
    return true;
}

void SecretsRoundTrip(const CVQVar& next) {
    CVQTree open, secret;
    const CVQVar split = VQStoreNode(open), secrets = VQStoreNode(secret);
    split.CopyFrom(next);
    VQSplitSecrets(split, secrets);
    VQMergeSecrets(secrets, split, false);
    if (AccountsKeyed(next) && VQSortedIniEntries(split) != VQSortedIniEntries(next)) std::abort();
    const CVQVar accounts = next["VQProtector"]["UsersW"];
    for (int32_t i = 0, n = accounts.GetSize(); i < n; ++i) VQSecretsLine(accounts[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    VQStoreRequest request;
    std::string why;
    if (!VQReadStoreRequest(in, request, why)) {
        if (why.empty()) std::abort();  // every refusal says why
        return 0;
    }
    CVQTree stored, incoming;
    const CVQVar current = VQStoreNode(stored), next = VQStoreNode(incoming);
    FillStore(current);
    if (!VQReadStoreText(request.body, incoming)) return 0;
    VQStoreValueRefusal(next);
    for (const VQStoreCaller caller :
         {VQStoreCaller::Anyone, VQStoreCaller::AccountOwner, VQStoreCaller::SystemAccountOwner,
          VQStoreCaller::SecurityAdministrator})
        VQStoreChangeRefusal(current, next, caller, request.account, kNow);
    const CVQVar account = VQStoreAccount(next, request.account);
    VQIsSecurityAdministrator(account);
    VQLockedAt(account, kNow);
    SecretsRoundTrip(next);
    return 0;
}
