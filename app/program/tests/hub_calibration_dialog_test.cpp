// The hub's monochromator calibration question as the program draws it,
// asked from an instrument thread: its picture, and OK taking the value.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "hardware/QVHardware/fluorescence/mono_calibration_request.h"
#include "hardware/support/error_prompt.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QValidator>

#include "app/program/hardware_prompt.h"
#include "hardware/testing/gui/drive_while_working.h"
#include "platform/ui/application.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program's prompt, set as the one instrument code asks through; it
// hands the questions to the GUI thread.
std::unique_ptr<CQVGuiErrorPrompt> InstallProgramPrompt() {
    kestrola::ui::ensureApplication();
    auto prompt = VQMakeHardwarePrompt({[] { return kestrola::ui::isGuiThread(); },
                                        [](std::function<void()> task) {
                                            QMetaObject::invokeMethod(qApp, std::move(task),
                                                                      Qt::QueuedConnection);
                                        },
                                        [] { return false; }});
    QVSetErrorPrompt(prompt.get());
    return prompt;
}

// The calibration question's window while it is shown, else null.
QWidget* ShownCalibrationDialog() {
    QWidget* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("hubMonoCalibration") && widget->isVisible())
            dialog = widget;
    return dialog;
}

TEST(HubCalibrationDialog, OkTakesTheIndicatorValue) {
    const auto prompt = InstallProgramPrompt();
    const fs::path pictures = fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "hardware_dialogs";
    fs::create_directories(pictures);

    int32_t value = 0;
    int32_t result = -7;
    bool pictured = false;
    const auto drive = [&] {
        QWidget* dialog = ShownCalibrationDialog();
        if (!dialog || pictured) return;
        pictured = true;
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("value"));
        ASSERT_NE(edit, nullptr);
        // The field takes digits only as they are typed.
        ASSERT_NE(edit->validator(), nullptr);
        for (QString typed : {QStringLiteral("5x"), QStringLiteral("-5"), QStringLiteral("5.")}) {
            int at = static_cast<int>(typed.size());
            EXPECT_EQ(edit->validator()->validate(typed, at), QValidator::Invalid)
                << typed.toStdString();
        }
        // It opens with the value the caller holds.
        EXPECT_EQ(edit->text(), QStringLiteral("0"));
        edit->setText(QStringLiteral("532"));
        dialog->grab().save(
            QString::fromStdString((pictures / "mono_calibration_dialog.png").string()));
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("ok"));
        ASSERT_NE(ok, nullptr);
        QTimer::singleShot(0, ok, [ok] { ok->click(); });
    };
    kestrola::hw::testing::driveWhileWorking(
        [&] { result = QVErrorPrompt().RunComponentDialog(QVMonoCalibrationRequest(&value)); },
        drive, 20s);
    QVSetErrorPrompt(nullptr);
    EXPECT_TRUE(pictured);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(value, 532);
    EXPECT_TRUE(fs::exists(pictures / "mono_calibration_dialog.png"));
}

// Escape, or closing the window from its system menu, ends the question
// without OK: the value is not taken.
TEST(HubCalibrationDialog, EscapeOrClosingEndsItWithoutTheValue) {
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "closed");
        const auto prompt = InstallProgramPrompt();
        int32_t value = -1;
        int32_t result = -7;
        bool ended = false;
        const auto drive = [&] {
            QWidget* dialog = ShownCalibrationDialog();
            if (!dialog || ended) return;
            ended = true;
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("value")))
                edit->setText(QStringLiteral("532"));
            QTimer::singleShot(0, dialog, [dialog, escape] {
                if (!escape) {
                    dialog->close();
                    return;
                }
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(dialog, &key);
            });
        };
        kestrola::hw::testing::driveWhileWorking(
            [&] { result = QVErrorPrompt().RunComponentDialog(QVMonoCalibrationRequest(&value)); },
            drive, 20s);
        QVSetErrorPrompt(nullptr);
        EXPECT_TRUE(ended);
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(value, -1);
    }
}

// A value past 2000 is refused with the range message and the question stays
// open; 2000 then closes it with that value.
TEST(HubCalibrationDialog, PastTheRangeItStaysOpen) {
    const auto prompt = InstallProgramPrompt();
    int32_t value = 0;
    int32_t result = -7;
    int step = 0;
    QString refusal;
    const auto click = [](QWidget* dialog, const QString& text) {
        dialog->findChild<QLineEdit*>(QStringLiteral("value"))->setText(text);
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("ok"));
        QTimer::singleShot(0, ok, [ok] { ok->click(); });
    };
    const auto drive = [&] {
        QWidget* dialog = ShownCalibrationDialog();
        if (!dialog) return;
        QMessageBox* box = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<QMessageBox*>(widget); shown && shown->isVisible())
                box = shown;
        if (step == 0) {
            click(dialog, QStringLiteral("2001"));
            step = 1;
        } else if (step == 1 && box) {
            refusal = box->text();
            box->accept();
            step = 2;
        } else if (step == 2 && !box) {
            click(dialog, QStringLiteral("2000"));
            step = 3;
        }
    };
    kestrola::hw::testing::driveWhileWorking(
        [&] { result = QVErrorPrompt().RunComponentDialog(QVMonoCalibrationRequest(&value)); },
        drive, 20s);
    QVSetErrorPrompt(nullptr);
    EXPECT_EQ(step, 3);
    EXPECT_EQ(refusal, QStringLiteral("Please enter an integer between 0 and 2000."));
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(value, 2000);
}

TEST(HubCalibrationDialog, TheValueIsAWholeNumberFrom0To2000) {
    int32_t value = -1;
    const QVComponentDialogRequest request = QVMonoCalibrationRequest(&value);
    // Not a number and out of range are refused with the framework's two
    // messages. A character beyond ASCII is no digit, whatever its low byte
    // reads as ("\u0131" and "\u0130" end in the bytes of "1" and "0").
    const std::u16string notANumber = u"Please enter an integer.";
    const std::u16string outOfRange = u"Please enter an integer between 0 and 2000.";
    const struct {
        const char16_t* values;
        const std::u16string& message;
    } refusals[] = {{u"value\t2001\n", outOfRange},
                    {u"value\t-1\n", outOfRange},
                    {u"value\t99999999999\n", notANumber},
                    {u"value\tabc\n", notANumber},
                    {u"", notANumber},
                    {u"value\t\u0131\n", notANumber},
                    {u"value\t5\u0130\n", notANumber}};
    for (const auto& refusal : refusals)
        EXPECT_EQ(request.act(u"ok", refusal.values), refusal.message)
            << std::u16string(refusal.values).size();
    EXPECT_EQ(value, -1);
    EXPECT_TRUE(request.act(u"ok", u"value\t2000\n").empty());
    EXPECT_EQ(value, 2000);
}

}  // namespace
