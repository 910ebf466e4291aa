#pragma once
// Dates to text and text to dates in the English (United States) locale.
//
//   dateText(d)    CStr of a date: "12/19/2026 4:05:06 AM"; the date alone when
//                  the time is midnight, the time alone when the date part is 0
//   FormatDateTime(d, format)  0 vbGeneralDate as dateText, 1 vbLongDate
//                  "Saturday, December 19, 2026", 2 vbShortDate "12/19/2026",
//                  3 vbLongTime "4:05:06 AM", 4 vbShortTime "16:05"; other
//                  formats: error 5
//   CDate(text)    a date, a time or both, in either order:
//                    month/day/year, month-day-year, month.day.year (a day above
//                    12 with a month of 12 or less swaps the two),
//                    year-month-day (a first number of three or four digits),
//                    month/day (this year), month/year (a year above 31),
//                    month names and their three-letter forms before or after
//                    the day ("December 19, 2026", "19 Dec 2026", "19-Dec-2026"),
//                    a weekday name in front is ignored,
//                    h:mm, h:mm:ss, each with AM/PM or in 24 hours, and "4 PM".
//                  Two-digit years: 0..29 are 2000..2029, 30..99 are 1930..1999.
//                  Not a date: error 13.
//   IsDate(text)   CDate succeeds
//   DateValue(text), TimeValue(text)  the date or the time part of CDate

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/ole_date.h"
#include "platform/script/runtime/runtime_result.h"

namespace kestrola::script::runtime {

// The texts are the object layer's (platform/com ole_date), the reader its too
// with the language's forms.
using com::dateText;
using com::longDateText;
using com::longTimeText;
using com::shortDateText;
using com::shortTimeText;

enum class DateFormat : int32_t {
    GeneralDate = 0,
    LongDate = 1,
    ShortDate = 2,
    LongTime = 3,
    ShortTime = 4,
};

Result<std::u16string> FormatDateTime(double date, int32_t format = 0);

Result<double> CDate(std::u16string_view text);
bool IsDate(std::u16string_view text);
Result<double> DateValue(std::u16string_view text);
Result<double> TimeValue(std::u16string_view text);

}  // namespace kestrola::script::runtime
