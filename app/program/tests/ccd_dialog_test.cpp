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
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/program/hardware_prompt.h"
#include "platform/ui/application.h"
#include "platform/ui/file_dialog.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kPictures = fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "hardware_dialogs";

void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    const QPointF local(widget->rect().center()), global(widget->mapToGlobal(widget->rect().center()));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

QWidget* shown(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(name) && widget->isVisible()) return widget;
    return nullptr;
}

// A USB detector as the CCD component's model opens it.
QVComponentDialogRequest usbDetector(std::map<std::u16string, std::u16string>* fields, bool* ok) {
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
            const size_t equals = argument.find(u'=');
            (*fields)[argument.substr(0, equals)] = argument.substr(equals + 1);
        } else if (action == u"OK") {
            *ok = true;
        }
        return std::u16string();
    };
    return request;
}

class CcdDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        kestrola::ui::ensureApplication();
        prompt = VQMakeHardwarePrompt({[] { return kestrola::ui::isGuiThread(); },
                                       [](std::function<void()> task) {
                                           QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
                                       },
                                       [] { return false; }});
        QVSetErrorPrompt(prompt.get());
    }
    void TearDown() override {
        QVSetErrorPrompt(nullptr);
        prompt.reset();
        kestrola::ui::setFolderDialogAnswerForTests(std::nullopt);
    }
    // Runs `question` on an instrument thread while `drive` acts on the GUI
    // thread until the question returns.
    void ask(const std::function<void()>& question, const std::function<void()>& drive) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            question();
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (std::chrono::steady_clock::now() < deadline) {
                drive();
                return;
            }
            ADD_FAILURE() << "dialogs left open";
            for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
        });
        driver.start(10);
        while (!done) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(1ms);
        }
        driver.stop();
        worker.join();
        QApplication::processEvents();
    }
    std::unique_ptr<CQVGuiErrorPrompt> prompt;
};

TEST_F(CcdDialogTest, AUsbDetectorShowsItsProductIdAndOkHandsBackTheFields) {
    std::map<std::u16string, std::u16string> fields;
    bool ok = false;
    kestrola::ui::setFolderDialogAnswerForTests(u"/srv/ccd/tables");
    int step = 0;
    int32_t result = -7;
    ask([&] { result = QVErrorPrompt().RunComponentDialog(usbDetector(&fields, &ok)); },
        [&] {
            QWidget* dialog = shown("ccdConfiguration");
            if (!dialog || step > 0) return;
            step = 1;
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("CCD Configuration Dialog [Component Ver: 3.8.1.12]"));
            EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("portLabel"))->text(), QStringLiteral("Prod Id:"));
            EXPECT_TRUE(dialog->findChild<QLineEdit*>(QStringLiteral("prefix"))->isVisible());
            EXPECT_FALSE(dialog->findChild<QLineEdit*>(QStringLiteral("targetTemperature"))->isEnabled());
            EXPECT_TRUE(dialog->findChild<QLineEdit*>(QStringLiteral("c2"))->isEnabled());
            fs::create_directories(kPictures);
            dialog->grab().save(QString::fromStdString((kPictures / "ccd_config_dialog.png").string()));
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
    EXPECT_EQ(fields[u"logLevel"], u"2");
}

TEST_F(CcdDialogTest, CancelHandsBackNothing) {
    std::map<std::u16string, std::u16string> fields;
    bool ok = false;
    int32_t result = -7;
    ask([&] { result = QVErrorPrompt().RunComponentDialog(usbDetector(&fields, &ok)); },
        [&] {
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
