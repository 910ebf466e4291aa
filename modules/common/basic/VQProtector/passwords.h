#pragma once
// Stored passwords: Argon2id strings (libsodium's crypto_pwhash_str) of the
// UTF-8 text with its letter case kept, verified in constant time. Tables
// written before held the 32-bit name key of the password; such an entry is
// accepted once by the old comparison and replaced by a hash at that log-in.

#include <cstdint>
#include <string>

#include "sdk/vq_secret.h"
#include "sdk/vq_tree.h"

namespace protector {

std::string HashPassword(const std::u16string& password);
bool IsHash(const std::string& entry);
bool VerifyHash(const std::string& hash, const std::u16string& typed);

enum class VQPasswordMatch { No, Yes, OldKey };
// Compares a typed password with an account's "Password" node.
VQPasswordMatch MatchPassword(const CVQVar& stored, const std::u16string& typed);

int64_t Now();

// A lock-out after too many bad log-ins runs until "LockedUntil"; one that
// holds no finite time runs.
bool LockOutRuns(const CVQVar& account);
// Locked by an administrator ("Password" -1) or after too many bad log-ins, until "LockedUntil".
bool IsLocked(const CVQVar& account);

}  // namespace protector
