#pragma once
// Dates are Doubles as in OLE automation: whole days since 30 December 1899,
// the fraction the time of day. Before that day the whole part counts down
// and the fraction still counts forward from midnight (-1.25 is 29 December
// 1899, 6:00 AM). Valid dates run from 1 January 100 to 31 December 9999.
// The calendar itself is the object layer's (platform/com ole_date); here are
// the language's own constructions on it:
//
//   DateSerial(y, m, d)  years 0..99 are 1900..1999; months and days out of
//                        range carry (month 13 is January of the next year,
//                        day 0 the last day of the month before); a result
//                        outside the valid range: error 5
//   TimeSerial(h, m, s)  carries the same way; a negative total reaches back
//                        into the previous day
// Functions that take a date expect a valid one (isValidDate); the engine
// converts arguments with CDate first. Those that return a Result check it.

#include <cstdint>

#include "platform/com/ole_date.h"
#include "platform/script/runtime/runtime_result.h"

namespace kestrola::script::runtime {

using com::CivilDate;
using com::civilDate;
using com::dateDayNumber;
using com::dateFromParts;
using com::dateFromTimeline;
using com::DateParts;
using com::dateParts;
using com::dayNumber;
using com::dayOfWeek;
using com::daysInMonth;
using com::isLeapYear;
using com::isValidDate;
using com::kDateAboveRange;
using com::kDateBelowRange;
using com::secondOfDay;
using com::timelineSeconds;

Result<double> DateSerial(int32_t year, int32_t month, int32_t day);
Result<double> TimeSerial(int32_t hour, int32_t minute, int32_t second);

// CDate of a number: the number itself when it is a valid date, else error 6.
Result<double> CDateFromNumber(double value);

}  // namespace kestrola::script::runtime
