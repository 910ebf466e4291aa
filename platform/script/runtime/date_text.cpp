#include "platform/script/runtime/date_text.h"

#include "platform/com/ole_date.h"
#include "platform/script/runtime/date_calendar.h"
#include "platform/script/runtime/date_functions.h"

namespace kestrola::script::runtime {

Result<std::u16string> FormatDateTime(double date, int32_t format) {
    switch (static_cast<DateFormat>(format)) {
        case DateFormat::GeneralDate:
            return dateText(date);
        case DateFormat::LongDate:
            return longDateText(date);
        case DateFormat::ShortDate:
            return shortDateText(date);
        case DateFormat::LongTime:
            return longTimeText(date);
        case DateFormat::ShortTime:
            return shortTimeText(date);
    }
    return RuntimeError::InvalidCall;
}

Result<double> CDate(std::u16string_view text) {
    auto date = com::parseDateText(text, com::kScriptDateForms, Year(Now()));
    if (!date) return RuntimeError::TypeMismatch;
    return *date;
}

bool IsDate(std::u16string_view text) {
    return CDate(text).ok();
}

Result<double> DateValue(std::u16string_view text) {
    auto date = CDate(text);
    if (!date.ok()) return date;
    return static_cast<double>(dateDayNumber(date.value()));
}

Result<double> TimeValue(std::u16string_view text) {
    auto date = CDate(text);
    if (!date.ok()) return date;
    return secondOfDay(date.value()) / 86400.0;
}

}  // namespace kestrola::script::runtime
