/*
 * Checks a password through PAM and looks up accounts and groups with the reentrant passwd and
 * group calls. PamAuthenticate lends Converse a pointer to the caller's password, and libpam calls
 * back into Converse while the PAM modules run. The lookups keep nothing between calls and report
 * failure as an empty or shorter result, not as an error.
 */
#include "system_logon.h"

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace protector {

namespace {

struct Conversation {
    const std::string* password;
};

// Answers every hidden prompt with the password; libpam frees the answers.
int Converse(int count, const struct pam_message** messages, struct pam_response** out,
             void* data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    // Zeroed memory matters: messages that are not prompts, such as notices, keep a null answer.
    auto* replies = static_cast<pam_response*>(std::calloc(count, sizeof(pam_response)));
    if (!replies) return PAM_BUF_ERR;
    const auto* conv = static_cast<const Conversation*>(data);
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF ||
            messages[i]->msg_style == PAM_PROMPT_ECHO_ON) {
            replies[i].resp = ::strdup(conv->password->c_str());
            if (!replies[i].resp) {
                // Nothing has reached libpam yet, so the answers made so far are freed here; free
                // accepts the null ones.
                for (int j = 0; j < i; ++j) std::free(replies[j].resp);
                std::free(replies);
                return PAM_BUF_ERR;
            }
        }
    }
    *out = replies;
    return PAM_SUCCESS;
}

}  // namespace

bool PamAuthenticate(const std::string& service, const std::string& user,
                     const std::string& password) {
    if (service.empty() || user.empty()) return false;
    Conversation data{&password};
    const pam_conv conv{Converse, &data};
    pam_handle_t* handle = nullptr;
    if (pam_start(service.c_str(), user.c_str(), &conv, &handle) != PAM_SUCCESS) return false;
    int rc = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    // A right password is not enough: an expired account, for instance, turns rc into a failure
    // here.
    if (rc == PAM_SUCCESS) rc = pam_acct_mgmt(handle, PAM_SILENT);
    pam_end(handle, rc);
    return rc == PAM_SUCCESS;
}

std::vector<std::string> AccountGroups(const std::string& user) {
    std::vector<std::string> names;
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwnam_r(user.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return names;
    // Capacity going in, number of groups coming out. With 100 groups the first call fails and
    // sets 100, and the second has room.
    int count = 64;
    std::vector<gid_t> groups(count);
    if (getgrouplist(user.c_str(), pw.pw_gid, groups.data(), &count) < 0) {
        groups.resize(count);
        if (getgrouplist(user.c_str(), pw.pw_gid, groups.data(), &count) < 0) return names;
    }
    // With 3 groups this drops the 61 unused zeros, which would otherwise be looked up as group 0.
    groups.resize(count);
    std::vector<char> gbuffer(65536);
    for (gid_t gid : groups) {
        group gr{};
        group* g = nullptr;
        if (getgrgid_r(gid, &gr, gbuffer.data(), gbuffer.size(), &g) == 0 && g)
            names.emplace_back(g->gr_name);
    }
    return names;
}

std::string SystemAccountName() {
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    // pw_name points into buffer, so it is copied into the returned string before buffer goes.
    if (getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

}  // namespace protector
