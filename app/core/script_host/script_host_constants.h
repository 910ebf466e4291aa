#pragma once
// The constants every user script starts with: entry kinds, value types and
// declaration flags of the script entries, and the text that defines them.

#include <cstdint>
#include <string>

inline constexpr int32_t KR_AA = 1;
inline constexpr int32_t KR_VV = 2;
inline constexpr int32_t KR_BUTTON = 4;
inline constexpr int32_t KR_STATIC = 5;
inline constexpr int32_t KR_ROWCOL = 6;
inline constexpr int32_t KR_FRAME = 7;
inline constexpr int32_t KR_EDIT = 8;
inline constexpr int32_t KR_CHECK = 9;
inline constexpr int32_t KR_RADIO = 10;
inline constexpr int32_t KR_TOGGLE = 12;
inline constexpr int32_t KR_AREA = 13;
inline constexpr int32_t KR_COMBO = 14;
inline constexpr int32_t KR_SPINNER = 15;
inline constexpr int32_t KR_SLIDER = 16;
inline constexpr int32_t KR_IMAGE = 22;
inline constexpr int32_t KR_EDITSP = -150;
inline constexpr int32_t KR_INSERT = -1;
inline constexpr int32_t KR_RESULT = -2;
inline constexpr int32_t KR_SIZES = -3;
inline constexpr int32_t KR_INT = 4;
inline constexpr int32_t KR_REAL = 5;
inline constexpr int32_t KR_CSTR = 7;
inline constexpr int32_t KR_WSTR = 8;
inline constexpr int32_t KR_DISABLED = 256;
inline constexpr int32_t KR_ATTACHX = 1;
inline constexpr int32_t KR_ATTACHY = 2;
inline constexpr int32_t KR_SMALL_MARG = 1073741824;
inline constexpr int32_t KR_SMFRAME = 524288;

// "Const NAME = value" per constant, each followed by a line feed and three tabs.
const std::u16string& ScriptConstantsText();
// Lines the constants take, so error lines can be counted from the script's own first line.
int32_t ScriptConstantsLines();
