#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "app/core/root.h"
#include "app/core/tree/tree_storage.h"
#include "app/core/tests/test_contexts.h"
#include "app/core/tests/root_test_tree.h"
#include "platform/os/clock.h"
#include "platform/os/log.h"
#include "sdk/vq_general_call.h"

namespace {

struct GeneralCallFixture : ::testing::Test, VQTestContexts<CVQTestTree> {
    CVQRoot root;

    GeneralCallFixture() { root.SetContexts(&contexts); }
    CVQStatus* Ctx(int32_t i) { return contexts.Context(i); }
    int32_t Call(int32_t code, CVQStatus* ctx, int32_t i1 = 0, int32_t i2 = 0, void* p1 = nullptr,
                 void* p2 = nullptr, void* p3 = nullptr, void* p4 = nullptr) {
        return root.RootCall(code, ctx, i1, i2, p1, p2, p3, p4);
    }
    const CVQTestTree::Value* Info(CVQTestTree& tree, const char* name) {
        return tree.Find(CVQVar(&tree)["Info"][name]);
    }
};

int32_t AsInt(const CVQTestTree::Value* value) {
    return value ? std::get<int32_t>(*value) : -12345;
}

}  // namespace

TEST_F(GeneralCallFixture, ProgressPercentages) {
    struct Case {
        int32_t step, count, percent;
    };
    for (const Case& c :
         {Case{5, 11, 50}, Case{3, 2, 300}, Case{1, 1, 100}, Case{-1, -1, 0}, Case{0, 0, 0}}) {
        EXPECT_EQ(Call(VQR_PROGRESS, Ctx(0), c.step, c.count), 0);
        EXPECT_EQ(AsInt(Info(trees[0], "Progress")), c.percent) << c.step << "/" << c.count;
    }
}

TEST_F(GeneralCallFixture, ProgressTextAndClearedPane) {
    Call(VQR_PROGRESS, Ctx(0), 1, 5, const_cast<char*>("Reading"));
    const CVQVar pane = CVQVar(&trees[0])["Info"]["Pane"][0];
    EXPECT_EQ(std::get<std::string>(*trees[0].Find(pane)), "Reading");
    Call(VQR_PROGRESS, Ctx(0), 2, 5, nullptr, const_cast<char16_t*>(u"Wide"));
    EXPECT_EQ(std::get<std::u16string>(*trees[0].Find(pane)), u"Wide");
    Call(VQR_PROGRESS, Ctx(0), -1, -1);
    EXPECT_EQ(std::get<std::string>(*trees[0].Find(pane)), "");
}

TEST_F(GeneralCallFixture, QuietContextsReportNoProgress) {
    Call(VQR_PROGRESS, Ctx(1), 5, 11);
    Call(VQR_PROGRESS, Ctx(8), 5, 11);
    EXPECT_EQ(Info(trees[1], "Progress"), nullptr);
    EXPECT_EQ(Info(trees[3], "Progress"), nullptr);
    Call(VQR_PROGRESS, nullptr, 5, 11);  // a null context is the GUI context
    EXPECT_EQ(AsInt(Info(trees[0], "Progress")), 50);
}

TEST_F(GeneralCallFixture, UnlistedCodesAnswerZeroAndChangeNothing) {
    const uint32_t flags = root.Runner().m_AppFlags;
    for (int32_t code : {6, 58, 87, 300, 0x7FFF}) EXPECT_EQ(Call(code, Ctx(0), 1, 2), 0) << code;
    EXPECT_EQ(root.Runner().m_AppFlags, flags);
}

TEST_F(GeneralCallFixture, HighBitsOfTheCodeAreIgnored) {
    uint32_t word = 0;
    EXPECT_EQ(Call(0x50000 | VQR_APP_FLAGS, Ctx(0), 0x40, 0, &word), 0x40);
    EXPECT_EQ(word, 0x40u);
}

