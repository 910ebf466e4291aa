#include <gtest/gtest.h>

#include <cmath>

#include "platform/com/bstr.h"
#include "platform/script/runtime/date_calendar.h"
#include "platform/script/runtime/date_functions.h"
#include "platform/script/runtime/date_text.h"
#include "platform/script/runtime/tests/two_readers.h"

namespace kestrola::script::runtime {
namespace {

double at(int32_t y, int32_t m, int32_t d, int32_t h = 0, int32_t n = 0, int32_t s = 0) {
    DateParts parts{{y, m, d}, h, n, s};
    return dateFromParts(parts);
}

constexpr double kDec19 = 46375;  // 19 December 2026, a Saturday

TEST(DateCalendar, DayNumbersMatchTheAutomationEpoch) {
    EXPECT_EQ(dayNumber(1899, 12, 30), 0);
    EXPECT_EQ(dayNumber(2026, 12, 19), 46375);
    EXPECT_EQ(dayNumber(100, 1, 1), -657434);
    EXPECT_EQ(dayNumber(9999, 12, 31), 2958465);
    EXPECT_EQ(dayNumber(1800, 1, 1), -36522);
    for (int64_t day : {-657434LL, -36522LL, -1LL, 0LL, 60LL, 46375LL, 2958465LL}) {
        CivilDate c = civilDate(day);
        EXPECT_EQ(dayNumber(c.year, c.month, c.day), day);
    }
    EXPECT_EQ(dayOfWeek(46375), 7);
    EXPECT_EQ(dayOfWeek(-1), 6);
    EXPECT_EQ(dayOfWeek(-657434), 6);
}

TEST(DateCalendar, NegativeDatesCountTheTimeForward) {
    DateParts p = dateParts(-1.25);
    EXPECT_EQ(p.date.year, 1899);
    EXPECT_EQ(p.date.month, 12);
    EXPECT_EQ(p.date.day, 29);
    EXPECT_EQ(p.hour, 6);
    EXPECT_DOUBLE_EQ(at(1899, 12, 29, 18), -1.75);
    EXPECT_DOUBLE_EQ(at(1899, 12, 30, 12), 0.5);
    EXPECT_EQ(timelineSeconds(-0.5), 43200);
}

TEST(DateCalendar, DateSerialCarriesMonthsAndDays) {
    struct Case {
        int32_t y, m, d;
        double expected;
    } cases[] = {
        {2026, 12, 19, kDec19},         {2026, 13, 1, at(2027, 1, 1)},
        {2026, 3, 0, at(2026, 2, 28)},  {2024, 3, 0, at(2024, 2, 29)},
        {2026, 0, 1, at(2025, 12, 1)},  {2026, -13, 1, at(2024, 11, 1)},
        {2026, 1, 366, at(2027, 1, 1)}, {2026, 12, -30, at(2026, 10, 31)},
        {99, 1, 1, at(1999, 1, 1)},     {5, 1, 1, at(1905, 1, 1)},
        {100, 1, 1, -657434},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(DateSerial(c.y, c.m, c.d).value(), c.expected)
            << c.y << "/" << c.m << "/" << c.d;
    }
    EXPECT_EQ(DateSerial(10000, 1, 1).errorNumber(), 5);
    EXPECT_EQ(DateSerial(9999, 12, 32).errorNumber(), 5);
    EXPECT_EQ(DateSerial(100, 1, 0).errorNumber(), 5);
}

TEST(DateCalendar, NumbersBecomeDatesOnlyInRange) {
    EXPECT_DOUBLE_EQ(CDateFromNumber(46375.5).value(), 46375.5);
    EXPECT_DOUBLE_EQ(CDateFromNumber(-657434.5).value(), -657434.5);
    EXPECT_EQ(CDateFromNumber(2958466).errorNumber(), 6);
    EXPECT_EQ(CDateFromNumber(-657435).errorNumber(), 6);
    EXPECT_EQ(CDateFromNumber(NAN).errorNumber(), 6);
    EXPECT_EQ(DatePart(u"d", 1e12).errorNumber(), 5);
    EXPECT_EQ(DateDiff(u"d", 0, -1e12).errorNumber(), 5);
    EXPECT_EQ(Weekday(NAN).errorNumber(), 5);
}

TEST(DateCalendar, TimeSerialCarries) {
    EXPECT_DOUBLE_EQ(TimeSerial(16, 5, 6).value(), (16 * 3600 + 5 * 60 + 6) / 86400.0);
    EXPECT_DOUBLE_EQ(TimeSerial(12, -30, 0).value(), 11.5 / 24);
    EXPECT_DOUBLE_EQ(TimeSerial(0, 0, 90).value(), 90 / 86400.0);
    EXPECT_DOUBLE_EQ(TimeSerial(25, 0, 0).value(), 1 + 1 / 24.0);
    // An hour before midnight of day 0 is 11 PM on 29 December 1899.
    EXPECT_DOUBLE_EQ(TimeSerial(-1, 0, 0).value(), at(1899, 12, 29, 23));
}

TEST(DateFunctions, PartsAndWeekdays) {
    double d = at(2026, 12, 19, 16, 5, 6);
    EXPECT_EQ(Year(d), 2026);
    EXPECT_EQ(Month(d), 12);
    EXPECT_EQ(Day(d), 19);
    EXPECT_EQ(Hour(d), 16);
    EXPECT_EQ(Minute(d), 5);
    EXPECT_EQ(Second(d), 6);
    EXPECT_EQ(Weekday(d).value(), 7);
    EXPECT_EQ(Weekday(d, 2).value(), 6);
    EXPECT_EQ(Weekday(d, 7).value(), 1);
    EXPECT_EQ(Weekday(d, 0).value(), 7);
    EXPECT_EQ(Weekday(d, 8).errorNumber(), 5);
    EXPECT_EQ(Second(at(2026, 1, 1, 0, 0, 59) + 0.4 / 86400), 59);  // rounds to the second
    EXPECT_EQ(WeekdayName(1).value(), u"Sunday");
    EXPECT_EQ(WeekdayName(1, true, 2).value(), u"Mon");
    EXPECT_EQ(WeekdayName(7, false, 2).value(), u"Sunday");
    EXPECT_EQ(WeekdayName(0).errorNumber(), 5);
    EXPECT_EQ(MonthName(9).value(), u"September");
    EXPECT_EQ(MonthName(2, true).value(), u"Feb");
    EXPECT_EQ(MonthName(13).errorNumber(), 5);
}

TEST(DateFunctions, DateAddKeepsTheDayOrTakesTheMonthEnd) {
    struct Case {
        const char16_t* interval;
        int32_t number;
        double date;
        double expected;
    } cases[] = {
        {u"m", 1, at(2026, 1, 31), at(2026, 2, 28)},
        {u"m", 1, at(2024, 1, 31), at(2024, 2, 29)},
        {u"M", -1, at(2026, 3, 31, 8), at(2026, 2, 28, 8)},
        {u"yyyy", 1, at(2024, 2, 29), at(2025, 2, 28)},
        {u"yyyy", 4, at(2024, 2, 29), at(2028, 2, 29)},
        {u"q", 1, at(2026, 11, 30), at(2027, 2, 28)},
        {u"m", 14, at(2026, 12, 19), at(2028, 2, 19)},
        {u"d", -1, at(2024, 3, 1), at(2024, 2, 29)},
        {u"y", 365, at(2026, 1, 1), at(2027, 1, 1)},
        {u"w", 2, at(2026, 12, 19), at(2026, 12, 21)},
        {u"ww", 2, at(2026, 12, 19), at(2027, 1, 2)},
        {u"h", 25, at(2026, 12, 19, 4, 5, 6), at(2026, 12, 20, 5, 5, 6)},
        {u"n", -1, 0, at(1899, 12, 29, 23, 59)},
        {u"s", 86400, -1.25, 0.25},
    };
    for (const auto& c : cases) {
        auto result = DateAdd(c.interval, c.number, c.date);
        ASSERT_TRUE(result.ok());
        EXPECT_DOUBLE_EQ(result.value(), c.expected) << c.number;
    }
    EXPECT_EQ(DateAdd(u"yyyy", 1, at(9999, 12, 31)).errorNumber(), 5);
    EXPECT_EQ(DateAdd(u"d", -1, at(100, 1, 1)).errorNumber(), 5);
    EXPECT_EQ(DateAdd(u"x", 1, kDec19).errorNumber(), 5);
}

TEST(DateFunctions, DateDiffCountsBoundaries) {
    struct Case {
        const char16_t* interval;
        double d1;
        double d2;
        int32_t expected;
        int32_t firstDay = 1;
    } cases[] = {
        {u"yyyy", at(2026, 12, 31), at(2027, 1, 1), 1},
        {u"yyyy", at(2027, 1, 1), at(2026, 12, 31), -1},
        {u"q", at(2026, 3, 31), at(2026, 4, 1), 1},
        {u"m", at(2026, 1, 31), at(2026, 2, 1), 1},
        {u"m", at(2026, 1, 1), at(2026, 1, 31), 0},
        {u"d", at(2024, 2, 28), at(2024, 3, 1), 2},
        {u"d", at(2026, 2, 28), at(2026, 3, 1), 1},
        {u"d", at(2026, 1, 1, 23, 59), at(2026, 1, 2, 0, 1), 1},
        {u"y", at(2026, 1, 1), at(2025, 1, 1), -365},
        {u"w", at(2026, 12, 19), at(2026, 12, 25), 0},
        {u"w", at(2026, 12, 19), at(2026, 12, 26), 1},
        {u"w", at(2026, 12, 26), at(2026, 12, 19), -1},
        {u"ww", at(2026, 12, 19), at(2026, 12, 20), 1},
        {u"ww", at(2026, 12, 19), at(2026, 12, 20), 0, 2},
        {u"ww", at(2026, 12, 20), at(2026, 12, 19), -1},
        {u"ww", at(2026, 12, 13), at(2026, 12, 27), 2},
        {u"h", at(2026, 12, 19, 23, 59), at(2026, 12, 20), 1},
        {u"n", at(2026, 12, 19, 10, 0, 59), at(2026, 12, 19, 10, 1), 1},
        {u"s", at(2026, 12, 19, 10, 1), at(2026, 12, 19, 10, 0), -60},
        {u"h", -1.5, 0.25, 18},
        {u"d", -1.5, 0.25, 1},
    };
    for (const auto& c : cases) {
        auto result = DateDiff(c.interval, c.d1, c.d2, c.firstDay);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.value(), c.expected) << c.d1 << " " << c.d2;
    }
    EXPECT_EQ(DateDiff(u"s", at(100, 1, 1), at(9999, 12, 31)).errorNumber(), 6);
    EXPECT_EQ(DateDiff(u"yy", 0, 1).errorNumber(), 5);
    EXPECT_EQ(DateDiff(u"d", 0, 1, 9).errorNumber(), 5);
}

TEST(DateFunctions, DatePartWeekOfYear) {
    struct Case {
        double date;
        int32_t firstDay;
        int32_t firstWeek;
        int32_t expected;
    } cases[] = {
        {at(2026, 1, 1), 1, 1, 1},
        {at(2026, 1, 3), 1, 1, 1},
        {at(2026, 1, 4), 1, 1, 2},
        {at(2026, 12, 19), 1, 1, 51},
        {at(2000, 12, 31), 1, 1, 54},  // 1 January 2000 was a Saturday
        {at(2026, 12, 31), 1, 0, 53},
        // Monday weeks with four days in the new year number as the ISO weeks.
        {at(2024, 12, 31), 2, 2, 1},
        {at(2021, 1, 1), 2, 2, 53},
        {at(2027, 1, 1), 2, 2, 53},
        {at(2026, 12, 19), 2, 2, 51},
        {at(2026, 1, 1), 2, 2, 1},
        // First full week: 2026 begins on a Thursday.
        {at(2026, 1, 3), 1, 3, 52},
        {at(2026, 1, 4), 1, 3, 1},
    };
    for (const auto& c : cases) {
        auto result = DatePart(u"ww", c.date, c.firstDay, c.firstWeek);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.value(), c.expected) << c.date << " " << c.firstDay << " " << c.firstWeek;
    }
    EXPECT_EQ(DatePart(u"ww", kDec19, 1, 4).errorNumber(), 5);
}

