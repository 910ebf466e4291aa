#include "app/core/application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "app/core/messages/user_prompt.h"
#include "app/core/settings/protected_store.h"
#include "app/core/tests/application_scratch.h"
#include "app/core/tests/document_service_stub.h"
#include "app/core/tree/tests/tree_test_support.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_storage.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/sync.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"

namespace fs = std::filesystem;
namespace os = kestrola::os;

namespace {

// A protected store in folder with one security administrator.
void MakeProtectedStore(const fs::path& folder) {
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    CVQTree tree;
    const CVQVar store = tree.Root()[kStoreNodeName];
    store["VQProtector"]["UserMode"] = 0x31;
    store["VQProtector"]["UsersW"][GetHashW(u"Ada")]["Mode"] = 2;
    std::ofstream(folder / kStoreFileName, std::ios::binary) << VQStoreText(store);
    ::chmod((folder / kStoreFileName).c_str(), 0644);
}

class ApplicationTest : public ApplicationScratch {
protected:
    ApplicationTest() : ApplicationScratch("kestrola-app-") {}
};

TEST_F(ApplicationTest, CallWithoutInstanceParentOrEmbeddedFlagIsRefused) {
    EXPECT_EQ(CreateApplication(nullptr, nullptr, 0x8, 0, 0, nullptr, nullptr, nullptr), 0x408u);
    EXPECT_EQ(VQApplication(), nullptr);
}

// Embedded, the sixth argument names the host: it is the default name of
// the settings file, never a data file to open at the first idle pass.
TEST_F(ApplicationTest, EmbeddedStartTakesTheHostNameForNoStartFile) {
    IVQRoot* root = nullptr;
    CVQStatus context;
    CreateApplication(nullptr, nullptr, VQSF_EMBEDDED | kMulti | kNoMainLoop, 0, 0, u"VQActiveX",
                      &root, &context);
    ASSERT_NE(VQApplication(), nullptr);
    EXPECT_EQ(VQApplication()->Idle().StartFile(), u"");
    const uint32_t flags = VQApplication()->Root().Runner().m_AppFlags.load();
    EXPECT_TRUE(flags & VQAF_EMBEDDED);
    EXPECT_FALSE(flags & VQAF_START_FILE);
}

// A running instance that takes no hand-off (it holds the lock but does not
// listen): the second start ends all the same, and tells the user so (and
// which file was not opened) instead of counting it as handed over.
TEST_F(ApplicationTest, SecondStartWhoseFileTheRunningInstanceDoesNotTakeSaysSo) {
    os::TestClock clock;  // the tries to hand over, 100 ms apart, pass at once
    os::installClockForTests(&clock);
    struct ClockRestore {
        ~ClockRestore() { os::installClockForTests(nullptr); }
    } restore;
    kestrola::os::SingleInstanceLock running;
    ASSERT_TRUE(running.acquireIn(scratch / "run", "Kestrola6"));
    for (const char16_t* file : {u"/data/maps/a.k6i", u""}) {
        VQHeadlessPrompt().ClearLog();
        CreateApplication(&handle, nullptr, kNoRights, 0, 0, file, nullptr, nullptr);
        EXPECT_EQ(VQApplication(), nullptr);
        const auto trace = VQLastApplicationTrace();
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "handed over"), 0);
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "hand-off failed"), 1);
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "folders"), 0);  // nothing set up
        const auto asked = VQHeadlessPrompt().Asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].text.find(u"already running"), std::u16string::npos);
        EXPECT_NE(asked[0].text.find(file), std::u16string::npos);
    }
    EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(2 * 20 * 100));  // 20 tries a start
    running.release();
}

