#pragma once
// The folders the translation tests run in: the test data's language files
// as the install tree, a fresh user folder under `scratch`, no cached ini
// files or tree state left from an earlier test.

#include <filesystem>

#include "app/core/tree/tree_state.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"

inline void VQStartTranslationScratch(const std::filesystem::path& scratch) {
    std::filesystem::remove_all(scratch);
    kestrola::os::resetFolderMapForTests();
    kestrola::os::clearIniCacheForTests();
    kestrola::os::setInstallRoot(KESTROLA_TEST_DATA_DIR);
    kestrola::os::setUserDataFolderForTests(scratch / "user");
    ResetTreeStateForTests();
}

inline void VQEndTranslationScratch(const std::filesystem::path& scratch) {
    kestrola::os::resetFolderMapForTests();
    std::filesystem::remove_all(scratch);
}
