/*
 * Checks what activating a control does: its state or text goes into the bound tree node, and its
 * command runs if the activation calls for it. A test makes a table entry with Add, gives that
 * entry a window, prepares the node, and then calls Activate or lets the control report input
 * itself. Results are read back from the node, the entry's state and an InputCommandLog, which
 * counts runs and remembers context and thread. Cases in a loop reuse one node name, so the node
 * has to be set or emptied again before each activation.
 */
#include <memory>
#include <optional>

#include "app/gui/tests/widger_input_support.h"
#include "platform/os/text.h"
#include "platform/ui/colour_dialog.h"

namespace ui = kestrola::ui;

namespace {

// Activation types share one parameter with window messages: tests pass these values as well as
// WM_KEYDOWN and WM_VSCROLL to Activate.
constexpr int32_t kClick = 0;
constexpr int32_t kFocusLost = 0x200;
constexpr int32_t kTextChanged = 0x300;

class ActivateTest : public WidgerInputFixture {};

// In host-window mode the control's own check mark follows the node at once.
TEST_F(ActivateTest, ToggleMasksFlipTheirBits) {
    struct Case {
        // Mask 0x5 touches both 0x3 and 0xC, so the bits outside it flip: 0x1 xor 0xFFFFFFFA gives
        // 0xFFFFFFFB, and the same step leads back to 0x1. For the other masks a fully set mask is
        // cleared and anything less is filled: 0x7 with mask 0x10 becomes 0x17.
        int32_t mask;
        int32_t before;
        int32_t after;
        bool checked;
    };
    const Case cases[] = {
        {0x3, 0x1, 0x3, true},                                 // part of the mask set: all of it set
        {0x3, 0x3, 0x0, false},                                // all set: cleared
        {0x1, 0x0, 0x1, true},                                 // one bit toggles
        {0x5, 0x1, static_cast<int32_t>(0xFFFFFFFBu), false},  // bits in 0xC and 0x3: all others flip
        {0x5, static_cast<int32_t>(0xFFFFFFFBu), 0x1, true},
        {0x10, 0x7, 0x17, true},
    };
    widger->Refresh().SetHostWindowMode(true);
    for (const Case& c : cases) {
        // Arguments are kind, parent, node name, flags, then the mask (for edit fields the value
        // type), and last the preset.
        const int32_t box = Add(VQW_KIND_CHECK, 0, "Check", 0, c.mask);
        const HWND window = Window(box, u"button", BS_AUTOCHECKBOX);
        // The control starts with the opposite mark, so the check below passes only if the
        // activation really updated it.
        ui::SendMessageW(window, BM_SETCHECK, c.checked ? BST_UNCHECKED : BST_CHECKED, 0);
        Node("Check") = c.before;
        Activate(box, kClick);
        EXPECT_EQ(static_cast<int32_t>(Node("Check")), c.after) << "mask " << c.mask;
        EXPECT_EQ(ui::SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED, c.checked)
            << "mask " << c.mask << " from " << c.before;
    }
    widger->Refresh().SetHostWindowMode(false);
}

// No Activate call here: the press and release reach the control, which reports the click itself.
// The pair must count as one activation, taking the node from 1 to 3 and running the command once.
TEST_F(ActivateTest, AClickOnACheckBoxRunsItsCommand) {
    InputCommandLog log;
    const int32_t box = Add(VQW_KIND_CHECK, 0, "Check", 0, 0x3);
    Command(box, log);
    const HWND window = Window(box, u"button", BS_AUTOCHECKBOX);
    Node("Check") = 1;
    ui::SimulateMouse(window, WM_LBUTTONDOWN, {8, 15});
    ui::SimulateMouse(window, WM_LBUTTONUP, {8, 15});
    EXPECT_EQ(static_cast<int32_t>(Node("Check")), 3);
    EXPECT_EQ(log.calls.load(), 1);
}

// The mask's bits are cleared before the preset goes in: 0x1F without 0x30 is 0x0F, and with 0x20
// it is 0x2F. Bits outside the mask survive.
TEST_F(ActivateTest, RadioButtonsStoreTheirPresetUnderTheMask) {
    const int32_t radio = Add(VQW_KIND_RADIO, 0, "Mode", 0, 0x30, 0x20);
    Window(radio, u"button", BS_AUTORADIOBUTTON);
    Node("Mode") = 0x1F;
    Activate(radio, kClick);
    EXPECT_EQ(static_cast<int32_t>(Node("Mode")), 0x2F);
}

TEST_F(ActivateTest, ListSelectionsAreShiftedUnderTheMask) {
    struct Case {
        int32_t mask;
        uint32_t options2;
        int32_t before;
        int32_t after;
    };
    const Case cases[] = {
        {0x30, 0, 0x0F, 0x2F},       // third item: 2 << 4
        {0, 0, 0x7F, 2},             // no mask: the whole value
        {0x30, 0x1000, 0x00, 0x10},  // reversed: 4 - 1 - 2 = 1
    };
    for (const Case& c : cases) {
        const int32_t list = Add(VQW_KIND_COMBO, 0, "Sel", 0, c.mask);
        widger->Wid(list).m_nOptions2 = c.options2;
        const HWND window = Window(list, u"combobox", CBS_DROPDOWNLIST);
        for (const char16_t* item : {u"a", u"b", u"c", u"d"}) {
            ui::SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
            Add(VQW_KIND_LABEL, list);  // items are the list's children
        }
        ui::SendMessageW(window, CB_SETCURSEL, 2, 0);
        Node("Sel") = c.before;
        Activate(list, 1);
        EXPECT_EQ(static_cast<int32_t>(Node("Sel")), c.after) << "mask " << c.mask;
        // The entry remembers the whole node value, not the item's index: 0x2F in the first case,
        // where item 2 is selected.
        EXPECT_EQ(widger->Wid(list).m_dShown, c.after);
    }
}

// The colour list's last entry asks the colour dialog: its colour fills the
// colour bits of the node (black as 0x000001, the top byte kept) and runs the
// command; a cancelled dialog changes nothing and runs none.
TEST_F(ActivateTest, TheColourDialogsChoiceFillsTheColourBitsOfTheNode) {
    struct Case {
        std::optional<COLORREF> answer;
        int32_t after;
        int32_t calls;
    };
    const Case cases[] = {
        {COLORREF{0x123456}, 0x7F123456, 1},
        {COLORREF{0}, 0x7F000001, 1},
        {std::nullopt, 0x7F00FF00, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        InputCommandLog log;
        const int32_t list = Add(VQW_KIND_COLOUR_LIST, 0, "Colour");
        Command(list, log);
        const HWND window = Window(list, u"combobox", CBS_DROPDOWNLIST);
        // Nine entries make index 8 the last one, which is the entry that opens the dialog.
        for (int32_t i = 0; i < 9; ++i)
            ui::SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u" "));
        ui::SendMessageW(window, CB_SETCURSEL, 8, 0);
        Node("Colour") = 0x7F00FF00;
        // Two levels of optional: the outer one says whether an answer is prepared, the inner one
        // is the dialog's result. An inner nullopt is a cancelled dialog, while the bare nullopt
        // after the loop takes the prepared answer away.
        ui::setColourDialogAnswerForTests(std::optional<std::optional<COLORREF>>(c.answer));
        Activate(list, 1);
        EXPECT_EQ(static_cast<int32_t>(Node("Colour")), c.after);
        EXPECT_EQ(log.calls.load(), c.calls);
    }
    ui::setColourDialogAnswerForTests(std::nullopt);
}

