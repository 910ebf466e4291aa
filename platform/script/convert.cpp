#include "platform/script/convert.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/script/runtime/date_text.h"
#include "platform/script/runtime/number_text.h"
#include "platform/script/script_error.h"

namespace kestrola::script {

// The unsigned loop variable avoids sign extension: byte 0xE9 becomes U+00E9, not U+FFE9.
std::u16string asciiToUtf16(std::string_view s) {
    std::u16string r;
    r.reserve(s.size());
    for (unsigned char c : s) r.push_back(c);
    return r;
}

// Lossy: each code unit from 0x80 up becomes one '?', so a surrogate pair yields two.
std::string utf16ToAscii(std::u16string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char16_t c : s) r.push_back(c < 0x80 ? char(c) : '?');
    return r;
}

// Folds ASCII and Latin-1 capitals only, independent of locale. 0xD7 is the multiplication sign,
// which adding 32 would turn into the division sign 0xF7.
static char16_t lowerChar(char16_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}

std::u16string toLower(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r) c = lowerChar(c);
    return r;
}

// Folding maps one unit to one unit, so differing lengths settle the answer early.
bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerChar(a[i]) != lowerChar(b[i])) return false;
    return true;
}

Value defaultValueOf(const Value& v) {
    const Value& t = v.target();
    if (!t.isObject()) return t;
    ScriptObject* o = t.asObject();
    if (!o) throw ScriptError(kErrObjectNotSet);
    Value r;
    o->invoke(ScriptObject::kDefaultMember, InvokeKind::PropertyGet, {}, r);
    if (r.isObject()) throw ScriptError(kErrNoSuchMember);
    return r;
}

// On failure `out` is left untouched, so read it only after a true result.
bool parseNumber(std::u16string_view text, double& out) {
    auto r = runtime::parseNumber(text);
    if (!r.ok()) return false;
    out = r.value();
    return true;
}

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t roundToLong(double d) {
    double r = std::nearbyint(d);
    // Written as a negated range test so that NaN, which fails both comparisons, also raises
    // overflow before the cast.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw ScriptError(kErrOverflow);
    return int32_t(r);
}

static double stringToDouble(const std::u16string& s) {
    double d;
    if (parseNumber(s, d)) return d;
    // The bool wrapper drops the reason for failure, so parse again to get it. A number that is
    // too large must report overflow and not be tried as a date.
    auto r = runtime::parseNumber(s);
    if (r.error() == runtime::RuntimeError::Overflow) throw ScriptError(kErrOverflow);
    auto dt = runtime::CDate(s);
    if (dt.ok()) return dt.value();
    throw ScriptError(kErrTypeMismatch);
}

double toDouble(const Value& in) {
    const Value& v = in.target();
    switch (v.vt()) {
        case kVtEmpty:
            return 0;
        case kVtInteger:
            return v.asInteger();
        case kVtLong:
            return v.asLong();
        case kVtSingle:
            return v.asSingle();
        case kVtDouble:
            return v.asDouble();
        case kVtDate:
            return v.asDate();
        case kVtCurrency:
            return double(v.asCurrency()) / 10000.0;
        case kVtBoolean:
            // True counts as -1, here and in toLong and toNumeric.
            return v.asBoolean() ? -1 : 0;
        case kVtByte:
            return v.asByte();
        case kVtString:
            return stringToDouble(v.asString());
        case kVtNull:
            throw ScriptError(kErrInvalidNull);
        case kVtObject:
            return toDouble(defaultValueOf(v));
        default:
            throw ScriptError(kErrTypeMismatch);
    }
}

float toSingle(const Value& v) {
    double d = toDouble(v);
    if (std::fabs(d) > std::numeric_limits<float>::max()) throw ScriptError(kErrOverflow);
    return float(d);
}

int32_t toLong(const Value& in) {
    const Value& v = in.target();
    switch (v.vt()) {
        case kVtInteger:
            return v.asInteger();
        case kVtLong:
            return v.asLong();
        case kVtBoolean:
            return v.asBoolean() ? -1 : 0;
        case kVtByte:
            return v.asByte();
        case kVtEmpty:
            return 0;
        default:
            return roundToLong(toDouble(v));
    }
}

// The range is checked after rounding: 32767.4 is accepted, but 32767.5 rounds to 32768 and
// overflows.
int16_t toInteger(const Value& v) {
    int32_t l = toLong(v);
    if (l < -32768 || l > 32767) throw ScriptError(kErrOverflow);
    return int16_t(l);
}

