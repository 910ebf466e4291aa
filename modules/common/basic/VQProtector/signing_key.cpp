/*
 * Makes, seals and reopens an Ed25519 signing key with libsodium. Generate and Unseal both go
 * through Allocate, which drops the key held before and takes guarded memory for the new secret.
 * Seal encrypts the key's seed under a password and returns hex; Unseal reverses this and rebuilds
 * both halves, so the two must agree on one byte layout.
 */
#include "signing_key.h"

#include <vector>

namespace protector {

namespace {

// Salt, nonce, authentication tag and seed: 16 + 24 + 16 + 32 = 88 bytes, or 176 hex digits.
constexpr size_t kSealBytes = crypto_pwhash_SALTBYTES + crypto_secretbox_NONCEBYTES +
                              crypto_secretbox_MACBYTES + crypto_sign_SEEDBYTES;

std::string Hex(const unsigned char* bytes, size_t n) {
    // sodium_bin2hex also writes a terminating zero, so the buffer has one character more, which
    // pop_back drops again.
    std::string text(n * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes, n);
    text.pop_back();
    return text;
}

bool BoxKey(unsigned char* key, const std::string& password, const unsigned char* salt) {
    // Seal and Unseal must derive the same key, so with other limits or another algorithm the
    // existing seals would no longer open.
    return crypto_pwhash(key, crypto_secretbox_KEYBYTES, password.data(), password.size(), salt,
                         crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                         crypto_pwhash_ALG_ARGON2ID13) == 0;
}

}  // namespace

std::string CVQSigningKey::PublicHex() const {
    return Hex(m_Public.data(), m_Public.size());
}

void CVQSigningKey::Clear() {
    if (m_pSecret) sodium_free(m_pSecret);
    m_pSecret = nullptr;
    m_Public.fill(0);
}

bool CVQSigningKey::Allocate() {
    Clear();
    // sodium_init gives 1 when the library is already initialised, so only a negative result is a
    // failure.
    if (sodium_init() < 0) return false;
    m_pSecret = static_cast<unsigned char*>(sodium_malloc(crypto_sign_SECRETKEYBYTES));
    return m_pSecret != nullptr;
}

bool CVQSigningKey::Generate() {
    if (!Allocate()) return false;
    crypto_sign_keypair(m_Public.data(), m_pSecret);
    return true;
}

std::string CVQSigningKey::Seal(const std::string& password) const {
    if (!m_pSecret) return {};
    std::vector<unsigned char> seal(kSealBytes);
    unsigned char* salt = seal.data();
    unsigned char* nonce = salt + crypto_pwhash_SALTBYTES;
    unsigned char* box = nonce + crypto_secretbox_NONCEBYTES;
    randombytes_buf(salt, crypto_pwhash_SALTBYTES);
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    unsigned char key[crypto_secretbox_KEYBYTES];
    unsigned char seed[crypto_sign_SEEDBYTES];
    // The 32-byte seed is enough to seal, since crypto_sign_seed_keypair computes both halves from
    // it again.
    crypto_sign_ed25519_sk_to_seed(seed, m_pSecret);
    const bool ok = BoxKey(key, password, salt) &&
                    crypto_secretbox_easy(box, seed, sizeof seed, nonce, key) == 0;
    sodium_memzero(key, sizeof key);
    sodium_memzero(seed, sizeof seed);
    return ok ? Hex(seal.data(), seal.size()) : std::string();
}

bool CVQSigningKey::Unseal(const std::string& sealHex, const std::string& password) {
    std::vector<unsigned char> seal(kSealBytes);
    size_t length = 0;
    if (sodium_hex2bin(seal.data(), seal.size(), sealHex.c_str(), sealHex.size(), nullptr, &length,
                       nullptr) != 0 ||
        length != kSealBytes || !Allocate())
        return false;
    const unsigned char* salt = seal.data();
    const unsigned char* nonce = salt + crypto_pwhash_SALTBYTES;
    const unsigned char* box = nonce + crypto_secretbox_NONCEBYTES;
    unsigned char key[crypto_secretbox_KEYBYTES];
    unsigned char seed[crypto_sign_SEEDBYTES];
    const bool ok = BoxKey(key, password, salt) &&
                    crypto_secretbox_open_easy(seed, box, crypto_secretbox_MACBYTES + sizeof seed,
                                               nonce, key) == 0;
    sodium_memzero(key, sizeof key);
    if (ok) crypto_sign_seed_keypair(m_Public.data(), m_pSecret, seed);
    sodium_memzero(seed, sizeof seed);
    // Allocate has already set m_pSecret, and Has() tests just that pointer, so a failed unseal
    // would otherwise pass for a loaded key.
    if (!ok) Clear();
    return ok;
}

}  // namespace protector
