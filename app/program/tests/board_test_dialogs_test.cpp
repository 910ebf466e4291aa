// The board-test fixtures' dialogs as the program shows them: the power-
// supply and TE fixture's board selection asked by its controller, and the
// operator input a board test shows in continuous operation.
// The controller headers come before Qt's, whose "slots" they use as a name.
#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/diagnostics/board_test_base.h"
#include "hardware/QVHardware/diagnostics/select_head_board_dlg.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "platform/ui/dialog_layout.h"
#include "platform/ui/instrument_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/program/tests/prompt_dialog_driver.h"

namespace {

namespace fs = std::filesystem;
using prompt_dialog_testing::click;
using prompt_dialog_testing::shown;

// Drives the board-test dialogs as an operator would and checks the answers that come back.
// Questions that wait for an answer run through ask with a second callable, which looks for the
// dialog, checks it and queues the clicks that close it; the result is read once ask has returned.
// Dialogs that stay open while the program goes on are shown first and then awaited by running the
// event loop a limited number of times. Several tests also save a picture of the dialog under
// kPictures.
const fs::path kPictures = fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "hardware_dialogs";

// Builds the request with the choice codes as text keys; the same number names the radio button,
// as in choice224, and comes back as the result. The pointer is kept inside act, so the string
// must outlive the request.
QVComponentDialogRequest fixtureSelection(std::u16string* code) {
    QVComponentDialogRequest request;
    request.name = u"QVHardware.SelectFixtureBoard";
    request.texts = {{u"Caption", u"Noctane TE/Power Supply Test Fixture Board Selection"},
                     {u"220", u"Test Power Supply Board Without Shutter (731862)"},
                     {u"221", u"Test Power Supply Board With Shutter (731875)"},
                     {u"224", u"Test Noctane Thermo-Electric Cooler (TE) Board (731903)"},
                     {u"222", u"Test Completed Power Supply Assembly without Shutter (629147-NS)"},
                     {u"223", u"Test Completed Power Supply Assembly with Shutter (629147-WS)"}};
    request.act = [code](const std::u16string& action, const std::u16string& argument) {
        // Only the access code is kept; other actions are ignored, and each gets an empty text in
        // reply.
        if (action == u"AccessCode") *code = argument;
        return std::u16string();
    };
    return request;
}

class BoardTestDialogsTest : public prompt_dialog_testing::PromptDialogTest {};

// OK starts disabled, a choice enables it, and pressing it returns the chosen code as the result
// while the typed access code arrives through act. With choice224 and the text qvx, result becomes
// 224 and code becomes qvx.
TEST_F(BoardTestDialogsTest, TheFixtureSelectionEnablesOkOnAChoiceAndHandsBackTheCode) {
    std::u16string code;
    // No dialog here answers -7, so a result that was never written fails the comparison at the
    // end.
    int32_t result = -7;
    int step = 0;
    ask([&] { result = QVErrorPrompt().RunComponentDialog(fixtureSelection(&code)); },
        [&] {
            QWidget* dialog = shown("fixtureBoardSelection");
            // The callable can run before the dialog is up and again while it is open. It gives up
            // on a null dialog, and step makes the checks and clicks happen once.
            if (!dialog || step > 0) return;
            step = 1;
            EXPECT_EQ(dialog->windowTitle(),
                      QStringLiteral("Noctane TE/Power Supply Test Fixture Board Selection"));
            auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("ok"));
            EXPECT_FALSE(ok->isEnabled());
            auto* te = dialog->findChild<QRadioButton*>(QStringLiteral("choice224"));
            ASSERT_NE(te, nullptr);
            // The resource's order: the TE board third, the assemblies after it.
            EXPECT_LT(dialog->findChild<QRadioButton*>(QStringLiteral("choice221"))->y(), te->y());
            EXPECT_LT(te->y(), dialog->findChild<QRadioButton*>(QStringLiteral("choice222"))->y());
            // The clicks are queued so that they run from the event loop after this callable has
            // returned. Naming the dialog as context drops them if it is destroyed first. The
            // pointers are captured by value because the local variables are gone by then.
            QTimer::singleShot(0, dialog, [dialog, te, ok] {
                click(te);
                dialog->findChild<QLineEdit*>(QStringLiteral("accessCode"))->setText(QStringLiteral("qvx"));
                EXPECT_TRUE(ok->isEnabled());
                fs::create_directories(kPictures);
                // The picture has to be taken before OK is clicked, since that click ends the
                // dialog.
                dialog->grab().save(QString::fromStdString((kPictures / "fixture_board_selection.png").string()));
                click(ok);
            });
        });
    EXPECT_EQ(result, 224);
    EXPECT_EQ(code, u"qvx");
}