TEST_F(GeneralCallFixture, FlagWordsSetThenClear) {
    uint32_t out = 0;
    EXPECT_EQ(Call(VQR_STATE_FLAGS, Ctx(0), 0x11, 0, &out), 0x11);
    EXPECT_EQ(Call(VQR_STATE_FLAGS, Ctx(0), 0x4, 0x10, &out), 0x5);
    EXPECT_EQ(out, 0x5u);
    EXPECT_EQ(Call(VQR_STATE_FLAGS, Ctx(0), 0x10, 0x10), 0x15);  // set wins over clear
}

// The flag words are also changed by atomic operations outside the core lock
// (the GUI build marks a missing acquisition module): a change through the
// general call must not write back a stale word over them.
TEST_F(GeneralCallFixture, FlagWordChangesLoseNoConcurrentBit) {
    std::atomic<uint32_t>& word = root.Runner().m_AppFlags;
    constexpr int kRounds = 2000000;
    std::atomic<bool> lost{false}, calling{false}, done{false};
    std::thread other([&] {
        while (!calling) std::this_thread::yield();
        for (int i = 0; i < kRounds && !lost; ++i) {
            word.fetch_or(0x100);
            if (!(word.load() & 0x100)) lost = true;
            word.fetch_and(~0x100u);
        }
        done = true;
    });
    while (!done) {
        Call(VQR_APP_FLAGS, Ctx(0), 0x200, 0);
        calling = true;
    }
    other.join();
    EXPECT_FALSE(lost);
}

// The options word is changed without the core lock: two callers at once
// must each keep the other's bits.
TEST_F(GeneralCallFixture, OptionChangesFromTwoThreadsLoseNoBit) {
    constexpr int kRounds = 500000;
    std::atomic<bool> lost{false}, calling{false}, done{false};
    std::thread other([&] {
        while (!calling) std::this_thread::yield();
        for (int i = 0; i < kRounds && !lost; ++i) {
            if (!(Call(VQR_APP_OPTIONS, Ctx(1), 0x100, 0) & 0x100)) lost = true;
            if (!(Call(VQR_APP_OPTIONS, Ctx(1), 0, 0) & 0x100)) lost = true;
            Call(VQR_APP_OPTIONS, Ctx(1), 0, 0x100);
        }
        done = true;
    });
    while (!done) {
        Call(VQR_APP_OPTIONS, Ctx(0), 0x200, 0);
        calling = true;
    }
    other.join();
    EXPECT_FALSE(lost);
}

TEST_F(GeneralCallFixture, StateWordStartsAtMinusOne) {
    int32_t out = 0;
    Call(VQR_STATE_WORD, Ctx(0), 0, 0, &out);
    EXPECT_EQ(out, -1);
    Call(VQR_STATE_WORD, Ctx(0), 7);
    Call(VQR_STATE_WORD, Ctx(0), 0, 0, &out);
    EXPECT_EQ(out, 7);
}

// The tick is held, so the deadline passes when the test says, also across
// the tick counter's wrap-around.
TEST_F(GeneralCallFixture, DeadlineAnswersOnlyOnceItHasPassed) {
    struct TickReset {
        ~TickReset() { kestrola::os::resetTickCountForTests(); }
    } reset;
    for (const uint32_t start : {1000u, 0xFFFFFE00u}) {
        SCOPED_TRACE(start);
        kestrola::os::holdTickCountForTests(start);
        EXPECT_EQ(Call(VQR_DEADLINE, Ctx(0), 1000), 0);
        const uint32_t deadline = start + 1000u;
        for (const uint32_t now : {start + 1u, deadline - 1u, deadline}) {
            kestrola::os::holdTickCountForTests(now);
            EXPECT_EQ(Call(VQR_DEADLINE, Ctx(0)), 0) << now;
        }
        kestrola::os::holdTickCountForTests(deadline + 1u);
        EXPECT_EQ(static_cast<uint32_t>(Call(VQR_DEADLINE, Ctx(0))), deadline);
        EXPECT_EQ(static_cast<uint32_t>(Call(VQR_DEADLINE, Ctx(0))), deadline);  // until cleared
        EXPECT_EQ(Call(VQR_DEADLINE, Ctx(0), -1), 0);
        EXPECT_EQ(Call(VQR_DEADLINE, Ctx(0)), 0);
    }
}

