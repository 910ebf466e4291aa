/*
 * Turns calendar dates, clock times and English date text into serials and back. The two helpers
 * at the top count Gregorian days from 1 January 1970, and kEpoch shifts that count to the
 * serial's own day zero. Building a date and splitting a serial both pass through them, so the two
 * must stay exact inverses. parseDate cuts text into tokens, sorts the numbers into date and time
 * parts, and proves its date by splitting the serial again.
 */
#include "platform/script/date_time.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kestrola::script {
namespace {

// Years run from March here, so a leap day is the last day of its year, and eras of 400 years have
// a constant 146097 days. 1 January 1970 counts as month 10 of 1969: day 306 of that year, day
// 135080 of era 4, and 584388 + 135080 - 719468 = 0.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The divisions take the leap days out before the division by 365. The last day of an era,
    // 146096, gives (146096 - 100 + 4 - 1) / 365 = 399; without the final term it would give 400,
    // a year past the era.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2));
}

const int64_t kEpoch = daysFromCivil(1899, 12, 30);

const char* const kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                               "july",    "august",   "september", "october", "november", "december"};

}  // namespace

std::optional<double> serialFromDate(int year, int month, int day) {
    if (year >= 0 && year < 30) year += 2000;
    else if (year >= 30 && year < 100) year += 1900;
    int64_t y = year + (month - 1) / 12;
    int64_t m = (month - 1) % 12;
    // C++ division truncates toward zero, so month 0 leaves a remainder of -1, which becomes
    // December of the year before.
    if (m < 0) {
        m += 12;
        --y;
    }
    int64_t days = daysFromCivil(y, m + 1, 1) - kEpoch + (day - 1);
    int cy, cm, cd;
    // The year limit applies after the roll-over: day 32 of December 9999 is refused although the
    // year passed in was in range.
    civilFromDays(days + kEpoch, cy, cm, cd);
    if (cy < 100 || cy > 9999) return std::nullopt;
    return double(days);
}

double serialFromTime(int hour, int minute, int second) {
    return (double(hour) * 3600 + double(minute) * 60 + second) / 86400.0;
}

double joinDateTime(double date, double time) {
    return date < 0 ? date - time : date + time;
}

DateParts splitSerial(double serial) {
    DateParts p;
    double days = std::trunc(serial);
    double frac = std::fabs(serial - days);
    int64_t secs = int64_t(std::llround(frac * 86400.0));
    // Rounding to whole seconds can reach a full day: 1.999999 gives 86399.91, rounded to 86400,
    // and becomes day 2 at 0:00:00 instead of hour 24.
    if (secs >= 86400) {
        secs -= 86400;
        days += serial < 0 ? -1 : 1;
    }
    civilFromDays(int64_t(days) + kEpoch, p.year, p.month, p.day);
    p.hour = int(secs / 3600);
    p.minute = int(secs / 60 % 60);
    p.second = int(secs % 60);
    int64_t z = int64_t(days) + kEpoch;  // 1970-01-01 was a Thursday
    // Adding 7 keeps the remainder from going negative before 1970: z = -1 gives (-1 + 7 + 4) % 7
    // + 1 = 4, a Wednesday.
    p.weekday = int(((z % 7) + 7 + 4) % 7) + 1;
    return p;
}

std::u16string formatDate(double serial) {
    DateParts p = splitSerial(serial);
    char buf[64];
    std::string out;
    // Serial 0 without a time still prints 12/30/1899, so the text never comes out empty, while
    // 0.75 prints 6:00:00 PM with no date.
    bool hasDate = std::trunc(serial) != 0;
    bool hasTime = p.hour || p.minute || p.second;
    if (hasDate || !hasTime) {
        std::snprintf(buf, sizeof buf, "%d/%d/%d", p.month, p.day, p.year);
        out = buf;
    }
    if (hasTime) {
        int h12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
        std::snprintf(buf, sizeof buf, "%s%d:%02d:%02d %s", out.empty() ? "" : " ", h12, p.minute,
                      p.second, p.hour < 12 ? "AM" : "PM");
        out += buf;
    }
    return std::u16string(out.begin(), out.end());
}

namespace {

struct Token {
    enum Kind { Number, Word, Sep } kind;
    std::string text;
    char sep = 0;
};

std::vector<Token> tokenize(std::u16string_view text, bool& ok) {
    std::vector<Token> out;
    ok = true;
    size_t i = 0;
    while (i < text.size()) {
        char16_t c = text[i];
        if (c == ' ' || c == '\t' || c == ',') {
            ++i;
            continue;
        }
        if (c >= '0' && c <= '9') {
            std::string t;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') t += char(text[i++]);
            out.push_back({Token::Number, t});
        } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
            std::string t;
            while (i < text.size() && ((text[i] | 0x20) >= 'a' && (text[i] | 0x20) <= 'z'))
                t += char(std::tolower(int(text[i++])));
            out.push_back({Token::Word, t});
        } else if (c == '/' || c == '-' || c == ':' || c == '.') {
            out.push_back({Token::Sep, {}, char(c)});
            ++i;
        } else {
            ok = false;
            return out;
        }
    }
    return out;
}

