// Conversions between subtypes with the language's rules, English locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/script/value.h"

namespace kestrola::script {

// The value an object stands for (its default property); other values as they are.
Value defaultValueOf(const Value& v);

double toDouble(const Value& v);
float toSingle(const Value& v);
int32_t toLong(const Value& v);
int16_t toInteger(const Value& v);
uint8_t toByte(const Value& v);
int64_t toCurrency(const Value& v);  // scaled by 10,000
bool toBool(const Value& v);
double toDate(const Value& v);
std::u16string toStr(const Value& v);
// A value of a numeric subtype: strings become Double, Empty Integer 0, objects their default.
Value toNumeric(const Value& v);

// Reads a number as CDbl does ("  1.5e3 ", "&HFF", "-1,000"); false when it is none.
bool parseNumber(std::u16string_view text, double& out);

// Rounds half to even, as every conversion to an integer does; Overflow outside the range.
int32_t roundToLong(double d);

// The name TypeName gives a value.
std::u16string typeNameOf(const Value& v);

std::u16string toLower(std::u16string_view s);
bool equalsNoCase(std::u16string_view a, std::u16string_view b);
std::u16string asciiToUtf16(std::string_view s);
std::string utf16ToAscii(std::u16string_view s);

}  // namespace kestrola::script