// A second start hands its file to the running instance: the wake-up 12345
// reaches the main loop, which takes the file as its next start file.
TEST_F(ApplicationTest, RunningInstanceTakesTheFileASecondStartHandsOver) {
    // A socket's path has room for 107 bytes: the scratch folder may be deeper.
    char shortFolder[] = "/tmp/kq-XXXXXX";
    ASSERT_NE(::mkdtemp(shortFolder), nullptr);
    struct FolderRemoval {
        fs::path folder;
        ~FolderRemoval() { fs::remove_all(folder); }
    } removal{shortFolder};
    VQWiring().instanceFolder = shortFolder;
    const std::u16string file = u"/data/maps/a spectrum.k6s";
    int passes = 0;
    bool handed = false;
    std::u16string taken;
    VQWiring().updatePass = [&](CVQApplication& app) {
        ++passes;
        if (!handed) {
            CVQSingleInstance second;
            second.SetFolder(shortFolder);
            handed = second.HandOff("Kestrola6", file);
            if (!handed) app.Loop().Quit();
            return;
        }
        // The wake-up is taken by the loop's wait before the next pass; the
        // limit only ends a run whose hand-off never arrives.
        if (app.Idle().StartFile() == file || passes > 50) {
            taken = app.Idle().StartFile();
            app.Loop().Quit();
        }
    };
    CreateApplication(&handle, nullptr, kNoRights, 0, 0, u"", nullptr, nullptr);
    EXPECT_TRUE(handed);
    EXPECT_EQ(taken, file);
    const auto trace = VQLastApplicationTrace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(),
                         "handed file " + kestrola::os::utf16ToUtf8(file)),
              1);
}

TEST_F(ApplicationTest, WithoutMainLoopTheRootAndContextAreHandedBack) {
    IVQRoot* root = nullptr;
    CVQStatus context;
    CreateApplication(&handle, nullptr, kMulti | kNoMainLoop | kNoRights, 0, 'B', u"", &root,
                      &context);
    ASSERT_NE(VQApplication(), nullptr);
    EXPECT_EQ(root, &VQApplication()->Root());
    EXPECT_EQ(context.m_pStopWord, VQApplication()->GuiContext()->m_pStopWord);
    const auto trace = VQApplication()->Trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "main loop"), 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "PreClose"), 0);
    EXPECT_NE(VQApplication()->Root().Runner().m_CommonFolder.find(u"PARAMETERSB"),
              std::u16string::npos);
}

