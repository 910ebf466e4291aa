#include "platform/com/ole_date.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace kestrola::com {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 (the civil calendar over 400-year eras).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2 ? 1 : 0;
    int64_t era = floorDiv(y, 400);
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr int64_t kEpochFrom1970 = -25569;  // 1899-12-30 relative to 1970-01-01

std::u16string widen(const char* ascii) {
    return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii));
}

std::u16string formatted(const char* format, int32_t a, int32_t b, int32_t c) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return widen(buffer);
}

// ---- dates from text

struct Token {
    enum class Kind { Number, Word, Colon, Separator };
    Kind kind = Kind::Separator;
    int32_t value = 0;
    int32_t digits = 0;
    std::u16string word;  // lower case
};

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool isLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

std::optional<std::vector<Token>> tokenize(std::u16string_view text) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < text.size()) {
        char16_t c = text[i];
        Token token;
        if (isDigit(c)) {
            token.kind = Token::Kind::Number;
            while (i < text.size() && isDigit(text[i])) {
                if (++token.digits > 9) return std::nullopt;
                token.value = token.value * 10 + (text[i++] - u'0');
            }
        } else if (isLetter(c)) {
            token.kind = Token::Kind::Word;
            while (i < text.size() && isLetter(text[i])) token.word += lower(text[i++]);
        } else if (c == u':') {
            token.kind = Token::Kind::Colon;
            ++i;
        } else if (c == u'/' || c == u'-' || c == u'.' || c == u',' || c == u' ' || c == u'\t') {
            ++i;
            if (c == u' ' || c == u'\t') continue;
        } else {
            return std::nullopt;
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

bool namesThis(std::u16string_view word, const std::u16string& fullName) {
    std::u16string name = fullName;
    for (char16_t& c : name) c = lower(c);
    return word == name || (word.size() >= 3 && name.starts_with(word));
}

// 1..12 for a month name or its first letters ("sept" too).
int32_t monthFromWord(std::u16string_view word) {
    for (int32_t m = 1; m <= 12; ++m)
        if (namesThis(word, englishMonthName(m, false))) return m;
    return 0;
}

bool isDayName(std::u16string_view word) {
    for (int32_t d = 1; d <= 7; ++d)
        if (namesThis(word, englishDayName(d, false))) return true;
    return false;
}

int32_t meridiemOf(std::u16string_view word) {
    if (word == u"am" || word == u"a") return 1;
    if (word == u"pm" || word == u"p") return 2;
    return 0;
}

struct TimeOfDay {
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
};

struct ParsedText {
    std::vector<Token> numbers;  // date numbers in order
    int32_t month = 0;           // from a month name
    std::optional<TimeOfDay> time;
};

class DateTextParser {
public:
    DateTextParser(std::vector<Token> tokens, const DateForms& forms)
        : tokens_(std::move(tokens)), forms_(forms) {}

    std::optional<ParsedText> parse() {
        ParsedText out;
        while (pos_ < tokens_.size()) {
            const Token& token = tokens_[pos_];
            if (token.kind == Token::Kind::Number && startsTime(pos_)) {
                if (out.time) return std::nullopt;
                out.time = parseTime();
                if (!out.time) return std::nullopt;
            } else if (token.kind == Token::Kind::Number) {
                if (out.numbers.size() == 3) return std::nullopt;
                out.numbers.push_back(token);
                ++pos_;
            } else if (token.kind == Token::Kind::Word) {
                if (!takeWord(token.word, out)) return std::nullopt;
                ++pos_;
            } else if (token.kind == Token::Kind::Colon) {
                return std::nullopt;
            } else {
                ++pos_;
            }
        }
        return out;
    }

private:
    bool startsTime(size_t at) const {
        if (at + 1 >= tokens_.size() || tokens_[at].kind != Token::Kind::Number) return false;
        const Token& next = tokens_[at + 1];
        return next.kind == Token::Kind::Colon ||
               (next.kind == Token::Kind::Word && meridiemOf(next.word) != 0);
    }

    bool takeWord(const std::u16string& word, ParsedText& out) {
        if (int32_t month = monthFromWord(word)) {
            if (out.month != 0) return false;
            out.month = month;
            return true;
        }
        // "2025-12-19T12:00:00": the T only between a date and its time
        if (forms_.isoTimeSeparator && word == u"t" && !out.numbers.empty() && !out.time)
            return startsTime(pos_ + 1);
        return isDayName(word);
    }

    std::optional<int32_t> timeNumber() {
        if (pos_ >= tokens_.size() || tokens_[pos_].kind != Token::Kind::Number)
            return std::nullopt;
        return tokens_[pos_++].value;
    }

    bool takeColon() {
        if (pos_ >= tokens_.size() || tokens_[pos_].kind != Token::Kind::Colon) return false;
        ++pos_;
        return true;
    }

    std::optional<TimeOfDay> parseTime() {
        TimeOfDay time;
        time.hour = *timeNumber();
        if (takeColon()) {
            auto minute = timeNumber();
            if (!minute) return std::nullopt;
            time.minute = *minute;
            if (takeColon()) {
                auto second = timeNumber();
                if (!second) return std::nullopt;
                time.second = *second;
            }
        }
        int32_t meridiem = 0;
        if (pos_ < tokens_.size() && tokens_[pos_].kind == Token::Kind::Word) {
            meridiem = meridiemOf(tokens_[pos_].word);
            if (meridiem != 0) ++pos_;
        }
        if (time.minute > 59 || time.second > 59) return std::nullopt;
        if (meridiem == 0) {
            if (time.hour > 23) return std::nullopt;
        } else {
            if (time.hour < 1 || time.hour > 12) return std::nullopt;
            time.hour = time.hour % 12 + (meridiem == 2 ? 12 : 0);
        }
        return time;
    }

    std::vector<Token> tokens_;
    DateForms forms_;
    size_t pos_ = 0;
};

int32_t fullYear(const Token& token) {
    if (token.digits > 2) return token.value;
    return token.value < 30 ? 2000 + token.value : 1900 + token.value;
}

bool looksLikeYear(const Token& token) {
    return token.digits >= 3 || token.value > 31;
}

std::optional<CivilDate> checked(int32_t year, int32_t month, int32_t day) {
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > daysInMonth(year, month))
        return std::nullopt;
    return CivilDate{year, month, day};
}

std::optional<CivilDate> dateWithMonthName(const ParsedText& text, int32_t thisYear) {
    const auto& n = text.numbers;
    if (n.size() == 1) {
        if (looksLikeYear(n[0])) return checked(fullYear(n[0]), text.month, 1);
        return checked(thisYear, text.month, n[0].value);
    }
    if (n.size() == 2) {
        if (looksLikeYear(n[0])) return checked(fullYear(n[0]), text.month, n[1].value);
        return checked(fullYear(n[1]), text.month, n[0].value);
    }
    return std::nullopt;
}

std::optional<CivilDate> numericDate(const ParsedText& text, int32_t thisYear) {
    const auto& n = text.numbers;
    if (n.size() == 2) {
        if (auto d = checked(thisYear, n[0].value, n[1].value)) return d;
        if (looksLikeYear(n[1])) return checked(fullYear(n[1]), n[0].value, 1);
        return checked(thisYear, n[1].value, n[0].value);
    }
    if (n.size() == 3) {
        if (looksLikeYear(n[0])) return checked(fullYear(n[0]), n[1].value, n[2].value);
        if (auto d = checked(fullYear(n[2]), n[0].value, n[1].value)) return d;
        return checked(fullYear(n[2]), n[1].value, n[0].value);
    }
    return std::nullopt;
}

}  // namespace

