// The filter wheel's setup and configure windows carry the wheel's small
// icon, a picture of the install tree; a form that names none has none.
#include <gtest/gtest.h>

#include <string>

#include "hardware/QVFilterWheel/filter_wheel_dialogs.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"

#include <QIcon>
#include <QPushButton>
#include <QTimer>

#include "app/program/tests/prompt_dialog_driver.h"

namespace {

namespace os = kestrola::os;
using prompt_dialog_testing::shown;

class AccessoryIconTest : public prompt_dialog_testing::PromptDialogTest {
protected:
    void SetUp() override {
        PromptDialogTest::SetUp();
        // The prompt waits for its dialog on the process clock: a real one.
        os::installClockForTests(nullptr);
        os::setInstallRoot(KESTROLA_STAGE_DIR);
    }
    void TearDown() override {
        os::resetFolderMapForTests();
        PromptDialogTest::TearDown();
    }
    // Shows the form of `request`, notes whether it has an icon of its own,
    // and cancels it.
    bool ShownWithIcon(const QVComponentDialogRequest& request) {
        bool seen = false, icon = false;
        const auto drive = [&] {
            QWidget* form = shown("accessoryForm");
            if (!form || seen) return;
            seen = true;
            icon = form->testAttribute(Qt::WA_SetWindowIcon) && !form->windowIcon().isNull();
            for (auto* button : form->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Cancel"))
                    QTimer::singleShot(0, button, [button] { button->click(); });
        };
        ask([&] { QVErrorPrompt().RunComponentDialog(request); }, drive);
        EXPECT_TRUE(seen) << std::string(request.name.begin(), request.name.end());
        return icon;
    }
};

TEST_F(AccessoryIconTest, TheFilterWheelsWindowsShowItsSmallIcon) {
    // The requests are made before any device is read: no device is needed.
    CFilterWheelSetupDlg setup(nullptr);
    CFilterWheelConfigDlg configure(nullptr);
    EXPECT_TRUE(ShownWithIcon(setup.Request())) << "setup";
    EXPECT_TRUE(ShownWithIcon(configure.Request())) << "configure";

    QVComponentDialogRequest plain;
    plain.name = kQVFilterWheelConfigDialog;
    plain.texts[u"caption"] = u"Filter Wheel Configure";
    EXPECT_FALSE(ShownWithIcon(plain)) << "a form that names no icon";
    plain.texts[u"icon"] = u"NoSuchPicture.png";
    EXPECT_FALSE(ShownWithIcon(plain)) << "a picture the install tree does not hold";
}

}  // namespace
