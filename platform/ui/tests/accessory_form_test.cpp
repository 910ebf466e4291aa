// The accessory components' form dialog on the offscreen platform: an OK
// that the component refuses shows its message and keeps the dialog open
// with the fields as typed; an accepted OK closes it. A spin box acts on a
// step or a finished entry, never on each digit typed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "platform/ui/accessory_dialogs.h"
#include "platform/ui/component_windows.h"
#include "platform/ui/tests/test_app.h"

namespace {

using namespace kestrola::ui;

QWidget* ShownForm() {
    return kestrola::ui::testing::shownDialog("accessoryForm");
}

// A modal window of another kind and a hidden box both give null, so the callback below may cast
// its widget to QMessageBox without asking again.
QWidget* ShownMessage() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->isVisible() ? box : nullptr;
}

// RunAccessoryForm returns only after the form closes, so the clicks are queued beforehand as
// nested waits: the form, then the message, then the form again. The callbacks may hold the test's
// locals by reference because these outlive that call.
TEST(AccessoryFormTest, ARefusedOkShowsTheMessageAndKeepsTheDialogOpen) {
    kestrola::ui::testing::ensureApp();
    std::vector<std::u16string> portsAtOk;
    AccessoryFormContent content;
    content.caption = u"Laser";
    content.fields = {{u"Port", u"digits", u"Port:", u""}};
    content.values = {{u"Port", u"4"}};
    content.act = [&](const std::u16string& action, const std::u16string&, const std::u16string&,
                      const AccessoryFormValues& fields) {
        if (action != u"ok") return AccessoryFormValues();
        // Noted before the refusal, so the refused press counts too: the list ends as an empty
        // text and then 5.
        portsAtOk.push_back(fields.at(u"Port"));
        if (fields.at(u"Port").empty())
            return AccessoryFormValues{{kAccessoryFormRefusal, u"Please enter an integer."}};
        return AccessoryFormValues();
    };
    QString message;
    bool openBehindMessage = false;
    QString portAfterMessage;
    kestrola::ui::testing::whenReady(ShownForm, [&](QWidget* form) {
        // The form opens with 4; clearing it makes the first OK carry an empty port, which act
        // refuses.
        form->findChild<QLineEdit*>(QStringLiteral("Port"))->clear();
        // A QPointer turns null when its widget is destroyed, so the check behind the message
        // reads false instead of touching a dead dialog. It is captured by value, as this local
        // ends with the callback.
        QPointer<QWidget> dialog = form;
        // This wait is set before the click on OK below, since a modal message opened by that
        // click would hold the click back until it is closed.
        kestrola::ui::testing::whenReady(ShownMessage, [&, dialog](QWidget* box) {
            message = static_cast<QMessageBox*>(box)->text();
            openBehindMessage = dialog && dialog->isVisible();
            static_cast<QMessageBox*>(box)->accept();
            kestrola::ui::testing::whenReady(ShownForm, [&](QWidget* again) {
                auto* port = again->findChild<QLineEdit*>(QStringLiteral("Port"));
                portAfterMessage = port->text();
                port->setText(QStringLiteral("5"));
                again->findChild<QPushButton*>(QStringLiteral("ok"))->click();
            });
        });
        form->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
    EXPECT_EQ(RunAccessoryForm(content), 1);
    EXPECT_EQ(message, QStringLiteral("Please enter an integer."));
    EXPECT_TRUE(openBehindMessage);
    EXPECT_EQ(portAfterMessage, QString()) << "the typed field stays as it was";
    EXPECT_EQ(portsAtOk, (std::vector<std::u16string>{u"", u"5"}));
}

// Typing "12" over a wheel's position 3 asks for one step of 9 when the
// entry is finished, not for a move to 1 on the way.
TEST(AccessoryFormTest, ASpinBoxActsOnAFinishedEntryNotOnEachDigit) {
    kestrola::ui::testing::ensureApp();
    std::vector<std::u16string> deltas;
    AccessoryFormContent content;
    content.caption = u"Filter Wheel Setup";
    content.fields = {{u"Position", u"spin", u"Position", u"1|12"}};
    // act gets the difference, not the target: 12 typed over 3 is 12 - 3 = 9.
    content.values = {{u"Position", u"3"}};
    content.act = [&](const std::u16string& action, const std::u16string&, const std::u16string& value,
                      const AccessoryFormValues&) {
        if (action == u"spin") deltas.push_back(value);
        return AccessoryFormValues();
    };
    constexpr uint64_t kWindow = 0x5e7;
    // Returns with the form still open, so the test looks it up itself and can check between keys.
    ShowAccessoryForm(kWindow, content);
    QWidget* form = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("accessoryForm") && w->isVisible()) form = w;
    ASSERT_NE(form, nullptr);
    auto* spin = form->findChild<QSpinBox*>(QStringLiteral("Position"));
    ASSERT_NE(spin, nullptr);
    spin->setFocus();
    // With the 3 selected the first digit replaces it; without this the digits would join the old
    // number.
    spin->selectAll();
    const auto key = [spin](Qt::Key code, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        // sendEvent delivers at once, so the deltas can be read right after a key.
        QApplication::sendEvent(spin, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QApplication::sendEvent(spin, &release);
    };
    key(Qt::Key_1, QStringLiteral("1"));
    key(Qt::Key_2, QStringLiteral("2"));
    // Acting on the first digit would have noted 1 - 3 = -2 here.
    EXPECT_TRUE(deltas.empty()) << "a move for a digit typed";
    key(Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(deltas, std::vector<std::u16string>{u"9"});
    HideComponentWindow(kWindow);
}

}  // namespace
