#include <cmath>

#include "app/gui/tests/widger_declare_support.h"

namespace ui = kestrola::ui;

class PropertiesTest : public DeclareFixture {
protected:
    // Declares one label (under a frame) and runs the property calls right after it.
    int32_t DeclareWith(const std::function<void(IVQWidger&)>& properties, uint32_t flags = 0) {
        Declare([&](IVQWidger& w) {
            Add(w, VQW_KIND_FRAME, "Frame");
            Open(w);
            Add(w, VQW_KIND_LABEL, "Label", flags);
            properties(w);
            Close(w);
        });
        return Named("Label");
    }
    CVQWid& Label() { return widger->Wid(Named("Label")); }
};

TEST_F(PropertiesTest, SizeCodesSetRequestedSizesInLetterUnitsOrPixels) {
    const int32_t letter = widger->Build().LetterHeight();
    DeclareWith([](IVQWidger& w) { w.SetProperty(0, -120, 4); });
    EXPECT_EQ(Label().m_nReqWidth, 120);
    EXPECT_EQ(Label().m_nReqHeight, 4 * letter / 2);

    widger->SetProperty(0, 0, -30);  // a = 0 leaves the width
    EXPECT_EQ(Label().m_nReqWidth, 120);
    EXPECT_EQ(Label().m_nReqHeight, 30);

    widger->SetProperty(16, -5, -5);  // default size: only sizes still 0
    EXPECT_EQ(Label().m_nReqWidth, 120);
    EXPECT_EQ(Label().m_nReqHeight, 30);
    Label().m_nReqHeight = 0;
    widger->SetProperty(16, -5, -7);
    EXPECT_EQ(Label().m_nReqWidth, 120);
    EXPECT_EQ(Label().m_nReqHeight, 7);
}

TEST_F(PropertiesTest, ASizeChangeRequestsALayoutUnlessTheWidgetSaysNot) {
    DeclareWith([](IVQWidger&) {});
    widger->Layout().TakeFirstLayoutRequest();
    widger->SetProperty(0, -50, 0);
    EXPECT_TRUE(widger->Layout().FirstLayoutRequested());

    DeclareWith([](IVQWidger&) {});
    Label().m_nOptions2 |= 0x800;
    widger->Layout().TakeFirstLayoutRequest();
    widger->SetProperty(0, -60, 0);
    EXPECT_FALSE(widger->Layout().FirstLayoutRequested());
    widger->SetProperty(16, 0, -9);
    EXPECT_FALSE(widger->Layout().FirstLayoutRequested());
}

TEST_F(PropertiesTest, ReadingCodesChangeNothing) {
    DeclareWith([](IVQWidger&) {}, VQWF_MARGIN_10);
    CVQWid& label = Label();
    const int32_t frame = label.m_nParent;
    label.m_x = 11;
    label.m_y = 12;
    label.m_nWidth = 13;
    label.m_nHeight = 14;
    widger->Wid(frame).m_x = 21;
    widger->Wid(frame).m_y = 22;
    widger->Wid(frame).m_nWidth = 23;
    widger->Wid(frame).m_nHeight = 24;
    const CVQWid before = label;
    EXPECT_EQ(widger->SetProperty(9, 1, 0), 13);
    EXPECT_EQ(widger->SetProperty(9, 0, 0), 14);
    EXPECT_EQ(widger->SetProperty(9, 3, 0), 23);
    EXPECT_EQ(widger->SetProperty(9, 2, 0), 24);
    EXPECT_EQ(widger->SetProperty(19, 1, 0), 11);
    EXPECT_EQ(widger->SetProperty(19, 0, 0), 12);
    EXPECT_EQ(widger->SetProperty(19, 3, 0), 21);
    EXPECT_EQ(widger->SetProperty(19, 2, 0), 22);
    EXPECT_EQ(widger->SetProperty(21, 0, 0), Named("Label"));
    EXPECT_EQ(widger->SetProperty(2, 0, 0), static_cast<int32_t>(VQWF_MARGIN_10));
    EXPECT_EQ(widger->SetProperty(24, 1, 1), 0);
    EXPECT_EQ(widger->SetProperty(-1, 1, 1), 0);
    EXPECT_EQ(std::memcmp(&before, &label, sizeof label), 0);
    // Nothing is left pending either: the next declaration takes no option word or name key.
    widger->AddWidget(VQW_KIND_LABEL, "Next", nullptr, 0, 0, 0, nullptr, nullptr);
    const CVQWid& next = widger->Wid(widger->Table().Current());
    EXPECT_EQ(next.m_nOptions, 0u);
    EXPECT_EQ(next.m_nNameKey, static_cast<int32_t>(GetHash("Next")));
}

