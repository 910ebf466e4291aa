#include "platform/script/runtime/number_format.h"

#include <cmath>
#include <optional>

#include "platform/script/runtime/number_text.h"

namespace kestrola::script::runtime {
namespace {

struct FormatOptions {
    int32_t digits = 2;
    bool leadingDigit = true;
    bool parens = false;
    bool group = true;
};

std::optional<bool> tristate(int32_t value, bool localeDefault) {
    if (value == TristateUseDefault) return localeDefault;
    if (value == TristateTrue) return true;
    if (value == TristateFalse) return false;
    return std::nullopt;
}

std::optional<FormatOptions> options(int32_t digits, int32_t leading, int32_t parens, int32_t group,
                                     bool parensByDefault) {
    if (digits < -1 || digits > 255) return std::nullopt;
    auto lead = tristate(leading, true);
    auto paren = tristate(parens, parensByDefault);
    auto grouping = tristate(group, true);
    if (!lead || !paren || !grouping) return std::nullopt;
    return FormatOptions{digits == -1 ? 2 : digits, *lead, *paren, *grouping};
}

struct FixedDigits {
    std::string whole;     // no leading zeros; empty for 0
    std::string fraction;  // exactly the requested places
    bool negative = false;
};

// |value| rounded half away from zero to `places` decimals.
FixedDigits fixedDigits(double value, int32_t places) {
    DecimalDigits d = decimalDigits(value, 15);
    FixedDigits out;
    if (d.digits == "0") {
        out.fraction.assign(static_cast<size_t>(places), '0');
        return out;
    }
    // All digits from the units place down to 10^-places.
    int64_t intDigits = static_cast<int64_t>(d.exponent) + 1;
    std::string all;
    if (intDigits <= 0) all.assign(static_cast<size_t>(-intDigits), '0');
    all += d.digits;
    int64_t wholeCount = intDigits > 0 ? intDigits : 0;
    int64_t wanted = wholeCount + places;
    if (static_cast<int64_t>(all.size()) < wanted)
        all.append(static_cast<size_t>(wanted) - all.size(), '0');
    bool up = static_cast<int64_t>(all.size()) > wanted && all[static_cast<size_t>(wanted)] >= '5';
    all.resize(static_cast<size_t>(wanted));
    if (up) {
        size_t before = all.size();
        roundUpDigits(all);
        if (all.size() > before) ++wholeCount;
    }
    out.whole = all.substr(0, static_cast<size_t>(wholeCount));
    out.fraction = all.substr(static_cast<size_t>(wholeCount));
    size_t firstNonZero = out.whole.find_first_not_of('0');
    out.whole = firstNonZero == std::string::npos ? "" : out.whole.substr(firstNonZero);
    bool isZero = out.whole.empty() && out.fraction.find_first_not_of('0') == std::string::npos;
    out.negative = d.negative && !isZero;
    return out;
}

std::string grouped(const std::string& whole) {
    std::string out;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
        out += whole[i];
    }
    return out;
}

std::string magnitudeText(const FixedDigits& f, const FormatOptions& o) {
    if (f.whole.empty() && f.fraction.empty()) return "0";
    std::string out;
    if (f.whole.empty()) {
        if (o.leadingDigit) out.push_back('0');
    } else {
        out = o.group ? grouped(f.whole) : f.whole;
    }
    if (!f.fraction.empty()) {
        out += '.';
        out += f.fraction;
    }
    return out;
}

enum class Style { Number, Currency, Percent };

Result<std::u16string> formatStyled(double value, int32_t digits, int32_t leading, int32_t parens,
                                    int32_t group, Style style) {
    auto o = options(digits, leading, parens, group, style == Style::Currency);
    if (!o) return RuntimeError::InvalidCall;
    if (!std::isfinite(value)) return RuntimeError::Overflow;
    if (style == Style::Percent) value *= 100;
    FixedDigits f = fixedDigits(value, o->digits);
    std::string body = magnitudeText(f, *o);
    if (style == Style::Currency) body.insert(body.begin(), '$');
    if (style == Style::Percent) body += '%';
    if (f.negative && o->parens) {
        body.insert(body.begin(), '(');
        body += ')';
    } else if (f.negative) {
        body.insert(body.begin(), '-');
    }
    return std::u16string(body.begin(), body.end());
}

}  // namespace

Result<std::u16string> FormatNumber(double value, int32_t digits, int32_t leadingDigit,
                                    int32_t parensForNegative, int32_t groupDigits) {
    return formatStyled(value, digits, leadingDigit, parensForNegative, groupDigits, Style::Number);
}

Result<std::u16string> FormatCurrency(double value, int32_t digits, int32_t leadingDigit,
                                      int32_t parensForNegative, int32_t groupDigits) {
    return formatStyled(value, digits, leadingDigit, parensForNegative, groupDigits,
                        Style::Currency);
}

Result<std::u16string> FormatPercent(double value, int32_t digits, int32_t leadingDigit,
                                     int32_t parensForNegative, int32_t groupDigits) {
    return formatStyled(value, digits, leadingDigit, parensForNegative, groupDigits,
                        Style::Percent);
}

}  // namespace kestrola::script::runtime
