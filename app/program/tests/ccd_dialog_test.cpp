// The CCD detector's configuration dialog, asked for from an instrument
// thread through the hardware prompt and served on the GUI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>

#include "app/program/tests/prompt_dialog_driver.h"
#include "platform/ui/application.h"
#include "platform/ui/file_dialog.h"

namespace {

namespace fs = std::filesystem;
using prompt_dialog_testing::click;
using prompt_dialog_testing::shown;

// Runs the detector's configuration and address dialogs through the same prompt the hardware code
// uses and checks what each hands back. A request carries the starting texts and an act callback;
// the dialog reports its fields and its OK through that callback, while the prompt returns 1 for
// OK and 2 for Cancel. Each test opens the dialog inside ask, and a second callable finds it and
// queues the operator's input.
const fs::path kPictures = fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "hardware_dialogs";

// A USB detector as the CCD component's model opens it.
QVComponentDialogRequest usbDetector(std::map<std::u16string, std::u16string>* fields, bool* ok) {
    // The two pointers are stored in act and written while the dialog runs, so both targets must
    // outlive the request.
    QVComponentDialogRequest request;
    request.name = u"QVCCD.Configuration";
    request.texts = {{u"caption", u"CCD Configuration Dialog [Component Ver: 3.8.1.12]"},
                     {u"mode", u"***Emulating Hardware***"},
                     {u"commType", u"USB"},
                     {u"portLabel", u"Prod Id:"},
                     {u"port", u"4660"},
                     {u"deviceName", u"usb0"},
                     {u"prefix", u"QV"},
                     {u"controllerType", u"Minivex"},
                     {u"name", u"Detector A"},
                     {u"uniqueId", u"CCD1"},
                     {u"supportFolder", u"/opt/ccd/tables"},
                     {u"override", u"0"},
                     {u"targetTemperature", u"-1"},
                     {u"logEnabled", u"1"},
                     {u"logLevel", u"2"},
                     {u"linearization", u"1"},
                     {u"c0", u"0"}, {u"c1", u"1"}, {u"c2", u"0"}, {u"c3", u"0"}, {u"c4", u"0"},
                     {u"centerPixel", u"512"}};
    request.act = [fields, ok](const std::u16string& action, const std::u16string& argument) {
        if (action == u"field") {
            // A field arrives as name=value and is split at the first equals sign, so a value may
            // contain more of them. For "name=Detector B" the sign is at 4: the key is "name" and
            // the value starts at 5.
            const size_t equals = argument.find(u'=');
            (*fields)[argument.substr(0, equals)] = argument.substr(equals + 1);
        } else if (action == u"OK") {
            *ok = true;
        }
        // An empty reply means no objection; the address dialog below shows what a non-empty one
        // does.
        return std::u16string();
    };
    return request;
}

class CcdDialogTest : public prompt_dialog_testing::PromptDialogTest {
protected:
    // The preset folder answer is shared by the whole process. It is cleared here so that a later
    // test does not receive a folder it never set.
    void TearDown() override {
        kestrola::ui::setFolderDialogAnswerForTests(std::nullopt);
        PromptDialogTest::TearDown();
    }
};

// Checks the layout first, then edits three settings and presses OK. Fields that were changed and
// one that was left alone are compared, since OK hands back more than the edits.
TEST_F(CcdDialogTest, AUsbDetectorShowsItsProductIdAndOkHandsBackTheFields) {
    std::map<std::u16string, std::u16string> fields;
    bool ok = false;
    // Must be set before the browse button is clicked: the click then takes this folder and no
    // real folder dialog waits for a user.
    kestrola::ui::setFolderDialogAnswerForTests(u"/srv/ccd/tables");
    int step = 0;
    int32_t result = -7;
    ask([&] { result = QVErrorPrompt().RunComponentDialog(usbDetector(&fields, &ok)); },
        [&] {
            QWidget* dialog = shown("ccdConfiguration");
            // Null until the dialog is up; step keeps later rounds from queuing the input a second
            // time.
            if (!dialog || step > 0) return;
            step = 1;
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("CCD Configuration Dialog [Component Ver: 3.8.1.12]"));
            EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("portLabel"))->text(), QStringLiteral("Prod Id:"));
            EXPECT_TRUE(dialog->findChild<QLineEdit*>(QStringLiteral("prefix"))->isVisible());
            // The request has override at 0, and the temperature field is disabled; linearization
            // is 1, and the coefficient fields can be edited.
            EXPECT_FALSE(dialog->findChild<QLineEdit*>(QStringLiteral("targetTemperature"))->isEnabled());
            EXPECT_TRUE(dialog->findChild<QLineEdit*>(QStringLiteral("c2"))->isEnabled());
            // Each logging level shows whole in the closed list.
            auto* level = dialog->findChild<QComboBox*>(QStringLiteral("logLevel"));
            QStyleOptionComboBox box;
            box.initFrom(level);
            // Asks the style for the text area alone, without the arrow. Measuring against the
            // width of the whole box would pass texts that the arrow cuts off.
            const QRect field = level->style()->subControlRect(QStyle::CC_ComboBox, &box,
                                                               QStyle::SC_ComboBoxEditField, level);
            for (int i = 0; i < level->count(); ++i)
                EXPECT_LE(level->fontMetrics().horizontalAdvance(level->itemText(i)), field.width())
                    << level->itemText(i).toStdString();
            // Each coefficient's label shows its whole text ("1st Order", not "1st").
            for (const char* name : {"c0Label", "c1Label", "c2Label", "c3Label", "c4Label"}) {
                const auto* order = dialog->findChild<QLabel*>(QString::fromLatin1(name));
                ASSERT_NE(order, nullptr) << name;
                // Wraps the text at the label's real width, with a height of 1000 that leaves room
                // for extra lines. Too great a width then means a single word does not fit; too
                // great a height means the wrapped lines do not.
                const QRect needed = QFontMetrics(order->font()).boundingRect(
                    QRect(0, 0, order->width(), 1000), Qt::TextWordWrap, order->text());
                EXPECT_LE(needed.width(), order->width()) << name;
                EXPECT_LE(needed.height(), order->height()) << name;
            }
            fs::create_directories(kPictures);
            dialog->grab().save(QString::fromStdString((kPictures / "ccd_config_dialog.png").string()));
            // OK has to be the last click, because it ends the dialog and the edits before it
            // would otherwise be lost.
            QTimer::singleShot(0, dialog, [dialog] {
                dialog->findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("Detector B"));
                click(dialog->findChild<QWidget*>(QStringLiteral("browse")));
                click(dialog->findChild<QRadioButton*>(QStringLiteral("gpib")));
                click(dialog->findChild<QPushButton*>(QStringLiteral("ok")));
            });
        });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(fields[u"name"], u"Detector B");
    EXPECT_EQ(fields[u"commType"], u"GPIB");
    EXPECT_EQ(fields[u"supportFolder"], u"/srv/ccd/tables");
    // Level 2 came in with the request and was not touched, so it shows that unchanged fields are
    // handed back too. A missing field would read as an empty text and fail.
    EXPECT_EQ(fields[u"logLevel"], u"2");
}