TEST_F(ActivateTest, SpinnersStepAndKeepPositiveValues) {
    struct Case {
        // With 0x100000 whole numbers stay at 1 or above: 1 - 1 gives 0 and is put back to 1, and
        // 0 + 1 goes on to 2. With 0x10000000 a real moves by a tenth, so 0.05 - 0.1 falls below
        // zero and is stored as 0.
        uint32_t flags;
        double before;  // negative: the node stays empty
        bool real;
        int32_t step;
        // 2147483600 + 120 does not fit in 32 bits, so the value must stop at 2147483647 instead
        // of wrapping to a negative number.
        double after;
    };
    const Case cases[] = {
        {0x100000, 1, false, -1, 1},  // positive integers stay at 1
        {0x100000, 0, false, +1, 2},  // and skip 1 going up
        {0, 0, false, -1, -1},
        {0x10000000, 0.05, true, -1, 0},  // tenths: below 0.0001 is 0
        {0x10000000, 0.3, true, +1, 0.4},
        {0x100000, 0.5, true, -1, 0},
        {0, -1, false, +1, 8},                     // empty node starts at the preset
        {0, 2147483647, false, +1, 2147483647},    // the integer range ends where it ends
        {0, 2147483600, false, +120, 2147483647},  // a wheel step too
    };
    for (const Case& c : cases) {
        InputCommandLog log;
        const int32_t spinner = Add(VQW_KIND_SPINNER, 0, "Spin", c.flags, 0, 7);
        Command(spinner, log);
        Window(spinner, u"msctls_updown32");
        // Emptied first, since a number left by the case before would hide the preset: an empty
        // node starts at 7 and steps to 8. What is stored next also makes the node whole or real.
        Node("Spin").Remove(1);
        if (c.before >= 0) {
            if (c.real)
                Node("Spin") = c.before;
            else
                Node("Spin") = static_cast<int32_t>(c.before);
        }
        Activate(spinner, WM_VSCROLL, c.step);
        EXPECT_NEAR(Node("Spin").Get(0.0), c.after, 1e-9) << "from " << c.before;
        // The command runs even when the limit leaves the value as it was, as with 1 stepping down
        // to 1.
        EXPECT_EQ(log.calls.load(), 1);
        // The sign of the activation type carries the direction of the step, negative for down.
        EXPECT_EQ(widger->Activation().ActivationType(),
                  c.step < 0 ? -int32_t{WM_VSCROLL} : int32_t{WM_VSCROLL});
    }
}

