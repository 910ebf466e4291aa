// The server QVCCD as the build stages it: what registration writes and
// removes, and its class object and unloading.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "hardware/QVCCD/ccd_com_object.h"
#include "hardware/testing/server_registry_test.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/error_info.h"
#include "platform/com/process_services.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace ccd_testing {
namespace {

using namespace kestrola::com;
namespace fs = std::filesystem;
namespace os = kestrola::os;

const fs::path kServer = fs::path(KESTROLA_STAGE_DIR) / "HARDWARE" / "QVCCD.so";

class ComponentServerTest : public kestrola::hw::testing::ServerRegistryTest {
protected:
    ComponentServerTest() : ServerRegistryTest(kServer) {}
    void SetUp() override {
        ServerRegistryTest::SetUp();
        useEmptyRegistry();
    }
};

TEST_F(ComponentServerTest, RegisteringTwiceWritesOneSetOfKeysAndUnregisteringKeepsTheClsidRoot) {
    const std::u16string clsid = guidToU16String(QVCCDLib::CLSID_QVMCD);
    const std::u16string key = u"CLSID\\" + clsid;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        // What an older registration left under the class key goes with it.
        if (pass == 1) {
            ASSERT_EQ(os::regSetString(HKEY_CLASSES_ROOT, key + u"\\LocalServer32", u"",
                                       u"/opt/old/qvccd"),
                      ERROR_SUCCESS);
        }
        ASSERT_EQ(ClassRegistry::instance().registerServer(kServer), S_OK);
        auto subkeys = os::regSubkeyNames(HKEY_CLASSES_ROOT, key);
        std::sort(subkeys.begin(), subkeys.end());
        EXPECT_EQ(subkeys, (std::vector<std::u16string>{u"InprocServer32", u"ProgID", u"Programmable",
                                                       u"TypeLib", u"VersionIndependentProgID"}));
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, u"QVCCD.QVMCD.1", u""), u"QVMCD Class");
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, u"QVCCD.QVMCD.1\\CLSID", u""), clsid);
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, u"QVCCD.QVMCD", u""), u"QVMCD Class");
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, u"QVCCD.QVMCD\\CurVer", u""),
                  u"QVCCD.QVMCD.1");
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, key, u""), u"QVMCD Class");
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, key + u"\\ProgID", u""), u"QVCCD.QVMCD.1");
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, key + u"\\VersionIndependentProgID", u""),
                  u"QVCCD.QVMCD");
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"ThreadingModel"),
                  u"Both");
        // The server by its full path, and the class marked programmable.
        const auto module = os::regGetString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"");
        ASSERT_TRUE(module);
        EXPECT_TRUE(fs::path(std::string(module->begin(), module->end())).is_absolute());
        EXPECT_TRUE(fs::equivalent(fs::path(std::string(module->begin(), module->end())), kServer));
        HKEY programmable = 0;
        EXPECT_EQ(os::regOpenKey(HKEY_CLASSES_ROOT, (key + u"\\Programmable").c_str(), &programmable),
                  ERROR_SUCCESS);
        if (programmable) os::regCloseKey(programmable);
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", u""),
                  guidToU16String(QVCCDLib::LIBID_QVCCDLib));
        EXPECT_EQ(os::regSubkeyNames(HKEY_CLASSES_ROOT, u"CLSID"),
                  std::vector<std::u16string>{clsid});
        EXPECT_EQ(os::regGetString(
                      HKEY_CLASSES_ROOT,
                      u"TypeLib\\" + guidToU16String(QVCCDLib::LIBID_QVCCDLib) + u"\\1.0", u""),
                  u"QVCCD 1.0 Type Library");
    }
    ASSERT_EQ(ClassRegistry::instance().unregisterServer(kServer), S_OK);
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT, u"QVCCD.QVMCD.1", u""));
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT, u"QVCCD.QVMCD", u""));
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT, key, u""));
    EXPECT_FALSE(os::regGetString(
        HKEY_CLASSES_ROOT, u"TypeLib\\" + guidToU16String(QVCCDLib::LIBID_QVCCDLib) + u"\\1.0", u""));
    HKEY root = 0;
    EXPECT_EQ(os::regOpenKey(HKEY_CLASSES_ROOT, u"CLSID", &root), ERROR_SUCCESS);
    if (root) os::regCloseKey(root);
}

