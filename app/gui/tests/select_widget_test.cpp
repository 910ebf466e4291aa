// A fold, a scroll panel or a resized dialog lays out only what it holds;
// floating panels open where they were (or centred) and a detached tab page
// goes back into its tab control when its panel closes.
#include <limits>
#include <vector>

#include "app/gui/tests/widger_declare_support.h"
#include "app/gui/tests/widger_layout_support.h"
#include "platform/ui/screen.h"

namespace ui = kestrola::ui;

namespace {

// Checks how partial layouts, floating panels and frame saves act on a table of widgets. The
// SelectWidget tests build a tree with Add and Build, change requested sizes or bound nodes, then
// trigger a layout and compare what moved with what stayed. FloatingPage and FrameValues declare
// their widgets through a builder instead; the former closes floating panels, the latter sends
// VQR_ACTIVATE_FRAME through the root while registered handlers record the values served. Bound
// data nodes are the shared state: a test writes them before the pass that reads them, and some
// tests look in them afterwards for what was stored.
class SelectWidget : public LayoutFixture {
protected:
    void SetUp() override {
        LayoutFixture::SetUp();
        // Two frames side by side: what one holds changes, the other must not move.
        left = Add(0, VQW_KIND_FRAME);
        leftLabel = Add(left, VQW_KIND_LABEL, 0, 0, {100, 40});
        right = Add(0, VQW_KIND_FRAME);
        rightLabel = Add(right, VQW_KIND_LABEL, 0, 0, {100, 40});
        W(0).m_nValueA = 2;  // two columns
        Build();
    }
    // Looks at the whole table, root included, because a mark left on a widget outside the chosen
    // subtree would disturb a later layout just as much.
    bool NoMarksLeft() {
        for (int32_t i = 0; i < widger->Count(); ++i)
            if (W(i).m_nState & (VQWS_SKIP_ARRANGE | VQWS_KEEP_SIZE)) return false;
        return true;
    }

