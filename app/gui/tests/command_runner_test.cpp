/*
 * Issues widget commands to a command runner and checks the thread, context and counters that each
 * recorded call saw. Commands that run at once can be checked as soon as Execute returns, while
 * queued ones need WaitForCalls first. A call is recorded before the "during" hook runs, so a seen
 * call may still be running, and tests that care about its end poll a counter instead. To show
 * that a command was dropped, several tests issue a later one and check that nothing else was
 * recorded.
 */
#include <set>
#include <stdexcept>

#include "app/gui/tests/command_test_support.h"
#include "sdk/vq_widget_kinds.h"

TEST_F(CommandFixture, ThreadBitsChooseTheCallThread) {
    struct Case {
        uint32_t bits;
        bool queued;
    };
    const Case cases[] = {{0x10, true},  {0x20, true},  {0x30, true}, {0x40, true},
                          {0x50, false}, {0x60, false}, {0x70, false}};
    std::set<std::thread::id> threads;
    size_t expected = 0;
    for (const Case& c : cases) {
        Execute(Widget(c.bits, 4, static_cast<int32_t>(c.bits)));
        // The cases 0x50 to 0x70 add nothing to expected, which ends at 4; a call from one of them
        // would break the exact count below.
        if (!c.queued) continue;
        ++expected;
        ASSERT_TRUE(WaitForCalls(expected)) << c.bits;
        // Only one command is in flight at a time here, so the last record belongs to this case.
        const CallSeen call = Seen().back();
        EXPECT_EQ(call.param1, static_cast<int32_t>(c.bits));
        EXPECT_NE(call.thread, testThread);
        EXPECT_FALSE(call.directRun);
        EXPECT_EQ(call.running, 1) << "call threads count their commands";
        // Only the thread for 0x30 answers 1 to VQR_IS_CALL_THREAD; the other three answer 0
        // although they are call threads too.
        EXPECT_EQ(call.callThreadAnswer, c.bits == 0x30 ? 1 : 0);
        threads.insert(call.thread);
    }
    EXPECT_EQ(threads.size(), 4u) << "one thread each for 0x10, 0x20, 0x30 and 0x40";
    // Nothing arrives late from 0x50 to 0x70: a later job on an existing thread passes them.
    Execute(Widget(0x10, 4, 99));
    ASSERT_TRUE(WaitForCalls(expected + 1));
    // WaitForCalls is content with more calls than asked for, so the exact count needs its own
    // check.
    EXPECT_EQ(SeenCount(), expected + 1);
    EXPECT_EQ(Seen().back().param1, 99);
}

TEST_F(CommandFixture, CommandWithoutThreadBitsRunsAtOnceUncounted) {
    Execute(Widget(0, 4, 5));
    // No wait is needed: the call has finished by the time Execute returns.
    ASSERT_EQ(SeenCount(), 1u);
    const CallSeen call = Seen()[0];
    EXPECT_EQ(call.thread, testThread);
    EXPECT_TRUE(call.directRun);
    EXPECT_EQ(call.running, 0);
    EXPECT_EQ(call.callThreadAnswer, 0);
    EXPECT_EQ(call.ctx, Context(0));
    EXPECT_EQ(call.ctx->m_nMessage, 1);
    // The direct-run mark covers just the call itself and is down again afterwards.
    EXPECT_FALSE(runner->IsDirectRun());
}

TEST_F(CommandFixture, DirectFlagRunsAtOnceAndAlsoQueues) {
    Execute(Widget(0x10 | 0x80));
    // At least one, not exactly one: the queued run may already be recorded when Execute returns.
    ASSERT_GE(SeenCount(), 1u);
    EXPECT_EQ(Seen()[0].thread, testThread);
    EXPECT_TRUE(Seen()[0].directRun);
    ASSERT_TRUE(WaitForCalls(2));
    EXPECT_NE(Seen()[1].thread, testThread);
    EXPECT_EQ(Seen()[1].running, 1);
}

