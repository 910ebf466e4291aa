#pragma once
// Pieces the board tests share: their report texts from printf patterns and
// measurement lines, the walk band, the port error that ends a test, the
// descriptions of unlisted tests, and the RAM-test program the boards keep
// for their memory tests.

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <utility>

#include "hardware/QVHardware/ezusb_board.h"
#include "hardware/support/com_error.h"
#include "platform/com/bstr.h"

namespace qvboardtests {

// A report text from a printf pattern, cut to `Capacity` - 1 characters
// (each test file keeps the length its lines always had).
template <size_t Capacity = 512>
inline std::string text(const char* pattern, ...) {
    char buffer[Capacity];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

// The hexadecimal forms of a measurement print the low 16 bits of the
// value truncated (0 for a value that is not finite), taken exactly for
// values of any size.
inline unsigned Hex16(double v) {
    if (!std::isfinite(v)) return 0;
    double low = std::fmod(std::trunc(v), 65536.0);
    if (low < 0) low += 65536.0;
    return static_cast<unsigned>(low);
}

// The two lines of a measurement against its limits: the reading with its
// verdict, then the expectation. `format` 0-5 gives that many decimals,
// 'X' or 'x' the hexadecimal form, anything else printf's default.
inline std::string ReadingLine(int32_t format, const std::string& label, double reading,
                               const std::string& verdict) {
    if (format >= 0 && format <= 5)
        return text("%s %0.*f %s", label.c_str(), format, reading, verdict.c_str());
    if (format == 'X' || format == 'x')
        return text("%s %#x %s", label.c_str(), Hex16(reading), verdict.c_str());
    return text("%s %f %s", label.c_str(), reading, verdict.c_str());
}

inline std::string LimitLine(int32_t format, const std::string& quantity, double expected,
                             double lower, double upper) {
    if (format >= 0 && format <= 5)
        return text("Expected %s: %0.*f   Lower Limit: %0.*f  Upper Limit: %0.*f", quantity.c_str(),
                    format, expected, format, lower, format, upper);
    if (format == 'X' || format == 'x')
        return text("Expected %s: %#x   Lower Limit: %#x  Upper Limit: %#x", quantity.c_str(),
                    Hex16(expected), Hex16(lower), Hex16(upper));
    return text("Expected %s: %f   Lower Limit: %f  Upper Limit: %f", quantity.c_str(), expected,
                lower, upper);
}

// A measurement against its limits, both inclusive (a reading that is not
// a number fails): its two lines, a "NULL" label or quantity standing for
// the voltage wording, and its result (E_FAIL outside).
struct Measurement {
    std::string readingLine, limitLine;
    HRESULT result = S_OK;
};

inline Measurement Measure(double reading, double expected, double lower, double upper, std::string label,
                           std::string quantity, int32_t readingFormat, int32_t limitFormat) {
    const bool inside = reading >= lower && reading <= upper;
    if (label == "NULL") label = "Counts Convert to a Voltage of";
    if (quantity == "NULL") quantity = "Voltage";
    return {ReadingLine(readingFormat, label, reading, inside ? "   - PASSED" : "  +++ FAILED"),
            LimitLine(limitFormat, quantity, expected, lower, upper), inside ? S_OK : E_FAIL};
}

// A walk's expectation held within what the DAC was read to give: raised
// to its output at code 0, then lowered to its output at full code (in
// that order, so a DAC whose output falls with its code expects its
// full-code output at every step).
inline double HoldToReadings(double expected, double atZero, double atFull) {
    if (expected < atZero) expected = atZero;
    if (expected > atFull) expected = atFull;
    return expected;
}

// The band of a reading expected on a walk: 2.5 % of `expected` either
// side beyond +/-`edge` volts, 0.025 V within.
inline void WalkBand(double expected, double edge, double* lower, double* upper) {
    *lower = expected - 0.025;
    *upper = expected + 0.025;
    if (expected > edge) {
        *lower = expected * 0.975;
        *upper = expected * 1.025;
    } else if (expected < -edge) {
        *lower = expected * 1.025;
        *upper = expected * 0.975;
    }
}

// A request the board refused is a port error: it ends the test, whose top
// catches it.
inline void check(HRESULT hr) {
    if (FAILED(hr)) throw _com_error(hr);
}

// The tests a dispatcher runs without listing them, by token and name.
using UnlistedTests = std::span<const std::pair<int32_t, const char16_t*>>;

// The descriptions of an unlisted test of a board named `boardName`: S_OK
// with both given out (either may be null), else `listedAnswer`, the
// answer of the listed tests.
inline HRESULT DescribeUnlistedTest(HRESULT listedAnswer, int32_t test, const std::u16string& boardName,
                                    UnlistedTests unlisted, kestrola::com::BSTR* boardDescription,
                                    kestrola::com::BSTR* testDescription) {
    for (const auto& [token, name] : unlisted) {
        if (token != test) continue;
        if (boardDescription) *boardDescription = kestrola::com::allocBstr(boardName);
        if (testDescription) *testDescription = kestrola::com::allocBstr(name);
        return S_OK;
    }
    return listedAnswer;
}

// The RAM-test program's records: a reset vector into the program the board
// keeps for its memory tests; under it the board enumerates as 496.
inline constexpr CQVFirmwareRecord kRamTestRecords[] = {
    {3, 0x0000, 0, {0x02, 0x1E, 0x00}},
    {0, 0x0000, 1, {}},
};
inline constexpr uint16_t kRamTestProductId = 496;

}  // namespace qvboardtests