// In continuous operation no one is there to answer: the poll returns 1 at once, the result is
// kOperatorSkipped and both verdict buttons are disabled. The dialog stays up until a later poll
// finds the cleanup variable set.
TEST_F(BoardTestDialogsTest, ContinuousOperationShowsTheInstructionWithItsButtonsDisabled) {
    const qvstream stream;
    CQVNullController controller(stream);
    // Set before the first poll, which depends on it to show the dialog without waiting for a
    // verdict.
    controller.SetVariable(CQVBoardTestBase::kContinuousOperationToken, kestrola::com::Variant(true));
    CQVBoardTestBase step;
    step.Attach(&controller, nullptr);
    step.OperatorDialog().SetBoardDescription(u"Main Processor Board");
    step.OperatorDialog().SetTestDescription(u"Clock Test");
    step.OperatorDialog().SetInstruction(u"Verify the 10 MHz clock on TP4: 40% to 60% duty cycle");
    bool pictured = false;
    // Nothing has to be pressed, so the driving callable is empty. The dialog is looked for
    // afterwards, in the loop below.
    ask([&] { EXPECT_EQ(step.PollOperatorInput(), 1); },
        [&] {});
    QWidget* dialog = nullptr;
    // Showing the dialog takes some turns of the event loop. The wait ends as soon as it is found;
    // after 200 rounds of at most 10 ms each it gives up and the assertion below fails.
    for (int i = 0; i < 200 && !dialog; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        dialog = shown("operatorInput");
    }
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("passed"))->isEnabled());
    EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("failed"))->isEnabled());
    fs::create_directories(kPictures);
    pictured = dialog->grab().save(QString::fromStdString((kPictures / "operator_input_continuous.png").string()));
    EXPECT_TRUE(pictured);
    EXPECT_EQ(step.OperatorResult(), CQVBoardTestBase::kOperatorSkipped);
    // Test Cleanup takes it down.
    controller.SetVariable(CQVBoardTestBase::kTestCleanupToken, kestrola::com::Variant(true));
    // Setting the variable alone does not close the dialog; this poll acts on it. The event rounds
    // after it let the closing take effect before the check.
    ask([&] { step.PollOperatorInput(); }, [&] {});
    for (int i = 0; i < 50; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(shown("operatorInput"), nullptr);
}

