// The hardware layer's questions asked from an instrument thread and answered
// in the real dialogs on the GUI thread, driven by synthetic clicks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

// Before Qt, whose keyword macros would clash with member names.
#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/config/config_pages.h"
#include "hardware/QVHardware/mono/ashfrond_controller.h"
#include "hardware/QVHardware/mono/quadrel_controller.h"
#include "hardware/QVSystemLib/qv_device_enums.h"
#include "hardware/testing/config/stand_in_config_component.h"
#include "hardware/testing/mono/motor_board_persona.h"
#include "hardware/testing/mono/stand_in_mono.h"
#include "platform/os/clock.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include "app/program/hardware_prompt.h"
#include "platform/ui/application.h"
#include "platform/ui/window_object.h"

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestrola::ui::fromQString;

// The pictures are for a person to look at: the tests in this file write them and compare none of
// them with a stored image.
const fs::path kPictures = fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "hardware_dialogs";

// A press and release in the middle of the widget, through the event path.
void click(QWidget* widget, QPoint at = {}) {
    // A fatal check leaves only this function, so the action that called click goes on after the
    // failure.
    ASSERT_NE(widget, nullptr);
    // QPoint counts (0, 0) as null, so a click on that exact corner cannot be asked for and lands
    // in the centre instead.
    if (at.isNull()) at = widget->rect().center();
    const QPointF local(at), global(widget->mapToGlobal(at));
    // The two button arguments are the button that changed and the buttons held afterwards. That
    // is why the press names the left button twice and the release ends with NoButton. sendEvent
    // delivers directly, so the widget's handlers have run by the time it returns, including a
    // dialog they wait in.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

QStringList entries(QWidget* dialog) {
    QStringList lines;
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("instructions"));
    // A dialog without the list gives no entries, and the comparison in the test fails instead of
    // the program crashing.
    for (int i = 0; list && i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
}

QString textOf(QWidget* dialog, const char* name) {
    auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
    // A missing label reads as an empty string, which fails a comparison with the expected text
    // without following a null pointer.
    return label ? label->text() : QString();
}

// Null when the dialog has no such button. click() reports that as a failure, but a caller that
// uses the pointer directly relies on the button being there.
QPushButton* buttonOf(QWidget* dialog, const char* name) {
    return dialog->findChild<QPushButton*>(QString::fromLatin1(name));
}

void picture(QWidget* dialog, const char* name) {
    fs::create_directories(kPictures);
    dialog->grab().save(QString::fromStdString((kPictures / name).string()));
}

// Plays the user for questions asked on another thread. A test queues its steps with when() and
// then calls ask(), which runs the question on a worker thread and keeps the GUI thread's events
// going. Every 10 ms the driver timer calls drive(), which matches the front step with a visible
// top-level window and schedules its action. Steps are served strictly in the order they were
// queued. The queue and the deadline belong to the GUI thread and need no lock.
class HardwarePromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        kestrola::ui::ensureApplication();
        prompt = VQMakeHardwarePrompt({[] { return kestrola::ui::isGuiThread(); },
                                       [](std::function<void()> task) {
                                           QMetaObject::invokeMethod(qApp, std::move(task),
                                                                     Qt::QueuedConnection);
                                       },
                                       [this] { return ending.load(); }});
        // Only a raw pointer is registered; the fixture stays the owner and must outlive every use
        // of QVErrorPrompt() in the test.
        QVSetErrorPrompt(prompt.get());
        QObject::connect(&driver, &QTimer::timeout, [this] { drive(); });
        driver.start(10);
    }
    void TearDown() override {
        // The order matters: the timer stops first so that no step starts during the clean-up, and
        // the global pointer is cleared before the prompt it points to is destroyed. Windows still
        // up are closed last, so they do not leak into the next test, where drive() could take
        // them for its own by their names.
        driver.stop();
        QVSetErrorPrompt(nullptr);
        prompt.reset();
        for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
        QApplication::processEvents();
    }

    // When the top-level window `name` is shown (and `ready` holds), `action`
    // runs on it once.
    void when(const char* name, std::function<void(QWidget*)> action,
              std::function<bool()> ready = {}) {
        // `ready` is called on the GUI thread at each tick while its step is in front, so whatever
        // it shares with the instrument thread has to be atomic.
        steps.push_back({QString::fromLatin1(name), std::move(action), std::move(ready)});
    }

    // Runs `question` on an instrument thread while the GUI thread serves it.
    void ask(std::function<void()> question) {
        // Ends the pumping loop. The join that follows makes the question's plain writes visible
        // here, so a test may read an ordinary local after ask() even though the worker set it.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            question();
            done = true;
        });
        // The loop below has no limit of its own. After 20 seconds drive() raises `ending` and
        // closes the visible windows, which lets a stuck question return and the worker finish.
        deadline = std::chrono::steady_clock::now() + 20s;
        while (!done) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(1ms);
        }
        worker.join();
        // Disarms the deadline, so a tick between two questions is not taken for a hang.
        deadline = std::chrono::steady_clock::time_point::max();
        QApplication::processEvents();
        EXPECT_TRUE(done.load());
        // A step still queued means that its dialog never came up or never became ready. The
        // message is built only when the check fails, so front() is not called on an empty queue.
        EXPECT_TRUE(steps.empty()) << "unserved dialog " << steps.front().name.toStdString();
    }

    std::unique_ptr<CQVGuiErrorPrompt> prompt;
    // Atomic because the prompt may ask for it from either thread. Once raised it stays up for the
    // rest of the test, as each test gets a new fixture.
    std::atomic<bool> ending{false};