TEST_F(PropertiesTest, ChildCountOfTheOpenGroup) {
    std::vector<int32_t> counts;
    Declare([&](IVQWidger& w) {
        Add(w, VQW_KIND_FRAME, "Frame");
        Open(w);
        counts.push_back(w.SetProperty(7, 0, 0));
        Add(w, VQW_KIND_LABEL, "a");
        Add(w, VQW_KIND_LABEL, "b");
        counts.push_back(w.SetProperty(7, 0, 0));
        Close(w);
    });
    EXPECT_EQ(counts, (std::vector<int32_t>{0, 2}));
}

TEST_F(PropertiesTest, TheUserChangedBitIsReturnedOnce) {
    DeclareWith([](IVQWidger&) {});
    Label().m_nState |= VQWS_USER_CHANGED;
    EXPECT_NE(widger->SetProperty(14, 0, 0), 0);
    EXPECT_EQ(widger->SetProperty(14, 0, 0), 0);
    widger->Table().SetCurrent(0);
    widger->Wid(0).m_nState |= VQWS_USER_CHANGED;
    EXPECT_EQ(widger->SetProperty(14, 0, 0), 0);
}

TEST_F(PropertiesTest, UserLevelGatingHidesOrDisablesTheNextWidget) {
    struct Case {
        int32_t level;
        int32_t gate;
        uint32_t superUser;
        uint32_t flags;
    };
    const Case cases[] = {
        {1, 0x10, 0, VQWF_HIDDEN}, {1, 0x20, 0, VQWF_DISABLED},  {1, 0x30, 0, VQWF_HIDDEN},
        {2, 0x10, 0, 0},           {2, 0x200, 0, VQWF_DISABLED}, {1, 0x10, 0x40, 0},
        {8, 0x1, 0, VQWF_HIDDEN},
        // Any level a module logs in with: its bits are taken modulo 32.
        {0x40000002, 0x200, 0, VQWF_DISABLED}, {-1, 0x20000000, 0, VQWF_DISABLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.gate << " " << c.superUser);
        widger->Rights().SetUserLevel(c.level, false);
        root->Runner().m_AppFlags = c.superUser;
        Declare([&](IVQWidger& w) {
            w.SetProperty(10, c.gate, 0);
            Add(w, VQW_KIND_BUTTON, "Gated");
        });
        EXPECT_EQ(widger->Wid(Named("Gated")).m_nFlags & (VQWF_HIDDEN | VQWF_DISABLED), c.flags);
    }
}

TEST_F(PropertiesTest, PendingWordsReachOnlyTheNextDeclaration) {
    Declare([](IVQWidger& w) {
        w.SetProperty(13, 0x10, 0x8);
        w.SetProperty(15, 3, 0);
        w.SetProperty(2, 0x2, 0);
        Add(w, VQW_KIND_LABEL, "First");
        Add(w, VQW_KIND_LABEL, "Second");
    });
    const CVQWid& first = widger->Wid(Named("First"));
    const CVQWid& second = widger->Wid(Named("Second"));
    EXPECT_EQ(first.m_nOptions2, 0x10u);
    EXPECT_EQ(first.m_nOptions3, 0x8u);
    EXPECT_EQ(first.m_nLayoutWord, 3);
    EXPECT_EQ(first.m_nOptions, 0x2u);
    EXPECT_EQ(second.m_nOptions2, 0u);
    EXPECT_EQ(second.m_nOptions3, 0u);
    EXPECT_EQ(second.m_nLayoutWord, 0);
    EXPECT_EQ(second.m_nOptions, 0u);
}

TEST_F(PropertiesTest, FlagsAndThirdOptionWordsAreChangedInPlace) {
    DeclareWith(
        [](IVQWidger& w) {
            w.SetProperty(17, VQWF_HIDDEN | VQWF_MARGIN_10, VQWF_STRETCH_X);
            EXPECT_EQ(w.SetProperty(20, 0x3, 0), 0x3);
            EXPECT_EQ(w.SetProperty(20, 0x4, 0x1), 0x6);
        },
        VQWF_STRETCH_X);
    EXPECT_EQ(Label().m_nFlags & (VQWF_HIDDEN | VQWF_MARGIN_10 | VQWF_STRETCH_X),
              VQWF_HIDDEN | VQWF_MARGIN_10);
    EXPECT_EQ(Label().m_nOptions3, 0x6u);
    widger->Table().SetCurrent(0);
    const uint32_t mainFlags = widger->Wid(0).m_nFlags;
    widger->SetProperty(17, VQWF_HIDDEN, 0);
    EXPECT_EQ(widger->Wid(0).m_nFlags, mainFlags);
}

