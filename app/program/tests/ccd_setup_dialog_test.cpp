// The CCD detector's "CCD Setup" test window over an emulated CCD, served
// through the hardware prompt and driven on the GUI thread.
// The component's headers come before Qt's (Qt's "slots" keyword).
#include "hardware/QVCCD/ccd_setup_dialog.h"
#include "hardware/QVCCD/tests/ccd_test_support.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/program/tests/prompt_dialog_driver.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using prompt_dialog_testing::click;
using prompt_dialog_testing::shown;

const fs::path kPictures = fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "hardware_dialogs";

class CcdSetupDialogTest : public prompt_dialog_testing::PromptDialogTest {};

}  // namespace

namespace {

// The setup window over an emulated CCD: a scan and then an image acquired
// with "Acquire" and drawn.
TEST_F(CcdSetupDialogTest, TheSetupWindowDrawsAnEmulatedScanAndImage) {
    namespace os = kestrola::os;
    const fs::path scratch = fs::temp_directory_path() / "ccd-setup-dialog";
    kestrola::com::ClassRegistry::instance().resetForTests();
    os::setInstallRoot(scratch / "install");
    os::resetRegistryForTests(scratch / "user", scratch / "no-manifest");
    ccd_testing::RegisterCcdComponent();
    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVCCDReqd> ccd;
    ASSERT_EQ(kestrola::com::createInstance(u"QVCCD.QVMCD", &ccd), S_OK);
    ASSERT_EQ(ccd->Initialize(kestrola::com::Variant::missing(), kestrola::com::Variant(true),
                              kestrola::com::Variant::missing()),
              S_OK);
    auto* object = dynamic_cast<QVCCDLib::CQVMCD*>(ccd.get());
    ASSERT_NE(object, nullptr);
    CQVCCDSetupModel model(*object->CurrentEngine());
    const QVComponentDialogRequest request = model.Request();

    int step = 0;
    // The component's events travel through this (the GUI) thread: the
    // dialog runs here and a timer drives it from inside its loop.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* dialog = shown("ccdSetup");
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the setup window was left open";
            if (dialog) dialog->close();
            return;
        }
        if (!dialog) return;
        auto* min = dialog->findChild<QLineEdit*>(QStringLiteral("min"));
        if (step == 0) {
            step = 1;
            dialog->findChild<QLineEdit*>(QStringLiteral("xSize"))->setText(QStringLiteral("400"));
            click(dialog->findChild<QPushButton*>(QStringLiteral("acquire")));
        } else if (step == 1 && !min->text().isEmpty()) {
            step = 2;
            fs::create_directories(kPictures);
            dialog->grab().save(QString::fromStdString((kPictures / "ccd_setup_dialog.png").string()));
            min->clear();
            dialog->findChild<QLineEdit*>(QStringLiteral("ySize"))->setText(QStringLiteral("100"));
            dialog->findChild<QLineEdit*>(QStringLiteral("yBin"))->setText(QStringLiteral("2"));
            click(dialog->findChild<QRadioButton*>(QStringLiteral("image")));
            click(dialog->findChild<QPushButton*>(QStringLiteral("acquire")));
        } else if (step == 2 && !min->text().isEmpty()) {
            step = 3;
            dialog->grab().save(QString::fromStdString((kPictures / "ccd_setup_dialog_image.png").string()));
            click(dialog->findChild<QPushButton*>(QStringLiteral("ok")));
        }
    });
    driver.start(10);
    const int32_t result = QVErrorPrompt().RunComponentDialog(request);
    driver.stop();
    EXPECT_EQ(step, 3);
    EXPECT_EQ(result, 1);
    ccd->Uninitialize();
    ccd.reset();
    kestrola::com::ClassRegistry::instance().resetForTests();
    os::resetFolderMapForTests();
    fs::remove_all(scratch);
}

}  // namespace
