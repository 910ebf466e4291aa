#include "platform/script/runtime/math_functions.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/script/runtime/number_text.h"

namespace kestrola::script::runtime {

double Int(double x) {
    return std::floor(x);
}

double Fix(double x) {
    return std::trunc(x);
}

Result<double> Round(double x, int32_t digits) {
    if (digits < 0) return RuntimeError::InvalidCall;
    if (!std::isfinite(x) || x == 0) return x;
    DecimalDigits d = decimalDigits(x, 15);
    // Significant digits that lie before the rounding place.
    int64_t kept = static_cast<int64_t>(d.exponent) + 1 + digits;
    if (kept >= static_cast<int64_t>(d.digits.size())) return x;
    if (kept < 0) return 0.0;
    std::string head = d.digits.substr(0, static_cast<size_t>(kept));
    std::string tail = d.digits.substr(static_cast<size_t>(kept));
    // Trailing zeros were stripped, so a lone "5" is an exact half.
    bool half = tail == "5";
    bool lastOdd = !head.empty() && (head.back() - '0') % 2 == 1;
    bool up = tail[0] > '5' || (tail[0] == '5' && !half) || (half && lastOdd);
    double value = 0;
    if (head.empty()) {
        if (!up) return 0.0;
        value = std::strtod(("1e" + std::to_string(-digits)).c_str(), nullptr);
    } else {
        // head is a whole number of units of 10^(exponent + 1 - kept).
        int64_t scale = d.exponent + 1 - kept;
        if (up) roundUpDigits(head);
        value = std::strtod((head + "e" + std::to_string(scale)).c_str(), nullptr);
    }
    return d.negative ? -value : value;
}

double Abs(double x) {
    return std::fabs(x);
}

int32_t Sgn(double x) {
    return x > 0 ? 1 : (x < 0 ? -1 : 0);
}

Result<double> Sqr(double x) {
    if (x < 0) return RuntimeError::InvalidCall;
    return std::sqrt(x);
}

Result<double> Exp(double x) {
    double value = std::exp(x);
    if (std::isinf(value)) return RuntimeError::Overflow;
    return value;
}

Result<double> Log(double x) {
    if (!(x > 0)) return RuntimeError::InvalidCall;
    return std::log(x);
}

double Sin(double x) {
    return std::sin(x);
}
double Cos(double x) {
    return std::cos(x);
}
double Tan(double x) {
    return std::tan(x);
}
double Atn(double x) {
    return std::atan(x);
}

}  // namespace kestrola::script::runtime
