// Dates as the variant keeps them: days since 30 December 1899, the time of
// day as the fraction (negative serials count the date backwards, the time
// forwards, as OLE dates do).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrola::script {

struct DateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
    int weekday = 7;  // 1 = Sunday
};

// The serial of a calendar date; months and days out of range roll over, as DateSerial does.
// Empty when the year falls outside 100..9999.
std::optional<double> serialFromDate(int year, int month, int day);
double serialFromTime(int hour, int minute, int second);
// Joins a date serial and a time fraction (the time counts forwards on negative dates).
double joinDateTime(double date, double time);
DateParts splitSerial(double serial);

// General date text in the English locale: "1/2/2026 3:04:05 PM"; the date or
// the time alone when the other part is zero.
std::u16string formatDate(double serial);
// Reads "1/2/2026", "2026-01-02", "January 2, 2026", "10:30 PM", "1/2/2026 10:30:15" ...
std::optional<double> parseDate(std::u16string_view text);

}  // namespace kestrola::script
