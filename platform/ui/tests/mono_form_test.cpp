// The monochromator form dialog on the offscreen platform: a list whose
// entries share a text tells the component which entry was chosen by its
// place, and an answer selects an entry by its place.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include "platform/ui/mono_dialogs.h"
#include "platform/ui/tests/test_app.h"

namespace {

using namespace kestrola::ui;

TEST(MonoFormTest, AListTellsItsEntryByItsPlaceAndAnAnswerSelectsByPlace) {
    kestrola::ui::testing::ensureApp();
    MonoFormContent content;
    content.name = u"monoTest";
    content.title = u"Advanced Configuration";
    content.width = 200;
    content.height = 80;
    content.controls = {
        {u"choice", u"detector", u"", u"<None>", {u"<None>", u"Camera", u"Camera"}, 10, 10, 120, 60, true},
        {u"ok", u"ok", u"OK", u"", {}, 10, 50, 50, 14, true},
    };
    std::vector<std::u16string> told;
    content.act = [&](const std::u16string& action, const std::u16string& values) -> std::u16string {
        told.push_back(values);
        // The first choice is answered by selecting the entry before it.
        if (action == u"detector" && told.size() == 1) return u"set\ndetector.index\t1\n";
        return {};
    };
    int shownAfterAnswer = -1;
    kestrola::ui::testing::whenShown("monoTest", [&](QDialog* dialog) {
        auto* list = dialog->findChild<QComboBox*>(QStringLiteral("detector"));
        ASSERT_NE(list, nullptr);
        list->setCurrentIndex(2);
        emit list->activated(2);
        shownAfterAnswer = list->currentIndex();
        dialog->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
    EXPECT_EQ(RunMonoForm(content), 1);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[0].find(u"detector\tCamera\n"), std::u16string::npos);
    EXPECT_NE(told[0].find(u"detector.index\t2\n"), std::u16string::npos);
    EXPECT_EQ(shownAfterAnswer, 1);
    EXPECT_NE(told[1].find(u"detector.index\t1\n"), std::u16string::npos);
}

}  // namespace

namespace {

// A stored value that a list does not offer (a baud rate of 38400, COM 9)
// selects no entry and goes back as no choice, so that the component keeps
// it rather than taking the first entry for a choice; a list given no value
// starts at its first entry.
TEST(MonoFormTest, AValueTheListDoesNotOfferSelectsNoEntry) {
    kestrola::ui::testing::ensureApp();
    MonoFormContent content;
    content.name = u"monoOffered";
    content.title = u"Configuration";
    content.width = 200;
    content.height = 80;
    content.controls = {
        {u"list", u"baud", u"", u"38400", {u"9600", u"19200"}, 10, 10, 60, 60, true},
        {u"choice", u"com", u"", u"COM 9", {u"COM 1", u"COM 2"}, 80, 10, 60, 60, true},
        {u"list", u"bits", u"", u"7", {u"7", u"8"}, 10, 30, 60, 60, true},
        {u"list", u"type", u"", u"", {u"Text", u"Unsigned"}, 80, 30, 60, 60, true},
        {u"ok", u"ok", u"OK", u"", {}, 10, 50, 50, 14, true},
    };
    std::u16string told;
    content.act = [&](const std::u16string& action, const std::u16string& values) -> std::u16string {
        if (action == u"ok") told = values;
        return {};
    };
    std::vector<int> shown;
    kestrola::ui::testing::whenShown("monoOffered", [&](QDialog* dialog) {
        for (const char* name : {"baud", "com", "bits", "type"})
            shown.push_back(dialog->findChild<QComboBox*>(QString::fromLatin1(name))->currentIndex());
        dialog->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
    EXPECT_EQ(RunMonoForm(content), 1);
    EXPECT_EQ(shown, (std::vector<int>{-1, -1, 0, 0}));
    for (const char16_t* line : {u"baud\t\n", u"com\t\n", u"bits\t7\n", u"type\tText\n"})
        EXPECT_NE(told.find(line), std::u16string::npos) << std::string(line, line + std::u16string(line).size());
}

}  // namespace
