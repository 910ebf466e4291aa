// The questions of the fluorescence boards' tests as the program's dialogs
// show them on the GUI thread: the spectrofluorometer's shutter question
// (a Yes/No box) and the PMT board's LED question (the modeless Operator
// Input window), each answered by a click and kept as a picture.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/boards/usb_pmt_controller.h"
#include "hardware/QVHardware/fluorescence/glowmark_usb.h"
#include "hardware/support/gui_error_prompt.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fluorescence/glowmark_persona.h"
#include "hardware/testing/fluorescence/pmt_persona.h"
#include "hardware/testing/scratch_settings.h"
#include "platform/os/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/instrument_dialogs.h"
#include "platform/ui/message_box.h"

// Qt after the COM headers (its keywords are macros).
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "hardware/testing/gui/drive_while_working.h"

namespace {

namespace fs = std::filesystem;
using kestrola::com::Variant;
using namespace std::chrono_literals;

const fs::path kPictures = fs::path(KESTROLA_FLUORESCENCE_PICTURES);

// The widget draws itself into the image, so no real screen is needed. The save's result is
// dropped; the tests check for the file at their end.
void picture(QWidget* widget, const char* name) {
    fs::create_directories(kPictures);
    widget->grab().save(QString::fromStdString((kPictures / name).string()));
}

// Call this on the GUI thread, as it reads widgets. A null name accepts whatever top-level window
// is visible; a null result is normal between two questions, and the drive callbacks then return
// and look again on their next call.
QWidget* shown(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && (!name || widget->objectName() == QLatin1String(name))) return widget;
    return nullptr;
}

// Routes the hardware code's prompts to real Qt dialogs for one test. The controller's test runs
// on a second thread and asks through prompt_, which passes the question to the GUI thread, where
// the drive callback clicks the answer that the waiting thread needs to go on.
class FluorescenceDialogsTest : public kestrola::hw::testing::ScratchSettingsTest {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        kestrola::ui::ensureApplication();
        // The boxes are shown even on the offscreen platform.
        kestrola::ui::setHeadless(false);
        kestrola::os::installClockForTests(&clock_);
        // The two kinds of question answer differently: ask blocks in the message box and returns
        // the pressed button's code, while showOperator opens a modeless window whose answer
        // arrives later through the callback.
        QVPromptDialogs dialogs;
        dialogs.ask = [](const QVPromptRequest& request) {
            return kestrola::ui::MessageBoxW(0, request.text.c_str(), request.caption.c_str(), request.boxType);
        };
        dialogs.showOperator = [](uint64_t id, const QVOperatorInputRequest& request,
                                  std::function<void(int32_t)> answer) {
            // The request's fields are handed over by position, so their order here must match
            // what the window expects.
            kestrola::ui::ShowOperatorInputWindow(
                id,
                {request.board, request.test, request.instruction, request.buttonsEnabled,
                 request.redoEnabled, request.redoCaption, request.closeAnswers},
                std::move(answer));
        };
        dialogs.hideOperator = [](uint64_t id) { kestrola::ui::HideOperatorInputWindow(id); };
        prompt_ = std::make_unique<CQVGuiErrorPrompt>(
            std::move(dialogs),
            QVGuiThreadLinks{[] { return kestrola::ui::isGuiThread(); },
                             [](std::function<void()> task) {
                                 // The queued call puts the task into the application's event loop
                                 // and returns before it has run, so widgets are touched on the
                                 // GUI thread.
                                 QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
                             },
                             [] { return false; }});
        QVSetErrorPrompt(prompt_.get());
    }
    void TearDown() override {
        // The registered pointer is withdrawn before the prompt behind it is destroyed. The clock,
        // too, is uninstalled while clock_ still exists.
        QVSetErrorPrompt(nullptr);
        prompt_.reset();
        kestrola::ui::setHeadless(true);
        // Windows left open by a failed test are closed here, or shown() could find them in the
        // next test.
        for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
        QApplication::processEvents();
        kestrola::os::installClockForTests(nullptr);
        ScratchSettingsTest::TearDown();
    }
    // Runs `test` on an instrument thread while `drive` acts on the GUI thread.
    void run(const std::function<void()>& test, const std::function<void()>& drive) {
        kestrola::hw::testing::driveWhileWorking(test, drive, 30s);
    }
    template <class Controller>
    std::unique_ptr<Controller> make(uint16_t productId) {
        kestrola::hw::installUsbBackend(usb_.backend());
        port_ = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        // The port string carries the product id in decimal: 0x0404 gives "USB:,1028,".
        const std::string id = std::to_string(productId);
        EXPECT_EQ(port_->Create(Variant(u"USB:," + std::u16string(id.begin(), id.end()) + u",")), S_OK);
        qvstream stream;
        // The stream is given a raw pointer. The fixture's port_ keeps the connection alive beyond
        // the controller, which is local to the test.
        stream.SetCommInterface(port_.get());
        return std::make_unique<Controller>(stream);
    }

    // A fast clock that still waits (the prompt waits for the GUI thread on it).
    kestrola::os::SteadyClock clock_{1000.0};
    kestrola::hw::testing::FakeUsb usb_;
    kestrola::com::ComPtr<kestrola::hw::CICommunications> port_;
    std::unique_ptr<CQVGuiErrorPrompt> prompt_;
};