private:
    struct Step {
        QString name;
        std::function<void(QWidget*)> action;
        std::function<bool()> ready;
    };
    // Serves at most one step per tick, so two steps for the same window name are never taken in
    // one pass.
    void drive() {
        // A hang fails the test instead of the whole run: whatever is up goes.
        if (std::chrono::steady_clock::now() > deadline) {
            // Tells the prompt that the program is ending, which also releases a question that has
            // no window to close.
            ending = true;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->isVisible()) {
                    ADD_FAILURE() << "left open: " << widget->objectName().toStdString();
                    widget->close();
                }
            return;
        }
        // A front step that is not ready holds back the steps behind it, even when their windows
        // are already up.
        if (steps.empty() || (steps.front().ready && !steps.front().ready())) return;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // A closed dialog can still exist under the same name, so a match also has to be
            // visible.
            if (widget->objectName() != steps.front().name || !widget->isVisible()) continue;
            // Run apart from the timer: an action that opens a dialog waits
            // in it while later steps go on.
            QTimer::singleShot(
                0, widget, [action = std::move(steps.front().action), widget] { action(widget); });
            // The action runs only in a later turn of the event loop, when its step is already
            // gone. A tick inside a dialog that the action opens therefore finds the next step in
            // front. The action was moved into the timer's lambda, so removing the step does not
            // destroy it.
            steps.pop_front();
            return;
        }
    }

    QTimer driver;
    std::deque<Step> steps;
    // The largest time point stands for no deadline, which is the state outside ask().
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// Holds four lines, one of them indented and one empty, so a dialog that splits it shows three
// entries.
const QVOperatorInputRequest kClockCheck{u"Main Board", u"Clock Check",
                                         u"Measure the clock on TP4\n  period 100 ns\n\n"
                                         u"frequency 10 MHz"};

// Redo and the close box both end in kQVVerdictNone, so the verdict alone does not tell the asker
// which of the two was used.
TEST_F(HardwarePromptTest, ModalOperatorInputGivesTheVerdictOfItsButtons) {
    struct Case {
        const char* press;  // a button, or null for the close box
        int32_t verdict;
    };
    for (const Case c : {Case{"passed", kQVVerdictPassed}, Case{"failed", kQVVerdictFailed},
                         Case{"redo", kQVVerdictNone}, Case{nullptr, kQVVerdictNone}}) {
        when("operatorInput", [c](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Operator Input"));
            EXPECT_EQ(textOf(dialog, "title"), QStringLiteral("Main Board::Clock Check"));
            // Each line one entry; blanks and empty lines dropped.
            EXPECT_EQ(entries(dialog), QStringList({QStringLiteral("Measure the clock on TP4"),
                                                    QStringLiteral("period 100 ns"),
                                                    QStringLiteral("frequency 10 MHz")}));
            if (!c.press) {
                dialog->close();
                return;
            }
            // Taken before the click, because the click ends the dialog, and in the passed case
            // only, as the other cases show the same window.
            if (c.verdict == kQVVerdictPassed) picture(dialog, "operator_input_modal.png");
            click(buttonOf(dialog, c.press));
        });
        int32_t verdict = -7;
        ask([&] { verdict = QVErrorPrompt().AskOperator(kClockCheck); });
        EXPECT_EQ(verdict, c.verdict) << (c.press ? c.press : "close box");
    }
}

TEST_F(HardwarePromptTest, ModalOperatorInputKeepsAnInstructionThatStartsWithABreak) {
    when("operatorInput", [](QWidget* dialog) {
        // The whole text, including its leading break, stays one entry here, while kClockCheck,
        // which starts with text, is split at its breaks.
        EXPECT_EQ(entries(dialog), QStringList({QStringLiteral("\nfirst\nsecond")}));
        // With redoEnabled off the redo button is greyed, while failed still gives its verdict.
        EXPECT_FALSE(buttonOf(dialog, "redo")->isEnabled());
        click(buttonOf(dialog, "failed"));
    });
    QVOperatorInputRequest request{u"B", u"T", u"\nfirst\nsecond"};
    request.redoEnabled = false;
    int32_t verdict = -7;
    ask([&] { verdict = QVErrorPrompt().AskOperator(request); });
    EXPECT_EQ(verdict, kQVVerdictFailed);
}

