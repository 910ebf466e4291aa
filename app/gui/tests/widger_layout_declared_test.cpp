// The layout of widgets declared the way modules declare them, over two
// passes (the first makes the windows, the second measures their texts).
#include <vector>

#include "app/gui/tests/widger_test_support.h"
#include "platform/ui/gdi.h"

namespace ui = kestrola::ui;

namespace {

class WidgerLayoutDeclared : public WidgerFixture {
protected:
    void Twice(const VQBuilder& builder) {
        Declare(builder);
        Declare(builder);
    }
    SIZE Text(const std::u16string& text) {
        HDC dc = ui::CreateCompatibleDC(0);
        if (widger->Build().Font(0)) ui::SelectObject(dc, widger->Build().Font(0));
        SIZE size{0, 0};
        ui::GetTextExtentPoint32W(dc, text.data(), static_cast<int32_t>(text.size()), &size);
        ui::DeleteDC(dc);
        return size;
    }
    RECT Placed(int32_t index) {
        RECT rect{};
        ui::GetWindowRect(widger->Wid(index).m_hWnd, &rect);
        POINT origin{rect.left, rect.top};
        ui::ScreenToClient(ui::GetParent(widger->Wid(index).m_hWnd), &origin);
        return {origin.x, origin.y, origin.x + (rect.right - rect.left),
                origin.y + (rect.bottom - rect.top)};
    }
};

TEST_F(WidgerLayoutDeclared, DeclaredLabelsAreMeasuredAndPlacedInTheirGrid) {
    const char* texts[7] = {"a", "bb", "ccc", "dddd", "eeeee", "ffffff", "ggggggg"};
    Twice([&](IVQWidger& w) {
        w.AddWidget(VQW_KIND_GRID, nullptr, nullptr, 0, 3, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        for (const char* text : texts)
            w.AddWidget(VQW_KIND_LABEL, text, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    });
    const int32_t grid = Find(VQW_KIND_GRID);
    ASSERT_GT(grid, 0);
    const std::vector<int32_t> labels = widger->Table().Children(grid);
    ASSERT_EQ(labels.size(), 7u);
    const SIZE letter = Text(u"a");
    const int32_t h = letter.cy + 1;
    for (size_t k = 0; k < labels.size(); ++k) {
        SCOPED_TRACE(k);
        const CVQWid& label = widger->Wid(labels[k]);
        std::u16string text(texts[k], texts[k] + std::char_traits<char>::length(texts[k]));
        EXPECT_EQ(label.m_nReqWidth, Text(text).cx + 1 + h / 4);
        EXPECT_EQ(label.m_nReqHeight, h);
        // Columns take their widest label: the last row's one label the first column's width.
        const CVQWid& widest = widger->Wid(labels[k % 3 + (k % 3 == 0 ? 6 : 3)]);
        EXPECT_EQ(label.m_nWidth, widest.m_nReqWidth);
        EXPECT_EQ(label.m_y, widger->Wid(labels[(k / 3) * 3]).m_y);
        // The windows are where the layout put them.
        const RECT placed = Placed(labels[k]);
        EXPECT_EQ(placed.left, label.m_x);
        EXPECT_EQ(placed.top, label.m_y);
        EXPECT_EQ(placed.right - placed.left, label.m_nWidth);
    }
    EXPECT_GT(widger->Wid(labels[6]).m_y, widger->Wid(labels[3]).m_y);
}

TEST_F(WidgerLayoutDeclared, ButtonSizeFollowsItsMeasuredText) {
    Twice([](IVQWidger& w) {
        w.AddWidget(VQW_KIND_BUTTON, "Acquire", nullptr, 0, 0, 0, nullptr, nullptr);
    });
    const int32_t button = Find(VQW_KIND_BUTTON);
    ASSERT_GT(button, 0);
    const SIZE text = Text(u"Acquire");
    const int32_t w = text.cx + 1, h = text.cy + 1;
    EXPECT_EQ(widger->Wid(button).m_nReqWidth, w + h / 2 + 6);
    EXPECT_EQ(widger->Wid(button).m_nReqHeight, h + h / 4 + 6);
    // Alone in the one-column main window, it stretches across it.
    RECT client;
    ui::GetClientRect(widger->Wid(0).m_hWnd, &client);
    EXPECT_EQ(widger->Wid(button).m_nWidth, client.right - 2);
}

// The positive-only bit of edit fields and spinners is the bit of alignment
// groups: laying the widgets out must not take their preset (second value)
// for a gathered group width.
TEST_F(WidgerLayoutDeclared, APositiveOnlyFieldKeepsItsPresetThroughTheLayout) {
    Data()["Probe"]["Count"].Remove(1);
    Data()["Probe"]["Steps"].Remove(1);
    Twice([this](IVQWidger& w) {
        CVQVar count = Data()["Probe"]["Count"];
        CVQVar steps = Data()["Probe"]["Steps"];
        w.AddWidget(VQW_KIND_EDIT, "", &count, VQWF_POSITIVE_ONLY, VQ_INT, 5, nullptr, nullptr);
        w.AddWidget(VQW_KIND_SPINNER, "", &steps, VQWF_POSITIVE_ONLY, 0, 7, nullptr, nullptr);
    });
    const int32_t edit = Find(VQW_KIND_EDIT);
    const int32_t spinner = Find(VQW_KIND_SPINNER);
    ASSERT_GT(edit, 0);
    ASSERT_GT(spinner, 0);
    EXPECT_EQ(widger->Wid(edit).m_nValueB, 5);
    EXPECT_EQ(ui::GetWindowTextString(widger->Wid(edit).m_hWnd),
              u"5");  // the preset of an empty node
    // A step from an empty node starts at the preset.
    widger->ActivateWidget(widger->Wid(spinner).m_hWnd, WM_VSCROLL, 1, false, false, false);
    EXPECT_EQ(static_cast<int32_t>(Data()["Probe"]["Steps"]), 8);
}

}  // namespace
