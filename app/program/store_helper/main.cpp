// KestrolaStore: the one writer of a protected installation's store. The
// installer makes it owned by root with the set-user-ID bit (or by the
// installation's service account), so that the program, running as an
// ordinary user, changes the store only through it, and only as the rules of
// store_rules.h allow.
//
// Request on standard input:
//   KestrolaStore 1
//   session | write | check
//   <account name, UTF-8>
//   password <base64 of the UTF-8 password> | token <hex> | system | none
//   <byte count>
//   <the new store, in its ini form> (write only)
// Answer on standard output, one line: "OK", "OK <token>" (session), "OK
// <the account's secret fields>" (check, see store_secrets.h) or "REFUSED
// <reason>"; the exit status is 0 for OK.
//
// The password hashes are the helper's to read alone (store_secrets.h): the
// program proves a typed password with "check", which answers the proven
// account's own fields, and a new store it sends without them keeps those
// the store holds.

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "app/core/settings/protected_store.h"
#include "app/core/settings/protection_file.h"
#include "app/core/tree/tree_object.h"
#include "app/program/store_helper/store_request.h"
#include "app/program/store_helper/store_rules.h"
#include "app/program/store_helper/store_secrets.h"
#include "platform/os/base64.h"
#include "platform/os/secret_hash.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSessionSeconds = 12 * 3600;

using Request = VQStoreRequest;

int Answer(const std::string& line, bool ok) {
    std::printf("%s\n", line.c_str());
    return ok ? 0 : 1;
}

int Refuse(const std::string& why) {
    return Answer("REFUSED " + why, false);
}

// The install tree: the helper's own folder. A caller's variable names
// another only while the helper runs with the caller's own rights.
fs::path InstallRoot() {
    const char* chosen = std::getenv("KESTROLA_STORE_INSTALL");
    if (chosen && *chosen && ::getuid() == ::geteuid() && ::getgid() == ::getegid()) return chosen;
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path();
}

