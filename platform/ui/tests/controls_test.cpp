/*
 * Drives the standard controls with window messages and checks their answers, their text, the
 * notices their parent gets and, in some tests, their pixels. The fixture makes a parent whose
 * window procedure appends commands, notify messages and scrolls to the shared list notes, which
 * the tests search with notified(). The shared refuseNotify is what that procedure returns to a
 * tab or up-down control that asks before it changes. SetUp resets both, so a test sees only its
 * own traffic. Simulated keys and clicks stand for the user, in contrast to changes made by
 * message, several of which must leave notes empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QLabel>

#include "platform/ui/gdi.h"
#include "platform/ui/image_list.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/tests/test_app.h"
#include "platform/ui/window.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {
namespace {

// One message as the parent got it. The code is the high word of wParam for a command, the
// header's code for a notify message and the low word of wParam for a scroll.
struct Notification {
    UINT message;
    uint32_t id;
    int32_t code;
    HWND from;
};

std::vector<Notification> notes;
// The parent's reply to TCN_SELCHANGING and UDN_DELTAPOS: 0 lets the change happen, anything else
// refuses it.
LRESULT refuseNotify = 0;

// The parent of the controls records WM_COMMAND, WM_NOTIFY and scroll messages.
LRESULT parentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // A command packs the control's id in the low word and the notice in the high word.
            // BN_CLICKED is 0, so a click on button 100 arrives as wParam 100.
            notes.push_back({message, LOWORD(wParam), HIWORD(wParam), static_cast<HWND>(lParam)});
            return 0;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            notes.push_back(
                {message, static_cast<uint32_t>(header->idFrom), header->code, header->hwndFrom});
            // Only the two notices sent ahead of a change get the settable reply; the others get
            // 0.
            return header->code == TCN_SELCHANGING || header->code == UDN_DELTAPOS ? refuseNotify
                                                                                   : 0;
        }
        case WM_HSCROLL:
        case WM_VSCROLL:
            // Scroll messages carry no control id, so 0 is stored and a test must tell the sender
            // by its handle.
            notes.push_back({message, 0, LOWORD(wParam), static_cast<HWND>(lParam)});
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureApp();
        RegisterWindowClass(u"ControlsParent", parentProc, 0xFFFFFF, 0);
        parent = CreateWindowExW(0, u"ControlsParent", u"Controls",
                                 WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, 0);
        ASSERT_NE(parent, 0u);
        notes.clear();
        refuseNotify = 0;
    }
    // Destroying the parent takes its child controls along, so tests need not destroy what make()
    // returned. The flush lets pending events run before the next test begins.
    void TearDown() override {
        DestroyWindow(parent);
        FlushWindowEvents();
    }
    HWND make(const char16_t* className, uint32_t style, uint32_t id, const char16_t* text = u"") {
        HWND control = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, 10, 10,
                                       120, 24, parent, id);
        EXPECT_NE(control, 0u) << id;
        return control;
    }
    // Looks through everything recorded since SetUp, so it tells that a notice came at some time,
    // not how often or in which order.
    bool notified(UINT message, uint32_t id, int32_t code) const {
        for (const Notification& n : notes)
            if (n.message == message && n.id == id && n.code == code) return true;
        return false;
    }
    HWND parent = 0;
};

TEST_F(ControlsTest, PushButtonClickNotifiesParent) {
    HWND button = make(u"button", BS_PUSHBUTTON, 100, u"Go");
    EXPECT_EQ(GetWindowTextString(button), u"Go");
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_TRUE(notified(WM_COMMAND, 100, BN_CLICKED));
    EXPECT_EQ(notes.back().from, button);
}

TEST_F(ControlsTest, CheckBoxStateChangesOnlyWhenTold) {
    HWND plain = make(u"button", BS_CHECKBOX | BS_MULTILINE, 101, u"Plain");
    HWND automatic = make(u"button", BS_AUTOCHECKBOX, 102, u"Auto");
    EXPECT_EQ(SendMessageW(plain, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    SendMessageW(plain, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessageW(plain, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    EXPECT_TRUE(notes.empty());  // setting the check does not notify
    // A plain check box only reports the click and leaves the change to its parent. This parent
    // does nothing, so the box stays checked; the automatic one below toggles itself.
    SendMessageW(plain, BM_CLICK, 0, 0);
    EXPECT_TRUE(notified(WM_COMMAND, 101, BN_CLICKED));
    EXPECT_EQ(SendMessageW(plain, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    SendMessageW(automatic, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(automatic, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
}

TEST_F(ControlsTest, RadioButtonAndGroupBox) {
    HWND radio = make(u"button", BS_RADIOBUTTON, 103, u"One");
    SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessageW(radio, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    SendMessageW(radio, BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_EQ(SendMessageW(radio, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    HWND group = make(u"button", BS_GROUPBOX, 104, u"Group");
    SetWindowTextW(group, u"Renamed");
    EXPECT_EQ(GetWindowTextString(group), u"Renamed");
}

// A static shows "&&" as one ampersand and hides the single "&" that marks
// its mnemonic, as a caption does; it keeps its text as set, and an
// SS_NOPREFIX static shows the text as it stands.
TEST_F(ControlsTest, StaticShowsItsCaptionsAmpersandsAsACaptionDoes) {
    struct Case {
        const char16_t* text;
        uint32_t style;
        const char* shown;
    };
    // In "A&&&B&" the first two ampersands become one, the third marks B as the mnemonic and is
    // hidden, and the lone one at the end is dropped, which leaves "A&B".
    const Case cases[] = {
        {u"Z limits&&step", 0, "Z limits&step"},
        {u"&Gain", SS_CENTERIMAGE | SS_NOTIFY, "Gain"},
        {u"A&&&B&", 0, "A&B"},
        {u"Z limits&&step", SS_NOPREFIX, "Z limits&&step"},
    };
    uint32_t id = 140;
    for (const Case& c : cases) {
        HWND label = make(u"static", c.style, id++, c.text);
        // The shown text is read from the Qt label behind the handle, because GetWindowTextString
        // gives back the text as set, with its ampersands.
        auto* shown = qobject_cast<QLabel*>(windowWidget(label));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text().toStdString(), c.shown);
        EXPECT_EQ(GetWindowTextString(label), c.text);
        // Text set later must follow the same rule as the text given at creation.
        SetWindowTextW(label, u"x&&y");
        EXPECT_EQ(shown->text().toStdString(), c.style & SS_NOPREFIX ? "x&&y" : "x&y");
    }
}

TEST_F(ControlsTest, EditTextAndChangeNotification) {
    HWND edit = make(u"edit", ES_AUTOHSCROLL, 105);
    // Unlike a check state or a list selection, text set by the program does notify the parent.
    SetWindowTextW(edit, u"12.5");
    EXPECT_TRUE(notified(WM_COMMAND, 105, EN_CHANGE));
    char16_t buffer[3];
    EXPECT_EQ(GetWindowTextW(edit, buffer, 3), 2);  // cut to the buffer, terminated
    EXPECT_EQ(std::u16string(buffer), u"12");
    HWND password = make(u"edit", ES_PASSWORD | ES_READONLY, 106);
    SetWindowTextW(password, u"secret");
    // The password style changes only what is shown; reading the text gives the real characters.
    EXPECT_EQ(GetWindowTextString(password), u"secret");
    HWND multi = make(u"edit", ES_MULTILINE, 107);
    SetWindowTextW(multi, u"a\nb\nc");
    // Two line feeds make three lines, and no carriage return is needed.
    EXPECT_EQ(SendMessageW(multi, EM_GETLINECOUNT, 0, 0), 3);
}

TEST_F(ControlsTest, DropDownListItemsAndSelection) {
    HWND combo = make(u"ComboBox", CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL, 108);
    EXPECT_EQ(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Red")), 0);
    EXPECT_EQ(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Green")), 1);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 2);
    // Adding items selects none of them.
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    // Index 5 is past the two items. The call fails and also clears the selection, so the next
    // read gives CB_ERR and not the earlier 1.
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 5, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    char16_t text[16];
    // The result is the length without the terminator: 3 for "Red".
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text)), 3);
    EXPECT_EQ(std::u16string(text), u"Red");
    // A start of -1 searches from the first item. The match ignores case, so "green" finds "Green"
    // at index 1, but it must cover the whole text.
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(u"green")),
              1);
    EXPECT_TRUE(notes.empty());  // CB_SETCURSEL does not notify
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
}

TEST_F(ControlsTest, EditableDropDownKeepsTypedText) {
    HWND combo = make(u"combobox", CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_HASSTRINGS, 109);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Alpha"));
    // The typed text matches no item of the list and must be kept all the same.
    SetWindowTextW(combo, u"Typed");
    EXPECT_EQ(GetWindowTextString(combo), u"Typed");
}

TEST_F(ControlsTest, ListBoxItemsSelectionAndData) {
    HWND list = make(u"listbox", LBS_NOTIFY | LBS_HASSTRINGS | LBS_USETABSTOPS, 110);
    for (const char16_t* item : {u"one", u"two", u"three"})
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
    SendMessageW(list, LB_SETCURSEL, 2, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendMessageW(list, LB_GETTEXTLEN, 2, 0), 5);
    SendMessageW(list, LB_SETITEMDATA, 1, 77);
    EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 1, 0), 77);
    // The result is the number of items left, 3 - 1 = 2. The later items move up, so "three" goes
    // from index 2 to 1.
    EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 0, 0), 2);
    EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 9, 0), LB_ERR);
    // A search by prefix that ignores case: "TH" finds "three", which stands at index 1 since the
    // deletion above.
    EXPECT_EQ(
        SendMessageW(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"TH")),
        1);
}

TEST_F(ControlsTest, TrackBarRangePositionAndScrollNotice) {
    HWND slider = make(u"msctls_trackbar32", TBS_BOTH | TBS_NOTICKS, 111);
    // The range is packed into lParam with the minimum in the low word and the maximum in the high
    // word, so each end must fit in 16 bits.
    SendMessageW(slider, TBM_SETRANGE, 1, MAKELPARAM(0, 1000));
    SendMessageW(slider, TBM_SETPOS, 1, 250);
    EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), 250);
    EXPECT_EQ(SendMessageW(slider, TBM_GETRANGEMAX, 0, 0), 1000);
    EXPECT_TRUE(notes.empty());
    SimulateKey(slider, VK_RIGHT);
    bool scrolled = false;
    // Matched by handle, since scroll messages are recorded with id 0.
    for (const Notification& n : notes) scrolled |= n.message == WM_HSCROLL && n.from == slider;
    EXPECT_TRUE(scrolled);
    // Only the direction is checked, so the test does not depend on the size of a key step.
    EXPECT_GT(SendMessageW(slider, TBM_GETPOS, 0, 0), 250);
}

TEST_F(ControlsTest, ProgressBarPositionIsClampedToItsRange) {
    HWND bar = make(u"msctls_progress32", 0, 112);
    SendMessageW(bar, PBM_SETRANGE32, 0, 50);
    // PBM_SETPOS returns the position before the change, here the starting 0.
    EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 20, 0), 0);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 20);
    // 80 lies beyond the range of 0 to 50, so the bar stops at 50.
    SendMessageW(bar, PBM_SETPOS, 80, 0);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 50);
}

TEST_F(ControlsTest, UpDownNotifiesAndCanBeRefused) {
    HWND spin = make(u"msctls_updown32", UDS_HOTTRACK, 113);
    SendMessageW(spin, UDM_SETRANGE32, 0, 10);
    SendMessageW(spin, UDM_SETPOS32, 0, 5);
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 5);
    // The notice goes out before the value changes. The reply is 0, so the step from 5 to 6 goes
    // through.
    SimulateKey(spin, VK_UP);
    EXPECT_TRUE(notified(WM_NOTIFY, 113, UDN_DELTAPOS));
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 6);
    // With a reply of 1 the same key leaves the value at 6.
    refuseNotify = 1;
    SimulateKey(spin, VK_UP);
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 6);
}

TEST_F(ControlsTest, TabControlItemsAndSelectionNotices) {
    HWND tabs = make(u"SysTabControl32", 0, 114);
    TCITEMW item;
    item.mask = TCIF_TEXT;
    char16_t first[] = u"First", second[] = u"Second";
    item.pszText = first;
    EXPECT_EQ(SendMessageW(tabs, TCM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)), 0);
    item.pszText = second;
    EXPECT_EQ(SendMessageW(tabs, TCM_INSERTITEM, 1, reinterpret_cast<LPARAM>(&item)), 1);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 2);
    // The first tab inserted becomes the selected one without being asked to.
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);
    SendMessageW(tabs, TCM_SETCURSEL, 1, 0);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
    EXPECT_TRUE(notes.empty());  // TCM_SETCURSEL does not notify
    // A key press counts as the user's change, so the parent is asked first and told afterwards,
    // where TCM_SETCURSEL above was silent.
    SimulateKey(tabs, VK_LEFT);
    EXPECT_TRUE(notified(WM_NOTIFY, 114, TCN_SELCHANGING));
    EXPECT_TRUE(notified(WM_NOTIFY, 114, TCN_SELCHANGE));
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);
    // The parent now refuses, so the right arrow leaves the first tab selected.
    refuseNotify = 1;
    SimulateKey(tabs, VK_RIGHT);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);
    char16_t buffer[16];
    TCITEMW read;
    read.mask = TCIF_TEXT;
    read.pszText = buffer;
    // The capacity of the caller's buffer in characters, which bounds the copy of the tab's text.
    read.cchTextMax = 16;
    SendMessageW(tabs, TCM_GETITEM, 1, reinterpret_cast<LPARAM>(&read));
    EXPECT_EQ(std::u16string(buffer), u"Second");
}

// A bitmap of one colour (0x00BBGGRR) in 32-bit pixels.
HBITMAP Plain(int32_t width, int32_t height, COLORREF colour) {
    uint32_t* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection32(width, height, &bits);
    // A COLORREF has red in its lowest byte, while the pixel has blue there and opaque alpha on
    // top. RGB(255, 0, 0) is 0x000000FF and becomes 0xFFFF0000.
    const uint32_t pixel = 0xFF000000u | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) |
                           GetBValue(colour);
    // Rows of 32-bit pixels have no padding, so width * height values fill the whole bitmap. The
    // pixels belong to the bitmap, which the caller deletes.
    std::fill(bits, bits + static_cast<size_t>(width) * height, pixel);
    return bitmap;
}

// The list cuts a wide bitmap into pictures of its width; a tab shows the
// picture its item names, also when the list comes after the item.
TEST_F(ControlsTest, TabItemsShowThePicturesOfTheirImageList) {
    const HIMAGELIST list = ImageList_Create(12, 12, ILC_COLOR24, 16, 1);
    ASSERT_NE(list, 0u);
    const HBITMAP red = Plain(12, 12, RGB(255, 0, 0)), pair = Plain(24, 12, RGB(0, 0, 255));
    EXPECT_EQ(ImageList_Add(list, red, 0), 0);
    // The 24-pixel bitmap holds two 12-pixel pictures, which take indices 1 and 2. The result is
    // the first of them, and the count becomes 3.
    EXPECT_EQ(ImageList_Add(list, pair, 0), 1);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    EXPECT_EQ(ImageList_Add(list, 0, 0), -1);
    // The bitmaps go before anything is painted, so the red found in the tab below must come from
    // the list's own copy.
    DeleteObject(red);
    DeleteObject(pair);

    HWND tabs = make(u"SysTabControl32", 0, 119);
    MoveWindow(tabs, 10, 10, 200, 40, 1);
    char16_t text[] = u"Red";
    TCITEMW item;
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    item.pszText = text;
    item.iImage = 0;
    ASSERT_EQ(SendMessageW(tabs, TCM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)), 0);
    // The result is the list set before, and 0 means there was none.
    EXPECT_EQ(SendMessageW(tabs, TCM_SETIMAGELIST, 0, static_cast<LPARAM>(list)), 0);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETIMAGELIST, 0, 0), static_cast<LRESULT>(list));
    TCITEMW read;
    read.mask = TCIF_IMAGE;
    SendMessageW(tabs, TCM_GETITEM, 0, reinterpret_cast<LPARAM>(&read));
    EXPECT_EQ(read.iImage, 0);

    FlushWindowEvents();
    const HBITMAP shot = CaptureWindow(tabs);
    HDC dc = CreateCompatibleDC(0);
    const HGDIOBJ old = SelectObject(dc, shot);
    int32_t redPixels = 0;
    // Scans the whole 200 x 40 control, so the test does not depend on where in the tab the
    // picture is placed.
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 200; ++x)
            if ((GetPixel(dc, x, y) & 0xFFFFFF) == RGB(255, 0, 0)) ++redPixels;
    SelectObject(dc, old);
    DeleteObject(shot);
    DeleteDC(dc);
    // The full picture has 144 pixels; asking for 100 leaves room for some lost to the painting of
    // the tab.
    EXPECT_GE(redPixels, 100) << "the tab shows its 12 x 12 picture";
    // The tab control goes before the list it paints from.
    DestroyWindow(tabs);
    EXPECT_EQ(ImageList_Destroy(list), 1);
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
}

// Asks the control anew on each call, which matters because selecting a tab can move whole rows.
// An index the control does not answer for leaves the rectangle all zero.
RECT TabRect(HWND tabs, int index) {
    RECT rect{};
    SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&rect));
    return rect;
}

// Tabs that do not fit go on more rows inside the strip, the selected tab's
// row next to the page; a click on another row's tab selects it and brings its
// row down. Without the multi-line style the tabs share one row from the left edge.
TEST_F(ControlsTest, MultiLineTabControlWrapsItsTabsIntoRowsWithinItsWidth) {
    struct Case {
        uint32_t style;
        bool rows;
    };
    // The same six tabs are put in a strip 120 pixels wide, once with wrapping and once without.
    for (const Case& c : {Case{TCS_MULTILINE, true}, Case{0, false}}) {
        SCOPED_TRACE(c.style);
        HWND tabs = make(u"SysTabControl32", c.style, 115);
        MoveWindow(tabs, 10, 10, 120, 200, 1);
        // Writable arrays, since pszText is not const. The longest label, "Maintenance", has 11
        // characters and fills its 12 places with the terminator.
        char16_t texts[][12] = {u"File", u"Acq", u"Info", u"Treat", u"Map", u"Maintenance"};
        for (int i = 0; i < 6; ++i) {
            TCITEMW item;
            item.mask = TCIF_TEXT;
            item.pszText = texts[i];
            SendMessageW(tabs, TCM_INSERTITEM, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(&item));
        }
        const int rowHeight = TabRect(tabs, 0).bottom - TabRect(tabs, 0).top;
        int lowest = 0;
        for (int i = 0; i < 6; ++i) lowest = std::max<int>(lowest, TabRect(tabs, i).bottom);
        // A wParam of 0 turns the control's outer rectangle into its page area, so the top moves
        // from 0 to just below the tabs.
        RECT display{0, 0, 120, 200};
        SendMessageW(tabs, TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&display));
        if (!c.rows) {
            EXPECT_EQ(TabRect(tabs, 5).top, TabRect(tabs, 0).top);
            EXPECT_EQ(TabRect(tabs, 0).left, 0) << "the first tab at the strip's left edge";
            EXPECT_EQ(display.top, rowHeight) << "one row of tabs above the page";
            // Destroyed here as well, because the next case makes its control at the same place
            // with the same id.
            DestroyWindow(tabs);
            continue;
        }
        for (int i = 0; i < 6; ++i) {
            const RECT r = TabRect(tabs, i);
            EXPECT_GE(r.left, 0) << i;
            EXPECT_LE(r.right, 120) << i;
        }
        EXPECT_GT(lowest, rowHeight) << "more than one row";
        EXPECT_EQ(display.top, lowest) << "the page starts below the rows";
        EXPECT_EQ(TabRect(tabs, 0).bottom, lowest)
            << "the selected tab's row lies next to the page";
        const RECT last = TabRect(tabs, 5);
        // The last tab must start on a row other than the one next to the page, or the click would
        // not show that a row moves.
        ASSERT_LT(last.bottom, lowest);
        // Press and release use the centre measured before the click. The rows may move once the
        // tab is selected, so asking again in between could aim the release at another tab.
        SimulateMouse(tabs, WM_LBUTTONDOWN,
                      {(last.left + last.right) / 2, (last.top + last.bottom) / 2});
        SimulateMouse(tabs, WM_LBUTTONUP,
                      {(last.left + last.right) / 2, (last.top + last.bottom) / 2});
        EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 5);
        EXPECT_TRUE(notified(WM_NOTIFY, 115, TCN_SELCHANGE));
        EXPECT_EQ(TabRect(tabs, 5).bottom, lowest) << "the clicked tab's row came down";
        DestroyWindow(tabs);
    }
}

TEST_F(ControlsTest, OwnerDrawnButtonIsPaintedByItsParent) {
    // Static because a lambda passed as a window procedure is a plain function and cannot capture
    // locals. The reset below keeps counts of an earlier run out.
    static int drawn = 0;
    drawn = 0;
    RegisterWindowClass(
        u"OwnerParent",
        [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m == WM_DRAWITEM) {
                auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
                if (item->CtlType == ODT_BUTTON && item->hDC != 0) ++drawn;
                return 1;
            }
            return DefWindowProcW(w, m, wp, lp);
        },
        -1, 0);
    // A parent of its own sits between the fixture's window and the button, because WM_DRAWITEM
    // goes to the button's direct parent and parentProc does not handle it.
    HWND owner = CreateWindowExW(0, u"OwnerParent", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 200, 100,
                                 parent, 1);
    HWND button = CreateWindowExW(0, u"button", u"Drawn", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0,
                                  0, 80, 20, owner, 115);
    ASSERT_NE(button, 0u);
    // The capture is taken only to make the button paint, so its bitmap is freed at once.
    DeleteObject(CaptureWindow(button));
    EXPECT_GT(drawn, 0);
}

// A colour list: the parent paints each item's colour, kept as its item data.
TEST_F(ControlsTest, OwnerDrawnComboBoxIsPaintedByItsParent) {
    // Item index and item data of each draw request, static for the same reason as the counter in
    // the button test.
    static std::vector<std::pair<int32_t, uintptr_t>> drawn;
    drawn.clear();
    RegisterWindowClass(
        u"ColourListParent",
        [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m == WM_DRAWITEM) {
                auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
                if (item->CtlType != ODT_COMBOBOX || item->hDC == 0) return 0;
                drawn.emplace_back(static_cast<int32_t>(item->itemID), item->itemData);
                HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(item->itemData));
                // The fill uses the colour from the item data, so the pixel read later proves that
                // the data reached the parent.
                FillRect(item->hDC, &item->rcItem, brush);
                DeleteObject(brush);
                return 1;
            }
            return DefWindowProcW(w, m, wp, lp);
        },
        -1, 0);
    HWND owner = CreateWindowExW(0, u"ColourListParent", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 200,
                                 100, parent, 1);
    HWND box = CreateWindowExW(0, u"combobox", nullptr,
                               WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 0, 0,
                               120, 24, owner, 118);
    ASSERT_NE(box, 0u);
    const COLORREF colours[] = {0x0000FF, 0x00FF00, 0xFF0000};
    for (COLORREF colour : colours) {
        // The item has no text of its own; the index returned by the insertion is what ties the
        // colour to it.
        const auto at = SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u""));
        SendMessageW(box, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(colour));
    }
    SendMessageW(box, CB_SETCURSEL, 1, 0);
    FlushWindowEvents();
    HBITMAP shot = CaptureWindow(box);
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, shot);
    EXPECT_EQ(GetPixel(dc, 30, 12) & 0xFFFFFF, colours[1]);  // the closed field shows the selection
    SelectObject(dc, old);
    DeleteObject(shot);
    DeleteDC(dc);
    // Item 1 must have been drawn with its own data, 0x00FF00, and not with that of a neighbour.
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), std::make_pair(1, uintptr_t{colours[1]})),
              drawn.end());
}

TEST_F(ControlsTest, TooltipAttachesTipsToTools) {
    HWND tips =
        CreateWindowExW(0, u"tooltips_class32", nullptr, TTS_ALWAYSTIP, 0, 0, 0, 0, parent, 0);
    ASSERT_NE(tips, 0u);
    HWND button = make(u"button", BS_PUSHBUTTON, 116, u"Tip");
    TOOLINFOW tool;
    // TTF_IDISHWND says that uId holds the tool's window handle and not a number, so the button's
    // handle goes there and its parent's into hwnd.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = parent;
    tool.uId = button;
    tool.lpszText = u"Does it (Ctrl+G)";
    EXPECT_EQ(SendMessageW(tips, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool)), 1);
    EXPECT_EQ(SendMessageW(tips, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&tool)), 1);
    SendMessageW(tips, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&tool));
    // The deletion itself is not checked by its result; it shows in the same update that gave 1
    // before and now gives 0.
    EXPECT_EQ(SendMessageW(tips, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&tool)), 0);
}

TEST_F(ControlsTest, UnknownClassAndMissingAnimationFail) {
    // An unregistered class name yields a zero handle and no window.
    EXPECT_EQ(CreateWindowExW(0, u"NoControl", nullptr, WS_CHILD, 0, 0, 1, 1, parent, 0), 0u);
    HWND animation = make(u"SysAnimate32", ACS_TRANSPARENT | ACS_AUTOPLAY, 117);
    // The control itself can be made, but opening a clip that does not exist gives 0, and so does
    // playing with no clip loaded.
    EXPECT_EQ(SendMessageW(animation, ACM_OPEN, 0, reinterpret_cast<LPARAM>(u"/no/such/clip.gif")),
              0);
    EXPECT_EQ(SendMessageW(animation, ACM_PLAY, 0, 0), 0);
}

}  // namespace
}  // namespace kestrola::ui