TEST(DateFunctions, DatePartOtherIntervals) {
    double d = at(2024, 12, 31, 16, 5, 6);
    EXPECT_EQ(DatePart(u"yyyy", d).value(), 2024);
    EXPECT_EQ(DatePart(u"q", d).value(), 4);
    EXPECT_EQ(DatePart(u"m", d).value(), 12);
    EXPECT_EQ(DatePart(u"y", d).value(), 366);
    EXPECT_EQ(DatePart(u"d", d).value(), 31);
    EXPECT_EQ(DatePart(u"w", d).value(), 3);  // a Tuesday
    EXPECT_EQ(DatePart(u"w", d, 3).value(), 1);
    EXPECT_EQ(DatePart(u"h", d).value(), 16);
    EXPECT_EQ(DatePart(u"n", d).value(), 5);
    EXPECT_EQ(DatePart(u"s", d).value(), 6);
}

TEST(DateText, CStrAndFormatDateTime) {
    double d = at(2026, 12, 19, 4, 5, 6);
    EXPECT_EQ(dateText(kDec19), u"12/19/2026");
    EXPECT_EQ(dateText(d), u"12/19/2026 4:05:06 AM");
    EXPECT_EQ(dateText(at(2026, 1, 2, 16, 0, 0)), u"1/2/2026 4:00:00 PM");
    EXPECT_EQ(dateText(0.5), u"12:00:00 PM");
    EXPECT_EQ(dateText(0), u"12:00:00 AM");
    EXPECT_EQ(dateText(-1.25), u"12/29/1899 6:00:00 AM");
    EXPECT_EQ(dateText(-1), u"12/29/1899");
    EXPECT_EQ(FormatDateTime(d, 0).value(), u"12/19/2026 4:05:06 AM");
    EXPECT_EQ(FormatDateTime(d, 1).value(), u"Saturday, December 19, 2026");
    EXPECT_EQ(FormatDateTime(d, 2).value(), u"12/19/2026");
    EXPECT_EQ(FormatDateTime(d, 3).value(), u"4:05:06 AM");
    EXPECT_EQ(FormatDateTime(at(2026, 12, 19, 16, 5, 6), 4).value(), u"16:05");
    EXPECT_EQ(FormatDateTime(at(2026, 12, 19, 0, 30), 3).value(), u"12:30:00 AM");
    EXPECT_EQ(FormatDateTime(d, 5).errorNumber(), 5);
}

