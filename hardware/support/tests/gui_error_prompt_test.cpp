// The GUI prompt's hand-over: questions of any thread run their dialogs on the
// GUI thread, and no asker waits past the program's end or a cancel.
#include "hardware/support/gui_error_prompt.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "platform/os/win_constants.h"

namespace {

using namespace std::chrono_literals;

// A thread that runs posted tasks in order, standing in for the GUI thread.
class FakeGuiThread {
public:
    FakeGuiThread() : thread_([this] { run(); }) {}
    ~FakeGuiThread() {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void Post(std::function<void()> task) {
        {
            std::lock_guard guard(lock_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_all();
    }
    bool IsCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
    // Waits until every task posted so far has run.
    void Drain() {
        std::promise<void> done;
        Post([&] { done.set_value(); });
        done.get_future().wait();
    }

private:
    void run() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return stop_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            guard.unlock();
            task();
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stop_ = false;
    std::thread thread_;
};

class GuiErrorPromptTest : public ::testing::Test {
protected:
    QVGuiThreadLinks Links() {
        return {[this] { return gui.IsCurrent(); },
                [this](std::function<void()> task) { gui.Post(std::move(task)); },
                [this] { return ending.load(); }};
    }

    FakeGuiThread gui;
    std::atomic<bool> ending{false};
};

TEST_F(GuiErrorPromptTest, QuestionsRunTheirDialogOnTheGuiThread) {
    QVPromptDialogs dialogs;
    std::atomic<bool> onGui{false};
    dialogs.ask = [&](const QVPromptRequest& r) {
        onGui = gui.IsCurrent();
        return r.text == u"Is it Friday?" ? IDNO : IDOK;
    };
    dialogs.askRequiredFile = [&](const QVRequiredFileRequest& r, std::u16string* path) {
        *path = u"/chosen/" + r.imageFileName;
        return gui.IsCurrent();
    };
    CQVGuiErrorPrompt prompt(dialogs, Links());
    EXPECT_EQ(prompt.Ask({u"Is it Friday?", u"WEEKEND CHECK", MB_YESNO}), IDNO);
    EXPECT_TRUE(onGui.load());
    std::u16string chosen;
    EXPECT_TRUE(prompt.AskRequiredFile({u"fw.bin", u"/support/"}, &chosen));
    EXPECT_EQ(chosen, u"/chosen/fw.bin");
    // Asked on the GUI thread itself, the dialog runs at once.
    std::promise<int32_t> direct;
    gui.Post([&] { direct.set_value(prompt.Ask({u"x", u"", MB_OK})); });
    EXPECT_EQ(direct.get_future().get(), IDOK);
    // What has no dialog keeps the headless answer.
    EXPECT_EQ(prompt.AskUSBDevice({u"CCD", u"", {{u"P", u"M", u"S"}}}), -1);
    EXPECT_EQ(prompt.AskOperator({u"B", u"T", u"I"}), kQVHeadlessVerdict);
}

TEST_F(GuiErrorPromptTest, ComponentDialogsRunByNameAndAreSkippedWithoutOne) {
    QVPromptDialogs dialogs;
    std::atomic<bool> onGui{false};
    dialogs.componentDialogs[u"Browser.Inventory"] = [&](const QVComponentDialogRequest& r) {
        onGui = gui.IsCurrent();
        // The dialog's button calls back into the component.
        return r.act(u"ZipInfo", u"/tmp") == u"packed /tmp" ? IDOK : IDCANCEL;
    };
    CQVGuiErrorPrompt prompt(dialogs, Links());
    QVComponentDialogRequest request;
    request.name = u"Browser.Inventory";
    request.act = [](const std::u16string& action, const std::u16string& argument) {
        return action == u"ZipInfo" ? u"packed " + argument : std::u16string();
    };
    EXPECT_EQ(prompt.RunComponentDialog(request), IDOK);
    EXPECT_TRUE(onGui.load());
    request.name = u"Ccd.Setup";
    EXPECT_EQ(prompt.RunComponentDialog(request), kQVDialogSkipped);
    // Headless every component dialog is skipped and listed.
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_EQ(QVHeadlessErrorPrompt().RunComponentDialog(request), kQVDialogSkipped);
    EXPECT_EQ(QVHeadlessErrorPrompt().ComponentDialogs(), std::vector<std::u16string>{u"Ccd.Setup"});
}

TEST_F(GuiErrorPromptTest, AComponentWindowIsShownWithoutWaitingAndClosedByHideOrCancel) {
    QVPromptDialogs dialogs;
    std::mutex lock;
    std::vector<std::string> calls;  // in the GUI thread's order
    const auto note = [&](std::string call) {
        std::lock_guard guard(lock);
        calls.push_back(std::move(call));
    };
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    dialogs.showComponentDialogs[u"Mono.Setup"] = [&, released](uint64_t id,
                                                                const QVComponentDialogRequest& r) {
        released.wait();  // the GUI thread is busy a while: the asker is not held
        const std::u16string answer = r.act(u"read", u"");
        note("show " + std::to_string(id) + (gui.IsCurrent() ? " on gui " : " elsewhere ") +
             std::string(answer.begin(), answer.end()));
    };
    dialogs.hideComponentDialog = [&](uint64_t id) { note("hide " + std::to_string(id)); };
    CQVGuiErrorPrompt prompt(dialogs, Links());
    QVComponentDialogRequest request;
    request.name = u"Mono.Setup";
    request.act = [](const std::u16string&, const std::u16string&) { return std::u16string(u"500"); };
    EXPECT_TRUE(prompt.ShowComponentDialog(7, request));
    EXPECT_TRUE(prompt.ShowComponentDialog(8, request));
    release.set_value();
    prompt.HideComponentDialog(7);
    gui.Drain();
    // Cancel closes what is still up; nothing is shown afterwards.
    prompt.Cancel();
    EXPECT_FALSE(prompt.ShowComponentDialog(9, request));
    gui.Drain();
    std::lock_guard guard(lock);
    EXPECT_EQ(calls, (std::vector<std::string>{"show 7 on gui 500", "show 8 on gui 500", "hide 7",
                                               "hide 8"}));
    // A window without a registered show is not shown; headless it is listed.
    request.name = u"Wheel.Setup";
    CQVGuiErrorPrompt other(dialogs, Links());
    EXPECT_FALSE(other.ShowComponentDialog(1, request));
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_FALSE(QVHeadlessErrorPrompt().ShowComponentDialog(1, request));
    EXPECT_EQ(QVHeadlessErrorPrompt().ComponentDialogs(), std::vector<std::u16string>{u"Wheel.Setup"});
}

TEST_F(GuiErrorPromptTest, AWaitingAskerTakesTheHeadlessAnswerWhenTheProgramEnds) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    QVPromptDialogs dialogs;
    dialogs.ask = [released](const QVPromptRequest&) {
        released.wait();  // a box nobody answers
        return IDYES;
    };
    dialogs.askOpenFile = [released](const QVOpenFileRequest&, std::u16string* path) {
        released.wait();
        *path = u"late";
        return true;
    };
    CQVGuiErrorPrompt prompt(dialogs, Links());
    auto answer = std::async(std::launch::async, [&] {
        return prompt.Ask({u"Proceed?", u"", MB_YESNO | MB_DEFBUTTON2});
    });
    EXPECT_EQ(answer.wait_for(200ms), std::future_status::timeout);
    ending = true;
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answer.get(), IDNO);
    // Once ended, nothing more is asked.
    std::u16string path = u"kept";
    EXPECT_FALSE(prompt.AskOpenFile({u"Firmware Download", u"", u".", u"a.hex"}, &path));
    EXPECT_EQ(path, u"kept");
    release.set_value();
    gui.Drain();
}

TEST_F(GuiErrorPromptTest, AQuestionGivenUpBeforeTheGuiThreadCameToItShowsNothing) {
    std::atomic<int> shown{0};
    QVPromptDialogs dialogs;
    dialogs.askUSBDevice = [&](const QVUSBSelectionRequest&) {
        ++shown;
        return 0;
    };
    CQVGuiErrorPrompt prompt(dialogs, Links());
    std::promise<void> go;
    gui.Post([future = go.get_future().share()] { future.wait(); });  // the GUI thread is busy
    auto answer = std::async(std::launch::async, [&] {
        return prompt.AskUSBDevice({u"CCD", u"", {{u"P", u"M", u"S"}}});
    });
    std::this_thread::sleep_for(100ms);
    ending = true;
    EXPECT_EQ(answer.get(), -1);
    go.set_value();
    gui.Drain();
    EXPECT_EQ(shown.load(), 0);
}

TEST_F(GuiErrorPromptTest, ModelessVerdictArrivesOnceAndCancelAnswersOnlyTheUnanswered) {
    std::function<void(int32_t)> shownAnswer;
    std::vector<uint64_t> hidden;
    QVPromptDialogs dialogs;
    dialogs.showOperator = [&](uint64_t, const QVOperatorInputRequest&,
                               std::function<void(int32_t)> answer) { shownAnswer = answer; };
    dialogs.hideOperator = [&](uint64_t id) { hidden.push_back(id); };
    CQVGuiErrorPrompt prompt(dialogs, Links());

    std::vector<int32_t> first, second;
    prompt.ShowOperatorInput(1, {u"B", u"T", u"I"}, [&](int32_t v) { first.push_back(v); });
    gui.Drain();
    shownAnswer(kQVVerdictPassed);
    shownAnswer(kQVVerdictFailed);  // a second press of the same showing
    EXPECT_EQ(first, std::vector<int32_t>{kQVVerdictPassed});

    prompt.ShowOperatorInput(2, {u"B", u"T2", u"I"}, [&](int32_t v) { second.push_back(v); });
    gui.Drain();
    prompt.Cancel();
    gui.Drain();
    EXPECT_EQ(first, std::vector<int32_t>{kQVVerdictPassed})
        << "an answered test keeps its verdict";
    EXPECT_EQ(second, std::vector<int32_t>{kQVHeadlessVerdict});
    EXPECT_EQ(hidden, (std::vector<uint64_t>{1, 2}));
    // After the cancel a new showing is answered at once, headless.
    std::vector<int32_t> third;
    prompt.ShowOperatorInput(3, {u"B", u"T3", u"I"}, [&](int32_t v) { third.push_back(v); });
    EXPECT_EQ(third, std::vector<int32_t>{kQVHeadlessVerdict});
}

// A server library has its own hidden copy of the prompt; with none installed
// there, it asks through the one the program installed.
TEST(HostPromptTest, ALoadedLibraryAsksThroughTheProgramsPrompt) {
    void* probe = dlopen(KESTROLA_PROMPT_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(probe, nullptr) << dlerror();
    using Ask = int32_t (*)(const char16_t*);
    auto ask = reinterpret_cast<Ask>(dlsym(probe, "ProbeAsk"));
    ASSERT_NE(ask, nullptr);

    struct Recorder final : IQVErrorPrompt {
        int32_t Ask(const QVPromptRequest& request) override {
            asked.push_back(request.text);
            return IDNO;
        }
        std::vector<std::u16string> asked;
    } recorder;
    QVSetErrorPrompt(&recorder);
    EXPECT_EQ(ask(u"Load the firmware?"), IDNO);
    QVSetErrorPrompt(nullptr);
    // Without the program's prompt the library answers headless (Yes is the default button).
    EXPECT_EQ(ask(u"Again?"), IDYES);
    EXPECT_EQ(recorder.asked, std::vector<std::u16string>{u"Load the firmware?"});
    dlclose(probe);
}

}  // namespace
