// A refused start of a protected installation: found among the questions of
// the headless prompt, and shown in an error box only where a person sees it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "app/program/start_refusal.h"
#include "platform/ui/application.h"

namespace {

namespace fs = std::filesystem;

const std::u16string kRefusal =
    u"This installation runs in protected mode, but its user-rights module could not be "
    u"loaded.\nThe program does not start. Ask the administrator to repair the installation.";

VQPromptRequest Question(const std::u16string& text) {
    VQPromptRequest request;
    request.text = text;
    request.title = u"Kestrola";
    return request;
}

// One variable set or removed for the test's length.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_Name(name) {
        if (const char* was = std::getenv(name)) m_Was = was;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (m_Was)
            ::setenv(m_Name, m_Was->c_str(), 1);
        else
            ::unsetenv(m_Name);
    }

private:
    const char* m_Name;
    std::optional<std::string> m_Was;
};

}  // namespace

TEST(StartRefusalTest, TheRefusalIsFoundAmongTheStartUpQuestions) {
    struct Case {
        const char* what;
        std::vector<VQPromptRequest> asked;
        std::u16string expected;
    };
    const Case cases[] = {
        {"nothing asked", {}, u""},
        {"other questions only", {Question(u"Registry settings were reset.")}, u""},
        {"refusal after a notice",
         {Question(u"Registry settings were reset."), Question(kRefusal)},
         kRefusal},
        {"protected mode named elsewhere", {Question(u"Start in protected mode?")}, u""},
    };
    for (const Case& c : cases) EXPECT_EQ(VQStartRefusalText(c.asked), c.expected) << c.what;
}

// Without a display, and on the offscreen platform, the refusal stays on
// standard error and in the log: no box, and no toolkit that aborts.
TEST(StartRefusalTest, NoBoxWithoutADisplay) {
    {
        ScopedVariable platform("QT_QPA_PLATFORM", nullptr);
        ScopedVariable x("DISPLAY", nullptr);
        ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
        EXPECT_FALSE(VQShowStartRefusal(kRefusal));
    }
    ScopedVariable platform("QT_QPA_PLATFORM", "offscreen");
    ScopedVariable x("DISPLAY", ":99");
    EXPECT_FALSE(VQShowStartRefusal(kRefusal));
    EXPECT_FALSE(VQShowStartRefusal(u""));
}

// The box as a person sees it, answered with its OK.
TEST(StartRefusalTest, TheBoxShowsTheReasonAsAnError) {
    kestrola::ui::ensureApplication();
    kestrola::ui::setHeadless(false);
    QString text, title, button;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int tries = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (++tries > 2000) {
                driver.stop();
                ADD_FAILURE() << "no message box";
            }
            return;
        }
        driver.stop();
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        const auto buttons = box->buttons();
        if (buttons.size() == 1) button = buttons.front()->text();
        const fs::path file = fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "start_refusal.png";
        box->grab().save(QString::fromStdString(file.string()));
        std::printf("picture: %s\n", file.string().c_str());
        if (!buttons.isEmpty()) buttons.front()->click();
    });
    driver.start(5);
    VQStartRefusalBox(kRefusal);
    kestrola::ui::setHeadless(true);
    EXPECT_EQ(text.toStdU16String(), kRefusal);
    EXPECT_EQ(title, QStringLiteral("Kestrola"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(button, QStringLiteral("OK"));
}
