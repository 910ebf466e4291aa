#pragma once
// Date and time built-ins (dates as in date_calendar.h, English names).
//
//   Now, Date, Time   the local clock; Date has no time, Time no date
//   Timer             seconds since local midnight, to the hundredth
//   Year .. Second    parts of a date, the time rounded to the second
//   Weekday(d, fdw)   1..7 counted from the first day of the week fdw
//                     (0 = the locale's, Sunday; 1 = Sunday .. 7 = Saturday)
//   WeekdayName(n, abbreviate, fdw)   n 1..7 counted from fdw
//   MonthName(m, abbreviate)          m 1..12
//   DateAdd(interval, n, d)  interval "yyyy" "q" "m" "y" "d" "w" "ww" "h" "n" "s"
//                     (any case); months, quarters and years keep the day where
//                     the month has it and take the month's last day otherwise
//                     (31 January + 1 month = 28 or 29 February)
//   DateDiff(interval, d1, d2, fdw, fwy)  boundaries crossed from d1 to d2:
//                     calendar years, quarters, months, days, hours, minutes,
//                     seconds; "w" whole weeks (days / 7), "ww" first days of
//                     the week passed (d2 counted, d1 not)
//   DatePart(interval, d, fdw, fwy)   "y" day of the year, "w" weekday, "ww" week
//                     of the year; fwy 0/1 the week holding 1 January is week 1,
//                     2 the first week with four days in the new year, 3 the
//                     first full week. With 2 and 3, days before week 1 belong
//                     to the last week of the year before, and with 2 the last
//                     days of December can be week 1 of the next year.
// A bad interval, fdw outside 0..7, fwy outside 0..3 or a result outside the
// valid dates: error 5; a DateDiff beyond the Long range: error 6.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/ole_date.h"
#include "platform/script/runtime/runtime_result.h"

namespace kestrola::script::runtime {

double Now();
double Date();
double Time();
float Timer();

int32_t Year(double date);
int32_t Month(double date);
int32_t Day(double date);
int32_t Hour(double date);
int32_t Minute(double date);
int32_t Second(double date);

Result<int32_t> Weekday(double date, int32_t firstDayOfWeek = 1);
Result<std::u16string> WeekdayName(int32_t weekday, bool abbreviate = false,
                                   int32_t firstDayOfWeek = 1);
Result<std::u16string> MonthName(int32_t month, bool abbreviate = false);

Result<double> DateAdd(std::u16string_view interval, int32_t number, double date);
Result<int32_t> DateDiff(std::u16string_view interval, double date1, double date2,
                         int32_t firstDayOfWeek = 1, int32_t firstWeekOfYear = 1);
Result<int32_t> DatePart(std::u16string_view interval, double date, int32_t firstDayOfWeek = 1,
                         int32_t firstWeekOfYear = 1);

// English names: 1 = Sunday, 1 = January.
using com::englishDayName;
using com::englishMonthName;

}  // namespace kestrola::script::runtime
