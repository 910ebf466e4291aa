// The access level of the configuration menu: from the application flags
// and the code typed into the menu's (masked) password field. The five codes
// are settings of the module, held as salted hashes in
// Setup/<module key>/AccessCodes/<level>, never in clear; the typed text
// stays in the transient "Temp" branch of the parameters. The level is
// recomputed whenever the typed text changes, and every command checks it
// again, so a command replayed by its key cannot run above its level.
// A code set up or withdrawn counts at the next build.

#include <string>

#include "platform/os/secret_hash.h"
#include "service.h"

namespace service {

namespace {

CVQVar PasswordNode(CVQStatus* ctx) { return OwnParams(ctx)["Temp"]["Password"]; }
CVQVar CodesNode(CVQStatus* ctx) { return Cfg(ctx)["Setup"][OwnKey()]["AccessCodes"]; }

// The stored hashes of the codes, one line each: what the level depends on
// besides the typed text.
std::string CodesText(CVQStatus* ctx) {
    const CVQVar codes = CodesNode(ctx);
    std::string text;
    for (int32_t n = kLevelService; n <= kLevelRemoteLimited; ++n)
        text += std::string(codes[n].GetString().c_str()) + '\n';
    return text;
}

std::string Folded(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The first level whose code matches the typed text, or 0.
int32_t LevelOfCode(const std::string& typed, CVQStatus* ctx) {
    if (typed.empty()) return kLevelNone;
    std::string folded = Folded(typed);
    const CVQVar codes = CodesNode(ctx);
    int32_t level = kLevelNone;
    for (int32_t n = kLevelService; n <= kLevelRemoteLimited && level == kLevelNone; ++n) {
        const std::string hash = codes[n].GetString().c_str();
        if (!hash.empty() && kestrola::os::verifySecret(hash, std::string_view(folded))) level = n;
    }
    kestrola::os::wipeSecret(folded);
    return level;
}

}  // namespace

int32_t CVQManager::AccessLevelOf(CVQStatus* ctx) {
    const CVQVar password = PasswordNode(ctx);
    const int32_t stamp = password.Exists() ? password.GetStamp() : 0;
    std::string codes = CodesText(ctx);
    if (stamp != m_nPasswordStamp || codes != m_CodesSeen) {
        std::string typed = password.GetString().c_str();
        m_nPasswordLevel = LevelOfCode(typed, ctx);
        kestrola::os::wipeSecret(typed);
        m_nPasswordStamp = stamp;
        m_CodesSeen = std::move(codes);
    }
    if (m_nPasswordLevel != kLevelNone) return m_nPasswordLevel;
    return (AppFlags(ctx) & (0x4000 | 0x10000)) ? kLevelRemoteLoad : kLevelNone;
}

bool CVQManager::Allowed(int32_t level, bool (*permits)(int32_t), const char* what, CVQStatus* ctx) {
    if (permits(level)) return true;
    ReportError(ctx, std::string("\"") + what +
                         "\" needs another service access level; nothing was done.");
    return false;
}

}  // namespace service
