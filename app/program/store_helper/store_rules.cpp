#include "app/program/store_helper/store_rules.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "app/core/settings/protected_store.h"
#include "app/core/tree/tree_object.h"
#include "sdk/name_key.h"

namespace {

constexpr const char* kOwnerFields[] = {"Password",    "New",     "OldPassword", "Failed",
                                        "LockedUntil", "SignKey", "SignSeal",    "OldSignKey"};
constexpr const char* kSystemOwnerFields[] = {"SignKey", "OldSignKey"};

std::set<int32_t> AccountKeys(const CVQVar& accounts) {
    std::set<int32_t> keys;
    for (int32_t i = 0, n = accounts.GetSize(); i < n; ++i) keys.insert(accounts[i].GetID());
    return keys;
}

// Takes the lock-out fields of one account out of both copies when the change
// is one a failed log-in makes; false when it is not.
bool TakeLogInChange(const CVQVar& before, const CVQVar& after) {
    const int32_t failedBefore = before["Failed"].Get(0), failedAfter = after["Failed"].Get(0);
    const double lockBefore = before["LockedUntil"].Get(0.0),
                 lockAfter = after["LockedUntil"].Get(0.0);
    if (lockAfter < lockBefore) return false;
    const bool lockBegins = lockAfter > lockBefore;
    if (failedAfter < failedBefore && !lockBegins) return false;
    for (const CVQVar& side : {before, after}) {
        side["Failed"].Remove(1);
        side["LockedUntil"].Remove(1);
    }
    return true;
}

}  // namespace

CVQVar VQStoreAccount(const CVQVar& store, const std::u16string& name) {
    return store["VQProtector"]["UsersW"][GetHashW(name.c_str())];
}

bool VQIsSecurityAdministrator(const CVQVar& account) {
    return account.Exists() && (static_cast<int32_t>(account["Mode"]) & 2) != 0;
}

std::string VQStoreChangeRefusal(const CVQVar& current, const CVQVar& next, VQStoreCaller caller,
                                 const std::u16string& account) {
    if (caller == VQStoreCaller::SecurityAdministrator) return {};
    CVQTree scratch;
    const CVQVar before = scratch.Root()["Before"], after = scratch.Root()["After"];
    before.CopyFrom(current);
    after.CopyFrom(next);
    const int32_t own = static_cast<int32_t>(GetHashW(account.c_str()));
    const CVQVar beforeAccounts = before["VQProtector"]["UsersW"];
    const CVQVar afterAccounts = after["VQProtector"]["UsersW"];
    std::set<int32_t> keys = AccountKeys(beforeAccounts);
    for (int32_t key : AccountKeys(afterAccounts)) keys.insert(key);
    for (int32_t key : keys) {
        const CVQVar was = beforeAccounts[key], is = afterAccounts[key];
        if (!was.Exists() || !is.Exists())
            return "only a security administrator may add or remove accounts";
        if (caller == VQStoreCaller::AccountOwner && key == own) {
            for (const char* field : kOwnerFields) {
                was[field].Remove(1);
                is[field].Remove(1);
            }
        } else if (!TakeLogInChange(was, is)) {
            return "only a security administrator may lift a lock-out";
        }
    }
    if (caller == VQStoreCaller::SystemAccountOwner) {
        for (const CVQVar& side : {before, after})
            for (const char* field : kSystemOwnerFields)
                side["VQProtector"]["Users"][own][field].Remove(1);
        // A key registered for an account that was not there adds no account.
        for (const CVQVar& side : {before, after}) {
            const CVQVar entry = side["VQProtector"]["Users"][own];
            if (entry.Exists() && entry.GetSize() == 0) entry.Remove(1);
        }
        if (before["VQProtector"]["Users"].Exists() &&
            before["VQProtector"]["Users"].GetSize() == 0)
            before["VQProtector"]["Users"].Remove(1);
        if (after["VQProtector"]["Users"].Exists() && after["VQProtector"]["Users"].GetSize() == 0)
            after["VQProtector"]["Users"].Remove(1);
    }
    if (VQSortedIniEntries(before) != VQSortedIniEntries(after))
        return "only a security administrator may change these settings";
    return {};
}