// Cancel gives no verdict: the LED test, which passes only on Passed, fails.
TEST_F(BoardTestDialogsTest, TheCompactLedQuestionOffersCancelWhichGivesNoVerdict) {
    COperatorInputDlg question;
    // Fills in the question the way the controller does, so the button text and states checked
    // below come from that code and not from the test.
    CQVCompactCCDCtrlr::PrepareLedQuestion(question, 314);
    ask([&] { question.ShowModeless(); }, [&] {});
    QWidget* dialog = nullptr;
    for (int i = 0; i < 200 && !dialog; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        dialog = shown("operatorInput");
    }
    ASSERT_NE(dialog, nullptr);
    // The object name stays redo while the visible text is Cancel. Look the button up by its
    // object name, not by its label.
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("redo"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_TRUE(dialog->findChild<QPushButton*>(QStringLiteral("passed"))->isEnabled());
    fs::create_directories(kPictures);
    EXPECT_TRUE(dialog->grab().save(QString::fromStdString((kPictures / "operator_input_cancel.png").string())));
    // Clicked directly, without a queued call: the dialog is modeless, so the test itself runs the
    // event loop.
    click(cancel);
    // The verdict arrives through events, so the loop runs until it is no longer kQVVerdictNone,
    // for at most 50 rounds.
    for (int i = 0; i < 50 && question.GetVerdict() == kQVVerdictNone; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(question.GetVerdict(), kestrola::ui::kOperatorInputCancelled);
    // The dialog is taken down while question still exists, and the rounds below let that finish
    // before the object goes out of scope.
    question.Hide();
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// One table drives three questions that close on a single press, without an OK button. The button
// count is checked too, so a choice added or lost shows up even when the pressed one still works.
TEST_F(BoardTestDialogsTest, TheBoardQuestionsAnswerWithTheButtonPressed) {
    struct Case {
        const char* object;
        const char* title;
        std::function<int32_t()> question;
        const char* press;
        int32_t answer;
        size_t buttons;
        const char* picture;
    } cases[] = {
        {"compactBoardType", "Compact CCD Board Type Selection", [] { return QVAskCompactBoardType(0); },
         "choice106", 106, 4, "compact_board_type.png"},
        {"oemPowerSupply", "OEM Power Supply", [] { return QVAskOEMPowerSupply(0); }, "choice322", 322, 3,
         "oem_power_supply.png"},
        {"selectHeadBoard", "Select Head Board Type", [] { return CSelectHeadBoardDlg().DoModal(); }, "choice3",
         CSelectHeadBoardDlg::kHamamatsuI2C, 3, "select_head_board.png"},
    };
    for (const Case& c : cases) {
        int32_t result = -7;
        // Declared inside the loop so that every question gets its own single press.
        bool pressed = false;
        ask([&] { result = c.question(); },
            [&] {
                QWidget* dialog = shown(c.object);
                if (!dialog || pressed) return;
                pressed = true;
                EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(c.title));
                EXPECT_EQ(dialog->findChildren<QPushButton*>().size(), int(c.buttons)) << c.object;
                auto* choice = dialog->findChild<QPushButton*>(QString::fromUtf8(c.press));
                ASSERT_NE(choice, nullptr) << c.object;
                // The picture name is copied into the closure, so the queued call does not reach
                // back to the loop's entry.
                QTimer::singleShot(0, dialog, [dialog, choice, picture = c.picture] {
                    fs::create_directories(kPictures);
                    dialog->grab().save(QString::fromStdString((kPictures / picture).string()));
                    click(choice);
                });
            });
        EXPECT_EQ(result, c.answer) << c.object;
        // The result of save is not looked at in the queued call; the file's presence is checked
        // here instead.
        EXPECT_TRUE(fs::exists(kPictures / c.picture)) << c.picture;
    }
}

// The close box and Escape give the second button's answer, the Hamamatsu board.
TEST_F(BoardTestDialogsTest, TheHeadBoardQuestionClosedOrEscapedAnswersHamamatsu) {
    // Both ways out are tried on a new dialog each time, and they must give the same answer
    // although no button is pressed.
    for (const bool escape : {false, true}) {
        int32_t result = -7;
        bool closed = false;
        ask([&] { result = CSelectHeadBoardDlg().DoModal(); },
            [&] {
                QWidget* dialog = shown("selectHeadBoard");
                if (!dialog || closed) return;
                closed = true;
                QTimer::singleShot(0, dialog, [dialog, escape] {
                    if (escape) {
                        // sendEvent delivers at once and does not take ownership, so the event may
                        // live on the stack.
                        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                        QApplication::sendEvent(dialog, &press);
                    } else {
                        dialog->close();
                    }
                });
            });
        EXPECT_EQ(result, CSelectHeadBoardDlg::kHamamatsu) << (escape ? "Escape" : "close box");
    }
}

// The head board question stands as its template has it: three buttons of
// 104 x 14 dialog units in one column at x 37, the Toshiba board's the
// default, so that Enter chooses it.
TEST_F(BoardTestDialogsTest, TheHeadBoardQuestionKeepsItsTemplateAndEnterChoosesToshiba) {
    using kestrola::ui::dialog_layout::dluRect;
    int32_t result = -7;
    bool pressed = false;
    ask([&] { result = CSelectHeadBoardDlg().DoModal(); },
        [&] {
            QWidget* dialog = shown("selectHeadBoard");
            if (!dialog || pressed) return;
            pressed = true;
            const struct {
                const char* name;
                int y;
                bool isDefault;
            } buttons[] = {{"choice1", 17, true}, {"choice2", 39, false}, {"choice3", 61, false}};
            // The rows are 22 units apart, 14 for the button and 8 for the gap: 17, 39, 61.
            // dluRect converts the units, so the comparison is made in pixels. Exactly one button
            // may be the default.
            for (const auto& b : buttons) {
                auto* push = dialog->findChild<QPushButton*>(QString::fromUtf8(b.name));
                ASSERT_NE(push, nullptr) << b.name;
                EXPECT_EQ(push->geometry(), dluRect(37, b.y, 104, 14)) << b.name;
                EXPECT_EQ(push->isDefault(), b.isDefault) << b.name;
            }
            QTimer::singleShot(0, dialog, [dialog] {
                // The key goes to the dialog and not to a button, so the answer depends on which
                // button is the default.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(dialog, &press);
            });
        });
    EXPECT_EQ(result, CSelectHeadBoardDlg::kToshiba);
}

}  // namespace
