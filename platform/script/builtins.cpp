// The built-in functions: argument coercion, optional arguments and Null
// propagation here; the functions themselves are in runtime/.
#include "platform/script/builtins.h"

#include "platform/script/com_bridge.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "platform/script/convert.h"
#include "platform/script/interpreter.h"
#include "platform/script/runtime/conversion_functions.h"
#include "platform/script/runtime/date_calendar.h"
#include "platform/script/runtime/date_functions.h"
#include "platform/script/runtime/date_text.h"
#include "platform/script/runtime/escape_functions.h"
#include "platform/script/runtime/math_functions.h"
#include "platform/script/runtime/number_format.h"
#include "platform/script/runtime/number_text.h"
#include "platform/script/runtime/string_functions.h"
#include "platform/script/engine_host.h"
#include "platform/script/script_objects.h"

namespace kestrola::script {
namespace {

namespace rt = runtime;
using Args = std::span<Value>;

template <class T>
T check(rt::Result<T> r) {
    if (!r.ok()) throw ScriptError(r.errorNumber());
    return std::move(r.value());
}

const Value& arg(Args a, size_t i) {
    return a[i].target();
}
bool has(Args a, size_t i) {
    return i < a.size() && !a[i].target().isMissing();
}
bool anyNull(Args a, size_t n) {
    for (size_t i = 0; i < n && i < a.size(); ++i)
        if (arg(a, i).isNull()) return true;
    return false;
}
std::u16string str(Args a, size_t i) {
    return toStr(arg(a, i));
}
int32_t lng(Args a, size_t i) {
    return toLong(arg(a, i));
}
double dbl(Args a, size_t i) {
    return toDouble(arg(a, i));
}
int32_t lngOr(Args a, size_t i, int32_t dflt) {
    return has(a, i) ? lng(a, i) : dflt;
}
rt::CompareMode mode(Args a, size_t i) {
    if (!has(a, i)) return rt::CompareMode::Binary;
    int32_t m = lng(a, i);
    if (m != 0 && m != 1) throw ScriptError(kErrInvalidCall);
    return rt::CompareMode(m);
}
double date(Args a, size_t i) {
    return toDate(arg(a, i));
}
Value text(std::u16string s) {
    return Value::string(std::move(s));
}

Value arrayOf(std::vector<Value> items) {
    ArrayData* d = ArrayData::create({ArrayBound{0, int32_t(items.size())}});
    d->items = std::move(items);
    return Value::array(d);
}

Value arrayOfStrings(const std::vector<std::u16string>& items) {
    std::vector<Value> v;
    v.reserve(items.size());
    for (const auto& s : items) v.push_back(Value::string(s));
    return arrayOf(std::move(v));
}

std::vector<std::u16string> stringsOf(const Value& v) {
    const Value& t = v.target();
    if (!t.isArray()) throw ScriptError(kErrTypeMismatch);
    const ArrayData* a = t.asArray();
    if (a->bounds.size() != 1) throw ScriptError(kErrSubscript);
    std::vector<std::u16string> out;
    for (const auto& item : a->items) out.push_back(item.isNull() ? std::u16string() : toStr(item));
    return out;
}

// ---- strings
#define FN(name) void name(Interpreter& in, Args a, Value& r)
#define UNUSED (void)in

FN(fnLen) {
    UNUSED;
    if (arg(a, 0).isNull()) return r.clear(), void(r = Value::null());
    r = Value::longInt(rt::Len(str(a, 0)));
}
FN(fnLeft) {
    UNUSED;
    if (arg(a, 0).isNull()) return void(r = Value::null());
    r = text(check(rt::Left(str(a, 0), lng(a, 1))));
}
FN(fnRight) {
    UNUSED;
    if (arg(a, 0).isNull()) return void(r = Value::null());
    r = text(check(rt::Right(str(a, 0), lng(a, 1))));
}
FN(fnMid) {
    UNUSED;
    if (arg(a, 0).isNull()) return void(r = Value::null());
    std::optional<int32_t> n;
    if (has(a, 2)) n = lng(a, 2);
    r = text(check(rt::Mid(str(a, 0), lng(a, 1), n)));
}
FN(fnInStr) {
    UNUSED;
    size_t base = 0;
    int32_t start = 1;
    if (a.size() >= 3) {
        start = lng(a, 0);
        base = 1;
    }
    if (anyNull(a.subspan(base), 2)) return void(r = Value::null());
    r = Value::longInt(check(rt::InStr(start, str(a, base), str(a, base + 1), mode(a, base + 2))));
}
FN(fnInStrRev) {
    UNUSED;
    if (anyNull(a, 2)) return void(r = Value::null());
    r = Value::longInt(check(rt::InStrRev(str(a, 0), str(a, 1), lngOr(a, 2, -1), mode(a, 3))));
}
FN(fnStrComp) {
    UNUSED;
    if (anyNull(a, 2)) return void(r = Value::null());
    r = Value::integer(int16_t(rt::StrComp(str(a, 0), str(a, 1), mode(a, 2))));
}
FN(fnReplace) {
    UNUSED;
    if (arg(a, 0).isNull()) return void(r = Value::null());
    r = text(check(
        rt::Replace(str(a, 0), str(a, 1), str(a, 2), lngOr(a, 3, 1), lngOr(a, 4, -1), mode(a, 5))));
}
FN(fnSplit) {
    UNUSED;
    if (arg(a, 0).isNull()) return void(r = Value::null());
    std::u16string delim = has(a, 1) ? str(a, 1) : std::u16string(u" ");
    r = arrayOfStrings(check(rt::Split(str(a, 0), delim, lngOr(a, 2, -1), mode(a, 3))));
}
FN(fnJoin) {
    UNUSED;
    std::u16string delim = has(a, 1) ? str(a, 1) : std::u16string(u" ");
    r = text(rt::Join(stringsOf(arg(a, 0)), delim));
}
FN(fnFilter) {
    UNUSED;
    bool include = has(a, 2) ? toBool(arg(a, 2)) : true;
    r = arrayOfStrings(rt::Filter(stringsOf(arg(a, 0)), str(a, 1), include, mode(a, 3)));
}
template <std::u16string (*F)(std::u16string_view)>
FN(fnText1) {
    UNUSED;
    if (arg(a, 0).isNull()) return void(r = Value::null());
    r = text(F(str(a, 0)));
}
FN(fnSpace) {
    UNUSED;
    r = text(check(rt::Space(lng(a, 0))));
}
FN(fnString) {
    UNUSED;
    if (arg(a, 1).isNull()) return void(r = Value::null());
    if (arg(a, 1).isString())
        r = text(check(rt::String(lng(a, 0), arg(a, 1).asString())));
    else
        r = text(check(rt::String(lng(a, 0), lng(a, 1))));
}
FN(fnAsc) {
    UNUSED;
    r = Value::integer(int16_t(check(rt::Asc(str(a, 0)))));
}
FN(fnAscB) {
    UNUSED;
    r = Value::integer(int16_t(check(rt::AscB(str(a, 0)))));
}
FN(fnAscW) {
    UNUSED;
    r = Value::integer(int16_t(check(rt::AscW(str(a, 0)))));
}
FN(fnChr) {
    UNUSED;
    r = text(check(rt::Chr(lng(a, 0))));
}
FN(fnChrW) {
    UNUSED;
    r = text(check(rt::ChrW(lng(a, 0))));
}

// ---- conversions
FN(fnCStr) {
    UNUSED;
    r = text(str(a, 0));
}
FN(fnCDbl) {
    UNUSED;
    r = Value::dbl(dbl(a, 0));
}
FN(fnCSng) {
    UNUSED;
    r = Value::single(check(rt::CSng(dbl(a, 0))));
}
FN(fnCInt) {
    UNUSED;
    r = Value::integer(toInteger(arg(a, 0)));
}
FN(fnCLng) {
    UNUSED;
    r = Value::longInt(toLong(arg(a, 0)));
}
FN(fnCByte) {
    UNUSED;
    r = Value::byte(toByte(arg(a, 0)));
}
FN(fnCBool) {
    UNUSED;
    r = Value::boolean(toBool(arg(a, 0)));
}
FN(fnCCur) {
    UNUSED;
    r = Value::currency(toCurrency(arg(a, 0)));
}
FN(fnCDate) {
    UNUSED;
    r = Value::date(date(a, 0));
}
FN(fnHex) {
    UNUSED;
    const Value& v = arg(a, 0);
    if (v.isNull()) return void(r = Value::null());
    if (v.vt() == kVtInteger || v.vt() == kVtByte || v.isEmpty())
        r = text(rt::HexOfInteger(toInteger(v)));
    else
        r = text(check(rt::Hex(toDouble(v))));
}
FN(fnOct) {
    UNUSED;
    const Value& v = arg(a, 0);
    if (v.isNull()) return void(r = Value::null());
    if (v.vt() == kVtInteger || v.vt() == kVtByte || v.isEmpty())
        r = text(rt::OctOfInteger(toInteger(v)));
    else
        r = text(check(rt::Oct(toDouble(v))));
}

// ---- maths: whole-number functions keep the subtype of whole-number arguments
Value sameKind(const Value& v, double d) {
    switch (v.vt()) {
        case kVtInteger:
            return Value::integer(int16_t(d));
        case kVtLong:
            return Value::longInt(int32_t(d));
        case kVtByte:
            return Value::byte(uint8_t(d));
        case kVtBoolean:
            return Value::integer(int16_t(d));
        case kVtEmpty:
            return Value::integer(int16_t(d));
        case kVtSingle:
            return Value::single(float(d));
        case kVtCurrency:
            return Value::currency(int64_t(std::llround(d * 10000)));
        case kVtDate:
            return Value::date(d);
        default:
            return Value::dbl(d);
    }
}
FN(fnInt) {
    UNUSED;
    if (arg(a, 0).isNull()) return void(r = Value::null());
    Value n = toNumeric(arg(a, 0));
    r = sameKind(n, rt::Int(toDouble(n)));
}
FN(fnFix) {
    UNUSED;
    if (arg(a, 0).isNull()) return void(r = Value::null());
    Value n = toNumeric(arg(a, 0));
    r = sameKind(n, rt::Fix(toDouble(n)));
}
FN(fnAbs) {
    UNUSED;
    if (arg(a, 0).isNull()) return void(r = Value::null());
    Value n = toNumeric(arg(a, 0));
    if (n.vt() == kVtInteger && n.asInteger() == -32768) return void(r = Value::longInt(32768));
    if (n.vt() == kVtLong && n.asLong() == INT32_MIN) return void(r = Value::dbl(2147483648.0));
    r = sameKind(n, rt::Abs(toDouble(n)));
}
FN(fnSgn) {
    UNUSED;
    if (arg(a, 0).isNull()) return void(r = Value::null());
    r = Value::integer(int16_t(rt::Sgn(dbl(a, 0))));
}
FN(fnRound) {
    UNUSED;
    if (arg(a, 0).isNull()) return void(r = Value::null());
    Value n = toNumeric(arg(a, 0));
    double d = check(rt::Round(toDouble(n), lngOr(a, 1, 0)));
    if (n.vt() == kVtInteger || n.vt() == kVtLong || n.vt() == kVtByte || n.vt() == kVtCurrency ||
        n.vt() == kVtSingle)
        r = sameKind(n, d);
    else
        r = Value::dbl(d);
}
template <double (*F)(double)>
FN(fnMath) {
    UNUSED;
    r = Value::dbl(F(dbl(a, 0)));
}
template <rt::Result<double> (*F)(double)>
FN(fnMathChecked) {
    UNUSED;
    r = Value::dbl(check(F(dbl(a, 0))));
}
FN(fnRnd) {
    std::optional<float> x;
    if (has(a, 0)) x = float(dbl(a, 0));
    r = Value::single(in.random().Rnd(x));
}
FN(fnRandomize) {
    std::optional<double> x;
    if (has(a, 0)) x = dbl(a, 0);
    in.random().Randomize(x);
    r.clear();
}

// ---- dates
FN(fnNow) {
    UNUSED;
    (void)a;
    r = Value::date(rt::Now());
}
FN(fnDate) {
    UNUSED;
    (void)a;
    r = Value::date(rt::Date());
}
FN(fnTime) {
    UNUSED;
    (void)a;
    r = Value::date(rt::Time());
}
FN(fnTimer) {
    UNUSED;
    (void)a;
    r = Value::single(rt::Timer());
}
template <int32_t (*F)(double)>
FN(fnDatePart1) {
    UNUSED;
    if (arg(a, 0).isNull()) return void(r = Value::null());
    r = Value::integer(int16_t(F(date(a, 0))));
}
FN(fnWeekday) {
    UNUSED;
    if (arg(a, 0).isNull()) return void(r = Value::null());
    r = Value::integer(int16_t(check(rt::Weekday(date(a, 0), lngOr(a, 1, 1)))));
}
FN(fnWeekdayName) {
    UNUSED;
    r = text(check(rt::WeekdayName(lng(a, 0), has(a, 1) && toBool(arg(a, 1)), lngOr(a, 2, 1))));
}
FN(fnMonthName) {
    UNUSED;
    r = text(check(rt::MonthName(lng(a, 0), has(a, 1) && toBool(arg(a, 1)))));
}
FN(fnDateAdd) {
    UNUSED;
    if (arg(a, 2).isNull()) return void(r = Value::null());
    r = Value::date(check(rt::DateAdd(str(a, 0), lng(a, 1), date(a, 2))));
}
FN(fnDateDiff) {
    UNUSED;
    if (anyNull(a, 3)) return void(r = Value::null());
    r = Value::longInt(
        check(rt::DateDiff(str(a, 0), date(a, 1), date(a, 2), lngOr(a, 3, 1), lngOr(a, 4, 1))));
}
FN(fnDatePart) {
    UNUSED;
    if (anyNull(a, 2)) return void(r = Value::null());
    r = Value::integer(
        int16_t(check(rt::DatePart(str(a, 0), date(a, 1), lngOr(a, 2, 1), lngOr(a, 3, 1)))));
}
FN(fnDateSerial) {
    UNUSED;
    r = Value::date(check(rt::DateSerial(lng(a, 0), lng(a, 1), lng(a, 2))));
}
FN(fnTimeSerial) {
    UNUSED;
    r = Value::date(check(rt::TimeSerial(lng(a, 0), lng(a, 1), lng(a, 2))));
}
FN(fnDateValue) {
    UNUSED;
    const Value& v = arg(a, 0);
    if (v.isNull()) return void(r = Value::null());
    if (v.isString())
        r = Value::date(check(rt::DateValue(v.asString())));
    else
        r = Value::date(std::trunc(toDate(v)));
}
FN(fnTimeValue) {
    UNUSED;
    const Value& v = arg(a, 0);
    if (v.isNull()) return void(r = Value::null());
    if (v.isString())
        r = Value::date(check(rt::TimeValue(v.asString())));
    else {
        double d = toDate(v);
        r = Value::date(std::fabs(d - std::trunc(d)));
    }
}
FN(fnFormatDateTime) {
    UNUSED;
    if (arg(a, 0).isNull()) return void(r = Value::null());
    r = text(check(rt::FormatDateTime(date(a, 0), lngOr(a, 1, 0))));
}
template <rt::Result<std::u16string> (*F)(double, int32_t, int32_t, int32_t, int32_t)>
FN(fnFormat) {
    UNUSED;
    if (arg(a, 0).isNull()) return void(r = Value::null());
    r = text(
        check(F(dbl(a, 0), lngOr(a, 1, -1), lngOr(a, 2, -2), lngOr(a, 3, -2), lngOr(a, 4, -2))));
}

// ---- inspection
FN(fnIsArray) {
    UNUSED;
    r = Value::boolean(arg(a, 0).isArray());
}
FN(fnIsEmpty) {
    UNUSED;
    r = Value::boolean(arg(a, 0).isEmpty());
}
FN(fnIsNull) {
    UNUSED;
    r = Value::boolean(arg(a, 0).isNull());
}
FN(fnIsObject) {
    UNUSED;
    r = Value::boolean(arg(a, 0).isObject());
}
FN(fnIsNumeric) {
    UNUSED;
    const Value& v = arg(a, 0);
    bool n = false;
    switch (v.vt()) {
        case kVtString:
            n = rt::IsNumeric(v.asString());
            break;
        case kVtNull:
        case kVtDate:
        case kVtObject:
        case kVtArray:
        case kVtError:
            n = false;
            break;
        default:
            n = true;
            break;
    }
    r = Value::boolean(n);
}
FN(fnIsDate) {
    UNUSED;
    const Value& v = arg(a, 0);
    r = Value::boolean(v.vt() == kVtDate || (v.isString() && rt::IsDate(v.asString())));
}
FN(fnTypeName) {
    UNUSED;
    r = text(typeNameOf(arg(a, 0)));
}
FN(fnVarType) {
    UNUSED;
    const Value& v = arg(a, 0);
    r = Value::integer(int16_t(v.vt() == kVtArray ? 8204 : v.vt()));
}
FN(fnArray) {
    UNUSED;
    std::vector<Value> items;
    for (auto& v : a) items.push_back(v.target());
    r = arrayOf(std::move(items));
}
void bound(Args a, Value& r, bool upper) {
    const Value& v = arg(a, 0);
    if (!v.isArray()) throw ScriptError(kErrTypeMismatch);
    const ArrayData* d = v.asArray();
    int32_t dim = lngOr(a, 1, 1);
    if (dim < 1 || size_t(dim) > d->bounds.size()) throw ScriptError(kErrSubscript);
    const ArrayBound& b = d->bounds[size_t(dim - 1)];
    r = Value::longInt(upper ? b.lower + b.count - 1 : b.lower);
}
FN(fnLBound) {
    UNUSED;
    bound(a, r, false);
}
FN(fnUBound) {
    UNUSED;
    bound(a, r, true);
}
FN(fnRGB) {
    UNUSED;
    auto part = [&](size_t i) {
        int32_t v = lng(a, i);
        if (v < 0) throw ScriptError(kErrInvalidCall);
        return std::min(v, 255);
    };
    r = Value::longInt(part(0) | (part(1) << 8) | (part(2) << 16));
}

// ---- engine and host
FN(fnErr) {
    (void)a;
    r = Value::object(&in.err());
}
FN(fnEval) {
    r = in.evalText(str(a, 0));
}
FN(fnExecute) {
    in.executeText(str(a, 0), false);
    r.clear();
}
FN(fnExecuteGlobal) {
    in.executeText(str(a, 0), true);
    r.clear();
}
FN(fnGetRef) {
    std::u16string n = toLower(str(a, 0));
    auto it = in.procIndex.find(n);
    if (it == in.procIndex.end()) throw ScriptError(kErrInvalidCall);
    r = Value::object(new ProcedureRef(in, in.alive(), in.procTable[size_t(it->second)]));
}
FN(fnCreateObject) {
    std::u16string progId = str(a, 0);
    std::u16string location = has(a, 1) ? str(a, 1) : std::u16string();
    // without a factory of the host's own, classes come from the class registry
    r = in.createObject ? in.createObject(progId, location) : createComObject(progId);
}
FN(fnGetObject) {
    std::u16string path = has(a, 0) ? str(a, 0) : std::u16string();
    std::u16string progId = has(a, 1) ? str(a, 1) : std::u16string();
    if (!in.getObject) throw ScriptError(kErrCantCreate);
    r = in.getObject(path, progId);
}
FN(fnMsgBox) {
    std::u16string prompt = str(a, 0);
    int32_t buttons = lngOr(a, 1, 0);
    std::u16string title = has(a, 2) ? str(a, 2) : std::u16string();
    ScriptHost fallback;
    ScriptHost* host = in.host ? in.host : &fallback;
    r = Value::integer(int16_t(host->messageBox(prompt, buttons, title)));
}
FN(fnInputBox) {
    std::u16string prompt = str(a, 0);
    std::u16string title = has(a, 1) ? str(a, 1) : std::u16string();
    std::u16string dflt = has(a, 2) ? str(a, 2) : std::u16string();
    ScriptHost fallback;
    ScriptHost* host = in.host ? in.host : &fallback;
    std::u16string answer;
    if (host->inputBox(prompt, title, dflt, answer))
        r = text(answer);
    else
        r.clear();
}
FN(fnScriptEngine) {
    UNUSED;
    (void)a;
    r = text(u"VBScript");
}
FN(fnMajor) {
    UNUSED;
    (void)a;
    r = Value::longInt(5);
}
FN(fnMinor) {
    UNUSED;
    (void)a;
    r = Value::longInt(8);
}
FN(fnBuild) {
    UNUSED;
    (void)a;
    r = Value::longInt(1);
}
FN(fnGetLocale) {
    UNUSED;
    (void)a;
    r = Value::longInt(1033);
}
FN(fnSetLocale) {
    UNUSED;
    (void)a;
    r = Value::longInt(1033);  // the engine always works in the English locale
}

// Sorted by name for the binary search.
const Builtin kBuiltins[] = {
    {u"abs", fnAbs, 1, 1},
    {u"array", fnArray, 0, 127},
    {u"asc", fnAsc, 1, 1},
    {u"ascb", fnAscB, 1, 1},
    {u"ascw", fnAscW, 1, 1},
    {u"atn", fnMath<rt::Atn>, 1, 1},
    {u"cbool", fnCBool, 1, 1},
    {u"cbyte", fnCByte, 1, 1},
    {u"ccur", fnCCur, 1, 1},
    {u"cdate", fnCDate, 1, 1},
    {u"cdbl", fnCDbl, 1, 1},
    {u"chr", fnChr, 1, 1},
    {u"chrb", fnChr, 1, 1},
    {u"chrw", fnChrW, 1, 1},
    {u"cint", fnCInt, 1, 1},
    {u"clng", fnCLng, 1, 1},
    {u"cos", fnMath<rt::Cos>, 1, 1},
    {u"createobject", fnCreateObject, 1, 2},
    {u"csng", fnCSng, 1, 1},
    {u"cstr", fnCStr, 1, 1},
    {u"date", fnDate, 0, 0},
    {u"dateadd", fnDateAdd, 3, 3},
    {u"datediff", fnDateDiff, 3, 5},
    {u"datepart", fnDatePart, 2, 4},
    {u"dateserial", fnDateSerial, 3, 3},
    {u"datevalue", fnDateValue, 1, 1},
    {u"day", fnDatePart1<rt::Day>, 1, 1},
    {u"err", fnErr, 0, 0},
    {u"escape", fnText1<rt::Escape>, 1, 1},
    {u"eval", fnEval, 1, 1},
    {u"execute", fnExecute, 1, 1},
    {u"executeglobal", fnExecuteGlobal, 1, 1},
    {u"exp", fnMathChecked<rt::Exp>, 1, 1},
    {u"filter", fnFilter, 2, 4},
    {u"fix", fnFix, 1, 1},
    {u"formatcurrency", fnFormat<rt::FormatCurrency>, 1, 5},
    {u"formatdatetime", fnFormatDateTime, 1, 2},
    {u"formatnumber", fnFormat<rt::FormatNumber>, 1, 5},
    {u"formatpercent", fnFormat<rt::FormatPercent>, 1, 5},
    {u"getlocale", fnGetLocale, 0, 0},
    {u"getobject", fnGetObject, 0, 2},
    {u"getref", fnGetRef, 1, 1},
    {u"hex", fnHex, 1, 1},
    {u"hour", fnDatePart1<rt::Hour>, 1, 1},
    {u"inputbox", fnInputBox, 1, 7},
    {u"instr", fnInStr, 2, 4},
    {u"instrrev", fnInStrRev, 2, 4},
    {u"int", fnInt, 1, 1},
    {u"isarray", fnIsArray, 1, 1},
    {u"isdate", fnIsDate, 1, 1},
    {u"isempty", fnIsEmpty, 1, 1},
    {u"isnull", fnIsNull, 1, 1},
    {u"isnumeric", fnIsNumeric, 1, 1},
    {u"isobject", fnIsObject, 1, 1},
    {u"join", fnJoin, 1, 2},
    {u"lbound", fnLBound, 1, 2},
    {u"lcase", fnText1<rt::LCase>, 1, 1},
    {u"left", fnLeft, 2, 2},
    {u"len", fnLen, 1, 1},
    {u"log", fnMathChecked<rt::Log>, 1, 1},
    {u"ltrim", fnText1<rt::LTrim>, 1, 1},
    {u"mid", fnMid, 2, 3},
    {u"minute", fnDatePart1<rt::Minute>, 1, 1},
    {u"month", fnDatePart1<rt::Month>, 1, 1},
    {u"monthname", fnMonthName, 1, 2},
    {u"msgbox", fnMsgBox, 1, 5},
    {u"now", fnNow, 0, 0},
    {u"oct", fnOct, 1, 1},
    {u"randomize", fnRandomize, 0, 1},
    {u"replace", fnReplace, 3, 6},
    {u"rgb", fnRGB, 3, 3},
    {u"right", fnRight, 2, 2},
    {u"rnd", fnRnd, 0, 1},
    {u"round", fnRound, 1, 2},
    {u"rtrim", fnText1<rt::RTrim>, 1, 1},
    {u"scriptengine", fnScriptEngine, 0, 0},
    {u"scriptenginebuildversion", fnBuild, 0, 0},
    {u"scriptenginemajorversion", fnMajor, 0, 0},
    {u"scriptengineminorversion", fnMinor, 0, 0},
    {u"second", fnDatePart1<rt::Second>, 1, 1},
    {u"setlocale", fnSetLocale, 0, 1},
    {u"sgn", fnSgn, 1, 1},
    {u"sin", fnMath<rt::Sin>, 1, 1},
    {u"space", fnSpace, 1, 1},
    {u"split", fnSplit, 1, 4},
    {u"sqr", fnMathChecked<rt::Sqr>, 1, 1},
    {u"strcomp", fnStrComp, 2, 3},
    {u"string", fnString, 2, 2},
    {u"strreverse", fnText1<rt::StrReverse>, 1, 1},
    {u"tan", fnMath<rt::Tan>, 1, 1},
    {u"time", fnTime, 0, 0},
    {u"timer", fnTimer, 0, 0},
    {u"timeserial", fnTimeSerial, 3, 3},
    {u"timevalue", fnTimeValue, 1, 1},
    {u"trim", fnText1<rt::Trim>, 1, 1},
    {u"typename", fnTypeName, 1, 1},
    {u"ubound", fnUBound, 1, 2},
    {u"ucase", fnText1<rt::UCase>, 1, 1},
    {u"unescape", fnText1<rt::Unescape>, 1, 1},
    {u"vartype", fnVarType, 1, 1},
    {u"weekday", fnWeekday, 1, 2},
    {u"weekdayname", fnWeekdayName, 1, 3},
    {u"year", fnDatePart1<rt::Year>, 1, 1},
};

struct NamedConstant {
    const char16_t* name;
    int32_t value;
};

const NamedConstant kNumberConstants[] = {
    {u"vbabort", 3},
    {u"vbabortretryignore", 2},
    {u"vbapplicationmodal", 0},
    {u"vbarray", 8192},
    {u"vbbinarycompare", 0},
    {u"vbblack", 0x000000},
    {u"vbblue", 0xFF0000},
    {u"vbboolean", 11},
    {u"vbbyte", 17},
    {u"vbcancel", 2},
    {u"vbcritical", 16},
    {u"vbcurrency", 6},
    {u"vbcyan", 0xFFFF00},
    {u"vbdataobject", 13},
    {u"vbdate", 7},
    {u"vbdecimal", 14},
    {u"vbdefaultbutton1", 0},
    {u"vbdefaultbutton2", 256},
    {u"vbdefaultbutton3", 512},
    {u"vbdefaultbutton4", 768},
    {u"vbdouble", 5},
    {u"vbempty", 0},
    {u"vberror", 10},
    {u"vbexclamation", 48},
    {u"vbfalse", 0},
    {u"vbfirstfourdays", 2},
    {u"vbfirstfullweek", 3},
    {u"vbfirstjan1", 1},
    {u"vbfriday", 6},
    {u"vbgeneraldate", 0},
    {u"vbgreen", 0x00FF00},
    {u"vbignore", 5},
    {u"vbinformation", 64},
    {u"vbinteger", 2},
    {u"vblong", 3},
    {u"vblongdate", 1},
    {u"vblongtime", 3},
    {u"vbmagenta", 0xFF00FF},
    {u"vbmonday", 2},
    {u"vbno", 7},
    {u"vbnull", 1},
    {u"vbobject", 9},
    {u"vbobjecterror", int32_t(0x80040000u)},
    {u"vbok", 1},
    {u"vbokcancel", 1},
    {u"vbokonly", 0},
    {u"vbquestion", 32},
    {u"vbred", 0x0000FF},
    {u"vbretry", 4},
    {u"vbretrycancel", 5},
    {u"vbsaturday", 7},
    {u"vbshortdate", 2},
    {u"vbshorttime", 4},
    {u"vbsingle", 4},
    {u"vbstring", 8},
    {u"vbsunday", 1},
    {u"vbsystemmodal", 4096},
    {u"vbtextcompare", 1},
    {u"vbthursday", 5},
    {u"vbtrue", -1},
    {u"vbtuesday", 3},
    {u"vbusedefault", -2},
    {u"vbusesystem", 0},
    {u"vbusesystemdayofweek", 0},
    {u"vbvariant", 12},
    {u"vbwednesday", 4},
    {u"vbwhite", 0xFFFFFF},
    {u"vbyellow", 0x00FFFF},
    {u"vbyes", 6},
    {u"vbyesno", 4},
    {u"vbyesnocancel", 3},
};

}  // namespace

int32_t findBuiltin(const std::u16string& lower) {
    auto it = std::lower_bound(
        std::begin(kBuiltins), std::end(kBuiltins), lower,
        [](const Builtin& b, const std::u16string& n) { return b.name < std::u16string_view(n); });
    if (it == std::end(kBuiltins) || it->name != std::u16string_view(lower)) return -1;
    return int32_t(it - std::begin(kBuiltins));
}

const Builtin& builtinAt(int32_t index) {
    return kBuiltins[index];
}

int32_t builtinCount() {
    return int32_t(std::size(kBuiltins));
}

namespace {

const std::pair<const char16_t*, const char16_t*> kTextConstants[] = {
    {u"vbcr", u"\r"},  {u"vbcrlf", u"\r\n"},      {u"vbformfeed", u"\f"},
    {u"vblf", u"\n"},  {u"vbnewline", u"\r\n"},   {u"vbnullchar", u"\0"},
    {u"vbtab", u"\t"}, {u"vbverticaltab", u"\v"},
};

}  // namespace

std::vector<std::u16string> builtinConstantNames() {
    std::vector<std::u16string> names;
    for (const auto& t : kTextConstants) names.emplace_back(t.first);
    names.emplace_back(u"vbnullstring");
    for (const auto& c : kNumberConstants) names.emplace_back(c.name);
    return names;
}

bool findBuiltinConstant(const std::u16string& lower, Value& out) {
    if (lower.size() < 3 || lower[0] != 'v' || lower[1] != 'b') return false;
    for (const auto& t : kTextConstants)
        if (lower == t.first) {
            out = Value::string(std::u16string(
                t.second,
                lower == u"vbnullchar" ? 1 : std::char_traits<char16_t>::length(t.second)));
            return true;
        }
    if (lower == u"vbnullstring") {
        out = Value::string(std::u16string());
        return true;
    }
    for (const auto& c : kNumberConstants)
        if (lower == c.name) {
            out = (c.value >= -32768 && c.value <= 32767) ? Value::integer(int16_t(c.value))
                                                          : Value::longInt(c.value);
            return true;
        }
    return false;
}

}  // namespace kestrola::script
