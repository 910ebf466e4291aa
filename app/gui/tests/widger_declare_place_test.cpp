#include "app/gui/tests/widger_declare_support.h"

namespace ui = kestrola::ui;

using DeclarePlaceTest = DeclareFixture;

TEST_F(DeclarePlaceTest, OnlyPopupPanelsWithSecondValue256AreEmbedded) {
    Declare([](IVQWidger& w) {
        Add(w, VQW_KIND_POPUP, "Embedded", 0, nullptr, 0, 256);
        Add(w, VQW_KIND_POPUP, "Floating", 0, nullptr, 0, 255);
        Add(w, VQW_KIND_FRAME, "Frame", 0, nullptr, 0, 256);
    });
    EXPECT_TRUE(widger->IsEmbeddedPopup(Named("Embedded")));
    EXPECT_FALSE(widger->IsEmbeddedPopup(Named("Floating")));
    EXPECT_FALSE(widger->IsEmbeddedPopup(Named("Frame")));
    EXPECT_FALSE(widger->IsEmbeddedPopup(0));
    EXPECT_FALSE(widger->IsEmbeddedPopup(widger->Count()));
}

TEST_F(DeclarePlaceTest, AnEmbeddedPanelPartlyOutsideTheMainWindowIsPulledInside) {
    Declare([](IVQWidger& w) { Add(w, VQW_KIND_POPUP, "Embedded", 0, nullptr, 0, 256); });
    const HWND main = EnsureWindow(0);
    ui::MoveWindow(main, 0, 0, 400, 300, 1);
    const int32_t panel = Named("Embedded");
    CVQWid& record = widger->Wid(panel);
    // The panel's window is a child of the main window, placed in its client area.
    const HWND window = record.m_hWnd;
    ASSERT_TRUE(ui::IsWindow(window));
    ASSERT_EQ(ui::GetParent(window), main);
    RECT client{};
    ui::GetClientRect(main, &client);
    POINT origin{0, 0};
    ui::ClientToScreen(main, &origin);

    const auto placeOf = [&] {
        RECT rect{};
        ui::GetWindowRect(window, &rect);
        POINT at{rect.left, rect.top};
        ui::ScreenToClient(main, &at);
        return at;
    };
    widger->MoveWidgetWindow(window, origin.x + client.right - 10, origin.y - 5, 50, 30, true,
                             panel);
    POINT at = placeOf();
    EXPECT_EQ(at.x, client.right - 50);
    EXPECT_EQ(at.y, 0);

    // Wholly outside: left where it was asked to go.
    widger->MoveWidgetWindow(window, origin.x + client.right + 100, origin.y + 10, 50, 30, true,
                             panel);
    at = placeOf();
    EXPECT_EQ(at.x, client.right + 100);
    EXPECT_EQ(at.y, 10);

    // With an anchor point the screen position is kept in the record.
    POINT anchor{origin.x - 20, origin.y + 40};
    widger->MoveWidgetWindow(window, 0, 0, 50, 30, true, panel, &anchor);
    at = placeOf();
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 40);
    EXPECT_EQ(record.m_x, origin.x);
    EXPECT_EQ(record.m_y, origin.y + 40);
}

TEST_F(DeclarePlaceTest, IdentityKeysStayFromPassToPass) {
    const VQBuilder panel = [](IVQWidger& w) {
        Add(w, VQW_KIND_GRID, nullptr);
        Open(w);
        Add(w, VQW_KIND_SEPARATOR, nullptr);
        Add(w, VQW_KIND_SEPARATOR, nullptr);
        Close(w);
    };
    Declare(panel);
    const int32_t grid = widger->Table().ChildAt(0, 0);
    const int32_t first = widger->Table().IdentityKey(widger->Table().ChildAt(grid, 0));
    const int32_t second = widger->Table().IdentityKey(widger->Table().ChildAt(grid, 1));
    EXPECT_NE(first, second);
    EXPECT_TRUE(static_cast<uint32_t>(first) & 0x08000000u);
    Declare(panel);
    EXPECT_EQ(widger->Table().IdentityKey(widger->Table().ChildAt(grid, 0)), first);
    EXPECT_EQ(widger->Table().IdentityKey(widger->Table().ChildAt(grid, 1)), second);
}

// The low three bits of the declaration flags place a widget around its point;
// flag 0x4000000 leaves the point as given.
TEST_F(DeclarePlaceTest, AnchorModesPlaceTheWidgetAroundItsPoint) {
    widger->Declarations().SetWorkAreaSource([] { return RECT{100, 50, 1100, 850}; });
    struct Case {
        uint32_t flags;
        int32_t x, y;
    };
    const Case cases[] = {
        {0, 300, 200},                                    // no anchor
        {1, 300, 200 - 40},                               // above the point
        {2, 300 - 60, 200},                               // left of it
        {3, 100 + (1000 - 60) / 2, 50 + (800 - 40) / 2},  // centred on the work area
        {4, 300 - 60, 200 - 40},                          // left and above
        {5, 300 - 60, 200 - 20},                          // left, vertically centred
        {6, 300, 200},                                    // unchanged
        {7, 300 - 30, 200 - 40},                          // horizontally centred, above
        {VQWF_NO_ANCHOR | 4, 300, 200},                   // the anchor mode is not applied
    };
    for (const Case& c : cases) {
        CVQWid widget;
        widget.m_nKind = VQW_KIND_POPUP;
        widget.m_nFlags = c.flags;
        widget.m_nWidth = 60;
        widget.m_nHeight = 40;
        widget.m_x = 300;
        widget.m_y = 200;
        widger->Declarations().AnchorPosition(widget);
        EXPECT_EQ(widget.m_x, c.x) << "flags " << std::hex << c.flags;
        EXPECT_EQ(widget.m_y, c.y) << "flags " << std::hex << c.flags;
    }
}