// The type library declares the one class, with its events as the source.
TEST(ComponentTypeLibrary, DeclaresTheClassWithItsInterfaceAndEvents) {
    const TypeLibraryInfo& library = QVCCDLib::CQVMCD::library();
    EXPECT_EQ(std::u16string(library.name), u"QVCCD 1.0 Type Library");
    EXPECT_EQ(library.majorVersion, 1);
    EXPECT_EQ(library.minorVersion, 0);
    ASSERT_EQ(library.classCount, 1u);
    const CoClassInfo* info = findClass(library, QVCCDLib::CLSID_QVMCD);
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->defaultInterface);
    EXPECT_EQ(info->defaultInterface->iid, IQVCCDReqd::iid);
    ASSERT_TRUE(info->defaultSource);
    EXPECT_EQ(info->defaultSource->iid, _IQVDeviceReqdEvents::iid);
}

TEST_F(ComponentServerTest, TheServerServesOnlyItsClassAndUnloadsWithoutLiveObjects) {
    ASSERT_NO_FATAL_FAILURE(openClassExports());
    const auto attach = serverExport<void (*)(ProcessServices*)>("KestrolaComAttach");
    ASSERT_TRUE(attach);
    // As the class registry loads it: sharing this process's error records.
    attach(&processServices());
    ComPtr<IClassFactory> none;
    EXPECT_EQ(getClassObject(QVCCDLib::LIBID_QVCCDLib, IClassFactory::iid, none.putVoid()),
              CLASS_E_CLASSNOTAVAILABLE);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(QVCCDLib::CLSID_QVMCD, IClassFactory::iid, factory.putVoid()), S_OK);
    ComPtr<IUnknown> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IUnknown::iid, object.putVoid()), S_OK);
    // Aggregated into an outer object: only IUnknown may be asked for, and
    // the component's interfaces then answer for the outer object.
    {
        ComPtr<IUnknown> aggregated;
        EXPECT_EQ(factory->CreateInstance(object.get(), IQVCCDReqd::iid, aggregated.putVoid()),
                  CLASS_E_NOAGGREGATION);
        ASSERT_EQ(factory->CreateInstance(object.get(), IUnknown::iid, aggregated.putVoid()),
                  S_OK);
        ComPtr<IQVCCDReqd> part;
        ASSERT_EQ(aggregated->QueryInterface(IQVCCDReqd::iid, part.putVoid()), S_OK);
        ComPtr<IUnknown> identity;
        ASSERT_EQ(part->QueryInterface(IUnknown::iid, identity.putVoid()), S_OK);
        EXPECT_EQ(identity.get(), object.get());
        EXPECT_EQ(part->Uninitialize(), S_OK);
    }
    factory.reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    // The engine keeps its object until the client uninitialises it.
    ComPtr<IQVCCDReqd> ccd;
    ASSERT_EQ(object->QueryInterface(IQVCCDReqd::iid, ccd.putVoid()), S_OK);
    object.reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    EXPECT_EQ(ccd->Uninitialize(), S_OK);
    ccd.reset();
    // Nothing failed, so no error record is left in the thread's slot (one
    // would be an object of the server, holding it loaded).
    ComPtr<IErrorInfo> left;
    EXPECT_EQ(GetErrorInfo(0, left.put()), S_FALSE);
    EXPECT_FALSE(left);
    left.reset();
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(canUnloadNow(), S_OK);
}

}  // namespace
}  // namespace ccd_testing
