// The laser server: created by ProgID from the staged tree, and its
// registration.

#include <gtest/gtest.h>

#include "hardware/QVLaser/laser_interface.h"
#include "hardware/testing/accessory/server_checks.h"
#include "platform/os/text.h"

namespace {

// The fields are filled by position: library path, versioned ProgID, independent ProgID, class id,
// threading model, device interface, description and type library id. Several are plain strings,
// so two swapped entries would still compile.
const kestrola::hw_testing::AccessoryServer kServer{
    KESTROLA_LASER_SERVER, u"QVLaser.QVLaserInterface.1", u"QVLaser.QVLaserInterface",
    QVLASERLib::CLSID_QVLaserInterface, u"Apartment", QVSYSTEMLIBLib::IQVLaserReqd::iid,
    u"QVLaserInterface Class", u"{7445DA60-09CE-472D-ADE3-F357F8CF8F00}"};

TEST(LaserServerTest, ANewUserCreatesTheLaserByEitherProgId) {
    kestrola::testing::ScratchFolder scratch;
    kestrola::hw_testing::CheckStagedCreation(kServer, scratch);
}

TEST(LaserServerTest, RegistrationWritesTheClassAndUnregistrationRemovesIt) {
    kestrola::testing::ScratchFolder scratch;
    kestrola::hw_testing::CheckRegistration(kServer, scratch);
}

// Every entry of the class: the description under both ProgIDs and the
// class key, the ProgIDs' class and current version, the class key's
// subkeys; unregistration takes both ProgIDs and the class key away.
TEST(LaserServerTest, RegistrationWritesEveryEntryOfTheClassAndUnregistrationBothProgIds) {
    namespace os = kestrola::os;
    using kestrola::com::ClassRegistry;
    kestrola::testing::ScratchFolder scratch;
    os::setInstallRoot(scratch / "install");
    // The registry is redirected into the scratch folder before anything is registered, so the
    // entries checked below come from this test and not from earlier registrations.
    os::resetRegistryForTests(scratch / "user", scratch / "no-manifest");
    ClassRegistry::instance().resetForTests();
    // The server's folder is added after resetForTests, so that the reset cannot drop it again
    // before registerServer runs.
    ClassRegistry::instance().addTrustedFolder(kServer.library.parent_path());
    ASSERT_EQ(ClassRegistry::instance().registerServer(kServer.library), S_OK);
    const std::u16string clsid = kestrola::com::guidToU16String(kServer.clsid);
    const std::u16string classKey = u"CLSID\\" + clsid;
    const std::u16string description = u"QVLaserInterface Class";
    const std::u16string versioned = kServer.progId, independent = kServer.independentProgId;
    const auto value = [](const std::u16string& key, const char16_t* name = u"") {
        return os::regGetString(HKEY_CLASSES_ROOT, key, name).value_or(u"<none>");
    };
    EXPECT_EQ(value(versioned), description);
    EXPECT_EQ(value(versioned + u"\\CLSID"), clsid);
    EXPECT_EQ(value(independent), description);
    EXPECT_EQ(value(independent + u"\\CLSID"), clsid);
    // CurVer leads from the independent ProgID to the versioned one, so it holds the text
    // QVLaser.QVLaserInterface.1 and not the class id.
    EXPECT_EQ(value(independent + u"\\CurVer"), versioned);
    EXPECT_EQ(value(classKey), description);
    EXPECT_EQ(value(classKey + u"\\ProgID"), versioned);
    EXPECT_EQ(value(classKey + u"\\VersionIndependentProgID"), independent);
    EXPECT_EQ(value(classKey + u"\\TypeLib"), u"{7445DA60-09CE-472D-ADE3-F357F8CF8F00}");
    HKEY programmable{};
    // Programmable is checked for its presence as a key and not for a value, hence the opening
    // instead of a read.
    EXPECT_EQ(os::regOpenKey(HKEY_CLASSES_ROOT, (classKey + u"\\Programmable").c_str(), &programmable), ERROR_SUCCESS);
    if (programmable) os::regCloseKey(programmable);
    ASSERT_EQ(ClassRegistry::instance().unregisterServer(kServer.library), S_OK);
    for (const std::u16string& key : {versioned, independent, classKey}) {
        HKEY left{};
        EXPECT_NE(os::regOpenKey(HKEY_CLASSES_ROOT, key.c_str(), &left), ERROR_SUCCESS) << os::utf16ToUtf8(key);
        // A handle exists here just when the check above has failed, and it is closed so that a
        // failing run does not leak it.
        if (left) os::regCloseKey(left);
    }
    // The registry instance is shared by the whole process, so the folder and class added here are
    // cleared for the tests that follow.
    ClassRegistry::instance().resetForTests();
}

TEST(LaserServerTest, TheClassObjectServesOnlyItsClassAndTheLibraryUnloadsWithoutInstances) {
    kestrola::testing::ScratchFolder scratch;
    kestrola::hw_testing::CheckStagedCreation(kServer, scratch);
    kestrola::hw_testing::CheckClassObject(kServer);
}

// The inventory lists the library with the version of its device data.
TEST(LaserServerTest, TheLibraryCarriesTheVersionItsObjectsAnswer) {
    // The text must match KESTROLA_COMPONENT_VERSION in laser_server.cpp, so a new version has to
    // be entered in both places.
    kestrola::hw_testing::CheckVersionStamp(kServer, "3.8.1.12");
}

}  // namespace