TEST_F(GeneralCallFixture, ThreadCountAndQuitWord) {
    std::atomic<int32_t>* quit = nullptr;
    Call(VQR_THREAD_COUNT, Ctx(0), 1, 0, &quit);
    Call(VQR_THREAD_COUNT, Ctx(0), 1);
    EXPECT_EQ(quit, &root.Runner().m_QuitWord);
    Call(VQR_THREAD_COUNT, Ctx(0), -1);
    Call(VQR_THREAD_COUNT, Ctx(0), -1);
    EXPECT_EQ(root.Runner().m_ThreadCount, 0);
}

TEST_F(GeneralCallFixture, StopRaisesEveryContextButTheGuiOne) {
    Call(VQR_STOP, Ctx(0), -1);
    EXPECT_FALSE(Ctx(0)->IsStopped());
    EXPECT_TRUE(Ctx(11)->IsStopped());
}

TEST_F(GeneralCallFixture, ContextFlagsAndExtraPointer) {
    CVQStatus copy = *Ctx(0);
    int32_t extra = 0;
    void* pointer = &extra;
    Call(VQR_CONTEXT_FLAGS, &copy, 0x8, 0, &pointer);
    EXPECT_TRUE(copy.IsQuiet());
    EXPECT_EQ(copy.m_pExtra, &extra);
    Call(VQR_CONTEXT_FLAGS, &copy, 0, 0x8);
    EXPECT_FALSE(copy.IsQuiet());
    EXPECT_EQ(Call(VQR_CONTEXT_FLAGS, nullptr, 1), 0);
}

TEST_F(GeneralCallFixture, ContextArrayOverwritesTheCallersContext) {
    CVQStatus mine;
    CVQStatus* array = nullptr;
    Call(VQR_GET_CONTEXT, &mine, 0, 0, &array);
    EXPECT_EQ(array, Ctx(0));
    EXPECT_EQ(mine.m_pStopWord, Ctx(5)->m_pStopWord);
}

TEST_F(GeneralCallFixture, OperationEventObserver) {
    EXPECT_EQ(VQSendEvent(&root, VQEV_START_FILE, 0, nullptr, nullptr, nullptr, nullptr, Ctx(0)),
              0);
    struct Observer {
        int32_t lastEvent = 0;
        static int32_t On(void* self, int32_t event, int32_t, void* p1, void*, void*, void*,
                          CVQStatus*) {
            static_cast<Observer*>(self)->lastEvent = event;
            if (event == VQEV_START_FILE && p1) *static_cast<int32_t*>(p1) = -1;
            return 9;
        }
    } observer;
    VQRegisterEventObserver(&root, &Observer::On, &observer, Ctx(0));
    int32_t answer = 0;
    EXPECT_EQ(VQSendEvent(&root, VQEV_START_FILE, 0, &answer, nullptr, nullptr, nullptr, Ctx(0)),
              9);
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(observer.lastEvent, VQEV_START_FILE);
}

TEST_F(GeneralCallFixture, HookAnswersThroughTheAnswerSlot) {
    struct Answering {
        static int32_t Hook(void*, intptr_t v1, intptr_t, CVQStatus* ctx) {
            return VQGetRoot()->RootCall(VQR_ANSWER, ctx, static_cast<int32_t>(v1) * 2, 0, nullptr,
                                         nullptr, nullptr, nullptr);
        }
    };
    VQRegisterHook(&root, "Question", &Answering::Hook, nullptr, 0, VQH_CALL, nullptr, Ctx(0));
    int32_t answer = 0;
    Call(VQR_ASK_HOOKS, Ctx(0), 21, 0, const_cast<char*>("Question"), &answer);
    EXPECT_EQ(answer, 42);
    Call(VQR_ANSWER, Ctx(0), 5);  // no slot open: nothing written
    EXPECT_EQ(answer, 42);
}

