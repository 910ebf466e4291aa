#pragma once
// The checks both accessory servers pass: created by either ProgID from the
// staged install tree for a new user, registered and unregistered with the
// entries of their class, and their class object and unloading. For the
// components' test programs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hardware/QVSystemLib/qv_accessory_interfaces.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/com/connection_point.h"
#include "platform/com/error_info.h"
#include "platform/com/guid.h"
#include "platform/com/object.h"
#include "platform/com/process_services.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "platform/os/testing/scratch_folder.h"

namespace kestrola::hw_testing {

struct AccessoryServer {
    std::filesystem::path library;
    const char16_t* progId;  // versioned
    const char16_t* independentProgId;
    kestrola::com::CLSID clsid;
    const char16_t* threadingModel;
    kestrola::com::IID deviceInterface;
    const char16_t* description = nullptr;  // the class description, when checked
    const char16_t* typeLibrary = nullptr;  // the LIBID in braces, when checked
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
    const std::u16string clsid = kestrola::com::guidToU16String(server.clsid);
    const std::u16string versioned = server.progId, independent = server.independentProgId;
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, versioned + u"\\CLSID", u""), clsid);
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, independent + u"\\CLSID", u""), clsid);
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, classKey + u"\\VersionIndependentProgID", u""),
              independent);
    if (server.description) {
        for (const std::u16string& key : {versioned, independent, classKey})
            EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, key, u""), server.description)
                << os::utf16ToUtf8(key);
    }
    if (server.typeLibrary) {
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, classKey + u"\\TypeLib", u""),
                  server.typeLibrary);
    }
    HKEY programmable{};
    EXPECT_EQ(os::regOpenKey(HKEY_CLASSES_ROOT, (classKey + u"\\Programmable").c_str(), &programmable),
              ERROR_SUCCESS);
    if (programmable) os::regCloseKey(programmable);
    ASSERT_EQ(ClassRegistry::instance().unregisterServer(server.library), S_OK);
    for (const std::u16string& key : {versioned, independent, classKey}) {
        HKEY left{};
        EXPECT_NE(os::regOpenKey(HKEY_CLASSES_ROOT, key.c_str(), &left), ERROR_SUCCESS)
            << os::utf16ToUtf8(key) << " stays after unregistration";
        if (left) os::regCloseKey(left);
    }
    HKEY root{};
    ASSERT_EQ(os::regOpenKey(HKEY_CLASSES_ROOT, u"CLSID", &root), ERROR_SUCCESS) << "the root stays";
    os::regCloseKey(root);
    ClassRegistry::instance().resetForTests();
}

// The version stamp an inventory reads from the library's file without
// loading it: "KestrolaComponentVersion=" followed by `version`.
inline void CheckVersionStamp(const AccessoryServer& server, const std::string& version) {
    std::ifstream in(server.library, std::ios::binary);
    ASSERT_TRUE(in) << server.library;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string key = "KestrolaComponentVersion=";
    const size_t at = bytes.find(key);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.c_str() + at + key.size(), version);
}

// The library's class object serves only its class, plain or inside an outer
// object whose IUnknown then answers the interfaces `parts` (an accessory's:
// its device interface, the accessory and the system interface); the library
// may unload only once no instance is left.
inline void CheckClassObject(const AccessoryServer& server,
                             std::vector<kestrola::com::IID> parts = {}) {
    if (parts.empty())
        parts = {server.deviceInterface, QVSYSTEMLIBLib::IQVAccessoryReqd::iid,
                 QVSYSTEMLIBLib::IQVSystemReqd::iid};
    using namespace kestrola::com;
    kestrola::os::DynamicLibrary library;
    ASSERT_TRUE(library.open(server.library)) << library.lastError();
    const auto getClassObject =
        library.function<HRESULT (*)(const GUID&, const GUID&, void**)>("DllGetClassObject");
    const auto canUnloadNow = library.function<HRESULT (*)()>("DllCanUnloadNow");
    const auto attach = library.function<void (*)(ProcessServices*)>("KestrolaComAttach");
    ASSERT_TRUE(getClassObject && canUnloadNow && attach);
    attach(&processServices());
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(getClassObject(server.deviceInterface, IClassFactory::iid, factory.putVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(getClassObject(server.clsid, IClassFactory::iid, factory.putVoid()), S_OK);
    ComPtr<IUnknown> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IUnknown::iid, object.putVoid()), S_OK);
    {
        ComPtr<IUnknown> aggregated;
        ASSERT_EQ(factory->CreateInstance(object.get(), IUnknown::iid, aggregated.putVoid()), S_OK);
        for (const IID& iid : parts) {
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

// The class answers exactly the interfaces `answered` (each reaching the one
// object) and refuses `refused`; IDispatch is its own dual interface; a sink
// that does not answer the device events cannot connect.
inline void CheckInterfaceList(kestrola::com::IUnknown* object, const kestrola::com::IID& own,
                               const std::vector<kestrola::com::IID>& answered,
                               const std::vector<kestrola::com::IID>& refused) {
    using namespace kestrola::com;
    ComPtr<IUnknown> identity;
    ASSERT_EQ(object->QueryInterface(IUnknown::iid, identity.putVoid()), S_OK);
    for (const IID& iid : answered) {
        ComPtr<IUnknown> part, back;
        ASSERT_EQ(object->QueryInterface(iid, part.putVoid()), S_OK) << guidToString(iid);
        ASSERT_EQ(part->QueryInterface(IUnknown::iid, back.putVoid()), S_OK);
        EXPECT_EQ(back.get(), identity.get()) << guidToString(iid);
    }
    for (const IID& iid : refused) {
        void* part = reinterpret_cast<void*>(1);
        EXPECT_EQ(object->QueryInterface(iid, &part), E_NOINTERFACE) << guidToString(iid);
        EXPECT_EQ(part, nullptr);
    }
    ComPtr<IUnknown> dispatch, ownPart;
    ASSERT_EQ(object->QueryInterface(IDispatch::iid, dispatch.putVoid()), S_OK);
    ASSERT_EQ(object->QueryInterface(own, ownPart.putVoid()), S_OK);
    EXPECT_EQ(dispatch.get(), ownPart.get()) << "IDispatch is the own dual interface";

    class Stranger final : public Object<IClassFactory> {
    public:
        HRESULT CreateInstance(IUnknown*, const IID&, void**) override { return E_NOTIMPL; }
        HRESULT LockServer(int32_t) override { return S_OK; }
    };
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(object->QueryInterface(IConnectionPointContainer::iid, container.putVoid()), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(QVSYSTEMLIBLib::_IQVDeviceReqdEvents::iid, point.put()), S_OK);
    auto stranger = makeObject<Stranger>();
    uint32_t cookie = 0;
    EXPECT_EQ(point->Advise(stranger->identity(), &cookie), CONNECT_E_CANNOTCONNECT);
}

}  // namespace kestrola::hw_testing
