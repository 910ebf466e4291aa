// The server QVSystemLib as the build stages it: QVSimpleDevice created by
// ProgID through the class registry from the staged manifest, its
// registration entries, and its class object.

#include <gtest/gtest.h>

#include <filesystem>

#include "hardware/QVSystemLib/qv_simple_device.h"
#include "hardware/testing/server_registry_test.h"
#include "platform/com/class_registry.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;
namespace fs = std::filesystem;
namespace os = kestrola::os;

// The path is fixed at compile time by a macro. The fixture and the registration test use the same
// constant, so the expected HELPDIR below is derived from the very binary that was registered.
const fs::path kServer = KESTROLA_QVSYSTEMLIB_SERVER;

// The sink exists only to be advised and unadvised. Its handlers accept their arguments unread,
// and dispatchInfo gives DispatchImpl the description of the event interface.
class SystemEventsSink final : public Object<DispatchImpl<_IQVSystemReqdEvents, SystemEventsSink>> {
public:
    static const InterfaceInfo& dispatchInfo() { return infoOf<_IQVSystemReqdEvents>(); }
    HRESULT Initialized(int32_t, IQVEventInfo*) override { return S_OK; }
    HRESULT OperationStatus(int32_t, IQVEventInfo*) override { return S_OK; }
    HRESULT Update(int32_t, IQVEventInfo*) override { return S_OK; }
    HRESULT CriticalError(int32_t, IQVEventInfo*) override { return S_OK; }
};

class SimpleDeviceTest : public kestrola::hw::testing::ServerRegistryTest {
protected:
    SimpleDeviceTest() : ServerRegistryTest(kServer) {}
    void SetUp() override {
        // The folder is made before the base set-up runs, so that set-up already finds it under
        // the scratch folder.
        fs::create_directories(scratch_ / "user");
        ServerRegistryTest::SetUp();
    }
    // One string for the whole classes root lets a test compare two registry states with a plain
    // equality check.
    static std::string classesRoot() {
        return os::RegistryStore::serializeForTests(os::RegRoot::classesRoot, os::registryStore());
    }
};

TEST_F(SimpleDeviceTest, ANewUserCreatesQVSimpleDeviceByEitherProgIdFromTheStagedTree) {
    useStagedTree();
    // The version-independent and the versioned ProgID must both resolve to the same CLSID and
    // both create a working object.
    for (const char16_t* progId :
         {u"QVSystemLib.QVSimpleDevice", u"QVSystemLib.QVSimpleDevice.1"}) {
        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_QVSimpleDevice);
        ComPtr<IQVSimpleDevice> device;
        ASSERT_EQ(createInstance(progId, &device), S_OK);
        ASSERT_TRUE(device);

        ComPtr<ITypeInfo> type;
        ASSERT_EQ(device->GetTypeInfo(0, 0, type.put()), S_OK);
        BStr name;
        type->GetName(name.put());
        EXPECT_EQ(name, u"IQVSimpleDevice");
        // The count starts at 99, so the check for 0 also fails when GetMemberCount writes
        // nothing.
        uint32_t members = 99;
        type->GetMemberCount(&members);
        EXPECT_EQ(members, 0u);
    }
    // The library's registration script names a class it never registers.
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"QVSystemLib.QVSystemRequired", &clsid), CO_E_CLASSSTRING);
}

TEST_F(SimpleDeviceTest, ClassInformationNamesTheDeviceEventsAndBothCanBeConnected) {
    useStagedTree();
    ComPtr<IUnknown> device;
    // The object is requested as plain IUnknown, so every further interface in this test has to be
    // reached by a query on it.
    ASSERT_EQ(createInstanceByName(u"QVSystemLib.QVSimpleDevice", IUnknown::iid, device.putVoid()),
              S_OK);
    auto classInfo = device.as<IProvideClassInfo2>();
    ASSERT_TRUE(classInfo);
    GUID source;
    ASSERT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_EQ(source, _IQVDeviceReqdEvents::iid);
    ComPtr<ITypeInfo> type;
    ASSERT_EQ(classInfo->GetClassInfo(type.put()), S_OK);
    GUID clsid;
    type->GetGuid(&clsid);
    EXPECT_EQ(clsid, CLSID_QVSimpleDevice);
    // The class's type information names both event interfaces it raises.
    for (const auto& [role, events] : {std::pair{ImplementedRole::defaultSource, _IQVDeviceReqdEvents::iid},
                                       std::pair{ImplementedRole::secondSource, _IQVSystemReqdEvents::iid}}) {
        ComPtr<ITypeInfo> implemented;
        ASSERT_EQ(type->GetImplementedType(role, implemented.put()), S_OK);
        GUID iid;
        implemented->GetGuid(&iid);
        EXPECT_EQ(iid, events);
    }

    auto sink = makeObject<SystemEventsSink>();
    uint32_t cookie = 0;
    // The cookie returned here identifies the connection and is needed to undo it. The sink goes
    // to the second event interface; the default one is only looked up further down.
    ASSERT_EQ(adviseSink(device.get(), _IQVSystemReqdEvents::iid, sink.get(), &cookie), S_OK);
    EXPECT_EQ(unadviseSink(device.get(), _IQVSystemReqdEvents::iid, cookie), S_OK);
    auto container = device.as<IConnectionPointContainer>();
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(_IQVDeviceReqdEvents::iid, point.put()), S_OK);
    // An event interface that the library defines but this object does not offer must be refused,
    // not answered with some other point.
    EXPECT_EQ(container->FindConnectionPoint(_IQVSimpleDeviceEvents::iid, point.put()),
              CONNECT_E_NOCONNECTION);
}

