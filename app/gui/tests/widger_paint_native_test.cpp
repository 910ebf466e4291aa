// Native controls of a declared panel show the colours the widget system
// answers to their colour messages.
#include "app/gui/tests/widger_test_support.h"
#include "app/gui/widger/show/owner_draw.h"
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

// The label of a native check box or radio button is the widget system's: in
// the label colour, whatever text colour the widget has; a disabled one and a
// plain check-box variant keep the control's own drawing.
TEST_F(NativeControlPaint, CheckBoxAndRadioLabelsAreDrawnInTheLabelColour) {
    Data()["Probe"]["Flags"] = 1;
    const VQBuilder builder = [this](IVQWidger& w) {
        CVQVar flags = Data()["Probe"]["Flags"];
        w.AddWidget(VQW_KIND_CHECK, "Cooling", &flags, 0, 0x1, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_RADIO, "Fast", &flags, 0, 0x6, 0x2, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CHECK, "Plain", &flags, 0x10000000, 0x8, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CHECK, "Off", &flags, VQWF_DISABLED, 0x10, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_EDIT, "", &flags, 0, VQ_INT, 0, nullptr, nullptr);
    };
    Declare(builder);
    Declare(builder);
    const int32_t check = Find(VQW_KIND_CHECK), radio = Find(VQW_KIND_RADIO);
    const int32_t plain = Find(VQW_KIND_CHECK, check), off = Find(VQW_KIND_CHECK, plain);
    const int32_t edit = Find(VQW_KIND_EDIT);
    ASSERT_GT(off, 0);
    ASSERT_EQ(ui::GetWindowClassName(Window(check)), u"button");

    struct Case {
        int32_t index;
        uint32_t stage;
        LRESULT answer;
    };
    for (const Case c : {Case{check, CDDS_PREPAINT, CDRF_SKIPDEFAULT},
                         Case{radio, CDDS_PREPAINT, CDRF_SKIPDEFAULT}, Case{check, 2, 0},
                         Case{plain, CDDS_PREPAINT, 0}, Case{off, CDDS_PREPAINT, 0},
                         Case{edit, CDDS_PREPAINT, 0}}) {
        HDC dc = ui::CreateCompatibleDC(0);
        NMCUSTOMDRAW draw;
        draw.hdr = {Window(c.index), 0, NM_CUSTOMDRAW};
        draw.dwDrawStage = c.stage;
        draw.hdc = dc;
        draw.rc = {0, 0, 80, 20};
        EXPECT_EQ(ui::SendMessageW(Window(0), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&draw)),
                  c.answer)
            << "widget " << c.index << " stage " << c.stage;
        ui::DeleteDC(dc);
    }

    widger->Wid(check).m_nTextColour = 0x0000FF;
    widger->Wid(radio).m_nTextColour = 0x0000FF;
    for (const int32_t index : {check, radio}) {
        ui::InvalidateRect(Window(index), nullptr, 1);
        const Shot shot(Window(index));
        EXPECT_GT(shot.Count(VQC_LABEL), 5) << "widget " << index;
        EXPECT_EQ(shot.Count(0x0000FF), 0) << "widget " << index;
    }
}

}  // namespace
