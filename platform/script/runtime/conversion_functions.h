#pragma once
// Conversions of numbers to the numeric subtypes and to Hex/Oct text.
// Whole-number conversions round half to even (CInt(2.5) = 2, CInt(3.5) = 4).
//
//   CInt   -32768..32767        else error 6
//   CLng   -2147483648..2147483647  else error 6
//   CByte  0..255               else error 6
//   CCur   rounds to 1/10000; the result is the Currency value times 10000;
//          beyond +-922337203685477.5807: error 6
//   CSng   beyond the Single range: error 6
//   CBool  non-zero is True
//   Hex, Oct   of a number rounded as CLng; negative numbers in 32-bit two's
//          complement (Hex(-1) = "FFFFFFFF"); HexOfInteger/OctOfInteger give the
//          16-bit form the language uses for Integer and Byte values ("FFFF")

#include <cstdint>
#include <string>

#include "platform/script/runtime/runtime_result.h"

namespace kestrola::script::runtime {

Result<int32_t> CInt(double value);
Result<int32_t> CLng(double value);
Result<int32_t> CByte(double value);
Result<int64_t> CCur(double value);
Result<float> CSng(double value);
bool CBool(double value);

// A Currency value (times 10000) as a Double.
double currencyToDouble(int64_t scaledValue);

Result<std::u16string> Hex(double value);
Result<std::u16string> Oct(double value);
std::u16string HexOfInteger(int16_t value);
std::u16string OctOfInteger(int16_t value);

}  // namespace kestrola::script::runtime
