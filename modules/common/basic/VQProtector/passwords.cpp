#include "passwords.h"

#include <cmath>
#include <ctime>

#include "platform/os/secret_hash.h"
#include "sdk/name_key.h"

namespace protector {

namespace {
constexpr int32_t kNarrowText = 7;
constexpr int32_t kWideText = 8;
}  // namespace

std::string HashPassword(const std::u16string& password) {
    return kestrola::os::hashSecret(password);
}

bool IsHash(const std::string& entry) {
    return kestrola::os::isSecretHash(entry);
}

bool VerifyHash(const std::string& hash, const std::u16string& typed) {
    return kestrola::os::verifySecret(hash, std::u16string_view(typed));
}

VQPasswordMatch MatchPassword(const CVQVar& stored, const std::u16string& typed) {
    if (!stored.Exists()) return VQPasswordMatch::No;
    const int32_t kind = stored.GetKind() & 0xFF;
    if (kind == kNarrowText || kind == kWideText)
        return VerifyHash(stored.GetString().c_str(), typed) ? VQPasswordMatch::Yes
                                                             : VQPasswordMatch::No;
    // An older table's name key; -1 (locked) and 0 never match a typed text.
    const int32_t key = stored;
    if (key == -1 || key == 0) return VQPasswordMatch::No;
    return static_cast<int32_t>(GetHashW(typed.c_str(), 1)) == key ? VQPasswordMatch::OldKey
                                                                   : VQPasswordMatch::No;
}

int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

bool LockOutRuns(const CVQVar& account) {
    const CVQVar until = account["LockedUntil"];
    if (!until.Exists()) return false;
    const int32_t kind = until.GetKind() & 0xFF;
    const double end = until.Get(0.0);
    // Compared as a number, never converted: an end that is no finite number
    // ("nan" is neither before nor after now) locks.
    return (kind != VQ_INT && kind != VQ_DOUBLE) || !std::isfinite(end) ||
           !(end <= static_cast<double>(Now()));
}

bool IsLocked(const CVQVar& account) {
    return static_cast<int32_t>(account["Password"]) == -1 || LockOutRuns(account);
}

}  // namespace protector