    int32_t left = 0, leftLabel = 0, right = 0, rightLabel = 0;
};

TEST_F(SelectWidget, OnlyTheChosenWidgetsSubtreeIsLaidOutAgain) {
    // The RECT is used as x, y, width and height, so rightBefore.bottom below is the frame's
    // height and not an edge.
    const RECT rightBefore{W(right).m_x, W(right).m_y, W(right).m_nWidth, W(right).m_nHeight};
    // Both labels ask for 90 but only left is chosen, so a layout that reached too far would show
    // up as a right label of 90 instead of 40.
    W(leftLabel).m_nReqHeight = 90;
    W(rightLabel).m_nReqHeight = 90;
    widger->Input().SelectWidget(left, false);
    EXPECT_EQ(W(leftLabel).m_nHeight, 90);
    EXPECT_GT(W(left).m_nHeight, 90);
    // The other frame kept everything, though its label asks for more now.
    EXPECT_EQ(W(rightLabel).m_nHeight, 40);
    EXPECT_EQ(W(right).m_x, rightBefore.left);
    EXPECT_EQ(W(right).m_nHeight, rightBefore.bottom);
    EXPECT_TRUE(NoMarksLeft());

    // With the focus the chosen widget keeps its own size while its content shrinks.
    const int32_t height = W(left).m_nHeight;
    W(leftLabel).m_nReqHeight = 20;
    // The second argument says whether the chosen widget has the focus. With true the label drops
    // from 90 to 20 while the frame around it stays as tall as before.
    widger->Input().SelectWidget(left, true);
    EXPECT_EQ(W(leftLabel).m_nHeight, 20);
    EXPECT_EQ(W(left).m_nHeight, height);
    // Without it the frame shrinks to its content again.
    widger->Input().SelectWidget(left, false);
    EXPECT_LT(W(left).m_nHeight, height);

    // While a layout runs nothing is marked (that layout would leave the marks behind).
    widger->Layout().SetBuilding(true);
    widger->Input().SelectWidget(left, false);
    widger->Layout().SetBuilding(false);
    EXPECT_TRUE(NoMarksLeft());
}

TEST_F(SelectWidget, ClearingUpdateMarksFreesTheWholeSubtree) {
    // Every widget starts with the marks set, so the checks can tell those that were cleared from
    // those that were passed over.
    for (int32_t i = 0; i < widger->Count(); ++i)
        W(i).m_nState |= VQWS_SKIP_ARRANGE | VQWS_KEEP_SIZE | VQWS_DECLARED;
    widger->Input().ClearUpdateMarks(left);
    // Clearing works downwards from the given widget: left and its label lose the 0x60 bits, while
    // the sibling frame and the root above keep theirs. VQWS_DECLARED is no layout mark and has to
    // survive.
    EXPECT_EQ(W(left).m_nState & 0x60u, 0u);
    EXPECT_EQ(W(leftLabel).m_nState & 0x60u, 0u);
    EXPECT_EQ(W(right).m_nState & 0x60u, 0x60u);
    EXPECT_EQ(W(0).m_nState & 0x60u, 0x60u);
    EXPECT_TRUE(W(leftLabel).m_nState & VQWS_DECLARED);
}

TEST_F(SelectWidget, AFoldInAScrollPanelFoldsItsFrameAndMovesNothingOutside) {
    const int32_t panel = Add(0, VQW_KIND_SCROLL, 0, 0x2, {200, 300});
    const int32_t content = Add(panel, VQW_KIND_GRID, 0, 1);
    const int32_t frame = Add(content, VQW_KIND_FRAME);
    Title(frame, "Fold");
    const int32_t fold = Add(frame, VQW_KIND_COLLAPSE, VQWF_TITLE_LINE, 0, {12, 12});
    Add(frame, VQW_KIND_LABEL, 0, 0, {100, 200});
    // The handle is const, but assigning through it writes the value it refers to, which is what
    // the bound fold reads.
    const CVQVar node = Data()["Panels"]["Fold"];
    node = 0;
    Bind(fold, node);
    Build();
    // Kept so that unfolding can be checked to bring back exactly this height.
    const int32_t open = W(frame).m_nHeight;
    // Bait outside the panel: the right label would grow from 40 to 90 if folding laid out more
    // than the panel's content.
    W(rightLabel).m_nReqHeight = 90;

    // The value is written first because SelectWidget takes the fold's state from the bound node;
    // 0x400 is the 1024.0 that then appears in m_dShown.
    node = 0x400;
    widger->Input().SelectWidget(fold, true);
    EXPECT_DOUBLE_EQ(W(fold).m_dShown, 1024.0);
    EXPECT_TRUE(W(frame).m_nFlags & VQWF_COLLAPSED);
    // A folded frame is reduced to its title line, so its height equals the layout's title height.
    EXPECT_EQ(W(frame).m_nHeight, widger->Layout().TitleHeight());
    EXPECT_LT(W(frame).m_nHeight, open);
    EXPECT_EQ(W(panel).m_nHeight, 300);  // the panel keeps its size
    EXPECT_EQ(W(rightLabel).m_nHeight, 40);
    EXPECT_TRUE(NoMarksLeft());

    node = 0;
    widger->Input().SelectWidget(fold, true);
    EXPECT_FALSE(W(frame).m_nFlags & VQWF_COLLAPSED);
    EXPECT_EQ(W(frame).m_nHeight, open);
}

// A fold folds the frame it heads whatever form the header takes: straight in
// the frame, in a header row, or in a row inside a row (an inner header that
// shares its line with other buttons); the rows themselves stay unfolded.
TEST_F(SelectWidget, AFoldFoldsItsFrameFromAnyDepthOfHeaderRows) {
    const int32_t panel = Add(0, VQW_KIND_SCROLL, 0, 0x2, {200, 300});
    const int32_t content = Add(panel, VQW_KIND_GRID, 0, 1);
    const CVQVar node = Data()["Panels"]["Fold"];
    node = 0;
    struct Case {
        int32_t frame, fold;
        std::vector<int32_t> rows;
    };
    std::vector<Case> cases;
    // Depth 0 puts the fold straight in the frame; depth 2 gives frame, row, row, fold. Since at
    // moves on to each new row, the rows nest instead of standing side by side.
    for (int32_t depth = 0; depth <= 2; ++depth) {
        Case c;
        c.frame = Add(content, VQW_KIND_FRAME);
        int32_t at = c.frame;
        for (int32_t r = 0; r < depth; ++r) c.rows.push_back(at = Add(at, VQW_KIND_GRID, 0, 100));
        c.fold = Add(at, VQW_KIND_COLLAPSE, VQWF_TITLE_LINE, 0, {12, 12});
        // All the folds share one node, so a change of its value concerns every case, yet only the
        // fold passed to SelectWidget may act on it.
        Bind(c.fold, node);
        Add(c.frame, VQW_KIND_LABEL, 0, 0, {100, 60});
        cases.push_back(c);
    }
    Build();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].rows.size());
        // Folding comes first and unfolding last, which leaves each frame open for the next case;
        // the check on the other frames relies on that.
        for (const int32_t value : {0x400, 0}) {
            node = value;
            widger->Input().SelectWidget(cases[i].fold, true);
            EXPECT_EQ((W(cases[i].frame).m_nFlags & VQWF_COLLAPSED) != 0, value != 0);
            for (const int32_t row : cases[i].rows)
                EXPECT_FALSE(W(row).m_nFlags & VQWF_COLLAPSED) << "row " << row;
            for (size_t k = 0; k < cases.size(); ++k) {
                if (k != i) {
                    EXPECT_FALSE(W(cases[k].frame).m_nFlags & VQWF_COLLAPSED) << k;
                }
            }
        }
    }
}

