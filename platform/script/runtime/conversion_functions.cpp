#include "platform/script/runtime/conversion_functions.h"

#include <cfloat>
#include <cmath>

namespace kestrola::script::runtime {
namespace {

Result<int32_t> roundedInRange(double value, double low, double high) {
    double rounded = std::nearbyint(value);
    if (!(rounded >= low && rounded <= high)) return RuntimeError::Overflow;
    return static_cast<int32_t>(rounded);
}

std::u16string digitsOf(uint32_t value, uint32_t radix) {
    constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string out;
    do {
        out.insert(out.begin(), kDigits[value % radix]);
        value /= radix;
    } while (value != 0);
    return out;
}

}  // namespace

Result<int32_t> CInt(double value) {
    return roundedInRange(value, -32768.0, 32767.0);
}

Result<int32_t> CLng(double value) {
    return roundedInRange(value, -2147483648.0, 2147483647.0);
}

Result<int32_t> CByte(double value) {
    return roundedInRange(value, 0.0, 255.0);
}

Result<int64_t> CCur(double value) {
    double scaled = std::nearbyint(value * 10000.0);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!(scaled > -9223372036854775808.0 - 1.0 && scaled < 9223372036854775808.0)) {
        return RuntimeError::Overflow;
    }
    return static_cast<int64_t>(scaled);
}

Result<float> CSng(double value) {
    if (std::isnan(value)) return RuntimeError::Overflow;
    if (std::fabs(value) > static_cast<double>(FLT_MAX)) return RuntimeError::Overflow;
    return static_cast<float>(value);
}

bool CBool(double value) {
    return value != 0;
}

double currencyToDouble(int64_t scaledValue) {
    return static_cast<double>(scaledValue) / 10000.0;
}

Result<std::u16string> Hex(double value) {
    auto number = CLng(value);
    if (!number.ok()) return number.error();
    return digitsOf(static_cast<uint32_t>(number.value()), 16);
}

Result<std::u16string> Oct(double value) {
    auto number = CLng(value);
    if (!number.ok()) return number.error();
    return digitsOf(static_cast<uint32_t>(number.value()), 8);
}

std::u16string HexOfInteger(int16_t value) {
    return digitsOf(static_cast<uint16_t>(value), 16);
}

std::u16string OctOfInteger(int16_t value) {
    return digitsOf(static_cast<uint16_t>(value), 8);
}

}  // namespace kestrola::script::runtime
