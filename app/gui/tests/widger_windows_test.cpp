/*
 * Exercises how the widget system turns its table of records into windows, measures them and fills
 * them. A test adds records with Add, which returns the index that later names the record through
 * W, and then calls Windows() to bring the windows in line with the table. What came out is read
 * back from the windows by style, class and control messages, or from the record's own fields. The
 * measuring tests skip Windows() and call MeasureWidget on the record directly. Tests that act out
 * a second declaration pass edit state bits and child counts by hand before running the window
 * step again.
 */
#include <cmath>
#include <string>
#include <vector>

#include "app/gui/tests/widger_layout_support.h"
#include "platform/ui/window.h"
#include "platform/ui/window_object.h"
#include "sdk/vq_general_call.h"

namespace ui = kestrola::ui;

namespace {

using WidgerWindows = LayoutFixture;

// The long value comes back signed and pointer-sized; narrowing it to 32 unsigned bits lets it be
// masked and compared with the style constants without sign extension getting in the way.
uint32_t Style(HWND window) {
    return static_cast<uint32_t>(ui::GetWindowLongPtrW(window, GWL_STYLE));
}
uint32_t ExStyle(HWND window) {
    return static_cast<uint32_t>(ui::GetWindowLongPtrW(window, GWL_EXSTYLE));
}

// All kinds are added under the main widget first and made by a single Windows() call, so the
// table also covers different kinds living side by side. A row lists the least a window must have:
// additional bits pass, and a 0 in a style column asks for nothing beyond the child bits checked
// for each row.
TEST_F(WidgerWindows, WindowsAreMadeByKindWithTheirClassAndStyles) {
    struct Case {
        int32_t kind;
        uint32_t flags;
        const char16_t* className;
        uint32_t style;    // bits that must be set
        uint32_t exStyle;  // bits that must be set
    };
    const std::vector<Case> cases = {
        {VQW_KIND_BUTTON, 0, u"button", BS_OWNERDRAW, 0},
        {VQW_KIND_LABEL, 0, u"static", 0x300, 0},
        {VQW_KIND_GRID, 0, u"VQGui", 0, 0},
        {VQW_KIND_FRAME, 0, u"VQFrame", 0, 0},
        {VQW_KIND_EDIT, 0, u"edit", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
        {VQW_KIND_CHECK, 0, u"button", BS_CHECKBOX | BS_MULTILINE, 0},
        {VQW_KIND_IMAGE, 0, u"button", BS_OWNERDRAW | BS_BITMAP, WS_EX_NOPARENTNOTIFY},
        {VQW_KIND_AREA, 0, u"VQArea", 0, WS_EX_NOPARENTNOTIFY},
        {VQW_KIND_COMBO, 0, u"combobox", CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL, 0},
        {VQW_KIND_SLIDER, 0, u"msctls_trackbar32", TBS_BOTH | TBS_NOTICKS, 0},
        {VQW_KIND_TAB, 0, u"SysTabControl32", 0, 0},
        {VQW_KIND_PROGRESS, 0, u"msctls_progress32", 0, 0},
        {VQW_KIND_SCROLL, VQWF_COMPACT, u"VQGui", 0, WS_EX_CLIENTEDGE},
        {VQW_KIND_HOST, 0, u"VQGui", WS_CLIPSIBLINGS, 0},
        {VQW_KIND_LIST, 0, u"listbox", LBS_NOTIFY | LBS_HASSTRINGS | WS_VSCROLL | WS_HSCROLL,
         WS_EX_CLIENTEDGE},
        {VQW_KIND_EDIT_COMBO, 0, u"combobox", CBS_DROPDOWN | CBS_AUTOHSCROLL, 0},
        {VQW_KIND_FRAMED_LABEL, 0, u"static", 0x300, WS_EX_STATICEDGE},
        {50, 0, u"static", SS_CENTERIMAGE, 0},
    };
    // Holds the record index for each row, in the same order as the cases, so that made[i] belongs
    // to cases[i].
    std::vector<int32_t> made;
    for (const Case& c : cases) made.push_back(Add(0, c.kind, c.flags));
    Windows();
    ASSERT_NE(W(0).m_hWnd, 0u);
    EXPECT_EQ(widger->Windows().MainWindow(), W(0).m_hWnd);
    EXPECT_EQ(ui::GetWindowClassName(W(0).m_hWnd), u"VQGui");
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.kind);
        HWND window = W(made[i]).m_hWnd;
        ASSERT_NE(window, 0u);
        EXPECT_EQ(ui::GetWindowClassName(window), c.className);
        // Compared with the whole mask rather than with non-zero, since several bits may be asked
        // for: for 0x300 a style holding only 0x100 would fail.
        EXPECT_EQ(Style(window) & c.style, c.style);
        EXPECT_EQ(ExStyle(window) & c.exStyle, c.exStyle);
        // No row carries VQWF_TOP_LEVEL, so each window must be a child, and one that clips both
        // its siblings and its children.
        EXPECT_EQ(Style(window) & (WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN),
                  WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
        // The way back from window to record must give the same index, as it is how a message's
        // window is traced to its widget.
        EXPECT_EQ(widger->Table().WidgetOfWindow(window), made[i]);
    }
}

// Without WS_CHILD a window's GetParent gives its owner, so the dialog can name the main window
// there and still be top-level. WS_CAPTION consists of two bits, which is why it is compared with
// itself; the system menu must be missing for this dialog's flags.
TEST_F(WidgerWindows, TopLevelWindowsAreNoChildrenAndDialogsBelongToTheMainWindow) {
    const int32_t dialog = Add(0, VQW_KIND_DIALOG, VQWF_TOP_LEVEL | 0x1000000);
    const int32_t floating = Add(0, VQW_KIND_FLOATING, VQWF_TOP_LEVEL);
    Windows();
    EXPECT_EQ(Style(W(dialog).m_hWnd) & WS_CHILD, 0u);
    EXPECT_EQ(Style(W(dialog).m_hWnd) & WS_CAPTION, WS_CAPTION);
    EXPECT_EQ(Style(W(dialog).m_hWnd) & WS_SYSMENU, 0u);
    EXPECT_EQ(ui::GetParent(W(dialog).m_hWnd), W(0).m_hWnd);
    EXPECT_EQ(ExStyle(W(floating).m_hWnd) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
}

// Without the icon file in the install tree the program's own icon is the
// window icon of dialogs and of floating dialogs that ask for one.
TEST_F(WidgerWindows, DialogsShowTheProgramsIconWithoutAnIconFile) {
    const int32_t dialog = Add(0, VQW_KIND_DIALOG, VQWF_TOP_LEVEL);
    const int32_t framed = Add(0, VQW_KIND_FLOATING, VQWF_TOP_LEVEL | VQWF_COMPACT);
    const int32_t tool = Add(0, VQW_KIND_FLOATING, VQWF_TOP_LEVEL);
    Windows();
    // The attribute is needed besides the null check: a Qt widget with no icon of its own reports
    // the application's icon from windowIcon(), so the null check alone could also pass for the
    // tool window.
    const auto icon = [&](int32_t index) {
        const QWidget* widget = ui::windowWidget(W(index).m_hWnd);
        return widget && widget->testAttribute(Qt::WA_SetWindowIcon) &&
               !widget->windowIcon().isNull();
    };
    EXPECT_TRUE(icon(dialog));
    EXPECT_TRUE(icon(framed));
    EXPECT_FALSE(icon(tool));
}

// Treats its fourth argument as the extended style only for event 30 and changes it in place; for
// other events the pointer is left untouched, as nothing here says what it points to.
int32_t AddStaticEdge(void*, int32_t event, int32_t, void* exStyle, void*, void*, void*,
                      CVQStatus*) {
    if (event == 30) *static_cast<uint32_t*>(exStyle) |= WS_EX_STATICEDGE;
    return 0;
}

// The observer has to be registered before Windows(), because the style bit it adds must be there
// when the button's window is made.
TEST_F(WidgerWindows, OperationEventObserversMayChangeTheStyles) {
    int32_t owner = 0;  // an observer needs an object
    VQRegisterEventObserver(root.get(), &AddStaticEdge, &owner, Context(0));
    const int32_t button = Add(0, VQW_KIND_BUTTON);
    Windows();
    EXPECT_EQ(ExStyle(W(button).m_hWnd) & WS_EX_STATICEDGE, WS_EX_STATICEDGE);
}

// Children of a list or combo box are records without a window of their own; their texts live as
// items inside the control, so code walking the table must expect a zero handle here.
TEST_F(WidgerWindows, ItemsOfListsGetNoWindows) {
    const int32_t list = Add(0, VQW_KIND_LIST);
    const int32_t item = Add(list, VQW_KIND_LABEL);
    const int32_t combo = Add(0, VQW_KIND_COMBO);
    const int32_t choice = Add(combo, VQW_KIND_LABEL);
    Windows();
    EXPECT_NE(W(list).m_hWnd, 0u);
    EXPECT_EQ(W(item).m_hWnd, 0u);
    EXPECT_EQ(W(choice).m_hWnd, 0u);
    EXPECT_NE(W(combo).m_hWnd, 0u);
}

TEST_F(WidgerWindows, UndeclaredRecordsLoseTheirWindowsAndLinksToThemAreCut) {
    const int32_t grid = Add(0, VQW_KIND_GRID, 0, 1);
    const int32_t kept = Add(grid, VQW_KIND_BUTTON);
    const int32_t dropped = Add(grid, VQW_KIND_BUTTON);
    const int32_t inner = Add(0, VQW_KIND_FRAME);
    const int32_t innerChild = Add(inner, VQW_KIND_LABEL);
    Windows();
    const HWND keptWindow = W(kept).m_hWnd;
    const HWND droppedWindow = W(dropped).m_hWnd;
    const HWND innerWindow = W(inner).m_hWnd;

    // Stands in for a second pass: first all records count as declared, then three are taken out.
    // The child of the dropped frame has to lose the bit too, and the child counts of both parents
    // are lowered to match what is left.
    for (int32_t i = 0; i < widger->Count(); ++i) W(i).m_nState |= VQWS_DECLARED;
    W(dropped).m_nState &= ~VQWS_DECLARED;
    W(inner).m_nState &= ~VQWS_DECLARED;
    W(innerChild).m_nState &= ~VQWS_DECLARED;
    W(grid).m_nChildCount = 1;
    W(0).m_nChildCount = 1;
    Windows();
    // A record that is still declared keeps its very window; the handle must not change merely
    // because a sibling went.
    EXPECT_EQ(W(kept).m_hWnd, keptWindow);
    EXPECT_TRUE(W(dropped).IsFree());
    EXPECT_FALSE(ui::IsWindow(droppedWindow));
    EXPECT_FALSE(ui::IsWindow(innerWindow));
    // Index 0 is the main widget and can be nobody's sibling, so 0 ends the chain. Here kept was
    // followed by dropped, and grid by inner; a link left in place would lead to a freed record.
    EXPECT_EQ(W(kept).m_nNext, 0);
    EXPECT_EQ(W(grid).m_nNext, 0);
}

// The mark is used up by the window step. If it stayed set, the label would get a new window on
// each later call, and handles held elsewhere would go stale.
TEST_F(WidgerWindows, AWindowMarkedForRecreationIsMadeAgain) {
    const int32_t label = Add(0, VQW_KIND_LABEL);
    Windows();
    const HWND first = W(label).m_hWnd;
    W(label).m_nState |= VQWS_RECREATE;
    Windows();
    EXPECT_FALSE(ui::IsWindow(first));
    EXPECT_NE(W(label).m_hWnd, 0u);
    EXPECT_FALSE(W(label).m_nState & VQWS_RECREATE);
}

// The flag 0x10000000 on the second list selects the other set of colours. The custom colours are
// a separate store: entry 1 is set to 0x123456 before the windows are made, yet the first list
// still reports 0x0000FF for its item 1.
TEST_F(WidgerWindows, ColourListCarriesTheNineColoursOfItsPalette) {
    const int32_t plain = Add(0, VQW_KIND_COLOUR_LIST);
    const int32_t second = Add(0, VQW_KIND_COLOUR_LIST, 0x10000000);
    widger->Windows().CustomColours()[1] = 0x123456;
    Windows();
    const uint32_t first[9] = {0xFF8000, 0x0000FF, 0x00FF00, 0xFF0000,  0x00FFFF,
                               0xFFFF00, 0xFF00FF, 0x004080, 0xFFFFFFFF};
    const uint32_t other[9] = {0xFF9121, 0x006700, 0x0000FF, 0x670067,  0x00BFFF,
                               0xCC9900, 0x009965, 0xFF0000, 0xFFFFFFFF};
    ASSERT_EQ(ui::SendMessageW(W(plain).m_hWnd, CB_GETCOUNT, 0, 0), 9);
    for (int32_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        // Item data returns in a wider signed type; cutting it to 32 bits makes the last entry,
        // 0xFFFFFFFF, compare equal whether or not it was sign-extended.
        EXPECT_EQ(static_cast<uint32_t>(ui::SendMessageW(W(plain).m_hWnd, CB_GETITEMDATA, i, 0)),
                  first[i]);
        EXPECT_EQ(static_cast<uint32_t>(ui::SendMessageW(W(second).m_hWnd, CB_GETITEMDATA, i, 0)),
                  other[i]);
    }
    // Unset custom colours start as the default palette; a set one is kept.
    EXPECT_EQ(widger->Windows().CustomColours()[0], 0xFF8000u);
    EXPECT_EQ(widger->Windows().CustomColours()[1], 0x123456u);
    // Slot 9 lies beyond the nine palette entries, so it has no palette colour to start from.
    EXPECT_EQ(widger->Windows().CustomColours()[9], 0xFFFFFFu);
}

// Expected sizes are built from the measured text, so they hold for whatever font is in use;
// divisions are whole-number ones. If "Start" measured 40 x 15, then w = 41 and h = 16: a plain
// button wants 41 + 8 + 6 = 55 by 16 + 4 + 6 = 26, a check box 63 by 17 through its minimum
// height, and a dialog 124 wide, as 41 + 48 = 89 is below the minimum.
TEST_F(WidgerWindows, NaturalSizesFollowTheKind) {
    const SIZE start = Text(u"Start");
    const int32_t w = start.cx + 1, h = start.cy + 1;
    const int32_t a = Text(u"A").cy + 1;
    struct Case {
        int32_t kind;
        uint32_t flags;
        const char16_t* text;
        SIZE expected;
    };
    const std::vector<Case> cases = {
        {VQW_KIND_BUTTON, 0, u"Start", {w + h / 2 + 6, h + h / 4 + 6}},
        {VQW_KIND_BUTTON, VQWF_COMPACT, u"Start", {w + h, h + h / 4}},
        {VQW_KIND_LABEL, 0, u"Start", {w + h / 4, h}},
        {VQW_KIND_LABEL, VQWF_NO_MARGINS, u"Start", {w, h}},
        {VQW_KIND_EDIT, 0, u"", {4 * a, a + 6}},
        {VQW_KIND_EDIT, VQWF_STRETCH_Y, u"", {4 * a, a + 7}},
        {VQW_KIND_CHECK, 0, u"Start", {w + 22, std::max(h, 17)}},
        {VQW_KIND_CHECK, 0, u"", {22, std::max(a, 17)}},
        {VQW_KIND_COMBO, 0, u"", {4 * a, a + 7}},
        {VQW_KIND_COLOUR_LIST, 0, u"", {4 * a, a + 11}},
        {VQW_KIND_SPINNER, 0, u"", {a, a}},
        {VQW_KIND_SLIDER, 0, u"", {static_cast<int32_t>(2.5 * a), std::max(a, 21)}},
        {VQW_KIND_GRID, 0, u"Start", {1, 1}},
        {VQW_KIND_PROGRESS, 0, u"", {4 * a, a + 6}},
        {VQW_KIND_MENU_ENTRY, 0, u"Start", {w + h / 2 + 4, h + 4}},
        {VQW_KIND_DIALOG, 0, u"Start", {std::max(w + 48, 124), h}},
        {VQW_KIND_SEPARATOR, 0, u"", {2, 2}},
        {VQW_KIND_ANIMATION, 0, u"", {17, 17}},
        {VQW_KIND_FRAMED_LABEL, 0, u"Start", {w + 12, h + 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const int32_t index = Add(0, c.kind, c.flags);
        // Measuring needs the record and the text only; the requested size is left in the record,
        // with no Windows() call before it.
        widger->MeasureWidget(W(index), index, c.text, nullptr);
        EXPECT_EQ(W(index).m_nReqWidth, c.expected.cx);
        EXPECT_EQ(W(index).m_nReqHeight, c.expected.cy);
    }
}

// The widest line gives the width and the line heights add up, with one extra pixel for the whole
// text: two lines of 15 make 31.
TEST_F(WidgerWindows, TextsAreMeasuredLineByLine) {
    const SIZE one = Text(u"first line");
    const SIZE two = Text(u"a longer second line");
    const int32_t label = Add(0, VQW_KIND_LABEL, VQWF_NO_MARGINS);
    widger->MeasureWidget(W(label), label, u"first line\na longer second line", nullptr);
    EXPECT_EQ(W(label).m_nReqWidth, std::max(one.cx, two.cx) + 1);
    EXPECT_EQ(W(label).m_nReqHeight, one.cy + two.cy + 1);
    EXPECT_TRUE(W(label).m_nState & VQWS_MULTI_LINE);
    // The label's window changes class with its line count: it is made again.
    EXPECT_TRUE(W(label).m_nState & VQWS_RECREATE);
    EXPECT_EQ(W(label).m_nSignature, 0);

    // A line holding only dots counts for half its height: with lines of 15 the sum is 15 + 7 + 1
    // = 23, not 31.
    const int32_t dots = Add(0, VQW_KIND_LABEL, VQWF_NO_MARGINS);
    widger->MeasureWidget(W(dots), dots, u"Start\n...", nullptr);
    EXPECT_EQ(W(dots).m_nReqHeight, Text(u"Start").cy + Text(u"...").cy / 2 + 1);
}

TEST_F(WidgerWindows, AStoredWidthFixesTheWidthAndWrapsTheText) {
    const int32_t label = Add(0, VQW_KIND_LABEL, VQWF_NO_MARGINS);
    W(label).m_nOwnerKey = 0x5123;
    const int32_t language = widger->Translator().LanguageNumber();
    // The stored width sits under language number, owner key and identity key, so the owner key
    // must be set before the path is built. The value counts letter heights, not pixels: 6.0 at a
    // letter height of 16 fixes the width at 96.
    Config()["Setup"]["GUIOpt"]["Width"][language][W(label).m_nOwnerKey]
            [widger->Table().IdentityKey(label)] = 6.0;
    const std::u16string text = u"one two three four five six seven eight nine ten";
    widger->MeasureWidget(W(label), label, text.c_str(), nullptr);
    const int32_t width = 6 * widger->Build().LetterHeight();
    EXPECT_EQ(W(label).m_nReqWidth, width);
    EXPECT_EQ(W(label).m_nState & (VQWS_FIXED_WIDTH | VQWS_WIDTH_CHANGED),
              VQWS_FIXED_WIDTH | VQWS_WIDTH_CHANGED);
    const int32_t lineHeight = Text(text).cy + 1;
    // Precondition of the wrapping checks: a text that fitted the fixed width would stay on one
    // line and prove nothing.
    ASSERT_GT(Text(text).cx, width);
    EXPECT_GT(W(label).m_nReqHeight, lineHeight);
    // Wrapped lines each bring their own extra pixel, unlike lines split by a line break: three
    // lines of 15 make 48, not 46.
    EXPECT_EQ(W(label).m_nReqHeight % lineHeight, 0);
    EXPECT_EQ(widger->Windows().FixedWidthCount(), 1);

    EXPECT_TRUE(W(label).m_nState & VQWS_MULTI_LINE);
    // The same text measured again keeps its line count: the window is not made again.
    W(label).m_nState &= ~VQWS_RECREATE;
    // The value 1 is a marker. A change between single and multiple lines resets the signature to
    // 0, so finding 1 afterwards shows that no such reset took place.
    W(label).m_nSignature = 1;
    widger->MeasureWidget(W(label), label, text.c_str(), nullptr);
    EXPECT_FALSE(W(label).m_nState & VQWS_RECREATE);
    EXPECT_EQ(W(label).m_nSignature, 1);

    // Measured again, the fixed width stays and is not counted twice.
    widger->MeasureWidget(W(label), label, u"short", nullptr);
    EXPECT_EQ(W(label).m_nReqWidth, width);
    EXPECT_EQ(widger->Windows().FixedWidthCount(), 1);
}

// The stored width comes from a settings file: a value that is no width
// leaves the measured one, and one past any screen stops at the widest window.
TEST_F(WidgerWindows, AStoredWidthThatIsNoWidthIsLeftOut) {
    const int32_t language = widger->Translator().LanguageNumber();
    // NaN compares false with any number, so it slips past a plain "not above zero" test, and
    // converting it or 1e300 to an integer is undefined. Such values must therefore be sorted out
    // while still a double: the first two are ignored, the third ends at 32767.
    const struct {
        double stored;
        int32_t width;  // 0: the measured width, not fixed
    } cases[] = {{std::nan(""), 0}, {-4.0, 0}, {1e300, 32767}};
    for (const auto& c : cases) {
        // A new label for each value keeps the fixed-width bit of one case from showing up in the
        // next.
        const int32_t label = Add(0, VQW_KIND_LABEL, VQWF_NO_MARGINS);
        W(label).m_nOwnerKey = 0x5124;
        Config()["Setup"]["GUIOpt"]["Width"][language][W(label).m_nOwnerKey]
                [widger->Table().IdentityKey(label)] = c.stored;
        widger->MeasureWidget(W(label), label, u"text", nullptr);
        if (c.width == 0) {
            EXPECT_EQ(W(label).m_nReqWidth, Text(u"text").cx + 1) << c.stored;
            EXPECT_FALSE(W(label).m_nState & VQWS_FIXED_WIDTH) << c.stored;
        } else {
            EXPECT_EQ(W(label).m_nReqWidth, c.width) << c.stored;
            EXPECT_TRUE(W(label).m_nState & VQWS_FIXED_WIDTH) << c.stored;
        }
    }
}

// With option bit 0x100000 set, a new measurement can only raise the requested width: the
// one-letter text leaves the width of the long one standing.
TEST_F(WidgerWindows, WideningOnlyWidgetsNeverGetNarrower) {
    const int32_t label = Add(0, VQW_KIND_LABEL);
    W(label).m_nOptions2 = 0x100000;
    widger->MeasureWidget(W(label), label, u"a rather long text", nullptr);
    const int32_t wide = W(label).m_nReqWidth;
    widger->MeasureWidget(W(label), label, u"a", nullptr);
    EXPECT_EQ(W(label).m_nReqWidth, wide);
}

// One add or delete message seen by the tooltip window, with the window it concerns.
struct ToolMessage {
    UINT message;
    HWND tool;
};

// The tip is read as its declaration says, narrow or wide: the table may
// still hold the widget's record of the previous pass (here of wide text),
// and the window may be found under no widget at that moment.
TEST_F(WidgerWindows, ANarrowTipIsReadAsItsDeclarationSays) {
    const int32_t narrow = Add(0, VQW_KIND_BUTTON, VQW_WIDE_TEXT);
    const int32_t wide = Add(0, VQW_KIND_BUTTON, VQW_WIDE_TEXT);
    Windows();
    // Puts a value in the window's user data that names no widget, so a lookup through the window
    // cannot supply the text width either.
    ui::SetWindowLongPtrW(W(narrow).m_hWnd, GWLP_USERDATA, -1);
    // Makes a record with wide text the current one; together with the narrow widget's own old
    // flag, each place in the table now suggests the wrong reading.
    widger->Table().SetCurrent(wide);
    // Thirteen characters and three zeros, counting the literal's own, give 16 bytes, so the
    // eighth 16-bit unit is zero and ends a wide reading inside the array.
    static const char kTip[] = "Open (Ctrl+O)\0\0";  // ends as wide text too: no read past it
    widger->SetTooltip(W(narrow).m_hWnd, narrow, false, u"Open (Ctrl+O)", kTip, nullptr);
    EXPECT_EQ(widger->Windows().AcceleratorWidget(u'O'), narrow);
}

// The key is found whatever the case of "Ctrl" or of the letter, both in the tip and in the
// lookup, and text may follow the parenthesis.
TEST_F(WidgerWindows, TipsMapCtrlKeysAndAnAtSignRemovesTheTool) {
    const int32_t open = Add(0, VQW_KIND_BUTTON);
    const int32_t save = Add(0, VQW_KIND_BUTTON);
    Windows();
    widger->SetTooltip(W(open).m_hWnd, open, false, u"Open a file (Ctrl+o)", "Open a file (Ctrl+o)",
                       nullptr);
    ASSERT_NE(widger->Windows().TooltipWindow(), 0u);
    EXPECT_EQ(widger->Windows().AcceleratorWidget(u'O'), open);
    EXPECT_EQ(widger->Windows().AcceleratorWidget(u'o'), open);
    widger->SetTooltip(W(save).m_hWnd, save, false, u"Save (cTRL+S) now", "Save (cTRL+S) now",
                       nullptr);
    EXPECT_EQ(widger->Windows().AcceleratorWidget(u'S'), save);
    // Only the first parenthesis counts.
    widger->SetTooltip(W(save).m_hWnd, save, false, u"Zoom (in) (Ctrl+Z)", "Zoom (in) (Ctrl+Z)",
                       nullptr);
    // 0 means that no widget has the key, which works because index 0 is the main widget. The
    // first parenthesis is "(in)", so the Ctrl+Z after it is not looked at.
    EXPECT_EQ(widger->Windows().AcceleratorWidget(u'Z'), 0);

    std::vector<ToolMessage> seen;
    // Takes the place of the tooltip's own procedure and answers 1 without passing anything on, so
    // messages are recorded but not carried out. It writes to the local vector by reference, which
    // is why the previous procedure is put back at the end.
    const auto previous = ui::SubclassWindow(
        widger->Windows().TooltipWindow(), [&seen](HWND, UINT message, WPARAM, LPARAM lParam) {
            // Only for these messages is lParam known here to point to a TOOLINFOW, so the cast
            // has to stay behind this test; uId then carries the handle of the tool's window.
            if (message == TTM_ADDTOOL || message == TTM_DELTOOL)
                seen.push_back(
                    {message, static_cast<HWND>(reinterpret_cast<const TOOLINFOW*>(lParam)->uId)});
            return LRESULT{1};
        });
    widger->SetTooltip(W(open).m_hWnd, open, false, u"@", "@", nullptr);
    widger->SetTooltip(W(open).m_hWnd, open, false, u"", "Open",
                       nullptr);  // an empty tip does nothing
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, TTM_DELTOOL);
    EXPECT_EQ(seen[0].tool, W(open).m_hWnd);
    // With tooltips off, even a proper text sends neither message, so the count stays at the one
    // removal.
    widger->Windows().EnableTooltips(false);
    widger->SetTooltip(W(open).m_hWnd, open, false, u"Open", "Open", nullptr);
    EXPECT_EQ(seen.size(), 1u);
    ui::SubclassWindow(widger->Windows().TooltipWindow(), previous);
}

TEST_F(WidgerWindows, TabItemsPagesAndSelection) {
    const int32_t tab = Add(0, VQW_KIND_TAB);
    std::vector<int32_t> pages;
    for (int32_t k = 0; k < 3; ++k) pages.push_back(Add(tab, VQW_KIND_GRID, 0, 1));
    // The variable refers to the tree node rather than holding a copy: assigning to it changes the
    // bound value, and the corrected page number can be read back through it.
    const CVQVar node = Data()["Panels"]["Tab"];
    node = 7;
    Bind(tab, node);
    Windows();
    // A window counts as visible only when its ancestors are too, so the main window and the tab
    // must be shown before the pages can be told apart.
    ui::ShowWindow(W(0).m_hWnd, SW_SHOW);
    ui::ShowWindow(W(tab).m_hWnd, SW_SHOW);
    const char16_t* names[3] = {u"One", u"Two", u"Three"};
    for (int32_t k = 0; k < 3; ++k) widger->SetListItem(W(tab), k, names[k], nullptr);
    ASSERT_EQ(ui::SendMessageW(W(tab).m_hWnd, TCM_GETITEMCOUNT, 0, 0), 3);

    widger->Windows().SelectTabPage(tab);
    EXPECT_EQ(static_cast<int32_t>(node), 2);  // out of range: the last page, written back
    EXPECT_EQ(ui::SendMessageW(W(tab).m_hWnd, TCM_GETCURSEL, 0, 0), 2);
    EXPECT_TRUE(ui::IsWindowVisible(W(pages[2]).m_hWnd));
    EXPECT_FALSE(ui::IsWindowVisible(W(pages[0]).m_hWnd));
    // The other end of the range: -4 becomes 0 just as 7 became 2 with three pages, and the page
    // shown before has to be hidden.
    node = -4;
    widger->Windows().SelectTabPage(tab);
    EXPECT_EQ(static_cast<int32_t>(node), 0);
    EXPECT_TRUE(ui::IsWindowVisible(W(pages[0]).m_hWnd));
    EXPECT_FALSE(ui::IsWindowVisible(W(pages[2]).m_hWnd));

    // A pass that declares one page fewer drops the last tab.
    W(tab).m_nChildCount = 2;
    // A known value, so that the check below can see it replaced: dropping a tab leaves -1.0,
    // which matches no page.
    W(tab).m_dShown = 1.0;
    widger->Windows().TrimItems(tab);
    EXPECT_EQ(ui::SendMessageW(W(tab).m_hWnd, TCM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(W(tab).m_dShown, -1.0);
}

// Writing to an index that already has an item replaces it, so the count stays at 3 after "BETA".
// Trimming compares the item count with m_nChildCount and cuts the surplus: 3 items against 1
// child leave one.
TEST_F(WidgerWindows, ListItemsAreReplacedInPlaceAndTrimmed) {
    const int32_t list = Add(0, VQW_KIND_LIST);
    for (int32_t k = 0; k < 3; ++k) Add(list, VQW_KIND_LABEL);
    Windows();
    widger->SetListItem(W(list), 0, u"alpha", nullptr);
    widger->SetListItem(W(list), 1, u"beta", nullptr);
    widger->SetListItem(W(list), 2, u"gamma", nullptr);
    widger->SetListItem(W(list), 1, u"BETA", nullptr);
    ASSERT_EQ(ui::SendMessageW(W(list).m_hWnd, LB_GETCOUNT, 0, 0), 3);
    // LB_GETTEXT is given no buffer size, so the array must be larger than the longest item plus
    // its end mark.
    char16_t text[32] = {};
    ui::SendMessageW(W(list).m_hWnd, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::u16string(text), u"BETA");
    W(list).m_nChildCount = 1;
    widger->Windows().TrimItems(list);
    EXPECT_EQ(ui::SendMessageW(W(list).m_hWnd, LB_GETCOUNT, 0, 0), 1);
}

}  // namespace
