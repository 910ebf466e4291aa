// The class as clients reach it: by ProgID from the staged install tree, late
// bound, and from a script run by the staged vbsrun in a process of its own.
#include <cstdio>
#include <fstream>

#include "hardware/QVConfigBrowserComponent/config_browser_object.h"
#include "hardware/QVConfigBrowserComponent/support_staging.h"
#include "hardware/QVConfigBrowserComponent/tests/browser_fixture.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/guid.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/files.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "platform/os/testing/user_environment.h"

namespace QVCONFIGBROWSERCOMPONENTLib {
namespace {

namespace fs = std::filesystem;
namespace os = kestrola::os;
using kestrola::browser::testing::BrowserTest;
using namespace kestrola::com;

const fs::path kStage = KESTROLA_STAGE_DIR;

// Adds two ways to reach the class from outside to the common fixture: creation by ProgID over the
// staged tree, and a script in a child process. Tests that use neither build the object directly
// with makeObject and stay on the scratch install tree from SetUp.
class BrowserClassTest : public BrowserTest {
protected:
    // A new user over the staged tree and its manifest.
    void useStagedTree() {
        // Replaces the scratch root and the absent manifest that SetUp chose, so it must run
        // before create(). User values still go to the scratch folder, not into the stage.
        os::setInstallRoot(kStage);
        os::resetRegistryForTests(scratch_ / "user", kStage / "REGISTRY");
    }
    ComPtr<IQVConfigBrowerInterface> create() {
        ComPtr<IQVConfigBrowerInterface> browser;
        // ASSERT cannot be used in a function that returns a value, so after a failure the caller
        // gets a null pointer and has to test it.
        EXPECT_EQ(createInstanceByName(kBrowserIndependentProgId, IQVConfigBrowerInterface::iid,
                                       browser.putVoid()),
                  S_OK);
        return browser;
    }

