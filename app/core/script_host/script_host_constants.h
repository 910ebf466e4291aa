#pragma once
// The constants every user script starts with: entry kinds, value types and
// declaration flags of the script entries, and the text that defines them.

#include <cstdint>
#include <string>

#include "sdk/vq_tree.h"
#include "sdk/vq_widget_kinds.h"

// The scripts' names of the widget kinds, value kinds and declaration flags.
inline constexpr int32_t KR_AA = VQW_KIND_OPEN_GROUP;
inline constexpr int32_t KR_VV = VQW_KIND_CLOSE_GROUP;
inline constexpr int32_t KR_BUTTON = VQW_KIND_BUTTON;
inline constexpr int32_t KR_STATIC = VQW_KIND_LABEL;
inline constexpr int32_t KR_ROWCOL = VQW_KIND_GRID;
inline constexpr int32_t KR_FRAME = VQW_KIND_FRAME;
inline constexpr int32_t KR_EDIT = VQW_KIND_EDIT;
inline constexpr int32_t KR_CHECK = VQW_KIND_CHECK;
inline constexpr int32_t KR_RADIO = VQW_KIND_RADIO;
inline constexpr int32_t KR_TOGGLE = VQW_KIND_TOGGLE;
inline constexpr int32_t KR_AREA = VQW_KIND_AREA;
inline constexpr int32_t KR_COMBO = VQW_KIND_COMBO;
inline constexpr int32_t KR_SPINNER = VQW_KIND_SPINNER;
inline constexpr int32_t KR_SLIDER = VQW_KIND_SLIDER;
inline constexpr int32_t KR_IMAGE = VQW_KIND_IMAGE;
// Entries of the script host's own (no widget kinds).
inline constexpr int32_t KR_EDITSP = -150;
inline constexpr int32_t KR_INSERT = -1;
inline constexpr int32_t KR_RESULT = -2;
inline constexpr int32_t KR_SIZES = -3;
inline constexpr int32_t KR_INT = VQ_INT;
inline constexpr int32_t KR_REAL = VQ_DOUBLE;
inline constexpr int32_t KR_CSTR = VQ_TEXT;
inline constexpr int32_t KR_WSTR = VQ_WTEXT;
inline constexpr int32_t KR_DISABLED = static_cast<int32_t>(VQWF_DISABLED);
inline constexpr int32_t KR_ATTACHX = static_cast<int32_t>(VQWF_STRETCH_X);
inline constexpr int32_t KR_ATTACHY = static_cast<int32_t>(VQWF_STRETCH_Y);
inline constexpr int32_t KR_SMALL_MARG = static_cast<int32_t>(VQWF_NO_MARGINS);
inline constexpr int32_t KR_SMFRAME = static_cast<int32_t>(VQWF_COMPACT);

// "Const NAME = value" per constant, each followed by a line feed and three tabs.
const std::u16string& ScriptConstantsText();
// Lines the constants take, so error lines can be counted from the script's own first line.
int32_t ScriptConstantsLines();
