#pragma once
// Each test runs with its own registry store, folders and transport
// backends, so no test sees another's settings or the user's own.

#include <gtest/gtest.h>

#include "hardware/PortLink/gpib_driver.h"
#include "hardware/PortLink/usb_backend.h"
#include "platform/com/class_registry.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace kestrola::hw::testing {

class ScratchSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        os::setUserDataFolderForTests(scratch_ / "data");
        os::setConfigFolderForTests(scratch_ / "config");
        os::setInstallRoot(scratch_ / "install");
        os::resetRegistryForTests(scratch_ / "registry", scratch_ / "manifest");
    }
    void TearDown() override {
        installGpibDriver(nullptr);
        installUsbBackend({});
        com::ClassRegistry::instance().resetForTests();
        os::resetFolderMapForTests();
    }

    os::testing::ScratchFolder scratch_;
};

}  // namespace kestrola::hw::testing