    // Runs a script with the staged vbsrun; its output. The child shares
    // this process's temporary folder.
    std::string runScript(const std::string& script) {
        const fs::path file = scratch_ / "script.vbs";
        std::ofstream(file) << script;
        // env -i starts the child with no inherited variables; it sees just the entries appended
        // below.
        std::string line = "env -i";
        for (std::string entry : kestrola::testing::childEnvironment(scratch_ / "child")) {
            // rfind with position 0 tests for a prefix. The child gets this process's temporary
            // folder in place of its own, so both processes make their staging folders side by
            // side.
            if (entry.rfind("TMPDIR=", 0) == 0) entry = "TMPDIR=" + fs::temp_directory_path().string();
            line += " '" + entry + "'";
        }
        // Entries and paths stand in single quotes and must not contain one themselves. The time
        // limit ends a script that hangs, and 2>&1 puts its error messages into the text that a
        // failing test prints.
        line += " timeout 60 '" + (kStage / "tools" / "vbsrun").string() + "' '" + file.string() + "' 2>&1";
        std::string out;
        // The child's exit status is not reported: callers judge by the text alone, and a pipe
        // that cannot be opened gives an empty one.
        if (FILE* pipe = ::popen(line.c_str(), "r")) {
            char buffer[512];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
            ::pclose(pipe);
        }
        return out;
    }
};

// Takes the full route from the ProgID to a working object with no user values stored. Load must
// still succeed, and the queries answer defaults instead of errors.
TEST_F(BrowserClassTest, TheStagedClassAnswersAnEmptyRegistry) {
    useStagedTree();
    ComPtr<IQVConfigBrowerInterface> browser = create();
    ASSERT_TRUE(browser);
    ASSERT_EQ(browser->Load(), S_OK);
    BStr name, id;
    ASSERT_EQ(browser->GetFirstConfig(name.put(), id.put()), S_OK);
    EXPECT_EQ(id.view(), u"");
    // Starts at 0 so that the expected 1 can only come from the call.
    int32_t type = 0;
    ASSERT_EQ(browser->GetDefaultApplicationType(&type), S_OK);
    EXPECT_EQ(type, 1);
}

// The object built here shares this process's registry store.
TEST_F(BrowserClassTest, LateBindingFollowsTheDispatchIds) {
    // Stored before Load, because the queries answer from the tree that Load builds.
    kestrola::browser::testing::setText(u"\\SystemConfigurations\\Lab", u"szConfigDisplayName", u"Lab bench");
    ComPtr<IQVConfigBrowerInterface> browser = makeObject<CQVConfigBrowerInterface>();
    ASSERT_TRUE(browser);
    ASSERT_EQ(browser->Load(), S_OK);
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(browser->QueryInterface(IDispatch::iid, dispatch.putVoid()), S_OK);
    // An out text starts null: the method does not free what it overwrites.
    Variant name;
    name.vt = VT_BSTR;
    name.bstrVal = nullptr;
    // The argument points at the bstrVal inside `name`, so the display name arrives there while
    // the ID comes back as the call's result.
    Variant args[] = {Variant::byRef(VT_BSTR, &name.bstrVal)};
    Variant result;
    ASSERT_EQ(invokeById(dispatch.get(), 2, DISPATCH_METHOD, args, &result), S_OK);
    EXPECT_EQ(std::u16string(bstrView(result.bstrVal)), u"Lab");
    EXPECT_EQ(std::u16string(bstrView(name.bstrVal)), u"Lab bench");
    Variant nothing;
    // GetNextLaser has 83, checked below; 84 lies just past it and must be refused, not matched to
    // some other method.
    EXPECT_EQ(invokeById(dispatch.get(), 84, DISPATCH_METHOD, {}, &nothing), DISP_E_MEMBERNOTFOUND);
    DISPID id = 0;
    ASSERT_EQ(dispatchIdOf(dispatch.get(), u"GetNextLaser", &id), S_OK);
    EXPECT_EQ(id, 83);

    ComPtr<ISupportErrorInfo> errors;
    ASSERT_EQ(browser->QueryInterface(ISupportErrorInfo::iid, errors.putVoid()), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IQVConfigBrowerInterface::iid), S_OK);
    // Error information is claimed for the browser's own interface only, not for the IDispatch it
    // derives from.
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IDispatch::iid), S_FALSE);

    BStr unknown(u"CCD9");
    // S_FALSE is a success code: a caller that tests only with FAILED does not notice that nothing
    // was deleted.
    EXPECT_EQ(browser->DeleteDeviceById(unknown.get()), S_FALSE);
    // An invalid non-null start value shows that the method itself writes the null. It also shows
    // that the old value is not freed, since address 1 could not be.
    BSTR none = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(browser->GetNextAvailableID(12, 0, &none), S_OK);
    EXPECT_EQ(none, nullptr);
}