TEST_F(CommandFixture, CommandForTheIssuingThreadIsDropped) {
    during = [this](int32_t param1, CVQStatus* ctx) {
        // The nested commands are recorded by the same method and come through this hook too.
        // Without the test on param1, command 3 would issue commands again and the two threads
        // could keep each other busy without end.
        if (param1 != 1) return;
        runner->ExecuteCommand(Widget(0x20, 4, 2), 1, 0, ctx);  // its own thread: dropped
        runner->ExecuteCommand(Widget(0x10, 4, 3), 1, 0, ctx);  // another thread: runs
    };
    Execute(Widget(0x20, 4, 1));
    ASSERT_TRUE(WaitForCalls(2));
    // A later job on "CallV" has run once the dropped one would have.
    Execute(Widget(0x20, 4, 4));
    ASSERT_TRUE(WaitForCalls(3));
    // Commands 3 and 4 run on different threads, so their order is not fixed and only the set of
    // values is compared.
    std::multiset<int32_t> params;
    for (const CallSeen& call : Seen()) params.insert(call.param1);
    EXPECT_EQ(params, (std::multiset<int32_t>{1, 3, 4}));
}

TEST_F(CommandFixture, StopReachesARunningCommand) {
    std::atomic<bool> sawStop{false};
    during = [&](int32_t, CVQStatus* ctx) {
        // Keeps the command running until its stop word is set, so that Stop meets a command in
        // progress.
        sawStop = WaitUntil([ctx] { return ctx->IsStopped(); });
    };
    Execute(Widget(0x20), 3);
    ASSERT_TRUE(WaitForCalls(1));
    EXPECT_FALSE(Context(3)->IsStopped()) << "a command starts with a clear stop word";
    runner->Stop(0x20, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return runner->RunningCount() == 0; }));
    EXPECT_TRUE(sawStop);
}

TEST_F(CommandFixture, StopCodesChooseTheirContexts) {
    // Code -1 stops contexts 1 to 11 and spares context 0.
    runner->Stop(-1, nullptr);
    EXPECT_FALSE(Context(0)->IsStopped());
    for (int32_t i = 1; i < 12; ++i) EXPECT_TRUE(Context(i)->IsStopped()) << i;
    // Clears each stop word, or the checks below would see the marks left by -1.
    for (int32_t i = 0; i < 12; ++i) Context(i)->m_pStopWord->store(0);

    // The thread bits 0x30 pick context 4 and leave its neighbour 3 alone.
    runner->Stop(0x30, nullptr);
    EXPECT_TRUE(Context(4)->IsStopped());
    EXPECT_FALSE(Context(3)->IsStopped());
    // Code 0 names no thread; the context given with it is the one stopped.
    runner->Stop(0, Context(0));
    EXPECT_TRUE(Context(0)->IsStopped());
}

TEST_F(CommandFixture, SliderJobsOnCallTAreThinned) {
    Gate gate;
    // Holds the first job on its thread, so the later ones pile up behind it and the pending count
    // stands still while it is checked.
    during = [&](int32_t, CVQStatus*) { gate.Pass(); };
    VQCommandSource slider = Widget(0x30, VQW_KIND_SLIDER);
    slider.window = 7;
    for (int32_t i = 0; i < 10; ++i) {
        slider.param1 = i;
        Execute(slider, 4);
    }
    // Of the ten jobs, 0 is running and 1, 2 and 3 are queued, which makes 4 pending; 4 to 9 are
    // dropped.
    EXPECT_EQ(runner->PendingCallTJobs(), 4) << "the running job counts as pending";

    // Another slider is not the one being dragged.
    VQCommandSource other = slider;
    // A different window is enough to get past the limit: this job is taken as the fifth although
    // four slider jobs are pending.
    other.window = 8;
    other.param1 = 100;
    Execute(other, 4);
    EXPECT_EQ(runner->PendingCallTJobs(), 5);

    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return runner->PendingCallTJobs() == 0; }));
    // With nothing pending, the slider from window 7 is accepted again. The gate stays open, so
    // this job does not wait.
    slider.param1 = 50;
    Execute(slider, 4);
    ASSERT_TRUE(WaitForCalls(6));
    std::vector<int32_t> order;
    for (const CallSeen& call : Seen()) order.push_back(call.param1);
    // All six ran on one thread, so the order of the records is the order of the queue.
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 3, 100, 50}));
}