TEST_F(ApplicationTest, StartUpAndShutdownRunInTheirOrder) {
    std::vector<std::string> subsystems;
    for (const char* name : {"script host", "fonts", "version view", "documents"})
        VQWiring().subsystems.push_back({name, [&subsystems, name](CVQApplication&, CVQStatus*) {
                                             subsystems.push_back(name);
                                         }});
    int passes = 0;
    VQWiring().updatePass = [&passes](CVQApplication& app) {
        if (++passes == 2) app.Loop().Quit();
        app.Loop().PostWake();
    };
    CreateApplication(&handle, nullptr, kMulti | kNoRights, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(VQApplication(), nullptr);  // ended and destroyed
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(subsystems,
              (std::vector<std::string>{"version view", "fonts", "documents", "script host"}));
    const std::vector<std::string> expected = {"single instance",
                                               "folders",
                                               "contexts",
                                               "version view",
                                               "fonts",
                                               "instrument",
                                               "settings",
                                               "formula presets",
                                               "documents",
                                               "graph areas",
                                               "script host",
                                               "main loop",
                                               "stop contexts",
                                               "PreClose",
                                               "settings unchanged",
                                               "wait for workers",
                                               "Close",
                                               "wait for workers again",
                                               "delete temporary files",
                                               "purge unused data",
                                               "release instance"};
    EXPECT_EQ(VQLastApplicationTrace(), expected);
}

// A user's settings file brings data documents with it: once it is read, the
// document store must hand out IDs above theirs, or a new document would
// take the place of one of them.
TEST_F(ApplicationTest, ReadingAUserFileLetsTheDocumentStoreTakeUpItsDataIds) {
    CreateApplication(&handle, nullptr, kMulti | kNoMainLoop | kNoRights, 0, 0, nullptr, nullptr,
                      nullptr);
    ASSERT_NE(VQApplication(), nullptr);
    CVQApplication& app = *VQApplication();
    struct Documents : VQDocumentServiceStub {
        std::vector<CVQStatus*> updates;
        void UpdateIDs(CVQStatus* ctx) override { updates.push_back(ctx); }
    } documents;
    const VQServices before = app.Root().Services();
    VQServices services = before;
    services.pDocuments = &documents;
    app.Root().SetServices(services);
    CVQStatus* gui = app.GuiContext();
    ASSERT_TRUE(gui && gui->m_pConfigVars && gui->m_pCurrVars);
    (*gui->m_pConfigVars)["Common"]["Temp"]["User"]["Name"] = "anna";
    (*gui->m_pCurrVars)["Datas"][5000] = 0;
    app.Root().Runner().m_SaveUserSettings();
    EXPECT_TRUE(documents.updates.empty()) << "a write brings no data";
    app.Root().Runner().m_LoadUserSettings("anna");
    EXPECT_EQ(documents.updates, std::vector<CVQStatus*>{gui});
    app.Root().SetServices(before);
}

// General call 45 as the file module makes it for a user workspace: a wide
// file name (a full path), or none for the file of the default name.
TEST_F(ApplicationTest, AWorkspaceIsSavedAndLoadedByItsWideName) {
    CreateApplication(&handle, nullptr, kMulti | kNoMainLoop | kNoRights, 0, 0, nullptr, nullptr,
                      nullptr);
    ASSERT_NE(VQApplication(), nullptr);
    CVQApplication& app = *VQApplication();
    CVQStatus* gui = app.GuiContext();
    const CVQVar zoom = (*gui->m_pCurrVars)["Setup"]["Zoom"];
    const fs::path file = scratch / "work spaces" / "Zoom \xC3\xA9t\xC3\xA9.bin";
    const std::u16string name = os::utf8ToUtf16(file.string());
    auto call = [&](int32_t save, const char16_t* wide) {
        return app.Root().RootCall(VQR_LOAD_USER, gui, save, 0, const_cast<char16_t*>(wide),
                                   nullptr, nullptr, nullptr);
    };
    zoom = 7;
    EXPECT_EQ(call(1, name.c_str()), S_OK);
    EXPECT_TRUE(fs::is_regular_file(file));
    zoom = 1;
    EXPECT_EQ(call(0, name.c_str()), S_OK);
    EXPECT_EQ(static_cast<int32_t>(zoom), 7);

    zoom = 3;
    EXPECT_EQ(call(1, nullptr), S_OK);
    EXPECT_TRUE(fs::is_regular_file(os::mapPath(app.Root().Runner().m_CommonFolder + u"VQKestrola.bin")));
    zoom = 0;
    EXPECT_EQ(call(0, nullptr), S_OK);
    EXPECT_EQ(static_cast<int32_t>(zoom), 3);
    EXPECT_EQ(call(0, (name + u"x").c_str()), E_FAIL);  // no such file: the tree stays
    EXPECT_EQ(static_cast<int32_t>(zoom), 3);
}

TEST_F(ApplicationTest, ChangedSetupIsWrittenAtShutdown) {
    CreateApplication(&handle, nullptr, kMulti | kNoMainLoop | kNoRights, 0, 0, nullptr, nullptr,
                      nullptr);
    ASSERT_NE(VQApplication(), nullptr);
    VQApplication()->TreeRoot(2)["Setup"]["Zoom"] = 2;
    VQApplication()->ShutDown();
    const auto trace = VQApplication()->Trace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "settings written"), trace.end());
    EXPECT_TRUE(fs::exists(scratch / "user" / "PARAMETERS" / "COMMON" / "VQSetup.ini"));
}

// A settings file that cannot be written (here a folder stands in its place)
// keeps what it was; the shutdown does not count it as written and the user
// is told which file it was.
TEST_F(ApplicationTest, ASetupThatCannotBeWrittenAtShutdownIsSaidAndNotCountedWritten) {
    CreateApplication(&handle, nullptr, kMulti | kNoMainLoop | kNoRights, 0, 0, nullptr, nullptr,
                      nullptr);
    ASSERT_NE(VQApplication(), nullptr);
    const fs::path target = scratch / "user" / "PARAMETERS" / "COMMON" / "VQSetup.ini";
    fs::remove_all(target);
    fs::create_directories(target / "in the way");
    VQHeadlessPrompt().ClearLog();
    VQApplication()->TreeRoot(2)["Setup"]["Zoom"] = 2;
    VQApplication()->ShutDown();
    const auto trace = VQApplication()->Trace();
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "settings written"), trace.end());
    EXPECT_NE(std::find(trace.begin(), trace.end(), "settings not written"), trace.end());
    const auto asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].text.find(u"could not be written"), std::u16string::npos);
    EXPECT_NE(asked[0].text.find(u"VQSetup.ini"), std::u16string::npos);
    EXPECT_TRUE(fs::is_directory(target / "in the way"));
}