// Each object has its own tree: a second object answers nothing until its
// own Load, and a miss is an empty answer with S_OK. The object answers its
// interface, IDispatch, error information and its event container.
TEST_F(BrowserClassTest, EachObjectNeedsItsOwnLoadAndAnswersItsFourInterfaces) {
    kestrola::browser::testing::setText(u"\\SystemConfigurations\\Lab", u"szConfigDisplayName",
                                        u"Lab bench");
    ComPtr<IQVConfigBrowerInterface> first = makeObject<CQVConfigBrowerInterface>();
    ComPtr<IQVConfigBrowerInterface> second = makeObject<CQVConfigBrowerInterface>();
    ASSERT_EQ(first->Load(), S_OK);
    BStr name, id;
    ASSERT_EQ(first->GetFirstConfig(name.put(), id.put()), S_OK);
    EXPECT_EQ(id.view(), u"Lab");
    BStr otherName, otherId;
    // `first` is loaded by now, so an empty ID here means that its tree did not leak into
    // `second`.
    ASSERT_EQ(second->GetFirstConfig(otherName.put(), otherId.put()), S_OK);
    EXPECT_EQ(otherId.view(), u"");
    ASSERT_EQ(second->Load(), S_OK);
    BStr loadedName, loadedId;
    ASSERT_EQ(second->GetFirstConfig(loadedName.put(), loadedId.put()), S_OK);
    EXPECT_EQ(loadedId.view(), u"Lab");
    BStr missing(u"NoSuchDevice"), devName, devId;
    EXPECT_EQ(first->GetFirstDeviceByConfig(missing.get(), devName.put(), devId.put()), S_OK);
    EXPECT_EQ(devId.view(), u"");

    for (const IID& iid : {IQVConfigBrowerInterface::iid, IDispatch::iid, ISupportErrorInfo::iid,
                           IConnectionPointContainer::iid}) {
        ComPtr<IUnknown> answer;
        EXPECT_EQ(first->QueryInterface(iid, answer.putVoid()), S_OK) << guidToString(iid);
    }
    // IDispatch is the dual interface's own entry point.
    ComPtr<IUnknown> dual, dispatch;
    ASSERT_EQ(first->QueryInterface(IQVConfigBrowerInterface::iid, dual.putVoid()), S_OK);
    ASSERT_EQ(first->QueryInterface(IDispatch::iid, dispatch.putVoid()), S_OK);
    // Equal pointers mean that late-bound and early-bound callers enter through the same vtable.
    EXPECT_EQ(dual.get(), dispatch.get());
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(first->QueryInterface(IConnectionPointContainer::iid, container.putVoid()), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID__IQVConfigBrowerInterfaceEvents, point.put()),
              S_OK);
    IID events{};
    ASSERT_EQ(point->GetConnectionInterface(&events), S_OK);
    EXPECT_EQ(events, DIID__IQVConfigBrowerInterfaceEvents);
    ComPtr<IConnectionPoint> none;
    // The container looks up outgoing interfaces; the browser's own interface is an incoming one
    // and has no connection point.
    EXPECT_EQ(container->FindConnectionPoint(IQVConfigBrowerInterface::iid, none.put()),
              CONNECT_E_NOCONNECTION);
}

// Packing answers S_OK when the archive was made and E_FAIL, after the
// message, when it was not.
TEST_F(BrowserClassTest, PackingAnswersWhetherTheArchiveWasMade) {
    ComPtr<IQVConfigBrowerInterface> browser = makeObject<CQVConfigBrowerInterface>();
    ASSERT_EQ(browser->Load(), S_OK);
    // Fills the staging folder first, so the archive has something to pack.
    ASSERT_EQ(browser->GatherVersionInfo(), S_OK);
    // The folder does not exist yet: PackageSupportInfo makes the last level of the path itself.
    const fs::path target = scratch_ / "out";
    BStr folder(kestrola::os::utf8ToUtf16(target.string()));
    EXPECT_EQ(browser->PackageSupportInfo(folder.get()), S_OK);
    EXPECT_TRUE(fs::is_regular_file(target / "qvsupportinfo.zip"));
    // Here two levels are missing. mkdir makes one level at most, so the call fails before
    // anything is packed, and the check below confirms that no parent was made.
    BStr unreachable(kestrola::os::utf8ToUtf16((scratch_ / "missing" / "out").string()));
    EXPECT_EQ(browser->PackageSupportInfo(unreachable.get()), E_FAIL);
    EXPECT_FALSE(fs::exists(scratch_ / "missing"));
    // Unload removes the staging folder, which lies in the temporary folder and not in scratch_.
    ASSERT_EQ(browser->Unload(), S_OK);
}

