#include "platform/script/runtime/date_calendar.h"

namespace kestrola::script::runtime {
namespace {

int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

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

}  // namespace kestrola::script::runtime
