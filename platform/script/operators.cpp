#include "platform/script/operators.h"

#include <cmath>
#include <limits>
#include <vector>

#include "platform/script/convert.h"
#include "platform/script/script_error.h"

namespace kestrola::script {
namespace {

// An operand as the operators see it: what a reference points at, and for an
// object the value of its default member.
class Operand {
public:
    explicit Operand(const Value& in) : raw_(in.target()) {
        if (raw_.isObject()) held_ = defaultValueOf(raw_);
    }
    const Value& value() const { return raw_.isObject() ? held_ : raw_; }

private:
    const Value& raw_;
    Value held_;
};

// Numeric rank of an operand already made numeric.
enum Rank { kByte, kInteger, kLong, kSingle, kDouble, kCurrency, kDate };

Rank rankOf(const Value& v) {
    switch (v.vt()) {
        case kVtByte:
            return kByte;
        case kVtInteger:
            return kInteger;
        case kVtLong:
            return kLong;
        case kVtSingle:
            return kSingle;
        case kVtCurrency:
            return kCurrency;
        case kVtDate:
            return kDate;
        default:
            return kDouble;
    }
}

int64_t asInt64(const Value& v) {
    switch (v.vt()) {
        case kVtByte:
            return v.asByte();
        case kVtInteger:
            return v.asInteger();
        case kVtLong:
            return v.asLong();
        default:
            return 0;
    }
}

Value fromInt64(int64_t r, Rank rank) {
    if (rank == kByte && r >= 0 && r <= 255) return Value::byte(uint8_t(r));
    if (rank <= kInteger && r >= -32768 && r <= 32767) return Value::integer(int16_t(r));
    if (r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())
        return Value::longInt(int32_t(r));
    return Value::dbl(double(r));
}

Value checkedDouble(double d) {
    if (!std::isfinite(d)) throw ScriptError(kErrOverflow);
    return Value::dbl(d);
}

// A Single when the wider operand is a Single and neither is a Long, as
// VBScript types its results; a Double otherwise.
Value singleOrDouble(const Value& x, const Value& y, double v) {
    const Rank rx = rankOf(x), ry = rankOf(y);
    if ((rx > ry ? rx : ry) == kSingle && rx != kLong && ry != kLong) {
        if (std::fabs(v) > std::numeric_limits<float>::max()) throw ScriptError(kErrOverflow);
        return Value::single(float(v));
    }
    return checkedDouble(v);
}

Value arithmetic(BinaryOp op, const Value& x, const Value& y) {
    Rank rx = rankOf(x), ry = rankOf(y);
    Rank r = rx > ry ? rx : ry;
    if (r <= kLong) {
        int64_t a = asInt64(x), b = asInt64(y);
        int64_t v = op == BinaryOp::Add ? a + b : op == BinaryOp::Sub ? a - b : a * b;
        return fromInt64(v, r);
    }
    if (rx == kCurrency || ry == kCurrency) {
        if ((rx == kSingle || rx == kDouble || ry == kSingle || ry == kDouble) && rx != kDate &&
            ry != kDate) {
            // a currency with a floating operand gives Double
        } else if (op != BinaryOp::Mul) {
            int64_t a = toCurrency(x), b = toCurrency(y), v;
            bool over = op == BinaryOp::Add ? __builtin_add_overflow(a, b, &v)
                                            : __builtin_sub_overflow(a, b, &v);
            if (over) throw ScriptError(kErrOverflow);
            return Value::currency(v);
        } else {
            double v = std::nearbyint(double(toCurrency(x)) * double(toCurrency(y)) / 10000.0);
            if (!(std::fabs(v) < 9.2e18)) throw ScriptError(kErrOverflow);
            return Value::currency(int64_t(v));
        }
    }
    double a = toDouble(x), b = toDouble(y);
    double v = op == BinaryOp::Add ? a + b : op == BinaryOp::Sub ? a - b : a * b;
    if (rx == kDate || ry == kDate) {
        if (op == BinaryOp::Sub && rx == kDate && ry == kDate) return checkedDouble(v);
        if (op != BinaryOp::Mul) {
            if (!(v >= -657434.0 && v < 2958466.0)) throw ScriptError(kErrOverflow);
            return Value::date(v);
        }
    }
    return singleOrDouble(x, y, v);
}

// Operands of \, Mod and the logical operators: Byte, Integer or Long.
Value toIntegral(const Value& v) {
    switch (v.vt()) {
        case kVtByte:
        case kVtInteger:
        case kVtLong:
            return v;
        case kVtBoolean:
            return Value::integer(v.asBoolean() ? -1 : 0);
        case kVtEmpty:
            return Value::integer(0);
        default:
            return Value::longInt(toLong(v));
    }
}

Value integerDivision(BinaryOp op, const Value& x, const Value& y) {
    Value a = toIntegral(toNumeric(x)), b = toIntegral(toNumeric(y));
    int64_t ia = asInt64(a), ib = asInt64(b);
    if (ib == 0) throw ScriptError(kErrDivisionByZero);
    int64_t v = op == BinaryOp::IntDiv ? ia / ib : ia % ib;
    Rank r = std::max(rankOf(a), rankOf(b));
    return fromInt64(v, r);
}

Value logical(BinaryOp op, const Value& x, const Value& y) {
    bool nx = x.isNull(), ny = y.isNull();
    if (nx || ny) {
        auto isFalse = [](const Value& v) { return !v.isNull() && toLong(v) == 0; };
        auto isTrue = [](const Value& v) { return !v.isNull() && toLong(v) == -1; };
        const Value& other = nx ? y : x;
        switch (op) {
            case BinaryOp::And:
                if (!(nx && ny) && isFalse(other))
                    return other.vt() == kVtBoolean ? Value::boolean(false) : toIntegral(other);
                return Value::null();
            case BinaryOp::Or:
                if (!(nx && ny) && isTrue(other))
                    return other.vt() == kVtBoolean ? Value::boolean(true) : toIntegral(other);
                return Value::null();
            case BinaryOp::Imp:
                if (nx && !ny && isTrue(y))
                    return y.vt() == kVtBoolean ? Value::boolean(true) : toIntegral(y);
                if (!nx && ny && isFalse(x)) return Value::boolean(true);
                return Value::null();
            default:
                return Value::null();
        }
    }
    bool boolean = x.vt() == kVtBoolean && y.vt() == kVtBoolean;
    Value a = toIntegral(toNumeric(x)), b = toIntegral(toNumeric(y));
    int32_t ia = int32_t(asInt64(a)), ib = int32_t(asInt64(b));
    int32_t v = 0;
    switch (op) {
        case BinaryOp::And:
            v = ia & ib;
            break;
        case BinaryOp::Or:
            v = ia | ib;
            break;
        case BinaryOp::Xor:
            v = ia ^ ib;
            break;
        case BinaryOp::Eqv:
            v = ~(ia ^ ib);
            break;
        case BinaryOp::Imp:
            v = ~ia | ib;
            break;
        default:
            break;
    }
    if (boolean) return Value::boolean(v != 0);
    Rank r = std::max(rankOf(a), rankOf(b));
    if (r == kByte) return Value::byte(uint8_t(v));
    if (r == kInteger) return Value::integer(int16_t(v));
    return Value::longInt(v);
}

}  // namespace

Value binaryOp(BinaryOp op, const Value& ain, const Value& bin) {
    const Operand oa(ain), ob(bin);
    const Value& a = oa.value();
    const Value& b = ob.value();
    if (op == BinaryOp::Concat) {
        if (a.isNull() && b.isNull()) return Value::null();
        std::u16string s = a.isNull() ? std::u16string() : toStr(a);
        if (!b.isNull()) s += toStr(b);
        return Value::string(std::move(s));
    }
    if (op >= BinaryOp::And) return logical(op, a, b);
    if (a.isNull() || b.isNull()) return Value::null();
    if (a.isArray() || b.isArray()) throw ScriptError(kErrTypeMismatch);
    if (op == BinaryOp::Add) {
        if (a.isString() && (b.isString() || b.isEmpty()))
            return b.isEmpty() ? a : Value::string(a.asString() + b.asString());
        if (b.isString() && a.isEmpty()) return b;
    }
    switch (op) {
        case BinaryOp::Add:
        case BinaryOp::Sub:
        case BinaryOp::Mul:
            return arithmetic(op, toNumeric(a), toNumeric(b));
        case BinaryOp::Div: {
            double x = toDouble(a), y = toDouble(b);
            if (y == 0) throw ScriptError(x == 0 ? kErrOverflow : kErrDivisionByZero);
            return singleOrDouble(toNumeric(a), toNumeric(b), x / y);
        }
        case BinaryOp::IntDiv:
        case BinaryOp::Mod:
            return integerDivision(op, a, b);
        case BinaryOp::Pow: {
            double x = toDouble(a), y = toDouble(b);
            if (x < 0 && y != std::floor(y)) throw ScriptError(kErrInvalidCall);
            if (x == 0 && y < 0) throw ScriptError(kErrDivisionByZero);
            return checkedDouble(std::pow(x, y));
        }
        default:
            throw ScriptError(kErrInternal);
    }
}

// The digits of a whole number onto a text, without a text of their own.
static void appendWhole(std::u16string& text, int32_t n) {
    char16_t digits[12];
    char16_t* end = digits + 12;
    char16_t* p = end;
    uint32_t m = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    do {
        *--p = char16_t(u'0' + m % 10);
        m /= 10;
    } while (m);
    if (n < 0) *--p = u'-';
    text.append(p, size_t(end - p));
}

void concatInto(Value& target, std::span<const Value> pieces) {
    // The common case first: the target holds its text alone and no operand is an
    // object (whose default property runs code) or an array (no text): nothing
    // can fail, so the pieces go straight onto the end of the text.
    if (std::u16string* text = target.ownText()) {
        bool plain = true;
        for (const Value& p : pieces) {
            uint16_t vt = p.target().vt();
            plain = plain && vt != kVtObject && vt < kVtArray;
        }
        if (plain) {
            for (const Value& p : pieces) {
                const Value& v = p.target();
                if (v.isString())
                    text->append(v.asString());
                else if (v.vt() == kVtInteger || v.vt() == kVtLong)
                    appendWhole(*text, v.vt() == kVtInteger ? v.asInteger() : v.asLong());
                else if (!v.isNull())
                    text->append(toStr(v));
            }
            return;
        }
    }
    // the text of each operand, or none for Null; strings are read where they are
    struct Part {
        std::u16string_view text;
        bool null;
    };
    std::vector<std::u16string> owned;
    owned.reserve(pieces.size() + 1);  // no reallocation: parts point into it
    std::vector<Part> parts;
    parts.reserve(pieces.size() + 1);
    auto add = [&](const Value& in) {
        const Value& v = in.target();
        if (v.isString()) {
            parts.push_back({v.asString(), false});
            return;
        }
        const Operand operand(v);
        const Value& plain = operand.value();
        if (plain.isNull()) {
            parts.push_back({{}, true});
            return;
        }
        owned.push_back(toStr(plain));
        parts.push_back({owned.back(), false});
    };
    // a default property met on the way runs script code, which may change the
    // target itself: then the text is read from a copy and built anew
    bool runsCode = target.isObject();
    for (const Value& p : pieces) runsCode = runsCode || p.target().isObject();
    Value head;
    if (runsCode) head = target;
    add(runsCode ? head : target);
    for (const Value& p : pieces) add(p);
    size_t length = 0;
    bool allNull = true;
    for (const Part& p : parts) {
        length += p.text.size();
        allNull = allNull && p.null;
    }
    if (allNull) {
        target = Value::null();
        return;
    }
    std::u16string joined;
    joined.reserve(length);
    for (const Part& p : parts) joined.append(p.text);
    target = Value::string(std::move(joined));
}

Value negate(const Value& in) {
    Value v = toNumeric(in);
    switch (v.vt()) {
        case kVtNull:
            return v;
        case kVtByte:
            return Value::integer(int16_t(-int(v.asByte())));
        case kVtInteger:
            return v.asInteger() == -32768 ? Value::longInt(32768)
                                           : Value::integer(int16_t(-v.asInteger()));
        case kVtLong:
            return v.asLong() == std::numeric_limits<int32_t>::min() ? Value::dbl(2147483648.0)
                                                                     : Value::longInt(-v.asLong());
        case kVtSingle:
            return Value::single(-v.asSingle());
        case kVtCurrency:
            return Value::currency(-v.asCurrency());
        case kVtDate:
            return Value::date(-v.asDate());
        default:
            return Value::dbl(-v.asDouble());
    }
}

Value logicalNot(const Value& in) {
    const Operand operand(in);
    const Value& v = operand.value();
    if (v.isNull()) return v;
    if (v.vt() == kVtBoolean) return Value::boolean(!v.asBoolean());
    if (v.vt() == kVtByte) return Value::byte(uint8_t(~v.asByte()));
    if (v.vt() == kVtInteger || v.isEmpty())
        return Value::integer(int16_t(~(v.isEmpty() ? 0 : v.asInteger())));
    if (v.isString()) {
        double d;
        if (!parseNumber(v.asString(), d)) {
            if (equalsNoCase(v.asString(), u"true")) return Value::boolean(false);
            if (equalsNoCase(v.asString(), u"false")) return Value::boolean(true);
        }
    }
    return Value::longInt(~toLong(v));
}

static int sign(double d) {
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

static int compareStrings(const std::u16string& a, const std::u16string& b, bool text) {
    if (!text) {
        int c = a.compare(b);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    int c = toLower(a).compare(toLower(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int compareValues(const Value& ain, const Value& bin, int hints, bool text) {
    const Operand oa(ain), ob(bin);
    const Value& a = oa.value();
    const Value& b = ob.value();
    if (a.isNull() || b.isNull()) return kCompareNull;
    if (a.isArray() || b.isArray() || a.vt() == kVtError || b.vt() == kVtError)
        throw ScriptError(kErrTypeMismatch);
    bool as = a.isString(), bs = b.isString();
    if (as && bs) return compareStrings(a.asString(), b.asString(), text);
    if (as || bs) {
        const Value& other = as ? b : a;
        const std::u16string& s = as ? a.asString() : b.asString();
        int flip = as ? 1 : -1;  // result is for (string ? other)
        if (other.isEmpty()) return flip * compareStrings(s, std::u16string(), text);
        bool otherLiteral = as ? (hints & kRightNumberLiteral) : (hints & kLeftNumberLiteral);
        bool stringLiteral = as ? (hints & kLeftStringLiteral) : (hints & kRightStringLiteral);
        if (otherLiteral) {
            double d;
            if (!parseNumber(s, d)) throw ScriptError(kErrTypeMismatch);
            return flip * sign(d - toDouble(other));
        }
        if (stringLiteral) return flip * compareStrings(s, toStr(other), text);
        return flip;  // a string is greater than any number
    }
    if (a.vt() <= kVtLong && b.vt() <= kVtLong && a.vt() != kVtNull && b.vt() != kVtNull) {
        int32_t x = a.isEmpty() ? 0 : a.vt() == kVtInteger ? a.asInteger() : a.asLong();
        int32_t y = b.isEmpty() ? 0 : b.vt() == kVtInteger ? b.asInteger() : b.asLong();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.vt() == kVtCurrency && b.vt() == kVtCurrency)
        return a.asCurrency() < b.asCurrency() ? -1 : a.asCurrency() > b.asCurrency() ? 1 : 0;
    double x = toDouble(a), y = toDouble(b);
    if (a.vt() == kVtSingle || b.vt() == kVtSingle) {
        if (a.vt() != kVtDouble && b.vt() != kVtDouble) {
            x = float(x);
            y = float(y);
        }
    }
    return x < y ? -1 : x > y ? 1 : 0;
}

Value compareOp(CompareOp op, const Value& a, const Value& b, int hints) {
    int c = compareValues(a, b, hints);
    if (c == kCompareNull) return Value::null();
    bool r = false;
    switch (op) {
        case CompareOp::Eq:
            r = c == 0;
            break;
        case CompareOp::Ne:
            r = c != 0;
            break;
        case CompareOp::Lt:
            r = c < 0;
            break;
        case CompareOp::Le:
            r = c <= 0;
            break;
        case CompareOp::Gt:
            r = c > 0;
            break;
        case CompareOp::Ge:
            r = c >= 0;
            break;
    }
    return Value::boolean(r);
}

bool sameObject(const Value& ain, const Value& bin) {
    const Value& a = ain.target();
    const Value& b = bin.target();
    if (!a.isObject() || !b.isObject()) throw ScriptError(kErrObjectRequired);
    if (a.asObject() == b.asObject()) return true;
    if (!a.asObject() || !b.asObject()) return false;
    return a.asObject()->identity() == b.asObject()->identity();
}

}  // namespace kestrola::script
