#pragma once
// Passwords and access texts are kept only as salted Argon2id hashes
// (libsodium's string form, which carries its own salt and costs).

#include <string>
#include <string_view>

namespace kestrola::os {

enum class SecretCost {
    Interactive,  // what a login waits for
    Least,        // the library's minimum: for tests only
};

// The hash of a UTF-8 secret; "" when the library cannot start or fails.
std::string hashSecret(std::string_view plainUtf8, SecretCost cost = SecretCost::Interactive);

// The same for a UTF-16 secret, converted to UTF-8 and the copy wiped.
std::string hashSecret(std::u16string_view plain, SecretCost cost = SecretCost::Interactive);

// Whether a stored entry is such a hash (and not an older plain key).
bool isSecretHash(std::string_view entry);

// Whether the typed UTF-8 secret gives the stored hash; false for anything
// that is not a hash.
bool verifySecret(const std::string& hash, std::string_view typedUtf8);
bool verifySecret(const std::string& hash, std::u16string_view typed);

// A password to hand out once (a temporary one): four groups of four of 32
// letters and digits that read apart, joined by "-", 80 random bits from
// the system's random source; "" when that fails.
std::string temporarySecret();

// Overwrites a secret's bytes in place (not optimised away).
void wipeSecret(std::string& secret);
void wipeSecret(std::u16string& secret);

}  // namespace kestrola::os