TEST_F(GeneralCallFixture, HookSubKeysAndRegistrationOrder) {
    static std::vector<int32_t> order;
    order.clear();
    struct Hooks {
        static int32_t A(void*, intptr_t, intptr_t, CVQStatus*) { return order.push_back(1), 11; }
        static int32_t B(void*, intptr_t, intptr_t, CVQStatus*) { return order.push_back(2), 22; }
        static int32_t C(void*, intptr_t, intptr_t, CVQStatus*) { return order.push_back(3), 33; }
    };
    VQRegisterHook(&root, "Tick", &Hooks::A, nullptr, 0, VQH_CALL, nullptr, Ctx(0));
    VQRegisterHook(&root, "Tick", &Hooks::C, nullptr, 5, VQH_CALL, nullptr, Ctx(0));
    VQRegisterHook(&root, "tick", &Hooks::B, nullptr, 0, VQH_CALL, nullptr, Ctx(0));
    EXPECT_EQ(root.Host().CallHooks("Tick", 0, 0, Ctx(0), 0, 0, 0), 22);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(root.Host().CallHooks("Tock", 0, 0, Ctx(0), 0, 0, 0), 0);
}

TEST_F(GeneralCallFixture, HookMayRegisterHooksWhileRunning) {
    struct Growing {
        static int32_t Hook(void*, intptr_t, intptr_t, CVQStatus* ctx) {
            VQRegisterHook(VQGetRoot(), "Grow", &Growing::Hook, nullptr, 0, VQH_CALL, nullptr, ctx);
            return 1;
        }
    };
    VQRegisterHook(&root, "Grow", &Growing::Hook, nullptr, 0, VQH_CALL, nullptr, Ctx(0));
    const size_t before = root.Host().HookCount();
    root.Host().CallHooks("Grow", 0, 0, Ctx(0), 0, 0, 0);
    EXPECT_EQ(root.Host().HookCount(), before + 1);  // the new one did not run in that call
}

TEST_F(GeneralCallFixture, HookOfGeneralCall50IsSwitchedOffWithItsModule) {
    static int32_t runs = 0;
    struct Hooks {
        static int32_t Run(void*, intptr_t, intptr_t, CVQStatus*) { return ++runs; }
    };
    runs = 0;
    Call(VQR_REGISTER_HOOK2, Ctx(0), 0, VQH_CALL, const_cast<char*>("Dialog"),
         VQProcAsPointer(&Hooks::Run));
    VQCallHooks(&root, "Dialog", 0, 0, Ctx(0));
    EXPECT_EQ(runs, 1);
}

TEST_F(GeneralCallFixture, ViewStateKeepsItsOwnBitAgainstTheAreaCheck) {
    Call(VQR_VIEW_STATE, Ctx(0), 0x40000, 0);
    CVQVar first(&trees[0]);
    first = first["Areas"];
    uint32_t checkWord = 0x10000 | 0x1;
    root.Runner().SetWatch(&checkWord, &first, 3, nullptr, 4);
    EXPECT_EQ(checkWord, 0x10000u | 0x1u | 0x40000u);
    CVQVar path1, path2;
    int32_t word1 = 0, word2 = 0;
    EXPECT_EQ(Call(VQR_VIEW_STATE, Ctx(0), 0, 0x40000, &path1, &word1, &path2, &word2),
              static_cast<int32_t>(0x10000 | 0x1 | 0x40000));
    EXPECT_EQ(path1.m_nCount, 1);
    EXPECT_EQ(word1, 3);
    EXPECT_EQ(word2, 4);
    uint32_t ignored = 0x1;  // without bit 0x10000 nothing changes
    root.Runner().SetWatch(&ignored, nullptr, 9, nullptr, 9);
    EXPECT_EQ(Call(VQR_VIEW_STATE, Ctx(0), 0, 0, nullptr, &word1), 0x10001);
    EXPECT_EQ(word1, 3);
}