// The value of a fold comes from the settings file: one that is no 32-bit
// integer is saturated (NaN folds nothing, a value past the top folds).
TEST_F(SelectWidget, AFoldValueOutOfTheIntegerRangeIsSaturated) {
    const int32_t fold = Add(left, VQW_KIND_COLLAPSE, VQWF_TITLE_LINE, 0, {12, 12});
    const CVQVar node = Data()["Panels"]["Fold"];
    node = 0;
    Bind(fold, node);
    Build();
    struct Case {
        double value;
        bool folded;
    };
    // Saturated, 3e9 becomes 2147483647, which has the 0x400 bit set, and -3e9 becomes
    // -2147483648, which has it clear. 1024.0 is 0x400 itself.
    for (const Case c : {Case{std::numeric_limits<double>::quiet_NaN(), false}, Case{3e9, true},
                         Case{-3e9, false}, Case{1024.0, true}}) {
        SCOPED_TRACE(c.value);
        node = c.value;
        widger->Input().SelectWidget(fold, true);
        EXPECT_EQ((W(left).m_nFlags & VQWF_COLLAPSED) != 0, c.folded);
    }
}

TEST_F(SelectWidget, AFoldOutsideAnyPanelAsksForAWholeLayout) {
    const int32_t fold = Add(left, VQW_KIND_COLLAPSE, VQWF_TITLE_LINE, 0, {12, 12});
    const CVQVar node = Data()["Panels"]["Fold"];
    node = 0x400;
    Bind(fold, node);
    Build();
    // Build may leave a request pending. It is taken here so that the one seen after SelectWidget
    // can only come from the fold.
    widger->Layout().TakeFirstLayoutRequest();
    ASSERT_FALSE(widger->Layout().FirstLayoutRequested());
    // With no scroll panel around the fold the whole tree is to be laid out, so marks that hold
    // widgets at their size must be gone from all of them, not just from the fold's frame.
    for (int32_t i = 0; i < widger->Count(); ++i) W(i).m_nState |= VQWS_KEEP_SIZE;
    widger->Input().SelectWidget(fold, true);
    EXPECT_TRUE(W(left).m_nFlags & VQWF_COLLAPSED);
    EXPECT_TRUE(widger->Layout().FirstLayoutRequested());
    EXPECT_TRUE(NoMarksLeft());
}

