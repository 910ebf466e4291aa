#include "app/program/store_helper/store_rules.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "app/core/settings/protected_store.h"
#include "app/core/tree/tree_object.h"
#include "sdk/name_key.h"

namespace {

// How long before the helper saw it a log-in may have computed a lock-out's
// end, in seconds.
constexpr double kLogInSlack = 60.0;
// The latest lock-out end the store takes: any time a 64-bit count of
// seconds holds exactly in a double.
constexpr double kLatestLockEnd = 9007199254740992.0;

constexpr const char* kOwnerFields[] = {"Password",    "New",     "OldPassword", "Failed",
                                        "LockedUntil", "SignKey", "SignSeal",    "OldSignKey"};
constexpr const char* kSystemOwnerFields[] = {"SignKey", "OldSignKey"};

std::set<int32_t> AccountKeys(const CVQVar& accounts) {
    std::set<int32_t> keys;
    for (int32_t i = 0, n = accounts.GetSize(); i < n; ++i) keys.insert(accounts[i].GetID());
    return keys;
}

// The lock-out policy of the store: failed log-ins are counted at all,
// how many lock an account, and for how long.
struct LockOutPolicy {
    bool counted = false;
    int32_t attempts = 3;
    int64_t seconds = 30 * 60;
};

LockOutPolicy PolicyOf(const CVQVar& store) {
    const CVQVar enter = store["VQProtector"]["Enter"];
    LockOutPolicy policy;
    policy.counted = (static_cast<int32_t>(enter["Type"]) & 0x10) != 0;
    policy.attempts = enter["Attempt"].Get(3);
    policy.seconds = int64_t{std::max(enter["Unlock"].Get(30), 0)} * 60;
    return policy;
}

// A lock-out's end as the store holds it: absent is 0; false when the node
// is no finite number.
bool LockEnd(const CVQVar& account, double& end) {
    const CVQVar node = account["LockedUntil"];
    end = 0.0;
    if (!node.Exists()) return true;
    const int32_t kind = node.GetKind() & 0xFF;
    if (kind != VQ_INT && kind != VQ_DOUBLE) return false;
    end = node.Get(0.0);
    return std::isfinite(end);
}

// Whether the lock-out fields changed as one failed log-in changes them
// (CVQManager::CountFailure): the count one more; or, once that reaches the
// policy's attempts, the count back to 0 and a lock-out of the policy's
// length from now (the log-in wrote it a moment before), or the one already
// running when that ends later.
bool IsLogInStep(const CVQVar& before, const CVQVar& after, const LockOutPolicy& policy,
                 int64_t now) {
    double lockBefore = 0.0, lockAfter = 0.0;
    if (!LockEnd(before, lockBefore) || !LockEnd(after, lockAfter)) return false;
    const CVQVar failedAfterNode = after["Failed"];
    if (failedAfterNode.Exists() && (failedAfterNode.GetKind() & 0xFF) != VQ_INT) return false;
    const int64_t failedBefore = before["Failed"].Get(0), failedAfter = failedAfterNode.Get(0);
    const bool lockSame =
        lockAfter == lockBefore && before["LockedUntil"].Exists() == after["LockedUntil"].Exists();
    if (failedAfter == failedBefore && lockSame) return true;
    if (!policy.counted || failedBefore < 0) return false;
    if (failedBefore + 1 < policy.attempts) return lockSame && failedAfter == failedBefore + 1;
    if (failedAfter != 0) return false;
    // A lock-out that ends later already stays as it is.
    const double latest = static_cast<double>(now + policy.seconds);
    if (lockBefore > latest) return lockAfter == lockBefore;
    return lockAfter <= latest && lockAfter >= latest - kLogInSlack;
}

// Takes the lock-out fields of one account out of both copies when the change
// is one a failed log-in makes; false when it is not.
bool TakeLogInChange(const CVQVar& before, const CVQVar& after, const LockOutPolicy& policy,
                     int64_t now) {
    if (!IsLogInStep(before, after, policy, now)) return false;
    for (const CVQVar& side : {before, after}) {
        side["Failed"].Remove(1);
        side["LockedUntil"].Remove(1);
    }
    return true;
}

}  // namespace

std::string VQStoreValueRefusal(const CVQVar& store) {
    const CVQVar accounts = store["VQProtector"]["UsersW"];
    for (int32_t i = 0, n = accounts.GetSize(); i < n; ++i) {
        const CVQVar account = accounts[i];
        double end = 0.0;
        if (!LockEnd(account, end) || end < 0.0 || end > kLatestLockEnd)
            return "a lock-out in the new store ends at no time";
        const CVQVar failed = account["Failed"];
        if (failed.Exists() && ((failed.GetKind() & 0xFF) != VQ_INT || failed.Get(0) < 0))
            return "a count of failed log-ins in the new store is no count";
    }
    return {};
}

bool VQLockedAt(const CVQVar& account, int64_t now) {
    double end = 0.0;
    // Anything but a finite end locks: "nan" compares neither way.
    return !LockEnd(account, end) || !(end <= static_cast<double>(now));
}

CVQVar VQStoreAccount(const CVQVar& store, const std::u16string& name) {
    return store["VQProtector"]["UsersW"][GetHashW(name.c_str())];
}

bool VQIsSecurityAdministrator(const CVQVar& account) {
    return account.Exists() && (static_cast<int32_t>(account["Mode"]) & 2) != 0;
}

std::string VQStoreChangeRefusal(const CVQVar& current, const CVQVar& next, VQStoreCaller caller,
                                 const std::u16string& account, int64_t now) {
    if (caller == VQStoreCaller::SecurityAdministrator) return {};
    const LockOutPolicy policy = PolicyOf(current);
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
        } else if (!TakeLogInChange(was, is, policy, now)) {
            return "only a security administrator may change a lock-out";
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
