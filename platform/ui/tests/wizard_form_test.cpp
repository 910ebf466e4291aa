// The device wizard's dialog form on the offscreen platform: a fixed text
// with a caption stands in a row like a field, its caption beside it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "platform/ui/tests/test_app.h"
#include "platform/ui/wizard_dialogs.h"

namespace {

using namespace kestrola::ui;

WizardControl Control(int32_t id, const char16_t* kind, const char16_t* text, const char16_t* label = u"") {
    WizardControl control;
    control.id = id;
    control.kind = kind;
    control.text = text;
    control.label = label;
    return control;
}

// The grid cell beside a widget: the caption of its row.
QString CaptionOf(QWidget* widget) {
    auto* grid = qobject_cast<QGridLayout*>(widget->parentWidget()->layout());
    if (!grid) return {};
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(widget), &row, &column, &rows, &columns);
    if (column != 1) return QStringLiteral("(spans the row)");
    QLayoutItem* beside = grid->itemAtPosition(row, 0);
    auto* caption = beside ? qobject_cast<QLabel*>(beside->widget()) : nullptr;
    return caption ? caption->text() : QString();
}

TEST(WizardFormTest, AFixedTextWithACaptionStandsBesideItsCaption) {
    kestrola::ui::testing::ensureApp();
    WizardContent content;
    content.state.kind = u"ok";
    content.state.caption = u"Titrator";
    content.state.controls = {Control(337, u"group", u"Left Syringe"), Control(345, u"static", u"1", u"Syringe:"),
                              Control(355, u"edit", u"1", u"Capacity:"), Control(-1, u"static", u"sec / stroke")};
    content.act = [&content](const std::u16string& action, const std::u16string&) {
        WizardState state = content.state;
        state.ended = action == u"ok";
        state.result = 1;
        return state;
    };
    QString syringe, syringeCaption, capacityCaption, unitCaption;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* number = dialog->findChild<QLabel*>(QStringLiteral("wizardControl345"));
        ASSERT_NE(number, nullptr);
        syringe = number->text();
        syringeCaption = CaptionOf(number);
        capacityCaption = CaptionOf(dialog->findChild<QWidget*>(QStringLiteral("wizardControl355")));
        unitCaption = CaptionOf(dialog->findChild<QWidget*>(QStringLiteral("wizardControl-1")));
        dialog->done(QDialog::Accepted);
    });
    EXPECT_EQ(RunWizard(content), 1);
    EXPECT_EQ(syringe, QStringLiteral("1"));
    EXPECT_EQ(syringeCaption, QStringLiteral("Syringe:"));
    EXPECT_EQ(capacityCaption, QStringLiteral("Capacity:"));
    EXPECT_EQ(unitCaption, QStringLiteral("(spans the row)"));
}

// A field the form refuses as it is left takes the focus back with its
// whole text selected, to be typed over.
TEST(WizardFormTest, ARefusedFieldTakesTheFocusBackWithItsTextSelected) {
    kestrola::ui::testing::ensureApp();
    WizardContent content;
    content.state.kind = u"ok";
    content.state.caption = u"Monochromator";
    content.state.controls = {Control(238, u"edit", u"1200", u"grooves/mm"),
                              Control(232, u"edit", u"0.5", u"grooves/mm")};
    content.act = [&content](const std::u16string& action, const std::u16string& argument) {
        WizardState state = content.state;
        state.ended = action == u"ok";
        state.result = 1;
        if (action == u"leave" && argument == u"232") state.focus = 232;
        return state;
    };
    QString before, after;
    bool focused = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* refused = dialog->findChild<QLineEdit*>(QStringLiteral("wizardControl232"));
        ASSERT_NE(refused, nullptr);
        before = refused->selectedText();
        Q_EMIT refused->editingFinished();
        after = refused->selectedText();
        focused = dialog->focusWidget() == refused;
        dialog->done(QDialog::Accepted);
    });
    EXPECT_EQ(RunWizard(content), 1);
    EXPECT_EQ(before, QString()) << "nothing selected before it was refused";
    EXPECT_TRUE(focused);
    EXPECT_EQ(after, QStringLiteral("0.5"));
}

}  // namespace