TEST_F(FluorescenceDialogsTest, TheShutterQuestionIsAYesNoBoxOnTheGuiThread) {
    auto board = usb_.addLibraryBoard(0x0404, u"GM1");
    kestrola::hw::testing::GlowmarkPersona persona(board);
    auto glowmark = make<CQVGlowmarkUSB>(0x0404);
    int questions = 0;
    HRESULT result = E_FAIL;
    run([&] { result = glowmark->TestShutters(); },
        [&] {
            // The cast gives null both when nothing is visible and when the window found is not a
            // message box.
            auto* box = qobject_cast<QMessageBox*>(shown(nullptr));
            if (!box) return;
            if (questions++ == 0) {
                EXPECT_EQ(box->text(), QStringLiteral("Is the Excitation Shutter Open"));
                EXPECT_EQ(box->windowTitle(), QStringLiteral("Diagnostics Shutter Message"));
                picture(box, "glowmark_shutter_question.png");
            }
            // Button labels can carry an ampersand for the keyboard shortcut, as in "&Yes", so it
            // is removed before comparing.
            for (QAbstractButton* button : box->buttons())
                if (button->text().remove(QLatin1Char('&')) == QStringLiteral("Yes")) button->click();
        });
    EXPECT_EQ(questions, 4);
    EXPECT_EQ(result, S_OK);
    EXPECT_TRUE(fs::exists(kPictures / "glowmark_shutter_question.png"));
}

TEST_F(FluorescenceDialogsTest, TheLedQuestionIsTheModelessOperatorInputWhileTheLedFlashes) {
    auto board = usb_.addLibraryBoard(0x0400, u"PMT1");
    kestrola::hw::testing::PmtPersona persona(board);
    auto pmt = make<CQVUSBPMTCtrlr>(0x0400);
    int answered = 0;
    HRESULT result = E_FAIL;
    run([&] { result = pmt->TestLEDs(); },
        [&] {
            QWidget* dialog = shown("operatorInput");
            // The persona counts LED writes as a running total, so the limit rises with the
            // answers: 4 writes before the first click, 8 before the second, 16 before the fourth.
            // A click therefore waits until the flashing has gone on.
            if (!dialog || persona.LedWrites() < 4 * (answered + 1)) return;
            if (answered == 0) picture(dialog, "pmt_led_dialog.png");
            auto* passed = dialog->findChild<QPushButton*>(QStringLiteral("passed"));
            // A failed assertion leaves this callback alone, not the test body.
            ASSERT_NE(passed, nullptr);
            ++answered;
            passed->click();
        });
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(result, S_OK);
    EXPECT_TRUE(fs::exists(kPictures / "pmt_led_dialog.png"));
}

// An operator who closes the window of one LED fails that LED, and the
// other LEDs are still asked about.
TEST_F(FluorescenceDialogsTest, ClosingTheLedQuestionFailsThatLedAndTheOthersAreStillAsked) {
    auto board = usb_.addLibraryBoard(0x0400, u"PMT1");
    kestrola::hw::testing::PmtPersona persona(board);
    auto pmt = make<CQVUSBPMTCtrlr>(0x0400);
    int answered = 0, idle = 0;
    bool aborted = false;
    // Starts as success, so the E_FAIL expected below has to come from TestLEDs.
    HRESULT result = S_OK;
    run([&] { result = pmt->TestLEDs(); },
        [&] {
            QWidget* dialog = shown("operatorInput");
            if (!dialog) {
                // Unanswered, the LED would flash for ever: end it.
                if (answered > 0 && ++idle > 500 && !aborted) aborted = SUCCEEDED(pmt->Abort());
                return;
            }
            // A visible dialog resets the count, so Abort needs more than 500 calls in a row
            // without one.
            idle = 0;
            if (persona.LedWrites() < 4 * (answered + 1)) return;
            ++answered;
            // The second question is closed and the other three are passed, so a single refusal
            // has to decide the result.
            if (answered == 2)
                dialog->close();
            else
                dialog->findChild<QPushButton*>(QStringLiteral("passed"))->click();
        });
    EXPECT_FALSE(aborted) << "the closed question was never answered";
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(persona.Leds(), 0xFE);
}

}  // namespace
