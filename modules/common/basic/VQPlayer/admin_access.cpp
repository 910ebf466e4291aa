// The administrator access of the main menu ("Configuration", "Service
// mode"). No access text is built in or kept in clear: a typed text is asked
// of the user-rights interface first (general call 44 in its check mode) and
// otherwise compared with a salted hash held in the module's settings; either
// way the typed text is removed from the tree at once.

#include <sodium.h>

#include <string>

#include "declare.h"

namespace {

// The setting: crypto_pwhash_str of the access text in lower case, so the
// comparison ignores letter case as the menu always did.
CVQVar HashSetting(CVQStatus* ctx) {
    return Own(Cfg(ctx), "Setup")["AccessHash"];
}

std::string Folded(const char* text) {
    std::string folded = text;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// The user-rights interface answers 4 for the service password given alone.
bool RightsAccept(const std::string& text, CVQStatus* ctx) {
    return RootCall(VQR_USER_LEVEL, ctx, 0, 1, nullptr, const_cast<char*>(text.c_str())) == 4;
}

}  // namespace

std::string CVQAdminAccess::HashAccessText(const char* text, bool fastForTests) {
    if (sodium_init() < 0 || !text) return {};
    const std::string folded = Folded(text);
    char hash[crypto_pwhash_STRBYTES];
    const auto ops = fastForTests ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const auto mem = fastForTests ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str(hash, folded.c_str(), folded.size(), ops, mem) != 0) return {};
    return hash;
}

void CVQAdminAccess::TakeTypedText(const CVQVar& node, CVQStatus* ctx) {
    if (!node.Exists()) return;
    std::string typed = node.GetString().c_str();
    node.Remove(1);
    if (typed.empty()) return;
    bool granted = RightsAccept(typed, ctx);
    if (!granted && sodium_init() >= 0) {
        const std::string hash = HashSetting(ctx).GetString().c_str();
        const std::string folded = Folded(typed.c_str());
        granted = !hash.empty() &&
                  crypto_pwhash_str_verify(hash.c_str(), folded.c_str(), folded.size()) == 0;
        sodium_memzero(const_cast<char*>(folded.data()), folded.size());
    }
    sodium_memzero(typed.data(), typed.size());
    // A wrong text withdraws an earlier grant: the gate follows the last text typed.
    m_bGranted = granted;
}
