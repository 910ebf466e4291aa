#pragma once
// The installation's Protection.ini, read strictly. Only a well-formed file
// saying Required=0, or no file at all, means an unprotected installation: a
// file that cannot be read, is damaged or says anything it should not is
// refused with its reason, so that no damage ever reads as "not required".
//
//   [Protection]
//   Required=1
//   SuperUserHash=$argon2id$...
//   ServiceHash=$argon2id$...
//   StoreFolder=/var/lib/kestrola/protected   (the protected store's folder)

#include <filesystem>
#include <string>

struct VQProtectionFile {
    bool present = false;   // the installation has a Protection.ini
    bool required = false;  // a well-formed Required=1
    std::string superUserHash;
    std::string serviceHash;
    std::string storeFolder;
    std::string problem;  // empty when the file is well-formed or absent

    bool Usable() const { return problem.empty(); }
};

// Reads <installRoot>/Protection.ini (the name in any case).
VQProtectionFile VQReadProtectionFile(const std::filesystem::path& installRoot);

// The same rules on the text of a file named `file` in the reasons.
VQProtectionFile VQParseProtectionText(const std::string& text);
