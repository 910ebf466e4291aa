#include <cstdint>

#include "app/gui/tests/widger_declare_support.h"

namespace ui = kestrola::ui;

class RightsTest : public DeclareFixture {
protected:
    void SetUp() override {
        DeclareFixture::SetUp();
        panel = AsModule("VQTest", [this](IVQWidger& w) {
            w.SetProperty(13, frameOptions2, 0);
            Add(w, VQW_KIND_FRAME, "Box", frameFlags);
            Open(w);
            Add(w, VQW_KIND_BUTTON, "Guarded");
            Close(w);
        });
        Declare(panel);
        guarded = Named("Guarded");
    }
    CVQVar RightsOf(int32_t index) {
        return Config()["Setup"]["UserGUI"][GetHash("VQTest")][widger->Table().IdentityKey(index)];
    }
    uint32_t GuardedFlags() { return widger->Wid(Named("Guarded")).m_nFlags; }

    VQBuilder panel;
    uint32_t frameFlags = 0;
    uint32_t frameOptions2 = 0;
    int32_t guarded = 0;
};

TEST_F(RightsTest, FourBitsPerUserLevelHideOrDisable) {
    struct Case {
        int32_t level;
        int32_t rights;
        uint32_t flags;
    };
    const Case cases[] = {
        {2, 0x200, VQWF_DISABLED},
        {2, 0x100, VQWF_HIDDEN},
        {2, 0x10, 0},
        {2, 0x400, VQWF_NO_LAYOUT},
        {1, 0x30, VQWF_HIDDEN | VQWF_DISABLED},
        {0, 0x1, VQWF_HIDDEN},
        {8, 0x2, VQWF_DISABLED},
        // Any level a module logs in with: its bits are taken modulo 32.
        {0x40000002, 0x200, VQWF_DISABLED},
        {INT32_MIN + 2, 0x100, VQWF_HIDDEN},
        {-1, 0x20000000, VQWF_DISABLED},
    };
    const uint32_t watched = VQWF_HIDDEN | VQWF_DISABLED | VQWF_NO_LAYOUT;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.rights);
        widger->Rights().SetUserLevel(c.level, false);
        RightsOf(guarded) = c.rights;
        widger->Pass().SetStartFlags(0);
        Declare(panel);
        EXPECT_EQ(GuardedFlags() & watched, c.flags);
        EXPECT_EQ((widger->Pass().Options() & 0x10000) != 0, (c.flags & VQWF_DISABLED) != 0);
    }
}

TEST_F(RightsTest, RightsAreOffForTheSuperUserAndOutsideRightsControl) {
    widger->Rights().SetUserLevel(2, false);
    RightsOf(guarded) = 0x300;
    root->Runner().m_AppFlags |= 0x40;
    Declare(panel);
    EXPECT_EQ(GuardedFlags() & (VQWF_HIDDEN | VQWF_DISABLED), 0u);

    root->Runner().m_AppFlags &= ~0x40u;
    frameOptions2 = 0x4000;
    Declare(panel);
    EXPECT_EQ(GuardedFlags() & (VQWF_HIDDEN | VQWF_DISABLED), 0u);

    frameOptions2 = 0;
    Declare(panel);
    EXPECT_EQ(GuardedFlags() & (VQWF_HIDDEN | VQWF_DISABLED), VQWF_HIDDEN | VQWF_DISABLED);
}

TEST_F(RightsTest, RestrictedFramesHideTheirMarkedWidgets) {
    frameFlags = 0x10000000;
    widger->Build().SetAppMode(0x10000000);
    widger->Rights().SetUserLevel(1, false);
    Declare(panel);
    RightsOf(Named("Guarded")) = 0x10000000 | 0x20;  // the level bits are not looked at
    Declare(panel);
    EXPECT_EQ(GuardedFlags() & (VQWF_NO_LAYOUT | VQWF_DISABLED), VQWF_NO_LAYOUT);
    widger->Build().SetAppMode(0);
    Declare(panel);
    EXPECT_EQ(GuardedFlags() & (VQWF_NO_LAYOUT | VQWF_DISABLED), VQWF_DISABLED);
}

