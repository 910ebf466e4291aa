' Dates and their formatting: the parts, serial dates with carries, DateAdd,
' DateDiff and DatePart with their intervals, names and the Format functions.
d = #3/4/2021 13:05:09#
WScript.Echo Year(d), Month(d), Day(d), Hour(d), Minute(d), Second(d), Weekday(d), Weekday(d, vbMonday)
WScript.Echo d, DateValue(d), TimeValue(d), DateValue("March 4, 2021"), TimeValue("1:05:09 PM")
WScript.Echo DateSerial(2021, 3, 4), DateSerial(2021, 13, 1), DateSerial(2021, 3, 0), DateSerial(2021, 1, -1), DateSerial(99, 1, 1)
WScript.Echo TimeSerial(13, 5, 9), TimeSerial(12, -15, 0), TimeSerial(0, 90, 0), TimeSerial(25, 0, 0)
WScript.Echo DateAdd("m", 1, #1/31/2021#), DateAdd("yyyy", 1, #2/29/2020#), DateAdd("d", -1, #3/1/2021#), DateAdd("h", 36, #1/1/2021#)
WScript.Echo DateAdd("q", 1, #11/15/2021#), DateAdd("ww", 2, #1/1/2021#), DateAdd("n", 90, #1/1/2021#), DateAdd("s", 61, #1/1/2021#)
WScript.Echo DateDiff("d", #1/1/2021#, #3/1/2021#), DateDiff("m", #1/31/2021#, #2/1/2021#), DateDiff("yyyy", #12/31/2020#, #1/1/2021#), DateDiff("h", #1/1/2021#, #1/2/2021 6:00#)
WScript.Echo DateDiff("ww", #1/1/2021#, #1/31/2021#), DateDiff("w", #1/1/2021#, #1/31/2021#), DateDiff("d", #3/1/2021#, #1/1/2021#), DateDiff("q", #1/1/2021#, #12/31/2021#)
WScript.Echo DatePart("q", d), DatePart("y", d), DatePart("ww", d), DatePart("w", d), DatePart("yyyy", d), DatePart("h", d)
WScript.Echo MonthName(3), MonthName(3, True), WeekdayName(1), WeekdayName(1, True), WeekdayName(1, False, vbMonday)
WScript.Echo FormatDateTime(d, vbGeneralDate), FormatDateTime(d, vbShortDate), FormatDateTime(d, vbShortTime), FormatDateTime(d, vbLongTime)
WScript.Echo FormatDateTime(d, vbLongDate)
WScript.Echo FormatNumber(1234.567), FormatNumber(1234.567, 1), FormatNumber(0.5, 0), FormatNumber(-1234.5, 2, , vbTrue), FormatNumber(0.25, 2, vbFalse)
WScript.Echo FormatNumber(1234567, 0, , , vbFalse), FormatCurrency(1234.5), FormatCurrency(-3), FormatPercent(0.256), FormatPercent(0.256, 0)
WScript.Echo #12/31/1899#, CDbl(#12/31/1899#), CDbl(#12/30/1899 6:00 AM#), #1/1/100#, #12/31/9999#
WScript.Echo IsDate(Date), TypeName(Now), TypeName(Time), Now >= Date, Timer >= 0, TypeName(Timer)
On Error Resume Next
x = DateSerial(10000, 1, 1)
WScript.Echo Err.Number
Err.Clear
x = DateAdd("x", 1, d)
WScript.Echo Err.Number
Err.Clear
x = MonthName(13)
WScript.Echo Err.Number
