#pragma once
// The fixture of a server library's tests: no class loaded before or after
// each test, which picks its registry: a new user over the staged install
// tree and its manifest, or one holding nothing but what the test writes,
// with only the server's own folder trusted.

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "platform/com/class_registry.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace kestrola::hw::testing {

class ServerRegistryTest : public ::testing::Test {
protected:
    // `server`: the library an empty registry trusts the folder of.
    explicit ServerRegistryTest(std::filesystem::path server = {}) : server_(std::move(server)) {}

    void SetUp() override { com::ClassRegistry::instance().resetForTests(); }
    void TearDown() override {
        library_.close();
        com::ClassRegistry::instance().resetForTests();
        os::resetFolderMapForTests();
    }
    void useStagedTree() {
        const std::filesystem::path stage = KESTROLA_STAGE_DIR;
        os::setInstallRoot(stage);
        os::resetRegistryForTests(scratch_ / "user", stage / "REGISTRY");
    }
    void useEmptyRegistry() {
        os::setInstallRoot(scratch_ / "install");
        os::resetRegistryForTests(scratch_ / "user", scratch_ / "no-manifest");
        com::ClassRegistry::instance().addTrustedFolder(server_.parent_path());
    }

    // Opens the server library itself (until the test ends) and takes its
    // class-object exports.
    void openClassExports() {
        ASSERT_TRUE(library_.open(server_)) << library_.lastError();
        getClassObject = library_.function<HRESULT (*)(const com::GUID&, const com::GUID&, void**)>(
            "DllGetClassObject");
        canUnloadNow = library_.function<HRESULT (*)()>("DllCanUnloadNow");
        ASSERT_TRUE(getClassObject && canUnloadNow);
    }
    // Another export of the library openClassExports opened; null without it.
    template <class Function>
    Function serverExport(const char* name) {
        return library_.function<Function>(name);
    }

    const std::filesystem::path server_;
    os::testing::ScratchFolder scratch_;
    HRESULT (*getClassObject)(const com::GUID&, const com::GUID&, void**) = nullptr;
    HRESULT (*canUnloadNow)() = nullptr;

private:
    os::DynamicLibrary library_;
};

}  // namespace kestrola::hw::testing
