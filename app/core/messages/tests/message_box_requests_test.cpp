// Message-box requests: a worker's question is written into the tree, shown by
// the GUI thread and answered there; requests end with Cancel when the program
// quits; the GUI thread is never stuck behind a worker's box.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <thread>

#include "app/core/messages/message_box_layout.h"
#include "app/core/messages/tests/message_test_support.h"
#include "app/core/messages/user_prompt.h"
#include "platform/os/clock.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kHang = 10s;  // generous: only catches a request that never ends

// A thread standing in for the GUI thread: every pass declares the open box
// with a recording widget service and, while answering, presses the button
// chosen for the box's title. It also runs jobs posted to it, and serves as
// the pump that a request on the GUI thread runs. It runs a pass whenever
// something happened (a request woke it, a job came, the test poked it),
// and otherwise sleeps on its condition: no test here waits on time.
class GuiStandIn final : public IVQMessagePump {
public:
    explicit GuiStandIn(VQMessageWorld& world) : m_World(world) {
        m_Thread = std::thread([this] { Run(); });
        std::unique_lock guard(m_Lock);
        m_Changed.wait(guard, [this] { return m_bStarted; });
        world.messages.SetPump(this);
    }
    ~GuiStandIn() override {
        m_World.messages.SetPump(nullptr);
        {
            std::lock_guard guard(m_Lock);
            m_bStop = true;
        }
        m_Changed.notify_all();
        m_Thread.join();
    }

    // One pass, then back to the request, which checks its end and calls
    // again: a pass until the box is answered or something happens.
    void PumpUpdates(const std::atomic<int32_t>& pending, uint32_t) override {
        uint64_t seen = 0;
        {
            std::lock_guard guard(m_Lock);
            ++m_nPumped;
            seen = m_nEvents;
        }
        m_Changed.notify_all();
        Pass();
        if (pending.load() == 0) return;
        std::unique_lock guard(m_Lock);
        m_Changed.wait(guard, [&] { return m_bStop || m_nEvents != seen; });
    }
    void Wake() override { Poke(); }

    // Something the passes must look at again changed (an answer, the quit word).
    void Poke() {
        {
            std::lock_guard guard(m_Lock);
            ++m_nEvents;
        }
        m_Changed.notify_all();
    }
    void SetAnswering(bool on) {
        answering = on;
        Poke();
    }
    // Returns once a request is open (it wakes the pump when it opens).
    void WaitForRequest() {
        std::unique_lock guard(m_Lock);
        m_Changed.wait(guard, [this] { return m_World.messages.Requests().IsPending(); });
    }
    // Returns once a request on this thread ran the pump.
    void WaitForPump() {
        std::unique_lock guard(m_Lock);
        m_Changed.wait(guard, [this] { return m_nPumped > 0; });
    }

    // The answer pressed for boxes with this title (narrow or wide).
    void Answer(const std::u16string& title, int32_t answer) {
        std::lock_guard guard(m_Lock);
        m_Answers[title] = answer;
    }
    template <typename Job>
    auto Post(Job job) {
        auto task = std::make_shared<std::packaged_task<decltype(job())()>>(std::move(job));
        {
            std::lock_guard guard(m_Lock);
            m_Jobs.push_back([task] { (*task)(); });
            ++m_nEvents;
        }
        m_Changed.notify_all();
        return task->get_future();
    }
    std::vector<VQRecordedWidget> LastBox() {
        std::lock_guard guard(m_Lock);
        return m_LastBox;
    }