// True overflows here, since toLong gives -1 for it.
uint8_t toByte(const Value& v) {
    int32_t l = toLong(v);
    if (l < 0 || l > 255) throw ScriptError(kErrOverflow);
    return uint8_t(l);
}

// Currency is an integer count of ten-thousandths, so 1.5 becomes 15000. An existing Currency
// returns early, which spares it the loss of precision in a double.
int64_t toCurrency(const Value& in) {
    const Value& v = in.target();
    if (v.vt() == kVtCurrency) return v.asCurrency();
    double d = std::nearbyint(toDouble(v) * 10000.0);
    // The bound lies just below 2^63, so the cast stays in range; NaN fails the test too.
    if (!(std::fabs(d) < 9.2233720368547e18)) throw ScriptError(kErrOverflow);
    return int64_t(d);
}

bool toBool(const Value& in) {
    const Value& v = in.target();
    switch (v.vt()) {
        case kVtBoolean:
            return v.asBoolean();
        case kVtString: {
            const std::u16string& s = v.asString();
            if (equalsNoCase(s, u"true")) return true;
            if (equalsNoCase(s, u"false")) return false;
            double d;
            if (parseNumber(s, d)) return d != 0;
            throw ScriptError(kErrTypeMismatch);
        }
        default:
            return toDouble(v) != 0;
    }
}

double toDate(const Value& in) {
    const Value& v = in.target();
    if (v.vt() == kVtString) {
        // Date reading comes first for strings, the reverse of stringToDouble, so text valid as
        // both is taken as a date.
        auto d = runtime::CDate(v.asString());
        if (d.ok()) return d.value();
        double n;
        if (parseNumber(v.asString(), n)) return n;
        throw ScriptError(kErrTypeMismatch);
    }
    double d = toDouble(v);
    if (d < -657434.0 || d >= 2958466.0) throw ScriptError(kErrOverflow);
    return d;
}

std::u16string toStr(const Value& in) {
    const Value& v = in.target();
    switch (v.vt()) {
        case kVtEmpty:
            return {};
        case kVtString:
            return v.asString();
        case kVtInteger:
            return asciiToUtf16(std::to_string(v.asInteger()));
        case kVtLong:
            return asciiToUtf16(std::to_string(v.asLong()));
        case kVtByte:
            return asciiToUtf16(std::to_string(v.asByte()));
        case kVtSingle:
            return runtime::singleText(v.asSingle());
        case kVtDouble:
            return runtime::doubleText(v.asDouble());
        case kVtCurrency:
            return runtime::currencyText(v.asCurrency());
        case kVtDate:
            return runtime::dateText(v.asDate());
        case kVtBoolean:
            return v.asBoolean() ? u"True" : u"False";
        case kVtNull:
            throw ScriptError(kErrInvalidNull);
        case kVtError:
            return u"Error " + asciiToUtf16(std::to_string(errorNumberFromHResult(v.asError())));
        case kVtObject:
            return toStr(defaultValueOf(v));
        default:
            throw ScriptError(kErrTypeMismatch);
    }
}

Value toNumeric(const Value& in) {
    const Value& v = in.target();
    switch (v.vt()) {
        case kVtEmpty:
            return Value::integer(0);
        case kVtInteger:
        case kVtLong:
        case kVtSingle:
        case kVtDouble:
        case kVtCurrency:
        case kVtDate:
        case kVtByte:
        case kVtNull:
            return v;
        case kVtBoolean:
            return Value::integer(v.asBoolean() ? -1 : 0);
        case kVtString:
            return Value::dbl(stringToDouble(v.asString()));
        case kVtObject:
            return toNumeric(defaultValueOf(v));
        default:
            throw ScriptError(kErrTypeMismatch);
    }
}

// Names an object by its class without reading its default member, so no script code is needed for
// a value; an empty reference gives "Nothing".
std::u16string typeNameOf(const Value& in) {
    const Value& v = in.target();
    switch (v.vt()) {
        case kVtEmpty:
            return u"Empty";
        case kVtNull:
            return u"Null";
        case kVtInteger:
            return u"Integer";
        case kVtLong:
            return u"Long";
        case kVtSingle:
            return u"Single";
        case kVtDouble:
            return u"Double";
        case kVtCurrency:
            return u"Currency";
        case kVtDate:
            return u"Date";
        case kVtString:
            return u"String";
        case kVtBoolean:
            return u"Boolean";
        case kVtByte:
            return u"Byte";
        case kVtError:
            return u"Error";
        case kVtArray:
            return u"Variant()";
        case kVtObject:
            return v.asObject() ? v.asObject()->typeName() : u"Nothing";
        default:
            return u"Unknown";
    }
}

}  // namespace kestrola::script