// What a user sets in the current tree, as the panels bind it: the program
// options of "Info", the modules' panel values and options; and what is of
// one run only.
struct LastingValue {
    const char* what;
    std::vector<const char*> path;
    int32_t value;
};

const std::vector<LastingValue>& LastingValues() {
    static const std::vector<LastingValue> values = {
        {"Use script customization", {"Info", "Scripts", "Mode"}, 1},
        {"an application mode option", {"Info", "AppMode"}, 0x2000000},
        {"the language", {"Info", "Lang"}, 2},
        {"the filter size", {"Params", "VQApplicator", "FilterSize", "0"}, 7},
        {"the filter type", {"Params", "VQApplicator", "FilterType"}, 4},
        {"the baseline type", {"Params", "VQBander", "Base", "Mode"}, 1},
        {"the baseline degree", {"Params", "VQBander", "Base", "Degree"}, 5},
        {"the peak shape", {"Params", "VQBander", "PeakShape"}, 3},
        {"the open dialog's filter", {"Params", "VQFiler", "FilterIndex", "0"}, 4},
        {"the text export's options", {"Params", "VQFiler", "ExportMode", "0"}, 8},
        {"a module option", {"Locals", "VQMethod", "Mode"}, 2},
        {"a recorded method's step", {"Info", "Methods", "0", "Param1"}, 9},
    };
    return values;
}

CVQVar NodeAt(CVQVar node, const std::vector<const char*>& path) {
    for (const char* part : path)
        node =
            std::isdigit(static_cast<unsigned char>(part[0])) ? node[std::atoi(part)] : node[part];
    return node;
}

CVQVar CurrentRoot() {
    return *VQApplication()->GuiContext()->m_pCurrVars;
}

void StartWithoutMainLoop(int& handle) {
    CreateApplication(&handle, nullptr, VQSF_MULTI | VQSF_NO_MAIN_LOOP | VQSF_NO_RIGHTS_MODULE, 0,
                      0, nullptr, nullptr, nullptr);
}

TEST_F(ApplicationTest, OptionsAndPanelValuesAreForgottenAtARestart) {
    StartWithoutMainLoop(handle);
    ASSERT_NE(VQApplication(), nullptr);
    const CVQVar root = CurrentRoot();
    for (const LastingValue& v : LastingValues()) NodeAt(root, v.path) = v.value;
    NodeAt(root, {"Info", "Methods", "0", "Name"}) = u"Smooth data";
    NodeAt(root, {"Params", "VQFiler", "Path"}) = u"/srv/spectra/";
    NodeAt(root, {"Info", "DataFolder"}) = u"/srv/spectra";
    NodeAt(root, {"Info", "DataFolderName"}) = u"spectra";
    // Of one run: a module's scratch values, the information pane, the units' tables.
    NodeAt(root, {"Params", "VQBander", "Temp", "Peaks"}) = 3;
    NodeAt(root, {"Info", "Pane", "1"}) = u"pane text";
    NodeAt(root, {"Info", "Progress"}) = 40;
    VQEndApplication();

    // What start-up writes into "Info" before the settings are read stays
    // beside the lasting nodes (keys of every sign among them).
    VQWiring().subsystems.push_back({"instrument", [](CVQApplication&, CVQStatus* ctx) {
                                         (*ctx->m_pCurrVars)["Info"]["NameUnits"][0] = "cm-1";
                                     }});
    StartWithoutMainLoop(handle);
    ASSERT_NE(VQApplication(), nullptr);
    const CVQVar again = CurrentRoot();
    EXPECT_EQ(std::string(again["Info"]["NameUnits"][0].GetString().c_str()), "cm-1");
    for (const LastingValue& v : LastingValues())
        EXPECT_EQ(NodeAt(again, v.path).Get(0), v.value) << v.what;
    EXPECT_EQ(std::u16string(NodeAt(again, {"Info", "Methods", "0", "Name"}).GetWString().c_str()),
              u"Smooth data");
    EXPECT_EQ(std::u16string(NodeAt(again, {"Params", "VQFiler", "Path"}).GetWString().c_str()),
              u"/srv/spectra/");
    EXPECT_EQ(std::u16string(NodeAt(again, {"Info", "DataFolder"}).GetWString().c_str()),
              u"/srv/spectra");
    EXPECT_FALSE(NodeAt(again, {"Params", "VQBander", "Temp"}).Exists());
    EXPECT_FALSE(NodeAt(again, {"Info", "Pane", "1"}).Exists());
    EXPECT_FALSE(NodeAt(again, {"Info", "Progress"}).Exists());
    EXPECT_FALSE(fs::exists(scratch / "user" / "PARAMETERS" / "COMMON" / "VQSetup.ini"))
        << "\"Setup\" did not change";
}

