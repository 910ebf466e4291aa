#include "app/core/idle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "app/core/messages/user_prompt.h"
#include "app/core/root.h"
#include "app/core/tests/document_service_stub.h"
#include "platform/os/text.h"
#include "sdk/vq_general_call.h"

namespace {

using namespace std::chrono_literals;

std::u16string Wide(const std::filesystem::path& p) {
    return kestrola::os::utf8ToUtf16(p.string());
}

// A hook that counts its runs, may throw once, and holds its worker until
// released; the test waits on its runs, never on the time.
struct SlowHook {
    bool WaitRuns(int32_t n) {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, 10s, [&] { return runs >= n; });
    }
    int32_t Runs() {
        std::lock_guard hold(lock);
        return runs;
    }
    void Release() {
        std::lock_guard hold(lock);
        release = true;
        changed.notify_all();
    }
    std::mutex lock;
    std::condition_variable changed;
    int32_t runs = 0;
    bool release = false;
    bool fail = false;
};

int32_t SlowIdle(void* object, intptr_t, intptr_t, CVQStatus*) {
    auto* hook = static_cast<SlowHook*>(object);
    std::unique_lock hold(hook->lock);
    ++hook->runs;
    hook->changed.notify_all();
    if (hook->fail) {
        hook->fail = false;
        throw std::runtime_error("idle hook");
    }
    hook->changed.wait(hold, [&] { return hook->release; });
    return 0;
}

class IdleTest : public ::testing::Test {
protected:
    void TearDown() override { Quit(); }
    // Ends both workers (a hook still held is let go first).
    void Quit() {
        for (SlowHook& hook : hooks) hook.Release();
        root.Runner().m_QuitWord = 1;
        EXPECT_TRUE(idle.Join(10000));
        EXPECT_EQ(root.Runner().m_ThreadCount.load(), 0);
    }
    void AddHook(const char* name, SlowHook& hook) {
        root.Host().RegisterHook(name, SlowIdle, &hook, 0, VQH_CALL, &ownKey);
    }
    CVQRoot root;
    CVQIdleWork idle{root};
    CVQStatus ctx;
    int32_t ownKey = 1;
    SlowHook hooks[2];  // outlive the workers, which may still call them
};

TEST_F(IdleTest, ProbeModuleIdleHookIsCalledFromTheIdleWork) {
    root.Runner().SetFolders(Wide(KESTROLA_PROBE_TREE), Wide(KESTROLA_PROBE_TREE));
    ASSERT_EQ(root.CallModule("VQProbe", "Ping", nullptr, &ctx, 0), 1000);  // loads it
    const int32_t before = root.CallModule("VQProbe", "IdleCount", nullptr, &ctx, 0);
    // Hooks run in the order they were registered: once this one has run,
    // the module's has.
    hooks[0].Release();
    AddHook("Idle", hooks[0]);
    idle.OnIdle(&ctx);
    ASSERT_TRUE(hooks[0].WaitRuns(1));
    EXPECT_GT(root.CallModule("VQProbe", "IdleCount", nullptr, &ctx, 0), before);
    EXPECT_EQ(root.Runner().m_ThreadCount.load(), 2);  // both workers are counted
}

TEST_F(IdleTest, QuickPassesWhileAHookIsSlowLeaveAtMostTwoJobsWaiting) {
    SlowHook& hook = hooks[0];
    AddHook("Idle", hook);
    idle.OnIdle(&ctx);
    ASSERT_TRUE(hook.WaitRuns(1));
    for (int i = 0; i < 10; ++i) idle.OnIdle(&ctx);
    EXPECT_LE(idle.IdleWorker().Pending(), 2);
    hook.Release();
    ASSERT_TRUE(hook.WaitRuns(2));  // what waited runs
    Quit();
    EXPECT_LE(hook.Runs(), 3);
}

TEST_F(IdleTest, NoIdleFlagStopsAllIdleWorkStartFileIncluded) {
    idle.SetStartFile(u"/data/a.k6s");
    root.Runner().m_AppFlags = 0x1;
    idle.OnIdle(&ctx);
    EXPECT_FALSE(idle.IdleWorker().Started());
    EXPECT_EQ(idle.StartFile(), u"/data/a.k6s");
    root.Runner().m_AppFlags = 0;
    idle.OnIdle(&ctx);
    EXPECT_TRUE(idle.StartFile().empty());  // handled (no file module here) and dropped
}

// Each pass lets the storage do its idle work with the core's quit word;
// nothing runs while the no-idle flag is set.
TEST_F(IdleTest, StorageIdleWorkGetsTheQuitWordOnEveryPass) {
    std::vector<std::atomic<int32_t>*> words;
    idle.SetStorageIdle([&](std::atomic<int32_t>& quit) { words.push_back(&quit); });
    root.Runner().m_AppFlags = 0x1;
    idle.OnIdle(&ctx);
    EXPECT_TRUE(words.empty());
    root.Runner().m_AppFlags = 0;
    idle.OnIdle(&ctx);
    idle.OnIdle(&ctx);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], &root.Runner().m_QuitWord);
    EXPECT_EQ(words[1], &root.Runner().m_QuitWord);
}

