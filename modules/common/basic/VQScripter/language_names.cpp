/*
 * Finds the proper spelling of a built-in function or constant name from a name in any letter
 * case. The spellings stand once, in a constant array, and a hash map built from it on the first
 * lookup is keyed by their lower-case form. Each lookup lowers the asked name the same way, so
 * "MSGBOX" and "msgbox" both arrive at "MsgBox". A new name needs only a new array entry.
 */
#include "language_names.h"

#include <string>
#include <unordered_map>

#include "platform/os/case_compare.h"

namespace {

// clang-format off
constexpr const char16_t* kSpellings[] = {
    // Functions (and the statements and objects the engine binds as such).
    u"Abs", u"Array", u"Asc", u"AscB", u"AscW", u"Atn", u"CBool", u"CByte", u"CCur", u"CDate",
    u"CDbl", u"Chr", u"ChrB", u"ChrW", u"CInt", u"CLng", u"Cos", u"CreateObject", u"CSng",
    u"CStr", u"Date", u"DateAdd", u"DateDiff", u"DatePart", u"DateSerial", u"DateValue", u"Day",
    u"Err", u"Escape", u"Eval", u"Execute", u"ExecuteGlobal", u"Exp", u"Filter", u"Fix",
    u"FormatCurrency", u"FormatDateTime", u"FormatNumber", u"FormatPercent", u"GetLocale",
    u"GetObject", u"GetRef", u"Hex", u"Hour", u"InputBox", u"InStr", u"InStrRev", u"Int",
    u"IsArray", u"IsDate", u"IsEmpty", u"IsNull", u"IsNumeric", u"IsObject", u"Join", u"LBound",
    u"LCase", u"Left", u"Len", u"Log", u"LTrim", u"Mid", u"Minute", u"Month", u"MonthName",
    u"MsgBox", u"Now", u"Oct", u"Randomize", u"Replace", u"RGB", u"Right", u"Rnd", u"Round",
    u"RTrim", u"ScriptEngine", u"ScriptEngineBuildVersion", u"ScriptEngineMajorVersion",
    u"ScriptEngineMinorVersion", u"Second", u"SetLocale", u"Sgn", u"Sin", u"Space", u"Split",
    u"Sqr", u"StrComp", u"String", u"StrReverse", u"Tan", u"Time", u"Timer", u"TimeSerial",
    u"TimeValue", u"Trim", u"TypeName", u"UBound", u"UCase", u"Unescape", u"VarType", u"Weekday",
    u"WeekdayName", u"Year",
    // Constants.
    u"vbCr", u"vbCrLf", u"vbFormFeed", u"vbLf", u"vbNewLine", u"vbNullChar", u"vbTab",
    u"vbVerticalTab", u"vbNullString", u"vbAbort", u"vbAbortRetryIgnore", u"vbApplicationModal",
    u"vbArray", u"vbBinaryCompare", u"vbBlack", u"vbBlue", u"vbBoolean", u"vbByte", u"vbCancel",
    u"vbCritical", u"vbCurrency", u"vbCyan", u"vbDataObject", u"vbDate", u"vbDecimal",
    u"vbDefaultButton1", u"vbDefaultButton2", u"vbDefaultButton3", u"vbDefaultButton4",
    u"vbDouble", u"vbEmpty", u"vbError", u"vbExclamation", u"vbFalse", u"vbFirstFourDays",
    u"vbFirstFullWeek", u"vbFirstJan1", u"vbFriday", u"vbGeneralDate", u"vbGreen", u"vbIgnore",
    u"vbInformation", u"vbInteger", u"vbLong", u"vbLongDate", u"vbLongTime", u"vbMagenta",
    u"vbMonday", u"vbNo", u"vbNull", u"vbObject", u"vbObjectError", u"vbOK", u"vbOKCancel",
    u"vbOKOnly", u"vbQuestion", u"vbRed", u"vbRetry", u"vbRetryCancel", u"vbSaturday",
    u"vbShortDate", u"vbShortTime", u"vbSingle", u"vbString", u"vbSunday", u"vbSystemModal",
    u"vbTextCompare", u"vbThursday", u"vbTrue", u"vbTuesday", u"vbUseDefault", u"vbUseSystem",
    u"vbUseSystemDayOfWeek", u"vbVariant", u"vbWednesday", u"vbWhite", u"vbYellow", u"vbYes",
    u"vbYesNo", u"vbYesNoCancel",
};
// clang-format on

const std::unordered_map<std::u16string, const char16_t*>& SpellingsByLowerCase() {
    // The static local is filled by the first caller. The language makes other threads wait for
    // that to finish, and the map is only read afterwards, so lookups need no lock.
    static const auto table = [] {
        std::unordered_map<std::u16string, const char16_t*> map;
        // The map's values point at the string literals themselves, not at copies. If two entries
        // differed only in case, emplace would keep the first.
        for (const char16_t* spelling : kSpellings)
            map.emplace(kestrola::os::toLowerAscii(spelling), spelling);
        return map;
    }();
    return table;
}

}  // namespace

// The result points at a literal that lives as long as the program: callers may keep it and must
// not free it.
const char16_t* LanguageSpelling(std::u16string_view name) {
    const auto& table = SpellingsByLowerCase();
    // Both sides have to be lowered by the same function, or a listed name would be missed.
    const auto found = table.find(kestrola::os::toLowerAscii(name));
    return found == table.end() ? nullptr : found->second;
}
