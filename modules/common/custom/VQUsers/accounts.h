#pragma once
// Account records and their passwords. A password is kept as an Argon2id
// string (libsodium's crypto_pwhash_str) of its UTF-8 form, letter case kept;
// verification is the library's constant-time comparison.

#include <cstdint>
#include <string>

#include "sdk/vq_secret.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

namespace users {

CVQVar Setup(CVQStatus* ctx);   // "Setup" / "Users"
CVQVar Table(CVQStatus* ctx);   // "Setup" / "Users" / "Table"
CVQVar Locals(CVQStatus* ctx);  // "Locals" / module key
CVQVar Account(const char16_t* name, CVQStatus* ctx);
bool HasAccount(const char16_t* name, CVQStatus* ctx);

std::string HashPassword(const std::u16string& password);
bool IsHash(const std::string& entry);
// An account accepts only a typed text that verifies against its hash; an
// entry that is no hash (a plain text written after the migration) accepts nothing.
bool Accepts(const CVQVar& account, const char16_t* typed);
void SetPassword(const CVQVar& account, const std::u16string& password);

// Replaces every plain-text "Password" of a table written before by its hash,
// once; the mark "Hashed" then makes plain entries refused for good.
int32_t MigrateTable(CVQStatus* ctx);

}  // namespace users

namespace users {
// The built-in accounts of the main program log in here only with a secret
// that the main program verifies against its hash settings; without them
// they are refused.
bool BuiltInAccepts(int32_t answer, const char16_t* name, const char16_t* typed, CVQStatus* ctx);
}  // namespace users