TEST_F(RightsTest, IdentityAndRecorderKeysFollowPositionsUpToTheNamedAncestor) {
    Declare([](IVQWidger& w) {
        Add(w, VQW_KIND_FRAME, "Box");
        Open(w);
        Add(w, VQW_KIND_LABEL, "Text");
        Add(w, VQW_KIND_GRID, nullptr);
        Open(w);
        Add(w, VQW_KIND_SEPARATOR, nullptr);
        Add(w, VQW_KIND_SEPARATOR, nullptr);
        Add(w, VQW_KIND_SEPARATOR, nullptr);
        Close(w);
        Close(w);
    });
    const auto box = static_cast<int32_t>(GetHash("Box"));
    const int32_t grid = widger->Table().ChildAt(Named("Box"), 1);
    const int32_t third = widger->Table().ChildAt(grid, 2);
    EXPECT_EQ(widger->Table().IdentityKey(third),
              VQMakeKey(2 + 1 * 16, box, VQW_KIND_SEPARATOR, 0));
    EXPECT_EQ(widger->RecorderKey(third), VQMakeKey(2 + 1 * 10024, box, VQW_KIND_SEPARATOR, 0));
    EXPECT_EQ(widger->Table().IdentityKey(Named("Text")),
              VQMakeKey(static_cast<int32_t>(GetHash("Text")), box, VQW_KIND_LABEL, 0));
    EXPECT_EQ(widger->RecorderKey(0), -1);
    EXPECT_EQ(widger->RecorderKey(widger->Count()), -1);
}

TEST_F(RightsTest, RadioButtonsOnOneNodeGetDifferentRecorderKeys) {
    CVQVar node = Data()["Params"]["Choice"];
    Declare([&](IVQWidger& w) {
        Add(w, VQW_KIND_RADIO, "One", 0, &node, 0, 1);
        Add(w, VQW_KIND_RADIO, "Two", 0, &node, 0, 2);
    });
    const int32_t one = widger->RecorderKey(Named("One"));
    const int32_t two = widger->RecorderKey(Named("Two"));
    EXPECT_NE(one, two);
    EXPECT_NE(one, -1);
    uint32_t code = 0;  // keys wrap around, as the key arithmetic does
    for (int32_t i = 0; i < node.m_nCount; ++i)
        code += static_cast<uint32_t>(i + 10) * static_cast<uint32_t>(node.m_aKeys[i]);
    EXPECT_EQ(two, VQMakeKey(static_cast<int32_t>(code + 2 * 10), widger->Wid(0).m_nNameKey,
                             VQW_KIND_RADIO, 0));
}

TEST_F(RightsTest, InputRecordingGivesWindowsTheirRecorderKeyAsIdentifier) {
    EnsureWindow(0);
    const int32_t box = Named("Box");
    EnsureWindow(box);
    const HWND window = EnsureWindow(guarded, u"button");
    widger->Pass().AddOptions(0x1000);
    Declare(panel);
    EXPECT_EQ(ui::GetDlgCtrlID(window), widger->RecorderKey(guarded));
}

TEST_F(RightsTest, AWidgetSchemeIsReadWhileASkinIsSelected) {
    const CVQVar scheme =
        Config()["Setup"]["UserGraph"][1][GetHash("VQTest")][widger->Table().IdentityKey(guarded)];
    for (int32_t i = 0; i < CVQDraw::kWords; ++i) scheme[i] = 100 + i;
    Declare(panel);
    EXPECT_EQ(widger->Wid(guarded).m_nScheme, 0);
    widger->Build().SetSkin(2, 0);
    Declare(panel);
    const int32_t number = widger->Wid(guarded).m_nScheme;
    ASSERT_EQ(number, 1);
    EXPECT_EQ(widger->Table().Scheme(1).m_Words[0], 100);
    EXPECT_EQ(widger->Table().Scheme(1).m_Words[46], 146);
    EXPECT_EQ(widger->Wid(Named("Box")).m_nScheme, 0);
}

TEST_F(RightsTest, TheUserLevelReturnsToItsDefault) {
    widger->Rights().SetDefaultUserLevel(3);
    widger->Rights().SetUserLevel(0, false);
    EXPECT_EQ(widger->Rights().UserLevel(), 0);
    widger->Rights().SetUserLevel(2, true);
    EXPECT_EQ(widger->Rights().UserLevel(), 3);

    // The start switch "Admin" sets level 0 and then restores the default: both are 0.
    root->Runner().m_AppFlags |= 0x4000;
    widger->Rights().SetUserLevel(0, false);
    widger->Rights().SetUserLevel(0, true);
    EXPECT_EQ(widger->Rights().UserLevel(), 0);
    root->Runner().m_AppFlags &= ~0x4000u;  // the default itself became 0
    widger->Rights().SetUserLevel(4, false);
    widger->Rights().SetUserLevel(4, true);
    EXPECT_EQ(widger->Rights().UserLevel(), 0);
}
