#include <cmath>

#include "app/gui/tests/widger_show_support.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

struct EditCase {
    const char* what;
    int32_t type;  // the field's first value
    uint32_t flags;
    uint32_t options2;
    int32_t preset;    // second value
    int32_t nodeKind;  // 0: the node is empty
    bool exists;
    double value;
    const char16_t* shown;
};

// A real field with one decimal still shows huge values in the short form.
TEST(EditText, FollowsTheFormatRulesOfTheField) {
    const EditCase cases[] = {
        {"big real ignores the decimals flag", VQ_DOUBLE, 0x10000000, 0, 0, VQ_DOUBLE, true, 3e9,
         u"3e+09"},
        {"one decimal", VQ_DOUBLE, 0x10000000, 0, 0, VQ_DOUBLE, true, 2.26, u"2.3"},
        {"two decimals", VQ_DOUBLE, 0x20000000, 0, 0, VQ_DOUBLE, true, 1.234, u"1.23"},
        {"whole, half away from zero", VQ_DOUBLE, 0x30000000, 0, 0, VQ_DOUBLE, true, 2.5, u"3"},
        {"whole, negative half", VQ_DOUBLE, 0x30000000, 0, 0, VQ_DOUBLE, true, -2.5, u"-3"},
        {"plain real", VQ_DOUBLE, 0, 0, 0, VQ_DOUBLE, true, 1.5, u"1.5"},
        {"full precision", VQ_DOUBLE, 0, 0x8, 0, VQ_DOUBLE, true, 0.1 + 0.2, u"0.3"},
        {"full precision keeps digits", VQ_DOUBLE, 0, 0x8, 0, VQ_DOUBLE, true, 1.0 / 3,
         u"0.333333333333333"},
        {"missing node shows nothing", VQ_DOUBLE, 0, 0x40, 0, VQ_EMPTY, false, 0, u""},
        {"existing node with 0x40", VQ_DOUBLE, 0, 0x40, 0, VQ_DOUBLE, true, 4, u"4"},
        {"decimals and 0x40 on a missing node", VQ_DOUBLE, 0x10000000, 0x40, 0, VQ_EMPTY, false, 0,
         u""},
        {"integer truncates", VQ_INT, 0, 0, 0, VQ_INT, true, 7.9, u"7"},
        {"positive integer 0 shows 1", VQ_INT, 0x100000, 0, 0, VQ_INT, true, 0, u"1"},
        {"positive real below 0 shows 0", VQ_DOUBLE, 0x100000, 0, 0, VQ_DOUBLE, true, -3, u"0"},
        {"empty integer node shows its preset", VQ_INT, 0, 0, 5, VQ_EMPTY, false, 0, u"5"},
        {"empty integer node without preset", VQ_INT, 0, 0, 0, VQ_EMPTY, false, 0, u"0"},
        {"type from the node when the field has none", 0, 0, 0, 0, VQ_INT, true, 12, u"12"},
        {"integer beyond 32 bits is held at the limit", VQ_INT, 0, 0, 0, VQ_DOUBLE, true, 1e12,
         u"2147483647"},
        {"a branch shows nothing", 0, 0, 0, 0, VQ_BRANCH, true, 0, u""},
    };
    for (const EditCase& c : cases) {
        CVQWid field;
        field.m_nKind = VQW_KIND_EDIT;
        field.m_nValueA = c.type;
        field.m_nValueB = c.preset;
        field.m_nFlags = c.flags;
        field.m_nOptions2 = c.options2;
        EXPECT_EQ(CVQWidgetRefresh::EditText(field, c.nodeKind, c.exists, c.value, nullptr),
                  std::u16string(c.shown))
            << c.what;
    }
}

class WidgetRefresh : public ShowFixture {};