TEST(DateText, ParsesEnglishDatesAndTimes) {
    int32_t thisYear = Year(Now());
    struct Case {
        const char16_t* text;
        double expected;
    } cases[] = {
        {u"12/19/2026", kDec19},
        {u"12-19-2026", kDec19},
        {u"2026-12-19", kDec19},
        {u"2026/12/19", kDec19},
        {u"19/12/2026", kDec19},  // a day above 12 swaps with the month
        {u"December 19, 2026", kDec19},
        {u"Dec 19 2026", kDec19},
        {u"19 Dec 2026", kDec19},
        {u"19-dec-2026", kDec19},
        {u"Saturday, December 19, 2026", kDec19},
        {u"  12/19/26  ", kDec19},
        {u"1/1/30", at(1930, 1, 1)},
        {u"1/1/29", at(2029, 1, 1)},
        {u"12/2026", at(2026, 12, 1)},
        {u"12/19", at(thisYear, 12, 19)},
        {u"19 Dec 2026 4:05 PM", at(2026, 12, 19, 16, 5)},
        {u"12/19/2026 16:05:06", at(2026, 12, 19, 16, 5, 6)},
        {u"4:05:06 AM 12/19/2026", at(2026, 12, 19, 4, 5, 6)},
        {u"16:05:06", (16 * 3600 + 5 * 60 + 6) / 86400.0},
        {u"4 PM", 16 / 24.0},
        {u"12:00 AM", 0},
        {u"12:30pm", 12.5 / 24},
        {u"2/29/2024", at(2024, 2, 29)},
    };
    for (const auto& c : cases) {
        auto result = CDate(c.text);
        ASSERT_TRUE(result.ok()) << std::string(
            c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_DOUBLE_EQ(result.value(), c.expected);
        EXPECT_TRUE(IsDate(c.text));
    }
}

TEST(DateText, RejectsWhatIsNotADate) {
    for (const char16_t* text :
         {u"", u"hello", u"2/30/2026", u"2/29/2026", u"13/13/2026", u"25:00", u"12:60", u"13 PM",
          u"0 AM", u"1/2/3/4", u"Dec", u"12", u"1/1/10000", u"12:00:00:00", u"12/19/2026 #",
          u"Foo 19 2026", u"4:05 PM 5:06 PM"}) {
        EXPECT_EQ(CDate(text).errorNumber(), 13);
        EXPECT_FALSE(IsDate(text));
    }
}

// One reader and one writer serve CDate and CStr and the object layer's
// VariantChangeType: each row gives what either reads, and both write it back alike.
TEST(DateText, OneReaderAndWriterForEachCaller) {
    const double kNone = std::nan("");
    struct Case {
        const char16_t* text;
        double script;      // CDate
        double automation;  // VariantChangeType to VT_DATE
    } cases[] = {
        {u"12/19/2026", kDec19, kDec19},
        {u"2026-12-19", kDec19, kDec19},
        {u"December 19, 2026", kDec19, kDec19},
        {u"19 Dec 2026", kDec19, kDec19},
        {u"Saturday, December 19, 2026", kDec19, kDec19},
        {u"19/12/2026", kDec19, kDec19},
        {u"12/19/26 4:05:09 PM", at(2026, 12, 19, 16, 5, 9), at(2026, 12, 19, 16, 5, 9)},
        {u"16:05 12/19/2026", at(2026, 12, 19, 16, 5), at(2026, 12, 19, 16, 5)},
        {u"4 PM", at(1899, 12, 30, 16), at(1899, 12, 30, 16)},
        {u"2026-12-19T16:05:09", kNone, at(2026, 12, 19, 16, 5, 9)},
        {u"2/30/2026", kNone, kNone},
        {u"25:00", kNone, kNone},
        {u"soon", kNone, kNone},
        {u"", kNone, kNone},
    };
    for (const Case& c : cases) {
        testing::expectScriptReading(CDate(c.text), c.script, c.text);
        com::Variant v;
        if (!testing::expectAutomationReading(c.text, VT_DATE, c.automation, v)) continue;
        ASSERT_EQ(v.changeType(VT_BSTR), S_OK);
        EXPECT_EQ(std::u16string(com::bstrView(v.bstrVal)), dateText(c.automation))
            << testing::label(c.text);
    }
    EXPECT_EQ(dateText(at(100, 1, 1)), u"1/1/0100");
}

TEST(DateText, DateValueAndTimeValueSplitTheResult) {
    EXPECT_DOUBLE_EQ(DateValue(u"12/19/2026 4:05 PM").value(), kDec19);
    EXPECT_DOUBLE_EQ(TimeValue(u"12/19/2026 4:05 PM").value(), (16 * 60 + 5) / 1440.0);
    EXPECT_DOUBLE_EQ(DateValue(u"4:05 PM").value(), 0);
    EXPECT_EQ(TimeValue(u"nonsense").errorNumber(), 13);
}

TEST(DateFunctions, ClockFunctionsAgree) {
    double now = Now();
    double today = Date();
    EXPECT_EQ(today, std::floor(today));
    EXPECT_LE(std::fabs(now - today), 1.0);
    double t = Time();
    EXPECT_GE(t, 0.0);
    EXPECT_LT(t, 1.0);
    float timer = Timer();
    EXPECT_GE(timer, 0.0f);
    EXPECT_LT(timer, 86400.0f);
}

}  // namespace
}  // namespace kestrola::script::runtime
