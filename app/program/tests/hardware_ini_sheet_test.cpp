// The HARDWARE.INI component's ten-page "Controller Configuration" sheet as
// the program draws it, asked from an instrument thread: a picture of each
// page, and Cancel writing nothing back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

// Before Qt, whose keyword macros would clash with member names.
#include "hardware/QVHardware/boards/hardware_ini.h"
#include "hardware/QVHardware/boards/ordavex_config.h"
#include "hardware/QVHardware/fluorescence/ashgrove_config.h"
#include "hardware/testing/scratch_settings.h"

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "app/program/hardware_prompt.h"
#include "hardware/testing/gui/drive_while_working.h"
#include "platform/ui/application.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a configuration sheet's modal call on an instrument thread while the GUI thread shows the
// dialog, takes its pictures and clicks Cancel. SetUp installs a prompt that hands dialog work to
// the GUI thread, and CancelledSheet drives one sheet through it and reports the sheet's result
// and page count. Each test then compares the component's state with what it held before. The
// installed prompt is a global raw pointer to the fixture's own object, so TearDown has to take it
// out before the fixture is destroyed.
class HardwareIniSheet : public kestrola::hw::testing::ScratchSettingsTest {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        kestrola::ui::ensureApplication();
        prompt_ = VQMakeHardwarePrompt({[] { return kestrola::ui::isGuiThread(); },
                                        [](std::function<void()> task) {
                                            // A queued call only enters the GUI thread's event
                                            // queue, so the dialog appears once that thread
                                            // processes events.
                                            QMetaObject::invokeMethod(qApp, std::move(task),
                                                                      Qt::QueuedConnection);
                                        },
                                        [] { return false; }});
        QVSetErrorPrompt(prompt_.get());
        fs::create_directories(pictures_);
    }
    void TearDown() override {
        QVSetErrorPrompt(nullptr);
        ScratchSettingsTest::TearDown();
    }

    struct SheetRun {
        // Differs from IDCANCEL, so a sheet that never delivers its result cannot pass for a
        // cancelled one.
        int32_t result = -7;
        int pages = 0;
    };
    // Runs `sheet` on an instrument thread as the controller asks it; once
    // the sheet is shown, `picture` takes its pictures and Cancel is clicked.
    SheetRun CancelledSheet(const std::function<int32_t()>& sheet,
                            const std::function<void(QWidget* dialog, QTabWidget* tabs)>& picture) {
        SheetRun run;
        // drive is called repeatedly, and this flag makes it serve the dialog once. It is set
        // before the checks, so a failing check is not reported again on the next call.
        bool handled = false;
        const auto drive = [&] {
            if (handled) return;
            QWidget* dialog = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == QLatin1String("controllerConfiguration") &&
                    widget->isVisible())
                    dialog = widget;
            if (!dialog) return;
            handled = true;
            auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("pages"));
            ASSERT_NE(tabs, nullptr);
            run.pages = tabs->count();
            picture(dialog, tabs);
            auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("cancel"));
            ASSERT_NE(cancel, nullptr);
            // The zero timer lets drive return before the click closes the dialog. With the button
            // as context, the click is dropped if the button is destroyed first.
            QTimer::singleShot(0, cancel, [cancel] { cancel->click(); });
        };
        kestrola::hw::testing::driveWhileWorking([&] { run.result = sheet(); }, drive, 30s);
        return run;
    }

    const fs::path pictures_ = fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "hardware_dialogs";
    std::unique_ptr<CQVGuiErrorPrompt> prompt_;
};

TEST_F(HardwareIniSheet, TenPagesArePicturedAndCancelWritesNothing) {
    CQVOrdavexConfig config(qvstream(), nullptr);
    QVHardwareIniModel& model = config.Model();
    model.chopper = 2;
    model.lifetime = 1;
    for (size_t i = 0; i < 8; ++i) {
        // Gives every entry its own values: i = 0 stores 1, 10, 0x20 and i = 7 stores 8, 10, 0x2E.
        // The gratings of each entry are 600, 1200 and 1800.
        model.monos[i] = {static_cast<int32_t>(i + 1), 10, 0x20 + 2 * static_cast<int32_t>(i), 0};
        model.modules[i] = 1;
        for (size_t g = 0; g < 3; ++g) model.gratings[i][g] = 600.0f * static_cast<float>(g + 1);
    }
    // model is a reference into config, so the later comparison needs this copy.
    const QVHardwareIniModel before = model;

    const SheetRun run = CancelledSheet([&] { return config.RunConfigurationSheet(); },
                                        [&](QWidget* dialog, QTabWidget* tabs) {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            // Lets the newly chosen page lay itself out before it is grabbed.
            QApplication::processEvents();
            const std::string name = "hardware_ini_page_" + std::to_string(i + 1) + ".png";
            dialog->grab().save(QString::fromStdString((pictures_ / name).string()));
        }
    });
    EXPECT_EQ(run.pages, 10);
    EXPECT_EQ(run.result, IDCANCEL);
    EXPECT_FALSE(fs::exists(CQVOrdavexConfig::LocalCopy("hardware.ini")));
    EXPECT_EQ(config.Model(), before);
    EXPECT_TRUE(fs::exists(pictures_ / "hardware_ini_page_10.png"));
}

TEST_F(HardwareIniSheet, TheAshgroveSheetIsPicturedAndCancelWritesNothing) {
    CQVAshgroveConfig config(qvstream(), nullptr);
    std::array<uint8_t, 57> block{};
    block[0] = 2;
    block[14] = 0x21;
    block[22] = 0x0D;
    block[31] = 0xA5;
    config.LoadBlock(block, 4, 1);

    const SheetRun run = CancelledSheet([&] { return config.RunConfigurationSheet(); },
                                        [&](QWidget* dialog, QTabWidget* tabs) {
        tabs->setCurrentIndex(1);
        QApplication::processEvents();
        dialog->grab().save(
            QString::fromStdString((pictures_ / "ashgrove_config_sheet.png").string()));
    });
    EXPECT_EQ(run.pages, 4);
    EXPECT_EQ(run.result, IDCANCEL);
    // Compares all 57 bytes, the zero ones included, so a change anywhere in the block shows.
    EXPECT_EQ(config.ConfigBlock(), block);
}

}  // namespace