// Cancel returns 2 and reports neither a field nor an OK, so the caller's settings stay as they
// were.
TEST_F(CcdDialogTest, CancelHandsBackNothing) {
    std::map<std::u16string, std::u16string> fields;
    bool ok = false;
    int32_t result = -7;
    ask([&] { result = QVErrorPrompt().RunComponentDialog(usbDetector(&fields, &ok)); },
        [&] {
            // No guard is needed here: a repeated round only queues one more Cancel, and calls
            // still waiting are dropped when the dialog is destroyed.
            if (QWidget* dialog = shown("ccdConfiguration"))
                QTimer::singleShot(0, dialog, [dialog] {
                    click(dialog->findChild<QPushButton*>(QStringLiteral("cancel")));
                });
        });
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(fields.empty());
}

}  // namespace

namespace {

// The callback decides whether OK closes the dialog: a non-empty reply is the problem and keeps it
// open, an empty one accepts the entry.
TEST_F(CcdDialogTest, TheAddressDialogKeepsAnInvalidAddressOpenAndTakesAValidOne) {
    std::vector<std::u16string> tried;
    QVComponentDialogRequest request;
    request.name = u"QVCCD.SetHardwareAddress";
    request.texts = {{u"current", u"No Entry Found"}, {u"new", u"No Entry Found"}, {u"problem", u""}};
    // Capturing by reference is enough, since tried is declared first and ask returns before the
    // test's variables go away.
    request.act = [&](const std::u16string& action, const std::u16string& argument) {
        if (action != u"OK") return std::u16string();
        tried.push_back(argument);
        return argument == u"10.0.0.7" ? std::u16string() : std::u16string(u"INVALID IP ADDRESS");
    };
    int step = 0;
    int32_t result = -7;
    ask([&] { result = QVErrorPrompt().RunComponentDialog(request); },
        [&] {
            QWidget* dialog = shown("setHardwareAddress");
            if (!dialog || step > 0) return;
            step = 1;
            fs::create_directories(kPictures);
            dialog->grab().save(QString::fromStdString((kPictures / "ccd_address_dialog.png").string()));
            QTimer::singleShot(0, dialog, [dialog] {
                // The first OK sends the starting text, which is refused. The next lines work only
                // because the dialog is still open; the second OK then closes it.
                click(dialog->findChild<QPushButton*>(QStringLiteral("ok")));
                dialog->findChild<QLineEdit*>(QStringLiteral("new"))->setText(QStringLiteral("10.0.0.7"));
                click(dialog->findChild<QPushButton*>(QStringLiteral("ok")));
            });
        });
    EXPECT_EQ(result, 1);
    // Compares the whole list, so a skipped, repeated or reordered attempt fails the test, not
    // just a wrong final address.
    EXPECT_EQ(tried, (std::vector<std::u16string>{u"No Entry Found", u"10.0.0.7"}));
}

}  // namespace