    std::atomic<bool> answering{true};
    std::atomic<int32_t> pressed{0};

private:
    void Run() {
        m_World.root.Runner().SetGuiThread(std::this_thread::get_id());
        {
            std::lock_guard guard(m_Lock);
            m_bStarted = true;
        }
        m_Changed.notify_all();
        for (;;) {
            std::function<void()> job;
            uint64_t seen = 0;
            {
                std::lock_guard guard(m_Lock);
                if (m_bStop) return;
                seen = m_nEvents;
                if (!m_Jobs.empty()) {
                    job = std::move(m_Jobs.front());
                    m_Jobs.pop_front();
                }
            }
            if (job) {
                job();
                continue;
            }
            Pass();
            std::unique_lock guard(m_Lock);
            m_Changed.wait(guard, [&] { return m_bStop || m_nEvents != seen; });
        }
    }
    void Pass() {
        CVQRecordingWidger widger;
        m_World.messages.LayoutMessageBox(&widger, m_World.Gui());
        if (widger.widgets.empty()) return;
        int32_t answer = 0;
        {
            std::lock_guard guard(m_Lock);
            m_LastBox = widger.widgets;
            auto it = m_Answers.find(widger.widgets.front().text);
            answer = it == m_Answers.end() ? IDOK : it->second;
        }
        if (!answering) return;
        ++pressed;  // counted first: the asking worker may return while the press runs
        if (!widger.Press(answer)) --pressed;
    }

    VQMessageWorld& m_World;
    std::thread m_Thread;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_bStarted = false;
    bool m_bStop = false;
    uint64_t m_nEvents = 0;
    int32_t m_nPumped = 0;
    std::map<std::u16string, int32_t> m_Answers;
    std::deque<std::function<void()>> m_Jobs;
    std::vector<VQRecordedWidget> m_LastBox;
};

struct MessageBoxRequests : ::testing::Test {
    VQMessageWorld world;
    CVQVar request = VQMessageBoxNode(*world.Gui());

    template <typename Text, typename Title>
    int32_t AskFromWorker(GuiStandIn& gui, Text text, Title title, uint32_t type,
                          uint32_t flags = 0) {
        auto answer = std::async(std::launch::async, [&] {
            return world.root.ShowMessage(text, world.Worker(), title, type, 0, 0, flags, 0);
        });
        EXPECT_EQ(answer.wait_for(kHang), std::future_status::ready);
        (void)gui;
        return answer.get();
    }
};

std::vector<std::u16string> Texts(const std::vector<VQRecordedWidget>& widgets, int32_t kind) {
    std::vector<std::u16string> texts;
    for (const auto& widget : widgets)
        if (widget.kind == kind) texts.push_back(widget.text);
    return texts;
}

}  // namespace

TEST_F(MessageBoxRequests, AWorkersQuestionIsShownByTheGuiThreadAndAnswered) {
    GuiStandIn gui(world);
    gui.Answer(u"Save", IDNO);
    EXPECT_EQ(AskFromWorker(gui, "Overwrite the file?\nIt was changed.", "Save", 0x34), IDNO);
    EXPECT_EQ(gui.pressed.load(), 1);
    const auto box = gui.LastBox();
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(box.front().kind, VQW_KIND_DIALOG);
    EXPECT_EQ(Texts(box, VQW_KIND_BUTTON), (std::vector<std::u16string>{u"Yes", u"No"}));
    EXPECT_EQ(Texts(box, VQW_KIND_LABEL)[0], u"Overwrite the file?");
    EXPECT_EQ(Texts(box, VQW_KIND_LABEL)[1], u"It was changed.");
    EXPECT_FALSE(world.messages.Requests().IsPending());
    EXPECT_EQ(world.messages.Requests().m_BoxAnswer.load(), IDNO);
}

TEST_F(MessageBoxRequests, TheRequestNodeHoldsTypeFlagsTitleAndOneChildPerLine) {
    GuiStandIn gui(world);
    AskFromWorker(gui, "one\ntwo\nthree", nullptr, MB_OKCANCEL);
    EXPECT_EQ(static_cast<int32_t>(request[0]), MB_OKCANCEL);
    EXPECT_EQ(static_cast<int32_t>(request[1]), 0);
    EXPECT_EQ(TextOf(request[2]), "Kestrola");
    EXPECT_EQ(request.GetSize(), 6);
    EXPECT_EQ(TextOf(request[5]), "three");

    AskFromWorker(gui, "single", "Title", MB_OK);
    EXPECT_EQ(request.GetSize(), 4);
    EXPECT_EQ(TextOf(request[3]), "single");

    std::string twenty;
    for (int i = 0; i <= 20; ++i) twenty += std::to_string(i) + (i < 20 ? "\n" : "");
    AskFromWorker(gui, twenty.c_str(), "T", MB_OK);
    EXPECT_EQ(request.GetSize(), 20);
    EXPECT_EQ(TextOf(request[18]), "15");
    EXPECT_EQ(TextOf(request[19]), "16\n17\n18\n19\n20");
}