TEST_F(CommandFixture, ExceptionInAJobIsShownAndTheThreadGoesOn) {
    during = [](int32_t param1, CVQStatus*) {
        if (param1 == 1) throw std::runtime_error("broken command");
    };
    Execute(Widget(0x40, 4, 1), 5);
    Execute(Widget(0x40, 4, 2), 5);
    ASSERT_TRUE(WaitForCalls(2));
    // The throw comes after the call is recorded, so the prompt has to be waited for separately.
    ASSERT_TRUE(WaitUntil([] { return !VQHeadlessPrompt().Asked().empty(); }));
    const auto asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    // The prompt text is the name of the thread, not the message of the exception.
    EXPECT_EQ(asked[0].text, u"CallO");
    EXPECT_EQ(asked[0].title, u"Exception");
    EXPECT_EQ(asked[0].boxType, MB_OK);
    EXPECT_EQ(runner->RunningCount(), 0) << "a command that threw is no longer counted";
}

TEST_F(CommandFixture, ExceptionOnCallTReleasesItsPendingSlot) {
    // An int is not a std::exception, so this passes only if the thread catches other thrown types
    // as well.
    during = [](int32_t, CVQStatus*) { throw 42; };
    Execute(Widget(0x30, VQW_KIND_SLIDER), 4);
    // The slot is taken when the command is issued, so a count of 0 means that the job has come
    // and gone.
    ASSERT_TRUE(WaitUntil([&] { return runner->PendingCallTJobs() == 0; }));
    EXPECT_EQ(SeenCount(), 1u);
}

TEST_F(CommandFixture, MethodRecordingHoldsBackThreadedCommands) {
    // Bit 0x8 is switched on through the first number and off again through the second one below.
    root->RootCall(VQR_APP_FLAGS, Context(0), 0x8, 0, nullptr, nullptr, nullptr, nullptr);
    Execute(Widget(0x10, 4, 1));
    Execute(Widget(0x10 | 0x80, 4, 2));
    Execute(Widget(0, 4, 3));
    root->RootCall(VQR_APP_FLAGS, Context(0), 0, 0x8, nullptr, nullptr, nullptr, nullptr);
    Execute(Widget(0x10, 4, 4));  // runs after anything that might have been queued
    ASSERT_TRUE(WaitForCalls(2));
    std::vector<int32_t> order;
    for (const CallSeen& call : Seen()) order.push_back(call.param1);
    // Commands 1 and 2 are lost, not postponed: they do not run once the flag is cleared. The
    // direct flag on 2 does not help it, while 3, without thread bits, still runs.
    EXPECT_EQ(order, (std::vector<int32_t>{3, 4}));
}

TEST_F(CommandFixture, PreviewContextCommandsGoToCallPUncounted) {
    Execute(Widget(0), 1);
    Execute(Widget(0x10 | 0x80), 1);
    // Two commands give two calls: in this context 0x80 adds no direct run, and 0x10 does not
    // choose another thread.
    ASSERT_TRUE(WaitForCalls(2));
    for (const CallSeen& call : Seen()) {
        EXPECT_NE(call.thread, testThread);
        EXPECT_EQ(call.running, 0);
        EXPECT_FALSE(call.directRun);
        EXPECT_EQ(call.ctx, Context(1));
    }
    EXPECT_EQ(Seen()[0].thread, Seen()[1].thread);
    EXPECT_EQ(host.popUpsClosed, 0) << "a preview command leaves the pop-up open";
}

