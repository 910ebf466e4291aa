// The device wizard's dialog form on the offscreen platform: a fixed text
// with a caption stands in a row like a field, its caption beside it; a
// refused field takes the focus back with its text selected; a dialog with
// OK alone is cancelled by Escape and its close box.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

WizardControl Control(int32_t id, const char16_t* kind, const char16_t* text,
                      const char16_t* label = u"") {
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

// Shows an "ok" dialog of `controls`, hands it to `look` once it is up, then
// closes it; the answer of the run. Leaving the field `refused` keeps the
// focus in it, as a form does with a field it refuses.
int32_t ShowOkDialog(const char16_t* caption, std::vector<WizardControl> controls,
                     const std::function<void(QDialog&)>& look,
                     const std::u16string& refused = {}) {
    kestrola::ui::testing::ensureApp();
    WizardContent content;
    content.state.kind = u"ok";
    content.state.caption = caption;
    content.state.controls = std::move(controls);
    content.act = [&content, refused](const std::u16string& action,
                                      const std::u16string& argument) {
        WizardState state = content.state;
        state.ended = action == u"ok" || action == u"cancel";
        state.result = 1;
        if (!refused.empty() && action == u"leave" && argument == refused)
            state.focus = std::stoi(std::string(refused.begin(), refused.end()));
        return state;
    };
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        look(*dialog);
        dialog->done(QDialog::Accepted);
    });
    return RunWizard(content);
}

TEST(WizardFormTest, AFixedTextWithACaptionStandsBesideItsCaption) {
    QString syringe, syringeCaption, capacityCaption, unitCaption;
    const auto look = [&](QDialog& dialog) {
        auto* number = dialog.findChild<QLabel*>(QStringLiteral("wizardControl345"));
        ASSERT_NE(number, nullptr);
        syringe = number->text();
        syringeCaption = CaptionOf(number);
        capacityCaption = CaptionOf(dialog.findChild<QWidget*>(QStringLiteral("wizardControl355")));
        unitCaption = CaptionOf(dialog.findChild<QWidget*>(QStringLiteral("wizardControl-1")));
    };
    EXPECT_EQ(
        ShowOkDialog(
            u"Titrator",
            {Control(337, u"group", u"Left Syringe"), Control(345, u"static", u"1", u"Syringe:"),
             Control(355, u"edit", u"1", u"Capacity:"), Control(-1, u"static", u"sec / stroke")},
            look),
        1);
    EXPECT_EQ(syringe, QStringLiteral("1"));
    EXPECT_EQ(syringeCaption, QStringLiteral("Syringe:"));
    EXPECT_EQ(capacityCaption, QStringLiteral("Capacity:"));
    EXPECT_EQ(unitCaption, QStringLiteral("(spans the row)"));
}

// A field the form refuses as it is left takes the focus back with its
// whole text selected, to be typed over.
TEST(WizardFormTest, ARefusedFieldTakesTheFocusBackWithItsTextSelected) {
    QString before, after;
    bool focused = false;
    const auto look = [&](QDialog& dialog) {
        auto* refused = dialog.findChild<QLineEdit*>(QStringLiteral("wizardControl232"));
        ASSERT_NE(refused, nullptr);
        before = refused->selectedText();
        Q_EMIT refused->editingFinished();
        after = refused->selectedText();
        focused = dialog.focusWidget() == refused;
    };
    EXPECT_EQ(ShowOkDialog(u"Monochromator",
                           {Control(238, u"edit", u"1200", u"grooves/mm"),
                            Control(232, u"edit", u"0.5", u"grooves/mm")},
                           look, u"232"),
              1);
    EXPECT_EQ(before, QString()) << "nothing selected before it was refused";
    EXPECT_TRUE(focused);
    EXPECT_EQ(after, QStringLiteral("0.5"));
}

// A dialog with OK alone, closed with Escape or its close box, is cancelled,
// not confirmed: what it holds is not taken.
TEST(WizardFormTest, ClosingADialogWithOkAloneCancelsIt) {
    kestrola::ui::testing::ensureApp();
    std::vector<std::u16string> actions;
    WizardContent content;
    content.state.kind = u"ok";
    content.state.caption = u"Device Configuration";
    content.state.controls = {Control(426, u"edit", u"2400", u"Number of steps / rev:")};
    content.act = [&](const std::u16string& action, const std::u16string&) {
        actions.push_back(action);
        WizardState state = content.state;
        state.ended = action == u"cancel";
        state.result = 2;
        return state;
    };
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->reject();  // what Escape and the close box do
    });
    EXPECT_EQ(RunWizard(content), 2);
    EXPECT_EQ(actions, (std::vector<std::u16string>{u"cancel"}));
}

}  // namespace
