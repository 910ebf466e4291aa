// The accessory components' form dialog on the offscreen platform: an OK
// that the component refuses shows its message and keeps the dialog open
// with the fields as typed; an accepted OK closes it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "platform/ui/accessory_dialogs.h"
#include "platform/ui/tests/test_app.h"

namespace {

using namespace kestrola::ui;

QWidget* ShownForm() {
    return kestrola::ui::testing::shownDialog("accessoryForm");
}

QWidget* ShownMessage() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->isVisible() ? box : nullptr;
}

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
        portsAtOk.push_back(fields.at(u"Port"));
        if (fields.at(u"Port").empty())
            return AccessoryFormValues{{kAccessoryFormRefusal, u"Please enter an integer."}};
        return AccessoryFormValues();
    };
    QString message;
    bool openBehindMessage = false;
    QString portAfterMessage;
    kestrola::ui::testing::whenReady(ShownForm, [&](QWidget* form) {
        form->findChild<QLineEdit*>(QStringLiteral("Port"))->clear();
        QPointer<QWidget> dialog = form;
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

}  // namespace
