// The monochromator server: created by either ProgID from the staged tree,
// its registration, and the one event interface its objects offer.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "hardware/QVMono/monochromator.h"
#include "hardware/QVMono/tests/mono_test_world.h"
#include "hardware/testing/accessory/server_checks.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_call.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace {

namespace com = kestrola::com;

// Exercises the monochromator's COM server from its clients' side: creation, registration,
// aggregation, events and late-bound calls. One constant describes the server, and the first tests
// hand it to shared accessory checks, while two registration tests drive the class registry
// themselves and read the keys back. The class registry, the install root and the test registry
// are process-wide state, so those two tests set all of them up before registering and reset the
// class registry at the end. The remaining tests take a configured monochromator from a test world
// and reach its connection points, its dispatch interface and its driver.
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
    // The install root and the registry are put on paths inside the scratch folder before anything
    // is registered, so the keys read below come from this registration and not from an earlier
    // test.
    os::setInstallRoot(scratch / "install");
    os::resetRegistryForTests(scratch / "user", scratch / "no-manifest");
    ClassRegistry::instance().resetForTests();
    ClassRegistry::instance().addTrustedFolder(kServer.library.parent_path());
    // The library's key is named by its GUID, and the version is a sub-key: the name is read from
    // the unnamed value of TypeLib\{GUID}\1.0.
    const std::u16string library = u"TypeLib\\" + guidToU16String(QVMONOLib::LIBID_QVMONOLib);
    ASSERT_EQ(ClassRegistry::instance().registerServer(kServer.library), S_OK);
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, library + u"\\1.0", u""),
              u"QVMono 1.0 Type Library");
    ASSERT_EQ(ClassRegistry::instance().unregisterServer(kServer.library), S_OK);
    // The read gives an optional, so this asks whether the value is absent; a value left behind
    // with an empty text would still fail the check.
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