// As a continuous test uses it: shown, refreshed while the thread waits
// (beeping), answered once; a window closed without a verdict comes back,
// or the test would beep on with nothing to answer.
TEST_F(HardwarePromptTest, ModelessOperatorInputAnswersTheWaitingTest) {
    // Both counters cross threads: the waiting loop on the instrument thread polls the verdict,
    // and the GUI thread reads the number of refreshes to decide when the second step may run.
    std::atomic<int32_t> verdict{kQVVerdictNone};
    std::atomic<int> refreshes{0};
    when("operatorInput", [&](QWidget* dialog) {
        EXPECT_EQ(textOf(dialog, "title"), QStringLiteral("Modeless Operation Test::Beeping Test"));
        EXPECT_FALSE(buttonOf(dialog, "redo")->isEnabled());
        EXPECT_TRUE(buttonOf(dialog, "passed")->isEnabled());
        // Closed without a verdict, the next refresh brings it back.
        dialog->close();
    });
    // The refreshed window shows the whole instruction as one entry.
    when(
        "operatorInput",
        [&](QWidget* dialog) {
            // Waiting for three refreshes makes sure the new instruction has replaced the starting
            // one. Its inner break and its outer blanks are kept as they are.
            EXPECT_EQ(entries(dialog),
                      QStringList({QStringLiteral("PLEASE Make it stop!\n NOW ")}));
            picture(dialog, "operator_input_modeless.png");
            click(buttonOf(dialog, "passed"));
        },
        [&] { return refreshes.load() >= 3; });
    ask([&] {
        QVOperatorInputRequest request{u"Modeless Operation Test", u"Beeping Test",
                                       u"Beeping Test Starting"};
        request.redoEnabled = false;
        const auto store = [&](int32_t v) { verdict = v; };
        // Unlike AskOperator, this call does not hold the thread until there is an answer: the
        // verdict comes later through `store`. The key 11 is the same in each refresh and in
        // HideOperatorInput, which ties all these calls to one window.
        QVErrorPrompt().ShowOperatorInput(11, request, store);
        // Shows the window again about every 20 ms until a verdict arrives, which is also what
        // brings back the window closed in the first step.
        while (verdict == kQVVerdictNone) {
            std::this_thread::sleep_for(20ms);
            request.instruction = u"PLEASE Make it stop!\n NOW ";
            QVErrorPrompt().Beep(1000, 500);
            QVErrorPrompt().ShowOperatorInput(11, request, store);
            ++refreshes;
        }
    });
    EXPECT_EQ(verdict.load(), kQVVerdictPassed);
    QVErrorPrompt().HideOperatorInput(11);
}

// Works without ask() and without steps, since showing a modeless window from the GUI thread does
// not wait.
TEST_F(HardwarePromptTest, CancelEndsAWaitingModelessTestWithTheHeadlessVerdict) {
    std::atomic<int32_t> verdict{kQVVerdictNone};
    QVErrorPrompt().ShowOperatorInput(12, kClockCheck, [&](int32_t v) { verdict = v; });
    QApplication::processEvents();
    prompt->Cancel();
    // Checked with no event processing in between, so Cancel() has to deliver the verdict before
    // it returns.
    EXPECT_EQ(verdict.load(), kQVHeadlessVerdict);
    // Questions after the cancel do not wait for anybody.
    EXPECT_EQ(QVErrorPrompt().AskUSBDevice({u"CCD", u"", {{u"P", u"M", u"S1"}}}), -1);
}