TEST_F(SimpleDeviceTest, RegisteringTwiceLeavesOneSetOfEntriesAndUnregisteringLeavesNone) {
    // The test needs an empty registry because it later compares the total number of Interface
    // subkeys with the library's own count, and entries of another server would upset that.
    useEmptyRegistry();
    ASSERT_EQ(ClassRegistry::instance().registerServer(kServer), S_OK);
    const std::string once = classesRoot();
    ASSERT_EQ(ClassRegistry::instance().registerServer(kServer), S_OK);
    // A second registration has to overwrite in place: a duplicated or altered entry would change
    // the serialized text.
    EXPECT_EQ(classesRoot(), once);

    const std::u16string classKey = u"CLSID\\" + guidToU16String(CLSID_QVSimpleDevice);
    const std::u16string library = u"TypeLib\\" + guidToU16String(LIBID_QVSYSTEMLIBLib) + u"\\1.0";
    EXPECT_EQ(
        os::regGetString(HKEY_CLASSES_ROOT, classKey + u"\\InprocServer32", u"ThreadingModel"),
        u"Both");
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, classKey + u"\\TypeLib", u""),
              guidToU16String(LIBID_QVSYSTEMLIBLib));
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, u"QVSystemLib.QVSimpleDevice\\CurVer", u""),
              u"QVSystemLib.QVSimpleDevice.1");
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, library, u""), u"QVSystemLib 1.0 Type Library");
    // The canonical path is compared because KESTROLA_QVSYSTEMLIB_SERVER may contain links or
    // relative parts, while the entry is expected to hold the resolved folder.
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, library + u"\\HELPDIR", u""),
              fs::canonical(kServer).parent_path().u16string());
    EXPECT_EQ(os::regSubkeyNames(HKEY_CLASSES_ROOT, u"Interface").size(),
              typeLibrary().interfaceCount);

    // What stays are the shared containers, empty.
    ASSERT_EQ(ClassRegistry::instance().unregisterServer(kServer), S_OK);
    for (const char16_t* container : {u"CLSID", u"Interface", u"TypeLib"})
        EXPECT_TRUE(os::regSubkeyNames(HKEY_CLASSES_ROOT, container).empty());
    for (const char16_t* progId : {u"QVSystemLib.QVSimpleDevice", u"QVSystemLib.QVSimpleDevice.1"})
        EXPECT_TRUE(os::regSubkeyNames(HKEY_CLASSES_ROOT, progId).empty());
}

TEST_F(SimpleDeviceTest, TheServerHandsOutAClassObjectForItsClassOnly) {
    // A fatal assertion inside a helper only leaves that helper, so this macro is what stops the
    // test before it uses exports that were not opened.
    ASSERT_NO_FATAL_FAILURE(openClassExports());

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_QVSimpleDevice, IClassFactory::iid, factory.putVoid()), S_OK);
    // From here the order of releases matters. The factory alone keeps the server loaded, then the
    // device alone does, and only when both are gone may canUnloadNow answer S_OK.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    ComPtr<IDispatch> device;
    ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, device.putVoid()), S_OK);
    factory.reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    device.reset();
    EXPECT_EQ(canUnloadNow(), S_OK);

    // These identifiers all exist in the library, but they name interfaces and the library itself,
    // so none may yield a class object.
    for (const GUID& notAClass : {IQVDeviceReqd::iid, IQVSimpleDevice::iid,
                                  _IQVDeviceReqdEvents::iid, LIBID_QVSYSTEMLIBLib}) {
        ComPtr<IClassFactory> none;
        EXPECT_EQ(getClassObject(notAClass, IClassFactory::iid, none.putVoid()),
                  CLASS_E_CLASSNOTAVAILABLE);
    }
}

}  // namespace