TEST_F(ActivateTest, ASpinnerWithoutAStepRunsNothing) {
    InputCommandLog log;
    const int32_t spinner = Add(VQW_KIND_SPINNER, 0, "Spin");
    Command(spinner, log);
    Window(spinner, u"msctls_updown32");
    Node("Spin") = 4;
    Activate(spinner, WM_VSCROLL, 0);
    EXPECT_EQ(static_cast<int32_t>(Node("Spin")), 4);
    EXPECT_EQ(log.calls.load(), 0);
}

// The position is divided by 1000: 2500 is stored as 2.5. With option 0x2 it is mirrored first,
// 10000 - 2500 = 7500, giving 7.5.
TEST_F(ActivateTest, SlidersStoreThousandths) {
    struct Case {
        uint32_t options;
        bool real;
        double after;
    };
    const Case cases[] = {
        {0x2, true, 7.5},  // top to bottom: 10000 - 2500 + 0
        {0x0, true, 2.5},
        {0x0, false, 3},  // halves round away from zero
    };
    for (const Case& c : cases) {
        const int32_t slider = Add(VQW_KIND_SLIDER, 0, "Level", 0, 0, 10000);
        widger->Wid(slider).m_nOptions = c.options;
        const HWND window = Window(slider, u"msctls_trackbar32", TBS_VERT);
        ui::SendMessageW(window, TBM_SETRANGEMIN, 0, 0);
        ui::SendMessageW(window, TBM_SETRANGEMAX, 0, 10000);
        // The range has to be set before this, because a trackbar keeps its position inside its
        // range and would cut 2500 down to the old maximum.
        ui::SendMessageW(window, TBM_SETPOS, 1, 2500);
        Node("Level").Remove(1);
        // Storing 0.0 makes the node a real that can hold 2.5; a node left empty receives a whole
        // number, here 3.
        if (c.real) Node("Level") = 0.0;
        Activate(slider, WM_VSCROLL);
        EXPECT_DOUBLE_EQ(Node("Level").Get(0.0), c.after);
    }
}