// Code 41 sets the GUI index to i1 - 1 when i1 is not 0 and answers it; with
// i2 set it answers a word of the widget system and leaves the index alone.
// Code 86 hands out the exchange file and keeps a given text.
TEST_F(GeneralCallFixture, GuiIndexAndExchangeWords) {
    struct Case {
        int32_t i1, i2, result;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{5, 0, 4}, Case{0, 0, 4}, Case{9, 1, 0}, Case{0, 0, 4},
                          Case{-1, 0, -2}}) {
        EXPECT_EQ(Call(VQR_GUI_INDEX, Ctx(0), c.i1, c.i2), c.result) << c.i1 << ", " << c.i2;
    }
    int marker = 0;
    root.Runner().m_ExchangeFile = &marker;
    void* file = nullptr;
    EXPECT_EQ(Call(VQR_EXCHANGE_TEXT, Ctx(0), 0, 0, &file, const_cast<char*>("exchange.txt")), 0);
    EXPECT_EQ(file, &marker);
    EXPECT_EQ(root.Runner().m_ExchangeText, "exchange.txt");
    EXPECT_EQ(Call(VQR_EXCHANGE_TEXT, Ctx(0), 0, 0, nullptr, nullptr), 0) << "no pointer, no change";
    EXPECT_EQ(root.Runner().m_ExchangeText, "exchange.txt");
    root.Runner().m_ExchangeFile = nullptr;
}

TEST_F(GeneralCallFixture, FoldersAreCopiedIntoTheCallersBuffer) {
    root.Runner().SetFolders(u"/opt/kestrola/", u"/opt/kestrola/base/");
    root.Runner().SetTempFolder(u"/tmp/k/");
    char16_t buffer[260] = {};
    Call(VQR_GET_FOLDER, Ctx(0), 0, 0, buffer);
    EXPECT_EQ(std::u16string(buffer), u"/opt/kestrola/");
    Call(VQR_GET_FOLDER, Ctx(0), 1, 0, buffer);
    EXPECT_EQ(std::u16string(buffer), u"/opt/kestrola/base/");
    Call(VQR_TEMP_FOLDER, Ctx(0), 0, 0, buffer);
    EXPECT_EQ(std::u16string(buffer), u"/tmp/k/");
    Call(VQR_PROGRAM_FILE, Ctx(0), 0, 0, buffer, const_cast<char16_t*>(u"Version.txt"));
    EXPECT_EQ(std::u16string(buffer), u"/opt/kestrola/Version.txt");
    root.Runner().SetTempFolder(std::u16string(400, u'x'));
    Call(VQR_TEMP_FOLDER, Ctx(0), 0, 0, buffer);
    EXPECT_EQ(std::u16string(buffer).size(), 259u);  // cut, never past the buffer
}

TEST_F(GeneralCallFixture, LockedCodesRunUnderTheCoreLockUnlockedOnesDoNot) {
    auto heldElsewhere = [this] {
        return std::async(std::launch::async,
                          [this] {
                              const bool got = root.Runner().m_Lock.try_lock();
                              if (got) root.Runner().m_Lock.unlock();
                              return !got;
                          })
            .get();
    };
    bool lockedSeen = false, unlockedSeen = true;
    root.Calls().Register(VQR_TEMPLATE_FILE, VQCallLock::Locked, [&](VQGeneralCall&, int32_t& r) {
        lockedSeen = heldElsewhere();
        r = 5;
        return true;
    });
    root.Calls().Register(VQR_SHOW_TIP, VQCallLock::Unlocked, [&](VQGeneralCall&, int32_t& r) {
        unlockedSeen = heldElsewhere();
        r = 6;
        return true;
    });
    EXPECT_EQ(Call(VQR_TEMPLATE_FILE, Ctx(0)), 5);
    EXPECT_EQ(Call(VQR_SHOW_TIP, Ctx(0)), 6);
    EXPECT_TRUE(lockedSeen);
    EXPECT_FALSE(unlockedSeen);
}