// Three letters are the least that tells june from july. "sept" gives 9; "maybe" gives 0, because
// it is longer than the name it begins like.
int monthFromWord(const std::string& w) {
    if (w.size() < 3) return 0;
    for (int m = 0; m < 12; ++m)
        if (std::string(kMonths[m]).compare(0, w.size(), w) == 0) return m + 1;
    return 0;
}

}  // namespace

std::optional<double> parseDate(std::u16string_view text) {
    bool ok;
    std::vector<Token> toks = tokenize(text, ok);
    if (!ok || toks.empty()) return std::nullopt;
    std::vector<int> dateNums;
    int monthWord = 0;
    std::vector<int> timeNums;
    int ampm = 0;
    bool iso = false;
    for (size_t i = 0; i < toks.size(); ++i) {
        const Token& t = toks[i];
        if (t.kind == Token::Word) {
            if (t.text == "am" || t.text == "a") ampm = 1;
            else if (t.text == "pm" || t.text == "p") ampm = 2;
            else if (int m = monthFromWord(t.text)) monthWord = m;
            else return std::nullopt;
        } else if (t.kind == Token::Number) {
            // A colon on either side marks a clock part, so 10:30:15 puts three numbers into
            // timeNums.
            bool isTime = (i + 1 < toks.size() && toks[i + 1].kind == Token::Sep &&
                           toks[i + 1].sep == ':') ||
                          (i > 0 && toks[i - 1].kind == Token::Sep && toks[i - 1].sep == ':');
            if (isTime) timeNums.push_back(std::stoi(t.text));
            else {
                // Four digits followed by a hyphen at the start mean year first; 1-2-2026 still
                // reads month first.
                if (dateNums.empty() && t.text.size() == 4 && i + 1 < toks.size() &&
                    toks[i + 1].kind == Token::Sep && toks[i + 1].sep == '-')
                    iso = true;
                if (t.text.size() > 6) return std::nullopt;
                dateNums.push_back(std::stoi(t.text));
            }
        }
    }
    if (timeNums.size() > 3 || dateNums.size() > 3) return std::nullopt;
    // With no colon in the text, the last plain number is the hour: "January 2 2026 10 PM" leaves
    // 2 and 2026 for the date.
    if (ampm && timeNums.empty() && !dateNums.empty()) {
        // "10 PM"
        timeNums.push_back(dateNums.back());
        dateNums.pop_back();
    }
    double date = 0;
    if (!dateNums.empty() || monthWord) {
        int y, m, d;
        if (monthWord) {
            if (dateNums.empty() || dateNums.size() > 2) return std::nullopt;
            m = monthWord;
            // The word's position is not kept, so "January 2, 2026" and "2 January 2026" read
            // alike: day, then year.
            d = dateNums[0];
            y = dateNums.size() == 2 ? dateNums[1] : splitSerial(0).year;
            if (dateNums.size() == 1) return std::nullopt;
        } else if (dateNums.size() == 3) {
            if (iso) {
                y = dateNums[0];
                m = dateNums[1];
                d = dateNums[2];
            } else {
                m = dateNums[0];
                d = dateNums[1];
                y = dateNums[2];
                // 31/1/2026 cannot be month first, so it is read as 31 January.
                if (m > 12 && d <= 12) std::swap(m, d);
            }
        } else {
            return std::nullopt;
        }
        // Month 13 has to be refused here: serialFromDate would roll it into January with the same
        // day, and the check below would pass it.
        if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
        auto s = serialFromDate(y, m, d);
        if (!s) return std::nullopt;
        // 30 February 2026 rolls over to 2 March; the changed day gives it away.
        DateParts check = splitSerial(*s);
        if (check.day != d) return std::nullopt;
        date = *s;
    }
    double time = 0;
    if (!timeNums.empty()) {
        int h = timeNums[0];
        int mi = timeNums.size() > 1 ? timeNums[1] : 0;
        int se = timeNums.size() > 2 ? timeNums[2] : 0;
        if (ampm) {
            if (h < 1 || h > 12) return std::nullopt;
            // 12 AM is hour 0 and 12 PM stays 12; 3 PM becomes 15.
            if (ampm == 1 && h == 12) h = 0;
            if (ampm == 2 && h != 12) h += 12;
        }
        if (h > 23 || mi > 59 || se > 59) return std::nullopt;
        time = serialFromTime(h, mi, se);
    }
    return joinDateTime(date, time);
}

}  // namespace kestrola::script
