#pragma once
// The folder map of a test: the install root and the user data folder in
// scratch folders of their own for the life of the object, and the map reset
// after it.

#include "platform/os/folders.h"
#include "platform/os/testing/scratch_folder.h"

namespace kestrola::os::testing {

struct ScratchFolderMap {
    ScratchFolderMap() {
        setInstallRoot(install.path());
        setUserDataFolderForTests(user.path());
    }
    ~ScratchFolderMap() { resetFolderMapForTests(); }
    ScratchFolderMap(const ScratchFolderMap&) = delete;
    ScratchFolderMap& operator=(const ScratchFolderMap&) = delete;

    kestrola::testing::ScratchFolder install;
    kestrola::testing::ScratchFolder user;
};

}  // namespace kestrola::os::testing
