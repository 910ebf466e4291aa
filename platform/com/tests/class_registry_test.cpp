/*
 * Registers server libraries in a scratch registry, creates objects from them and checks the keys
 * written, the status codes and the events. The fixture points process-wide state (the registry
 * store, the install root and the ClassRegistry instance) at its scratch folder before a test body
 * runs. The usual path is registerServer, then createInstance by name or class id, then a call on
 * the returned interface. Classes can also come from the host itself through registerClass, or
 * from a manifest with no registration step. The ConnectionPointFiring tests skip the registry and
 * drive a ConnectionPoint directly with sinks defined here.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/tests/server/app_server_ids.h"
#include "platform/com/tests/server/echo_interface.h"
#include "platform/com/type_info.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/text.h"

using namespace kestrola::com;
using namespace echo_test;
namespace fs = std::filesystem;
namespace os = kestrola::os;

namespace {

// Both paths come from macros, so the build has to define them. Everything that needs a real
// library on disk starts from one of these two.
const fs::path kServer = KESTROLA_COM_TEST_SERVER;
const fs::path kAppServer = KESTROLA_COM_TEST_APP_SERVER;

// A built-in class the server library creates through the host's registry.
class Helper final : public Object<DispatchImpl<IDispatch, Helper>> {
public:
    // Only declared here: the member table takes the address of Echo, which needs the complete
    // class, so the definition has to follow the table.
    static const InterfaceInfo& dispatchInfo();
    HRESULT Echo(VARIANT value, VARIANT* result) {
        // Accepts whatever converts to text, so the integer 7 becomes "7" and the answer
        // "helper:7". A value that does not convert returns its status before result is touched.
        Variant text(value);
        HRESULT hr = text.changeType(VT_BSTR);
        if (FAILED(hr)) return hr;
        Variant out(u"helper:" + std::u16string(bstrView(text.bstrVal)));
        // Hands the string over to the caller's VARIANT, so the local variable no longer frees it
        // on return.
        out.detach(result);
        return S_OK;
    }
};
inline constexpr MemberInfo helperMembers[] = {method<&Helper::Echo>(u"Echo", 1)};
// The last field is the length of the member table and has to be raised with it when a member is
// added.
inline constexpr InterfaceInfo helperInfo{u"Helper", GUID{}, helperMembers, 1};
const InterfaceInfo& Helper::dispatchInfo() {
    return helperInfo;
}

// The state set up here belongs to the process, not to the fixture, so whatever a test registers
// or trusts would be visible to the next one without these resets.
class ClassRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(scratch_.path() / "user");
        fs::create_directories(scratch_.path() / "manifest");
        // The first folder takes the writes and the second supplies the manifest. Both start
        // without entries, so lookups fail until a test registers something.
        os::resetRegistryForTests(scratch_.path() / "user", scratch_.path() / "manifest");
        // This install root does not contain the test servers, so they cannot be accepted as part
        // of the install tree and depend on the trusted folder added below.
        os::setInstallRoot(scratch_.path() / "install");
        // Has to come before addTrustedFolder, because the reset also forgets the trusted folders.
        ClassRegistry::instance().resetForTests();
        ClassRegistry::instance().addTrustedFolder(kServer.parent_path());
    }
    void TearDown() override {
        ClassRegistry::instance().resetForTests();
        os::resetFolderMapForTests();
    }

    // Destroyed with the fixture, after TearDown, so the folder still exists while the resets run.
    kestrola::testing::ScratchFolder scratch_{"kestrola-com"};
};

TEST_F(ClassRegistryTest, RegisteredServerIsCreatedByEitherProgIdAndByClassId) {
    ASSERT_EQ(ClassRegistry::instance().registerServer(kServer), S_OK);
    const std::u16string key = u"CLSID\\" + guidToU16String(kEchoClsid);
    // The default value holds the canonical path, with links resolved, which is why the
    // expectation passes kServer through fs::canonical instead of comparing it directly.
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u""),
              os::utf8ToUtf16(fs::canonical(kServer).string()));
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"ThreadingModel"),
              u"Both");
    // CurVer leads from the name without a version to the versioned one. Both names have to
    // resolve to the same class id, as the loop below checks.
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, u"KestrolaTest.Echo\\CurVer", u""),
              u"KestrolaTest.Echo.1");

    for (const char16_t* name : {u"KestrolaTest.Echo", u"KestrolaTest.Echo.1"}) {
        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID(name, &clsid), S_OK);
        EXPECT_EQ(clsid, kEchoClsid);
    }

    ComPtr<IEcho> echo;
    ASSERT_EQ(createInstance(u"KestrolaTest.Echo", &echo), S_OK);
    Variant value(u"ping"), result;
    ASSERT_EQ(echo->Echo(value, result.put()), S_OK);
    EXPECT_EQ(bstrView(result.bstrVal), u"ping");

    ComPtr<IDispatch> byId;
    // createInstance takes a class id in text form as well as a ProgID.
    ASSERT_EQ(createInstance(guidToU16String(kEchoClsid), &byId), S_OK);
    Variant arg(int32_t(5));
    // A late-bound call through IDispatch: the member is found as "echo" although the interface
    // spells it Echo, and the integer comes back as an integer, not as text.
    ASSERT_EQ(callMethod(byId.get(), u"echo", std::span<Variant>(&arg, 1), result.put()), S_OK);
    EXPECT_EQ(result.lVal, 5);
}

TEST_F(ClassRegistryTest, ServerRegistersItsTypeLibraryAndAnswersClassInformation) {
    ASSERT_EQ(ClassRegistry::instance().registerServer(kServer), S_OK);
    // The key is made of the library id and its version, so another version of the library would
    // have a key of its own.
    const std::u16string library = u"TypeLib\\" + guidToU16String(echoLibrary.libid) + u"\\1.0";
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, library, u""), u"EchoLib 1.0 Type Library");
    EXPECT_EQ(
        os::regGetString(HKEY_CLASSES_ROOT,
                         u"Interface\\" + guidToU16String(kEchoEventsIid) + u"\\TypeLib", u""),
        guidToU16String(echoLibrary.libid));

    ComPtr<IEcho> echo;
    ASSERT_EQ(createInstance(u"KestrolaTest.Echo", &echo), S_OK);
    auto classInfo = echo.as<IProvideClassInfo2>();
    ASSERT_TRUE(classInfo);
    // Filled by the first GetGUID call with the event interface id. That makes the later
    // comparison with GUID_NULL meaningful: a refused kind has to clear the output, not leave the
    // old value.
    GUID guid;
    ASSERT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
    EXPECT_EQ(guid, kEchoEventsIid);
    EXPECT_EQ(classInfo->GetGUID(2, &guid), E_FAIL);
    EXPECT_EQ(guid, GUID_NULL);
    // The kind is a valid one here, so the status can only be about the null pointer.
    EXPECT_EQ(classInfo->GetGUID(1, nullptr), E_POINTER);

    // Walks from the class to its default event interface and on to that interface's first member,
    // which shows that the descriptions are linked and not merely present.
    ComPtr<ITypeInfo> type, events;
    ASSERT_EQ(classInfo->GetClassInfo(type.put()), S_OK);
    TypeKind kind;
    type->GetKind(&kind);
    EXPECT_EQ(kind, TypeKind::coclass);
    ASSERT_EQ(type->GetImplementedType(ImplementedRole::defaultSource, events.put()), S_OK);
    const MemberInfo* tick = nullptr;
    ASSERT_EQ(events->GetMember(0, &tick), S_OK);
    EXPECT_EQ(std::u16string(tick->name), u"Tick");
    // The same dispatch id that the ConnectionPointFiring tests pass to fire.
    EXPECT_EQ(tick->dispid, 1);

    ASSERT_EQ(ClassRegistry::instance().unregisterServer(kServer), S_OK);
    // A value that does not exist converts to false, which is different from a value holding an
    // empty text.
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT, library, u""));
}

// A store that takes no writes answers the code of what could not be
// registered: the class or the type library.
TEST_F(ClassRegistryTest, ARefusedWriteAnswersTheRegistrationsOwnCode) {
    // A directory takes the name of the lock file, so it cannot be opened as a file and every
    // write has to fail. It must exist before the store is pointed at the folder.
    fs::create_directories(scratch_.path() / "locked" / "registry.lock");  // no lock can be taken
    os::resetRegistryForTests(scratch_.path() / "locked", scratch_.path() / "manifest");
    ClassRegistration echo;
    echo.clsid = kEchoClsid;
    // The two writers are called directly, because registerServer returns a single status and
    // could not show both codes.
    EXPECT_EQ(ClassRegistry::instance().writeRegistration(echo, kServer), SELFREG_E_CLASS);
    EXPECT_EQ(ClassRegistry::instance().writeTypeLibraryRegistration(echoLibrary, kServer),
              SELFREG_E_TYPELIB);
}

// A server with no class of its own records its application identifier
// (under its id and under its file name) and a type library without
// interfaces; unregistering takes both away and leaves the AppID key.
TEST_F(ClassRegistryTest, ServerWithoutClassesRegistersItsApplicationIdAndTypeLibrary) {
    ASSERT_EQ(ClassRegistry::instance().registerServer(kAppServer), S_OK);
    const std::u16string id = guidToU16String(app_test::kAppId.appId);
    // The second AppID key is named after the library's file name alone, without its folder, and
    // its AppID value leads back to the identifier.
    const std::u16string byFile = u"AppID\\" + os::utf8ToUtf16(kAppServer.filename().string());
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, u"AppID\\" + id, u""), u"KestrolaTestApp");
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, byFile, u"AppID"), id);
    const std::u16string library =
        u"TypeLib\\" + guidToU16String(app_test::kAppLibrary.libid) + u"\\1.0";
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, library, u""),
              u"KestrolaTestApp 1.0 Type Library");
    // Below the version come the locale, 0 here, and the platform. The path is stored in its
    // canonical form, as for a class.
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, library + u"\\0\\linux", u""),
              os::utf8ToUtf16(fs::canonical(kAppServer).string()));
    // The store began without entries, so an empty list shows that registering this server wrote
    // nothing under CLSID or Interface.
    EXPECT_TRUE(os::regSubkeyNames(HKEY_CLASSES_ROOT, u"CLSID").empty());
    EXPECT_TRUE(os::regSubkeyNames(HKEY_CLASSES_ROOT, u"Interface").empty());
    // Its class object serves no class.
    ComPtr<IClassFactory> factory;
    // The library id stands in for a class id that nothing has registered.
    EXPECT_EQ(CoGetClassObject(app_test::kAppLibrary.libid, CLSCTX_INPROC_SERVER, nullptr,
                               IClassFactory::iid, factory.putVoid()),
              REGDB_E_CLASSNOTREG);

    // Registering again changes nothing; unregistering removes what it wrote.
    ASSERT_EQ(ClassRegistry::instance().registerServer(kAppServer), S_OK);
    // One key for the identifier and one for the file name. A second registration that added keys
    // instead of rewriting them would give more than 2.
    EXPECT_EQ(os::regSubkeyNames(HKEY_CLASSES_ROOT, u"AppID").size(), 2u);
    ASSERT_EQ(ClassRegistry::instance().unregisterServer(kAppServer), S_OK);
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT, u"AppID\\" + id, u""));
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT, byFile, u"AppID"));
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT, library, u""));
    // Starts at 0 so that the handle is closed only if the open succeeded. The open shows that the
    // AppID key itself is still there, and the empty list after it that its two subkeys are gone.
    HKEY appIds = 0;
    EXPECT_EQ(os::regOpenKey(HKEY_CLASSES_ROOT, u"AppID", &appIds), ERROR_SUCCESS);
    if (appIds) os::regCloseKey(appIds);
    EXPECT_TRUE(os::regSubkeyNames(HKEY_CLASSES_ROOT, u"AppID").empty());
}

TEST_F(ClassRegistryTest, ServerSharesTheHostsErrorRecordsAndRegistry) {
    ASSERT_EQ(ClassRegistry::instance().registerServer(kServer), S_OK);
    ComPtr<IEcho> echo;
    ASSERT_EQ(createInstance(u"KestrolaTest.Echo", &echo), S_OK);

    // Fail leaves its record from inside the server library and GetErrorInfo reads it from the
    // host, which works only if both use the same per-thread record. The read has to come on the
    // same thread and before another call replaces the record.
    EXPECT_EQ(echo->Fail(), E_FAIL);
    ComPtr<IErrorInfo> record;
    ASSERT_EQ(GetErrorInfo(0, record.put()), S_OK);
    BStr description;
    record->GetDescription(description.put());
    EXPECT_EQ(description, u"Echo refused");

    ClassRegistration helper{kHelperClsid, u"KestrolaTest.Helper.1", u"KestrolaTest.Helper"};
    // The helper exists only in the host's registry, without a library of its own.
    ASSERT_EQ(ClassRegistry::instance().registerClass(helper, &createObjectAs<Helper>), S_OK);
    BStr progId(u"KestrolaTest.Helper");
    Variant value(int32_t(7)), result;
    // The server resolves the name itself and creates the host's Helper, which turns 7 into
    // "helper:7". A server with a private registry would not find the class.
    ASSERT_EQ(echo->CreateAndEcho(progId.get(), value, result.put()), S_OK);
    EXPECT_EQ(bstrView(result.bstrVal), u"helper:7");

    BStr missing(u"KestrolaTest.Nothing");
    // The failed name lookup inside the server reaches the caller with its own status.
    EXPECT_EQ(echo->CreateAndEcho(missing.get(), value, result.put()), CO_E_CLASSSTRING);
}

TEST_F(ClassRegistryTest, MissingClassesFailWithTheDocumentedStatus) {
    CLSID clsid;
    // A name that cannot be resolved and a class id that is not registered give different codes:
    // CO_E_CLASSSTRING for the first, REGDB_E_CLASSNOTREG for the second.
    EXPECT_EQ(CLSIDFromProgID(u"KestrolaTest.Echo", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"", &clsid), CO_E_CLASSSTRING);
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(kEchoClsid, nullptr, CLSCTX_ALL, IUnknown::iid, object.putVoid()),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(object);

    ASSERT_EQ(ClassRegistry::instance().registerServer(kServer), S_OK);
    // After a full round trip both lookups have to answer as they did before the server was ever
    // registered.
    ASSERT_EQ(ClassRegistry::instance().unregisterServer(kServer), S_OK);
    EXPECT_EQ(CLSIDFromProgID(u"KestrolaTest.Echo", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CoCreateInstance(kEchoClsid, nullptr, CLSCTX_ALL, IUnknown::iid, object.putVoid()),
              REGDB_E_CLASSNOTREG);

    // A class the library does not serve, registered by hand.
    ClassRegistration stray{kHelperClsid, u"KestrolaTest.Stray"};
    // Writes the keys without asking the library whether it serves the class, so the mismatch
    // shows up only when an object is created.
    ASSERT_EQ(ClassRegistry::instance().writeRegistration(stray, kServer), S_OK);
    EXPECT_EQ(createInstanceByName(u"KestrolaTest.Stray", IUnknown::iid, object.putVoid()),
              REGDB_E_CLASSNOTREG);

    // Points the same class at a file that does not exist. The write still succeeds and replaces
    // the earlier path; the missing file is reported on creation, with a code different from that
    // of an unserved class.
    ASSERT_EQ(ClassRegistry::instance().writeRegistration(stray, scratch_.path() / "gone.so"),
              S_OK);
    EXPECT_EQ(createInstanceByName(u"KestrolaTest.Stray", IUnknown::iid, object.putVoid()),
              CO_E_DLLNOTFOUND);
}

TEST_F(ClassRegistryTest, ManifestOfTheInstallTreeGivesANewUserEveryClass) {
    // Stage the library in an install tree and describe it in the manifest
    // with a path relative to that tree.
    const fs::path install = kServer.parent_path();
    // The manifest below names the library by file name only, so the install root has to be the
    // folder that holds it.
    os::setInstallRoot(install);
    {
        // Opened with the manifest folder in the place where writes go, so what it stores becomes
        // the manifest of the registry opened later. The enclosing block closes this writer before
        // that happens.
        os::RegistryStore manifestWriter(scratch_.path() / "manifest", scratch_.path() / "none");
        const auto set = [&](std::u16string_view key, std::u16string_view text) {
            os::RegValue value;
            value.type = REG_SZ;
            // Text is stored as UTF-16 with the low byte first: u'K' (0x004B) becomes 4B 00. The
            // two zero bytes after the loop are the terminator.
            for (char16_t c : text) {
                value.data.push_back(uint8_t(c & 0xFF));
                value.data.push_back(uint8_t(c >> 8));
            }
            value.data.push_back(0);
            value.data.push_back(0);
            // The key is created before its value is set. A failed ASSERT leaves only this lambda,
            // not the test, so the creation further down would still be tried.
            ASSERT_EQ(manifestWriter.createKey(os::RegRoot::classesRoot, os::splitRegPath(key)),
                      ERROR_SUCCESS);
            ASSERT_EQ(manifestWriter.setValue(os::RegRoot::classesRoot, os::splitRegPath(key), u"",
                                              value),
                      ERROR_SUCCESS);
        };
        set(u"KestrolaTest.Echo\\CLSID", guidToU16String(kEchoClsid));
        set(u"CLSID\\" + guidToU16String(kEchoClsid) + u"\\InprocServer32",
            os::utf8ToUtf16(kServer.filename().string()));
    }
    // A user folder with no entries, so the class can be found only through the manifest.
    fs::create_directories(scratch_.path() / "new-user");
    os::resetRegistryForTests(scratch_.path() / "new-user", scratch_.path() / "manifest");
    ClassRegistry::instance().resetForTests();  // not trusted by folder: found via the install tree

    ComPtr<IEcho> echo;
    ASSERT_EQ(createInstance(u"KestrolaTest.Echo", &echo), S_OK);
    Variant value(2.5), result;
    ASSERT_EQ(echo->Echo(value, result.put()), S_OK);
    EXPECT_EQ(result.dblVal, 2.5);
}

TEST_F(ClassRegistryTest, LibrariesOthersCanWriteOrOutsideTrustedFoldersAreRefused) {
    // A copy in a folder that everyone may write to (and without the sticky bit).
    const fs::path copy = scratch_.path() / "copy.so";
    fs::copy_file(kServer, copy);
    // Kept so that the folder gets its own permissions back once the refusal has been checked.
    const auto scratchPerms = fs::status(scratch_.path()).permissions();
    fs::permissions(scratch_.path(), fs::perms::all);
    // The folder is trusted on purpose: the refusal can then come only from its permissions, not
    // from its location.
    ClassRegistry::instance().addTrustedFolder(scratch_.path());
    EXPECT_EQ(ClassRegistry::instance().registerServer(copy), E_ACCESSDENIED);
    fs::permissions(scratch_.path(), scratchPerms);

    // A copy that nobody else can write, but outside the install tree and
    // the trusted folders.
    const fs::path outside = kServer.parent_path().parent_path() / "com-untrusted-test";
    fs::create_directories(outside);
    // Sets the mode to 0755 explicitly, so the result does not depend on the process's umask and
    // the permissions give no reason for a refusal.
    fs::permissions(outside, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    const fs::path untrusted = outside / kServer.filename();
    // The folder is not removed afterwards, so a copy from an earlier run may already be there and
    // has to be overwritten.
    fs::copy_file(kServer, untrusted, fs::copy_options::overwrite_existing);
    ClassRegistration echo{kEchoClsid, u"KestrolaTest.Echo"};
    // Writing the keys does not check the location; the refusal comes when the library is about to
    // be used. Going through writeRegistration also avoids loading the copy to register it.
    ASSERT_EQ(ClassRegistry::instance().writeRegistration(echo, untrusted), S_OK);
    ComPtr<IUnknown> object;
    EXPECT_EQ(createInstanceByName(u"KestrolaTest.Echo", IUnknown::iid, object.putVoid()),
              E_ACCESSDENIED);
}

TEST_F(ClassRegistryTest, BuiltInClassesComeFirstAndCanBeRevoked) {
    ClassRegistration helper{kHelperClsid, u"KestrolaTest.Helper.1", u"KestrolaTest.Helper"};
    ASSERT_EQ(ClassRegistry::instance().registerClass(helper, &createObjectAs<Helper>), S_OK);
    ComPtr<IDispatch> object;
    // No server is registered here, so the object can only come from the host's class. The
    // lower-case name shows that ProgIDs are matched without regard to case.
    ASSERT_EQ(createInstance(u"kestrolatest.helper", &object), S_OK);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(kHelperClsid, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid,
                               factory.putVoid()),
              S_OK);
    // Any live object will do as the outer one, since the factory refuses aggregation whatever it
    // is given.
    ComPtr<IUnknown> outer = object.as<IUnknown>();
    ComPtr<IUnknown> aggregated;
    EXPECT_EQ(factory->CreateInstance(outer.get(), IUnknown::iid, aggregated.putVoid()),
              CLASS_E_NOAGGREGATION);
    ComPtr<IConnectionPoint> wrong;
    // Helper is creatable but does not implement this interface, so the failure comes from the
    // interface query and not from the class lookup.
    EXPECT_EQ(factory->CreateInstance(nullptr, IConnectionPoint::iid, wrong.putVoid()),
              E_NOINTERFACE);

    // Revoking by class id takes the names away too, so creation by name already fails at the name
    // lookup and answers CO_E_CLASSSTRING.
    ClassRegistry::instance().revokeClass(kHelperClsid);
    EXPECT_EQ(createInstance(u"KestrolaTest.Helper", &object), CO_E_CLASSSTRING);
}

// Sink of the echo events, recording the thread each event arrives on.
class Sink final : public Object<DispatchImpl<IEchoEvents, Sink>> {
public:
    static const InterfaceInfo& dispatchInfo() { return echoEventInfo; }
    HRESULT Tick(int32_t number) override {
        ticks.push_back(number);
        threads.push_back(std::this_thread::get_id());
        return S_OK;
    }
    // Neither vector has a lock. The events run on the client thread, and the main thread reads
    // them only after join.
    std::vector<int32_t> ticks;
    std::vector<std::thread::id> threads;
};

// Offers IDispatch but not IEchoEvents, so that Advise has something to refuse. The table is
// borrowed from Helper, whose member it points at, so this object is not meant to be called.
class PlainSink final : public Object<DispatchImpl<IDispatch, PlainSink>> {
public:
    static const InterfaceInfo& dispatchInfo() { return helperInfo; }
};

TEST_F(ClassRegistryTest, EventsArriveOnTheClientThreadOnlyWhenItPumps) {
    ASSERT_EQ(ClassRegistry::instance().registerServer(kServer), S_OK);

    auto sink = makeObject<Sink>();
    std::thread::id clientThread;
    // Starts as false so that a client that stops early at a failed ASSERT, which leaves only the
    // lambda, still fails the test.
    bool sawNothingBeforePump = false;
    std::thread client([&] {
        clientThread = std::this_thread::get_id();
        ComPtr<IEcho> echo;
        ASSERT_EQ(createInstance(u"KestrolaTest.Echo", &echo), S_OK);
        uint32_t cookie = 0;
        // The connection is made on the client thread, and that is the thread the events have to
        // arrive on, although the sink was made on the main thread.
        ASSERT_EQ(adviseSink(echo.get(), kEchoEventsIid, sink.get(), &cookie), S_OK);
        EXPECT_NE(cookie, 0u);
        ASSERT_EQ(echo->Fire(3), S_OK);
        // Fire has already returned, so an empty list shows that the events are waiting in the
        // queue and were not delivered directly.
        sawNothingBeforePump = sink->ticks.empty();
        auto queue = ThreadDispatcher::current();
        size_t ran = 0;
        // The events need not all be there at the first pump, so the counts are added up until 3
        // have run. The 100 rounds of 50 ms limit the wait to about 5 seconds if they never come.
        for (int i = 0; i < 100 && ran < 3; ++i)
            ran += queue->waitAndPump(std::chrono::milliseconds(50));
        EXPECT_EQ(ran, 3u);

        ASSERT_EQ(unadviseSink(echo.get(), kEchoEventsIid, cookie), S_OK);
        EXPECT_EQ(unadviseSink(echo.get(), kEchoEventsIid, cookie), CONNECT_E_NOCONNECTION);
        // Fired with no sink connected and then pumped: a delivery that still got through would
        // show as a fourth tick in the final comparison.
        ASSERT_EQ(echo->Fire(1), S_OK);
        queue->pump();
    });
    client.join();
    // Pumping the main thread's queue delivers nothing of the client's.
    EXPECT_EQ(ThreadDispatcher::current()->pump(), 0u);

    EXPECT_TRUE(sawNothingBeforePump);
    EXPECT_EQ(sink->ticks, (std::vector<int32_t>{1, 2, 3}));
    for (const auto& thread : sink->threads) EXPECT_EQ(thread, clientThread);
}

TEST_F(ClassRegistryTest, ConnectionPointsRefuseWrongSinksAndUnknownInterfaces) {
    ASSERT_EQ(ClassRegistry::instance().registerServer(kServer), S_OK);
    ComPtr<IEcho> echo;
    ASSERT_EQ(createInstance(u"KestrolaTest.Echo", &echo), S_OK);
    auto container = echo.as<IConnectionPointContainer>();
    ASSERT_TRUE(container);

    ComPtr<IConnectionPoint> point;
    // The object does implement IEcho, but it is not an event interface, so there is no connection
    // point for it.
    EXPECT_EQ(container->FindConnectionPoint(IEcho::iid, point.put()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(kEchoEventsIid, point.put()), S_OK);
    ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(point->GetConnectionPointContainer(back.put()), S_OK);
    EXPECT_TRUE(isSameObject(back.get(), echo.get()));

    // Starts at a value other than 0, so the check after the refused Advise shows that the cookie
    // was cleared.
    uint32_t cookie = 99;
    auto plain = makeObject<PlainSink>();
    EXPECT_EQ(point->Advise(plain.get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);

    auto sink = makeObject<Sink>();
    uint32_t first = 0, second = 0;
    // The same sink is connected twice on purpose. Connections are told apart by cookie, not by
    // sink, so both are kept.
    ASSERT_EQ(point->Advise(sink.get(), &first), S_OK);
    ASSERT_EQ(point->Advise(sink.get(), &second), S_OK);
    EXPECT_NE(first, second);
    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
    CONNECTDATA data[3];
    uint32_t fetched = 0;
    // Three are asked for and two exist: the call answers S_FALSE and still delivers both, so
    // fetched, not the status, tells how many entries are valid.
    EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].dwCookie, first);
    // The enumerator hands out a reference with each entry, which the caller has to release.
    for (uint32_t i = 0; i < fetched; ++i) data[i].pUnk->Release();
    EXPECT_EQ(point->Unadvise(12345), CONNECT_E_NOCONNECTION);
}

}  // namespace

namespace {

// A sink that runs `onTick` from inside its event.
class CallingSink final : public Object<DispatchImpl<IEchoEvents, CallingSink>> {
public:
    static const InterfaceInfo& dispatchInfo() { return echoEventInfo; }
    HRESULT Tick(int32_t number) override {
        ticks.push_back(number);
        // Sinks without a callback leave onTick empty, and calling an empty std::function throws.
        if (onTick) onTick();
        return S_OK;
    }
    std::function<void()> onTick;
    std::vector<int32_t> ticks;
};

// The sinks of one firing are those connected when it starts: one that an
// earlier sink unadvises from inside its event is passed over, and one
// advised meanwhile hears the next firing only.
TEST(ConnectionPointFiring, ASinkUnadvisedDuringAFiringIsPassedOver) {
    auto owner = makeObject<CallingSink>();
    ConnectionPoint point(owner.get(), kEchoEventsIid);
    auto first = makeObject<CallingSink>(), second = makeObject<CallingSink>(),
         late = makeObject<CallingSink>();
    uint32_t firstCookie = 0, secondCookie = 0, lateCookie = 0;
    ASSERT_EQ(point.Advise(first.get(), &firstCookie), S_OK);
    ASSERT_EQ(point.Advise(second.get(), &secondCookie), S_OK);
    first->onTick = [&] {
        // lateCookie is nonzero once the first firing is over. Without this check the second
        // firing would unadvise secondCookie again, which is no longer connected.
        if (lateCookie) return;  // the first firing only
        EXPECT_EQ(point.Unadvise(secondCookie), S_OK);
        EXPECT_EQ(point.Advise(late.get(), &lateCookie), S_OK);
    };
    const Variant args[] = {Variant(int32_t{7})};
    // No pump is needed: the sinks were connected on this thread and have been called when fire
    // returns. During this call first drops second and connects late, so only first records the 7.
    point.fire(1, args);
    EXPECT_EQ(first->ticks, (std::vector<int32_t>{7}));
    EXPECT_TRUE(second->ticks.empty()) << "called after it was unadvised";
    EXPECT_TRUE(late->ticks.empty()) << "advised during the firing";
    // Now first and late are connected, so late receives its first event.
    point.fire(1, args);
    EXPECT_EQ(late->ticks, (std::vector<int32_t>{7}));
    point.unadviseAll();
}


// A client that listens to several event interfaces answers one of them for
// IDispatch: the events are invoked on the interface it connected.
struct OtherEventsSide : DispatchImpl<IDispatch, OtherEventsSide> {
    // The table is empty, so an event sent to this side would find no member and be lost.
    static const InterfaceInfo& dispatchInfo() {
        static constexpr InterfaceInfo none{u"OtherEvents", GUID{}, nullptr, 0};
        return none;
    }
};
struct EchoEventsSide : DispatchImpl<IEchoEvents, EchoEventsSide> {
    static const InterfaceInfo& dispatchInfo() { return echoEventInfo; }
    HRESULT Tick(int32_t number) override {
        ticks.push_back(number);
        return S_OK;
    }
    std::vector<int32_t> ticks;
};
// Each base brings its own IDispatch, so the sink has two, and a pointer has to say which side it
// means.
class TwoSidedSink final : public Object<OtherEventsSide, EchoEventsSide> {};

TEST(ConnectionPointFiring, EventsReachTheInterfaceTheClientConnected) {
    auto owner = makeObject<CallingSink>();
    ConnectionPoint point(owner.get(), kEchoEventsIid);
    auto sink = makeObject<TwoSidedSink>();
    uint32_t cookie = 0;
    // Passes the side without events. The point therefore has to ask the sink for kEchoEventsIid
    // instead of invoking on the pointer it was given; only then does the 5 reach EchoEventsSide.
    ASSERT_EQ(point.Advise(static_cast<OtherEventsSide*>(sink.get()), &cookie), S_OK);
    const Variant args[] = {Variant(int32_t{5})};
    point.fire(1, args);
    EXPECT_EQ(sink->ticks, (std::vector<int32_t>{5}));
    point.unadviseAll();
}

}  // namespace
