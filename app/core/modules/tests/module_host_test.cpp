#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <string>
#include <vector>

#include "app/core/root.h"
#include "platform/os/log.h"
#include "platform/os/text.h"
#include "sdk/vq_general_call.h"

namespace fs = std::filesystem;

namespace {

const fs::path kProbeTree = KESTROLA_PROBE_TREE;

std::u16string Wide(const fs::path& path) {
    return kestrola::os::utf8ToUtf16(path.string());
}

// A private install tree in the temporary folder, removed afterwards.
struct TempTree {
    fs::path root;
    TempTree() {
        root = fs::temp_directory_path() /
               ("kestrola-modules-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
        fs::create_directories(root);
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    ~TempTree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path Add(const std::string& folder, const std::string& name) {
        const fs::path dir = root / folder;
        fs::create_directories(dir);
        const fs::path file = dir / (name + ".so");
        fs::copy_file(kProbeTree / "MODULES/COMMON/PLUGINS/VQProbe.so", file,
                      fs::copy_options::overwrite_existing);
        return file;
    }
    static inline int count = 0;
};

// The lines the log was given while the capture lives.
struct LogCapture {
    std::vector<std::string> lines;
    explicit LogCapture(kestrola::os::LogLevel level) {
        kestrola::os::resetLogForTests();
        kestrola::os::setLogLevel(level);
        kestrola::os::setLogSinkForTests(
            [this](kestrola::os::LogLevel at, const std::string& source, const std::string& text) {
                lines.push_back(std::string(kestrola::os::logLevelName(at)) + " " + source + ": " +
                                text);
            });
    }
    ~LogCapture() { kestrola::os::resetLogForTests(); }
    bool Has(const std::string& text) const {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

// In-process modules in place of dlopen: a name maps to an entry point.
class TableLoader final : public IVQLibraryLoader {
public:
    void* Open(const fs::path& file, std::string*) override {
        opened.push_back(file.filename().string());
        return &opened;
    }
    void* Symbol(void*, const char*) override { return reinterpret_cast<void*>(entry); }
    VQEntryPointProc entry = nullptr;
    std::vector<std::string> opened;
};

int32_t RefusingStart(IVQRoot*, int32_t, CVQParList* params, CVQStatus*) {
    return params ? 7 : E_FAIL;
}

struct ModuleHostFixture : ::testing::Test {
    CVQRoot root;
    CVQStatus ctx;

    void UseTree(const fs::path& base) { root.Runner().SetFolders(Wide(base), Wide(base)); }
    int32_t Call(const char* module, const char* command, CVQParList* params = nullptr) {
        return root.CallModule(module, command, params, &ctx, 0);
    }
};

}  // namespace

TEST_F(ModuleHostFixture, ProbeIsFoundPastALibraryWithoutEntryPointAndLoadedOnce) {
    UseTree(kProbeTree);
    const int32_t before = Call("VQProbe", "InitCount");
    ASSERT_GT(before, 0);
    EXPECT_EQ(Call("VQProbe", "InitCount"), before);
    CVQParList params("Value", CVQPar(int32_t{5}));
    EXPECT_EQ(Call("VQProbe", "Ping", &params), 1005);
    EXPECT_EQ(Call("vqprobe", "Ping"), 1000);  // module names are keys: any case
    EXPECT_EQ(Call("VQProbe", "OwnKey"), static_cast<int32_t>(GetHash("VQProbe")));
    CVQParList same("Root", CVQPar(static_cast<void*>(static_cast<IVQRoot*>(&root))));
    EXPECT_EQ(Call("VQProbe", "SameRoot", &same), 1);
    EXPECT_EQ(Call("VQProbe", "Clashes"), 0);
    EXPECT_EQ(Call("VQProbe", "InitCount"), before);
}

// Only the loading call comes without a parameter list: a request under the
// module's own name with none given is a command (the probe knows no such
// one), never a second start that registers the hooks again.
TEST_F(ModuleHostFixture, ARequestUnderTheModulesOwnNameStartsNothingAgain) {
    UseTree(kProbeTree);
    const int32_t starts = Call("VQProbe", "InitCount");
    const int32_t idle = Call("VQProbe", "IdleCount");
    EXPECT_EQ(Call("VQProbe", "VQProbe"), E_NOTIMPL);
    EXPECT_EQ(Call("VQProbe", "InitCount"), starts);
    EXPECT_EQ(VQCallHooks(&root, "Idle", 0, 0, &ctx), 0);
    EXPECT_EQ(Call("VQProbe", "IdleCount"), idle + 1) << "the idle hook is registered once";
    EXPECT_EQ(Call("VQProbe", "Ping"), 1000);  // a request given no list reads the defaults
}

TEST_F(ModuleHostFixture, CommandGivenAsKey) {
    UseTree(kProbeTree);
    EXPECT_EQ(
        root.CallModule("VQProbe", VQKeyAsText(GetHash("Ping")), nullptr, &ctx, VQM_COMMAND_IS_KEY),
        1000);
    EXPECT_EQ(
        root.CallModule(VQKeyAsText(GetHash("VQProbe")), "Ping", nullptr, &ctx, VQM_NAME_IS_KEY),
        1000);
}

TEST_F(ModuleHostFixture, ModuleNamedOnlyByKeyIsNeverSearched) {
    UseTree(kProbeTree);
    EXPECT_EQ(
        root.CallModule(VQKeyAsText(GetHash("VQProbe")), "Ping", nullptr, &ctx, VQM_NAME_IS_KEY),
        E_NOTIMPL);
}

TEST_F(ModuleHostFixture, HookRegisteredAtLoadRunsThroughTheGeneralCall) {
    UseTree(kProbeTree);
    const int32_t idle = Call("VQProbe", "IdleCount");
    EXPECT_EQ(VQCallHooks(&root, "Idle", 0, 0, &ctx), 0);
    EXPECT_EQ(Call("VQProbe", "IdleCount"), idle + 1);
    // Owner filter: the probe registered with its own key.
    const int32_t probeKey = static_cast<int32_t>(GetHash("VQProbe"));
    root.RootCall(VQR_CALL_HOOKS, &ctx, 0, probeKey, const_cast<char*>("Idle"), nullptr, nullptr,
                  nullptr);
    root.RootCall(VQR_CALL_HOOKS, &ctx, 0, probeKey + 1, const_cast<char*>("Idle"), nullptr,
                  nullptr, nullptr);
    root.RootCall(VQR_CALL_HOOKS, &ctx, 5, 0, const_cast<char*>("Idle"), nullptr, nullptr, nullptr);
    EXPECT_EQ(Call("VQProbe", "IdleCount"), idle + 2);
}

TEST_F(ModuleHostFixture, ReleasedModuleIsNotLoadedAndItsHooksStopUntilLoadedAgain) {
    UseTree(kProbeTree);
    ASSERT_EQ(Call("VQProbe", nullptr), 0);
    const int32_t key = static_cast<int32_t>(GetHash("VQProbe"));
    EXPECT_EQ(VQIsModuleLoaded(&root, "VQProbe", &ctx), key);
    root.Host().LoadModule("VQProbe", &ctx, VQM_RELEASE, true);
    EXPECT_EQ(VQIsModuleLoaded(&root, "VQProbe", &ctx), 0);
    const int32_t idle = Call("VQProbe", "IdleCount");  // loads it again
    EXPECT_EQ(VQIsModuleLoaded(&root, "VQProbe", &ctx), key);
    root.Host().LoadModule("VQProbe", &ctx, VQM_RELEASE, true);
    VQCallHooks(&root, "Idle", 0, 0, &ctx);
    root.Host().LoadModule("VQProbe", &ctx, 0, true);
    EXPECT_EQ(Call("VQProbe", "IdleCount"), idle);
    VQCallHooks(&root, "Idle", 0, 0, &ctx);
    EXPECT_EQ(Call("VQProbe", "IdleCount"), idle + 1);
}

// A module called by name again is taken from the host's found modules
// without a search; a release still reaches it (the next call loads it
// again), and a missing module whose key shares a found one's place is no
// call to that one.
TEST_F(ModuleHostFixture, ACallByNameAgainStillSeesAReleaseAndNeverAnotherModule) {
    UseTree(kProbeTree);
    const int32_t key = static_cast<int32_t>(GetHash("VQProbe"));
    for (const char* name : {"VQProbe", "VQProbe", "vqprobe"}) EXPECT_EQ(Call(name, "Ping"), 1000) << name;
    root.Host().LoadModule("VQProbe", &ctx, VQM_RELEASE, true);
    EXPECT_EQ(VQIsModuleLoaded(&root, "VQProbe", &ctx), 0);
    EXPECT_EQ(Call("VQProbe", "Ping"), 1000);
    EXPECT_EQ(VQIsModuleLoaded(&root, "VQProbe", &ctx), key);
    EXPECT_EQ(Call("VQProbe", "Ping"), 1000);
    // Keys add a name's letters by place modulo four: "VQAbout" has the
    // probe's letters at places 0 and 4, so the same low byte of its key.
    const std::string absent = "VQAbout";
    ASSERT_EQ(GetHash(absent.c_str()) & 0xFF, static_cast<uint32_t>(key) & 0xFF);
    ASSERT_NE(GetHash(absent.c_str()), static_cast<uint32_t>(key));
    EXPECT_EQ(Call(absent.c_str(), "Ping"), E_NOTIMPL);
    EXPECT_EQ(Call(absent.c_str(), "Ping"), E_NOTIMPL);
    EXPECT_EQ(Call("VQProbe", "Ping"), 1000);
}

TEST_F(ModuleHostFixture, BroadcastReachesEveryFoundModuleButNotMisses) {
    UseTree(kProbeTree);
    Call("VQProbe", nullptr);
    Call("VQNowhere", nullptr);
    const int32_t closes = Call("VQProbe", "CloseCount");
    root.Host().BroadcastCommand("Close", &ctx);
    EXPECT_EQ(Call("VQProbe", "CloseCount"), closes + 1);
}

TEST_F(ModuleHostFixture, MissingModuleFailsAndIsSearchedOnlyOnce) {
    TempTree tree;
    UseTree(tree.root);
    EXPECT_EQ(Call("VQLate", "Ping"), E_NOTIMPL);
    EXPECT_EQ(Call("VQLate", nullptr), E_NOTIMPL);
    tree.Add("Modules/Common/Basic", "VQLate");
    EXPECT_EQ(Call("VQLate", "Ping"), E_NOTIMPL);  // the miss is remembered for the run
    EXPECT_EQ(Call(nullptr, "Ping"), E_FAIL);
    EXPECT_EQ(VQIsModuleLoaded(&root, "VQLate", &ctx), 0);
}

TEST_F(ModuleHostFixture, FolderNamesMatchWithoutRegardToCase) {
    TempTree tree;
    tree.Add("modules/COMMON/service", "VQCased");
    UseTree(tree.root);
    EXPECT_EQ(Call("VQCased", "Ping"), 1000);
}

TEST_F(ModuleHostFixture, CustomFolderOnlyWithItsFlag) {
    TempTree tree;
    tree.Add("Modules/Common/Custom", "VQCustomOne");
    tree.Add("Modules/Common/Basic", "VQPlain");
    UseTree(tree.root);
    EXPECT_EQ(Call("VQCustomOne", "Ping"), E_NOTIMPL);
    EXPECT_EQ(root.CallModule("VQPlain", "Ping", nullptr, &ctx, VQM_CUSTOM_ONLY), E_NOTIMPL);
    CVQRoot second;
    second.Runner().SetFolders(Wide(tree.root), Wide(tree.root));
    EXPECT_EQ(second.CallModule("VQCustomOne", "Ping", nullptr, &ctx, VQM_CUSTOM_ONLY), 1000);
}

TEST_F(ModuleHostFixture, AcquisitionGroupSkippedWithApplicationFlag) {
    TempTree tree;
    tree.Add("Modules/Acquisition/PlugIns", "VQAcqProbe");
    CVQRoot without(VQAF_NO_ACQUISITION);
    without.Runner().SetFolders(Wide(tree.root), Wide(tree.root));
    EXPECT_EQ(without.CallModule("VQAcqProbe", "Ping", nullptr, &ctx, 0), E_NOTIMPL);
    UseTree(tree.root);
    EXPECT_EQ(Call("VQAcqProbe", "Ping"), 1000);
}

// A module is named, never given by a path: a name that climbs out of the
// module folders (into the custom folder, past its flag) loads nothing.
TEST_F(ModuleHostFixture, ANameWithAPathLoadsNothing) {
    TempTree tree;
    tree.Add("Modules/Common/Custom", "VQHidden");
    UseTree(tree.root);
    for (const char* name : {"../Custom/VQHidden", "..\\Custom\\VQHidden", "..", ""})
        EXPECT_EQ(Call(name, "Ping"), E_NOTIMPL) << name;
    EXPECT_EQ(root.CallModule("VQHidden", "Ping", nullptr, &ctx, VQM_CUSTOM_ONLY), 1000);
}

TEST_F(ModuleHostFixture, LibraryInAWorldWritableFolderIsRefused) {
    TempTree tree;
    tree.Add("Modules/Common/Basic", "VQOpen");
    fs::permissions(tree.root / "Modules/Common/Basic", fs::perms::all);
    UseTree(tree.root);
    EXPECT_EQ(Call("VQOpen", "Ping"), E_NOTIMPL);
}

TEST(ModuleTrust, RefusesWritableFilesAndFilesOutsideTheTree) {
    TempTree tree;
    const fs::path good = tree.Add("Modules/Common/Basic", "VQGood");
    std::string why;
    EXPECT_TRUE(VQIsTrustedLibrary(good, tree.root, &why)) << why;
    EXPECT_FALSE(VQIsTrustedLibrary(good, tree.root / "Modules/Common/Custom", &why));

    const fs::path writable = tree.Add("Modules/Common/Basic", "VQWritable");
    fs::permissions(writable, fs::perms::group_write, fs::perm_options::add);
    EXPECT_FALSE(VQIsTrustedLibrary(writable, tree.root, &why));
    EXPECT_NE(why.find("writable"), std::string::npos);

    // A link inside the tree that points outside it is judged by its target.
    TempTree other;
    const fs::path outside = other.Add("x", "VQOutside");
    fs::create_symlink(outside, tree.root / "Modules/Common/Basic/VQLinked.so");
    EXPECT_FALSE(
        VQIsTrustedLibrary(tree.root / "Modules/Common/Basic/VQLinked.so", tree.root, &why));
    EXPECT_FALSE(VQIsTrustedLibrary(tree.root / "Modules/Common/Basic/VQNone.so", tree.root, &why));
}

TEST(ModuleWrapper, TheFirstCallIsCheckedAndLoggedWithTheModulesName) {
    TempTree tree;
    tree.Add("Modules/Common/Basic", "VQRefuser");
    TableLoader loader;
    loader.entry = RefusingStart;
    CVQRoot root(0, &loader);
    root.Runner().SetFolders(Wide(tree.root), Wide(tree.root));
    CVQStatus ctx;
    LogCapture log(kestrola::os::LogLevel::debug);
    EXPECT_NE(root.Host().LoadModule("VQRefuser", &ctx, 0, false), nullptr);
    EXPECT_TRUE(log.Has("debug VQRefuser: loaded from " + tree.root.string())) << log.lines[0];
    EXPECT_TRUE(log.Has("warning VQRefuser: start-up call 0x"));
    EXPECT_TRUE(log.Has("answered 0x80004005"));
    CVQParList params;
    EXPECT_EQ(root.CallModule("VQRefuser", "Anything", &params, &ctx, 0), 7);
}

int32_t ServesNothing(IVQRoot*, int32_t, CVQParList* params, CVQStatus*) {
    return params ? E_NOTIMPL : 0;
}

// "PreClose" and "Close" go to every module: one without anything to do for
// them says so, which is no warning; a direct request it cannot serve is.
TEST(ModuleWrapper, NotImplementedIsAWarningOnlyForADirectRequest) {
    TempTree tree;
    tree.Add("Modules/Common/Basic", "VQQuiet");
    TableLoader loader;
    loader.entry = ServesNothing;
    CVQRoot root(0, &loader);
    root.Runner().SetFolders(Wide(tree.root), Wide(tree.root));
    CVQStatus ctx;
    ASSERT_NE(root.Host().LoadModule("VQQuiet", &ctx, 0, false), nullptr);
    LogCapture log(kestrola::os::LogLevel::debug);
    root.Host().BroadcastCommand("PreClose", &ctx);
    root.Host().BroadcastCommand("Close", &ctx);
    EXPECT_FALSE(log.Has("answered 0x80004001"));
    CVQParList params;
    EXPECT_EQ(root.CallModule("VQQuiet", "Anything", &params, &ctx, 0), E_NOTIMPL);
    EXPECT_TRUE(log.Has("warning VQQuiet: request 0x"));
}

TEST(ModuleWrapper, MissingModulesAreNamedOnceInOneLine) {
    TempTree tree;
    CVQRoot root;
    root.Runner().SetFolders(Wide(tree.root), Wide(tree.root));
    CVQStatus ctx;
    LogCapture log(kestrola::os::LogLevel::info);
    EXPECT_EQ(root.Host().LoadModule("VQFirst", &ctx, 0, false), nullptr);
    EXPECT_EQ(root.Host().LoadModule("VQSecond", &ctx, 0, false), nullptr);
    EXPECT_EQ(root.Host().LoadModule("VQFirst", &ctx, 0, false), nullptr);  // the miss is known
    EXPECT_TRUE(log.lines.empty()) << "each miss alone is said at debug level";
    root.Host().ReportMissing();
    root.Host().ReportMissing();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"info modules: not found: VQFirst, VQSecond"}));
}

TEST(ModuleWrapper, EveryRootGetsItsOwnFirstCallAndHooks) {
    CVQStatus ctx;
    for (int i = 0; i < 2; ++i) {
        CVQRoot root;
        root.Runner().SetFolders(Wide(kProbeTree), Wide(kProbeTree));
        const int32_t idle = root.CallModule("VQProbe", "IdleCount", nullptr, &ctx, 0);
        EXPECT_EQ(VQCallHooks(&root, "Idle", 0, 0, &ctx), 0);
        EXPECT_EQ(root.CallModule("VQProbe", "IdleCount", nullptr, &ctx, 0), idle + 1);
        CVQParList same("Root", CVQPar(static_cast<void*>(static_cast<IVQRoot*>(&root))));
        EXPECT_EQ(root.CallModule("VQProbe", "SameRoot", &same, &ctx, 0), 1);
    }
}

// The hooks of one name and sub key run in the order they were registered:
// a paint hook gets the area and the first value and answers 0 whatever it
// returns, a call hook gets both values and its result is the call's when
// it ran last; a hook of another sub key or owner is passed over.
TEST_F(ModuleHostFixture, HooksRunInRegistrationOrderAndTheLastCallHookAnswers) {
    struct Seen {
        std::vector<std::string> calls;
    } seen;
    struct Hooks {
        static int32_t Paint(void* object, intptr_t area, intptr_t value, CVQStatus*) {
            static_cast<Seen*>(object)->calls.push_back("paint " + std::to_string(area) + " " +
                                                        std::to_string(value));
            return 99;
        }
        static int32_t First(void* object, intptr_t a, intptr_t b, CVQStatus*) {
            static_cast<Seen*>(object)->calls.push_back("first " + std::to_string(a) + " " +
                                                        std::to_string(b));
            return 11;
        }
        static int32_t Second(void* object, intptr_t, intptr_t, CVQStatus*) {
            static_cast<Seen*>(object)->calls.push_back("second");
            return 22;
        }
        static int32_t Other(void* object, intptr_t, intptr_t, CVQStatus*) {
            static_cast<Seen*>(object)->calls.push_back("other");
            return 33;
        }
    };
    CVQModuleHost& host = root.Host();
    const int32_t owner = 0x1234, stranger = 0x5678;
    host.RegisterHook("Order", &Hooks::First, &seen, 0, VQH_CALL, &owner);
    host.RegisterHook("Order", &Hooks::Other, &seen, 5, VQH_CALL, &owner);
    host.RegisterHook("Order", &Hooks::Second, &seen, 0, VQH_CALL, &stranger);
    EXPECT_EQ(host.CallHooks("Order", 0, 0, &ctx, 0, 3, 4), 22);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"first 3 4", "second"}));
    seen.calls.clear();
    EXPECT_EQ(host.CallHooks("Order", 0, owner, &ctx, 0, 3, 4), 11);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"first 3 4"}));
    seen.calls.clear();
    EXPECT_EQ(host.CallHooks("Order", 5, 0, &ctx, 0, 0, 0), 33);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"other"}));

    host.RegisterHook("Drawn", &Hooks::Paint, &seen, 0, VQH_PAINT, nullptr);
    seen.calls.clear();
    EXPECT_EQ(host.CallHooks("Drawn", 0, 0, &ctx, 7, 8, 9), 0);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"paint 7 8"}));
    EXPECT_EQ(host.CallHooks("Nobody", 0, 0, &ctx, 0, 0, 0), 0) << "no hook ran";
}