// The answer is the zero-based index of the chosen row, or -1 for Cancel. Pressing OK without a
// click gives 0 because the first row is selected from the start, and Cancel gives -1 even after
// row 1 was clicked.
TEST_F(HardwarePromptTest, UsbSelectionTakesTheChosenRow) {
    const QVUSBSelectionRequest request{u"Camera 1",
                                        u"",
                                        {{u"OEM CCD", u"Maker A", u"A100"},
                                         {u"OEM CCD", u"Maker A", u"A200"},
                                         {u"OEM CCD", u"Maker B", u"B300"}}};
    struct Case {
        int row;  // clicked before the button, -1 for none
        const char* press;
        int32_t answer;
    };
    for (const Case c : {Case{-1, "ok", 0}, Case{2, "ok", 2}, Case{1, "cancel", -1}}) {
        when("usbSelection", [c](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(),
                      QStringLiteral("USB Device Selection  - Exact Match Not Found"));
            EXPECT_EQ(textOf(dialog, "deviceName"), QStringLiteral("Camera 1"));
            // isVisible() is also false while a parent is hidden. The check means something only
            // because drive() hands over a dialog that is already shown.
            EXPECT_FALSE(dialog->findChild<QLabel*>(QStringLiteral("missingLabel"))->isVisible());
            const auto* note = dialog->findChild<QLabel*>(QStringLiteral("replaceNote"));
            ASSERT_NE(note, nullptr);
            EXPECT_FALSE(note->isVisible());
            // The note carries its full text even while it is hidden.
            EXPECT_EQ(note->text(),
                      QStringLiteral("***Didn't Find Matching Serial Number***    ***Select Cancel "
                                     "to Emulate Device ***    ***Select OK to replace with "
                                     "Device ***"));
            auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("devices"));
            ASSERT_EQ(list->topLevelItemCount(), 3);
            EXPECT_EQ(list->topLevelItem(1)->text(2), QStringLiteral("A200"));
            EXPECT_TRUE(list->topLevelItem(0)->isSelected());
            EXPECT_TRUE(buttonOf(dialog, "ok")->isEnabled());
            if (c.row >= 0) {
                // visualItemRect() answers in viewport coordinates, so the click has to go to the
                // viewport and not to the tree widget around it.
                const QRect row = list->visualItemRect(list->topLevelItem(c.row));
                click(list->viewport(), row.center());
                EXPECT_TRUE(list->topLevelItem(c.row)->isSelected());
            }
            if (c.row == 2) picture(dialog, "usb_selection.png");
            click(buttonOf(dialog, c.press));
        });
        // Lies outside the expected answers 0, 2 and -1, so an answer that is never stored fails
        // the comparison.
        int32_t answer = -7;
        ask([&] { answer = QVErrorPrompt().AskUSBDevice(request); });
        EXPECT_EQ(answer, c.answer) << c.row << " " << c.press;
    }
}

TEST_F(HardwarePromptTest, UsbSelectionWithoutRowsCanOnlyBeCancelled) {
    when("usbSelection", [](QWidget* dialog) {
        EXPECT_FALSE(buttonOf(dialog, "ok")->isEnabled());
        click(buttonOf(dialog, "ok"));  // disabled: nothing happens
        // Shows that the click on the disabled button did not close the dialog, so the -1 below
        // comes from Cancel.
        EXPECT_TRUE(dialog->isVisible());
        click(buttonOf(dialog, "cancel"));
    });
    int32_t answer = -7;
    ask([&] { answer = QVErrorPrompt().AskUSBDevice({u"Camera 1", u"", {}}); });
    EXPECT_EQ(answer, -1);
}

// Adds a scratch folder with one real file, because the open dialog is in existing-file mode and
// accepts only a path that is there.
class FileQuestionTest : public HardwarePromptTest {
protected:
    void SetUp() override {
        HardwarePromptTest::SetUp();
        folder = fs::temp_directory_path() / "hardware-prompt-files";
        fs::create_directories(folder);
        firmware = folder / "qvccd.hex";
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a dialog can look for it.
        std::ofstream(firmware) << ":00000001FF\n";
    }
    void TearDown() override {
        // The base class closes the leftover dialogs first, so none of them is still showing the
        // folder when it is removed.
        HardwarePromptTest::TearDown();
        fs::remove_all(folder);
    }

    // Answers the next file dialog with `path`.
    void chooseInFileDialog(const fs::path& path, const char* pictureName = nullptr) {
        // Path and picture name are captured by value, because the action runs after this function
        // has returned.
        when("fileDialog", [path, pictureName](QWidget* widget) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            ASSERT_NE(dialog, nullptr);
            if (pictureName) picture(dialog, pictureName);
            // This line edit and the button box are child widgets of Qt's own file dialog. A
            // native platform dialog would have neither, and the check would stop the step here.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(path.string()));
            auto* box = dialog->findChild<QDialogButtonBox*>();
            click(box->button(QDialogButtonBox::Open));
        });
    }

    fs::path folder, firmware;
};