// A preview command that issues another preview command from "CallP" does
// not queue it behind itself: it is dropped, and the next one still runs.
TEST_F(CommandFixture, APreviewCommandIssuedOnCallPIsDropped) {
    during = [this](int32_t param1, CVQStatus* ctx) {
        if (param1 == 1) runner->ExecuteCommand(Widget(0, 4, 2), 1, 1, ctx);
    };
    Execute(Widget(0, 4, 1), 1);
    ASSERT_TRUE(WaitForCalls(1));
    Execute(Widget(0, 4, 3), 1);
    ASSERT_TRUE(WaitForCalls(2));
    std::vector<int32_t> order;
    for (const CallSeen& call : Seen()) order.push_back(call.param1);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3}));
}

TEST_F(CommandFixture, HelpModeAndPopUps) {
    Data()["Info"]["Mode"] = 1;
    Execute(Widget(0, VQW_KIND_BUTTON, 1));
    Execute(Widget(0, VQW_KIND_IMAGE, 2));
    EXPECT_EQ(SeenCount(), 0u) << "buttons and images only show help";
    EXPECT_EQ(host.popUpsClosed, 0);

    // A check box still runs in help mode, and it leaves the pop-up alone.
    Execute(Widget(0, VQW_KIND_CHECK, 3));
    EXPECT_EQ(host.popUpsClosed, 0);
    Execute(Widget(0, 2, 4));  // an edit field closes an open pop-up
    EXPECT_EQ(host.popUpsClosed, 1);
    VQCommandSource keeps = Widget(0, 2, 5);
    keeps.options2 = VQWO2_KEEP_POPUP;
    Execute(keeps);
    EXPECT_EQ(host.popUpsClosed, 1);
    // Commands 3, 4 and 5 ran; keeping the pop-up open does not hold back the command.
    EXPECT_EQ(SeenCount(), 3u);
}

TEST_F(CommandFixture, RunStampsTheContextAndClearsItsStopWord) {
    CVQStatus* ctx = Context(2);
    ctx->m_pStopWord->store(1);
    // The result is what the method returned, 2 + 3 = 5.
    EXPECT_EQ(runner->RunCommand(0, &CommandFixture::Record, this, 2, 3, false, ctx), 5);
    EXPECT_FALSE(ctx->IsStopped());
    const int32_t first = ctx->m_nRunID;
    runner->RunCommand(0, &CommandFixture::Record, this, 0, 0, false, ctx);
    // Each run gets a new run ID, even on the same context.
    EXPECT_NE(ctx->m_nRunID, first);

    CVQStatus* live = Context(1);
    live->m_pStopWord->store(1);
    runner->RunCommand(0, &CommandFixture::Record, this, 0, 0, false, live);
    EXPECT_TRUE(live->IsStopped()) << "a preview context keeps its stop word";
}

TEST_F(CommandFixture, ElapsedTimeIsWrittenWhenAsked) {
    CVQVar pane = Data()["Info"]["Pane"][4];
    // A negative mark that no elapsed time can equal, so an untouched pane can be told from a
    // written one.
    pane = -5;
    runner->RunCommand(0, &CommandFixture::Record, this, 0, 0, false, Context(0));
    EXPECT_EQ(static_cast<int32_t>(pane), -5);
    root->RootCall(VQR_DISPLAY_OPTIONS, Context(0), 0x11, 0, nullptr, nullptr, nullptr, nullptr);
    runner->RunCommand(0, &CommandFixture::Record, this, 0, 0, false, Context(0));
    EXPECT_GE(static_cast<int32_t>(pane), 0);
}

TEST_F(CommandFixture, ThreadsEndWithTheQuitWordAndUncountThemselves) {
    Execute(Widget(0x10));
    Execute(Widget(0x40));
    ASSERT_TRUE(WaitForCalls(2));
    // Threads start on first use: two different thread bits were used, so two are counted.
    EXPECT_EQ(root->Runner().m_ThreadCount.load(), 2);
    root->Runner().m_QuitWord = 1;
    ASSERT_TRUE(WaitUntil([&] { return root->Runner().m_ThreadCount.load() == 0; }));
    Execute(Widget(0x10));  // queued, never run
    // No call is expected, so there is nothing to wait for but a fixed time.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(SeenCount(), 2u);
}
