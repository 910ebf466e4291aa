#include "platform/com/ole_date.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace kestrola::com {

namespace {

// Days from 1970-01-01 in the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int* year, int* month, int* day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

const int64_t kEpoch = daysFromCivil(1899, 12, 30);

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return days[month - 1];
}

bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x -= 32;
        if (y >= u'a' && y <= u'z') y -= 32;
        if (x != y) return false;
    }
    return true;
}

struct Token {
    enum Kind { Number, DateSep, TimeSep, Word } kind;
    int value = 0;
    int digits = 0;
    std::u16string_view text;
};

std::optional<std::vector<Token>> tokenize(std::u16string_view text) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c == u' ' || c == u'\t' || c == u',' || c == u'T') {
            ++i;
        } else if (c >= u'0' && c <= u'9') {
            Token t{Token::Number};
            while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
                if (t.digits++ > 6) return std::nullopt;
                t.value = t.value * 10 + (text[i++] - u'0');
            }
            tokens.push_back(t);
        } else if (c == u'/' || c == u'-' || c == u'.') {
            tokens.push_back({Token::DateSep});
            ++i;
        } else if (c == u':') {
            tokens.push_back({Token::TimeSep});
            ++i;
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
            const size_t start = i;
            while (i < text.size() &&
                   ((text[i] >= u'a' && text[i] <= u'z') || (text[i] >= u'A' && text[i] <= u'Z')))
                ++i;
            tokens.push_back({Token::Word, 0, 0, text.substr(start, i - start)});
        } else {
            return std::nullopt;
        }
    }
    return tokens;
}

int expandYear(const Token& t) {
    if (t.digits <= 2) return t.value < 30 ? 2000 + t.value : 1900 + t.value;
    return t.value;
}

}  // namespace

bool oleDateFromParts(const DateParts& p, DATE* date) {
    if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
        p.day > daysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 ||
        p.minute > 59 || p.second < 0 || p.second > 59)
        return false;
    const double days = double(daysFromCivil(p.year, unsigned(p.month), unsigned(p.day)) - kEpoch);
    const double time = (p.hour * 3600 + p.minute * 60 + p.second) / 86400.0;
    *date = days >= 0 ? days + time : days - time;
    return true;
}

bool oleDateToParts(DATE date, DateParts* parts) {
    if (!(date >= kMinOleDate && date < kMaxOleDate + 1e-9)) return false;
    double whole = std::trunc(date);
    int64_t seconds = std::llround(std::fabs(date - whole) * 86400.0);
    int64_t day = static_cast<int64_t>(whole);
    if (seconds >= 86400) {
        seconds -= 86400;
        day += 1;
    }
    civilFromDays(day + kEpoch, &parts->year, &parts->month, &parts->day);
    parts->hour = static_cast<int>(seconds / 3600);
    parts->minute = static_cast<int>(seconds / 60 % 60);
    parts->second = static_cast<int>(seconds % 60);
    return parts->year >= 100 && parts->year <= 9999;
}

std::optional<std::u16string> formatOleDate(DATE date) {
    DateParts p;
    if (!oleDateToParts(date, &p)) return std::nullopt;
    const bool onEpochDay = p.year == 1899 && p.month == 12 && p.day == 30;
    const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;
    char buffer[64];
    std::string text;
    if (!onEpochDay) {
        std::snprintf(buffer, sizeof buffer, "%d/%d/%d", p.month, p.day, p.year);
        text = buffer;
    }
    if (!midnight || onEpochDay) {
        const int hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
        std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d %s", hour12, p.minute, p.second,
                      p.hour < 12 ? "AM" : "PM");
        if (!text.empty()) text += ' ';
        text += buffer;
    }
    return std::u16string(text.begin(), text.end());
}

std::optional<DATE> parseOleDate(std::u16string_view text) {
    const auto tokens = tokenize(text);
    if (!tokens || tokens->empty()) return std::nullopt;
    const auto& t = *tokens;
    DateParts p;
    size_t i = 0;
    auto isNumber = [&](size_t k) { return k < t.size() && t[k].kind == Token::Number; };
    auto isKind = [&](size_t k, Token::Kind kind) { return k < t.size() && t[k].kind == kind; };

    bool haveDate = false;
    if (isNumber(0) && isKind(1, Token::DateSep) && isNumber(2) && isKind(3, Token::DateSep) &&
        isNumber(4)) {
        if (t[0].digits > 2) {
            p.year = t[0].value;
            p.month = t[2].value;
            p.day = t[4].value;
        } else {
            p.month = t[0].value;
            p.day = t[2].value;
            p.year = expandYear(t[4]);
        }
        haveDate = true;
        i = 5;
    }
    bool haveTime = false;
    if (isNumber(i) && isKind(i + 1, Token::TimeSep) && isNumber(i + 2)) {
        p.hour = t[i].value;
        p.minute = t[i + 2].value;
        i += 3;
        if (isKind(i, Token::TimeSep) && isNumber(i + 1)) {
            p.second = t[i + 1].value;
            i += 2;
        }
        if (i < t.size() && t[i].kind == Token::Word) {
            const bool am = equalsNoCase(t[i].text, u"AM") || equalsNoCase(t[i].text, u"A");
            const bool pm = equalsNoCase(t[i].text, u"PM") || equalsNoCase(t[i].text, u"P");
            if (!am && !pm) return std::nullopt;
            if (p.hour < 1 || p.hour > 12) return std::nullopt;
            p.hour = p.hour % 12 + (pm ? 12 : 0);
            ++i;
        }
        haveTime = true;
    }
    if (i != t.size() || (!haveDate && !haveTime)) return std::nullopt;
    DATE date;
    if (!oleDateFromParts(p, &date)) return std::nullopt;
    return date;
}

}  // namespace kestrola::com