// Type 4 reads whole numbers and type 5 reals, with a comma accepted as the decimal sign. Leftover
// characters set the error state but the number before them is kept, "12abc" giving 12. Empty text
// is 0 without an error, while "x" is 0 with one.
TEST_F(ActivateTest, EditFieldsParseWhatWasTyped) {
    struct Case {
        int32_t type;  // 0: the node's own kind
        const char16_t* text;
        double value;
        bool error;
    };
    const Case cases[] = {
        {5, u"3,5", 3.5, false}, {4, u"12abc", 12, true},   {4, u"  -7", -7, false},
        {4, u"", 0, false},      {0, u"2.25", 2.25, false},  // the node holds a real
        {5, u"x", 0, true},
    };
    for (const Case& c : cases) {
        const int32_t edit = Add(VQW_KIND_EDIT, 0, "Value", 0, c.type);
        const HWND window = Window(edit, u"edit", 0, {10, 10, 110, 30}, c.text);
        // A real, so that type 0 parses "2.25" as a real, and not 0, so that text without a number
        // is seen to overwrite the old value.
        Node("Value") = 1.0;
        Activate(edit, WM_KEYDOWN);
        EXPECT_DOUBLE_EQ(Node("Value").Get(-1.0), c.value)
            << ui::GetWindowTextString(window).size();
        EXPECT_EQ((widger->Wid(edit).m_nState & VQWS_PARSE_ERROR) != 0, c.error);
        EXPECT_DOUBLE_EQ(widger->Wid(edit).m_dShown, c.value);
    }
}

TEST_F(ActivateTest, EditFieldsCommitByActivationType) {
    InputCommandLog log;
    const int32_t edit = Add(VQW_KIND_EDIT, 0, "Value", 0, 4);
    Command(edit, log);
    const HWND window = Window(edit, u"edit", 0, {10, 10, 110, 30}, u"5");

    Activate(edit, kTextChanged);  // follows the keystroke, runs nothing
    EXPECT_EQ(static_cast<int32_t>(Node("Value")), 5);
    EXPECT_NE(widger->Wid(edit).m_nState & VQWS_EDITED, 0u);
    EXPECT_EQ(log.calls.load(), 0);

    ui::SetWindowTextW(window, u"6");  // the control reports the change itself
    EXPECT_EQ(static_cast<int32_t>(Node("Value")), 6);
    // The edited mark from the typing must outlast this focus loss, or the one after the option is
    // set would find nothing to commit.
    Activate(edit, kFocusLost);  // without the commit option focus loss runs nothing
    EXPECT_EQ(log.calls.load(), 0);

    widger->Wid(edit).m_nOptions2 = 0x200;
    Activate(edit, kFocusLost);  // edited: committed and run
    EXPECT_EQ(widger->Wid(edit).m_nState & VQWS_EDITED, 0u);
    EXPECT_EQ(log.calls.load(), 1);
    Activate(edit, kFocusLost);  // nothing edited since: parsed, not run
    EXPECT_EQ(log.calls.load(), 1);

    widger->Wid(edit).m_nFlags |= 0x2000;  // commit on Enter only
    ui::SetWindowTextW(window, u"9");
    // With the flag set, the typed 9 stays in the control and the node keeps 6 until the key
    // activation below commits it.
    EXPECT_EQ(static_cast<int32_t>(Node("Value")), 6);
    Activate(edit, WM_KEYDOWN);
    EXPECT_EQ(static_cast<int32_t>(Node("Value")), 9);
    EXPECT_EQ(log.calls.load(), 2);
}