// Two subsystems taking one code, or a code past the table, used to be
// accepted without a word: the later handler silently won or was dropped.
TEST(GeneralCallTable, ASecondHandlerAndACodeOutOfRangeAreRefusedLoudly) {
    std::vector<std::string> errors;
    kestrola::os::resetLogForTests();
    kestrola::os::setLogSinkForTests(
        [&](kestrola::os::LogLevel level, const std::string&, const std::string& text) {
            if (level == kestrola::os::LogLevel::error) errors.push_back(text);
        });
    std::recursive_mutex lock;
    CVQGeneralCallTable table(lock);
    auto answer = [](int32_t value) {
        return [value](VQGeneralCall&, int32_t& r) {
            r = value;
            return true;
        };
    };
    auto call = [&](int32_t code) {
        VQGeneralCall c;
        c.nCode = code;
        return table.Dispatch(c);
    };
    EXPECT_TRUE(table.Register(VQR_TEMPLATE_FILE, VQCallLock::Locked, answer(1)));
    EXPECT_FALSE(table.Register(VQR_TEMPLATE_FILE, VQCallLock::Locked, answer(2)));
    EXPECT_EQ(call(VQR_TEMPLATE_FILE), 1);
    EXPECT_TRUE(table.Register(VQR_TEMPLATE_FILE, VQCallLock::Unlocked, answer(3)));  // own slot
    EXPECT_FALSE(table.Register(VQR_LAST_CODE + 1, VQCallLock::Locked, answer(4)));
    EXPECT_FALSE(table.Register(-1, VQCallLock::Unlocked, answer(5)));
    EXPECT_EQ(errors.size(), 3u);

    // A default gives way once; an emptied slot takes a new handler.
    EXPECT_TRUE(table.RegisterDefault(VQR_PANEL_FILE, VQCallLock::Unlocked, answer(6)));
    EXPECT_EQ(call(VQR_PANEL_FILE), 6);
    EXPECT_TRUE(table.Register(VQR_PANEL_FILE, VQCallLock::Unlocked, answer(7)));
    EXPECT_FALSE(table.Register(VQR_PANEL_FILE, VQCallLock::Unlocked, answer(8)));
    EXPECT_EQ(call(VQR_PANEL_FILE), 7);
    EXPECT_TRUE(table.Register(VQR_PANEL_FILE, VQCallLock::Unlocked, {}));
    EXPECT_FALSE(table.IsRegistered(VQR_PANEL_FILE, VQCallLock::Unlocked));
    EXPECT_TRUE(table.Register(VQR_PANEL_FILE, VQCallLock::Unlocked, answer(9)));
    EXPECT_EQ(call(VQR_PANEL_FILE), 9);
    EXPECT_EQ(errors.size(), 4u);
    kestrola::os::resetLogForTests();
}

TEST_F(GeneralCallFixture, DeclinedUnlockedCallGoesToTheLockedTable) {
    root.Calls().Register(
        VQR_CLOSE_OR_LOCK, VQCallLock::Unlocked,
        [](VQGeneralCall& c, int32_t& r) { return c.i1 == 0 ? (r = 1, true) : false; });
    root.Calls().Register(VQR_CLOSE_OR_LOCK, VQCallLock::Locked, [](VQGeneralCall&, int32_t& r) {
        r = 2;
        return true;
    });
    EXPECT_EQ(Call(VQR_CLOSE_OR_LOCK, Ctx(0), 0), 1);
    EXPECT_EQ(Call(VQR_CLOSE_OR_LOCK, Ctx(0), 3), 2);
}

