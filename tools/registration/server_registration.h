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

// Registers each ".so", ".dll" and ".ocx" (any case) below folder/REGISTER
// with its folder as the current directory while it runs; entries whose
// name begins with a point are passed over, folders included. A file that
// does not load, or has no DllRegisterServer, passes silently. tell
// receives one text per registration call when given, with the file's full
// path: "The <%s> was register successfully." for a result of 0, else
// "Register error <0x%08X> for <%s>.".
RegisterReport RegisterServers(const std::filesystem::path& programFolder,
                               const std::function<void(const std::string&)>& tell = {});

// VQInit's message mode: the whole command line after the program's name is
// "Message" or "-Message", in any case.
bool TellsFromCommandLine(int argc, const char* const* argv);

// Starts VQInit in the program folder and waits at most 5 seconds for it.
int RunRegistration(const std::filesystem::path& programFolder);

}  // namespace kestrola::registration