// Type 7 stores one byte per character, the accented e as 0xE9. Type 8 keeps UTF-16, which the
// Greek letter needs because code page 1252 has no place for it.
TEST_F(ActivateTest, TextFieldsStoreNarrowAndWideText) {
    const int32_t narrow = Add(VQW_KIND_EDIT, 0, "Name", 0, 7);
    Window(narrow, u"edit", 0, {10, 10, 110, 30}, u"caf\u00e9");
    const int32_t wide = Add(VQW_KIND_EDIT, 0, "Title", 0, 8);
    Window(wide, u"edit", 0, {10, 40, 110, 60}, u"\u03bb = 532");
    Activate(narrow, WM_KEYDOWN);
    Activate(wide, WM_KEYDOWN);
    EXPECT_STREQ(Node("Name").GetString().c_str(), "caf\xE9");
    EXPECT_EQ(std::u16string(Node("Title").GetWString().c_str()), u"\u03bb = 532");
}

// Without a value type the node's own text kind decides, short or long: a text
// longer than the node's inline room lives in a block of its own.
TEST_F(ActivateTest, TextFieldsOfTheNodesOwnKindStoreShortAndLongTexts) {
    struct Case {
        bool wide;
        const char16_t* before;
        const char16_t* typed;
    };
    const Case cases[] = {
        {false, u"abc", u"Map of sample 12"},
        {false, u"Spectrum 1", u"Spectrum 2 of the batch"},
        {true, u"\u03bb", u"\u03bb = 785 nm"},
        {true, u"\u03bb = 532 nm", u"\u03bb = 633 nm"},
    };
    for (const Case& c : cases) {
        const int32_t edit = Add(VQW_KIND_EDIT, 0, "Label", 0, 0);
        Window(edit, u"edit", 0, {10, 10, 210, 30}, c.typed);
        // With value type 0 the text stored here sets the node's kind, and the activation must
        // write the typed text in that same kind.
        if (c.wide)
            Node("Label") = c.before;
        else
            Node("Label") = kestrola::os::utf16ToCp1252(c.before).c_str();
        Activate(edit, WM_KEYDOWN);
        if (c.wide)
            EXPECT_EQ(std::u16string(Node("Label").GetWString().c_str()), c.typed);
        else
            EXPECT_STREQ(Node("Label").GetString().c_str(),
                         kestrola::os::utf16ToCp1252(c.typed).c_str());
    }
}

// A refresh sets the check mark, and the control answers with a click. If that click counted, mask
// 0x1 would turn the node from 1 to 0 and run the command, so activations during a refresh must be
// ignored.
TEST_F(ActivateTest, NothingChangesWhileValuesAreShown) {
    InputCommandLog log;
    const int32_t box = Add(VQW_KIND_CHECK, 0, "Check", 0, 0x1);
    Command(box, log);
    const HWND window = Window(box, u"button", BS_AUTOCHECKBOX);
    Node("Check") = 1;
    // The control answers the check mark the refresh sets as if the user had clicked.
    auto previous = std::make_shared<ui::WNDPROC>();
    int32_t answered = 0;
    *previous = ui::SubclassWindow(window, [&, previous](HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m == BM_SETCHECK) {
            ++answered;
            Activate(box, kClick);
        }
        return ui::CallWindowProcW(*previous, w, m, wp, lp);
    });
    widger->RefreshWidgets(Context(0));
    // The handler refers to locals of this test, so it is taken off before they go out of scope
    // and before the assertion can return early.
    ui::SubclassWindow(window, *previous);
    // Without this the checks below would also pass if the refresh had sent no check mark at all.
    ASSERT_EQ(answered, 1);
    EXPECT_EQ(static_cast<int32_t>(Node("Check")), 1);
    EXPECT_EQ(log.calls.load(), 0);
}

TEST_F(ActivateTest, ABoundNodeOutOfRangeIsNotActivated) {
    InputCommandLog log;
    const int32_t box = Add(VQW_KIND_CHECK, 0, "Check", 0, 0x1);
    Command(box, log);
    Window(box, u"button", BS_AUTOCHECKBOX);
    widger->Wid(box).m_nVarIndex = 99;
    Activate(box, kClick);
    EXPECT_EQ(log.calls.load(), 0);
}