TEST_F(PropertiesTest, ForcedBitsDisableAndCombineTheFirstValueIntoTheNode) {
    CVQVar node = Data()["Params"]["Mask"];
    node = 0x10;
    Declare([&](IVQWidger& w) {
        Add(w, VQW_KIND_CHECK, "Or", 0, &node, 0x3);
        w.SetProperty(18, 0, 0);
    });
    EXPECT_EQ(static_cast<int32_t>(node), 0x13);
    EXPECT_TRUE(widger->Wid(Named("Or")).m_nFlags & VQWF_DISABLED);
    Declare([&](IVQWidger& w) {
        Add(w, VQW_KIND_CHECK, "And", 0, &node, 0x12);
        w.SetProperty(18, 1, 0);
    });
    EXPECT_EQ(static_cast<int32_t>(node), 0x12);
}

TEST_F(PropertiesTest, SplitRatioSeedsAMissingSplitterNode) {
    CVQVar node = Data()["Widgets"]["Split"];
    Declare([&](IVQWidger& w) { Add(w, VQW_KIND_SPLITTER, "Split", 0, &node, 2); });
    CVQWid& split = widger->Wid(Named("Split"));
    widger->SetProperty(5, 0.25, 0);  // not laid out yet
    EXPECT_FALSE(node[0].Exists());
    split.m_nWidth = 409;
    split.m_nHeight = 100;
    widger->SetProperty(5, 0.25, 0);
    EXPECT_EQ(static_cast<int32_t>(node[0][0]), 100);
    EXPECT_EQ(static_cast<int32_t>(node[0][1]), 300);
    widger->SetProperty(5, 0.5, 0);  // an existing node is kept
    EXPECT_EQ(static_cast<int32_t>(node[0][0]), 100);
}

TEST_F(PropertiesTest, SizesAndRatiosBeyondWhatAWidthHoldsChangeNothing) {
    DeclareWith([](IVQWidger& w) { w.SetProperty(0, -120, -40); });
    // Half-letter units whose pixels no 32-bit width holds, and the most negative pixel count.
    widger->SetProperty(0, 1e9, -3e9);
    EXPECT_EQ(Label().m_nReqWidth, 120);
    EXPECT_EQ(Label().m_nReqHeight, 40);
    Label().m_nReqWidth = Label().m_nReqHeight = 0;
    widger->SetProperty(16, 2147483647, -2147483648.0);
    EXPECT_EQ(Label().m_nReqWidth, 0);
    EXPECT_EQ(Label().m_nReqHeight, 0);
    widger->SetProperty(16, -2147483647, 0);  // the largest pixel count still fits
    EXPECT_EQ(Label().m_nReqWidth, 2147483647);

    CVQVar node = Data()["Widgets"]["Split"];
    Declare([&](IVQWidger& w) { Add(w, VQW_KIND_SPLITTER, "Split", 0, &node, 2); });
    CVQWid& split = widger->Wid(Named("Split"));
    split.m_nWidth = 409;
    split.m_nHeight = 100;
    widger->SetProperty(5, std::nan(""), 0);
    widger->SetProperty(5, 1e10, 0);
    EXPECT_FALSE(node[0].Exists());
    widger->SetProperty(5, 2.5, 0);  // beyond the bar, yet inside a width: as asked
    EXPECT_EQ(static_cast<int32_t>(node[0][0]), 1000);
    EXPECT_EQ(static_cast<int32_t>(node[0][1]), -600);

    // A colour-scheme word of the most negative value keeps its sign word and the largest size.
    widger->Build().SetSkin(2, 0);
    DeclareWith([](IVQWidger& w) { w.SetProperty(11, -3e9, -2147483648.0); });
    const CVQDraw& scheme = widger->Table().Scheme(Label().m_nScheme);
    EXPECT_EQ(scheme.m_Words[0], 1);
    EXPECT_EQ(scheme.m_Words[1], 2147483647);
    EXPECT_EQ(scheme.m_Words[2], 2147483647);
}

