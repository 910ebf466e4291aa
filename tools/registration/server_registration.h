#pragma once
// The server registration program VQInit: registers every server library
// found in the folder "REGISTER" beside it and its sub-folders into the class
// registry. Libraries are loaded and run, so the folder (and each sub-folder)
// must be one that only its owner can write; anything else is refused.

#include <filesystem>
#include <functional>
#include <string>

#include "platform/com/hresult.h"

namespace kestrola::registration {

// Whether the folder and every folder above it is writable by its owner only
// (owner this user or root; a sticky shared folder like /tmp does not count).
bool OnlyOwnerCanWrite(const std::filesystem::path& folder);

struct RegisterReport {
    int registered = 0;
    int failed = 0;
    bool refused = false;  // the folder can be written by others
};

// Registers each ".so", ".dll" and ".ocx" below folder/REGISTER with its
// folder as the current directory while it runs. tell receives one text per
// file when given ("The <%s> was register successfully." or
// "Register error <0x%08X> for <%s>.").
RegisterReport RegisterServers(const std::filesystem::path& programFolder,
                               const std::function<void(const std::string&)>& tell = {});

// Starts VQInit in the program folder and waits at most 5 seconds for it.
int RunRegistration(const std::filesystem::path& programFolder);

}  // namespace kestrola::registration