TEST_F(SelectWidget, AFloatingPanelOpensWhereItWasKeptOnTheDesktop) {
    const int32_t floating = Add(0, VQW_KIND_FLOATING, VQWF_TOP_LEVEL);
    Add(floating, VQW_KIND_LABEL, VQWF_STRETCH_X, 0, {150, 40});
    const CVQVar node = Data()["Panels"]["Float"];
    // The two rectangles limit different directions: x is held within the virtual screen, which
    // spans all monitors, and y within the work area.
    const RECT screen = ui::GetVirtualScreen();
    const RECT work = ui::GetWorkArea();
    struct Case {
        int32_t x, y, w, h;
        int32_t wantX, wantY;
    };
    // Each case gives the stored x, y, width and height, then the place expected. In the third the
    // right edge would be at screen.left - 400 + 320, 80 pixels short of the desktop, so x moves
    // to screen.left. In the last the panel moves up by its full height of 210 to end at the work
    // area's bottom.
    const Case cases[] = {
        {60, 50, 320, 210, 60, 50},
        // beyond the right edge: pulled back to end at it
        {screen.right - 2, 40, 320, 210, screen.right - 320, 40},
        // wholly left of the desktop: to its left edge
        {screen.left - 400, 40, 320, 210, screen.left, 40},
        // below the work area
        {60, work.bottom + 100, 320, 210, 60, work.bottom - 210},
    };
    Bind(floating, node);
    for (const Case& c : cases) {
        // Elements 0 to 3 of the bound node hold x, y, width and height; they are rewritten before
        // each Build, which places the panel anew.
        node[0] = c.x;
        node[1] = c.y;
        node[2] = c.w;
        node[3] = c.h;
        Build();
        EXPECT_EQ(W(floating).m_x, c.wantX) << c.x;
        EXPECT_EQ(W(floating).m_y, c.wantY) << c.y;
        EXPECT_EQ(W(floating).m_nWidth, c.w);
        // The window itself is measured as well, since the widget's record could be right while
        // the window stayed elsewhere.
        RECT shown{};
        ui::GetWindowRect(W(floating).m_hWnd, &shown);
        EXPECT_EQ(shown.left, c.wantX);
        EXPECT_EQ(shown.right - shown.left, c.w);
        EXPECT_EQ(shown.bottom - shown.top, c.h);
    }
}

TEST_F(SelectWidget, AFloatingPanelWithoutAStoredPlaceIsCentredInTheWorkArea) {
    const int32_t floating = Add(0, VQW_KIND_FLOATING, VQWF_TOP_LEVEL);
    Add(floating, VQW_KIND_LABEL, 0, 0, {150, 40});
    // The node is bound but nothing was ever stored in it, which is what leads to centring.
    Bind(floating, Data()["Panels"]["NoPlace"]);
    Build();
    const RECT work = ui::GetWorkArea();
    // A width of 0 would still satisfy the centring formula below, so a real size is required
    // first.
    ASSERT_GT(W(floating).m_nWidth, 0);
    // For example, a work area from 0 to 1920 and a panel 300 wide give (0 + 1920 - 300) / 2 =
    // 810.
    EXPECT_EQ(W(floating).m_x, (work.left + work.right - W(floating).m_nWidth) / 2);
    EXPECT_EQ(W(floating).m_y, (work.top + work.bottom - W(floating).m_nHeight) / 2);
}

TEST_F(SelectWidget, ResizingAFloatingPanelStoresItAndLaysItsContentOut) {
    const int32_t floating = Add(0, VQW_KIND_FLOATING, VQWF_TOP_LEVEL);
    const int32_t label = Add(floating, VQW_KIND_LABEL, VQWF_STRETCH_X, 0, {150, 40});
    const CVQVar node = Data()["Panels"]["Float"];
    node[0] = 40;
    node[1] = 30;
    node[2] = 300;
    node[3] = 200;
    Bind(floating, node);
    Build();
    const int32_t before = W(label).m_nWidth;
    const RECT rightBefore{W(right).m_x, W(right).m_y, W(right).m_nWidth, W(right).m_nHeight};
    W(rightLabel).m_nReqHeight = 90;

    // The window is moved first and WM_SIZE is then handed to WindowProc directly, so the test
    // needs no message loop. The low word of the last argument is the new width, the high word the
    // height.
    ui::MoveWindow(W(floating).m_hWnd, 40, 30, 400, 200, 1);
    widger->Input().WindowProc(W(floating).m_hWnd, WM_SIZE, 0, MAKELPARAM(400, 200));
    EXPECT_EQ(static_cast<int32_t>(node[2]), 400);
    EXPECT_EQ(W(floating).m_nWidth, 400);
    // The label stretches with the panel, so it gains the same 400 - 300 = 100 pixels.
    EXPECT_EQ(W(label).m_nWidth, before + 100);
    // Only the panel was laid out.
    EXPECT_EQ(W(rightLabel).m_nHeight, 40);
    EXPECT_EQ(W(right).m_nHeight, rightBefore.bottom);
}

