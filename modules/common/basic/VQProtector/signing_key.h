#pragma once
// An application account's own signing key (Ed25519). Its secret half is
// kept only sealed with the account's password (Argon2id, then an
// authenticated secret box) beside the public half in the account's entry of
// the protected settings, so that no other account can sign with it and
// every account can verify with the public half. Unsealed at log-in, the
// secret stays in guarded memory for the session.

#include <sodium.h>

#include <array>
#include <string>

namespace protector {

class CVQSigningKey {
public:
    CVQSigningKey() = default;
    ~CVQSigningKey() { Clear(); }
    CVQSigningKey(const CVQSigningKey&) = delete;
    CVQSigningKey& operator=(const CVQSigningKey&) = delete;

    bool Has() const { return m_pSecret != nullptr; }
    const unsigned char* Secret() const { return m_pSecret; }
    const std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>& Public() const { return m_Public; }
    std::string PublicHex() const;

    void Clear();
    bool Generate();
    // The key sealed with the password, as hex (salt, nonce, box).
    std::string Seal(const std::string& password) const;
    // False, and no key, when the password or the seal is wrong.
    bool Unseal(const std::string& sealHex, const std::string& password);

private:
    bool Allocate();

    unsigned char* m_pSecret = nullptr;  // crypto_sign_SECRETKEYBYTES in sodium's guarded memory
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> m_Public{};
};

}  // namespace protector