// An export that cannot be written and an import that cannot be read say
// so through their result; a failed import keeps the tree that was loaded.
TEST_F(BrowserClassTest, AFailedExportOrImportAnswersAFailureAndKeepsTheTree) {
    kestrola::browser::testing::setText(u"\\SystemConfigurations\\Lab", u"szConfigDisplayName",
                                        u"Lab bench");
    ComPtr<IQVConfigBrowerInterface> browser = makeObject<CQVConfigBrowerInterface>();
    ASSERT_EQ(browser->Load(), S_OK);
    // Written here and read back at the end of the test.
    const fs::path good = scratch_ / "tree.xml";
    BStr goodPath(kestrola::os::utf8ToUtf16(good.string()));
    EXPECT_EQ(browser->WriteToFile(goodPath.get()), S_OK);
    EXPECT_TRUE(fs::is_regular_file(good));
    BStr unreachable(kestrola::os::utf8ToUtf16((scratch_ / "missing" / "tree.xml").string()));
    EXPECT_EQ(browser->WriteToFile(unreachable.get()), E_FAIL);
    EXPECT_FALSE(fs::exists(scratch_ / "missing"));

    const fs::path garbled = scratch_ / "garbled.xml";
    {
        std::ofstream out(garbled);
        // The file can be opened but is not well-formed XML, which separates a parsing failure
        // from the missing file tried beside it.
        out << "<QVConfigBrowser><Unclosed";
    }
    for (const fs::path& file : {scratch_ / "missing" / "tree.xml", garbled}) {
        BStr path(kestrola::os::utf8ToUtf16(file.string()));
        EXPECT_EQ(browser->LoadFromFile(path.get()), E_FAIL) << file;
        // Asked after each failed import, so a tree dropped or half replaced by either kind of
        // failure shows up.
        BStr name, id;
        ASSERT_EQ(browser->GetFirstConfig(name.put(), id.put()), S_OK);
        EXPECT_EQ(id.view(), u"Lab") << file;
    }
    // The earlier failures must leave the object able to import a valid file.
    EXPECT_EQ(browser->LoadFromFile(goodPath.get()), S_OK);
    ASSERT_EQ(browser->Unload(), S_OK);
}

