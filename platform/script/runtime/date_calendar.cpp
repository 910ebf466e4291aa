#include "platform/script/runtime/date_calendar.h"

#include <cmath>

namespace kestrola::script::runtime {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 (civil calendar algorithm over 400-year eras).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2 ? 1 : 0;
    int64_t era = floorDiv(y, 400);
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr int64_t kEpochFrom1970 = -25569;  // 1899-12-30 relative to 1970-01-01

}  // namespace

bool isLeapYear(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t daysInMonth(int32_t year, int32_t month) {
    static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

int64_t dayNumber(int32_t year, int32_t month, int32_t day) {
    return daysFromCivil(year, month, day) - kEpochFrom1970;
}

CivilDate civilDate(int64_t number) {
    int64_t z = number + kEpochFrom1970 + 719468;
    int64_t era = floorDiv(z, 146097);
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp + (mp < 10 ? 3 : -9);
    int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return {static_cast<int32_t>(y), static_cast<int32_t>(m), static_cast<int32_t>(d)};
}

int64_t timelineSeconds(double date) {
    // Keeps a stray non-date from undefined conversions; valid dates are far inside.
    if (!(std::fabs(date) < 1e9)) date = 0;
    double whole = std::trunc(date);
    double fraction = std::fabs(date - whole);
    return static_cast<int64_t>(whole) * kSecondsPerDay +
           static_cast<int64_t>(std::llround(fraction * kSecondsPerDay));
}

double dateFromTimeline(int64_t seconds) {
    int64_t day = floorDiv(seconds, kSecondsPerDay);
    double fraction = static_cast<double>(seconds - day * kSecondsPerDay) / kSecondsPerDay;
    return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

int64_t dateDayNumber(double date) {
    return floorDiv(timelineSeconds(date), kSecondsPerDay);
}

int32_t secondOfDay(double date) {
    int64_t seconds = timelineSeconds(date);
    return static_cast<int32_t>(seconds - floorDiv(seconds, kSecondsPerDay) * kSecondsPerDay);
}

DateParts dateParts(double date) {
    DateParts parts;
    parts.date = civilDate(dateDayNumber(date));
    int32_t s = secondOfDay(date);
    parts.hour = s / 3600;
    parts.minute = s / 60 % 60;
    parts.second = s % 60;
    return parts;
}

bool isValidDate(double date) {
    return date > kDateBelowRange && date < kDateAboveRange;
}

int32_t dayOfWeek(int64_t number) {
    // Day 0 (30 December 1899) was a Saturday.
    int64_t offset = (number + 6) % 7;
    if (offset < 0) offset += 7;
    return static_cast<int32_t>(offset) + 1;
}

Result<double> DateSerial(int32_t year, int32_t month, int32_t day) {
    int64_t y = year;
    if (y >= 0 && y <= 99) y += 1900;
    int64_t months = y * 12 + (static_cast<int64_t>(month) - 1);
    int64_t normalizedYear = floorDiv(months, 12);
    int64_t normalizedMonth = months - normalizedYear * 12 + 1;
    if (normalizedYear < 0 || normalizedYear > 20000) return RuntimeError::InvalidCall;
    int64_t number =
        dayNumber(static_cast<int32_t>(normalizedYear), static_cast<int32_t>(normalizedMonth), 1) +
        (static_cast<int64_t>(day) - 1);
    double date = static_cast<double>(number);
    if (!isValidDate(date)) return RuntimeError::InvalidCall;
    return date;
}

Result<double> TimeSerial(int32_t hour, int32_t minute, int32_t second) {
    int64_t total = static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
    double date = dateFromTimeline(total);
    if (!isValidDate(date)) return RuntimeError::InvalidCall;
    return date;
}

Result<double> CDateFromNumber(double value) {
    if (!isValidDate(value)) return RuntimeError::Overflow;
    return value;
}

double dateFromParts(const DateParts& parts) {
    int64_t number = dayNumber(parts.date.year, parts.date.month, parts.date.day);
    return dateFromTimeline(number * kSecondsPerDay + parts.hour * 3600 + parts.minute * 60 +
                            parts.second);
}

}  // namespace kestrola::script::runtime
