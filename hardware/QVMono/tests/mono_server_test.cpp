// The monochromator server: created by either ProgID from the staged tree,
// its registration, and the one event interface its objects offer.

#include <gtest/gtest.h>

#include "hardware/QVMono/monochromator.h"
#include "hardware/QVMono/tests/mono_test_world.h"
#include "hardware/testing/accessory/server_checks.h"
#include "platform/com/connection_point.h"

namespace {

namespace com = kestrola::com;

const kestrola::hw_testing::AccessoryServer kServer{
    KESTROLA_MONO_SERVER, u"QVMono.Monochromator.1", u"QVMono.Monochromator",
    QVMONOLib::CLSID_Monochromator, u"Both", QVSYSTEMLIBLib::IQVMonoReqd::iid};

TEST(MonoServerTest, ANewUserCreatesTheMonochromatorByEitherProgId) {
    kestrola::testing::ScratchFolder scratch;
    kestrola::hw_testing::CheckStagedCreation(kServer, scratch);
}

TEST(MonoServerTest, RegistrationWritesTheClassAndUnregistrationRemovesIt) {
    kestrola::testing::ScratchFolder scratch;
    kestrola::hw_testing::CheckRegistration(kServer, scratch);
}

// Registration records the component's own type library with its one class;
// unregistration takes it away again.
TEST(MonoServerTest, RegistrationRecordsTheComponentsTypeLibrary) {
    namespace os = kestrola::os;
    using kestrola::com::ClassRegistry;
    using kestrola::com::guidToU16String;
    kestrola::testing::ScratchFolder scratch;
    os::setInstallRoot(scratch / "install");
    os::resetRegistryForTests(scratch / "user", scratch / "no-manifest");
    ClassRegistry::instance().resetForTests();
    ClassRegistry::instance().addTrustedFolder(kServer.library.parent_path());
    const std::u16string library = u"TypeLib\\" + guidToU16String(QVMONOLib::LIBID_QVMONOLib);
    ASSERT_EQ(ClassRegistry::instance().registerServer(kServer.library), S_OK);
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, library + u"\\1.0", u""),
              u"QVMono 1.0 Type Library");
    ASSERT_EQ(ClassRegistry::instance().unregisterServer(kServer.library), S_OK);
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT, library + u"\\1.0", u""));
    ClassRegistry::instance().resetForTests();
}

// The class object serves only the monochromator, plain or inside an outer
// object whose IUnknown then answers the monochromator's interfaces, and the
// library stays loaded while an instance lives.
TEST(MonoServerTest, TheClassObjectServesPlainAndAggregatedObjects) {
    kestrola::testing::ScratchFolder scratch;
    kestrola::hw_testing::CheckClassObject(
        kServer, {QVSYSTEMLIBLib::IQVMonoReqd::iid, QVSYSTEMLIBLib::IQVSystemReqd::iid,
                  com::IConnectionPointContainer::iid});
}

TEST(MonoServerTest, OnlyTheDeviceEventsAreOffered) {
    mono_tests::MonoWorld world;
    world.AddMono({});
    auto mono = world.Create();
    com::ComPtr<com::IConnectionPointContainer> container;
    ASSERT_EQ(mono->QueryInterface(com::IConnectionPointContainer::iid,
                                   reinterpret_cast<void**>(container.put())),
              S_OK);
    com::ComPtr<com::IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(QVSYSTEMLIBLib::_IQVDeviceReqdEvents::iid, point.put()),
              S_OK);
    for (const com::IID& other :
         {QVSYSTEMLIBLib::_IQVSystemReqdEvents::iid, QVSYSTEMLIBLib::IQVMonoReqd::iid}) {
        com::ComPtr<com::IConnectionPoint> none;
        EXPECT_EQ(container->FindConnectionPoint(other, none.put()), CONNECT_E_NOCONNECTION);
    }
}

}  // namespace
