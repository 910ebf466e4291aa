#pragma once
// Automation dates: days since 1899-12-30 with the time of day as the
// fraction (for days before the epoch the fraction still counts forward from
// midnight: -1.25 is 1899-12-29 06:00). Text forms are the English locale's:
// "12/19/2026 4:05:09 PM", a date alone when the time is midnight, a time
// alone on the epoch day.

#include <optional>
#include <string>
#include <string_view>

#include "platform/com/variant.h"

namespace kestrola::com {

// Valid range: 1 January 100 to 31 December 9999.
constexpr DATE kMinOleDate = -657434.0;
constexpr DATE kMaxOleDate = 2958465.99999999;

struct DateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
};

// False for a field out of range or a date outside the valid range.
bool oleDateFromParts(const DateParts& parts, DATE* date);
// Rounded to the second. False outside the valid range or for NaN.
bool oleDateToParts(DATE date, DateParts* parts);

std::optional<std::u16string> formatOleDate(DATE date);
// Accepts "M/D/YYYY", "YYYY-MM-DD" (or '/', '.' separated, two-digit years
// 30-99 as 19xx and 00-29 as 20xx), a time "h:mm[:ss] [AM|PM]", or both.
std::optional<DATE> parseOleDate(std::u16string_view text);

}  // namespace kestrola::com
