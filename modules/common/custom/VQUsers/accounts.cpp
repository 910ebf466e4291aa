#include "accounts.h"

#include <sodium.h>

#include <cstdio>

#include "platform/os/secret_hash.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_module.h"
#include "users.h"

namespace users {

namespace {

constexpr int32_t kNarrowText = 7;

std::string Utf8(const char16_t* text) {
    return text ? kestrola::os::utf16ToUtf8(text) : std::string();
}

bool Verify(const std::string& hash, const char16_t* typed) {
    return typed && kestrola::os::verifySecret(hash, std::u16string_view(typed));
}

}  // namespace

CVQVar Setup(CVQStatus* ctx) {
    return (*ctx->m_pConfigVars)["Setup"]["Users"];
}
CVQVar Table(CVQStatus* ctx) {
    return Setup(ctx)["Table"];
}
CVQVar Locals(CVQStatus* ctx) {
    return ::Locals(ctx, UsersKey());
}
CVQVar Account(const char16_t* name, CVQStatus* ctx) {
    return Table(ctx)[GetHashW(name ? name : u"")];
}
bool HasAccount(const char16_t* name, CVQStatus* ctx) {
    return name && Account(name, ctx).Exists();
}

std::string HashPassword(const std::u16string& password) {
    return kestrola::os::hashSecret(password);
}

bool IsHash(const std::string& entry) {
    return kestrola::os::isSecretHash(entry);
}

bool Accepts(const CVQVar& account, const char16_t* typed) {
    if (!account.Exists()) return false;
    return Verify(account["Password"].GetString().c_str(), typed);
}

void SetPassword(const CVQVar& account, const std::u16string& password) {
    // A failed hash leaves an entry that accepts nothing rather than a clear text.
    account["Password"] = HashPassword(password).c_str();
}

int32_t MigrateTable(CVQStatus* ctx) {
    const CVQVar setup = Setup(ctx);
    if (static_cast<int32_t>(setup["Hashed"]) == 1) return 0;
    const CVQVar table = Table(ctx);
    int32_t migrated = 0;
    for (int32_t i = 0, n = table.GetSize(); i < n; ++i) {
        const CVQVar password = table[i]["Password"];
        if (IsHash(password.GetString().c_str())) continue;
        // Older tables may hold the text narrow or wide.
        std::u16string plain = (password.GetKind() & 0xFF) == kNarrowText
                                   ? kestrola::os::cp1252ToUtf16(password.GetString().c_str())
                                   : std::u16string(password.GetWString().c_str());
        password = HashPassword(plain).c_str();
        sodium_memzero(plain.data(), plain.size() * sizeof(char16_t));
        ++migrated;
    }
    setup["Hashed"] = 1;
    return migrated;
}

bool BuiltInAccepts(int32_t answer, const char16_t* name, const char16_t* typed, CVQStatus* ctx) {
    if ((answer != 1 && answer != 2) || !name) return false;
    // The main program holds the built-in accounts' hashes and verifies the secret.
    const std::string who = kestrola::os::utf16ToCp1252(name);
    std::string secret = Utf8(typed);
    const int32_t verified = UsersRoot()->RootCall(
        VQR_USER_LEVEL, ctx, 0, 1, const_cast<char*>(who.c_str()), secret.data(), nullptr, nullptr);
    sodium_memzero(secret.data(), secret.size());
    return verified == (answer == 1 ? 1 : 6);
}

}  // namespace users