TEST_F(PropertiesTest, ColourSchemesOnlyWhileASkinIsInUse) {
    DeclareWith([](IVQWidger& w) { w.SetProperty(11, -5, 6); });
    EXPECT_EQ(Label().m_nScheme, 0);
    widger->Build().SetSkin(2, 0);
    DeclareWith([](IVQWidger& w) {
        w.SetProperty(11, -5, -6);
        w.SetProperty(11, 7, 8);
    });
    ASSERT_EQ(Label().m_nScheme, 1);
    const CVQDraw& scheme = widger->Table().Scheme(1);
    EXPECT_EQ(scheme.m_Words[0], 0);
    EXPECT_EQ(scheme.m_Words[1], 7);
    EXPECT_EQ(scheme.m_Words[2], 8);
    EXPECT_EQ(scheme.m_Words[3], 0);
}

TEST_F(PropertiesTest, NodeElementAndNameKeysTravelAsNumbers) {
    CVQVar node = Data()["Params"]["List"][0];
    Declare([&](IVQWidger& w) {
        Add(w, VQW_KIND_EDIT, "Edit", 0, &node);
        w.SetProperty(23, 3, 0);
        w.SetProperty(21, 2281701376.0, 0);  // 0x88000000: a key beyond int32
        Add(w, VQW_KIND_LABEL, "Keyed");
    });
    const CVQVar* bound = widger->Table().BoundNode(Named("Edit"));
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->m_aKeys[bound->m_nCount - 1], 3);
    EXPECT_EQ(static_cast<uint32_t>(widger->Wid(widger->Table().ChildAt(0, 1)).m_nNameKey),
              0x88000000u);
}

TEST_F(PropertiesTest, PositionAppliesOnlyToLaidOutWidgets) {
    POINT place{-1, -1};
    DeclareWith([&](IVQWidger& w) {
        w.SetProperty(3, 40, 50);  // the first declaration has no laid-out size yet
        const CVQWid& current = widger->Wid(widger->Table().Current());
        place = {current.m_x, current.m_y};
    });
    EXPECT_EQ(place.x, 0);
    EXPECT_EQ(place.y, 0);

    EnsureWindow(0);
    const int32_t frame = Label().m_nParent;
    EnsureWindow(frame);
    const HWND window = EnsureWindow(Named("Label"), u"static");
    widger->LayoutWindows(widger->Wid(0).m_hWnd, Context(0));  // no layout is pending
    CVQWid& label = Label();
    label.m_nWidth = 30;
    label.m_nHeight = 10;
    widger->Table().SetCurrent(Named("Label"));
    widger->SetProperty(3, 40, 50);
    EXPECT_EQ(label.m_x, 40);
    EXPECT_EQ(label.m_y, 50);
    RECT rect{};
    ui::GetWindowRect(window, &rect);
    POINT origin{rect.left, rect.top};
    ui::ScreenToClient(widger->Wid(frame).m_hWnd, &origin);
    EXPECT_EQ(origin.x, 40);
    EXPECT_EQ(origin.y, 50);
    EXPECT_EQ(rect.right - rect.left, 30);
}

