#pragma once
// Automation dates and the one calendar behind them, for the variants of the
// object layer and for the script engine's date functions.
//
// A date is days since 30 December 1899 with the time of day as the fraction;
// before that day the whole part counts down and the fraction still counts
// forward from midnight (-1.25 is 29 December 1899, 6:00 AM). The calendar is
// the proleptic Gregorian one; valid dates run from 1 January 100 to
// 31 December 9999, and every part is taken with the time rounded to the
// nearest second.
//
// Text is the English (United States) locale's: "12/19/2026 4:05:09 PM", the
// date alone at midnight, the time alone on day 0. The reader takes a date, a
// time or both, in either order:
//   month/day/year, month-day-year, month.day.year (a day above 12 with a
//   month of 12 or less swaps the two), year-month-day (a first number of
//   three or four digits), month/day (this year), month/year (a year above 31),
//   month names and their three-letter forms before or after the day
//   ("December 19, 2026", "19 Dec 2026", "19-Dec-2026"), a weekday name in
//   front (ignored); h:mm and h:mm:ss, each with AM/PM or in 24 hours, and "4 PM".
//   Two-digit years: 0..29 are 2000..2029, 30..99 are 1930..1999.
// The object layer also takes the "T" of "2025-12-19T12:00:00" between a date
// and its time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/variant.h"

namespace kestrola::com {

// The first and last days that are valid dates.
constexpr DATE kMinOleDate = -657434.0;
constexpr DATE kMaxOleDate = 2958465.99999999;
// Exclusive bounds of a valid date (the times of 1 January 100 lie below its day).
constexpr double kDateBelowRange = -657435.0;
constexpr double kDateAboveRange = 2958466.0;

struct CivilDate {
    int32_t year = 1899;
    int32_t month = 12;
    int32_t day = 30;
};

struct DateParts {
    CivilDate date;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
};

bool isLeapYear(int32_t year);
int32_t daysInMonth(int32_t year, int32_t month);
// Day number (0 = 30 December 1899) of a date, and back.
int64_t dayNumber(int32_t year, int32_t month, int32_t day);
CivilDate civilDate(int64_t dayNumber);
// 1 = Sunday ... 7 = Saturday.
int32_t dayOfWeek(int64_t dayNumber);

// Seconds on one continuous time line (0 = 30 December 1899, midnight), the
// time rounded to the nearest second, and back.
int64_t timelineSeconds(DATE date);
DATE dateFromTimeline(int64_t seconds);
int64_t dateDayNumber(DATE date);  // the calendar day a date falls on
int32_t secondOfDay(DATE date);

bool isValidDate(DATE date);
DateParts dateParts(DATE date);
// The date of parts already known to be in range.
DATE dateFromParts(const DateParts& parts);
// Checked both ways: false for a field out of range, a date outside the valid
// ones, or NaN.
bool oleDateFromParts(const DateParts& parts, DATE* date);
bool oleDateToParts(DATE date, DateParts* parts);

// English names: 1 = Sunday, 1 = January.
std::u16string englishDayName(int32_t dayOfWeek, bool abbreviate);
std::u16string englishMonthName(int32_t month, bool abbreviate);

// The text forms of a valid date: "12/19/2026" (four-digit years),
// "Saturday, December 19, 2026", "4:05:09 PM", "16:05", and the general form
// of CStr and VariantChangeType.
std::u16string shortDateText(DATE date);
std::u16string longDateText(DATE date);
std::u16string longTimeText(DATE date);
std::u16string shortTimeText(DATE date);
std::u16string dateText(DATE date);
// dateText of a valid date.
std::optional<std::u16string> formatOleDate(DATE date);

// The forms a caller accepts beyond the ones above.
struct DateForms {
    bool isoTimeSeparator = false;  // "2025-12-19T12:00:00"
};
inline constexpr DateForms kScriptDateForms{false};
inline constexpr DateForms kAutomationDateForms{true};

// A date from text; `currentYear` stands for a missing year. Nothing when the
// text is no date.
std::optional<DATE> parseDateText(std::u16string_view text, const DateForms& forms,
                                  int32_t currentYear);
// parseDateText with the object layer's forms and this year of the local clock.
std::optional<DATE> parseOleDate(std::u16string_view text);

}  // namespace kestrola::com