std::string Sha256Hex(const std::string& text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// The sessions of security administrators: the digest of each token, its
// account and when it ends, readable by the store's owner only.
fs::path SessionsFile(const VQStorePlace& place) {
    return place.folder / "sessions";
}

bool SessionValid(const VQStorePlace& place, const std::u16string& account,
                  const std::string& token) {
    std::ifstream in(SessionsFile(place));
    const std::string digest = Sha256Hex(token);
    const std::string name = kestrola::os::encodeBase64(kestrola::os::utf16ToUtf8(account));
    std::string d, n;
    long long until = 0;
    while (in >> d >> n >> until)
        if (d == digest && n == name && until > std::time(nullptr)) return true;
    return false;
}

// Replaces a file of the store's folder in one step, readable as given.
bool ReplaceFile(const fs::path& target, const std::string& bytes, mode_t mode) {
    const fs::path temp = target.string() + ".new";
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0 &&
              ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
              ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    if (ok) {
        const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
    return ok;
}

// The system account of the process that called the helper.
std::u16string CallingSystemAccount() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_name ? kestrola::os::utf8ToUtf16(entry->pw_name) : std::u16string();
}

// The typed password against the account's: a hash, or the name key an
// older table held (-1 and 0 match nothing).
bool PasswordMatches(const CVQVar& stored, const std::u16string& typed) {
    const int32_t kind = stored.GetKind() & 0xFF;
    if (kind == VQ_TEXT || kind == VQ_WTEXT)
        return kestrola::os::verifySecret(stored.GetString().c_str(), typed);
    const int32_t key = stored.Get(0);
    return kind == VQ_INT && key != -1 && key != 0 &&
           static_cast<int32_t>(GetHashW(typed.c_str(), 1)) == key;
}

bool PasswordProven(const CVQVar& account, const Request& request) {
    if (request.proofKind != "password" || !account.Exists()) return false;
    std::u16string typed = kestrola::os::utf8ToUtf16(kestrola::os::decodeBase64(request.proof));
    const bool proven =
        !VQLockedAt(account, std::time(nullptr)) && PasswordMatches(account["Password"], typed);
    sodium_memzero(typed.data(), typed.size() * sizeof(char16_t));
    return proven;
}

int CheckPassword(const CVQVar& store, const Request& request) {
    const CVQVar account = VQStoreAccount(store, request.account);
    if (!PasswordProven(account, request)) return Refuse("the name or password is wrong");
    return Answer("OK " + VQSecretsLine(account), true);
}

int OpenSession(const VQStorePlace& place, const CVQVar& store, const Request& request) {
    const CVQVar account = VQStoreAccount(store, request.account);
    if (!VQIsSecurityAdministrator(account) || !PasswordProven(account, request))
        return Refuse("the name or password of a security administrator is wrong");
    unsigned char random[32];
    randombytes_buf(random, sizeof random);
    char token[2 * sizeof random + 1];
    sodium_bin2hex(token, sizeof token, random, sizeof random);
    std::ifstream in(SessionsFile(place));
    std::ostringstream kept;
    std::string d, n;
    long long until = 0;
    while (in >> d >> n >> until)
        if (until > std::time(nullptr)) kept << d << ' ' << n << ' ' << until << '\n';
    kept << Sha256Hex(token) << ' '
         << kestrola::os::encodeBase64(kestrola::os::utf16ToUtf8(request.account)) << ' '
         << static_cast<long long>(std::time(nullptr)) + kSessionSeconds << '\n';
    if (!ReplaceFile(SessionsFile(place), kept.str(), 0600))
        return Refuse("the session cannot be recorded");
    return Answer(std::string("OK ") + token, true);
}

// Writes the new store: its secret fields to the secrets file, the rest,
// which every user reads, to the store.
bool WriteSplit(const VQStorePlace& place, const CVQVar& next) {
    CVQTree scratch, secret;
    const CVQVar open = VQStoreNode(scratch), secrets = VQStoreNode(secret);
    open.CopyFrom(next);
    VQSplitSecrets(open, secrets);
    return ReplaceFile(VQStoreSecretsFile(place), VQStoreText(secrets), 0600) &&
           ReplaceFile(place.file, VQStoreText(open), 0644);
}

int WriteStore(const VQStorePlace& place, const CVQVar& current, const Request& request) {
    CVQTree incoming;
    const CVQVar next = VQStoreNode(incoming);
    if (!VQReadStoreText(request.body, incoming))
        return Refuse("the new store does not read as one");
    {
        // The program never reads the secret fields of other accounts: it
        // sends what it holds, and the rest stays as stored.
        CVQTree scratch;
        const CVQVar held = scratch.Root()["Held"], secrets = scratch.Root()["Secrets"];
        held.CopyFrom(current);
        VQSplitSecrets(held, secrets);
        VQKeepPasswordHistory(current, next);
        VQMergeSecrets(secrets, next, true);
    }
    const CVQVar account = VQStoreAccount(current, request.account);
    VQStoreCaller caller = VQStoreCaller::Anyone;
    if (request.proofKind == "token" && VQIsSecurityAdministrator(account) &&
        SessionValid(place, request.account, request.proof))
        caller = VQStoreCaller::SecurityAdministrator;
    else if (PasswordProven(account, request))
        caller = VQStoreCaller::AccountOwner;
    else if (request.proofKind == "system" && request.account == CallingSystemAccount())
        caller = VQStoreCaller::SystemAccountOwner;
    else if (request.proofKind != "none")
        return Refuse("the name, password or session given is wrong");
    std::string refusal = VQStoreValueRefusal(next);
    if (refusal.empty())
        refusal = VQStoreChangeRefusal(current, next, caller, request.account, std::time(nullptr));
    if (!refusal.empty()) return Refuse(refusal);
    if (!WriteSplit(place, next)) return Refuse("the store cannot be written");
    return Answer("OK", true);
}

}  // namespace

int main() {
    if (sodium_init() < 0) return Refuse("the cryptographic library does not start");
    Request request;
    std::string why;
    if (!VQReadStoreRequest(std::cin, request, why)) return Refuse(why);
    const VQProtectionFile protection = VQReadProtectionFile(InstallRoot());
    if (!protection.Usable()) return Refuse(protection.problem);
    if (!protection.required) return Refuse("this installation is not protected");
    const VQStorePlace place = VQProtectedStorePlace(InstallRoot(), protection.storeFolder);
    std::string problem = VQCheckProtectedStore(place);
    if (problem.empty()) problem = VQCheckStoreSecrets(place);
    if (!problem.empty()) return Refuse(problem);
    CVQTree stored, secret;
    const CVQVar current = VQStoreNode(stored);
    if (!VQReadStoreFile(place.file, stored)) return Refuse("the store does not read");
    if (!VQReadStoreSecrets(VQStoreSecretsFile(place), secret))
        return Refuse("the password store does not read");
    VQMergeSecrets(VQStoreNode(secret), current, false);
    if (request.verb == "check") return CheckPassword(current, request);
    if (request.verb == "session") return OpenSession(place, current, request);
    if (request.verb == "write") return WriteStore(place, current, request);
    return Refuse("the request asks for \"" + request.verb + "\"");
}
