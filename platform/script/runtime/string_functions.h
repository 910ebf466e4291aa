#pragma once
// The string built-ins over UTF-16 texts. Positions and lengths are 1-based
// character (UTF-16 unit) counts as in the language. The engine coerces the
// arguments and propagates Null before it calls these.
//
//   Len(s)                         units in s
//   Left(s, n), Right(s, n)        n < 0: error 5; n > Len: the whole text
//   Mid(s, start[, n])             start < 1 or n < 0: error 5; start past the end: ""
//   InStr(start, s1, s2, mode)     start < 1: error 5; 0 when s1 is "", when start is
//                                  past the end of s1 or when s2 is absent; start when s2 is ""
//   InStrRev(s1, s2, start, mode)  start -1 means Len(s1); 0 or below -1: error 5; a match
//                                  must end at or before start
//   StrComp(s1, s2, mode)          -1, 0, 1
//   Replace(s, find, with, start, count, mode)
//                                  the text from start on with up to count replacements
//                                  (-1: all); start < 1 or count < -1: error 5
//   Split(s, delim, limit, mode)   "" gives no items; "" delimiter gives s whole; limit -1
//                                  means all, the last item keeps the rest; limit < -1: error 5
//   Join(items, delim)
//   LCase, UCase, LTrim, RTrim, Trim (spaces only, U+0020)
//   Space(n), String(n, c)         n < 0: error 5; a code above 255 is taken modulo 256,
//                                  an empty text gives error 5
//   StrReverse(s)
//   Asc(s)                         Windows-1252 byte of the first character (an accented
//                                  Latin letter outside the code page gives its base
//                                  letter, other characters "?"); AscW the unit as a signed 16-bit
//                                  number; AscB its low byte; "" gives error 5
//   Chr(code)                      0..255 through Windows-1252, else error 5
//   ChrW(code)                     -32768..65535 (negative codes wrap), else error 5
//   Filter(items, value, include, mode)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script/runtime/runtime_result.h"

namespace kestrola::script::runtime {

int32_t Len(std::u16string_view s);
Result<std::u16string> Left(std::u16string_view s, int32_t length);
Result<std::u16string> Right(std::u16string_view s, int32_t length);
Result<std::u16string> Mid(std::u16string_view s, int32_t start,
                           std::optional<int32_t> length = std::nullopt);

Result<int32_t> InStr(int32_t start, std::u16string_view s1, std::u16string_view s2,
                      CompareMode mode = CompareMode::Binary);
Result<int32_t> InStrRev(std::u16string_view s1, std::u16string_view s2, int32_t start = -1,
                         CompareMode mode = CompareMode::Binary);
int32_t StrComp(std::u16string_view s1, std::u16string_view s2,
                CompareMode mode = CompareMode::Binary);

Result<std::u16string> Replace(std::u16string_view s, std::u16string_view find,
                               std::u16string_view replaceWith, int32_t start = 1,
                               int32_t count = -1, CompareMode mode = CompareMode::Binary);
Result<std::vector<std::u16string>> Split(std::u16string_view s,
                                          std::u16string_view delimiter = u" ", int32_t limit = -1,
                                          CompareMode mode = CompareMode::Binary);
std::u16string Join(const std::vector<std::u16string>& items, std::u16string_view delimiter = u" ");

std::u16string LCase(std::u16string_view s);
std::u16string UCase(std::u16string_view s);
std::u16string LTrim(std::u16string_view s);
std::u16string RTrim(std::u16string_view s);
std::u16string Trim(std::u16string_view s);

Result<std::u16string> Space(int32_t count);
Result<std::u16string> String(int32_t count, int32_t charCode);
Result<std::u16string> String(int32_t count, std::u16string_view character);
std::u16string StrReverse(std::u16string_view s);

Result<int32_t> Asc(std::u16string_view s);
Result<int32_t> AscW(std::u16string_view s);
Result<int32_t> AscB(std::u16string_view s);
Result<std::u16string> Chr(int32_t charCode);
Result<std::u16string> ChrW(int32_t charCode);

std::vector<std::u16string> Filter(const std::vector<std::u16string>& items,
                                   std::u16string_view value, bool include = true,
                                   CompareMode mode = CompareMode::Binary);

// The compare argument as scripts pass it: 0 vbBinaryCompare, 1 vbTextCompare,
// anything else error 5.
Result<CompareMode> compareModeFromNumber(int32_t value);

// Position (0-based) of needle in hay at or after from, or npos.
size_t findText(std::u16string_view hay, std::u16string_view needle, size_t from, bool ignoreCase);

}  // namespace kestrola::script::runtime
