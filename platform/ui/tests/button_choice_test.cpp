// The button-choice question (the compact board's type, the power-supply
// model) on the offscreen platform: a watch that says the question is no
// longer wanted ends it with its closed value; a pressed button answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include "platform/ui/board_test_dialogs.h"
#include "platform/ui/tests/test_app.h"

namespace {

using namespace kestrola::ui;

ButtonChoiceContent question() {
    ButtonChoiceContent content;
    content.objectName = u"compactBoardType";
    content.caption = u"Compact CCD Board Type Selection";
    content.buttons = {{314, u"Version A"}, {316, u"Version C"}};
    content.closed = -1;
    return content;
}

TEST(ButtonChoice, AWatchThatNoLongerWantsTheAnswerEndsTheQuestion) {
    kestrola::ui::testing::ensureApp();
    ButtonChoiceContent content = question();
    int watched = 0;
    content.watchMs = 1;
    content.watch = [&watched] { return ++watched < 3; };
    EXPECT_EQ(RunButtonChoice(content), -1);
    EXPECT_EQ(watched, 3);
}

TEST(ButtonChoice, APressedButtonAnswersWhileTheWatchHolds) {
    kestrola::ui::testing::ensureApp();
    ButtonChoiceContent content = question();
    content.watchMs = 1;
    content.watch = [] { return true; };
    kestrola::ui::testing::whenReady(
        []() -> QWidget* {
            QWidget* dialog = QApplication::activeModalWidget();
            return dialog ? dialog->findChild<QPushButton*>("choice316") : nullptr;
        },
        [](QWidget* choice) { static_cast<QPushButton*>(choice)->click(); });
    EXPECT_EQ(RunButtonChoice(content), 316);
}

}  // namespace