// The corner is the area where x - y is at least 75. The press at (95, 2) gives 93 and lies
// inside; (20, 30) gives -10 and runs the command.
TEST_F(ActivateTest, APressInTheSplitCornerOfAnImageRunsNothing) {
    InputCommandLog log;
    const int32_t image = Add(VQW_KIND_IMAGE, 0, nullptr, VQWF_SPLIT);
    Command(image, log);
    const HWND window = Window(image, u"VQGui", 0, {0, 0, 100, 50});
    auto pressAt = [&](int32_t x, int32_t y) {
        POINT screen{x, y};
        ui::ClientToScreen(window, &screen);
        // The stored cursor is in screen coordinates and must be set before Activate, as the click
        // activation itself carries no position.
        widger->Input().SetLastCursor(screen);
        Activate(image, kClick);
    };
    pressAt(95, 2);  // x - y >= 100 - (20 + 5)
    EXPECT_EQ(log.calls.load(), 0);
    pressAt(20, 30);
    EXPECT_EQ(log.calls.load(), 1);
}

TEST_F(ActivateTest, CommandsWithThreadBitsRunOnTheirCallThread) {
    InputCommandLog log;
    const int32_t button = Add(VQW_KIND_BUTTON, 0, nullptr, 0x10);
    Command(button, log);
    Window(button, u"button");
    Activate(button, kClick);
    // The command runs on another thread, so the test pumps messages until it has been counted;
    // reading the log at once could come too early.
    ASSERT_TRUE(PumpUntil([&] { return log.calls.load() == 1; }));
    EXPECT_EQ(log.lastCtx.load(), Context(2));
    {
        // Unlike the counter and the context, the thread id is read under the log's lock, as
        // another thread writes it.
        std::lock_guard hold(log.lock);
        EXPECT_NE(log.lastThread, std::this_thread::get_id());
    }
    EXPECT_EQ(widger->Activation().SentToCallThread(), button);

    InputCommandLog direct;
    const int32_t other = Add(VQW_KIND_BUTTON);
    Command(other, direct);
    Window(other, u"button");
    Activate(other, kClick);
    EXPECT_EQ(direct.calls.load(), 1);  // no thread bits: at once, on the GUI thread
    EXPECT_EQ(direct.lastCtx.load(), Context(0));
}

// Entering live mode copies the main tree and activates the box in the copy, so Check is 1 there
// and still 0 in the main tree, and the command gets context 1. The later normal activation ends
// live mode, stops that context and toggles the main tree's own value from 0 to 1.
TEST_F(ActivateTest, LiveActivationsWriteIntoTheLiveTreeAndRunAsPreviews) {
    InputCommandLog log;
    const int32_t box = Add(VQW_KIND_CHECK, 0, "Check", 0, 0x1);
    Command(box, log);
    const HWND window = Window(box, u"button", BS_AUTOCHECKBOX);
    Node("Check") = 0;
    Node("Other") = 42;
    widger->Live().Enter(window, kClick, 0, true);
    EXPECT_TRUE(widger->Live().IsLive());
    EXPECT_EQ(static_cast<int32_t>(LiveNode("Other")), 42);  // the main tree was copied
    EXPECT_EQ(static_cast<int32_t>(LiveNode("Check")), 1);
    EXPECT_EQ(static_cast<int32_t>(Node("Check")), 0);
    ASSERT_TRUE(PumpUntil([&] { return log.calls.load() == 1; }));
    EXPECT_EQ(log.lastCtx.load(), Context(1));

    widger->Live().Leave(true, false);  // held: an unforced leave keeps it
    EXPECT_TRUE(widger->Live().IsLive());
    Activate(box, kClick);  // a normal activation leaves it
    EXPECT_FALSE(widger->Live().IsLive());
    EXPECT_TRUE(Context(1)->IsStopped());
    EXPECT_EQ(static_cast<int32_t>(Node("Check")), 1);
}

}  // namespace
