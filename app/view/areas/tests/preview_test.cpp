// Treatment previews: computed in the preview context's own tree after a
// quiet period, taken over by the command when nothing changed since.
#include <chrono>

#include "app/core/messages/user_prompt.h"
#include "app/gui/widger/widget_record.h"
#include "app/view/areas/preview.h"
#include "app/view/tests/view_test_support.h"
#include "platform/os/clock.h"

using namespace viewtest;

namespace {

// A treatment that doubles the values of its context's current data.
struct Doubler {
    std::atomic<int32_t> calls{0};
    static int32_t Run(void* object, int32_t, int32_t, CVQStatus* ctx) {
        auto* self = static_cast<Doubler*>(object);
        ++self->calls;
        const CVQVar values =
            (*ctx->m_pCurrVars)["Datas"][ctx->m_nCurrData]["Matrix"]["Axis"][0]["Values"];
        BlockAccess block(values, VQT_EDIT_BLOCK);
        for (int32_t i = 0; i < block.count(); ++i) block.floats()[i] *= 2;
        return 0;
    }
};

constexpr uint32_t kTakePreview = 0x2000000;
constexpr int32_t kOwner = 0x5A5A5A5A;

}  // namespace

class PreviewTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        // The quiet period is counted on the program's tick: held here and
        // moved by the tests, so a slow machine never ends it early.
        kestrola::os::holdTickCountForTests(tick);
        previews = std::make_unique<CVQAnticipation>(*root);
        id = NewSpectrum(Ramp(8, 100, 1), std::vector<float>(8, 3.0f));
        Doc(id)["Type"] = "SpIm";
        Data()["ActDataType"]["SpIm"] = id;
        Data()["ActData"] = id;
    }
    void TearDown() override {
        previews.reset();
        kestrola::os::resetTickCountForTests();
        ViewTest::TearDown();
    }
    void PreviewsOn() {
        Data()["Info"]["AppMode"] = static_cast<int32_t>(CVQAnticipation::kPreviewsOn);
    }
    // One GUI pass that declares the treatment's button.
    void DeclarePass() {
        previews->Reset(1);
        previews->AddPreviewCall(CVQAntiCall{&Doubler::Run, &doubler, 1, 2, kOwner}, u"Smooth");
        previews->Reset(2);
    }
    float Value(int32_t i) {
        BlockAccess block(Doc(id)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        return block.floats()[i];
    }
    void MoveTick(uint32_t ms) { kestrola::os::holdTickCountForTests(tick += ms); }
    // Lets the quiet period pass, schedules again and waits for the worker's next run.
    void ScheduleAfterQuietPeriod() {
        const int32_t before = previews->RunCount();
        MoveTick(CVQAnticipation::kQuietMs);
        previews->Schedule(0, Context(0));
        EXPECT_TRUE(previews->WaitForRuns(before + 1, std::chrono::seconds(30)));
    }
    bool Take() {
        int32_t result = 0;
        return previews->QueuePreview(kTakePreview, &Doubler::Run, &doubler, 1, 2, &result,
                                      Context(0));
    }

    std::unique_ptr<CVQAnticipation> previews;
    Doubler doubler;
    int32_t id = 0;
    uint32_t tick = 50000;
};

TEST_F(PreviewTest, WithPreviewsOffNothingIsRegisteredAndCommandsRun) {
    DeclarePass();
    previews->Run(Context(0));
    EXPECT_EQ(previews->ReadyCount(), 0u);
    EXPECT_FALSE(Take());
    EXPECT_EQ(doubler.calls.load(), 0);
}

TEST_F(PreviewTest, APreviewedCommandTakesTheStoredResultInsteadOfRunning) {
    PreviewsOn();
    DeclarePass();
    previews->Run(Context(0));
    EXPECT_EQ(doubler.calls.load(), 1);
    EXPECT_EQ(Value(0), 3.0f);  // the user's document is untouched by the preview
    ASSERT_EQ(previews->ReadyCount(), 1u);
    previews->Run(Context(0));  // already known: not computed again
    EXPECT_EQ(doubler.calls.load(), 1);

    EXPECT_TRUE(Take());
    EXPECT_EQ(doubler.calls.load(), 1);  // no treatment code ran for the command
    EXPECT_EQ(Value(0), 6.0f);
    CVQVar copy = (*Context(CVQCallContexts::kBackgroundContext)->m_pCurrVars)["AntiRes"]["Copy"];
    EXPECT_EQ(std::string(copy.GetString().c_str()), "True");
    // The document changed since: the stored result no longer applies.
    EXPECT_FALSE(Take());
    EXPECT_EQ(std::string(copy.GetString().c_str()), "False");
}