// The registration script's keys and values, each as the class's clients
// and the registry browser read them; unregistration takes both ProgIDs and
// the class's key, and leaves the CLSID key.
TEST(MonoServerTest, RegistrationWritesEveryKeyOfTheScriptAndUnregistrationLeavesTheClsidRoot) {
    namespace os = kestrola::os;
    using kestrola::com::ClassRegistry;
    kestrola::testing::ScratchFolder scratch;
    os::setInstallRoot(scratch / "install");
    os::resetRegistryForTests(scratch / "user", scratch / "no-manifest");
    ClassRegistry::instance().resetForTests();
    ClassRegistry::instance().addTrustedFolder(kServer.library.parent_path());
    ASSERT_EQ(ClassRegistry::instance().registerServer(kServer.library), S_OK);
    // The class id is written out here instead of being built from the constant in kServer, so a
    // change of that constant cannot silently change what this test expects.
    const std::u16string clsid = u"{BFF968D4-7B20-4D16-BD3A-BDEFEB0863A4}";
    const std::u16string classKey = u"CLSID\\" + clsid;
    // An absent value becomes "(missing)", which equals no expected text, so the row fails with a
    // readable message and the loop goes on.
    const auto text = [](const std::u16string& key, const char16_t* value) {
        return os::regGetString(HKEY_CLASSES_ROOT, key, value).value_or(u"(missing)");
    };
    // Raises only a to z, which is enough for the hexadecimal digits of a GUID: "{d7e9" becomes
    // "{D7E9", while braces, dashes and digits pass unchanged.
    const auto upper = [](std::u16string value) {
        for (char16_t& c : value)
            if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
        return value;
    };
    const struct {
        std::u16string key;
        // An empty name stands for the key's unnamed default value; only the ThreadingModel row
        // reads a named one.
        const char16_t* value;
        std::u16string expected;
        // Marks rows compared without regard to case. Only the text found is raised, so the
        // expected GUID of such a row must be written in capitals.
        bool guid;
    } rows[] = {
        {u"QVMono.Monochromator.1", u"", u"Monochromator Class", false},
        {u"QVMono.Monochromator.1\\CLSID", u"", clsid, true},
        {u"QVMono.Monochromator", u"", u"Monochromator Class", false},
        {u"QVMono.Monochromator\\CLSID", u"", clsid, true},
        {u"QVMono.Monochromator\\CurVer", u"", u"QVMono.Monochromator.1", false},
        {classKey, u"", u"Monochromator Class", false},
        {classKey + u"\\ProgID", u"", u"QVMono.Monochromator.1", false},
        {classKey + u"\\VersionIndependentProgID", u"", u"QVMono.Monochromator", false},
        {classKey + u"\\InprocServer32", u"ThreadingModel", u"Both", false},
        {classKey + u"\\TypeLib", u"", u"{D7E942DC-3716-4BC1-8DA2-08D273BDC501}", true},
    };
    for (const auto& row : rows) {
        const std::u16string found = text(row.key, row.value);
        EXPECT_EQ(kestrola::os::utf16ToUtf8(row.guid ? upper(found) : found),
                  kestrola::os::utf16ToUtf8(row.expected))
            << kestrola::os::utf16ToUtf8(row.key);
    }
    // This key counts by its existence alone, so it is opened and closed without reading a value.
    HKEY programmable{};
    EXPECT_EQ(os::regOpenKey(HKEY_CLASSES_ROOT, (classKey + u"\\Programmable").c_str(), &programmable),
              ERROR_SUCCESS);
    os::regCloseKey(programmable);
    const std::u16string module = text(classKey + u"\\InprocServer32", u"");
    // Compares the files the two paths lead to, not their spelling, so a differently written path
    // to the same library passes.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(kestrola::os::utf16ToUtf8(module)),
                                            kServer.library))
        << kestrola::os::utf16ToUtf8(module);

    ASSERT_EQ(ClassRegistry::instance().unregisterServer(kServer.library), S_OK);
    for (const std::u16string& key :
         {std::u16string(u"QVMono.Monochromator.1"), std::u16string(u"QVMono.Monochromator"), classKey}) {
        HKEY gone{};
        // Any error counts as gone; the test does not depend on a particular code.
        EXPECT_NE(os::regOpenKey(HKEY_CLASSES_ROOT, key.c_str(), &gone), ERROR_SUCCESS)
            << kestrola::os::utf16ToUtf8(key);
    }
    // All classes share the CLSID key, so an unregistration that deleted one level too high would
    // be caught here.
    HKEY root{};
    ASSERT_EQ(os::regOpenKey(HKEY_CLASSES_ROOT, u"CLSID", &root), ERROR_SUCCESS);
    os::regCloseKey(root);
    ClassRegistry::instance().resetForTests();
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
    // The second id is the monochromator's own main interface: being able to call it on the object
    // does not make it an event source.
    for (const com::IID& other :
         {QVSYSTEMLIBLib::_IQVSystemReqdEvents::iid, QVSYSTEMLIBLib::IQVMonoReqd::iid}) {
        com::ComPtr<com::IConnectionPoint> none;
        EXPECT_EQ(container->FindConnectionPoint(other, none.put()), CONNECT_E_NOCONNECTION);
    }
}

// A script may leave out the optional file name, path and sizes of
// SetQVLoggerProperties, as any optional argument of the library.
TEST(MonoServerTest, ALateBoundCallMayLeaveOutTheOptionalLoggerArguments) {
    mono_tests::MonoWorld world;
    world.AddMono({});
    auto mono = world.Create();
    com::IDispatch* dispatch = mono.get();
    // Reads the level from the driver's logger, past the COM layer, so it shows that the argument
    // got all the way through. The three calls use 3, 2 and 1, so a call without effect would
    // leave the previous level and fail.
    const auto level = [&] { return world.Object(mono.get()).Driver()->GetLogger().GetLogLevel(); };
    std::vector<com::Variant> levelOnly{com::Variant(int32_t{3})};
    ASSERT_EQ(com::callMethod(dispatch, u"SetQVLoggerProperties", levelOnly), S_OK);
    EXPECT_EQ(level(), 3);
    // Arguments are given from the front: here level and file name are present, and the path and
    // both sizes are left out.
    std::vector<com::Variant> some{com::Variant(int32_t{2}), com::Variant(u"mono.log")};
    ASSERT_EQ(com::callMethod(dispatch, u"SetQVLoggerProperties", some), S_OK);
    EXPECT_EQ(level(), 2);
    std::vector<com::Variant> all{com::Variant(int32_t{1}), com::Variant(u"mono.log"),
                                  com::Variant(u"/tmp"), com::Variant(int32_t{4}),
                                  com::Variant(int32_t{1000})};
    ASSERT_EQ(com::callMethod(dispatch, u"SetQVLoggerProperties", all), S_OK);
    EXPECT_EQ(level(), 1);
}

}  // namespace

