// The box a request declares, and the deferred reports of the tree that the
// GUI build shows when no box is open.

#include <gtest/gtest.h>

#include "app/core/messages/message_box_layout.h"
#include "app/core/messages/tests/message_test_support.h"

namespace {

using Buttons = std::vector<std::pair<std::u16string, int32_t>>;

struct BoxLayout : ::testing::Test {
    VQMessageWorld world;
    CVQVar request = (*world.Gui()->m_pCurrVars)["Temp"]["MessageBox"];
    CVQRecordingWidger widger;
    std::vector<int32_t> answers;

    static int32_t Record(void* object, int32_t answer, int32_t, CVQStatus*) {
        static_cast<BoxLayout*>(object)->answers.push_back(answer);
        return 0;
    }
    void Declare(uint32_t type, uint32_t flags, std::vector<std::string> lines) {
        request[0] = static_cast<int32_t>(type);
        request[1] = static_cast<int32_t>(flags);
        request[2] = "Title";
        for (size_t i = 0; i < lines.size(); ++i)
            request[static_cast<int32_t>(3 + i)] = lines[i].c_str();
        VQDeclareMessageBox(widger, request, this, Record);
    }
    std::vector<std::pair<std::u16string, int32_t>> Declared() const {
        std::vector<std::pair<std::u16string, int32_t>> found;
        for (const auto* button : widger.OfKind(VQW_KIND_BUTTON))
            found.emplace_back(button->text, button->param1);
        return found;
    }
};

}  // namespace

TEST_F(BoxLayout, ButtonsFollowTheLowBitsOfTheBoxType) {
    const std::pair<uint32_t, Buttons> cases[] = {
        {MB_OK, {{u"OK", IDOK}}},
        {MB_OKCANCEL, {{u"OK", IDOK}, {u"Cancel", IDCANCEL}}},
        {MB_ABORTRETRYIGNORE, {{u"OK", IDOK}}},
        {MB_YESNOCANCEL, {{u"Yes", IDYES}, {u"No", IDNO}, {u"Cancel", IDCANCEL}}},
        {0x34, {{u"Yes", IDYES}, {u"No", IDNO}}},
        {MB_RETRYCANCEL | MB_ICONERROR, {{u"Retry", IDRETRY}, {u"Cancel", IDCANCEL}}},
        {7, {{u"OK", IDOK}}},
    };
    for (const auto& [type, expected] : cases) {
        widger.widgets.clear();
        Declare(type, 0, {"line"});
        EXPECT_EQ(Declared(), expected) << type;
    }
}

TEST_F(BoxLayout, TheBoxIsADialogWithLinesAndACentredRowOfButtons) {
    Declare(MB_YESNO, 0, {"First line", "&small print"});
    const auto& w = widger.widgets;
    const std::vector<int32_t> kinds = {30, 1, 5, 21, 5, 6, 1, 5, 4, 5, 4, 5, 2, 2};
    std::vector<int32_t> declared;
    for (const auto& widget : w) declared.push_back(widget.kind);
    EXPECT_EQ(declared, kinds);
    EXPECT_EQ(w[0].text, u"Title");
    EXPECT_EQ(w[0].flags, 0x1000u | 0x2000u | 0x20000u);
    EXPECT_EQ(w[0].param1, IDCANCEL);
    EXPECT_EQ(w[0].commandKey, VQDialogCommandKey(IDCANCEL));
    EXPECT_EQ(w[3].text, u"small print");
    EXPECT_EQ(w[4].text, u"");
    EXPECT_EQ(w[5].valueA, 100);
    EXPECT_EQ(w[5].flags, 0x40000001u);
    EXPECT_EQ(w[7].flags, 0x1u);
    const VQRecordedWidget& yes = w[8];
    EXPECT_EQ(yes.commandKey,
              static_cast<int32_t>(GetHash("&CVQRunner::OperDialog,GetParam_(6),GetParam_()") +
                                   GetHash("Main")));
    ASSERT_EQ(yes.pending.size(), 1u);
    EXPECT_EQ(yes.pending[0][0], 13);
    EXPECT_EQ(yes.pending[0][1], 0x1000000);
    ASSERT_EQ(yes.properties.size(), 1u);
    EXPECT_EQ(yes.properties[0][0], 0);
    EXPECT_DOUBLE_EQ(yes.properties[0][1], 8.7);
    widger.Press(IDNO);
    EXPECT_EQ(answers, std::vector<int32_t>{IDNO});
}

