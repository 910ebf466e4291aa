#pragma once
// Log-in with the system's own accounts: the password through PAM (service
// "Setup" / module key / "PamService", default "kestrola"), the level through
// the account's groups (getgrouplist), matched against the five mapped names.

#include <cstdint>
#include <string>
#include <vector>

namespace protector {

// True when PAM authenticates the account with the password and the account
// is valid (pam_acct_mgmt).
bool PamAuthenticate(const std::string& service, const std::string& user,
                     const std::string& password);

// The names of the account's groups, primary group first, as the system lists them.
std::vector<std::string> AccountGroups(const std::string& user);

// The name of the account running the program.
std::string SystemAccountName();

}  // namespace protector