namespace {

// The sinks count events by these dispatch ids: 1 is awaited after Initialize, 2 after each move.
constexpr kestrola::com::DISPID kServerInitializeEvent = 1, kServerStatusEvent = 2;

// Every connected client gets each event on the creating thread, with the
// monochromator as the record's source; a client that disconnected gets no
// more while the others still do.
TEST(MonoServerTest, EachConnectedClientGetsTheEventsWithTheMonochromatorAsSource) {
    using namespace mono_tests;
    MonoWorld world;
    world.AddMono({});
    auto mono = world.Create();
    ASSERT_TRUE(mono);
    uint32_t first = 0, second = 0;
    // Both clients connect before communications are opened, so neither can miss the initialize
    // event. The first cookie is kept for disconnecting that client later.
    auto one = Connect(mono.get(), &first);
    auto two = Connect(mono.get(), &second);
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    ASSERT_EQ(mono->Initialize(Missing(), Missing(), Missing()), S_OK);
    ASSERT_TRUE(PumpThreadUntil(
        [&] { return one->CountOf(kServerInitializeEvent) >= 1 && two->CountOf(kServerInitializeEvent) >= 1; },
        std::chrono::seconds(10)));
    com::ComPtr<QVSYSTEMLIBLib::IQVExperimentRequired> actions;
    ASSERT_EQ(mono->QueryInterface(QVSYSTEMLIBLib::IQVExperimentRequired::iid, actions.putVoid()),
              S_OK);
    // Builds a fresh parameter list for each move, so the second move carries nothing over from
    // the first.
    const auto move = [&](double target) {
        auto params = com::makeObject<devicebase_testing::StandInExpParamList>();
        params->AddParameter(QVSYSTEMLIBLib::qvEOPPosition, Variant(target));
        params->AddParameter(QVSYSTEMLIBLib::qvEOPSubDeviceType, Variant(int32_t{0}));
        return actions->ActionSet(QVSYSTEMLIBLib::qvExpCmdMove, params.get());
    };
    ASSERT_EQ(move(500.0), S_OK);
    // Both clients must have the first status event before one disconnects; otherwise the event
    // could still be on its way and the count of exactly 1 below would not be reliable.
    ASSERT_TRUE(PumpThreadUntil(
        [&] { return one->CountOf(kServerStatusEvent) >= 1 && two->CountOf(kServerStatusEvent) >= 1; },
        std::chrono::seconds(10)));
    ASSERT_EQ(com::unadviseSink(mono.get(), QVSYSTEMLIBLib::_IQVDeviceReqdEvents::iid, first), S_OK);
    ASSERT_EQ(move(510.0), S_OK);
    // The remaining client's second event shows that the second move was announced. Only after
    // that does the disconnected client's unchanged count mean it was left out.
    ASSERT_TRUE(PumpThreadUntil([&] { return two->CountOf(kServerStatusEvent) >= 2; },
                                std::chrono::seconds(10)));
    EXPECT_EQ(one->CountOf(kServerStatusEvent), 1u);
    EXPECT_EQ(one->CountOf(kServerInitializeEvent), 1u);
    EXPECT_EQ(two->CountOf(kServerInitializeEvent), 1u);
    // Goes through every recorded event, whatever its id, including those the first client got
    // before it disconnected.
    for (const auto* sink : {one.get(), two.get()})
        for (const auto& event : sink->Events()) {
            EXPECT_TRUE(event.hasSource) << event.id;
            EXPECT_EQ(event.thread, std::this_thread::get_id()) << event.id;
        }
    mono->Uninitialize();
}

}  // namespace
