#include <limits>
#include <vector>

#include "app/gui/tests/widger_layout_support.h"
#include "platform/ui/screen.h"
#include "platform/ui/scroll_bars.h"

namespace ui = kestrola::ui;

namespace {

class WidgerLayout : public LayoutFixture {
protected:
    // A 200 x 150 scroll panel (with the style bits `more`) over a grid that
    // holds a label 1000 high, its position node "Panels"/"Scroll" bound.
    struct TallScroll {
        int32_t panel, content;
        CVQVar node;
    };
    TallScroll TallScrollPanel(int32_t more = 0) {
        const int32_t panel = Add(0, VQW_KIND_SCROLL, 0, 0x2 | more, {200, 150});
        const int32_t content = Add(panel, VQW_KIND_GRID, 0, 1);
        Add(content, VQW_KIND_LABEL, 0, 0, {100, 1000});
        const CVQVar node = Data()["Panels"]["Scroll"];
        Bind(panel, node);
        return {panel, content, node};
    }
};

TEST_F(WidgerLayout, GridOfThreeColumnsAndSevenChildrenMakesThreeRows) {
    const int32_t grid = Add(0, VQW_KIND_GRID, 0, 3);
    std::vector<int32_t> cells;
    for (int32_t k = 0; k < 7; ++k)
        cells.push_back(Add(grid, VQW_KIND_LABEL, 0, 0, {20 + 10 * k, 15 + k}));
    Build();

    // Columns take their widest child (k = 6, 4, 5), rows their tallest.
    const int32_t columns[3] = {80, 60, 70};
    const int32_t rows[3] = {17, 20, 21};
    const int32_t xs[3] = {kMargin, kMargin + 80 + kGapX, kMargin + 80 + kGapX + 60 + kGapX};
    const int32_t ys[3] = {kStartY, kStartY + 17 + kGapY, kStartY + 17 + kGapY + 20 + kGapY};
    for (int32_t k = 0; k < 7; ++k) {
        const CVQWid& cell = W(cells[static_cast<size_t>(k)]);
        SCOPED_TRACE(k);
        EXPECT_EQ(cell.m_x, xs[k % 3]);
        EXPECT_EQ(cell.m_y, ys[k / 3]);
        EXPECT_EQ(cell.m_nWidth, columns[k % 3]);
        EXPECT_EQ(cell.m_nHeight, rows[k / 3]);
    }
    // The grid grows to its content; in the one-column main window it takes the full width.
    EXPECT_EQ(W(grid).m_nHeight, ys[2] + rows[2] + kMargin);
    EXPECT_EQ(W(grid).m_nWidth, W(0).m_nWidth - 2 * kMargin);
    EXPECT_TRUE(W(grid).m_nState & VQWS_LAID_OUT);
}

TEST_F(WidgerLayout, SpareWidthIsSharedExactlyAmongStretchingColumns) {
    const int32_t grid = Add(0, VQW_KIND_GRID, 0, 3);
    // The grid gets 800 - 2 pixels; its content is 1 + 782 + 2 gaps + 1, so 10 are spare.
    const int32_t a = Add(grid, VQW_KIND_LABEL, VQWF_STRETCH_X, 0, {260, 10});
    const int32_t b = Add(grid, VQW_KIND_LABEL, VQWF_STRETCH_X, 0, {261, 10});
    const int32_t c = Add(grid, VQW_KIND_LABEL, VQWF_STRETCH_X, 0, {261, 10});
    Build();
    ASSERT_EQ(W(grid).m_nWidth, 798);
    EXPECT_EQ(W(a).m_nWidth, 260 + 3);
    EXPECT_EQ(W(b).m_nWidth, 261 + 3);
    EXPECT_EQ(W(c).m_nWidth, 261 + 4);
    EXPECT_EQ(W(c).m_x + W(c).m_nWidth + kMargin, W(grid).m_nWidth);
}

TEST_F(WidgerLayout, OneColumnContainerStretchesAllButFixedWidths) {
    const int32_t grid = Add(0, VQW_KIND_GRID, 0, 1);
    const int32_t narrow = Add(grid, VQW_KIND_LABEL, 0, 0, {50, 12});
    const int32_t wide = Add(grid, VQW_KIND_EDIT, 0, 0, {120, 12});
    const int32_t fixed = Add(grid, VQW_KIND_LABEL, 0, 0, {60, 12});
    W(fixed).m_nState |= VQWS_FIXED_WIDTH;
    Build();
    const int32_t full = W(grid).m_nWidth - 2 * kMargin;
    EXPECT_EQ(W(narrow).m_nWidth, full);
    EXPECT_EQ(W(wide).m_nWidth, full);
    EXPECT_EQ(W(fixed).m_nWidth, 60);
    EXPECT_EQ(W(wide).m_y, kStartY + 12 + kGapY);
}

TEST_F(WidgerLayout, CollapsedFrameIsAsHighAsItsTitleLine) {
    const int32_t open = Add(0, VQW_KIND_FRAME);
    const int32_t openChild = Add(open, VQW_KIND_LABEL, 0, 0, {100, 200});
    const int32_t folded = Add(0, VQW_KIND_FRAME, VQWF_COLLAPSED);
    Add(folded, VQW_KIND_LABEL, 0, 0, {100, 200});
    Title(open, "Settings");
    Title(folded, "Settings");
    Build();
    const int32_t titleLine = std::max(16, widger->Build().LetterHeight() * 4 / 3) + 2;
    EXPECT_EQ(widger->Layout().TitleHeight(), titleLine);
    EXPECT_EQ(W(folded).m_nHeight, titleLine);
    // Open, the children start below the title line inside the frame's margin (1 + 2).
    EXPECT_EQ(W(openChild).m_y, titleLine + 2);
    EXPECT_EQ(W(openChild).m_x, kMargin + 2);
    EXPECT_EQ(W(open).m_nHeight, titleLine + 2 + 200 + kMargin + 2);
}

// Beside an open frame in the same row, a folded frame keeps the height of
// its title line instead of taking the row's height.
TEST_F(WidgerLayout, AFoldedFrameBesideATallerOneKeepsItsTitleHeight) {
    const int32_t row = Add(0, VQW_KIND_GRID, 0, 2);
    const int32_t open = Add(row, VQW_KIND_FRAME);
    Add(open, VQW_KIND_LABEL, 0, 0, {100, 200});
    const int32_t folded = Add(row, VQW_KIND_FRAME, VQWF_COLLAPSED);
    Add(folded, VQW_KIND_LABEL, 0, 0, {100, 200});
    Title(open, "Settings");
    Title(folded, "Options");
    Build();
    const int32_t titleLine = std::max(16, widger->Build().LetterHeight() * 4 / 3) + 2;
    EXPECT_EQ(W(folded).m_nHeight, titleLine);
    EXPECT_GT(W(open).m_nHeight, 200);
    EXPECT_EQ(W(folded).m_y, W(open).m_y);
}

// A frame without margins still has its title line: folded, it is as high as
// that line (its title band), not a sliver.
TEST_F(WidgerLayout, AFoldedFrameWithoutMarginsKeepsItsTitleLine) {
    const int32_t folded = Add(0, VQW_KIND_FRAME, VQWF_COLLAPSED | VQWF_NO_MARGINS);
    Add(folded, VQW_KIND_LABEL, 0, 0, {100, 200});
    Title(folded, "Options");
    Build();
    EXPECT_EQ(W(folded).m_nHeight, std::max(16, widger->Build().LetterHeight() * 4 / 3) + 2);
}

TEST_F(WidgerLayout, TitleLineChildrenSitOnTheTitleLine) {
    const int32_t frame = Add(0, VQW_KIND_FRAME);
    const int32_t left = Add(frame, VQW_KIND_COLLAPSE, VQWF_TITLE_LINE, 0, {12, 12});
    const int32_t right =
        Add(frame, VQW_KIND_BUTTON, VQWF_TITLE_LINE | VQWF_STRETCH_X, 0, {30, 14});
    const int32_t body = Add(frame, VQW_KIND_LABEL, 0, 0, {40, 20});
    Title(frame, "Title");
    Build();
    const int32_t titleLine = widger->Layout().TitleHeight();
    const int32_t inner = kMargin + 2;
    EXPECT_EQ(W(left).m_x, inner);
    EXPECT_EQ(W(left).m_y, std::max(inner, (titleLine - 12) / 2 + 1));
    EXPECT_EQ(W(right).m_x + 30 + inner, W(frame).m_nWidth);
    // Title-line children take no grid cell.
    EXPECT_EQ(W(body).m_y, titleLine + 2);
    EXPECT_EQ(W(body).m_nPosition, 2);
}

TEST_F(WidgerLayout, SplitterNeverLeavesAPaneUnderFortyPixels) {
    const int32_t splitter = Add(0, VQW_KIND_SPLITTER, 0, 2);
    const int32_t first = Add(splitter, VQW_KIND_GRID, VQWF_STRETCH_X, 1, {100, 50});
    const int32_t second = Add(splitter, VQW_KIND_GRID, VQWF_STRETCH_X, 1, {100, 50});
    const CVQVar node = Data()["Panels"]["Split"];
    node[0][0] = -1000;  // drag the divider far to the left
    node[0][1] = 1000;
    Bind(splitter, node);
    Build();
    const int32_t total = W(first).m_nWidth + W(second).m_nWidth;
    EXPECT_EQ(W(first).m_nWidth, 40);
    // The splitter keeps its size: what the first pane gave up went to the last.
    const int32_t gap = kGapX + 1;
    EXPECT_EQ(total, W(splitter).m_nWidth - 2 * kMargin - gap);
    EXPECT_EQ(W(second).m_x, W(first).m_x + 40 + gap);
    // The changes that applied are written back.
    EXPECT_EQ(static_cast<int32_t>(node[0][0]),
              40 - (W(splitter).m_nWidth - 2 * kMargin - gap) / 2);
    EXPECT_EQ(static_cast<int32_t>(node[0][0]) + static_cast<int32_t>(node[0][1]), 0);
}

// Dragging a column border lays the splitter out again at once: the left pane
// grows by the drag, the right one gives it up, the splitter keeps its size.
TEST_F(WidgerLayout, DraggingASplitterBorderMovesItAtOnce) {
    const int32_t splitter = Add(0, VQW_KIND_SPLITTER, 0, 2);
    const int32_t first = Add(splitter, VQW_KIND_GRID, VQWF_STRETCH_X, 1, {100, 50});
    const int32_t second = Add(splitter, VQW_KIND_GRID, VQWF_STRETCH_X, 1, {100, 50});
    const CVQVar node = Data()["Panels"]["Split"];
    node[0][0] = 0;
    node[0][1] = 0;
    Bind(splitter, node);
    Build();
    const int32_t width1 = W(first).m_nWidth, width2 = W(second).m_nWidth;
    const int32_t outer = W(splitter).m_nWidth;
    // The border lies between the panes, in the splitter's client coordinates.
    const POINT border{W(second).m_x - 1, W(first).m_y + 10};
    const HWND window = W(splitter).m_hWnd;
    ASSERT_TRUE(widger->Input().SplitterInput(splitter, window, WM_LBUTTONDOWN, border));
    widger->Input().SplitterInput(splitter, window, WM_MOUSEMOVE, {border.x + 12, border.y});
    widger->Input().SplitterInput(splitter, window, WM_LBUTTONUP, {border.x + 12, border.y});
    EXPECT_EQ(W(first).m_nWidth, width1 + 12);
    EXPECT_EQ(W(second).m_nWidth, width2 - 12);
    EXPECT_EQ(W(splitter).m_nWidth, outer);
    RECT placed{};
    ui::GetWindowRect(W(first).m_hWnd, &placed);
    EXPECT_EQ(placed.right - placed.left, width1 + 12);
}

TEST_F(WidgerLayout, SplitterWithoutShrinkingChangesNothing) {
    const int32_t splitter = Add(0, VQW_KIND_SPLITTER, 0, 2);
    const int32_t first = Add(splitter, VQW_KIND_GRID, VQWF_STRETCH_X, 1, {100, 50});
    const int32_t second = Add(splitter, VQW_KIND_GRID, VQWF_STRETCH_X, 1, {100, 50});
    const CVQVar node = Data()["Panels"]["Split"];
    node[0][0] = 300;  // a pane cannot grow when no other gives room
    node[0][1] = 0;
    Bind(splitter, node);
    Build();
    EXPECT_LE(std::abs(W(first).m_nWidth - W(second).m_nWidth), 1);
    EXPECT_EQ(static_cast<int32_t>(node[0][0]), 300);
}

TEST_F(WidgerLayout, DialogStoredFarOutsideTheScreenIsPulledBackInside) {
    const int32_t dialog = Add(0, VQW_KIND_DIALOG, VQWF_TOP_LEVEL);
    Add(dialog, VQW_KIND_LABEL, 0, 0, {150, 40});
    const CVQVar node = Data()["Panels"]["DialogPlace"];
    node[0] = 100000;
    node[1] = 100000;
    Bind(dialog, node);
    Build();
    const RECT screen = ui::GetVirtualScreen();
    const RECT work = ui::GetWorkArea();
    ASSERT_EQ(W(dialog).m_nWidth, kMargin + 150 + kMargin);
    EXPECT_EQ(W(dialog).m_x, screen.right - W(dialog).m_nWidth);
    EXPECT_EQ(W(dialog).m_y, work.bottom - W(dialog).m_nHeight);

    node[0] = -100000;
    node[1] = 20;
    Layout();
    EXPECT_EQ(W(dialog).m_x, screen.left);
    EXPECT_EQ(W(dialog).m_y, 20);
}

TEST_F(WidgerLayout, DialogOpensAtItsStoredPlaceAndSize) {
    const int32_t dialog = Add(0, VQW_KIND_DIALOG, VQWF_TOP_LEVEL);
    Add(dialog, VQW_KIND_LABEL, 0, 0, {150, 40});
    const CVQVar node = Data()["Panels"]["DialogPlace"];
    node[0] = 60;
    node[1] = 50;
    node[2] = 420;
    node[3] = 310;
    Bind(dialog, node);
    Build();
    EXPECT_EQ(W(dialog).m_x, 60);
    EXPECT_EQ(W(dialog).m_y, 50);
    EXPECT_EQ(W(dialog).m_nWidth, 420);
    EXPECT_EQ(W(dialog).m_nHeight, 310);
    RECT shown{};
    ui::GetWindowRect(W(dialog).m_hWnd, &shown);
    EXPECT_EQ(shown.right - shown.left, 420);
    EXPECT_EQ(shown.bottom - shown.top, 310);
}

// A stored size no window can have (from a damaged settings file) is left
// out: the dialog keeps the size its layout asks for and its stored place.
TEST_F(WidgerLayout, DialogWithAStoredSizePastAnyScreenKeepsItsOwn) {
    const int32_t dialog = Add(0, VQW_KIND_DIALOG, VQWF_TOP_LEVEL);
    Add(dialog, VQW_KIND_LABEL, 0, 0, {150, 40});
    const CVQVar node = Data()["Panels"]["DialogPlace"];
    node[0] = 60;
    node[1] = 50;
    node[2] = 0x7FFFFFFF;
    node[3] = 310;
    Bind(dialog, node);
    Build();
    EXPECT_EQ(W(dialog).m_nWidth, kMargin + 150 + kMargin);
    EXPECT_EQ(W(dialog).m_x, 60);
    EXPECT_EQ(W(dialog).m_y, 50);
}

TEST_F(WidgerLayout, DialogWithoutStoredPlaceIsCentredOnTheScreen) {
    const int32_t dialog = Add(0, VQW_KIND_DIALOG, VQWF_TOP_LEVEL);
    Add(dialog, VQW_KIND_LABEL, 0, 0, {150, 40});
    Build();
    EXPECT_EQ(W(dialog).m_x, (ui::GetSystemMetrics(SM_CXFULLSCREEN) - W(dialog).m_nWidth) / 2);
    EXPECT_EQ(W(dialog).m_y, (ui::GetSystemMetrics(SM_CYFULLSCREEN) - W(dialog).m_nHeight) / 2);
}

TEST_F(WidgerLayout, FlowingContainerBreaksALineThatDoesNotFit) {
    const int32_t flow = Add(0, VQW_KIND_GRID);
    W(flow).m_nOptions2 = 0x10;
    std::vector<int32_t> items;
    for (int32_t k = 0; k < 3; ++k) items.push_back(Add(flow, VQW_KIND_BUTTON, 0, 0, {300, 20}));
    Build();
    EXPECT_EQ(W(items[1]).m_y, W(items[0]).m_y);
    EXPECT_EQ(W(items[1]).m_x, kMargin + 300 + kGapX);
    // The third does not fit beside them and starts a new line.
    EXPECT_EQ(W(items[2]).m_x, kMargin);
    EXPECT_EQ(W(items[2]).m_y, kStartY + 20 + kGapY);
    EXPECT_EQ(W(flow).m_nHeight, kStartY + 20 + kGapY + 20 + kMargin);
}

TEST_F(WidgerLayout, FlowThatFitsNeedsNoBreak) {
    const int32_t flow = Add(0, VQW_KIND_GRID);
    W(flow).m_nOptions2 = 0x10;
    const int32_t a = Add(flow, VQW_KIND_BUTTON, 0, 0, {100, 20});
    const int32_t b = Add(flow, VQW_KIND_BUTTON, 0, 0, {100, 20});
    Build();
    EXPECT_EQ(W(b).m_y, W(a).m_y);
    EXPECT_EQ(widger->Layout().LineBreakLimit(), 0);
}

// Flowing top to bottom, a container asks only for its tallest child; with
// the column limit the break comes at the middle child.
TEST_F(WidgerLayout, AFlowIntoColumnsBreaksAtItsMiddleChild) {
    const int32_t flow = Add(0, VQW_KIND_GRID);
    W(flow).m_nOptions2 = VQWO2_FLOW_COLUMNS;
    std::vector<int32_t> items;
    for (int32_t k = 0; k < 5; ++k) items.push_back(Add(flow, VQW_KIND_BUTTON, 0, 0, {50, 200}));
    Build();
    EXPECT_EQ(widger->Layout().ColumnBreakLimit(), 1);
    EXPECT_EQ(W(flow).m_nHeight, kStartY + 200 + kMargin);
    for (int32_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const bool second = k >= 3;  // (5 + 1) / 2
        EXPECT_EQ(W(items[static_cast<size_t>(k)]).m_x, second ? kMargin + 50 + kGapX : kMargin);
        EXPECT_EQ(W(items[static_cast<size_t>(k)]).m_y, kStartY + (second ? k - 3 : k) * (200 + kGapY));
    }
}

// A stored width in a column is handed to the later children of that column,
// which are fixed too; the column's earlier children and the others are not.
TEST_F(WidgerLayout, AFixedWidthGoesToTheLaterChildrenOfItsColumn) {
    const int32_t grid = Add(0, VQW_KIND_GRID, 0, 2);
    const int32_t above = Add(grid, VQW_KIND_LABEL, 0, 0, {30, 12});
    Add(grid, VQW_KIND_EDIT, 0, 0, {60, 12});
    const int32_t stored = Add(grid, VQW_KIND_LABEL, 0, 0, {0, 12});
    const int32_t beside = Add(grid, VQW_KIND_EDIT, 0, 0, {70, 12});
    const int32_t below = Add(grid, VQW_KIND_LABEL, 0, 0, {300, 12});
    W(stored).m_nOwnerKey = 0x5125;
    Config()["Setup"]["GUIOpt"]["Width"][widger->Translator().LanguageNumber()]
            [W(stored).m_nOwnerKey][widger->Table().IdentityKey(stored)] = 5.0;
    widger->MeasureWidget(W(stored), stored, u"Gain", nullptr);
    const int32_t width = W(stored).m_nReqWidth;
    ASSERT_EQ(width, 5 * widger->Build().LetterHeight());
    ASSERT_LT(width, 300);
    Build();
    EXPECT_EQ(W(below).m_nWidth, width);
    EXPECT_EQ(W(below).m_nReqWidth, width);
    EXPECT_TRUE(W(below).m_nState & VQWS_FIXED_WIDTH);
    EXPECT_EQ(W(stored).m_nWidth, width);
    EXPECT_FALSE(W(above).m_nState & VQWS_FIXED_WIDTH);
    EXPECT_FALSE(W(beside).m_nState & VQWS_FIXED_WIDTH);
    EXPECT_EQ(W(beside).m_x, kMargin + width + kGapX);
}

TEST_F(WidgerLayout, AlignmentGroupGivesMembersTheWidestFirstColumn) {
    const int32_t group = Add(0, VQW_KIND_GRID, VQWF_ALIGN_GROUP, 1);
    const int32_t rowA = Add(group, VQW_KIND_GRID, 0, 2);
    const int32_t labelA = Add(rowA, VQW_KIND_LABEL, VQWF_ALIGN_MEMBER, 0, {40, 12});
    Add(rowA, VQW_KIND_EDIT, 0, 0, {60, 12});
    const int32_t rowB = Add(group, VQW_KIND_GRID, 0, 2);
    const int32_t labelB = Add(rowB, VQW_KIND_LABEL, VQWF_ALIGN_MEMBER, 0, {90, 12});
    const int32_t editB = Add(rowB, VQW_KIND_EDIT, 0, 0, {60, 12});
    Build();
    EXPECT_EQ(W(labelA).m_nWidth, 90);
    EXPECT_EQ(W(labelB).m_nWidth, 90);
    EXPECT_EQ(W(group).m_nValueB & 0xFFFF, 90);
    EXPECT_EQ(W(editB).m_x, kMargin + 90 + kGapX);
}

// The wheel over a panel whose content fits turns the panel around it.
TEST_F(WidgerLayout, TheWheelOverAPanelThatCannotMoveScrollsThePanelAroundIt) {
    const auto [outer, content, node] = TallScrollPanel();
    const int32_t inner = Add(content, VQW_KIND_SCROLL, 0, 0x2, {100, 50});
    Add(Add(inner, VQW_KIND_GRID, 0, 1), VQW_KIND_LABEL, 0, 0, {50, 20});
    Build();
    ASSERT_EQ(W(content).m_y, 0);
    const auto wheel = [&](int32_t delta) {
        ui::SendMessageW(W(inner).m_hWnd, WM_MOUSEWHEEL,
                         MAKEWPARAM(0, static_cast<uint16_t>(static_cast<int16_t>(delta))), 0);
    };
    wheel(-120);
    EXPECT_LT(W(content).m_y, 0);
    EXPECT_GT(node.GetPoint().y, 0.0f);
    wheel(120);
    EXPECT_EQ(W(content).m_y, 0);
}

TEST_F(WidgerLayout, ScrollPanelKeepsItsHeightAndScrollsItsContent) {
    const auto [panel, content, node] = TallScrollPanel();
    node.SetPoint(VQPoint{0.0f, 30.0f});
    Build();
    EXPECT_EQ(W(panel).m_nHeight, 150);
    EXPECT_EQ(W(content).m_y, -30);
    EXPECT_TRUE(ui::IsScrollBarShown(W(panel).m_hWnd, SB_VERT));
    EXPECT_FALSE(ui::IsScrollBarShown(W(panel).m_hWnd, SB_HORZ));
    // The content fills the width left beside the bar.
    EXPECT_EQ(W(content).m_nWidth, W(panel).m_nWidth - ui::GetSystemMetrics(SM_CXHSCROLL));

    widger->ScrollPanel(W(panel).m_hWnd, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_FLOAT_EQ(node.GetPoint().y, 31.0f);
    EXPECT_EQ(W(content).m_y, -31);
    // The part pressed goes to the panel's next build, once (general call 83).
    int32_t part = -2;
    root->RootCall(VQR_LAYOUT_INFO, Context(0), 0, 0, nullptr, nullptr, nullptr, &part);
    EXPECT_EQ(part, static_cast<int32_t>(SB_LINEDOWN));
    root->RootCall(VQR_LAYOUT_INFO, Context(0), 0, 0, nullptr, nullptr, nullptr, &part);
    EXPECT_EQ(part, -1);
    widger->ScrollPanel(W(panel).m_hWnd, WM_VSCROLL, SB_THUMBTRACK, 100000);
    const int32_t highest = W(content).m_nHeight - 150;
    EXPECT_FLOAT_EQ(node.GetPoint().y, static_cast<float>(highest));
    widger->ScrollPanel(W(panel).m_hWnd, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(W(content).m_y, 0);
}

// A module puts its own window into a host panel after the layout made the
// host: the refresh notes it and asks for a layout, which makes it fill the host.
TEST_F(WidgerLayout, AnOutsideWindowInAHostIsNotedAndFillsTheHost) {
    const int32_t column = Add(0, VQW_KIND_GRID, VQWF_STRETCH_X | VQWF_STRETCH_Y, 1);
    const int32_t host = Add(column, VQW_KIND_HOST, VQWF_STRETCH_X | VQWF_STRETCH_Y, 3, {200, 120});
    Build();
    ASSERT_TRUE(W(host).m_hWnd);
    if (!ui::IsWindowClassRegistered(u"OutsideProbe"))
        ui::RegisterWindowClass(u"OutsideProbe", &ui::DefWindowProcW, -1, 0);
    const HWND inner = ui::CreateWindowExW(0, u"OutsideProbe", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10,
                                           10, W(host).m_hWnd, 0);
    ASSERT_TRUE(inner);
    widger->Layout().TakeFirstLayoutRequest();
    ASSERT_FALSE(widger->Layout().FirstLayoutRequested());
    widger->RefreshWidgets(Context(0));
    EXPECT_EQ(W(host).m_dShown, static_cast<double>(inner));
    EXPECT_TRUE(widger->Layout().FirstLayoutRequested());
    widger->Layout().TakeFirstLayoutRequest();
    widger->RefreshWidgets(Context(0));  // the same window: nothing more is asked
    EXPECT_FALSE(widger->Layout().FirstLayoutRequested());
    Layout();
    RECT hostRect{}, innerRect{};
    ui::GetClientRect(W(host).m_hWnd, &hostRect);
    ui::GetWindowRect(inner, &innerRect);
    EXPECT_GT(hostRect.right, 10);
    EXPECT_EQ(innerRect.right - innerRect.left, hostRect.right);
    EXPECT_EQ(innerRect.bottom - innerRect.top, hostRect.bottom);
    ui::DestroyWindow(inner);
}

// The stored position is a pair of floats from the settings: one that is no
// 32-bit integer saturates (NaN at the top, a huge one at the bottom).
TEST_F(WidgerLayout, AStoredScrollPositionOutOfTheIntegerRangeIsSaturated) {
    const auto [panel, content, node] = TallScrollPanel();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        VQPoint stored;
        bool atBottom;
    };
    for (const Case c : {Case{{nan, nan}, false}, Case{{1e20f, 1e20f}, true},
                         Case{{-1e20f, -1e20f}, false}}) {
        SCOPED_TRACE(c.stored.y);
        node.SetPoint(c.stored);
        Build();
        const int32_t highest = W(content).m_nHeight - W(panel).m_nHeight;
        ASSERT_GT(highest, 0);
        EXPECT_EQ(W(content).m_y, c.atBottom ? -highest : 0);
    }
}

// A re-check (position -12345 with no scroll code) moves the content back to
// the stored position; under skinned bars only content that fits is left alone.
TEST_F(WidgerLayout, ARecheckUnderSkinnedBarsReappliesTheStoredPosition) {
    widger->Build().SetSkin(1, VQSKIN_SCROLL_BARS);
    const auto [panel, content, node] = TallScrollPanel();
    Build();
    ASSERT_EQ(W(content).m_y, 0);
    node.SetPoint(VQPoint{0.0f, 30.0f});
    widger->ScrollPanel(W(panel).m_hWnd, WM_VSCROLL, 99, -12345);
    EXPECT_EQ(W(content).m_y, -30);

    W(content).m_nHeight = 100;  // now it fits: nothing is looked at again
    W(content).m_y = -7;
    widger->ScrollPanel(W(panel).m_hWnd, WM_VSCROLL, 99, -12345);
    EXPECT_EQ(W(content).m_y, -7);
}

TEST_F(WidgerLayout, ScrollPanelWithoutBarsLeavesOffsetsAtZero) {
    const auto [panel, content, node] = TallScrollPanel(0x40);
    node.SetPoint(VQPoint{0.0f, 30.0f});
    Build();
    EXPECT_EQ(W(content).m_y, 0);
    EXPECT_FALSE(ui::IsScrollBarShown(W(panel).m_hWnd, SB_VERT));
}

TEST_F(WidgerLayout, SpacingSettingsAreReadAndCreatedWithTheirDefaults) {
    const CVQVar spaces = Data()["Info"]["OutLook"]["Spaces"];
    const int32_t grid = Add(0, VQW_KIND_GRID, 0, 2);
    const int32_t a = Add(grid, VQW_KIND_LABEL, 0, 0, {30, 10});
    const int32_t b = Add(grid, VQW_KIND_LABEL, 0, 0, {30, 10});
    Build();
    EXPECT_EQ(static_cast<int32_t>(spaces["Margin"]), 1);
    EXPECT_EQ(static_cast<int32_t>(spaces["DistY"]), 2);
    spaces["Margin"] = 10;
    spaces["DistX"] = 4;
    Layout();
    EXPECT_EQ(W(a).m_x, 10);
    EXPECT_EQ(W(b).m_x, 10 + 30 + 5);
    EXPECT_EQ(W(grid).m_x, 10);
}

TEST_F(WidgerLayout, TabPagesAreStackedBelowTheTabStrip) {
    const int32_t tab = Add(0, VQW_KIND_TAB);
    const int32_t first = Add(tab, VQW_KIND_GRID, 0, 1, {120, 40});
    const int32_t second = Add(tab, VQW_KIND_GRID, 0, 1, {60, 90});
    Windows();
    widger->SetListItem(W(tab), 0, u"First", nullptr);
    widger->SetListItem(W(tab), 1, u"Second", nullptr);
    Layout();
    EXPECT_EQ(W(first).m_x, W(second).m_x);
    EXPECT_EQ(W(first).m_y, W(second).m_y);
    EXPECT_GT(W(first).m_y, 0);  // the strip of tabs lies above the pages
    EXPECT_EQ(W(first).m_nWidth, W(second).m_nWidth);
    EXPECT_EQ(W(first).m_nHeight, 90);
    EXPECT_GE(W(tab).m_nHeight, W(first).m_y + 90);
}

TEST_F(WidgerLayout, ChildrenKeptOutOfTheLayoutTakeNoCell) {
    const int32_t grid = Add(0, VQW_KIND_GRID, 0, 1);
    const int32_t a = Add(grid, VQW_KIND_LABEL, 0, 0, {30, 10});
    const int32_t outside = Add(grid, VQW_KIND_LABEL, VQWF_NO_LAYOUT, 0, {30, 10});
    const int32_t hiddenFrame = Add(grid, VQW_KIND_FRAME, VQWF_HIDDEN);
    const int32_t b = Add(grid, VQW_KIND_LABEL, 0, 0, {30, 10});
    Build();
    EXPECT_EQ(W(b).m_y, W(a).m_y + 10 + kGapY);
    EXPECT_EQ(W(outside).m_nWidth, 30);
    EXPECT_EQ(W(hiddenFrame).m_y, 0);
}

TEST_F(WidgerLayout, AResizedMainWindowIsLaidOutAgain) {
    const int32_t button = Add(0, VQW_KIND_BUTTON, 0, 0, {80, 20});
    Build();
    EXPECT_EQ(W(button).m_nWidth, 800 - 2 * kMargin);
    ASSERT_TRUE(widger->IsLaidOut(button));
    ui::MoveWindow(W(0).m_hWnd, 0, 0, 500, 400, 0);
    widger->LayoutWindows(W(0).m_hWnd, Context(0));  // what the main window's WM_SIZE does
    EXPECT_EQ(W(button).m_nWidth, 500 - 2 * kMargin);
    // Laid out and unchanged, another call leaves everything as it is.
    W(button).m_nWidth = 7;
    widger->LayoutWindows(W(0).m_hWnd, Context(0));
    EXPECT_EQ(W(button).m_nWidth, 7);
}

// The file tab's nesting: a tab page holding a scroll panel (vertical), its
// content grid, a panel grid and, below a caption row, a host that stretches
// both ways. The host takes the height the tab leaves below the caption.
TEST_F(WidgerLayout, HostBelowACaptionFillsTheScrolledTabPage) {
    const int32_t column = Add(0, VQW_KIND_GRID, VQWF_STRETCH_X | VQWF_STRETCH_Y, 1);
    const int32_t tab = Add(column, VQW_KIND_TAB, 0x203);
    const int32_t page = Add(tab, VQW_KIND_GRID, 0x100003, 1);
    const int32_t scroll = Add(page, VQW_KIND_SCROLL, 3, 2);
    const int32_t content = Add(scroll, VQW_KIND_GRID, 0x20203, 1);
    const int32_t panel = Add(content, VQW_KIND_GRID, VQWF_STRETCH_X | VQWF_STRETCH_Y, 0);
    const int32_t caption = Add(panel, VQW_KIND_LINK, 0x200000);
    const int32_t row = Add(caption, VQW_KIND_GRID, 0, 0);
    Add(row, VQW_KIND_EDIT, 0, 0, {120, 20});
    Add(row, VQW_KIND_BUTTON, 0, 0, {20, 20});
    const int32_t host = Add(panel, VQW_KIND_HOST, VQWF_STRETCH_X | VQWF_STRETCH_Y, 3);
    Title(caption, "Data folder");
    Windows();
    widger->SetListItem(W(tab), 0, u"File", nullptr);
    Layout();
    SCOPED_TRACE(testing::Message() << "tab " << W(tab).m_nHeight << " page " << W(page).m_nHeight
                                    << " scroll " << W(scroll).m_nHeight << " content "
                                    << W(content).m_nHeight << " panel " << W(panel).m_nHeight
                                    << " caption " << W(caption).m_nHeight << " host "
                                    << W(host).m_nHeight);
    EXPECT_GT(W(host).m_nHeight, 300);
    EXPECT_EQ(W(host).m_y + W(host).m_nHeight + kMargin, W(panel).m_nHeight);
    EXPECT_GT(W(host).m_y, W(caption).m_y);
}

}  // namespace
