/*
 * Checks that controls ask their parent for colours when they paint and then use the text colour
 * and brush it gives back. A test fills the shared parentAnswer through answer(), makes a control
 * under the fixture's parent, and the parent's window procedure counts each colour message and
 * replies from that record. Taking a Shot runs the pending window events and captures the window,
 * so the checks read real pixels beside the message counts. Since answer() only writes the record,
 * a control that has already painted needs InvalidateRect before a new answer can show.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "platform/ui/gdi.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/tests/test_app.h"
#include "platform/ui/window.h"

namespace kestrola::ui {
namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kYellow = RGB(255, 255, 0);
// The parent's class background. It differs from the brush and the text colour, so a pixel tells
// which of them is showing.
constexpr COLORREF kParentGreen = RGB(20, 160, 40);

// How the parent answers colour messages, and what it heard.
struct ParentAnswer {
    bool answer = false;
    COLORREF text = 0;
    HBRUSH brush = 0;
    // Counts by message, kept also while the parent gives no answer. Reading a missing message
    // with [] adds a zero entry, which leaves the total of heard() unchanged.
    std::map<UINT, int> heard;
};
ParentAnswer parentAnswer;

bool isColourMessage(UINT message) {
    return message == WM_CTLCOLOREDIT || message == WM_CTLCOLORSTATIC ||
           message == WM_CTLCOLORBTN || message == WM_CTLCOLORLISTBOX;
}

// The count comes before the early return, so a question left unanswered is still heard. An answer
// has two parts: the text colour and mode go into the control's device context, passed in wParam,
// and the brush is the message's result.
LRESULT colourParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!isColourMessage(message)) return DefWindowProcW(window, message, wParam, lParam);
    ++parentAnswer.heard[message];
    if (!parentAnswer.answer) return 0;
    SetTextColor(static_cast<HDC>(wParam), parentAnswer.text);
    SetBkMode(static_cast<HDC>(wParam), TRANSPARENT);
    return parentAnswer.brush;
}

class ControlColoursTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureApp();
        RegisterWindowClass(u"ColourParent", colourParentProc, static_cast<int32_t>(kParentGreen),
                            0);
        parent = CreateWindowExW(0, u"ColourParent", u"Colours", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 0, 0, 300, 200, 0, 0);
        ASSERT_NE(parent, 0u);
        // The record is global and outlives the fixture, so the counts and the answer of the test
        // before are dropped here.
        parentAnswer = {};
        yellow = CreateSolidBrush(kYellow);
        // Unsmoothed text: its pixels are exactly the text colour.
        font = CreateFontW(-16, FW_BOLD, false, u"DejaVu Sans");
    }
    // The parent and its children go first and pending events run, then the brush and font they
    // were given are deleted.
    void TearDown() override {
        DestroyWindow(parent);
        FlushWindowEvents();
        DeleteObject(yellow);
        DeleteObject(font);
    }
    // The fixed place and size matter: the tests probe points such as (150, 15), to the right of
    // the text, and Shot::count scans the left 80 of these 160 pixels.
    HWND make(const char16_t* className, uint32_t style, const char16_t* text = u"MMMM") {
        HWND control = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, 10, 10,
                                       160, 30, parent, 1);
        EXPECT_NE(control, 0u);
        SendMessageW(control, WM_SETFONT, font, 0);
        return control;
    }
    // Only the handle is kept, so the brush must stay alive for as long as controls may still
    // paint with it.
    void answer(COLORREF text, HBRUSH brush) {
        parentAnswer.answer = true;
        parentAnswer.text = text;
        parentAnswer.brush = brush;
    }
    int heard() const {
        int total = 0;
        for (const auto& [message, count] : parentAnswer.heard) total += count;
        return total;
    }

    // The control as it shows after pending paints: the colour at a point, and
    // how many pixels of its left half have a colour.
    struct Shot {
        HBITMAP bitmap = 0;
        HDC dc = 0;
        HGDIOBJ old = 0;
        explicit Shot(HWND window) {
            FlushWindowEvents();
            bitmap = CaptureWindow(window);
            dc = CreateCompatibleDC(0);
            old = SelectObject(dc, bitmap);
        }
        // The old bitmap is selected back first, because GDI does not delete a bitmap that is
        // still selected into a device context.
        ~Shot() {
            SelectObject(dc, old);
            DeleteObject(bitmap);
            DeleteDC(dc);
        }
        // The top byte is masked off so that the result compares equal to an RGB() value, whose
        // top byte is zero.
        COLORREF at(int32_t x, int32_t y) const { return GetPixel(dc, x, y) & 0xFFFFFF; }
        int count(COLORREF colour) const {
            int found = 0;
            for (int32_t y = 0; y < 30; ++y)
                for (int32_t x = 0; x < 80; ++x) found += at(x, y) == colour ? 1 : 0;
            return found;
        }
    };

    HWND parent = 0;
    HBRUSH yellow = 0;
    HFONT font = 0;
};

TEST_F(ControlColoursTest, AnEditTakesItsParentsTextColourAndBrush) {
    answer(kRed, yellow);
    HWND edit = make(u"edit", ES_AUTOHSCROLL);
    Shot shot(edit);
    EXPECT_GT(parentAnswer.heard[WM_CTLCOLOREDIT], 0);
    EXPECT_GT(shot.count(kRed), 20);  // the text
    EXPECT_EQ(shot.at(150, 15), kYellow);
}

TEST_F(ControlColoursTest, AParentAnsweringNothingLeavesTheDefaults) {
    HWND edit = make(u"edit", ES_AUTOHSCROLL);
    Shot before(edit);
    EXPECT_GT(parentAnswer.heard[WM_CTLCOLOREDIT], 0);
    EXPECT_EQ(before.count(kRed), 0);
    // The default field colour is read, not fixed, since it depends on the style in use; the last
    // checks compare against it.
    const COLORREF field = before.at(150, 15);
    EXPECT_NE(field, kYellow);

    // Answering and then falling silent again brings the defaults back.
    answer(kRed, yellow);
    InvalidateRect(edit, nullptr, 1);
    EXPECT_EQ(Shot(edit).at(150, 15), kYellow);
    // The colour and brush stay in the record, but the procedure returns 0 before it reads them.
    parentAnswer.answer = false;
    InvalidateRect(edit, nullptr, 1);
    Shot after(edit);
    EXPECT_EQ(after.at(150, 15), field);
    EXPECT_EQ(after.count(kRed), 0);
}

TEST_F(ControlColoursTest, AControlWithoutAParentPaintsAsQtDoes) {
    HWND alone = CreateWindowExW(0, u"edit", u"MMMM", WS_VISIBLE, 0, 0, 160, 30, 0, 0);
    ASSERT_NE(alone, 0u);
    HWND child = make(u"edit", ES_AUTOHSCROLL);
    // The parent is still silent here, so both edits should show the same default fill.
    EXPECT_EQ(Shot(alone).at(150, 15), Shot(child).at(150, 15));
    DestroyWindow(alone);
}

TEST_F(ControlColoursTest, AnUnchangedAnswerStartsNoMorePainting) {
    answer(kRed, yellow);
    HWND edit = make(u"edit", ES_AUTOHSCROLL);
    Shot first(edit);
    FlushWindowEvents();
    const int settled = heard();
    EXPECT_GT(settled, 0);
    // The first showing may take more than one paint, so the count is bounded, not exact; what
    // matters is that it then stands still.
    EXPECT_LE(settled, 4);
    // Twenty rounds of 10 ms give a repaint that triggers itself about 200 ms to show up in the
    // count.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        FlushWindowEvents();
    }
    EXPECT_EQ(heard(), settled);
    // One repaint asks once more and no more.
    InvalidateRect(edit, nullptr, 1);
    FlushWindowEvents();
    // The second flush would catch a further paint queued during the first.
    FlushWindowEvents();
    EXPECT_EQ(heard(), settled + 1);
}

TEST_F(ControlColoursTest, EachControlAsksWithTheMessageOfItsKind) {
    struct Case {
        const char16_t* className;
        uint32_t style;
        bool disabled;
        UINT message;
    };
    // The kind depends on state as well as class: a read-only or disabled edit asks as a static
    // does, and a drop-down asks as a list, an edit or a static by its style and whether it is
    // enabled.
    const Case cases[] = {
        {u"edit", ES_AUTOHSCROLL, false, WM_CTLCOLOREDIT},
        {u"edit", ES_READONLY, false, WM_CTLCOLORSTATIC},
        {u"edit", ES_AUTOHSCROLL, true, WM_CTLCOLORSTATIC},
        {u"edit", ES_MULTILINE, false, WM_CTLCOLOREDIT},
        {u"static", 0, false, WM_CTLCOLORSTATIC},
        {u"button", BS_AUTOCHECKBOX, false, WM_CTLCOLORSTATIC},
        {u"button", BS_RADIOBUTTON, false, WM_CTLCOLORSTATIC},
        {u"button", BS_GROUPBOX, false, WM_CTLCOLORSTATIC},
        {u"button", BS_PUSHBUTTON, false, WM_CTLCOLORBTN},
        {u"listbox", LBS_NOTIFY, false, WM_CTLCOLORLISTBOX},
        {u"combobox", CBS_DROPDOWNLIST, false, WM_CTLCOLORLISTBOX},
        {u"combobox", CBS_DROPDOWN, false, WM_CTLCOLOREDIT},
        {u"combobox", CBS_DROPDOWNLIST, true, WM_CTLCOLORSTATIC},
    };
    for (const Case& c : cases) {
        HWND control = make(c.className, c.style | (c.disabled ? WS_DISABLED : 0));
        parentAnswer.heard.clear();
        InvalidateRect(control, nullptr, 1);
        Shot shot(control);
        EXPECT_GT(parentAnswer.heard[c.message], 0) << static_cast<int>(&c - cases);
        // The total equals the count of the expected message, so no other colour message was sent.
        EXPECT_EQ(heard(), parentAnswer.heard[c.message]) << static_cast<int>(&c - cases);
        DestroyWindow(control);
    }
}

TEST_F(ControlColoursTest, OwnerDrawnButtonsAskNothing) {
    HWND button = make(u"button", BS_OWNERDRAW);
    Shot shot(button);
    EXPECT_EQ(heard(), 0);
}

TEST_F(ControlColoursTest, StaticsFillWithTheBrushAndShowTheParentThroughAHollowOne) {
    answer(kRed, yellow);
    HWND label = make(u"static", 0);
    Shot filled(label);
    EXPECT_GT(filled.count(kRed), 20);
    EXPECT_EQ(filled.at(150, 25), kYellow);

    answer(kRed, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
    InvalidateRect(label, nullptr, 1);
    FlushWindowEvents();
    // The label sits at (10, 10) in the parent, so its point (150, 25) is the parent's (160, 35).
    EXPECT_EQ(Shot(parent).at(160, 35), kParentGreen);
}

TEST_F(ControlColoursTest, ACheckBoxLabelTakesTheTextColour) {
    answer(kRed, yellow);
    HWND box = make(u"button", BS_AUTOCHECKBOX);
    Shot shot(box);
    EXPECT_GT(shot.count(kRed), 20);
    EXPECT_EQ(shot.at(150, 15), kYellow);
}

TEST_F(ControlColoursTest, TheColourGettersReadWhatWasSet) {
    HDC dc = CreateCompatibleDC(0);
    SetTextColor(dc, RGB(1, 2, 3));
    SetBkColor(dc, RGB(4, 5, 6));
    SetBkMode(dc, TRANSPARENT);
    EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
    EXPECT_EQ(GetBkColor(dc), RGB(4, 5, 6));
    EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
    DeleteDC(dc);
    EXPECT_EQ(GetTextColor(0), CLR_INVALID);
    EXPECT_EQ(GetSolidBrushColor(yellow), kYellow);
    HBRUSH hatched = CreateHatchBrush(HS_CROSS, kYellow);
    // A hatched brush, a hollow one and a zero handle have no single solid colour to report.
    EXPECT_EQ(GetSolidBrushColor(hatched), CLR_INVALID);
    EXPECT_EQ(GetSolidBrushColor(static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))), CLR_INVALID);
    EXPECT_EQ(GetSolidBrushColor(0), CLR_INVALID);
    DeleteObject(hatched);
}

}  // namespace
}  // namespace kestrola::ui
