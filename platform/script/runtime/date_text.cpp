#include "platform/script/runtime/date_text.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "platform/script/runtime/date_calendar.h"
#include "platform/script/runtime/date_functions.h"
#include "platform/script/runtime/text_case.h"

namespace kestrola::script::runtime {
namespace {

std::u16string widen(const char* ascii) {
    return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii));
}

// ---- text from dates ----

std::u16string formatted(const char* format, int32_t a, int32_t b, int32_t c) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return widen(buffer);
}

// ---- dates from text ----

struct Token {
    enum class Kind { Number, Word, Colon, Separator };
    Kind kind = Kind::Separator;
    int32_t value = 0;
    int32_t digits = 0;
    std::u16string word;
};

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool isLetter(char16_t c) {
    return toLowerUnit(c) != toUpperUnit(c);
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
            while (i < text.size() && isLetter(text[i])) token.word += toLowerUnit(text[i++]);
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

// 1..12 for a month name or its first three letters ("sept" too).
int32_t monthFromWord(std::u16string_view word) {
    for (int32_t m = 1; m <= 12; ++m) {
        std::u16string name = toLowerText(englishMonthName(m, false));
        if (word == name || (word.size() >= 3 && name.starts_with(word))) return m;
    }
    return 0;
}

bool isDayName(std::u16string_view word) {
    for (int32_t d = 1; d <= 7; ++d) {
        std::u16string name = toLowerText(englishDayName(d, false));
        if (word == name || (word.size() >= 3 && name.starts_with(word))) return true;
    }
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
    explicit DateTextParser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    std::optional<ParsedText> parse() {
        ParsedText out;
        while (pos_ < tokens_.size()) {
            const Token& token = tokens_[pos_];
            if (token.kind == Token::Kind::Number && startsTime()) {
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
    bool startsTime() const {
        if (pos_ + 1 >= tokens_.size()) return false;
        const Token& next = tokens_[pos_ + 1];
        return next.kind == Token::Kind::Colon ||
               (next.kind == Token::Kind::Word && meridiemOf(next.word) != 0);
    }

    bool takeWord(const std::u16string& word, ParsedText& out) {
        if (int32_t month = monthFromWord(word)) {
            if (out.month != 0) return false;
            out.month = month;
            return true;
        }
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
    size_t pos_ = 0;
};

int32_t fullYear(const Token& token) {
    if (token.digits > 2) return token.value;
    return token.value < 30 ? 2000 + token.value : 1900 + token.value;
}

bool looksLikeYear(const Token& token) {
    return token.digits >= 3 || token.value > 31;
}

bool validDay(int32_t year, int32_t month, int32_t day) {
    return year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month);
}

std::optional<CivilDate> checked(int32_t year, int32_t month, int32_t day) {
    if (!validDay(year, month, day)) return std::nullopt;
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

std::u16string shortDateText(double date) {
    CivilDate d = dateParts(date).date;
    return formatted("%d/%d/%04d", d.month, d.day, d.year);
}

std::u16string longDateText(double date) {
    CivilDate d = dateParts(date).date;
    std::u16string out = englishDayName(dayOfWeek(dateDayNumber(date)), false) + u", ";
    out += englishMonthName(d.month, false);
    out += formatted(" %d, %04d", d.day, d.year, 0);
    return out;
}

std::u16string longTimeText(double date) {
    DateParts p = dateParts(date);
    int32_t hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    return formatted("%d:%02d:%02d", hour12, p.minute, p.second) + (p.hour < 12 ? u" AM" : u" PM");
}

std::u16string shortTimeText(double date) {
    DateParts p = dateParts(date);
    return formatted("%02d:%02d", p.hour, p.minute, 0);
}

std::u16string dateText(double date) {
    int64_t day = dateDayNumber(date);
    int32_t seconds = secondOfDay(date);
    if (day == 0) return longTimeText(date);
    if (seconds == 0) return shortDateText(date);
    return shortDateText(date) + u" " + longTimeText(date);
}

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
    auto tokens = tokenize(text);
    if (!tokens) return RuntimeError::TypeMismatch;
    auto parsed = DateTextParser(std::move(*tokens)).parse();
    if (!parsed) return RuntimeError::TypeMismatch;
    if (parsed->numbers.empty() && parsed->month == 0 && !parsed->time) {
        return RuntimeError::TypeMismatch;
    }
    DateParts parts;
    if (!parsed->numbers.empty() || parsed->month != 0) {
        int32_t thisYear = Year(Now());
        auto date = parsed->month != 0 ? dateWithMonthName(*parsed, thisYear)
                                       : numericDate(*parsed, thisYear);
        if (!date) return RuntimeError::TypeMismatch;
        parts.date = *date;
    }
    if (parsed->time) {
        parts.hour = parsed->time->hour;
        parts.minute = parsed->time->minute;
        parts.second = parsed->time->second;
    }
    return dateFromParts(parts);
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
