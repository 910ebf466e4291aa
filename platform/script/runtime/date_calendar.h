#pragma once
// Dates are Doubles as in OLE automation: whole days since 30 December 1899,
// the fraction the time of day. Before that day the whole part counts down
// and the fraction still counts forward from midnight (-1.25 is 29 December
// 1899, 6:00 AM). Valid dates run from 1 January 100 to 31 December 9999.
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

#include "platform/script/runtime/runtime_result.h"

namespace kestrola::script::runtime {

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

// Exclusive bounds: 31 December 99 and 1 January 10000.
constexpr double kDateBelowRange = -657435.0;
constexpr double kDateAboveRange = 2958466.0;

bool isLeapYear(int32_t year);
int32_t daysInMonth(int32_t year, int32_t month);
// Day number (0 = 30 December 1899) of a proleptic Gregorian date.
int64_t dayNumber(int32_t year, int32_t month, int32_t day);
CivilDate civilDate(int64_t dayNumber);

// Seconds on one continuous time line (0 = 30 December 1899, midnight),
// the time rounded to the nearest second.
int64_t timelineSeconds(double date);
double dateFromTimeline(int64_t seconds);
int64_t dateDayNumber(double date);  // the calendar day a date falls on
int32_t secondOfDay(double date);

DateParts dateParts(double date);
bool isValidDate(double date);
// 1 = Sunday ... 7 = Saturday.
int32_t dayOfWeek(int64_t dayNumber);

Result<double> DateSerial(int32_t year, int32_t month, int32_t day);
Result<double> TimeSerial(int32_t hour, int32_t minute, int32_t second);
// The date from parts already known to be in range, with no carry.
double dateFromParts(const DateParts& parts);

// CDate of a number: the number itself when it is a valid date, else error 6.
Result<double> CDateFromNumber(double value);

}  // namespace kestrola::script::runtime
