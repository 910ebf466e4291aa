/*
 * Turns secrets into Argon2id strings with libsodium and checks typed text against them. The
 * UTF-16 overloads convert to UTF-8 and call the UTF-8 ones, so a hash made from either form
 * verifies against the other. Functions that hash, verify or draw random signs call sodium_init
 * first, which may be repeated without harm.
 */
#include "platform/os/secret_hash.h"

#include <sodium.h>

#include "platform/os/text.h"

namespace kestrola::os {

namespace {
constexpr std::string_view kPrefix = "$argon2id$";
}  // namespace

std::string hashSecret(std::string_view plainUtf8, SecretCost cost) {
    if (sodium_init() < 0) return {};
    const bool least = cost == SecretCost::Least;
    const auto ops = least ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const auto mem = least ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, plainUtf8.data(), plainUtf8.size(), ops, mem) != 0) return {};
    return hash;
}

std::string hashSecret(std::u16string_view plain, SecretCost cost) {
    std::string utf8 = utf16ToUtf8(plain);
    std::string hash = hashSecret(std::string_view(utf8), cost);
    wipeSecret(utf8);
    return hash;
}

std::string temporarySecret() {
    // No 0, O, 1 or I: 32 signs, 5 bits each.
    static constexpr char kSigns[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    static_assert(sizeof kSigns - 1 == 32);
    if (sodium_init() < 0) return {};
    std::string secret;
    for (int group = 0; group < 4; ++group) {
        if (group) secret += '-';
        // The index runs evenly from 0 to 31; the minus 1 keeps the array's terminating zero out
        // of the draw.
        for (int i = 0; i < 4; ++i) secret += kSigns[randombytes_uniform(sizeof kSigns - 1)];
    }
    return secret;
}

bool isSecretHash(std::string_view entry) {
    // substr shortens its count to what is there, so an entry shorter than the prefix compares
    // unequal instead of throwing.
    return entry.substr(0, kPrefix.size()) == kPrefix;
}

bool verifySecret(const std::string& hash, std::string_view typedUtf8) {
    if (!isSecretHash(hash) || sodium_init() < 0) return false;
    return crypto_pwhash_str_verify(hash.c_str(), typedUtf8.data(), typedUtf8.size()) == 0;
}

bool verifySecret(const std::string& hash, std::u16string_view typed) {
    std::string utf8 = utf16ToUtf8(typed);
    const bool ok = verifySecret(hash, std::string_view(utf8));
    wipeSecret(utf8);
    return ok;
}

void wipeSecret(std::string& secret) {
    if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
}

void wipeSecret(std::u16string& secret) {
    // The count is in bytes, not characters: 8 UTF-16 units are 16 bytes.
    if (!secret.empty()) sodium_memzero(secret.data(), secret.size() * sizeof(char16_t));
}

}  // namespace kestrola::os
