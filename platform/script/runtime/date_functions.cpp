#include "platform/script/runtime/date_functions.h"

#include <chrono>
#include <ctime>
#include <optional>

#include "platform/script/runtime/date_calendar.h"
#include "platform/script/runtime/text_case.h"

namespace kestrola::script::runtime {
namespace {

enum class Interval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second };

std::optional<Interval> parseInterval(std::u16string_view text) {
    struct Entry {
        std::u16string_view code;
        Interval interval;
    };
    static constexpr Entry kIntervals[] = {{u"yyyy", Interval::Year}, {u"q", Interval::Quarter},
                                           {u"m", Interval::Month},   {u"y", Interval::DayOfYear},
                                           {u"d", Interval::Day},     {u"w", Interval::Weekday},
                                           {u"ww", Interval::Week},   {u"h", Interval::Hour},
                                           {u"n", Interval::Minute},  {u"s", Interval::Second}};
    for (const auto& entry : kIntervals) {
        if (compareUnits(text, entry.code, true) == 0) return entry.interval;
    }
    return std::nullopt;
}

// 0 means the locale's choice: Sunday and "week of 1 January" in English.
std::optional<int32_t> firstDay(int32_t firstDayOfWeek) {
    if (firstDayOfWeek < 0 || firstDayOfWeek > 7) return std::nullopt;
    return firstDayOfWeek == 0 ? 1 : firstDayOfWeek;
}

std::optional<int32_t> firstWeek(int32_t firstWeekOfYear) {
    if (firstWeekOfYear < 0 || firstWeekOfYear > 3) return std::nullopt;
    return firstWeekOfYear == 0 ? 1 : firstWeekOfYear;
}

int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since the last first-day-of-week, 0..6.
int32_t daysIntoWeek(int64_t day, int32_t firstDayOfWeek) {
    return (dayOfWeek(day) - firstDayOfWeek + 7) % 7;
}

int64_t weekOneStart(int32_t year, int32_t firstDayOfWeek, int32_t firstWeekOfYear) {
    int64_t jan1 = dayNumber(year, 1, 1);
    int64_t weekStart = jan1 - daysIntoWeek(jan1, firstDayOfWeek);
    if (firstWeekOfYear == 2 && jan1 - weekStart > 3) return weekStart + 7;
    if (firstWeekOfYear == 3 && weekStart != jan1) return weekStart + 7;
    return weekStart;
}

int32_t weekOfYear(int64_t day, int32_t firstDayOfWeek, int32_t firstWeekOfYear) {
    int32_t year = civilDate(day).year;
    if (firstWeekOfYear == 2 && day >= weekOneStart(year + 1, firstDayOfWeek, 2)) return 1;
    int64_t start = weekOneStart(year, firstDayOfWeek, firstWeekOfYear);
    if (day < start) start = weekOneStart(year - 1, firstDayOfWeek, firstWeekOfYear);
    return static_cast<int32_t>((day - start) / 7 + 1);
}

Result<double> addMonths(double date, int64_t months) {
    DateParts parts = dateParts(date);
    int64_t total = static_cast<int64_t>(parts.date.year) * 12 + (parts.date.month - 1) + months;
    int64_t year = floorDiv(total, 12);
    if (year < 100 || year > 9999) return RuntimeError::InvalidCall;
    parts.date.year = static_cast<int32_t>(year);
    parts.date.month = static_cast<int32_t>(total - year * 12 + 1);
    int32_t lastDay = daysInMonth(parts.date.year, parts.date.month);
    if (parts.date.day > lastDay) parts.date.day = lastDay;
    return dateFromParts(parts);
}

Result<double> addSeconds(double date, int64_t seconds) {
    double result = dateFromTimeline(timelineSeconds(date) + seconds);
    if (!isValidDate(result)) return RuntimeError::InvalidCall;
    return result;
}

Result<int32_t> toLong(int64_t value) {
    if (value < INT32_MIN || value > INT32_MAX) return RuntimeError::Overflow;
    return static_cast<int32_t>(value);
}

int64_t monthIndex(double date) {
    CivilDate d = dateParts(date).date;
    return static_cast<int64_t>(d.year) * 12 + d.month - 1;
}

std::tm localNow(int32_t* hundredths = nullptr) {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    if (hundredths) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
        *hundredths = static_cast<int32_t>(ms.count() % 1000 / 10);
    }
    return local;
}

DateParts partsOf(const std::tm& local) {
    DateParts parts;
    parts.date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    parts.hour = local.tm_hour;
    parts.minute = local.tm_min;
    parts.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return parts;
}

}  // namespace

double Now() {
    return dateFromParts(partsOf(localNow()));
}

double Date() {
    DateParts parts = partsOf(localNow());
    parts.hour = parts.minute = parts.second = 0;
    return dateFromParts(parts);
}

double Time() {
    DateParts parts = partsOf(localNow());
    parts.date = CivilDate{};
    return dateFromParts(parts);
}

float Timer() {
    int32_t hundredths = 0;
    std::tm local = localNow(&hundredths);
    int32_t seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return static_cast<float>(seconds) + static_cast<float>(hundredths) / 100.0f;
}

