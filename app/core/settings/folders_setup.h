#pragma once
// The folders every other part builds its file names on, fixed once at
// start-up from the program file's place and the parameter-set letter. Each
// ends with a separator; sub-paths are appended in the install tree's own
// spelling ("PARAMETERS\COMMON\") and the folder map resolves them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "sdk/vq_app_flags.h"

class CVQRunner;

struct VQFolderSetup {
    std::filesystem::path programFile;  // the running executable
    uint32_t startFlags = 0;
    char16_t paramSet = 0;  // parameter-set letter, 0 for none
    // The file-type registration check: (force) -> notice text, empty when none.
    std::function<std::u16string(bool force)> registrationCheck;
};

struct VQFolders {
    std::u16string base, program, common, interfaceFolder, acquisition, temp;
};

// The folders of a program file and letter; the temporary folder is the
// user's private one followed by "Kestrola6/".
VQFolders ComputeFolders(const std::filesystem::path& programFile, char16_t paramSet);

// Sets the runner's folders, makes the temporary folder and (unless
// VQSF_MULTI or VQSF_NO_MAIN_LOOP) deletes the files an earlier run left in
// it, then runs the registration check unless VQSF_NO_REGISTER. Returns the
// check's notice.
std::u16string SetupFolders(CVQRunner& runner, const VQFolderSetup& setup);

// Deletes the regular files we own below folder (never through a link);
// false when one of them could not be deleted.
bool ClearTempFolder(const std::filesystem::path& folder);
