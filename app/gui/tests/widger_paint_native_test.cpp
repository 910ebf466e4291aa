// Native controls of a declared panel show the colours the widget system
// answers to their colour messages.
#include "app/gui/owner_draw.h"
#include "app/gui/tests/widger_test_support.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

constexpr int32_t kTextChanged = 0x300;

class NativeControlPaint : public WidgerFixture {
protected:
    // A frame holding a label and an edit bound to "Gain", and a label outside it.
    void DeclarePanel() {
        Data()["Probe"]["Gain"] = 5;
        // The first pass makes the windows, the second measures and places them.
        const VQBuilder builder = [this](IVQWidger& w) {
            CVQVar gain = Data()["Probe"]["Gain"];
            w.AddWidget(VQW_KIND_FRAME, "Settings", nullptr, 0, 2, 0, nullptr, nullptr);
            w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
            w.AddWidget(VQW_KIND_LABEL, "Inside", nullptr, 0, 0, 0, nullptr, nullptr);
            w.AddWidget(VQW_KIND_EDIT, "", &gain, 0, VQ_INT, 0, nullptr, nullptr);
            w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
            w.AddWidget(VQW_KIND_LABEL, "Outside", nullptr, 0, 0, 0, nullptr, nullptr);
        };
        Declare(builder);
        Declare(builder);
        inside = Find(VQW_KIND_LABEL);
        outside = Find(VQW_KIND_LABEL, inside);
        edit = Find(VQW_KIND_EDIT);
        ASSERT_GT(inside, 0);
        ASSERT_GT(outside, 0);
        ASSERT_GT(edit, 0);
    }
    HWND Window(int32_t index) const { return widger->Wid(index).m_hWnd; }

    // The window as it shows now: the colour at a point, and how many of its
    // pixels have a colour.
    struct Shot {
        HBITMAP bitmap = 0;
        HDC dc = 0;
        HGDIOBJ old = 0;
        SIZE size{};
        explicit Shot(HWND window) {
            ui::FlushWindowEvents();
            bitmap = ui::CaptureWindow(window);
            ui::GetBitmapSize(bitmap, &size);
            dc = ui::CreateCompatibleDC(0);
            old = ui::SelectObject(dc, bitmap);
        }
        ~Shot() {
            ui::SelectObject(dc, old);
            ui::DeleteObject(bitmap);
            ui::DeleteDC(dc);
        }
        COLORREF At(int32_t x, int32_t y) const { return ui::GetPixel(dc, x, y) & 0xFFFFFF; }
        // Pixels of about this colour: smoothed text has few of exactly its own.
        int32_t Count(COLORREF colour) const {
            int32_t found = 0;
            for (int32_t y = 0; y < size.cy; ++y)
                for (int32_t x = 0; x < size.cx; ++x) found += Near(At(x, y), colour) ? 1 : 0;
            return found;
        }
        static bool Near(COLORREF a, COLORREF b) {
            for (int shift = 0; shift < 24; shift += 8) {
                const int32_t difference = static_cast<int32_t>((a >> shift) & 0xFF) -
                                           static_cast<int32_t>((b >> shift) & 0xFF);
                if (difference > 40 || difference < -40) return false;
            }
            return true;
        }
    };

    int32_t inside = -1, outside = -1, edit = -1;
};

TEST_F(NativeControlPaint, AnEditWhoseInputDidNotParseShowsItsTextInTheErrorColour) {
    DeclarePanel();
    ASSERT_EQ(ui::GetWindowClassName(Window(edit)), u"edit");
    EXPECT_EQ(Shot(Window(edit)).Count(VQC_EDIT_ERROR), 0);

    ui::SetWindowTextW(Window(edit), u"12abc");
    widger->ActivateWidget(Window(edit), kTextChanged, 0, false, false, false);
    EXPECT_EQ(static_cast<int32_t>(Data()["Probe"]["Gain"]), 12);
    ASSERT_NE(widger->Wid(edit).m_nState & VQWS_PARSE_ERROR, 0u);
    EXPECT_GT(Shot(Window(edit)).Count(VQC_EDIT_ERROR), 5);

    ui::SetWindowTextW(Window(edit), u"13");
    widger->ActivateWidget(Window(edit), kTextChanged, 0, false, false, false);
    ASSERT_EQ(widger->Wid(edit).m_nState & VQWS_PARSE_ERROR, 0u);
    const Shot fixed(Window(edit));
    EXPECT_EQ(fixed.Count(VQC_EDIT_ERROR), 0);
    EXPECT_GT(fixed.Count(VQC_EDIT_TEXT), 5);
}

TEST_F(NativeControlPaint, StaticTextsSitOnTheFrameOrPanelColourInTheLabelColour) {
    DeclarePanel();
    ASSERT_EQ(ui::GetWindowClassName(Window(inside)), u"static");
    ASSERT_EQ(ui::GetWindowClassName(Window(outside)), u"static");
    const Shot in(Window(inside));
    const Shot out(Window(outside));
    EXPECT_EQ(in.At(0, 0), VQC_FRAME);
    EXPECT_EQ(in.At(in.size.cx - 1, in.size.cy - 1), VQC_FRAME);
    EXPECT_EQ(out.At(0, 0), VQC_PANEL);
    EXPECT_EQ(out.At(out.size.cx - 1, out.size.cy - 1), VQC_PANEL);
    EXPECT_GT(in.Count(VQC_LABEL), 5);
    EXPECT_GT(out.Count(VQC_LABEL), 5);
}

}  // namespace