TEST_F(WidgetRefresh, EditFieldsShowTheirNodeByType) {
    const int32_t number = Add(VQW_KIND_EDIT, 0, u"edit");
    const int32_t text = Add(VQW_KIND_EDIT, 0, u"edit");
    widger->Wid(number).m_nValueA = VQ_DOUBLE;
    widger->Wid(number).m_nFlags = 0x20000000;
    Bind(number, "Gain") = 2.5;
    Bind(text, "Name") = "Sample \xB5m";
    Refresh();
    EXPECT_EQ(ui::GetWindowTextString(widger->Wid(number).m_hWnd), u"2.50");
    EXPECT_EQ(ui::GetWindowTextString(widger->Wid(text).m_hWnd), u"Sample \u00B5m");
}

// A pass in which no node changed must not write to any window.
TEST_F(WidgetRefresh, ASecondRefreshWithNothingChangedSendsNoWindowMessage) {
    const int32_t edit = Add(VQW_KIND_EDIT, 0, u"edit");
    const int32_t check = Add(VQW_KIND_CHECK, 0, u"button", BS_CHECKBOX, u"Check");
    const int32_t list = Add(VQW_KIND_LIST, 0, u"listbox");
    const int32_t combo = Add(VQW_KIND_COMBO, 0, u"combobox", CBS_DROPDOWNLIST);
    const int32_t slider = Add(VQW_KIND_SLIDER, 0, u"msctls_trackbar32");
    const int32_t progress = Add(VQW_KIND_PROGRESS, 0, u"msctls_progress32");
    widger->Wid(edit).m_nValueA = VQ_INT;
    widger->Wid(check).m_nValueA = 1;
    widger->Wid(slider).m_nValueB = 10000;
    ui::SendMessageW(widger->Wid(slider).m_hWnd, TBM_SETRANGE, 1, MAKELPARAM(0, 10000));
    Bind(edit, "Count") = 3;
    Bind(check, "Flags") = 1;
    Bind(list, "Pick") = 1;
    Bind(combo, "Choice") = 2;
    Bind(slider, "Level") = 2.5;
    Bind(progress, "Done") = 40;
    widger->Wid(list).m_nChildCount = widger->Wid(combo).m_nChildCount = 3;  // three items
    for (int32_t i = 0; i < 3; ++i) {
        ui::SendMessageW(widger->Wid(list).m_hWnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x"));
        ui::SendMessageW(widger->Wid(combo).m_hWnd, CB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(u"x"));
    }
    // The three items stand for three declared children (more would be trimmed).
    widger->Wid(list).m_nChildCount = 3;
    widger->Wid(combo).m_nChildCount = 3;
    Refresh();
    EXPECT_EQ(ui::SendMessageW(widger->Wid(check).m_hWnd, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(ui::SendMessageW(widger->Wid(slider).m_hWnd, TBM_GETPOS, 0, 0), 2500);
    EXPECT_EQ(ui::SendMessageW(widger->Wid(combo).m_hWnd, CB_GETCURSEL, 0, 0), 2);
    for (int32_t i : {edit, check, list, combo, slider, progress})
        CountMessages(widger->Wid(i).m_hWnd);
    Refresh();
    Refresh();
    EXPECT_EQ(SentAny({WM_SETTEXT, BM_SETCHECK, LB_SETCURSEL, CB_SETCURSEL, TBM_SETPOS, PBM_SETPOS,
                       WM_SETFONT}),
              0);

    Data()["Probe"]["Count"] = 4;
    Refresh();
    EXPECT_EQ(Sent(WM_SETTEXT), 1);
    EXPECT_EQ(ui::GetWindowTextString(widger->Wid(edit).m_hWnd), u"4");
}

// A node holding NaN is shown once like any other value: passes that change
// nothing do not write the field again (which would undo what is being typed).
TEST_F(WidgetRefresh, ANotANumberValueIsShownOnce) {
    const int32_t edit = Add(VQW_KIND_EDIT, 0, u"edit");
    widger->Wid(edit).m_nValueA = VQ_DOUBLE;
    Bind(edit, "Gain") = std::nan("");
    Refresh();
    const std::u16string shown = ui::GetWindowTextString(widger->Wid(edit).m_hWnd);
    EXPECT_NE(shown.find(u"nan"), std::u16string::npos);
    ui::SetWindowTextW(widger->Wid(edit).m_hWnd, u"12");  // the user types
    CountMessages(widger->Wid(edit).m_hWnd);
    Refresh();
    Refresh();
    EXPECT_EQ(Sent(WM_SETTEXT), 0);
    EXPECT_EQ(ui::GetWindowTextString(widger->Wid(edit).m_hWnd), u"12");
}

TEST_F(WidgetRefresh, ACheckBoxIsShownAgainWhenOnlyItsMaskChanges) {
    const int32_t check = Add(VQW_KIND_CHECK, 0, u"button", BS_CHECKBOX, u"Check");
    widger->Wid(check).m_nValueA = 0x1;
    Bind(check, "Flags") = 0x1;
    Refresh();
    EXPECT_EQ(ui::SendMessageW(widger->Wid(check).m_hWnd, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_TRUE(widger->Wid(check).m_nState & VQWS_CHECKED);
    widger->Wid(check).m_nValueA = 0x2;
    Refresh();
    EXPECT_EQ(ui::SendMessageW(widger->Wid(check).m_hWnd, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_FALSE(widger->Wid(check).m_nState & VQWS_CHECKED);
}

TEST_F(WidgetRefresh, CheckAndRadioStatesFollowMaskAndPreset) {
    struct Case {
        int32_t kind;
        int32_t mask;
        int32_t preset;
        int32_t node;
        bool checked;
    } const cases[] = {
        {VQW_KIND_CHECK, 0x4, 0, 0x5, true},
        {VQW_KIND_CHECK, 0x4, 0, 0x1, false},
        // a mask with bits in 0xC and 0x3 shows checked while no bit outside it is set
        {VQW_KIND_CHECK, 0x5, 0, 0x5, true},
        {VQW_KIND_CHECK, 0x5, 0, 0x15, false},
        {VQW_KIND_RADIO, 0x30, 0x20, 0x21, true},
        {VQW_KIND_RADIO, 0x30, 0x20, 0x31, false},
    };
    for (const Case& c : cases) {
        const int32_t i =
            Add(c.kind, 0, u"button", c.kind == VQW_KIND_CHECK ? BS_CHECKBOX : BS_RADIOBUTTON);
        widger->Wid(i).m_nValueA = c.mask;
        widger->Wid(i).m_nValueB = c.preset;
        Bind(i, ("n" + std::to_string(i)).c_str()) = c.node;
    }
    Refresh();
    for (size_t k = 0; k < std::size(cases); ++k) {
        const int32_t i = static_cast<int32_t>(k) + 1;
        EXPECT_EQ(ui::SendMessageW(widger->Wid(i).m_hWnd, BM_GETCHECK, 0, 0) == BST_CHECKED,
                  cases[k].checked)
            << "case " << k;
    }
}

TEST_F(WidgetRefresh, ListSelectionsComeFromTheMaskedBits) {
    struct Case {
        int32_t mask;
        int32_t node;
        bool reversed;
        int32_t item;
    } const cases[] = {
        {0x30, 0x20, false, 2},
        {0x30, 0x20, true, 2},
        {0x30, 0x10, false, 1},
        {0x30, 0x10, true, 3},
        {0, 4, false, 4},
        {0x7, 0x1A, false, 2},
        // the highest bit under a full mask: an item far past the end, reversed or not
        {0, INT32_MIN, true, -1},
        {0, INT32_MIN, false, -1},
    };
    for (const Case& c : cases) {
        const int32_t list = Add(VQW_KIND_LIST, 0, u"listbox");
        widger->Wid(list).m_nValueA = c.mask;
        widger->Wid(list).m_nChildCount = 5;  // five items
        if (c.reversed) widger->Wid(list).m_nOptions2 = 0x1000;
        for (int32_t k = 0; k < 5; ++k)
            ui::SendMessageW(widger->Wid(list).m_hWnd, LB_ADDSTRING, 0,
                             reinterpret_cast<LPARAM>(u"x"));
        Bind(list, ("n" + std::to_string(list)).c_str()) = c.node;
    }
    Refresh();
    for (size_t k = 0; k < std::size(cases); ++k) {
        const int32_t list = static_cast<int32_t>(k) + 1;
        EXPECT_EQ(ui::SendMessageW(widger->Wid(list).m_hWnd, LB_GETCURSEL, 0, 0), cases[k].item)
            << "case " << k;
    }
}

TEST_F(WidgetRefresh, ATopToBottomSliderShowsItsValueFromTheOtherEnd) {
    const int32_t slider = Add(VQW_KIND_SLIDER, 0, u"msctls_trackbar32", TBS_VERT);
    widger->Wid(slider).m_nOptions = 0x2;
    widger->Wid(slider).m_nValueA = 0;
    widger->Wid(slider).m_nValueB = 10000;
    ui::SendMessageW(widger->Wid(slider).m_hWnd, TBM_SETRANGE, 1, MAKELPARAM(0, 10000));
    Bind(slider, "Level") = 2.5;
    Refresh();
    EXPECT_EQ(ui::SendMessageW(widger->Wid(slider).m_hWnd, TBM_GETPOS, 0, 0), 7500);
}

TEST_F(WidgetRefresh, AnOpenDialogDisablesTopLevelFramesAndLeavesItsOwnWidgetsAlone) {
    const int32_t frame = Add(VQW_KIND_FRAME, 0);
    const int32_t dialog = Add(VQW_KIND_DIALOG, 0);
    const int32_t enabledButton = Add(VQW_KIND_BUTTON, dialog, u"button", BS_OWNERDRAW);
    const int32_t disabledButton =
        Add(VQW_KIND_BUTTON, dialog, u"button", BS_OWNERDRAW, u"", VQWF_DISABLED);
    const int32_t innerFrame = Add(VQW_KIND_FRAME, dialog);
    widger->Input().SetDialog(dialog);
    Refresh();
    EXPECT_FALSE(ui::IsWindowEnabled(widger->Wid(frame).m_hWnd));
    EXPECT_TRUE(ui::IsWindowEnabled(widger->Wid(dialog).m_hWnd));
    EXPECT_TRUE(ui::IsWindowEnabled(widger->Wid(enabledButton).m_hWnd));
    EXPECT_FALSE(ui::IsWindowEnabled(widger->Wid(disabledButton).m_hWnd));
    EXPECT_TRUE(ui::IsWindowEnabled(widger->Wid(innerFrame).m_hWnd));

    widger->Input().SetDialog(0);
    Refresh();
    EXPECT_TRUE(ui::IsWindowEnabled(widger->Wid(frame).m_hWnd));
}

TEST_F(WidgetRefresh, ThreadCommandsStayEnabledWhileMethodsAreRecorded) {
    const int32_t button =
        Add(VQW_KIND_BUTTON, 0, u"button", BS_OWNERDRAW, u"", VQWF_DISABLED | 0x10);
    Refresh();
    EXPECT_FALSE(ui::IsWindowEnabled(widger->Wid(button).m_hWnd));
    SetAppFlags(0x8);
    Refresh();
    EXPECT_TRUE(ui::IsWindowEnabled(widger->Wid(button).m_hWnd));
}

TEST_F(WidgetRefresh, HiddenWidgetsAreHiddenAndTabPagesAreLeftToTheirTab) {
    const int32_t hidden = Add(VQW_KIND_LABEL, 0, u"static", 0, u"", VQWF_HIDDEN);
    const int32_t tab = Add(VQW_KIND_TAB, 0, u"SysTabControl32");
    const int32_t page = Add(VQW_KIND_GRID, tab);
    ui::ShowWindow(widger->Wid(page).m_hWnd, SW_HIDE);
    const int32_t emptyTab = Add(VQW_KIND_TAB, 0, u"SysTabControl32");
    Refresh();
    EXPECT_FALSE(ui::IsWindowVisible(widger->Wid(hidden).m_hWnd));
    EXPECT_TRUE(ui::IsWindowVisible(widger->Wid(tab).m_hWnd));
    EXPECT_FALSE(ui::IsWindowVisible(widger->Wid(page).m_hWnd));
    EXPECT_FALSE(ui::IsWindowVisible(widger->Wid(emptyTab).m_hWnd));

    widger->Wid(hidden).m_nFlags = 0;
    Refresh();
    EXPECT_TRUE(ui::IsWindowVisible(widger->Wid(hidden).m_hWnd));
    ui::ShowWindow(widger->Wid(0).m_hWnd, SW_MINIMIZE);
    widger->Pass().NoteWindowState();  // as every pass does first
    ASSERT_TRUE(widger->Pass().MainMinimised());
    Refresh();
    EXPECT_FALSE(ui::IsWindowVisible(widger->Wid(hidden).m_hWnd));
}

TEST_F(WidgetRefresh, AFloatingPanelShowsOnlyInsideTheVisibleLayout) {
    CVQWid panel;
    panel.m_nKind = VQW_KIND_POPUP;
    panel.m_nWidth = 100;
    panel.m_nHeight = 50;
    widger->Refresh().SetVisibleLayoutRect({0, 0, 400, 300}, 350);
    const struct {
        int32_t x, y;
        bool shown;
    } cases[] = {{10, 10, true},
                 {0, 10, false},
                 {299, 10, true},
                 {300, 10, false},
                 {10, 299, true},
                 {10, 300, false},
                 // a place so far off that its right or bottom edge lies beyond 32 bits
                 {2147483600, 10, false},
                 {10, 2147483600, false}};
    for (const auto& c : cases) {
        panel.m_x = c.x;
        panel.m_y = c.y;
        EXPECT_EQ(widger->ShouldShow(panel), c.shown) << c.x << "," << c.y;
    }
    panel.m_nValueB = 256;  // embedded in the main window
    panel.m_x = -50;
    EXPECT_TRUE(widger->ShouldShow(panel));
}

TEST_F(WidgetRefresh, AGraphAreaHandsItsWindowToItsNode) {
    const int32_t area = Add(VQW_KIND_AREA, 0);
    const CVQVar node = Bind(area, "Area");
    Refresh();
    EXPECT_EQ(static_cast<int32_t>(node["Temp"]["Hwnd"]),
              static_cast<int32_t>(widger->Wid(area).m_hWnd));
}

TEST_F(WidgetRefresh, LaidOutMarksAreAskedOfTheEnclosingTopLevelContainer) {
    const int32_t frame = Add(VQW_KIND_FRAME, 0);
    const int32_t label = Add(VQW_KIND_LABEL, frame, u"static");
    const int32_t popup = Add(VQW_KIND_COMMAND_POPUP, 0, kShowSurface, 0, u"", VQWF_TOP_LEVEL);
    const int32_t entry = Add(VQW_KIND_MENU_ENTRY, popup, u"button", BS_OWNERDRAW);
    for (int32_t i = 0; i < widger->Count(); ++i) widger->Wid(i).m_nState |= VQWS_LAID_OUT;
    EXPECT_FALSE(widger->IsLaidOut(label));  // no layout has run yet
    widger->Layout().SetLayoutDone(true);
    EXPECT_TRUE(widger->IsLaidOut(label));
    EXPECT_TRUE(widger->IsLaidOut(entry));

    widger->Layout().SetLayoutDone(true);
    widger->InvalidateLayout(entry);
    EXPECT_FALSE(widger->Layout().LayoutDone());
    EXPECT_TRUE(widger->Layout().FirstLayoutRequested());
    widger->Layout().SetLayoutDone(true);
    EXPECT_FALSE(widger->IsLaidOut(entry));
    EXPECT_FALSE(widger->Wid(popup).m_nState & VQWS_LAID_OUT);
    EXPECT_TRUE(widger->IsLaidOut(label));  // the main window's mark is untouched
    EXPECT_TRUE(widger->Wid(0).m_nState & VQWS_LAID_OUT);

    widger->InvalidateLayout(label);
    widger->Layout().SetLayoutDone(true);
    EXPECT_FALSE(widger->Wid(frame).m_nState & VQWS_LAID_OUT);
    EXPECT_FALSE(widger->IsLaidOut(label));
}

TEST_F(WidgetRefresh, AnAnimationIsShownWhileItsNodeIsSet) {
    const int32_t animation = Add(VQW_KIND_ANIMATION, 0, u"SysAnimate32", ACS_AUTOPLAY);
    const CVQVar busy = Bind(animation, "Busy");
    busy = 1;
    ui::ShowWindow(widger->Wid(animation).m_hWnd, SW_HIDE);
    Refresh();
    EXPECT_TRUE(ui::IsWindowVisible(widger->Wid(animation).m_hWnd));
    busy = 0;
    Refresh();
    EXPECT_FALSE(ui::IsWindowVisible(widger->Wid(animation).m_hWnd));
}

TEST_F(WidgetRefresh, ATabTurnsToThePageHoldingTheFocusArea) {
    const int32_t tab = Add(VQW_KIND_TAB, 0, u"SysTabControl32");
    Add(VQW_KIND_GRID, tab);
    const int32_t second = Add(VQW_KIND_GRID, tab);
    const int32_t third = Add(VQW_KIND_GRID, tab);
    const int32_t area = Add(VQW_KIND_AREA, second);
    const int32_t other = Add(VQW_KIND_AREA, third);
    const CVQVar page = Bind(tab, "Page");
    page = 0;
    const int32_t areaKey = static_cast<int32_t>(GetHash("Spectrum"));
    Data()["Areas"][areaKey]["Temp"]["HWND"] = static_cast<int32_t>(widger->Wid(area).m_hWnd);
    widger->Refresh().SetFocusArea(areaKey);
    Refresh();
    EXPECT_EQ(static_cast<int32_t>(page), 1);
    // the focus area is used once; a preferred window of the area view wins over it
    widger->Refresh().SetFocusArea(areaKey);
    widger->Refresh().SetPreferredWindow(widger->Wid(other).m_hWnd);
    Refresh();
    EXPECT_EQ(static_cast<int32_t>(page), 2);
    page = 0;
    Refresh();
    EXPECT_EQ(static_cast<int32_t>(page), 0);
}

// With application flag 0x20 values are shown once, except by tabs, fold
// buttons, progress bars and animations, which keep following their nodes.
TEST_F(WidgetRefresh, ShowOnceModeLeavesShownValuesButProgressFollows) {
    const int32_t edit = Add(VQW_KIND_EDIT, 0, u"edit");
    const int32_t progress = Add(VQW_KIND_PROGRESS, 0, u"msctls_progress32");
    widger->Wid(edit).m_nValueA = VQ_INT;
    const CVQVar count = Bind(edit, "Count");
    const CVQVar done = Bind(progress, "Done");
    count = 3;
    done = 10;
    SetAppFlags(0x20);
    Refresh();
    EXPECT_EQ(ui::GetWindowTextString(widger->Wid(edit).m_hWnd), u"3");
    count = 4;
    done = 60;
    Refresh();
    EXPECT_EQ(ui::GetWindowTextString(widger->Wid(edit).m_hWnd), u"3");
    EXPECT_EQ(ui::SendMessageW(widger->Wid(progress).m_hWnd, PBM_GETPOS, 0, 0), 60);
    SetAppFlags(0);
    Refresh();
    EXPECT_EQ(ui::GetWindowTextString(widger->Wid(edit).m_hWnd), u"4");
}

TEST_F(WidgetRefresh, AWidgetWithTheFocusOptionTakesTheFocusWhenShown) {
    ui::ActivateWindowForInput(widger->Wid(0).m_hWnd);
    const int32_t edit = Add(VQW_KIND_EDIT, 0, u"edit");
    widger->Wid(edit).m_nOptions2 = 0x80;
    ui::ShowWindow(widger->Wid(edit).m_hWnd, SW_HIDE);
    Refresh();
    EXPECT_TRUE(ui::IsWindowVisible(widger->Wid(edit).m_hWnd));
    EXPECT_EQ(widger->Pass().FocusRestoreWindow(), widger->Wid(edit).m_hWnd);
}

}  // namespace

// The general calls other parts use to steer the refresh: 17 names the area
// whose window turns a tab, 28 switches host-window mode (values shown in
// hidden windows too) and with bit 0 refreshes at once; 32 answers the main
// window and, asked to, shows it first.
TEST_F(WidgetRefresh, GeneralCallsSteerTheFocusAreaHostModeAndMainWindow) {
    namespace ui = kestrola::ui;
    const int32_t tab = Add(VQW_KIND_TAB, 0, u"SysTabControl32");
    Add(VQW_KIND_GRID, tab);
    const int32_t second = Add(VQW_KIND_GRID, tab);
    const int32_t area = Add(VQW_KIND_AREA, second);
    const CVQVar page = Bind(tab, "Page");
    page = 0;
    const int32_t areaKey = static_cast<int32_t>(GetHash("Spectrum"));
    Data()["Areas"][areaKey]["Temp"]["HWND"] = static_cast<int32_t>(widger->Wid(area).m_hWnd);
    EXPECT_EQ(root->RootCall(VQR_SET_FOCUS_AREA, Context(0), areaKey, 0, 0, 0, 0, 0), 0);
    Refresh();
    EXPECT_EQ(static_cast<int32_t>(page), 1);

    const int32_t hidden = Add(VQW_KIND_EDIT, 0, u"edit", 0, u"", VQWF_HIDDEN);
    const CVQVar count = Bind(hidden, "Count");
    count = 3;
    Refresh();
    EXPECT_FALSE(ui::IsWindowVisible(widger->Wid(hidden).m_hWnd));
    EXPECT_EQ(ui::GetWindowTextString(widger->Wid(hidden).m_hWnd), u"");
    // Host-window mode with bit 0: the refresh runs within the call.
    EXPECT_EQ(root->RootCall(VQR_WIDGET_UPDATE_MODE, nullptr, 1, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(ui::GetWindowTextString(widger->Wid(hidden).m_hWnd), u"3");
    // The file dialogs' 0 when they close ends it: a hidden window is left as it is.
    root->RootCall(VQR_WIDGET_UPDATE_MODE, nullptr, 0, 0, 0, 0, 0, 0);
    count = 5;
    Refresh();
    EXPECT_EQ(ui::GetWindowTextString(widger->Wid(hidden).m_hWnd), u"3");

    const HWND main = widger->Wid(0).m_hWnd;
    EXPECT_EQ(static_cast<HWND>(root->RootCall(VQR_MAIN_WINDOW, Context(0), 0, 0, 0, 0, 0, 0)),
              main);
    ui::ShowWindow(main, SW_HIDE);
    EXPECT_EQ(static_cast<HWND>(root->RootCall(VQR_MAIN_WINDOW, Context(0), 0, 0, 0, 0, 0, 0)),
              main);
    EXPECT_FALSE(ui::IsWindowVisible(main));
    EXPECT_EQ(static_cast<HWND>(root->RootCall(VQR_MAIN_WINDOW, Context(0), 1, 0, 0, 0, 0, 0)),
              main);
    EXPECT_TRUE(ui::IsWindowVisible(main));
}