// A start file that cannot be opened used to be dropped without a word.
TEST_F(IdleTest, AStartFileThatCannotBeOpenedGetsAMessage) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("kestrola-start-" + std::to_string(::getpid()));
    fs::create_directories(folder / "a folder.k6s");
    std::ofstream(folder / "empty.k6s").close();
    std::ofstream(folder / "good.k6s") << "data";
    const struct {
        const char* name;
        const char* said;
    } cases[] = {
        {"missing.k6s", "no such file"},
        {"a folder.k6s", "it is a folder, not a file"},
        {"empty.k6s", "the file is empty"},
        {"good.k6s", "no module that opens data files is installed"},
    };
    for (const auto& c : cases) {
        VQHeadlessPrompt().ClearLog();
        const std::u16string file = Wide(folder / c.name);
        idle.SetStartFile(file);
        idle.OnIdle(&ctx);
        const auto asked = VQHeadlessPrompt().Asked();
        ASSERT_EQ(asked.size(), 1u) << c.name;
        EXPECT_EQ(asked[0].title, u"Error");
        EXPECT_EQ(asked[0].text, u"Cannot open <" + file + u">: " + Wide(c.said) + u".");
    }
    fs::remove_all(folder);
}

// The start file is announced to the observer of operation events first
// (event 31, value 1, the name): a negative answer drops it unopened.
TEST_F(IdleTest, TheObserverOfOperationEventsMayRefuseTheStartFile) {
    struct Observer {
        static int32_t On(void* self, int32_t event, int32_t value, void* p1, void* p2, void*,
                          void*, CVQStatus*) {
            auto* me = static_cast<Observer*>(self);
            if (event != VQEV_START_FILE) return 0;
            me->value = value;
            me->file = static_cast<const char16_t*>(p2);
            *static_cast<int32_t*>(p1) = me->answer;
            return 0;
        }
        int32_t answer = 0, value = 0;
        std::u16string file;
    } observer;
    VQRegisterEventObserver(&root, &Observer::On, &observer, &ctx);
    const std::u16string file = u"/nonexistent/kestrola-start/a.k6s";
    for (const int32_t answer : {-1, 0}) {
        SCOPED_TRACE(answer);
        VQHeadlessPrompt().ClearLog();
        observer.answer = answer;
        observer.file.clear();
        idle.SetStartFile(file);
        idle.OnIdle(&ctx);
        EXPECT_EQ(observer.file, file);
        EXPECT_EQ(observer.value, 1);
        EXPECT_TRUE(idle.StartFile().empty());  // dropped either way
        // Refused, it is not opened; let through, its opening says what is wrong.
        EXPECT_EQ(VQHeadlessPrompt().Asked().size(), answer < 0 ? 0u : 1u);
    }
}

struct PendingTidy final : VQDocumentServiceStub {
    bool TidyPending() const override { return pending; }
    bool pending = true;
};

TEST_F(IdleTest, APendingTidyOfTheDocumentStoreHoldsAllIdleWork) {
    PendingTidy documents;
    VQServices services;
    services.pDocuments = &documents;
    root.SetServices(services);
    idle.SetStartFile(u"/data/a.k6s");
    idle.OnIdle(&ctx);
    EXPECT_FALSE(idle.IdleWorker().Started());
    EXPECT_FALSE(idle.BackgroundWorker().Started());
    EXPECT_EQ(idle.StartFile(), u"/data/a.k6s");
    documents.pending = false;
    idle.OnIdle(&ctx);
    EXPECT_TRUE(idle.IdleWorker().Started());
    EXPECT_TRUE(idle.StartFile().empty());
    root.SetServices(VQServices{});
}

TEST_F(IdleTest, ExceptionInAHookShowsOneMessageAndTheNextJobRuns) {
    // Each worker names itself in the message: "Idle" and "Back".
    const struct {
        const char* hookName;
        const char16_t* said;
    } cases[] = {{"Idle", u"Idle"}, {"Background", u"Back"}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].hookName);
        VQHeadlessPrompt().ClearLog();
        SlowHook& hook = hooks[i];
        hook.fail = true;
        hook.Release();
        AddHook(cases[i].hookName, hook);
        idle.OnIdle(&ctx);
        ASSERT_TRUE(hook.WaitRuns(1));
        idle.OnIdle(&ctx);
        // The next job runs after the message of the one that threw.
        ASSERT_TRUE(hook.WaitRuns(2));
        const auto asked = VQHeadlessPrompt().Asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, u"Exception");
        EXPECT_EQ(asked[0].text, cases[i].said);
    }
}

}  // namespace