TEST_F(FileQuestionTest, RequiredFileGivesThePathTheUserPointsAt) {
    // Typed in the path field.
    when("requiredFile", [&](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Required File Not Found"));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("imageFileName"));
        EXPECT_EQ(name->text(), QStringLiteral("qvccd.hex"));
        EXPECT_TRUE(name->isReadOnly());
        // The test creates no file at this path, yet it is returned below exactly as typed: the
        // question does not insist that the file exists.
        dialog->findChild<QLineEdit*>(QStringLiteral("imagePath"))
            ->setText(QStringLiteral("/opt/typed.hex"));
        picture(dialog, "required_file.png");
        click(buttonOf(dialog, "ok"));
    });
    std::u16string chosen;
    bool ok = false;
    const QVRequiredFileRequest request{u"qvccd.hex", u"/var/lib/support/"};
    ask([&] { ok = QVErrorPrompt().AskRequiredFile(request, &chosen); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(chosen, u"/opt/typed.hex");

    // Found with "...".
    when("requiredFile", [](QWidget* dialog) { click(buttonOf(dialog, "browse")); });
    // The browse click opens this dialog from within the first step's action. The file dialog is
    // therefore answered while the required-file dialog is still up, and the third step then finds
    // that one again with the chosen path filled in.
    chooseInFileDialog(firmware);
    when("requiredFile", [&](QWidget* dialog) {
        EXPECT_EQ(fromQString(dialog->findChild<QLineEdit*>(QStringLiteral("imagePath"))->text()),
                  kestrola::ui::fromQString(QString::fromStdString(firmware.string())));
        click(buttonOf(dialog, "ok"));
    });
    // Emptied so that the path from the first round cannot satisfy the check of the second.
    chosen.clear();
    ask([&] { ok = QVErrorPrompt().AskRequiredFile(request, &chosen); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(chosen, fromQString(QString::fromStdString(firmware.string())));

    when("requiredFile", [](QWidget* dialog) { click(buttonOf(dialog, "cancel")); });
    // A marker that shows whether a cancelled question writes to its output argument; it must
    // leave it alone.
    chosen = u"untouched";
    ask([&] { ok = QVErrorPrompt().AskRequiredFile(request, &chosen); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(chosen, u"untouched");
}

TEST_F(FileQuestionTest, FirmwareFileOpenOffersTheHexFilter) {
    when("fileDialog", [&](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Firmware Download"));
        // The request's filter string pairs a shown name with a pattern, separated by bars. The
        // dialog lists only the names, so two pairs give two entries.
        EXPECT_EQ(dialog->nameFilters(), QStringList({QStringLiteral("Hex Files (*.hex)"),
                                                      QStringLiteral("AllFiles (*.*)")}));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    });
    chooseInFileDialog(firmware, "open_file.png");
    const QVOpenFileRequest request{
        u"Firmware Download", u"Hex Files (*.hex)|*.hex|AllFiles (*.*)|*.*||",
        kestrola::ui::fromQString(QString::fromStdString(folder.string())), u"qvccd.hex"};
    std::u16string chosen;
    bool ok = false;
    // The first step only looks: the second answers the same dialog.
    ask([&] { ok = QVErrorPrompt().AskOpenFile(request, &chosen); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(chosen, fromQString(QString::fromStdString(firmware.string())));

    when("fileDialog", [](QWidget* dialog) {
        click(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel));
    });
    ask([&] { ok = QVErrorPrompt().AskOpenFile(request, &chosen); });
    EXPECT_FALSE(ok);
}

TEST_F(HardwarePromptTest, AQuestionNobodyAnswersEndsWithTheProgram) {
    // Written on the instrument thread and polled by the second step's condition on the GUI
    // thread, hence atomic. While it is -7 the question has not returned.
    std::atomic<int32_t> answer{-7};
    // Leaves the dialog unanswered and only reports the program as ending, so the -1 checked below
    // cannot come from a button.
    when("usbSelection", [this](QWidget*) { ending = true; });
    // The asker is released while the box is still up; it goes afterwards.
    when(
        "usbSelection", [](QWidget* dialog) { dialog->close(); },
        [&] { return answer.load() != -7; });
    ask([&] { answer = QVErrorPrompt().AskUSBDevice({u"Camera 1", u"", {{u"P", u"M", u"S1"}}}); });
    EXPECT_EQ(answer.load(), -1);
}

// The "Controller Configuration" dialog of a configuration component: its
// pages drawn from the page models, a choice and an edit passed at once,
// Apply writing once, Cancel writing nothing.
TEST_F(HardwarePromptTest, ControllerConfigurationPassesEditsAndAppliesOnce) {
    using namespace QVSYSTEMLIBLib;
    kestrola::hw::testing::StandInConfigComponent component;
    component.SetFirmware(3, 2);
    component.Store(qvDevConfigIEEE488Addr, 0, 0, kestrola::com::Variant(int32_t(200)));
    component.Store(qvDevConfigMonoDriveInst, 0, 0, kestrola::com::Variant(true));
    component.Store(qvDevConfigMonoType, 0, 0, kestrola::com::Variant(int32_t(4)));
    component.Store(qvDevConfigMotorType, 0, 0, kestrola::com::Variant(int32_t(1)));
    component.Store(qvDevConfigSaqMonoDirect_1, 0, 0, kestrola::com::Variant(int32_t(1)));
    component.Store(qvDevConfigMonoGratingDensity, 0, 0, kestrola::com::Variant(1200.0f));
    CGeneralConfigPage general;
    general.m_strBootVersion = u"1.02";
    general.m_strMainVersion = u"3.20";
    CAshgroveMonoConfigPage mono(u"Mono 1", 0);
    CMotorTypesConfigPage motors(u"Motor Ports");
    CAcqMonoConfigPage acqMono(u"Acq Mono 1", 0);
    CQVPropertySheet sheet;
    // The sheet and the dialog are given plain pointers to these locals. The component and the
    // pages are declared before the dialog, so they are destroyed after it.
    for (CControllerConfigPage* page :
         std::initializer_list<CControllerConfigPage*>{&general, &mono, &motors, &acqMono}) {
        page->SetConfigComponent(&component);
        sheet.AddPage(page);
    }
    CControllerConfigDlg dialog(&component);
    ASSERT_EQ(dialog.SetPropertySheet(&sheet), S_OK);

    when("controllerConfiguration", [](QWidget* shown) {
        EXPECT_EQ(shown->windowTitle(), QStringLiteral("Controller Configuration"));
        EXPECT_FALSE(buttonOf(shown, "save")->isEnabled());
        EXPECT_FALSE(buttonOf(shown, "load")->isEnabled());
        auto* tabs = shown->findChild<QTabWidget*>(QStringLiteral("pages"));
        ASSERT_EQ(tabs->count(), 4);
        const char* pictures[] = {
            "controller_configuration_general.png", "controller_configuration_mono.png",
            "controller_configuration_motor_ports.png", "controller_configuration_acq_mono.png"};
        for (int i = 0; i < 4; ++i) {
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            picture(shown, pictures[i]);
        }
        auto* address = shown->findChild<QLineEdit*>(QStringLiteral("c216"));
        // The address put in with Store() appears in the edit, which shows that the page was
        // filled from the component.
        EXPECT_EQ(address->text(), QStringLiteral("200"));
        tabs->setCurrentIndex(2);
        auto* motor6 = shown->findChild<QComboBox*>(QStringLiteral("c263"));
        const int at = motor6->findText(QStringLiteral("99 - FW 6Pos."));
        motor6->setCurrentIndex(at);
        // Qt emits activated() only for a choice made by the user, and setCurrentIndex() alone
        // would not reach a handler connected to it. The same holds for setText() and
        // editingFinished() below.
        emit motor6->activated(at);
        auto* offset = shown->findChild<QLineEdit*>(QStringLiteral("c230"));
        offset->setText(QStringLiteral("-12"));
        emit offset->editingFinished();
        // A density goes as typed (a component whose word cannot keep it
        // holds it at its end); the edit shows what the component holds.
        auto* grating = tabs->widget(2)->findChild<QLineEdit*>(QStringLiteral("c227"));
        grating->setText(QStringLiteral("70000"));
        emit grating->editingFinished();
        EXPECT_EQ(grating->text(), QStringLiteral("70000"));
        // Apply is followed by OK, yet the count after the dialog is 1, so OK must not write a
        // second time when nothing has changed since.
        click(buttonOf(shown, "apply"));
        EXPECT_TRUE(buttonOf(shown, "ok")->isEnabled());
        click(buttonOf(shown, "ok"));
    });
    int32_t result = 0;
    ask([&] { result = dialog.DoModal(); });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(component.writes, 1);
    // The calls come in the order of the three edits. Filling the component with Store() and
    // turning the pages for the pictures add none.
    ASSERT_EQ(component.calls.size(), 3u);
    // The sixth motor goes out as index 5, since indexes start at zero, and the entry \"99 - FW
    // 6Pos.\" goes out as the number 99.
    EXPECT_EQ(
        std::tie(component.calls[0].item, component.calls[0].index, component.calls[0].value.lVal),
        std::make_tuple(int32_t(qvDevConfigMotorType), 5, 99));
    EXPECT_EQ(component.calls[1].value.vt, VT_I4);
    EXPECT_EQ(component.calls[1].value.lVal, -12);
    // The density was stored as a float but comes back from the edit as a whole number, read here
    // from lVal.
    EXPECT_EQ(component.calls[2].value.lVal, 70000);

    // The same dialog object is run a second time. The write count stays at 1, so Cancel added
    // nothing to the earlier Apply.
    when("controllerConfiguration", [](QWidget* shown) { click(buttonOf(shown, "cancel")); });
    ask([&] { result = dialog.DoModal(); });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(component.writes, 1);
}

// The accessory page in the dialog: a check box and a high-voltage edit
// reach the component at once at their own items and indexes, and the edit
// then shows the number that was passed, not the letters typed after it.
TEST_F(HardwarePromptTest, TheAccessoryPagePassesAClickAndAnEditAtOnce) {
    using namespace QVSYSTEMLIBLib;
    kestrola::hw::testing::StandInConfigComponent component;
    // Index 1 is the box c254 that the step finds checked, while the limit at index 0 fills the
    // edit c255.
    component.Store(qvDevConfigHighVoltageInst, 1, 0, kestrola::com::Variant(true));
    component.Store(qvDevConfigHighVoltageLimit, 0, 0, kestrola::com::Variant(int32_t(-1500)));
    CAccessoriesConfigPage accessories(u"System Accessory");
    accessories.SetConfigComponent(&component);
    CQVPropertySheet sheet;
    sheet.AddPage(&accessories);
    CControllerConfigDlg dialog(&component);
    ASSERT_EQ(dialog.SetPropertySheet(&sheet), S_OK);

    when("controllerConfiguration", [](QWidget* shown) {
        auto* tabs = shown->findChild<QTabWidget*>(QStringLiteral("pages"));
        ASSERT_EQ(tabs->count(), 1);
        EXPECT_EQ(tabs->tabText(0), QStringLiteral("System Accessory"));
        auto* third = shown->findChild<QCheckBox*>(QStringLiteral("c247"));
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(third->text(), QStringLiteral("Accessory 3"));
        EXPECT_FALSE(third->isChecked());
        EXPECT_TRUE(shown->findChild<QCheckBox*>(QStringLiteral("c254"))->isChecked());
        auto* limit = shown->findChild<QLineEdit*>(QStringLiteral("c255"));
        ASSERT_NE(limit, nullptr);
        EXPECT_EQ(limit->text(), QStringLiteral("-1500"));
        // click() toggles the box and emits clicked() as a user's click does, whereas setChecked()
        // would not emit clicked().
        third->click();
        // Only the leading number counts: \"12ab\" is passed as 12, and the edit is rewritten to
        // match what was passed.
        limit->setText(QStringLiteral("12ab"));
        emit limit->editingFinished();
        EXPECT_EQ(limit->text(), QStringLiteral("12"));
        click(buttonOf(shown, "ok"));
    });
    int32_t result = 0;
    ask([&] { result = dialog.DoModal(); });
    EXPECT_EQ(result, IDOK);
    // Both edits reached the component, yet OK without Apply wrote nothing: passing a value and
    // writing it are separate steps.
    EXPECT_EQ(component.writes, 0);
    ASSERT_EQ(component.calls.size(), 2u);
    // Accessory 3 goes out as index 2, with sub-index 0.
    EXPECT_EQ(std::tie(component.calls[0].item, component.calls[0].index, component.calls[0].sub),
              std::make_tuple(int32_t(qvDevConfigSysAccsyInst), 2, 0));
    EXPECT_EQ(component.calls[0].value.vt, VT_BOOL);
    // VARIANT_TRUE is -1, so a plain 1 in boolVal would fail this check.
    EXPECT_EQ(component.calls[0].value.boolVal, VARIANT_TRUE);
    EXPECT_EQ(std::tie(component.calls[1].item, component.calls[1].index),
              std::make_tuple(int32_t(qvDevConfigHighVoltageLimit), 0));
    EXPECT_EQ(component.calls[1].value.vt, VT_I4);
    EXPECT_EQ(component.calls[1].value.lVal, 12);
}

// The serial spectrometer controllers' configuration components over their
// boards' stored blocks, on a pseudo-terminal.
class SerialConfigDialogTest : public HardwarePromptTest {
protected:
    void SetUp() override {
        HardwarePromptTest::SetUp();
        // Points the registry at the scratch folder, so the components find no settings left by
        // other runs and leave none behind.
        kestrola::os::resetRegistryForTests(scratch_ / "registry", scratch_ / "manifest");
        // The boards' protocol pauses pass fifty times faster.
        kestrola::os::installClockForTests(&clock_);
    }
    void TearDown() override {
        // Only a pointer to clock_ was installed, so it is withdrawn before the fixture and its
        // clock go away.
        kestrola::os::installClockForTests(nullptr);
        HardwarePromptTest::TearDown();
    }
    template <class Controller>
    std::unique_ptr<Controller> open(kestrola::hw::testing::AshfrondPersona& persona) {
        // The number has to agree with the 9 in the port string below, or the controller would
        // open a port with no board behind it.
        persona.mapToPort(9);
        port_ = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        // Not a fatal check, because those can be used only in functions that return void.
        EXPECT_EQ(port_->Create(kestrola::com::Variant(u"S:9,19200")), S_OK);
        qvstream stream;
        stream.SetCommInterface(port_.get());
        stream.SetTimeout(kestrola::com::Variant(int32_t(2000)));
        return std::make_unique<Controller>(stream);
    }
    // Pictures the "Mono" page and cancels; the main program runs again after.
    void showMono(CQVControllerBase& controller, const char* pictureName,
                  std::function<void(QWidget* page)> check = {}) {
        when("controllerConfiguration", [pictureName, check](QWidget* shown) {
            auto* tabs = shown->findChild<QTabWidget*>(QStringLiteral("pages"));
            ASSERT_EQ(tabs->count(), 2);
            EXPECT_EQ(tabs->tabText(1), QStringLiteral("Mono"));
            // The page has to be the current one and laid out before it is checked and pictured.
            tabs->setCurrentIndex(1);
            QApplication::processEvents();
            if (check) check(tabs->widget(1));
            picture(shown, pictureName);
            click(buttonOf(shown, "cancel"));
        });
        // Cancelling the dialog is not an error for the controller: ControllerConfigure still
        // returns S_OK.
        ask([&] { EXPECT_EQ(controller.ControllerConfigure(), S_OK); });
    }

    kestrola::os::testing::ScratchFolder scratch_;
    // At a factor of 50, a one-second pause takes 20 ms.
    kestrola::os::SteadyClock clock_{50.0};
    // Holds the port for the whole test. As the last member it is released first, before the clock
    // and the scratch folder.
    kestrola::com::ComPtr<kestrola::hw::CICommunications> port_;
};

// Without a monochromator attached, firmware above 3.0 keeps the block in
// the motor-table layout, which the motor-types page shows as it stands.
TEST_F(SerialConfigDialogTest, TheAshfrondBlockShowsOnTheMotorTypesPage) {
    using kestrola::hw::testing::AshfrondPersona;
    AshfrondPersona persona("v3.1 ASHK", "3.1");
    std::vector<uint8_t> block(32, 0);
    block[0] = 4;                        // motor 0: monochromator drive type 4
    block[1] = 'B';                      // motor 1: front entrance slit type 2
    // Densities are stored high byte first: 0x04B0 is 4 * 256 + 176 = 1200, and 0x0258 is 2 * 256
    // + 88 = 600.
    block[2] = 0x04, block[3] = 0xB0;    // 1200 grooves
    block[4] = 0x02, block[5] = 0x58;    // 600 grooves
    block[12] = 0xA5, block[13] = 0xA5;  // motor-table layout
    // The three parts combine to 0x8A: 0x80 for the flag, 0x08 for the type shifted by three bits,
    // and 0x02 for the lowest bits.
    block[21] = 0x80 | (1 << 3) | 2;     // auto-calibration, limit and drive types
    block[26] = 8;                       // binary 4: turret
    block[31] = 3;                       // IEEE-488 address
    persona.setBlock(block);
    auto controller = open<CQVAshfrondCtrlr>(persona);
    showMono(*controller, "controller_configuration_ashfrond.png");
    EXPECT_EQ(controller->Config().BlockFormat(), 4);
    // Waits, because the command crosses the pseudo-terminal and may arrive after the dialog has
    // closed.
    EXPECT_TRUE(persona.waitForCommand("O2000"));
}

TEST_F(SerialConfigDialogTest, TheQuadrelBlockShowsOnTheMonoPage) {
    using kestrola::hw::testing::AshfrondPersona;
    AshfrondPersona persona("v2.0 QUADREL", "2.0");
    std::vector<uint8_t> block(57, 0);
    block[2] = 0x04, block[3] = 0xB0;
    block[10] = 0x00, block[11] = 0x07;
    block[12] = 0x5A, block[13] = 0x5A;
    block[14] = 1, block[15] = 1;
    const float densities[3] = {1200.0f, 600.0f, 150.0f};
    // Three floats take 12 bytes, so they fill offsets 45 to 56 and end exactly with the 57-byte
    // block. They are copied in the machine's own byte order, unlike the high-byte-first numbers
    // before them.
    std::memcpy(block.data() + 45, densities, sizeof densities);
    // The offset fills bytes 33 to 36 with the highest byte first, so 25 goes into the last of
    // them and the other three stay zero.
    block[36] = 25;  // grating 1 offset, big-endian int32
    persona.setBlock(block);
    auto controller = open<CQVQuadrelCtrlr>(persona);
    // The slits inside one group, and the headings over the gratings and offsets.
    showMono(*controller, "controller_configuration_quadrel.png", [](QWidget* page) {
        QStringList groups, texts;
        // findChildren() searches all levels below the page, so labels inside the groups are
        // collected as well.
        for (const QGroupBox* group : page->findChildren<QGroupBox*>()) groups << group->title();
        for (const QLabel* label : page->findChildren<QLabel*>()) texts << label->text();
        EXPECT_TRUE(groups.contains(QStringLiteral("Slits")));
        EXPECT_FALSE(groups.contains(QStringLiteral("Entrance Slits")));
        for (const char* text : {"Entrance", "Exit", "Grating", "Offset", "1", "2", "3"})
            EXPECT_TRUE(texts.contains(QString::fromLatin1(text))) << text;
    });
    EXPECT_EQ(controller->Config().BlockLength(), 57);
    EXPECT_TRUE(persona.waitForCommand("O2000"));
}

}  // namespace