TEST_F(MessageBoxRequests, NarrowLinesKeepCarriageReturnsWideOnesLoseThem) {
    GuiStandIn gui(world);
    AskFromWorker(gui, "a\r\nb", "T", MB_OK);
    EXPECT_EQ(TextOf(request[3]), "a\r");
    AskFromWorker(gui, u"a\r\nb", u"T", MB_OK, VQB_WIDE);
    EXPECT_EQ(WideTextOf(request[2]), u"T");
    EXPECT_EQ(WideTextOf(request[3]), u"a");
    EXPECT_EQ(WideTextOf(request[4]), u"b");
}

TEST_F(MessageBoxRequests, TranslatedMessagesTakeTheArgumentAsText) {
    // A translation with extra "%s" and "%n": printf would read arguments that
    // are not there.
    world.root.Calls().Register(
        VQR_TRANSLATE, VQCallLock::Unlocked, [](VQGeneralCall& c, int32_t& r) {
            const std::u16string text = u"Datei %s fehlt %s %n 100%%";
            std::copy_n(text.c_str(), text.size() + 1, static_cast<char16_t*>(c.p2));
            r = 0;
            return true;
        });
    GuiStandIn gui(world);
    const std::string longName = std::string(20, 'a') + std::string(80, 'z');
    struct Case {
        uint32_t flags;
        const char16_t* title;
    };
    for (const Case& c :
         {Case{VQB_TRANSLATE, u"Error"}, Case{VQB_TRANSLATE | VQB_WARNING, u"Warning"},
          Case{VQB_TRANSLATE | VQB_SAFEPLEX, u"Safeplex"}}) {
        gui.Answer(c.title, IDOK);
        EXPECT_EQ(AskFromWorker(gui, "File %s missing", longName.c_str(), MB_OK, c.flags), IDOK);
        EXPECT_EQ(static_cast<int32_t>(request[1]), static_cast<int32_t>(c.flags | VQB_WIDE));
        EXPECT_EQ(WideTextOf(request[2]), c.title);
        EXPECT_EQ(WideTextOf(request[3]),
                  u"Datei ..." + std::u16string(80, u'z') + u" fehlt %s %n 100%");
    }
}

TEST_F(MessageBoxRequests, WithoutATranslationTheEnglishFormatStands) {
    GuiStandIn gui(world);
    AskFromWorker(gui, "Cannot open %s", "run.k6s", MB_OK, VQB_TRANSLATE);
    EXPECT_EQ(WideTextOf(request[3]), u"Cannot open run.k6s");
}