class FloatingPage : public DeclareFixture {};

TEST_F(FloatingPage, ClosingTheFloatingPanelPutsThePageBackIntoItsTab) {
    CVQVar tabNode = Data()["Widgets"]["Tabs"];
    CVQVar companion = TabCompanion(tabNode);
    // Element 0 of the companion node names the detached page by its hash; 0 means that no page is
    // detached.
    companion[0] = static_cast<int32_t>(GetHash("Two"));
    const VQBuilder panel = [&](IVQWidger& w) {
        w.SetProperty(13, 0x10000000, 0);
        DeclareThreePageTab(w, tabNode);
    };
    Declare(panel);
    const int32_t dialog = Named("Two", VQW_KIND_FLOATING);
    ASSERT_GT(dialog, 0);
    const HWND window = widger->Wid(dialog).m_hWnd;
    ASSERT_TRUE(ui::IsWindow(window));
    // While the page floats, the input side remembers the node of the tab it came from, so that
    // closing can find the way back; -1 stands for none.
    EXPECT_EQ(widger->Input().PendingDialogNode(), widger->Wid(Named("Tabs")).m_nVarIndex);
    const int32_t inner = Named("in Two");

    // Moved before it is closed, so the geometry stored must be this new place and not the one the
    // panel opened at.
    ui::MoveWindow(window, 33, 44, 250, 180, 1);
    widger->Input().WindowProc(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(static_cast<int32_t>(companion[0]), 0);
    // Its place is kept for the next time the page floats.
    const CVQVar geometry = Data()["Widgets"][GetHash("Main")]["FlyMainTab"];
    EXPECT_EQ(static_cast<int32_t>(geometry[0]), 33);
    EXPECT_EQ(static_cast<int32_t>(geometry[2]), 250);
    EXPECT_EQ(widger->Input().PendingDialogNode(), -1);
    // The panel's windows are forgotten with it.
    EXPECT_EQ(widger->Wid(dialog).m_hWnd, HWND(0));
    EXPECT_EQ(widger->Wid(inner).m_hWnd, HWND(0));

    // The same builder runs again. With the companion at 0 the page is declared inside the tab
    // control, so no floating panel is found and the tab has its three pages.
    Declare(panel);
    EXPECT_EQ(Named("Two", VQW_KIND_FLOATING), -1);
    EXPECT_EQ(widger->Table().Children(Named("Tabs")).size(), 3u);
}

TEST_F(FloatingPage, AFloatingPanelOfNoTabLeavesTheTabNodesAlone) {
    CVQVar tabNode = Data()["Widgets"]["Tabs"];
    CVQVar companion = TabCompanion(tabNode);
    // 77 is no page's doing, just a value that would visibly change if closing reset the companion
    // as it does for a detached page.
    companion[0] = 77;
    CVQVar place = Data()["Widgets"]["Own"];
    Declare([&](IVQWidger& w) { Add(w, VQW_KIND_FLOATING, "Own", 0x80003, &place); });
    const int32_t dialog = Named("Own", VQW_KIND_FLOATING);
    ASSERT_GT(dialog, 0);
    // 0 is chosen because a close that belongs to a tab leaves -1 here; finding 0 afterwards shows
    // the value was not touched.
    widger->Input().SetPendingDialogNode(0);
    widger->Input().CloseDialog(widger->Wid(dialog).m_hWnd, dialog);
    EXPECT_EQ(static_cast<int32_t>(companion[0]), 77);
    EXPECT_EQ(widger->Input().PendingDialogNode(), 0);
}

class FrameValues : public DeclareFixture {
protected:
    void SetUp() override {
        DeclareFixture::SetUp();
        // Takes the place of the code that would write or read each value. The last key on the
        // node's path identifies the value, and the entry is recorded before the answer is given,
        // so a failed write is listed too.
        root->Calls().Register(VQR_SAVE_WIDGET_VARS, VQCallLock::Locked,
                               [this](VQGeneralCall& c, int32_t& r) {
                                   const auto* node = static_cast<const CVQVar*>(c.p1);
                                   served.push_back({c.i1, c.i2, node->m_aKeys[node->m_nCount - 1]});
                                   r = answer;
                                   return true;
                               });
        // Counts the requests for folders without making any on disk.
        root->Calls().Register(VQR_MAKE_DIRS, VQCallLock::Locked,
                               [this](VQGeneralCall&, int32_t& r) {
                                   ++folders;
                                   r = 0;
                                   return true;
                               });
    }
    struct Served {
        int32_t mode, kind, key;
        // Lets whole vectors be compared, so a wrong order fails as well as a wrong value.
        bool operator==(const Served&) const = default;
    };
    std::vector<Served> served;
    int32_t folders = 0;
    int32_t answer = 0;  // of every value written or read
};

TEST_F(FrameValues, GeneralCall37SavesAndLoadsTheValuesOfTheFrameBoundToAPath) {
    CVQVar frameNode = Data()["Panels"]["Acq"];
    CVQVar otherNode = Data()["Panels"]["Other"];
    CVQVar exposure = Data()["Panels"]["Exposure"];
    CVQVar check = Data()["Panels"]["Check"];
    CVQVar deeper = Data()["Panels"]["Deeper"];
    CVQVar outside = Data()["Panels"]["Outside"];
    CVQVar skipped = Data()["Panels"]["Skipped"];
    // The path of this node ends in 3, yet the save is expected to serve the key Table, one level
    // up.
    CVQVar element = Data()["Panels"]["Table"][3];
    Declare([&](IVQWidger& w) {
        // A second frame with a value of its own. Its edit must not appear in what is served,
        // since the calls name the node of Acq.
        Add(w, VQW_KIND_FRAME, "Other", 0, &otherNode);
        Open(w);
        Add(w, VQW_KIND_EDIT, "o", 0, &outside);
        Close(w);
        Add(w, VQW_KIND_FRAME, "Acq", 0, &frameNode);
        Open(w);
        Add(w, VQW_KIND_EDIT, "e", 0, &exposure);
        Add(w, VQW_KIND_CHECK, "c", 0, &check);
        w.SetProperty(13, 0x4, 0);  // kept out of the frame's values
        Add(w, VQW_KIND_EDIT, "skipped", 0, &skipped);
        w.SetProperty(13, 0x2000000, 0);  // shows one element: the whole node is kept
        Add(w, VQW_KIND_EDIT, "element", 0, &element);
        Add(w, VQW_KIND_GRID, "g");
        Open(w);
        Add(w, VQW_KIND_CHECK, "d", 0, &deeper);
        Close(w);
        Close(w);
    });
    const auto key = [](const char* name) { return static_cast<int32_t>(GetHash(name)); };
    char16_t file[] = u"frames\\acq.ini";
    // The first number after the context selects the direction, 1 to save and 0 to load. The frame
    // is found by the node it is bound to, and 0 is returned on success.
    EXPECT_EQ(root->RootCall(VQR_ACTIVATE_FRAME, Context(), 1, 0, file, &frameNode, nullptr,
                             nullptr),
              0);
    EXPECT_EQ(folders, 1);
    // Choices at the frame's own level are written as type 4; deeper ones plainly.
    const std::vector<Served> saved{
        {1, 0, key("Exposure")}, {1, 4, key("Check")}, {1, 0, key("Table")}, {1, 0, key("Deeper")}};
    EXPECT_EQ(served, saved);

    served.clear();
    EXPECT_EQ(root->RootCall(VQR_ACTIVATE_FRAME, Context(), 0, 0, file, &frameNode, nullptr,
                             nullptr),
              0);
    EXPECT_EQ(folders, 1);  // loading makes no folders
    ASSERT_EQ(served.size(), 4u);
    EXPECT_EQ(served[0].mode, 0);
    // Loading marks the edit at the frame's own level as changed by the user, but not the check
    // inside the grid.
    EXPECT_TRUE(widger->Wid(Named("e")).m_nState & VQWS_USER_CHANGED);
    EXPECT_FALSE(widger->Wid(Named("d")).m_nState & VQWS_USER_CHANGED);

    served.clear();
    // No declared frame is bound to this node, so the call returns 1 and no value is read.
    CVQVar nowhere = Data()["Panels"]["Nowhere"];
    EXPECT_EQ(root->RootCall(VQR_ACTIVATE_FRAME, Context(), 0, 0, file, &nowhere, nullptr,
                             nullptr),
              1);
    EXPECT_TRUE(served.empty());
}

// A level's widgets are written as the walk meets them, each followed by
// what lies inside it, so a value written beside a group comes after the
// group's own values.
TEST_F(FrameValues, EachWidgetIsFollowedByWhatLiesInsideIt) {
    CVQVar frameNode = Data()["Panels"]["Acq"];
    CVQVar inner = Data()["Panels"]["Inner"];
    CVQVar deepest = Data()["Panels"]["Deepest"];
    CVQVar after = Data()["Panels"]["After"];
    Declare([&](IVQWidger& w) {
        Add(w, VQW_KIND_FRAME, "Acq", 0, &frameNode);
        Open(w);
        // The grid has no node and adds no entry itself. Going depth first gives Inner, Deepest,
        // After; taking the frame's own level first would put After in front.
        Add(w, VQW_KIND_GRID, "g");
        Open(w);
        Add(w, VQW_KIND_EDIT, "i", 0, &inner);
        Add(w, VQW_KIND_GRID, "h");
        Open(w);
        Add(w, VQW_KIND_EDIT, "d", 0, &deepest);
        Close(w);
        Close(w);
        // This check stands directly in the frame although it follows the grid, so it is written
        // as type 4.
        Add(w, VQW_KIND_CHECK, "a", 0, &after);
        Close(w);
    });
    const auto key = [](const char* name) { return static_cast<int32_t>(GetHash(name)); };
    char16_t file[] = u"frames\\acq.ini";
    ASSERT_EQ(root->RootCall(VQR_ACTIVATE_FRAME, Context(), 1, 0, file, &frameNode, nullptr,
                             nullptr),
              0);
    const std::vector<Served> saved{
        {1, 0, key("Inner")}, {1, 0, key("Deepest")}, {1, 4, key("After")}};
    EXPECT_EQ(served, saved);
}

// A value that cannot be written ends the save, and the caller hears of it.
TEST_F(FrameValues, AValueThatCannotBeWrittenFailsTheSave) {
    CVQVar frameNode = Data()["Panels"]["Acq"];
    CVQVar first = Data()["Panels"]["First"];
    CVQVar second = Data()["Panels"]["Second"];
    Declare([&](IVQWidger& w) {
        Add(w, VQW_KIND_FRAME, "Acq", 0, &frameNode);
        Open(w);
        Add(w, VQW_KIND_EDIT, "f", 0, &first);
        Add(w, VQW_KIND_EDIT, "s", 0, &second);
        Close(w);
    });
    char16_t file[] = u"frames\\acq.ini";
    // Every write now fails. First is tried and recorded, the save stops there, and Second is
    // never reached, which leaves one entry and a result of 1.
    answer = E_FAIL;
    EXPECT_EQ(root->RootCall(VQR_ACTIVATE_FRAME, Context(), 1, 0, file, &frameNode, nullptr,
                             nullptr),
              1);
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].key, static_cast<int32_t>(GetHash("First")));
}

}  // namespace