TEST_F(BoxLayout, WideRequestsDeclareWideTexts) {
    request[0] = static_cast<int32_t>(MB_OK);
    request[1] = static_cast<int32_t>(VQB_WIDE);
    request[2] = u"\u00c4rger";
    request[3] = u"&\u03bcm";
    VQDeclareMessageBox(widger, request, this, Record);
    const auto& w = widger.widgets;
    EXPECT_EQ(w[0].flags & VQW_WIDE_TEXT, VQW_WIDE_TEXT);
    EXPECT_EQ(w[0].text, u"\u00c4rger");
    EXPECT_EQ(w[2].kind, VQW_KIND_LABEL);  // only narrow lines turn "&" into small print
    EXPECT_EQ(w[2].text, u"&\u03bcm");
    EXPECT_EQ(w[2].flags, VQW_WIDE_TEXT);
}

TEST_F(BoxLayout, AFailedAllocationIsReportedOnceByTheNextBuild) {
    TreeCounters().nAllocFailures = 2;
    world.messages.LayoutMessageBox(&widger, world.Gui());
    ASSERT_FALSE(widger.widgets.empty());
    EXPECT_EQ(Declared(), (Buttons{{u"OK", IDOK}}));
    EXPECT_EQ(widger.OfKind(VQW_KIND_LABEL)[0]->text, u"Not enough memory");
    EXPECT_EQ(TreeCounters().nAllocFailures.load(), 0);
    widger.Press(IDOK);
    widger.widgets.clear();
    world.messages.LayoutMessageBox(&widger, world.Gui());
    EXPECT_TRUE(widger.widgets.empty());
}

TEST_F(BoxLayout, DamagedFilesAreReportedOnlyAfterTheSettingsWereRead) {
    TreeCounters().nReadCorruption = 1;
    world.messages.LayoutMessageBox(&widger, world.Gui());
    EXPECT_TRUE(widger.widgets.empty());
    EXPECT_EQ(TreeCounters().nReadCorruption.load(), 0);

    world.messages.SetSharedSettingsRead(true);
    for (int32_t round = 0; round < 2; ++round) {
        TreeCounters().nReadCorruption = 1;
        widger.widgets.clear();
        world.messages.LayoutMessageBox(&widger, world.Gui());
        if (round == 0) {
            ASSERT_FALSE(widger.widgets.empty());
            EXPECT_EQ(widger.OfKind(VQW_KIND_LABEL)[0]->text, u"File structure was corrupted.");
            EXPECT_EQ(static_cast<int32_t>(request[0]),
                      static_cast<int32_t>(MB_OK | MB_SYSTEMMODAL));
            widger.Press(IDOK);
        } else {
            EXPECT_TRUE(widger.widgets.empty()) << "shown once per run";
        }
    }
}

TEST_F(BoxLayout, AnOpenBoxComesBeforeTheDeferredReports) {
    TreeCounters().nAllocFailures = 1;
    ASSERT_TRUE(world.messages.Requests().PostNotice("Busy", world.Gui(), MB_OK));
    world.messages.LayoutMessageBox(&widger, world.Gui());
    EXPECT_EQ(widger.OfKind(VQW_KIND_LABEL)[0]->text, u"Busy");
    EXPECT_EQ(TreeCounters().nAllocFailures.load(), 1);
    EXPECT_FALSE(world.messages.Requests().PostNotice("Other", world.Gui(), MB_OK));
}
