// The board tests' "Operator Input" window on the offscreen platform: the
// modal question lists its instruction a line an entry (leading blanks and
// empty lines dropped), the window left on screen shows it as one entry;
// "Redo Test" and the close box ask again, leaving the verdict alone; a
// relabelled third button answers a cancel.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "platform/ui/instrument_dialogs.h"
#include "platform/ui/tests/test_app.h"

namespace {

using namespace kestrola::ui;

const std::u16string kInstruction = u"Clock Test 1\n Expect: 400usec +/- 5usec\n\nExpect: 4.0KHz";

OperatorInputContent content() {
    return {u"Main Processor Board", u"Clock Test", kInstruction};
}

QStringList entries(QWidget* dialog) {
    QStringList out;
    const auto* list = dialog->findChild<QListWidget*>(QStringLiteral("instructions"));
    for (int i = 0; list && i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Runs the modal question; `act` gets the dialog once it is up, after its
// list has been read into `seen`.
int32_t ask(int32_t* verdict, QStringList* seen, std::function<void(QWidget*)> act) {
    kestrola::ui::testing::whenReady([] { return QApplication::activeModalWidget(); },
                                     [seen, act](QWidget* dialog) {
                                         *seen = entries(dialog);
                                         act(dialog);
                                     });
    return RunOperatorInput(content(), verdict);
}

TEST(OperatorInput, TheModalQuestionListsALineAnEntryAndAnswersWithItsButton) {
    kestrola::ui::testing::ensureApp();
    const QStringList lines = {QStringLiteral("Clock Test 1"), QStringLiteral("Expect: 400usec +/- 5usec"),
                               QStringLiteral("Expect: 4.0KHz")};
    struct Case {
        const char* press;  // null: the close box
        int32_t result, verdict;
    } cases[] = {{"passed", 1, 1}, {"failed", 1, 0}, {"redo", 2, -7}, {nullptr, 2, -7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press ? c.press : "close box");
        int32_t verdict = -7;
        QStringList seen;
        QString title;
        const int32_t result = ask(&verdict, &seen, [&title, press = c.press](QWidget* dialog) {
            title = dialog->findChild<QLabel*>(QStringLiteral("title"))->text();
            if (press)
                dialog->findChild<QPushButton*>(QString::fromUtf8(press))->click();
            else
                dialog->close();
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_EQ(seen, lines);
        EXPECT_EQ(title, QStringLiteral("Main Processor Board::Clock Test"));
    }
    // A text that starts with a line break stays whole.
    QStringList seen;
    OperatorInputContent leading = content();
    leading.instruction = u"\nExpect: 4.0KHz";
    kestrola::ui::testing::whenReady([] { return QApplication::activeModalWidget(); },
                                     [&seen](QWidget* dialog) {
                                         seen = entries(dialog);
                                         dialog->close();
                                     });
    EXPECT_EQ(RunOperatorInput(leading, nullptr), 2);
    EXPECT_EQ(seen, QStringList{QStringLiteral("\nExpect: 4.0KHz")});
}

TEST(OperatorInput, TheWindowLeftOnScreenShowsTheInstructionAsOneEntry) {
    kestrola::ui::testing::ensureApp();
    ShowOperatorInputWindow(7, content(), [](int32_t) {});
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("operatorInput") && w->isVisible()) window = w;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(entries(window), QStringList{QString::fromStdU16String(kInstruction)});
    HideOperatorInputWindow(7);
}

// The third button relabelled "Cancel" answers a cancel, neither verdict.
TEST(OperatorInput, ARelabelledThirdButtonAnswersACancel) {
    kestrola::ui::testing::ensureApp();
    OperatorInputContent cancellable = content();
    cancellable.redoCaption = u"Cancel";
    int32_t answered = 7;
    ShowOperatorInputWindow(8, cancellable, [&answered](int32_t verdict) { answered = verdict; });
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("operatorInput") && w->isVisible()) window = w;
    ASSERT_NE(window, nullptr);
    auto* redo = window->findChild<QPushButton*>(QStringLiteral("redo"));
    ASSERT_NE(redo, nullptr);
    EXPECT_EQ(redo->text(), QStringLiteral("Cancel"));
    redo->click();
    EXPECT_EQ(answered, kOperatorInputCancelled);
    HideOperatorInputWindow(8);
}

}  // namespace