int32_t Year(double date) {
    return dateParts(date).date.year;
}
int32_t Month(double date) {
    return dateParts(date).date.month;
}
int32_t Day(double date) {
    return dateParts(date).date.day;
}
int32_t Hour(double date) {
    return dateParts(date).hour;
}
int32_t Minute(double date) {
    return dateParts(date).minute;
}
int32_t Second(double date) {
    return dateParts(date).second;
}

Result<int32_t> Weekday(double date, int32_t firstDayOfWeek) {
    auto first = firstDay(firstDayOfWeek);
    if (!first || !isValidDate(date)) return RuntimeError::InvalidCall;
    return daysIntoWeek(dateDayNumber(date), *first) + 1;
}

Result<std::u16string> WeekdayName(int32_t weekday, bool abbreviate, int32_t firstDayOfWeek) {
    auto first = firstDay(firstDayOfWeek);
    if (!first || weekday < 1 || weekday > 7) return RuntimeError::InvalidCall;
    return englishDayName((weekday - 1 + *first - 1) % 7 + 1, abbreviate);
}

Result<std::u16string> MonthName(int32_t month, bool abbreviate) {
    if (month < 1 || month > 12) return RuntimeError::InvalidCall;
    return englishMonthName(month, abbreviate);
}

Result<double> DateAdd(std::u16string_view interval, int32_t number, double date) {
    auto kind = parseInterval(interval);
    if (!kind || !isValidDate(date)) return RuntimeError::InvalidCall;
    int64_t n = number;
    switch (*kind) {
        case Interval::Year:
            return addMonths(date, n * 12);
        case Interval::Quarter:
            return addMonths(date, n * 3);
        case Interval::Month:
            return addMonths(date, n);
        case Interval::DayOfYear:
        case Interval::Day:
        case Interval::Weekday:
            return addSeconds(date, n * 86400);
        case Interval::Week:
            return addSeconds(date, n * 7 * 86400);
        case Interval::Hour:
            return addSeconds(date, n * 3600);
        case Interval::Minute:
            return addSeconds(date, n * 60);
        case Interval::Second:
            return addSeconds(date, n);
    }
    return RuntimeError::InvalidCall;
}

Result<int32_t> DateDiff(std::u16string_view interval, double date1, double date2,
                         int32_t firstDayOfWeek, int32_t firstWeekOfYear) {
    auto kind = parseInterval(interval);
    auto first = firstDay(firstDayOfWeek);
    if (!kind || !first || !firstWeek(firstWeekOfYear)) return RuntimeError::InvalidCall;
    if (!isValidDate(date1) || !isValidDate(date2)) return RuntimeError::InvalidCall;
    int64_t s1 = timelineSeconds(date1);
    int64_t s2 = timelineSeconds(date2);
    int64_t d1 = floorDiv(s1, 86400);
    int64_t d2 = floorDiv(s2, 86400);
    switch (*kind) {
        case Interval::Year:
            return toLong(Year(date2) - Year(date1));
        case Interval::Quarter:
            return toLong(floorDiv(monthIndex(date2), 3) - floorDiv(monthIndex(date1), 3));
        case Interval::Month:
            return toLong(monthIndex(date2) - monthIndex(date1));
        case Interval::DayOfYear:
        case Interval::Day:
            return toLong(d2 - d1);
        case Interval::Weekday:
            return toLong((d2 - d1) / 7);
        case Interval::Week: {
            int64_t w1 = floorDiv(d1 - daysIntoWeek(d1, *first), 7);
            int64_t w2 = floorDiv(d2 - daysIntoWeek(d2, *first), 7);
            return toLong(w2 - w1);
        }
        case Interval::Hour:
            return toLong(floorDiv(s2, 3600) - floorDiv(s1, 3600));
        case Interval::Minute:
            return toLong(floorDiv(s2, 60) - floorDiv(s1, 60));
        case Interval::Second:
            return toLong(s2 - s1);
    }
    return RuntimeError::InvalidCall;
}

Result<int32_t> DatePart(std::u16string_view interval, double date, int32_t firstDayOfWeek,
                         int32_t firstWeekOfYear) {
    auto kind = parseInterval(interval);
    auto first = firstDay(firstDayOfWeek);
    auto week = firstWeek(firstWeekOfYear);
    if (!kind || !first || !week || !isValidDate(date)) return RuntimeError::InvalidCall;
    DateParts parts = dateParts(date);
    int64_t day = dateDayNumber(date);
    switch (*kind) {
        case Interval::Year:
            return parts.date.year;
        case Interval::Quarter:
            return (parts.date.month - 1) / 3 + 1;
        case Interval::Month:
            return parts.date.month;
        case Interval::DayOfYear:
            return static_cast<int32_t>(day - dayNumber(parts.date.year, 1, 1) + 1);
        case Interval::Day:
            return parts.date.day;
        case Interval::Weekday:
            return daysIntoWeek(day, *first) + 1;
        case Interval::Week:
            return weekOfYear(day, *first, *week);
        case Interval::Hour:
            return parts.hour;
        case Interval::Minute:
            return parts.minute;
        case Interval::Second:
            return parts.second;
    }
    return RuntimeError::InvalidCall;
}

}  // namespace kestrola::script::runtime
