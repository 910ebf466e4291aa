#pragma once
// A module server's registration test on scratch registry stores; the store
// and folders of the other tests come back when it goes.

#include <filesystem>
#include <string_view>

#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/testing/scratch_folder.h"

namespace kestrola::acquisition_testing {

class ServerRegistryScratch {
public:
    explicit ServerRegistryScratch(std::string_view prefix) : m_scratch(prefix) {}
    ~ServerRegistryScratch() {
        os::resetFolderMapForTests();
        os::resetRegistryForTests(m_user, m_manifest);
    }
    ServerRegistryScratch(const ServerRegistryScratch&) = delete;
    ServerRegistryScratch& operator=(const ServerRegistryScratch&) = delete;

    // The stage's manifest under an empty user store: what the build registered.
    void ReadStagedManifest(const std::filesystem::path& stage) {
        std::filesystem::create_directories(m_scratch.path() / "staged-user");
        os::resetRegistryForTests(m_scratch.path() / "staged-user", stage / "REGISTRY");
    }
    // Empty user and manifest stores and the install root at the stage: what
    // the module's own entries write and remove.
    void UseEmptyStores(const std::filesystem::path& stage) {
        std::filesystem::create_directories(m_scratch.path() / "user");
        std::filesystem::create_directories(m_scratch.path() / "manifest");
        os::resetRegistryForTests(m_scratch.path() / "user", m_scratch.path() / "manifest");
        os::setInstallRoot(stage);
    }

private:
    std::filesystem::path m_user = os::configFolder() / "registry";
    std::filesystem::path m_manifest = os::installRoot() / "REGISTRY";
    testing::ScratchFolder m_scratch;
};

}  // namespace kestrola::acquisition_testing
