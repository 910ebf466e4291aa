#pragma once
// Widget kinds and declaration flags of IVQWidger::AddWidget. These numbers
// are part of the module interface: every module declares its panels with them.

#include <cstdint>

enum VQWidgetKind : int32_t {
    VQW_KIND_FREE = 0,
    VQW_KIND_OPEN_GROUP = 1,
    VQW_KIND_CLOSE_GROUP = 2,
    VQW_KIND_MAIN = 3,
    VQW_KIND_BUTTON = 4,
    VQW_KIND_LABEL = 5,
    VQW_KIND_GRID = 6,
    VQW_KIND_FRAME = 7,
    VQW_KIND_EDIT = 8,
    VQW_KIND_CHECK = 9,
    VQW_KIND_RADIO = 10,
    VQW_KIND_IMAGE_BUTTON = 11,
    VQW_KIND_TOGGLE = 12,
    VQW_KIND_AREA = 13,
    VQW_KIND_COMBO = 14,
    VQW_KIND_SPINNER = 15,
    VQW_KIND_SLIDER = 16,
    VQW_KIND_TAB = 17,
    VQW_KIND_COLLAPSE = 18,
    VQW_KIND_COMMAND_POPUP = 19,
    VQW_KIND_CONTEXT_POPUP = 20,
    VQW_KIND_SMALL_LABEL = 21,
    VQW_KIND_IMAGE = 22,
    VQW_KIND_DATA_BUTTON = 23,
    VQW_KIND_PROGRESS = 24,
    VQW_KIND_SCROLL = 25,
    VQW_KIND_SPLITTER = 26,
    VQW_KIND_HOST = 27,
    VQW_KIND_MENU_ENTRY = 28,
    VQW_KIND_COLOUR_LIST = 29,
    VQW_KIND_DIALOG = 30,
    VQW_KIND_LINK = 31,
    VQW_KIND_SEPARATOR = 32,
    VQW_KIND_POPUP = 33,
    VQW_KIND_ANIMATION = 34,
    VQW_KIND_LIST = 35,
    VQW_KIND_EDIT_COMBO = 36,
    VQW_KIND_FRAMED_LABEL = 37,
    VQW_KIND_WEB = 38,
    VQW_KIND_CHECK_ENTRY = 39,
    VQW_KIND_RADIO_ENTRY = 40,
    VQW_KIND_STACK = 41,
    VQW_KIND_FLOATING = 42,
    VQW_KIND_BOX = 43,
    VQW_KIND_FOLD_IMAGE = 44,
};
inline constexpr int32_t VQW_KIND_LAST = VQW_KIND_FOLD_IMAGE;

// Declaration flags.
inline constexpr uint32_t VQWF_STRETCH_X = 0x1;
inline constexpr uint32_t VQWF_STRETCH_Y = 0x2;
inline constexpr uint32_t VQWF_TITLE_LINE = 0x4;
inline constexpr uint32_t VQWF_THREAD_BITS = 0x70;
// The call thread of the command: "CallA", "CallV", "CallT", "CallO"; the other
// values of the thread bits queue nothing.
inline constexpr uint32_t VQWF_CALL_A = 0x10;
inline constexpr uint32_t VQWF_CALL_V = 0x20;
inline constexpr uint32_t VQWF_CALL_T = 0x30;
inline constexpr uint32_t VQWF_CALL_O = 0x40;
inline constexpr uint32_t VQWF_GUI_THREAD = 0x80;
inline constexpr uint32_t VQWF_DISABLED = 0x100;
inline constexpr uint32_t VQWF_SCRIPT_MENU = 0x200;
inline constexpr uint32_t VQWF_COLLAPSED = 0x400;
inline constexpr uint32_t VQWF_HOT = 0x800;
inline constexpr uint32_t VQWF_TOP_LEVEL = 0x1000;
inline constexpr uint32_t VQWF_IN_MAIN = 0x2000;
inline constexpr uint32_t VQWF_SPLIT = 0x4000;
inline constexpr uint32_t VQWF_HELP_TOPIC = 0x8000;
inline constexpr uint32_t VQWF_HIDDEN = 0x10000;
inline constexpr uint32_t VQWF_MARGIN_10 = 0x20000;
inline constexpr uint32_t VQWF_NO_LAYOUT = 0x40000;
inline constexpr uint32_t VQWF_COMPACT = 0x80000;
inline constexpr uint32_t VQWF_ALIGN_GROUP = 0x100000;
// On edit fields and spinners the same bit keeps values from going below zero.
inline constexpr uint32_t VQWF_POSITIVE_ONLY = VQWF_ALIGN_GROUP;
inline constexpr uint32_t VQWF_ALIGN_MEMBER = 0x200000;
inline constexpr uint32_t VQWF_EQUAL_WIDTHS = 0x400000;
inline constexpr uint32_t VQWF_NO_GRID = 0x800000;
inline constexpr uint32_t VQWF_NO_LEFT_MARGIN = 0x1000000;
inline constexpr uint32_t VQWF_TREATMENT = 0x2000000;
inline constexpr uint32_t VQWF_NO_ANCHOR = 0x4000000;
inline constexpr uint32_t VQWF_NATURAL_HEIGHT = 0x8000000;
inline constexpr uint32_t VQWF_CHECK_VARIANT_A = 0x10000000;
inline constexpr uint32_t VQWF_CHECK_VARIANT_B = 0x20000000;
// Either variant: check boxes are not owner-drawn.
inline constexpr uint32_t VQWF_PLAIN_CHECK = VQWF_CHECK_VARIANT_A | VQWF_CHECK_VARIANT_B;
inline constexpr uint32_t VQWF_NO_MARGINS = 0x40000000;