TEST_F(MessageBoxRequests, QuittingWhileAWorkerWaitsAnswersCancel) {
    GuiStandIn gui(world);
    gui.Answer(u"First", IDYES);
    ASSERT_EQ(AskFromWorker(gui, "First?", "First", MB_YESNO), IDYES);
    gui.answering = false;
    auto answer = std::async(std::launch::async, [&] {
        return world.root.ShowMessage("Second?", world.Worker(), "Second", MB_YESNO, 0, 0, 0, 0);
    });
    gui.WaitForRequest();
    world.root.Runner().m_QuitWord = 1;
    gui.Poke();
    ASSERT_EQ(answer.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(answer.get(), IDCANCEL);
    EXPECT_FALSE(world.messages.Requests().IsPending());
}

TEST_F(MessageBoxRequests, AWorkerWaitingForTheLockAlsoEndsWhenTheProgramQuits) {
    GuiStandIn gui(world);
    gui.answering = false;
    auto first = std::async(std::launch::async, [&] {
        return world.root.ShowMessage("A", world.Worker(), "A", MB_OK, 0, 0, 0, 0);
    });
    gui.WaitForRequest();
    auto second = std::async(std::launch::async, [&] {
        return world.root.ShowMessage("B", world.contexts.Context(3), "B", MB_OK, 0, 0, 0, 0);
    });
    world.root.Runner().m_QuitWord = 1;
    gui.Poke();
    ASSERT_EQ(first.wait_for(kHang), std::future_status::ready);
    ASSERT_EQ(second.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(first.get(), IDCANCEL);
    EXPECT_EQ(second.get(), IDCANCEL);
}

TEST_F(MessageBoxRequests, RemovingThePumpEndsTheOpenRequestWithCancel) {
    auto gui = std::make_unique<GuiStandIn>(world);
    gui->answering = false;
    auto answer = std::async(std::launch::async, [&] {
        return world.root.ShowMessage("Still there?", world.Worker(), "T", MB_YESNO, 0, 0, 0, 0);
    });
    gui->WaitForRequest();
    gui.reset();
    ASSERT_EQ(answer.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(answer.get(), IDCANCEL);
}

TEST_F(MessageBoxRequests, TheGuiThreadIsNotStuckBehindAWorkersBox) {
    GuiStandIn gui(world);
    gui.Answer(u"Worker", IDOK);
    gui.Answer(u"Gui", IDYES);
    gui.answering = false;
    auto worker = std::async(std::launch::async, [&] {
        return world.root.ShowMessage("From a worker", world.Worker(), "Worker", MB_OKCANCEL, 0, 0,
                                      0, 0);
    });
    gui.WaitForRequest();
    auto fromGui = gui.Post([&] {
        return world.root.ShowMessage("From the GUI", world.Gui(), "Gui", MB_YESNO, 0, 0, 0, 0);
    });
    gui.WaitForPump();  // the GUI waits, pumping
    gui.SetAnswering(true);
    ASSERT_EQ(worker.wait_for(kHang), std::future_status::ready);
    ASSERT_EQ(fromGui.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(worker.get(), IDOK);
    EXPECT_EQ(fromGui.get(), IDYES);
}

TEST_F(MessageBoxRequests, BeforeTheMainWindowTheSystemBoxAnswers) {
    VQHeadlessPrompt().ClearLog();
    VQHeadlessPrompt().SetFixedAnswer(IDRETRY);
    EXPECT_EQ(
        world.root.ShowMessage("Try again?", world.Worker(), nullptr, MB_RETRYCANCEL, 0, 0, 0, 0),
        IDRETRY);
    VQHeadlessPrompt().SetFixedAnswer(0);
    const auto asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, u"Kestrola");
    EXPECT_EQ(asked[0].text, u"Try again?");
    EXPECT_FALSE(request.Exists());
}

TEST_F(MessageBoxRequests, TransientMessagesGoToTheTreeWithoutWaiting) {
    GuiStandIn gui(world);
    gui.answering = false;
    struct TickReset {
        ~TickReset() { kestrola::os::resetTickCountForTests(); }
    } reset;
    kestrola::os::holdTickCountForTests(40000);
    EXPECT_EQ(
        world.root.ShowMessage(u"Saved", world.Worker(), u"Filer", MB_OK, 1500, 0, VQB_WIDE, 0), 0);
    const CVQVar message = (*world.Gui()->m_pCurrVars)["Info"]["Temp"]["Message"];
    EXPECT_EQ(TextOf(message["Text"]), "Saved");
    EXPECT_EQ(TextOf(message["Title"]), "Filer");
    EXPECT_EQ(static_cast<int32_t>(message["Transp"]), 0);
    EXPECT_EQ(static_cast<int32_t>(message["Time"]), 41500);  // the tick it goes at
    EXPECT_FALSE(world.messages.Requests().IsPending());
}

TEST_F(MessageBoxRequests, QuittingEndsAGuiThreadRequestWithCancelToo) {
    GuiStandIn gui(world);
    gui.Answer(u"First", IDRETRY);
    ASSERT_EQ(AskFromWorker(gui, "First?", "First", MB_RETRYCANCEL), IDRETRY);
    gui.answering = false;
    auto fromGui = gui.Post([&] {
        return world.root.ShowMessage("Wait", world.Gui(), "Gui", MB_RETRYCANCEL, 0, 0, 0, 0);
    });
    gui.WaitForRequest();
    world.root.Runner().m_QuitWord = 1;
    gui.Poke();
    ASSERT_EQ(fromGui.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(fromGui.get(), IDCANCEL);
}
