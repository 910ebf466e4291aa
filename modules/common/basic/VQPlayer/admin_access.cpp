// The administrator access of the main menu ("Configuration", "Service
// mode"). No access text is built in or kept in clear: a typed text is asked
// of the user-rights interface first (general call 44 in its check mode) and
// otherwise compared with a salted hash held in the module's settings; either
// way the typed text is removed from the tree at once.

#include <string>

#include "declare.h"
#include "platform/os/secret_hash.h"

namespace {

// The setting: the salted hash of the access text in lower case, so the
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
    if (!text) return {};
    return kestrola::os::hashSecret(std::string_view(Folded(text)),
                                    fastForTests ? kestrola::os::SecretCost::Least
                                                 : kestrola::os::SecretCost::Interactive);
}

void CVQAdminAccess::TakeTypedText(const CVQVar& node, CVQStatus* ctx) {
    if (!node.Exists()) return;
    std::string typed = node.GetString().c_str();
    node.Remove(1);
    if (typed.empty()) return;
    bool granted = RightsAccept(typed, ctx);
    if (!granted) {
        const std::string hash = HashSetting(ctx).GetString().c_str();
        std::string folded = Folded(typed.c_str());
        granted = kestrola::os::verifySecret(hash, std::string_view(folded));
        kestrola::os::wipeSecret(folded);
    }
    kestrola::os::wipeSecret(typed);
    // A wrong text withdraws an earlier grant: the gate follows the last text typed.
    m_bGranted = granted;
}