// Declaration flags that mean something else on some kinds.
// Dialogs, pop-ups and floating windows: how the position given by SetProperty
// code 3 anchors the window (above, left, centred on the screen, ...).
inline constexpr uint32_t VQWF_ANCHOR_MODE = 0x7;
// Edit fields: typed text is committed only on Enter or when the field is left.
inline constexpr uint32_t VQWF_COMMIT_ON_ENTER = VQWF_IN_MAIN;
// Dialog windows: a caption without the system menu.
inline constexpr uint32_t VQWF_NO_SYSTEM_MENU = VQWF_NO_LEFT_MARGIN;
// Spinners over a real node: steps of 0.1.
inline constexpr uint32_t VQWF_TENTH_STEPS = VQWF_CHECK_VARIANT_A;
// Edit fields over a real node: one or two decimals; both bits: a whole number.
inline constexpr uint32_t VQWF_ONE_DECIMAL = VQWF_CHECK_VARIANT_A;
inline constexpr uint32_t VQWF_TWO_DECIMALS = VQWF_CHECK_VARIANT_B;
inline constexpr uint32_t VQWF_WHOLE_NUMBER = VQWF_ONE_DECIMAL | VQWF_TWO_DECIMALS;
// Colour drop-down lists: the second palette.
inline constexpr uint32_t VQWF_SECOND_PALETTE = VQWF_CHECK_VARIANT_A;
// Frames: hidden, with everything inside, while the application mode and the
// rights both restrict them.
inline constexpr uint32_t VQWF_RESTRICTED_FRAME = VQWF_CHECK_VARIANT_A;
// Pop-up areas: open upwards from their anchor.
inline constexpr uint32_t VQWF_OPENS_UPWARDS = VQWF_NO_MARGINS;

// Option word (SetProperty code 2): ORed into the window's style at creation
// and read by the painters.
inline constexpr uint32_t VQWO_DEFAULT = 0x1;        // push button: the default button
inline constexpr uint32_t VQWO_TOGGLE = 0x2;         // push button: toggles
inline constexpr uint32_t VQWO_TOP_TO_BOTTOM = 0x2;  // slider: runs top to bottom
inline constexpr uint32_t VQWO_ALIGN_MASK = 0xE;     // labels: text alignment
inline constexpr uint32_t VQWO_ALIGN_RIGHT = 0x2;

