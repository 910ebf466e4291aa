#pragma once
// Whether code may be loaded from a file: nobody but root and this user can
// have put it there or can swap it.

#include <filesystem>
#include <string>

namespace kestrola::os {

// True when the file is a regular file and it and every folder above it, up to
// and including `top` (the root folder when `top` is empty), belong to root or
// this user and are writable by nobody else. A root-owned folder open to all
// with the sticky bit (/tmp) is accepted: others may add files there but cannot
// rename or replace ours. `why` gets the reason for a refusal.
bool isTrustedFile(const std::filesystem::path& file, const std::filesystem::path& top = {},
                   std::string* why = nullptr);

}  // namespace kestrola::os