TEST_F(PreviewTest, ACommandOnAnotherDocumentNeverTakesTheStoredResult) {
    PreviewsOn();
    const int32_t other = NewSpectrum(Ramp(8, 100, 1), std::vector<float>(8, 3.0f));
    DeclarePass();
    previews->Run(Context(0));
    ASSERT_EQ(previews->ReadyCount(), 1u);
    // the command runs on the other document, named by the context or as the active data
    Context(0)->m_nCurrData = other;
    EXPECT_FALSE(Take());
    Context(0)->m_nCurrData = 0;
    Data()["ActData"] = other;
    EXPECT_FALSE(Take());
    BlockAccess values(Doc(other)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    EXPECT_EQ(values.floats()[0], 3.0f);
    EXPECT_EQ(Value(0), 3.0f);
    // the previewed document itself still takes it
    Data()["ActData"] = id;
    EXPECT_TRUE(Take());
    EXPECT_EQ(Value(0), 6.0f);
}

TEST_F(PreviewTest, ChangedParametersRefuseThePreviewAndTheNextJobRecomputesIt) {
    PreviewsOn();
    DeclarePass();
    previews->Run(Context(0));
    (*Context(0)->m_pParamVars)["Params"][kOwner]["Width"] = 5;
    EXPECT_FALSE(Take());
    EXPECT_EQ(Value(0), 3.0f);
    previews->Run(Context(0));
    EXPECT_EQ(doubler.calls.load(), 2);
    EXPECT_EQ(previews->ReadyCount(), 1u);
    EXPECT_TRUE(Take());
    // Another active spectral image drops what was computed for this one.
    const int32_t other = NewSpectrum(Ramp(8, 100, 1), std::vector<float>(8, 1.0f));
    Data()["ActDataType"]["SpIm"] = other;
    previews->DropStale(Context(0));
    EXPECT_EQ(previews->ReadyCount(), 0u);
}

TEST_F(PreviewTest, TheWorkerRunsOnlyAfterThreeHundredQuietMilliseconds) {
    PreviewsOn();
    DeclarePass();
    previews->Schedule(0, Context(0));  // notes the tree's counter: the quiet period starts
    MoveTick(CVQAnticipation::kQuietMs - 1);
    previews->Schedule(0, Context(0));
    EXPECT_EQ(previews->RunCount(), 0);
    ScheduleAfterQuietPeriod();
    EXPECT_EQ(previews->RunCount(), 1);
    EXPECT_EQ(doubler.calls.load(), 1);
    // Input restarts the quiet period.
    previews->Schedule(1, Context(0));
    MoveTick(CVQAnticipation::kQuietMs - 1);
    previews->Schedule(0, Context(0));
    EXPECT_EQ(previews->RunCount(), 1);
}

TEST_F(PreviewTest, NothingIsComputedWhileACommandRuns) {
    PreviewsOn();
    DeclarePass();
    std::atomic<int32_t> running{1};
    previews->SetRunningCommands([&running] { return running.load(); });
    previews->Schedule(0, Context(0));
    MoveTick(CVQAnticipation::kQuietMs);
    previews->Schedule(0, Context(0));  // the running command keeps the job from being queued
    EXPECT_EQ(previews->RunCount(), 0);
    // The running command's end starts the quiet period; only then a preview follows.
    running = 0;
    previews->Schedule(0, Context(0));
    EXPECT_EQ(previews->RunCount(), 0);
    ScheduleAfterQuietPeriod();
    EXPECT_EQ(previews->RunCount(), 1);
}

TEST_F(PreviewTest, EveryCallOfTheLastPassIsComputedOnce) {
    Data()["Info"]["AppMode"] =
        static_cast<int32_t>(CVQAnticipation::kPreviewsOn | CVQAnticipation::kShowStates);
    previews->Reset(1);
    for (int32_t i = 0; i < 4; ++i)
        previews->AddPreviewCall(CVQAntiCall{&Doubler::Run, &doubler, i, 0, kOwner}, u"Smooth");
    previews->Reset(2);
    previews->Run(Context(0));
    EXPECT_EQ(previews->ReadyCount(), 4u);
    EXPECT_EQ(doubler.calls.load(), 4);
}

// A declared command joins the previews by its second option word (the
// panels set it with code 13 before a treatment button), not by its layout
// flags: a button that only stretches vertically is not a treatment.
TEST_F(PreviewTest, AWidgetJoinsThePreviewsByItsSecondOptionWord) {
    PreviewsOn();
    struct Case {
        uint32_t flags;
        uint32_t options2;
        size_t ready;
    };
    // In this order the count of computed previews grows only with the last.
    for (const Case& c : {Case{0x2, 0, 0}, Case{0x2000830, 0x1, 0}, Case{0x2000830, 0x3, 1}}) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " options " << c.options2);
        CVQWid widget;
        widget.m_pMethod = &Doubler::Run;
        widget.m_pObject = &doubler;
        widget.m_nFlags = c.flags;
        widget.m_nOptions2 = c.options2;
        previews->Reset(1);
        EXPECT_EQ(previews->AddCall(&widget), 0);
        previews->Reset(2);
        previews->Run(Context(0));
        EXPECT_EQ(previews->ReadyCount(), c.ready);
    }
}