// Second option word (SetProperty code 13, first value).
inline constexpr uint32_t VQWO2_TREATMENT_PREVIEW = 0x2;  // the command joins the treatment preview
inline constexpr uint32_t VQWO2_SCROLL_UPDATES = 0x8;  // scroll panel: a GUI update after a scroll
inline constexpr uint32_t VQWO2_GRID_EVENTS = 0x8;     // grid: its command hears mouse and paint
inline constexpr uint32_t VQWO2_FULL_PRECISION = 0x8;  // edit field: "%.15g"
inline constexpr uint32_t VQWO2_FLOW_LINES = 0x10;     // container: left to right, line breaks
inline constexpr uint32_t VQWO2_FLOW_COLUMNS = 0x20;   // container: top to bottom, column breaks
inline constexpr uint32_t VQWO2_EMPTY_WHEN_MISSING = 0x40;     // edit field: no node, no text
inline constexpr uint32_t VQWO2_TAKES_FOCUS = 0x80;            // takes the focus when shown
inline constexpr uint32_t VQWO2_FLOW_COLUMN_COUNT = 0x100;     // columns from the flow setting
inline constexpr uint32_t VQWO2_COMMIT_ON_FOCUS_LOSS = 0x200;  // edit field
// A size change asks for no new layout; a dialog window is not centred.
inline constexpr uint32_t VQWO2_NO_LAYOUT_ON_RESIZE = 0x800;
inline constexpr uint32_t VQWO2_REVERSED = 0x1000;              // list or slider
inline constexpr uint32_t VQWO2_KEEPS_PLACE_HIDDEN = 0x1000;    // frame: laid out while hidden
inline constexpr uint32_t VQWO2_RESHOW_ON_FOCUS_LOSS = 0x2000;  // edit field
inline constexpr uint32_t VQWO2_OUTSIDE_RIGHTS = 0x4000;  // the subtree escapes the rights control
inline constexpr uint32_t VQWO2_NO_CONTEXT_HELP = 0x20000;
// Setting the text while a layout is pending hides the parent.
inline constexpr uint32_t VQWO2_HIDES_PARENT = 0x80000;
inline constexpr uint32_t VQWO2_NEVER_NARROWER = 0x100000;  // the requested width never shrinks
inline constexpr uint32_t VQWO2_LIVE_DRAG = 0x200000;       // slider
inline constexpr uint32_t VQWO2_KEEP_POPUP = 0x400000;  // running the command leaves pop-ups open
inline constexpr uint32_t VQWO2_DEFAULT_WIDGET = 0x1000000;  // Enter runs it within its subtree
inline constexpr uint32_t VQWO2_RECORD_CURSORS = 0x4000000;  // the recorder copies the cursors
inline constexpr uint32_t VQWO2_DETACHABLE_TABS = 0x10000000;
// Children align their widths in the first or second column of the alignment group.
inline constexpr uint32_t VQWO2_ALIGN_FIRST = 0x20000000;
inline constexpr uint32_t VQWO2_ALIGN_SECOND = 0x40000000;
inline constexpr uint32_t VQWO2_SPANS_HIDDEN = 0x80000000;  // width spans the hidden siblings after

// Third option word (SetProperty code 13 second value, code 20).
inline constexpr uint32_t VQWO3_WIDER = 0x1;              // the height is added to the width
inline constexpr uint32_t VQWO3_NO_EDGE = 0x8;            // edit field without the sunken edge
inline constexpr uint32_t VQWO3_TRANSLATE_HALVES = 0x10;  // "a:b" translates a and b apart
inline constexpr uint32_t VQWO3_TALLER = 0x40;            // 6 pixels higher (7 when it stretches)
// Shown by SetProperty code 3 alone, never shown or hidden by the refresh.
inline constexpr uint32_t VQWO3_OWN_VISIBILITY = 0x80;

// First value of a scroll panel (kind 25).
inline constexpr uint32_t VQSP_SCROLL_X = 0x1;
inline constexpr uint32_t VQSP_SCROLL_Y = 0x2;
inline constexpr uint32_t VQSP_SCROLL_BOTH = VQSP_SCROLL_X | VQSP_SCROLL_Y;
inline constexpr uint32_t VQSP_NATURAL_WIDTHS = 0x4;  // one column does not stretch its children
inline constexpr uint32_t VQSP_CENTRE = 0x8;          // content that fits is centred
inline constexpr uint32_t VQSP_NO_BARS = 0x40;        // no scroll bars; the offsets stay 0