// Calls the library's exported functions directly, without the class registry, and follows what
// keeps it loaded: first a living object, then a lock. Each reference is dropped at a chosen point
// so that every DllCanUnloadNow answer has a single cause.
TEST_F(BrowserClassTest, TheServerServesOnlyItsClassAndStaysWhileObjectsLive) {
    // Declared first and so destroyed last: the pointers below refer to code in this library, also
    // when an ASSERT leaves the test early.
    os::DynamicLibrary library;
    ASSERT_TRUE(library.open(KESTROLA_BROWSER_SERVER));
    using GetClassObject = HRESULT (*)(const GUID&, const GUID&, void**);
    using CanUnload = HRESULT (*)();
    auto getClassObject = reinterpret_cast<GetClassObject>(library.symbol("DllGetClassObject"));
    auto canUnload = reinterpret_cast<CanUnload>(library.symbol("DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnload);
    void* factory = nullptr;
    // A class ID that the server does not implement.
    EXPECT_EQ(getClassObject(makeGuid("{81697F83-4E1C-45E2-985E-373BA254BD60}"), IUnknown::iid, &factory),
              CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(getClassObject(CLSID_QVConfigBrowerInterface, IClassFactory::iid, &factory), S_OK);
    ComPtr<IClassFactory> classFactory;
    // attach takes over the reference that DllGetClassObject already counted; adding another would
    // keep the class object alive past its reset.
    classFactory.attach(static_cast<IClassFactory*>(factory));
    ComPtr<IUnknown> object;
    // This plain object serves twice: as the outer object of the aggregation below and as the last
    // one holding the library.
    ASSERT_EQ(classFactory->CreateInstance(nullptr, IUnknown::iid, object.putVoid()), S_OK);
    EXPECT_EQ(getClassObject(CLSID_QVConfigBrowerInterface, IClassFactory::iid, nullptr),
              E_POINTER);

    // Aggregated into an outer object: only IUnknown may be asked for, and
    // the browser's interfaces then answer for the outer object.
    ComPtr<IUnknown> aggregated;
    EXPECT_EQ(classFactory->CreateInstance(object.get(), IQVConfigBrowerInterface::iid,
                                           aggregated.putVoid()),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(classFactory->CreateInstance(object.get(), IUnknown::iid, aggregated.putVoid()),
              S_OK);
    ComPtr<IQVConfigBrowerInterface> part;
    ASSERT_EQ(aggregated->QueryInterface(IQVConfigBrowerInterface::iid, part.putVoid()), S_OK);
    ComPtr<IUnknown> identity;
    ASSERT_EQ(part->QueryInterface(IUnknown::iid, identity.putVoid()), S_OK);
    // COM's identity rule: asking any interface of an aggregate for IUnknown must lead to the
    // outer object, not to the inner one.
    EXPECT_EQ(identity.get(), object.get());
    // The inner object's references go before the outer object's, which leaves `object` as the
    // only living one for the check below.
    identity.reset();
    part.reset();
    aggregated.reset();

    // With the class object released too, the S_FALSE that follows is owed to `object` alone.
    classFactory.reset();
    EXPECT_EQ(canUnload(), S_FALSE);
    object.reset();
    EXPECT_EQ(canUnload(), S_OK);

    // A lock on the class object keeps the library with no object alive.
    ASSERT_EQ(getClassObject(CLSID_QVConfigBrowerInterface, IClassFactory::iid, &factory), S_OK);
    classFactory.attach(static_cast<IClassFactory*>(factory));
    ASSERT_EQ(classFactory->LockServer(1), S_OK);
    // Dropping the class object does not undo its LockServer(1).
    classFactory.reset();
    EXPECT_EQ(canUnload(), S_FALSE);
    // Class objects can still be had while the lock is held, and the unlock works through a newly
    // fetched reference: the lock counts for the library, not for the pointer that set it.
    ASSERT_EQ(getClassObject(CLSID_QVConfigBrowerInterface, IClassFactory::iid, &factory), S_OK);
    classFactory.attach(static_cast<IClassFactory*>(factory));
    ASSERT_EQ(classFactory->LockServer(0), S_OK);
    classFactory.reset();
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(BrowserClassTest, RegistrationWritesTheClassAndUnregistrationKeepsTheClsidRoot) {
    // The server's folder is made known before registerServer is called, as the install root here
    // is the scratch tree.
    ClassRegistry::instance().addTrustedFolder(fs::path(KESTROLA_BROWSER_SERVER).parent_path());
    ASSERT_EQ(ClassRegistry::instance().registerServer(KESTROLA_BROWSER_SERVER), S_OK);
    const std::u16string key = u"CLSID\\" + guidToU16String(CLSID_QVConfigBrowerInterface);
    const std::u16string description = u"QVConfigBrowerInterface Class";
    // An empty value name reads the key's default value.
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, key, u""), description);
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, key + u"\\ProgID", u""),
              std::u16string(kBrowserProgId));
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, key + u"\\VersionIndependentProgID", u""),
              std::u16string(kBrowserIndependentProgId));
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"ThreadingModel"),
              u"Both");
    // The server key names this library by its full path; the class is
    // marked programmable.
    const auto server = os::regGetString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"");
    // ASSERT, because the optional is dereferenced next.
    ASSERT_TRUE(server);
    const fs::path serverPath(os::utf16ToUtf8(*server));
    EXPECT_TRUE(serverPath.is_absolute()) << serverPath;
    // Compares the files themselves, so another spelling of the same path, for instance through a
    // link, still passes.
    EXPECT_TRUE(fs::equivalent(serverPath, KESTROLA_BROWSER_SERVER)) << serverPath;
    // This key counts by being there, so it is opened instead of having a value read.
    HKEY programmable = 0;
    EXPECT_EQ(os::regOpenKey(HKEY_CLASSES_ROOT, (key + u"\\Programmable").c_str(), &programmable),
              ERROR_SUCCESS);
    if (programmable) os::regCloseKey(programmable);
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, std::u16string(kBrowserProgId), u""), description);
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", u""),
              guidToU16String(LIBID_QVCONFIGBROWSERCOMPONENTLib));
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, std::u16string(kBrowserIndependentProgId), u""),
              description);
    // The version-independent name leads through CurVer to the versioned ProgID, whose CLSID key,
    // read next, leads to the class.
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT,
                               std::u16string(kBrowserIndependentProgId) + u"\\CurVer", u""),
              std::u16string(kBrowserProgId));
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT,
                               std::u16string(kBrowserProgId) + u"\\CLSID", u""),
              guidToU16String(CLSID_QVConfigBrowerInterface));
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT,
                               u"TypeLib\\" + guidToU16String(LIBID_QVCONFIGBROWSERCOMPONENTLib) +
                                   u"\\1.0",
                               u""),
              u"QVConfigBrowserComponent 1.0 Type Library");

    ASSERT_EQ(ClassRegistry::instance().unregisterServer(KESTROLA_BROWSER_SERVER), S_OK);
    // regGetString gives an empty optional when there is nothing to read, so a false result means
    // that the entry is gone.
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT, key, u""));
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT, std::u16string(kBrowserProgId), u""));
    EXPECT_FALSE(
        os::regGetString(HKEY_CLASSES_ROOT, std::u16string(kBrowserIndependentProgId), u""));
    EXPECT_FALSE(os::regGetString(
        HKEY_CLASSES_ROOT, u"TypeLib\\" + guidToU16String(LIBID_QVCONFIGBROWSERCOMPONENTLib) + u"\\1.0",
        u""));
    // The CLSID key is the common parent of all registered classes; removing it with this one
    // would take the others along.
    HKEY root = 0;
    EXPECT_EQ(os::regOpenKey(HKEY_CLASSES_ROOT, u"CLSID", &root), ERROR_SUCCESS);
    if (root) os::regCloseKey(root);
}

