#include "app/core/idle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/core/messages/user_prompt.h"
#include "app/core/root.h"
#include "app/core/tests/document_service_stub.h"
#include "platform/os/text.h"

namespace {

using namespace std::chrono_literals;

std::u16string Wide(const std::filesystem::path& p) {
    return kestrola::os::utf8ToUtf16(p.string());
}

struct SlowHook {
    std::atomic<int32_t> runs{0};
    std::atomic<bool> release{false};
    std::atomic<bool> fail{false};
};

int32_t SlowIdle(void* object, intptr_t, intptr_t, CVQStatus*) {
    auto* hook = static_cast<SlowHook*>(object);
    hook->runs++;
    if (hook->fail.exchange(false)) throw std::runtime_error("idle hook");
    while (!hook->release) std::this_thread::sleep_for(1ms);
    return 0;
}

bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
    return done();
}

class IdleTest : public ::testing::Test {
protected:
    void TearDown() override {
        root.Runner().m_QuitWord = 1;
        EXPECT_TRUE(idle.Join(10000));
        EXPECT_EQ(root.Runner().m_ThreadCount.load(), 0);
    }
    void AddHook(SlowHook& hook) {
        root.Host().RegisterHook("Idle", SlowIdle, &hook, 0, VQH_CALL, &ownKey);
    }
    CVQRoot root;
    CVQIdleWork idle{root};
    CVQStatus ctx;
    int32_t ownKey = 1;
};

TEST_F(IdleTest, ProbeModuleIdleHookIsCalledFromTheIdleWork) {
    root.Runner().SetFolders(Wide(KESTROLA_PROBE_TREE), Wide(KESTROLA_PROBE_TREE));
    ASSERT_EQ(root.CallModule("VQProbe", "Ping", nullptr, &ctx, 0), 1000);  // loads it
    const int32_t before = root.CallModule("VQProbe", "IdleCount", nullptr, &ctx, 0);
    idle.OnIdle(&ctx);
    EXPECT_TRUE(WaitFor(
        [&] { return root.CallModule("VQProbe", "IdleCount", nullptr, &ctx, 0) > before; }));
    EXPECT_EQ(root.Runner().m_ThreadCount.load(), 2);  // both workers are counted
}

TEST_F(IdleTest, QuickPassesWhileAHookIsSlowLeaveAtMostTwoJobsWaiting) {
    SlowHook hook;
    AddHook(hook);
    idle.OnIdle(&ctx);
    ASSERT_TRUE(WaitFor([&] { return hook.runs == 1; }));
    for (int i = 0; i < 10; ++i) idle.OnIdle(&ctx);
    EXPECT_LE(idle.IdleWorker().Pending(), 2);
    hook.release = true;
    EXPECT_TRUE(WaitFor([&] { return idle.IdleWorker().Pending() == 0; }));
    EXPECT_LE(hook.runs.load(), 3);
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
        CVQHookWorker& (CVQIdleWork::*worker)();
    } cases[] = {{"Idle", u"Idle", &CVQIdleWork::IdleWorker},
                 {"Background", u"Back", &CVQIdleWork::BackgroundWorker}};
    SlowHook hooks[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].hookName);
        VQHeadlessPrompt().ClearLog();
        SlowHook& hook = hooks[i];
        hook.release = true;
        hook.fail = true;
        root.Host().RegisterHook(cases[i].hookName, SlowIdle, &hook, 0, VQH_CALL, &ownKey);
        CVQHookWorker& worker = (idle.*cases[i].worker)();
        idle.OnIdle(&ctx);
        ASSERT_TRUE(WaitFor([&] { return hook.runs >= 1 && worker.Pending() == 0; }));
        idle.OnIdle(&ctx);
        EXPECT_TRUE(WaitFor([&] { return hook.runs >= 2; }));
        const auto asked = VQHeadlessPrompt().Asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, u"Exception");
        EXPECT_EQ(asked[0].text, cases[i].said);
    }
}

}  // namespace
