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