// Two processes share one temporary folder and both gather. The script's Unload must remove its
// own staging folder and leave the one made here with its files.
TEST_F(BrowserClassTest, AScriptCreatesTheBrowserAndAnotherProcessLeavesOurStagingAlone) {
    // Our own gathering first; the script's process gathers and unloads its own.
    kestrola::browser::CQVBrowser ours;
    ours.Load();
    ours.GatherVersionInfo();
    // Remembered for the comparison at the end, after the child has finished.
    const fs::path staging = kestrola::browser::StagingFolder();
    ASSERT_TRUE(fs::exists(ours.ComponentsXmlPath()));

    const std::string out = runScript(
        "Set b = CreateObject(\"QVConfigBrowserComponent.QVConfigBrowerInterface\")\n"
        "b.Load\n"
        "Dim n, t\n"
        "id = b.GetFirstConfig(n)\n"
        "b.GetDefaultApplicationType t\n"
        "WScript.Echo \"config [\" & id & \"] [\" & n & \"] app \" & t\n"
        "b.GatherVersionInfo\n"
        "b.Unload\n"
        "WScript.Echo \"done\"\n");
    // The child runs in an environment of its own with no configuration stored, hence the empty ID
    // and name and the application type 1, as in the test of the empty registry.
    EXPECT_NE(out.find("config [] [] app 1"), std::string::npos) << out;
    EXPECT_NE(out.find("done"), std::string::npos) << out;
    // StagingFolder makes a folder with a new random name when the old one is gone, so the same
    // path means that it was never removed.
    EXPECT_EQ(kestrola::browser::StagingFolder(), staging);
    // The unchanged path does not prove that the content survived; this file does.
    EXPECT_TRUE(fs::exists(ours.ComponentsXmlPath()));
}

}  // namespace
}  // namespace QVCONFIGBROWSERCOMPONENTLib