TEST_F(GeneralCallFixture, MethodRecorderIsStoredOnlyWithZero) {
    struct Recorder {
        static int32_t On(void*, int32_t, int32_t, void*, void*, void*, void*, CVQStatus*) {
            return 0;
        }
    };
    int32_t object = 0;
    Call(VQR_SET_HANDLER_PAIR, Ctx(0), 1, 0, &object, VQProcAsPointer(&Recorder::On));
    EXPECT_FALSE(root.Runner().m_MethodRecorder.IsSet());
    Call(VQR_SET_HANDLER_PAIR, Ctx(0), 0, 0, &object, VQProcAsPointer(&Recorder::On));
    EXPECT_TRUE(root.Runner().m_MethodRecorder.IsSet());
}

TEST_F(GeneralCallFixture, DisplayOptionsAndTheBackgroundContext) {
    CVQStatus* background = nullptr;
    EXPECT_EQ(Call(VQR_DISPLAY_OPTIONS, Ctx(0), 0x21, 0, &background), 0x21);
    EXPECT_EQ(background, Ctx(8));
    EXPECT_EQ(Call(VQR_DISPLAY_OPTIONS, Ctx(0), 0x40), 0x21);  // bit 0 clear: unchanged
}

TEST_F(GeneralCallFixture, BusyWordStartsOneDeadline) {
    struct TickReset {
        ~TickReset() { kestrola::os::resetTickCountForTests(); }
    } reset;
    kestrola::os::holdTickCountForTests(5000);
    EXPECT_EQ(Call(VQR_BUSY_TIMER, Ctx(0), 3, 1000), 3);
    EXPECT_EQ(Call(VQR_BUSY_TIMER, Ctx(0), 0), 6000);
    kestrola::os::holdTickCountForTests(5500);
    EXPECT_EQ(Call(VQR_BUSY_TIMER, Ctx(0), 4, 5000), 4);  // the word changes, the deadline runs on
    EXPECT_EQ(Call(VQR_BUSY_TIMER, Ctx(0), 0), 6000);
}

namespace {

// The storage files modules get through the root: a temporary file that
// goes when closed, seeks by the origin in the size argument, and reads and
// writes that hand back the count transferred.
TEST_F(GeneralCallFixture, StorageFilesSeekReadAndWriteThroughTheRoot) {
    VQStorageFile* file = nullptr;
    Call(VQR_STORE_FILE, Ctx(0), 0, 0, &file);
    ASSERT_NE(file, nullptr);
    const std::string name = file->name;
    ASSERT_FALSE(name.empty());
    EXPECT_NE(name.find("KRT"), std::string::npos) << name;

    float written[5] = {1.5f, -2.0f, 3.25f, 4.0f, 5.5f};
    int32_t size = 4, count = 5;
    Call(VQR_STORE_FILE, Ctx(0), 4, 0, file, written, &size, &count);
    EXPECT_EQ(count, 5);

    struct Seek {
        int64_t distance;
        int32_t origin;
        int64_t position;
    } seeks[] = {{4, 0, 4}, {4, 1, 8}, {-8, 2, 12}};
    for (const Seek& s : seeks) {
        int64_t position = s.distance;
        Call(VQR_STORE_FILE, Ctx(0), 2, s.origin, file, &position);
        EXPECT_EQ(position, s.position) << s.origin;
    }
    // From element 3 on only two are left: the count says so.
    float read[5] = {};
    count = 5;
    Call(VQR_STORE_FILE, Ctx(0), 3, 0, file, read, &size, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(read[0], 4.0f);
    EXPECT_EQ(read[1], 5.5f);

    Call(VQR_STORE_FILE, Ctx(0), 1, 0, file);
    EXPECT_FALSE(std::filesystem::exists(name)) << name;
}

}  // namespace
