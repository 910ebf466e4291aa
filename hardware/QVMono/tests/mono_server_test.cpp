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
    using namespace kestrola::com;
    kestrola::testing::ScratchFolder scratch;
    kestrola::os::DynamicLibrary library;
    ASSERT_TRUE(library.open(kServer.library)) << library.lastError();
    const auto getClassObject =
        library.function<HRESULT (*)(const GUID&, const GUID&, void**)>("DllGetClassObject");
    const auto canUnloadNow = library.function<HRESULT (*)()>("DllCanUnloadNow");
    const auto attach = library.function<void (*)(ProcessServices*)>("KestrolaComAttach");
    ASSERT_TRUE(getClassObject && canUnloadNow && attach);
    attach(&processServices());
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(getClassObject(kServer.deviceInterface, IClassFactory::iid, factory.putVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(getClassObject(kServer.clsid, IClassFactory::iid, factory.putVoid()), S_OK);
    ComPtr<IUnknown> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IUnknown::iid, object.putVoid()), S_OK);
    {
        ComPtr<IUnknown> aggregated;
        ASSERT_EQ(factory->CreateInstance(object.get(), IUnknown::iid, aggregated.putVoid()), S_OK);
        for (const IID& iid : {QVSYSTEMLIBLib::IQVMonoReqd::iid, QVSYSTEMLIBLib::IQVSystemReqd::iid,
                               IConnectionPointContainer::iid}) {
            ComPtr<IUnknown> part;
            ASSERT_EQ(aggregated->QueryInterface(iid, part.putVoid()), S_OK);
            ComPtr<IUnknown> identity;
            ASSERT_EQ(part->QueryInterface(IUnknown::iid, identity.putVoid()), S_OK);
            EXPECT_EQ(identity.get(), object.get()) << "the outer object answers for its part";
        }
    }
    factory.reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "an instance is alive";
    object.reset();
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(canUnloadNow(), S_OK);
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