// ---- the calendar

bool isLeapYear(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t daysInMonth(int32_t year, int32_t month) {
    static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

int64_t dayNumber(int32_t year, int32_t month, int32_t day) {
    return daysFromCivil(year, month, day) - kEpochFrom1970;
}

CivilDate civilDate(int64_t number) {
    int64_t z = number + kEpochFrom1970 + 719468;
    int64_t era = floorDiv(z, 146097);
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp + (mp < 10 ? 3 : -9);
    int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return {static_cast<int32_t>(y), static_cast<int32_t>(m), static_cast<int32_t>(d)};
}

int32_t dayOfWeek(int64_t number) {
    // day 0 (30 December 1899) was a Saturday
    int64_t offset = (number + 6) % 7;
    if (offset < 0) offset += 7;
    return static_cast<int32_t>(offset) + 1;
}

int64_t timelineSeconds(DATE date) {
    // keeps a stray non-date from undefined conversions; valid dates are far inside
    if (!(std::fabs(date) < 1e9)) date = 0;
    double whole = std::trunc(date);
    double fraction = std::fabs(date - whole);
    return static_cast<int64_t>(whole) * kSecondsPerDay +
           static_cast<int64_t>(std::llround(fraction * kSecondsPerDay));
}

DATE dateFromTimeline(int64_t seconds) {
    int64_t day = floorDiv(seconds, kSecondsPerDay);
    double fraction = static_cast<double>(seconds - day * kSecondsPerDay) / kSecondsPerDay;
    return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

int64_t dateDayNumber(DATE date) {
    return floorDiv(timelineSeconds(date), kSecondsPerDay);
}

int32_t secondOfDay(DATE date) {
    int64_t seconds = timelineSeconds(date);
    return static_cast<int32_t>(seconds - floorDiv(seconds, kSecondsPerDay) * kSecondsPerDay);
}

bool isValidDate(DATE date) {
    return date > kDateBelowRange && date < kDateAboveRange;
}

DateParts dateParts(DATE date) {
    DateParts parts;
    parts.date = civilDate(dateDayNumber(date));
    int32_t s = secondOfDay(date);
    parts.hour = s / 3600;
    parts.minute = s / 60 % 60;
    parts.second = s % 60;
    return parts;
}

DATE dateFromParts(const DateParts& parts) {
    int64_t number = dayNumber(parts.date.year, parts.date.month, parts.date.day);
    return dateFromTimeline(number * kSecondsPerDay + parts.hour * 3600 + parts.minute * 60 +
                            parts.second);
}

bool oleDateFromParts(const DateParts& p, DATE* date) {
    if (!checked(p.date.year, p.date.month, p.date.day) || p.hour < 0 || p.hour > 23 ||
        p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59)
        return false;
    *date = dateFromParts(p);
    return true;
}

bool oleDateToParts(DATE date, DateParts* parts) {
    if (!isValidDate(date)) return false;
    *parts = dateParts(date);
    // the last second of 9999 may round into the year after
    return parts->date.year >= 100 && parts->date.year <= 9999;
}

// ---- names and text

std::u16string englishDayName(int32_t dayOfWeekNumber, bool abbreviate) {
    static constexpr std::u16string_view kNames[] = {
        u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
    std::u16string_view name = kNames[(dayOfWeekNumber - 1) % 7];
    return std::u16string(abbreviate ? name.substr(0, 3) : name);
}

std::u16string englishMonthName(int32_t month, bool abbreviate) {
    static constexpr std::u16string_view kNames[] = {
        u"January", u"February", u"March",     u"April",   u"May",      u"June",
        u"July",    u"August",   u"September", u"October", u"November", u"December"};
    std::u16string_view name = kNames[(month - 1) % 12];
    return std::u16string(abbreviate ? name.substr(0, 3) : name);
}

std::u16string shortDateText(DATE date) {
    CivilDate d = dateParts(date).date;
    return formatted("%d/%d/%04d", d.month, d.day, d.year);
}

std::u16string longDateText(DATE date) {
    CivilDate d = dateParts(date).date;
    std::u16string out = englishDayName(dayOfWeek(dateDayNumber(date)), false) + u", ";
    out += englishMonthName(d.month, false);
    out += formatted(" %d, %04d", d.day, d.year, 0);
    return out;
}

std::u16string longTimeText(DATE date) {
    DateParts p = dateParts(date);
    int32_t hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    return formatted("%d:%02d:%02d", hour12, p.minute, p.second) + (p.hour < 12 ? u" AM" : u" PM");
}

std::u16string shortTimeText(DATE date) {
    DateParts p = dateParts(date);
    return formatted("%02d:%02d", p.hour, p.minute, 0);
}

std::u16string dateText(DATE date) {
    if (dateDayNumber(date) == 0) return longTimeText(date);
    if (secondOfDay(date) == 0) return shortDateText(date);
    return shortDateText(date) + u" " + longTimeText(date);
}

std::optional<std::u16string> formatOleDate(DATE date) {
    DateParts parts;
    if (!oleDateToParts(date, &parts)) return std::nullopt;
    return dateText(date);
}

std::optional<DATE> parseDateText(std::u16string_view text, const DateForms& forms,
                                  int32_t currentYear) {
    auto tokens = tokenize(text);
    if (!tokens) return std::nullopt;
    auto parsed = DateTextParser(std::move(*tokens), forms).parse();
    if (!parsed) return std::nullopt;
    if (parsed->numbers.empty() && parsed->month == 0 && !parsed->time) return std::nullopt;
    DateParts parts;
    if (!parsed->numbers.empty() || parsed->month != 0) {
        auto date = parsed->month != 0 ? dateWithMonthName(*parsed, currentYear)
                                       : numericDate(*parsed, currentYear);
        if (!date) return std::nullopt;
        parts.date = *date;
    }
    if (parsed->time) {
        parts.hour = parsed->time->hour;
        parts.minute = parsed->time->minute;
        parts.second = parsed->time->second;
    }
    return dateFromParts(parts);
}

std::optional<DATE> parseOleDate(std::u16string_view text) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return parseDateText(text, kAutomationDateForms, local.tm_year + 1900);
}

}  // namespace kestrola::com