namespace {

// A treatment that doubles the values and then fails, or throws.
struct Failing {
    static int32_t Fail(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
        Doubler::Run(object, p1, p2, ctx);
        return E_FAIL;
    }
    static int32_t Throw(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
        Doubler::Run(object, p1, p2, ctx);
        throw 1;
    }
};

}  // namespace

// A preview that failed or threw is never taken for the command: the
// command runs and reports its failure itself; a thrown call leaves the
// state word at "no call runs" and no working copy in the preview tree.
TEST_F(PreviewTest, AFailedOrThrownPreviewCallLeavesNoResultAndNoRunningState) {
    Data()["Info"]["AppMode"] =
        static_cast<int32_t>(CVQAnticipation::kPreviewsOn | CVQAnticipation::kShowStates);
    const CVQVar preview = *Context(CVQCallContexts::kBackgroundContext)->m_pCurrVars;
    for (VQCommandProc method : {&Failing::Fail, &Failing::Throw}) {
        SCOPED_TRACE(method == &Failing::Fail ? "fails" : "throws");
        previews->Reset(1);
        previews->AddPreviewCall(CVQAntiCall{method, &doubler, 1, 2, kOwner}, u"Smooth");
        previews->Reset(2);
        try {
            previews->Run(Context(0));
        } catch (...) {
        }
        EXPECT_EQ(previews->ReadyCount(), 0u);
        EXPECT_EQ(previews->m_nState.load(), 0);
        EXPECT_FALSE(preview["Datas"][id].Exists());
        int32_t result = 0;
        EXPECT_FALSE(previews->QueuePreview(kTakePreview, method, &doubler, 1, 2, &result, Context(0)));
        EXPECT_EQ(Value(0), 3.0f);
    }
}

// A stored result that is no longer in the preview tree is not taken: the
// document is left as it is and the command runs.
TEST_F(PreviewTest, AMissingStoredResultNeverReplacesTheDocument) {
    PreviewsOn();
    DeclarePass();
    previews->Run(Context(0));
    ASSERT_EQ(previews->ReadyCount(), 1u);
    (*Context(CVQCallContexts::kBackgroundContext)->m_pCurrVars)["AntiRes"]["Data"].Remove(1);
    EXPECT_FALSE(Take());
    ASSERT_TRUE(Doc(id)["Matrix"]["Axis"][0]["Values"].Exists());
    EXPECT_EQ(Value(0), 3.0f);
}

// A call that throws on the worker is reported in a box "Run" with the
// caption "Exception"; the job ends and the worker takes the next one.
TEST_F(PreviewTest, AThrowingCallOnTheWorkerIsReportedAndTheJobEnds) {
    PreviewsOn();
    previews->Reset(1);
    previews->AddPreviewCall(CVQAntiCall{&Failing::Throw, &doubler, 1, 2, kOwner}, u"Smooth");
    previews->Reset(2);
    VQHeadlessPrompt().ClearLog();
    previews->Schedule(0, Context(0));
    ScheduleAfterQuietPeriod();
    const std::vector<VQPromptRequest> asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"Run");
    EXPECT_EQ(asked[0].title, u"Exception");
    EXPECT_EQ(previews->ReadyCount(), 0u);
    // The next job runs the next pass's call.
    DeclarePass();
    (*Context(0)->m_pParamVars)["Params"][kOwner]["Width"] = 1;  // a change: the quiet period again
    previews->Schedule(0, Context(0));
    ScheduleAfterQuietPeriod();
    EXPECT_EQ(previews->ReadyCount(), 1u);
}

// The "Run" worker counts among the program's threads and ends when the
// program asks its threads to quit, so the shutdown does not wait for it.
TEST_F(PreviewTest, TheWorkerEndsWhenTheProgramAsksItsThreadsToQuit) {
    PreviewsOn();
    DeclarePass();
    previews->Schedule(0, Context(0));
    ScheduleAfterQuietPeriod();
    ASSERT_EQ(previews->RunCount(), 1);
    EXPECT_EQ(root->Runner().m_ThreadCount.load(), 1);
    root->Runner().m_QuitWord = 1;
    EXPECT_TRUE(previews->WaitForEnd(std::chrono::seconds(30)));
    EXPECT_EQ(root->Runner().m_ThreadCount.load(), 0);
}

