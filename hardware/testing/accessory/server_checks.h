#pragma once
// The checks both accessory servers pass: created by either ProgID from the
// staged install tree for a new user, and registered and unregistered with
// the entries of their class. For the components' test programs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/com/class_registry.h"
#include "platform/com/guid.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/testing/scratch_folder.h"

namespace kestrola::hw_testing {

struct AccessoryServer {
    std::filesystem::path library;
    const char16_t* progId;  // versioned
    const char16_t* independentProgId;
    kestrola::com::CLSID clsid;
    const char16_t* threadingModel;
    kestrola::com::IID deviceInterface;
};

inline void CheckStagedCreation(const AccessoryServer& server,
                                const kestrola::testing::ScratchFolder& scratch) {
    namespace os = kestrola::os;
    os::setInstallRoot(KESTROLA_STAGE_DIR);
    os::resetRegistryForTests(scratch / "user", std::filesystem::path(KESTROLA_STAGE_DIR) / "REGISTRY");
    kestrola::com::ClassRegistry::instance().resetForTests();
    for (const char16_t* progId : {server.progId, server.independentProgId}) {
        kestrola::com::CLSID clsid;
        ASSERT_EQ(kestrola::com::CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, server.clsid);
        void* device = nullptr;
        ASSERT_EQ(kestrola::com::createInstanceByName(progId, server.deviceInterface, &device), S_OK);
        static_cast<kestrola::com::IUnknown*>(device)->Release();
    }
}

inline void CheckRegistration(const AccessoryServer& server,
                              const kestrola::testing::ScratchFolder& scratch) {
    namespace os = kestrola::os;
    using kestrola::com::ClassRegistry;
    os::setInstallRoot(scratch / "install");
    os::resetRegistryForTests(scratch / "user2", scratch / "no-manifest");
    ClassRegistry::instance().resetForTests();
    ClassRegistry::instance().addTrustedFolder(server.library.parent_path());
    ASSERT_EQ(ClassRegistry::instance().registerServer(server.library), S_OK);
    const std::u16string classKey = u"CLSID\\" + kestrola::com::guidToU16String(server.clsid);
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, classKey + u"\\InprocServer32", u"ThreadingModel"),
              server.threadingModel);
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, classKey + u"\\ProgID", u""), server.progId);
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, std::u16string(server.independentProgId) + u"\\CurVer", u""),
              server.progId);
    ASSERT_EQ(ClassRegistry::instance().unregisterServer(server.library), S_OK);
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT, classKey, u""));
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT, server.progId, u""));
    ClassRegistry::instance().resetForTests();
}

}  // namespace kestrola::hw_testing
