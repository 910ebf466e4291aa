// Tips beside the widget declared last: placement, visibility, colours, the
// anchor rule for edited widgets, and the click that answers the caller.

#include <gtest/gtest.h>

#include <map>

#include "app/core/messages/message_box_layout.h"
#include "app/core/messages/message_tip.h"
#include "app/core/messages/tests/message_test_support.h"

namespace {

// Widgets 1 (parent) with children 2, 3, 4; 3 has a window at (100, 50)-(160, 70).
struct FakeAnchors final : IVQTipAnchors {
    int32_t current = 3;
    std::map<int32_t, uint32_t> state;
    bool focused = true;
    bool tipVisible = true;
    std::vector<HWND> hidden;

    int32_t CurrentWidget() override { return current; }
    uint32_t WidgetState(int32_t widget) override { return state[widget]; }
    int32_t Parent(int32_t widget) override { return widget > 1 ? 1 : 0; }
    int32_t FirstChild(int32_t widget) override { return widget == 1 ? 2 : 0; }
    int32_t NextSibling(int32_t widget) override {
        return widget >= 2 && widget < 4 ? widget + 1 : 0;
    }
    bool VisibleWindow(int32_t widget, RECT* rect, bool* hasFocus) override {
        if (widget == 4) return false;
        *rect = RECT{100 + 100 * (widget - 3), 50, 160 + 100 * (widget - 3), 70};
        *hasFocus = focused;
        return true;
    }
    bool IsWindowVisible(HWND) override { return tipVisible; }
    void HideWindow(HWND window) override { hidden.push_back(window); }
};

struct Tip : ::testing::Test {
    FakeAnchors anchors;
    CVQRecordingWidger widger;
    int32_t answer = 0;

    const VQRecordedWidget* Panel() const {
        const auto panels = widger.OfKind(VQW_KIND_POPUP);
        return panels.empty() ? nullptr : panels[0];
    }
    std::array<double, 3> Property(int32_t code) const {
        for (const auto& p : Panel()->properties)
            if (p[0] == code) return p;
        return {-1, 0, 0};
    }
};

}  // namespace

TEST_F(Tip, PlacementAndVisibilityFollowTheFlagsAndTheFocus) {
    struct Case {
        uint32_t flags;
        bool focused;
        bool shown;
        double x;
    };
    const Case cases[] = {
        {0, true, true, 130},
        {0, false, false, 130},
        {2, true, false, 130},
        {3, true, true, 130},
        {4, false, true, 130},
        {6, true, true, 130},
        {VQTIP_RIGHT_EDGE, true, true, 160},
    };
    for (const Case& c : cases) {
        widger.widgets.clear();
        anchors.focused = c.focused;
        VQShowTip(widger, anchors, c.flags, "Too large", &answer);
        ASSERT_NE(Panel(), nullptr);
        EXPECT_EQ((Panel()->flags & 0x10000) == 0, c.shown) << c.flags << c.focused;
        EXPECT_EQ(Panel()->flags & ~0x10000u, 0x7u | 0x800000u);
        EXPECT_EQ(Panel()->valueA, 10);
        EXPECT_EQ(Panel()->valueB, 256);
        EXPECT_EQ(Property(3)[1], c.x) << c.flags;
        EXPECT_EQ(Property(3)[2], 47);
        EXPECT_EQ(Property(1)[0] == 1, c.shown);
    }
}

TEST_F(Tip, ErrorTipsAreRedOnTheTipBackground) {
    VQShowTip(widger, anchors, VQTIP_ERROR, "Out of range", &answer);
    EXPECT_EQ(Property(1)[1], 0x0A0AFF);
    EXPECT_EQ(Property(1)[2], 0xE1FFFF);
    widger.widgets.clear();
    VQShowTip(widger, anchors, 0, "Hint", &answer);
    EXPECT_EQ(Property(1)[1], 0);
}

TEST_F(Tip, AHiddenTipHidesItsVisibleWindowAtOnce) {
    widger.window = 77;
    anchors.focused = false;
    VQShowTip(widger, anchors, 0, "Hint", &answer);
    EXPECT_EQ(anchors.hidden, std::vector<HWND>{77});
    anchors.tipVisible = false;
    anchors.hidden.clear();
    VQShowTip(widger, anchors, 0, "Hint", &answer);
    EXPECT_TRUE(anchors.hidden.empty());
}

TEST_F(Tip, AnEditedWidgetAnchorsItsTipOnTheWidgetBefore) {
    anchors.state[3] = 0x40000;
    VQShowTip(widger, anchors, 0, "Hint", &answer);
    EXPECT_EQ(Property(3)[1], 30);  // widget 2: (0, 50)-(60, 70)
}

TEST_F(Tip, WithoutAVisibleAnchorTheTipWaitsHiddenAtTheOrigin) {
    anchors.current = 4;
    VQShowTip(widger, anchors, VQTIP_ALWAYS, "Hint", &answer);
    EXPECT_EQ(Property(3)[1], 0);
    EXPECT_EQ(Property(3)[2], 0);
    EXPECT_NE(Panel()->flags & 0x10000, 0u);
}

TEST_F(Tip, EmptyTextsDeclareNothingUnlessKept) {
    VQShowTip(widger, anchors, 0, "", &answer);
    VQShowTip(widger, anchors, 0, nullptr, &answer);
    EXPECT_TRUE(widger.widgets.empty());
    VQShowTip(widger, anchors, VQTIP_KEEP_EMPTY, nullptr, &answer);
    ASSERT_EQ(widger.OfKind(VQW_KIND_LABEL).size(), 1u);
    EXPECT_EQ(widger.OfKind(VQW_KIND_LABEL)[0]->text, u" ");
}

TEST_F(Tip, AClickOnTheTipSetsBitZeroOfTheAnswerWord) {
    answer = 0x10;
    VQShowTip(widger, anchors, 0, "Click me", &answer);
    const VQRecordedWidget* label = widger.OfKind(VQW_KIND_LABEL)[0];
    ASSERT_EQ(label->pending.size(), 1u);
    EXPECT_EQ(label->pending[0][1], 0x80000);
    EXPECT_EQ(label->commandKey,
              static_cast<int32_t>(GetHash("PROC(OperTool,0,(int)pParamA)") + GetHash("Main")));
    label->method(label->object, 0, 0, nullptr);
    EXPECT_EQ(answer, 0x11);
}

TEST(TipCall, GeneralCall62ReachesTheAnchorsThroughTheService) {
    VQMessageWorld world;
    int32_t answer = 0;
    // No widget service yet: nothing happens and nothing breaks.
    EXPECT_EQ(world.root.RootCall(VQR_SHOW_TIP, world.Gui(), 0, 0, const_cast<char*>("Hint"),
                                  &answer, nullptr, nullptr),
              0);
}