TEST_F(PropertiesTest, PositionAppliesTheAnchorMode) {
    struct Case {
        uint32_t mode;
        int32_t x;
        int32_t y;
    };
    const Case cases[] = {{1, 100, 80},
                          {2, 70, 100},
                          {4, 70, 80},
                          {5, 70, 90},
                          {6, 100, 100},
                          {7, 85, 80},
                          {VQWF_NO_ANCHOR | 4, 100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        DeclareWith([](IVQWidger&) {}, c.mode);
        CVQWid& label = Label();
        label.m_nWidth = 30;
        label.m_nHeight = 20;
        widger->SetProperty(3, 100, 100);
        EXPECT_EQ(label.m_x, c.x);
        EXPECT_EQ(label.m_y, c.y);
    }
    widger->Declarations().SetWorkAreaSource([] { return RECT{0, 0, 800, 600}; });
    DeclareWith([](IVQWidger&) {}, 3);
    Label().m_nWidth = 30;
    Label().m_nHeight = 20;
    widger->SetProperty(3, 1, 1);
    EXPECT_EQ(Label().m_x, 385);
    EXPECT_EQ(Label().m_y, 290);
}

TEST_F(PropertiesTest, ParentWindowCanBeReplaced) {
    DeclareWith([](IVQWidger&) {});
    EnsureWindow(0);
    EnsureWindow(Label().m_nParent);
    const HWND window = EnsureWindow(Named("Label"), u"static");
    const HWND other = ui::CreateWindowExW(0, u"static", u"", 0, 0, 0, 50, 50, 0, 0);
    ownWindows.push_back(other);
    widger->SetProperty(6, other, 0);
    EXPECT_EQ(ui::GetParent(window), other);
    widger->SetProperty(6, 0, 0);
    EXPECT_EQ(ui::GetParent(window), other);
}

TEST_F(PropertiesTest, ColoursChangeOnlyAWidgetThatHasAWindow) {
    DeclareWith([](IVQWidger& w) { w.SetProperty(1, 0x0000FF, 0x00FF00); });
    const uint32_t text = Label().m_nTextColour, back = Label().m_nBackColour;
    EXPECT_NE(text, 0x0000FFu);  // no window yet: nothing changes
    EXPECT_NE(back, 0x00FF00u);
    EnsureWindow(0);
    EnsureWindow(Label().m_nParent);
    EnsureWindow(Named("Label"), u"static");
    widger->Table().SetCurrent(Named("Label"));
    widger->SetProperty(1, 0x0000FF, 0x00FF00);
    EXPECT_EQ(Label().m_nTextColour, 0x0000FFu);
    EXPECT_EQ(Label().m_nBackColour, 0x00FF00u);
}

// Code 22 runs the widget's command at once in the GUI context, as a press
// would; a widget without a command runs nothing.
TEST_F(PropertiesTest, RunningTheCommandNowUsesTheGuiContext) {
    struct Call {
        int32_t param1, param2;
        CVQStatus* ctx;
    };
    static std::vector<Call> calls;
    calls.clear();
    const VQCommandProc record = [](void*, int32_t p1, int32_t p2, CVQStatus* ctx) {
        calls.push_back({p1, p2, ctx});
        return 0;
    };
    int32_t object = 0;
    Declare([&](IVQWidger& w) {
        Add(w, VQW_KIND_BUTTON, "Bare");
        w.SetProperty(22, 0, 0);
        Add(w, VQW_KIND_BUTTON, "Run");
        w.SetCommand(&object, record, 3, 4, 77);
        w.SetProperty(22, 0, 0);
    });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].param1, 3);
    EXPECT_EQ(calls[0].param2, 4);
    EXPECT_EQ(calls[0].ctx, Context(0));
}

// An embedded pop-up panel (kind 33 with flag 0x2000) is placed in the main
// window's client area: a negative x becomes 0, a negative y only while the
// panel's bottom is still inside; a hidden widget of third option word 0x80
// is shown when placed.
TEST_F(PropertiesTest, PositionKeepsAnEmbeddedPanelInsideAndShowsOwnVisibilityWidgets) {
    Declare([](IVQWidger& w) {
        Add(w, VQW_KIND_POPUP, "Panel", VQWF_IN_MAIN, nullptr, 0, 255);
        Add(w, VQW_KIND_LABEL, "Shown");
        w.SetProperty(20, VQWO3_OWN_VISIBILITY, 0);
    });
    EnsureWindow(0);
    const HWND panelWindow = EnsureWindow(Named("Panel"));
    const HWND labelWindow = EnsureWindow(Named("Shown"), u"static");
    widger->LayoutWindows(widger->Wid(0).m_hWnd, Context(0));
    const auto placeOf = [&](HWND window) {
        RECT rect{};
        ui::GetWindowRect(window, &rect);
        POINT origin{rect.left, rect.top};
        ui::ScreenToClient(widger->Wid(0).m_hWnd, &origin);
        return origin;
    };
    struct Case {
        int32_t x, y;
        POINT place;
    };
    const Case cases[] = {{-15, -5, {0, 0}}, {5, -25, {5, -25}}, {12, 7, {12, 7}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
        CVQWid& panel = widger->Wid(Named("Panel"));
        panel.m_nWidth = 30;
        panel.m_nHeight = 20;
        widger->Table().SetCurrent(Named("Panel"));
        widger->SetProperty(3, c.x, c.y);
        EXPECT_EQ(panel.m_x, c.x);
        EXPECT_EQ(panel.m_y, c.y);
        const POINT place = placeOf(panelWindow);
        EXPECT_EQ(place.x, c.place.x);
        EXPECT_EQ(place.y, c.place.y);
    }

    CVQWid& label = widger->Wid(Named("Shown"));
    label.m_nWidth = 30;
    label.m_nHeight = 10;
    ui::ShowWindow(labelWindow, SW_HIDE);
    widger->Table().SetCurrent(Named("Shown"));
    widger->SetProperty(3, 40, 50);
    EXPECT_TRUE(ui::IsWindowVisible(labelWindow));
    ui::ShowWindow(labelWindow, SW_HIDE);
    label.m_nOptions3 = 0;
    widger->SetProperty(3, 41, 50);
    EXPECT_FALSE(ui::IsWindowVisible(labelWindow));
}