// The badge names the computed previews once a second one is stored (the
// word it is shown by is the index of the call last stored, 0 for the
// first), and only on the document they were computed for. The second call
// of a pass is labelled " Base", the fourth " Peak"; a window without text
// gives "Smooth", and a widget without a window keeps the label of its place.
TEST_F(PreviewTest, TheBadgeNamesTheComputedPreviewsFromTheSecondOn) {
    Data()["Info"]["AppMode"] =
        static_cast<int32_t>(CVQAnticipation::kPreviewsOn | CVQAnticipation::kShowStates);
    HWND buttons[4] = {};
    const char16_t* texts[] = {u"", u"Background", u"Filter", u""};
    for (int32_t i = 0; i < 4; ++i) {
        buttons[i] = kestrola::ui::CreateWindowExW(0, u"VQTestArea", texts[i], WS_POPUP, 0, 0,
                                                   20, 20, 0, 0);
        ASSERT_NE(buttons[i], HWND{0});
        windows.push_back(buttons[i]);
    }
    auto pass = [&](int32_t count, bool withWindows) {
        previews->Reset(1);
        for (int32_t i = 0; i < count; ++i) {
            CVQWid widget;
            widget.m_pMethod = &Doubler::Run;
            widget.m_pObject = &doubler;
            widget.m_nParam1 = i;
            widget.m_nOptions2 = 0x2;
            widget.m_hWnd = withWindows ? buttons[i] : HWND{0};
            previews->AddCall(&widget);
        }
        previews->Reset(2);
    };
    pass(1, true);
    previews->Run(Context(0));
    ASSERT_EQ(previews->ReadyCount(), 1u);
    EXPECT_EQ(previews->BadgeText(id), u"") << "shown by the index of the first call: 0";

    pass(4, true);
    previews->Run(Context(0));  // the first call is known: three more computed
    ASSERT_EQ(previews->ReadyCount(), 4u);
    const std::u16string all = u"Anti:Smooth, Background Base, Filter, Smooth Peak";
    EXPECT_EQ(previews->BadgeText(id), all);
    EXPECT_EQ(previews->BadgeText(id + 1), u"") << "another document shows no badge";

    // The same calls declared without windows keep their labels.
    pass(4, false);
    EXPECT_EQ(previews->BadgeText(id), all);
}

namespace {

// A treatment that multiplies the values of its context's current data by p1.
int32_t Scale(void*, int32_t factor, int32_t, CVQStatus* ctx) {
    const CVQVar values =
        (*ctx->m_pCurrVars)["Datas"][ctx->m_nCurrData]["Matrix"]["Axis"][0]["Values"];
    BlockAccess block(values, VQT_EDIT_BLOCK);
    for (int32_t i = 0; i < block.count(); ++i) block.floats()[i] *= static_cast<float>(factor);
    return 0;
}

}  // namespace

// Dropping a stale preview moves the later results up with their records: a
// result that stays is still taken for its own command, never a neighbour's.
TEST_F(PreviewTest, ADroppedPreviewLeavesTheOthersWithTheirOwnResults) {
    PreviewsOn();
    constexpr int32_t kOther = 0x3C3C3C3C;
    static int32_t object = 0;
    (*Context(0)->m_pParamVars)["Params"][kOwner]["Width"] = 1;
    (*Context(0)->m_pParamVars)["Params"][kOther]["Width"] = 1;
    previews->Reset(1);
    previews->AddPreviewCall(CVQAntiCall{&Scale, &object, 2, 0, kOwner}, u"Smooth");
    previews->AddPreviewCall(CVQAntiCall{&Scale, &object, 5, 0, kOther}, u"Smooth");
    previews->AddPreviewCall(CVQAntiCall{&Scale, &object, 7, 0, kOther}, u"Smooth");
    previews->Reset(2);
    previews->Run(Context(0));
    ASSERT_EQ(previews->ReadyCount(), 3u);
    // The first call's parameters change: its preview goes, the others stay.
    (*Context(0)->m_pParamVars)["Params"][kOwner]["Width"] = 4;
    previews->DropStale(Context(0));
    ASSERT_EQ(previews->ReadyCount(), 2u);
    const auto take = [&](int32_t factor) {
        int32_t result = 0;
        return previews->QueuePreview(kTakePreview, &Scale, &object, factor, 0, &result, Context(0));
    };
    ASSERT_TRUE(take(7));
    EXPECT_EQ(Value(0), 21.0f);
    // The document changed, so nothing applies now; the next job recomputes
    // all three on it, each under its own index.
    EXPECT_FALSE(take(5));
    previews->Run(Context(0));
    ASSERT_EQ(previews->ReadyCount(), 3u);
    ASSERT_TRUE(take(2));
    EXPECT_EQ(Value(0), 42.0f);
}