// A run that never reaches its shutdown (a crash, a kill) keeps what was set
// a moment before: the main loop writes a change on its own.
TEST_F(ApplicationTest, AChangedPanelValueIsWrittenOnlyAtShutdown) {
    const fs::path file = scratch / "user" / "PARAMETERS" / "COMMON" / "VQParams.bin";
    bool seenInTheLoop = false;
    int passes = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    VQWiring().updatePass = [&](CVQApplication& app) {
        if (++passes == 2) NodeAt(CurrentRoot(), {"Params", "VQBander", "PeakShape"}) = 5;
        seenInTheLoop = passes > 2 && fs::exists(file);
        if (seenInTheLoop || std::chrono::steady_clock::now() > deadline) app.Loop().Quit();
        app.Loop().PostWake();
    };
    CreateApplication(&handle, nullptr, kMulti | kNoRights, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(seenInTheLoop) << "the change was not written while the program ran";
    StartWithoutMainLoop(handle);
    ASSERT_NE(VQApplication(), nullptr);
    EXPECT_EQ(NodeAt(CurrentRoot(), {"Params", "VQBander", "PeakShape"}).Get(0), 5);
}

// A damaged file of lasting values is left aside: the run starts with its
// defaults and writes a sound file at its end.
TEST_F(ApplicationTest, ADamagedFileOfPanelValuesIsNotRead) {
    const fs::path folder = scratch / "user" / "PARAMETERS" / "COMMON";
    fs::create_directories(folder);
    std::ofstream(folder / "VQParams.bin", std::ios::binary) << std::string(200, '\x7f');
    StartWithoutMainLoop(handle);
    ASSERT_NE(VQApplication(), nullptr);
    EXPECT_FALSE(CurrentRoot()["Params"]["VQBander"].Exists());
    CurrentRoot()["Params"]["VQBander"]["PeakShape"] = 2;
    VQEndApplication();
    StartWithoutMainLoop(handle);
    ASSERT_NE(VQApplication(), nullptr);
    EXPECT_EQ(CurrentRoot()["Params"]["VQBander"]["PeakShape"].Get(0), 2);
}

TEST_F(ApplicationTest, PanelFileRequestOnTheGuiThreadIsServedAtOnce) {
    int served = 0;
    VQWiring().panelFile = [&served](int32_t, const char16_t*, CVQStatus*) { ++served; };
    CreateApplication(&handle, nullptr, kMulti | kNoMainLoop | kNoRights, 0, 0, nullptr, nullptr,
                      nullptr);
    ASSERT_NE(VQApplication(), nullptr);
    CVQRoot& root = VQApplication()->Root();
    const std::u16string file = u"/nonexistent/panel.ini";
    EXPECT_EQ(root.RootCall(VQR_PANEL_FILE, nullptr, 0, 0, const_cast<char16_t*>(file.c_str()),
                            nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(served, 1);
    EXPECT_EQ(root.RootCall(VQR_PANEL_FILE, nullptr, 4, 0, nullptr, nullptr, nullptr, nullptr), 1);
    // from another thread the request waits for the main loop
    std::thread other([&] {
        root.RootCall(VQR_PANEL_FILE, nullptr, 0, 0, const_cast<char16_t*>(file.c_str()), nullptr,
                      nullptr, nullptr);
    });
    while (served < 2) VQApplication()->Loop().Wait(50, nullptr);
    other.join();
    EXPECT_EQ(served, 2);
}

// Saving panel values into a file replaces the file: the values are written
// one by one, so an old file left in place would keep its stale entries.
TEST_F(ApplicationTest, PanelFileSaveDeletesTheOldFileFirst) {
    const std::u16string file = u"Parameters\\Acquisition\\Templates\\AutoAlignment_Laser_Red.ini";
    const fs::path old = os::mapPath(file, os::PathAccess::write);
    fs::create_directories(old.parent_path());
    std::ofstream(old) << "[Stale]\nVar[1]=(i)1\n";
    bool oldSeen = true;
    VQWiring().panelFile = [&](int32_t mode, const char16_t*, CVQStatus*) {
        EXPECT_EQ(mode, 1);
        oldSeen = fs::exists(old);
    };
    CreateApplication(&handle, nullptr, kMulti | kNoMainLoop | kNoRights, 0, 0, nullptr, nullptr,
                      nullptr);
    ASSERT_NE(VQApplication(), nullptr);
    EXPECT_EQ(VQApplication()->Root().RootCall(VQR_PANEL_FILE, nullptr, 1, 0,
                                               const_cast<char16_t*>(file.c_str()), nullptr, nullptr,
                                               nullptr),
              0);
    EXPECT_FALSE(oldSeen) << old;
}

TEST_F(ApplicationTest, WorkerStillRunningKeepsTheApplicationAlive) {
    CreateApplication(&handle, nullptr, kMulti | kNoMainLoop | kNoRights, 0, 0, nullptr, nullptr,
                      nullptr);
    ASSERT_NE(VQApplication(), nullptr);
    CVQRoot& root = VQApplication()->Root();
    root.RootCall(VQR_THREAD_COUNT, nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr);
    // The counted thread never ends, so both waits for workers run their whole
    // time, on a test clock that moves at once.
    os::TestClock clock;
    os::installClockForTests(&clock);
    struct ClockRestore {
        ~ClockRestore() { os::installClockForTests(nullptr); }
    } restore;
    VQApplication()->ShutDown();
    EXPECT_GE(clock.elapsed(), 2 * std::chrono::milliseconds(CVQApplication::kQuitWaitMs));
    EXPECT_FALSE(VQApplication()->MayBeDestroyed());
    root.RootCall(VQR_THREAD_COUNT, nullptr, -1, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(VQApplication()->MayBeDestroyed());  // ended: it may go now
}

// Every idle pass starts the storage's "Copy" worker, counted with the root:
// copy on write of a page is copied there without any reader; shutdown ends
// it with the other workers.
TEST_F(ApplicationTest, TheCopyWorkerRunsFromTheFirstIdlePassUntilShutdown) {
    fs::create_directories(scratch / "tmp");  // page files live below it
    CreateApplication(&handle, nullptr, kMulti | kNoMainLoop | kNoRights, 0, 0, nullptr, nullptr,
                      nullptr);
    ASSERT_NE(VQApplication(), nullptr);
    VQTreeStorage& storage = VQTreeStorage::Instance();
    EXPECT_EQ(storage.Root(), &VQApplication()->Root());
    VQApplication()->Idle().OnIdle(VQApplication()->GuiContext());
    EXPECT_TRUE(storage.CopyWorkerRunning());

    const CVQVar params = VQApplication()->TreeRoot(0)["Params"];
    constexpr int32_t kCount = 200000, kPoints = 1000;
    float* block = nullptr;
    ASSERT_EQ(params["v"].Call(VQ_FLOAT, &block, kCount, VQT_NEW_BLOCK_PAGED), kCount);
    VQVectorAccess line = FloatLines(block, VQT_NEW_BLOCK_PAGED, kCount, kPoints);
    line.nLine = 199;  // beyond the page kept in memory
    params["v"].Call(0, nullptr, 0, VQT_READ_VECTOR, &line);
    for (int32_t i = 0; i < kPoints; ++i) line.pBuffer[i] = float(i);
    line.nFlags |= VQV_END;
    params["v"].Call(0, nullptr, 0, VQT_READ_VECTOR, &line);
    params["v"].Release(block, VQT_NEW_BLOCK_PAGED);
    params["w"].CopyFrom(params["v"]);
    ASSERT_EQ(params["w"].Call(0, &block, 0, VQT_EDIT_BLOCK_PAGED), kCount);
    params["w"].Release(block, VQT_EDIT_BLOCK_PAGED);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (storage.PendingBackground() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(storage.PendingBackground(), 0u);
    EXPECT_EQ(AllFloats(params["w"])[199 * kPoints + 999], 999.0f);

    VQApplication()->ShutDown();
    EXPECT_FALSE(storage.CopyWorkerRunning());
    EXPECT_TRUE(VQApplication()->MayBeDestroyed());
}

// A protected installation never runs without its rights module: not when the
// module fails to load, not when the switch asks to leave it out.
TEST_F(ApplicationTest, ProtectedInstallationRefusesToStartWithoutItsRightsModule) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the store must belong to another account than the user's";
    MakeProtectedStore(scratch / "install" / "protected");
    std::ofstream(scratch / "install" / "Protection.ini") << "[Protection]\nRequired=1\n";
    // The user's own folder cannot lift the protection.
    fs::create_directories(scratch / "user");
    std::ofstream(scratch / "user" / "Protection.ini") << "[Protection]\nRequired=0\n";
    struct Case {
        uint32_t flags;
        const char* why;
    };
    for (const Case& c :
         {Case{kMulti | kNoMainLoop, "could not be loaded"},
          Case{kMulti | kNoMainLoop | kNoRights, "without its user-rights module"}}) {
        VQHeadlessPrompt().ClearLog();
        CreateApplication(&handle, nullptr, c.flags, 0, 0, nullptr, nullptr, nullptr);
        EXPECT_EQ(VQApplication(), nullptr) << c.why;
        const auto trace = VQLastApplicationTrace();
        EXPECT_NE(std::find(trace.begin(), trace.end(), "refused"), trace.end());
        EXPECT_EQ(std::find(trace.begin(), trace.end(), "settings"), trace.end());
        const auto asked = VQHeadlessPrompt().Asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(os::utf16ToUtf8(asked[0].text).find(c.why), std::string::npos)
            << os::utf16ToUtf8(asked[0].text);
    }
}

// A protected installation without its store, or with one its users could
// change, does not start.
TEST_F(ApplicationTest, ProtectedInstallationRefusesToStartWithoutASoundStore) {
    std::ofstream(scratch / "install" / "Protection.ini") << "[Protection]\nRequired=1\n";
    VQHeadlessPrompt().ClearLog();
    CreateApplication(&handle, nullptr, kMulti | kNoMainLoop, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(VQApplication(), nullptr);
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    EXPECT_NE(os::utf16ToUtf8(VQHeadlessPrompt().Asked()[0].text).find("protected store folder"),
              std::string::npos);
    if (::geteuid() != 0) return;  // below, the store must belong to another account
    MakeProtectedStore(scratch / "install" / "protected");
    ::chmod((scratch / "install" / "protected" / "ProtectedStore.ini").c_str(), 0666);
    VQHeadlessPrompt().ClearLog();
    CreateApplication(&handle, nullptr, kMulti | kNoMainLoop, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(VQApplication(), nullptr);
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    EXPECT_NE(os::utf16ToUtf8(VQHeadlessPrompt().Asked()[0].text)
                  .find("can be changed by the users it governs"),
              std::string::npos);
}

// A Protection.ini that cannot be trusted is no licence to start unprotected:
// each damaged variant refuses the start and names what is wrong.
TEST_F(ApplicationTest, DamagedProtectionFileRefusesTheStartWithItsReason) {
    struct Case {
        const char* text;
        const char* why;
    };
    const std::string nul("[Protection]\nRequired=1\0\n", 25);
    const Case cases[] = {
        {"", "is empty"},
        {"\n\n  \n", "is empty"},
        {"[", "broken section line"},
        {"[Prot", "broken section line"},
        {"[Protection", "broken section line"},
        {"[Protection]", "whether it is Required"},
        {"[Protection]\n", "whether it is Required"},
        {"[Protection]\nR", "without a value"},
        {"[Protection]\nRequir", "without a value"},
        {"[Protection]\nRequired", "without a value"},
        {"[Protection]\nRequired=", "where 0 or 1 belongs"},
        {"[Protection]\nRequired= yes", "where 0 or 1 belongs"},
        {"[Protection]\nRequired=2", "where 0 or 1 belongs"},
        {"[Protection]\nRequired=01", "where 0 or 1 belongs"},
        {nul.c_str(), "zero byte"},
        {"[Protektion]\nRequired=1\n", "unknown section"},
        {"[Protection]\nRequierd=1\n", "unknown key"},
        {"[Protection]\nRequired=0\n[Other]\nRequired=0\n", "unknown section"},
        {"Required=0\n", "outside [Protection]"},
        {"Required=0\n[Protection]\nRequired=0\n", "outside [Protection]"},
        {"[Protection]\nRequired=0\nRequired=1\n", "twice"},
        {"[Protection]\nRequired=0\n[Protection]\nRequired=0\n", "twice"},
        {"[Protection]\nSuperUserHash=x\n", "whether it is Required"},
        {"\xEF\xBB\xBF[Protection]\nRequired=1\nServiceHash\n", "without a value"},
    };
    const fs::path file = scratch / "install" / "Protection.ini";
    auto expectRefused = [this](const std::string& why, const std::string& label) {
        VQHeadlessPrompt().ClearLog();
        CreateApplication(&handle, nullptr, kMulti | kNoMainLoop, 0, 0, nullptr, nullptr, nullptr);
        EXPECT_EQ(VQApplication(), nullptr) << label;
        const auto trace = VQLastApplicationTrace();
        EXPECT_NE(std::find(trace.begin(), trace.end(), "refused"), trace.end()) << label;
        EXPECT_EQ(std::find(trace.begin(), trace.end(), "rights module"), trace.end()) << label;
        const auto asked = VQHeadlessPrompt().Asked();
        ASSERT_EQ(asked.size(), 1u) << label;
        EXPECT_NE(os::utf16ToUtf8(asked[0].text).find(why), std::string::npos)
            << label << ": " << os::utf16ToUtf8(asked[0].text);
        VQEndApplication();
    };
    for (const Case& c : cases) {
        const std::string text = c.text == nul.c_str() ? nul : std::string(c.text);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        expectRefused(c.why, "\"" + text + "\"");
    }
    fs::remove(file);
    fs::create_directories(file);  // a folder in its place
    expectRefused("is not a file", "a folder");
    fs::remove(file);
    // Well-formed and saying so, it starts unprotected.
    std::ofstream(file) << "; set by the installer\n[protection]\n  required = 0 \n";
    CreateApplication(&handle, nullptr, kMulti | kNoMainLoop, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_NE(VQApplication(), nullptr);
}

// Settings that set up the protected mode are no protection without the module
// that enforces them: the start ends after the settings were read.
TEST_F(ApplicationTest, ProtectedModeSettingsWithoutTheModuleRefuseTheStart) {
    CreateApplication(&handle, nullptr, kMulti | kNoMainLoop | kNoRights, 0, 0, nullptr, nullptr,
                      nullptr);
    ASSERT_NE(VQApplication(), nullptr);
    VQApplication()->TreeRoot(
        2)["Setup"][static_cast<int32_t>(GetHash("VQProtector"))]["UserMode"] = 0x11;
    VQEndApplication();
    VQHeadlessPrompt().ClearLog();
    CreateApplication(&handle, nullptr, kMulti | kNoMainLoop, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(VQApplication(), nullptr);
    const auto trace = VQLastApplicationTrace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "refused"), trace.end());
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    EXPECT_NE(os::utf16ToUtf8(VQHeadlessPrompt().Asked()[0].text).find("could not be loaded"),
              std::string::npos);
}

TEST_F(ApplicationTest, UnprotectedInstallationStartsWithoutTheModule) {
    VQHeadlessPrompt().ClearLog();
    CreateApplication(&handle, nullptr, kMulti | kNoMainLoop, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_NE(VQApplication(), nullptr);
    EXPECT_TRUE(VQHeadlessPrompt().Asked().empty() ||
                os::utf16ToUtf8(VQHeadlessPrompt().Asked().back().text).find("protected") ==
                    std::string::npos);
}

}  // namespace
