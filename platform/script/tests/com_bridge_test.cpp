// Objects of the object layer as named items: late-bound calls with variant
// arguments, ByRef write-back, property puts and failures as script errors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/com/safe_array.h"
#include "platform/os/win_constants.h"
#include "platform/script/com_bridge.h"
#include "platform/script/operators.h"
#include "platform/script/tests/script_test_support.h"

namespace kestrola::script {
namespace {

using namespace kestrola::com;

// Scale (property), Join(a, b) (texts), Bump(ByRef n), Fail() (raises through EXCEPINFO).
class Calc final : public Object<IDispatch> {
public:
    // With a count of 0 here and E_NOTIMPL below there is no type information to read, so callers
    // have to work through GetIDsOfNames and Invoke.
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, const char16_t* const* names, uint32_t, LCID,
                          DISPID* ids) override {
        // Script names have no case, so the name is lowered before it is compared: Concat and
        // CONCAT both give 5. Just the first name is resolved.
        std::u16string n = toLower(names[0]);
        ids[0] = n == u"scale"    ? 1
                 : n == u"join"   ? 2
                 : n == u"bump"   ? 3
                 : n == u"fail"   ? 4
                 : n == u"concat" ? 5
                                  : DISPID_UNKNOWN;
        // Counts requests, not hits: an unknown name adds one too.
        ++lookups;
        return ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* p, VARIANT* result,
                   EXCEPINFO* ex, uint32_t*) override {
        switch (id) {
            case 1:
                // The new value is the sole argument, in rgvarg[0]. It is converted into a
                // separate variant, so any type that can become a VT_I4 is accepted and the
                // argument itself stays as it was.
                if (flags & DISPATCH_PROPERTYPUT) {
                    VARIANT v;
                    VariantInit(&v);
                    if (FAILED(VariantChangeType(&v, &p->rgvarg[0], 0, VT_I4)))
                        return DISP_E_TYPEMISMATCH;
                    scale = v.lVal;
                    return S_OK;
                }
                result->vt = VT_I4;
                result->lVal = scale;
                return S_OK;
            case 2: {
                // For Join("a", "b") rgvarg[1] holds "a" and rgvarg[0] holds "b", which gives
                // "a+b". The count is checked first because both slots are read.
                if (p->cArgs != 2) return DISP_E_BADPARAMCOUNT;
                // arguments arrive last first
                std::u16string s = std::u16string(bstrView(p->rgvarg[1].bstrVal)) + u"+" +
                                   std::u16string(bstrView(p->rgvarg[0].bstrVal));
                result->vt = VT_BSTR;
                // The new string belongs to whoever receives the result, who frees it by clearing
                // the variant.
                result->bstrVal = allocBstr(s);
                return S_OK;
            }
            case 3: {
                VARIANT* target = p->rgvarg[0].pvarVal;
                // The pointer taken above is followed only after this test has shown that it is a
                // VARIANT*.
                if (p->rgvarg[0].vt != (VT_BYREF | VT_VARIANT)) return DISP_E_TYPEMISMATCH;
                // Converting in place makes lVal the valid member of the caller's own variable.
                // With a scale of 3, an n of 5 is left as 15 after the call.
                VariantChangeType(target, target, 0, VT_I4);
                target->lVal *= scale;
                return S_OK;
            }
            case 4:
                // The scode is what the script sees as Err.Number. DISP_E_EXCEPTION tells the
                // caller to look in ex, and the two strings are the caller's to free from then on.
                ex->scode = static_cast<SCODE>(0x80040001u);
                ex->bstrDescription = allocBstr(u"calc failed");
                ex->bstrSource = allocBstr(u"Calc");
                return DISP_E_EXCEPTION;
            case 5: {
                // every argument's text and length, first to last
                std::u16string s;
                // The test comes before the decrement, so the unsigned k runs from cArgs - 1 down
                // to 0, and the loop is skipped when there are no arguments.
                for (uint32_t k = p->cArgs; k-- > 0;) {
                    // A plain variable arrives as VT_BYREF | VT_VARIANT and would be refused here,
                    // so the script below writes (big) in parentheses to pass its value.
                    if (p->rgvarg[k].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
                    // The length comes from the BSTR's own prefix, so a buffer lent with the
                    // length of an earlier text would show up in the output. "ccc" gives "ccc:3 "
                    // and an empty text gives ":0 ".
                    s += std::u16string(bstrView(p->rgvarg[k].bstrVal)) + u":" +
                         toStr(Value::longInt(int32_t(SysStringLen(p->rgvarg[k].bstrVal)))) + u" ";
                }
                result->vt = VT_BSTR;
                result->bstrVal = allocBstr(s);
                return S_OK;
            }
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    }
    int32_t scale = 2;
    int32_t lookups = 0;
};

TEST(ComBridge, NamedItemOfTheObjectLayer) {
    ComPtr<Calc> calc = makeObject<Calc>();
    testing::EchoObject echo;
    testing::RecordingHost host;
    {
        // The engine has a scope of its own, so the checks after it run once it is gone; calc and
        // echo are declared outside and outlive it.
        Engine engine;
        engine.setHost(&host);
        engine.addNamedItem(u"WScript", &echo);
        engine.addNamedItem(u"Calc", static_cast<IDispatch*>(calc.get()));
        // The parse succeeds although two calls fail, because On Error Resume Next comes before
        // them. Calc.Fail fills Err from EXCEPINFO, while Calc.Missing fails at the name lookup
        // and gives 438. The last line checks that two reads of a named item compare as one
        // object.
        ASSERT_TRUE(
            engine.parseScriptText(u"Calc.Scale = 3\nn = 5\nCalc.Bump n\nWScript.Echo Calc.Scale, "
                                   u"n, Calc.Join(\"a\", \"b\")\n"
                                   u"On Error Resume Next\nCalc.Fail\nWScript.Echo Err.Number = "
                                   u"&H80040001, Err.Description, Err.Source\n"
                                   u"Calc.Missing\nWScript.Echo Err.Number\nSet a = Calc : Set b = "
                                   u"Calc\nWScript.Echo a Is b"));
    }
    EXPECT_EQ(echo.out, "3 15 a+b\nTrue calc failed Calc\n438\nTrue\n");
    EXPECT_EQ(calc->scale, 3);
}

// Texts passed by value, more of them than a call keeps inline and of
// changing lengths (the buffers they are lent from are reused), arrive whole;
// each member name is looked up once however often it is called.
TEST(ComBridge, TextArgumentsArriveWholeAndNamesAreLookedUpOnce) {
    ComPtr<Calc> calc = makeObject<Calc>();
    testing::EchoObject echo;
    testing::RecordingHost host;
    host.echo = &echo;
    {
        Engine engine;
        engine.setHost(&host);
        engine.addNamedItem(u"WScript", &echo);
        engine.addNamedItem(u"Calc", static_cast<IDispatch*>(calc.get()));
        // Calc.Concat((big), "x1") gives 5000 letters, ":5000 " and "x1:2 ", which is 5000 + 6 + 5
        // = 5011. In the nested call the inner result "in:2 " is 5 long, so the outer one reports
        // it as "in:2 :5 ".
        ASSERT_TRUE(engine.parseScriptText(
            u"big = String(5000, \"z\")\n"
            u"For i = 1 To 3\n"
            u" r = Calc.Concat(\"a\", \"\", \"ccc\", Left(big, i), \"e\", \"f\", \"g\", \"h\")\n"
            u" WScript.Echo r\n"
            u" r = CALC.CONCAT((big), \"x\" & i)\n"
            u" WScript.Echo Len(r), Right(r, 5)\n"
            u"Next\n"
            u"WScript.Echo Calc.Concat(Calc.Concat(\"in\"), \"out\")\n"));
    }
    EXPECT_EQ(echo.out,
              "a:1 :0 ccc:3 z:1 e:1 f:1 g:1 h:1 \n5011 x1:2 \n"
              "a:1 :0 ccc:3 zz:2 e:1 f:1 g:1 h:1 \n5011 x2:2 \n"
              "a:1 :0 ccc:3 zzz:3 e:1 f:1 g:1 h:1 \n5011 x3:2 \n"
              "in:2 :5 out:3 \n");
    // The loop makes six calls and the last line two, in two spellings, so a single lookup shows
    // that the id is remembered without regard to case.
    EXPECT_EQ(calc->lookups, 1);
}

TEST(ComBridge, VariantsRoundTrip) {
    // The two dimensions have different lower bounds, so an exchange of dimensions would show in
    // bounds[1].lower. Items 1 and 5 hold different types, so elements copied in the wrong order
    // would show as well.
    ArrayData* a = ArrayData::create({ArrayBound{0, 2}, ArrayBound{1, 3}});
    a->items[1] = Value::string(u"x");
    a->items[5] = Value::dbl(2.5);
    Value values[] = {Value(),
                      Value::null(),
                      Value::integer(-3),
                      Value::longInt(70000),
                      Value::boolean(true),
                      Value::currency(12345),
                      Value::date(45000.5),
                      Value::string(u"text"),
                      Value::array(a)};
    for (const Value& v : values) {
        VARIANT var;
        VariantInit(&var);
        toVariant(v, &var);
        Value back = fromVariant(var);
        // Cleared before the checks: back has to own its text and its array, not borrow them from
        // var.
        VariantClear(&var);
        // The type needs a check of its own, because an Integer that came back as a Long would
        // still compare as equal.
        EXPECT_EQ(back.vt(), v.vt());
        if (!v.isArray()) {
            // Null equals nothing, not even another Null, so its comparison yields kCompareNull in
            // place of 0.
            EXPECT_EQ(compareValues(back, v), v.isNull() ? kCompareNull : 0);
        } else {
            // An assertion that stops the test, since the lines after it read through the array.
            ASSERT_TRUE(back.isArray());
            EXPECT_EQ(back.asArray()->bounds[1].lower, 1);
            EXPECT_EQ(toStr(back.asArray()->items[1]), u"x");
            EXPECT_EQ(toStr(back.asArray()->items[5]), u"2.5");
        }
    }
}

}  // namespace
}  // namespace kestrola::script

namespace kestrola::script {
namespace {

TEST(ComBridge, TwoWrappersOfOneObjectAreTheSameObject) {
    com::ComPtr<Calc> calc = com::makeObject<Calc>();
    Value a = wrapDispatch(calc.get());
    Value b = wrapDispatch(calc.get());
    // Two wrappers exist at once for one object, so the Is operator can't go by the wrapper's
    // address; sameObject has to look at what they wrap.
    EXPECT_NE(a.asObject(), b.asObject());
    EXPECT_TRUE(sameObject(a, b));
    com::ComPtr<Calc> other = com::makeObject<Calc>();
    EXPECT_FALSE(sameObject(a, wrapDispatch(other.get())));
    // The wrapped pointer comes back unchanged, not as yet another wrapper.
    EXPECT_EQ(dispatchOf(a), calc.get());
}

}  // namespace
}  // namespace kestrola::script

namespace kestrola::script {
namespace {

TEST(ComBridge, ArraysAScriptCannotHoldAreErrors) {
    struct Case {
        // A SAFEARRAYBOUND gives the element count first and then the lower bound. {2, INT32_MAX}
        // therefore covers the indexes INT32_MAX and INT32_MAX + 1, and the second does not fit a
        // Long.
        std::vector<SAFEARRAYBOUND> bounds;
        int32_t error;
    };
    // an upper bound past the Long range, a count past what a script array holds
    // (with an empty dimension, so the safe array itself is small)
    const Case cases[] = {{{{2, INT32_MAX}}, kErrOverflow},
                          {{{0, 0}, {0x90000000u, 0}}, kErrOutOfMemory},
                          {{{0x40000000u, 0}, {0, 0}}, kErrOutOfMemory}};
    // The empty dimension comes first in one case and last in the other, so a total that has
    // already dropped to zero must not hide a count that is too large.
    for (const Case& c : cases) {
        SAFEARRAY* sa = SafeArrayCreate(VT_I4, uint32_t(c.bounds.size()), c.bounds.data());
        // Without an array the conversion would be tested on something else, so the test stops
        // here.
        ASSERT_NE(sa, nullptr);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_I4;
        // From here on v owns the array. The catch below lets the loop body go on, so the
        // VariantClear at its end frees the array whether or not the conversion threw.
        v.parray = sa;
        try {
            fromVariant(v);
            ADD_FAILURE() << "no error for an array of " << c.bounds.size() << " dimensions";
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.number, c.error);
        }
        VariantClear(&v);
    }
}

TEST(ComBridge, ArraysNestedTooDeepAreAnErrorNotACrash) {
    // The innermost array. The loop wraps it from the inside out, ending with 100001 arrays, one
    // within the other. All of them are released when nested goes out of scope, so releasing has
    // to cope with the depth just as the conversion does.
    Value nested = Value::array(ArrayData::create({ArrayBound{0, 0}}));
    for (int i = 0; i < 100000; ++i) {
        ArrayData* outer = ArrayData::create({ArrayBound{0, 1}});
        // Moved, so the new outer array becomes the holder of everything built so far before
        // nested is set to that outer array.
        outer->items[0] = std::move(nested);
        nested = Value::array(outer);
    }
    VARIANT v;
    VariantInit(&v);
    try {
        toVariant(nested, &v);
        ADD_FAILURE() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.number, kErrOutOfStack);
    }
    // A failed conversion has to leave the target as VariantInit set it. This test does not clear
    // v, so a half-built array left in it would leak.
    EXPECT_EQ(v.vt, VT_EMPTY);
}

}  // namespace
}  // namespace kestrola::script

namespace kestrola::script {
namespace {

using namespace kestrola::com;

// Record(...): keeps each call's arguments as they arrive (first to last)
// and writes a text back through every ByRef one.
class Recorder final : public Object<IDispatch> {
public:
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Any name gets id 1, and Invoke ignores the id, so whatever member a script names is
    // recorded.
    HRESULT GetIDsOfNames(REFIID, const char16_t* const*, uint32_t, LCID, DISPID* ids) override {
        ids[0] = 1;
        return S_OK;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                   uint32_t*) override {
        std::vector<Arrived> call;
        for (uint32_t k = p->cArgs; k-- > 0;) {
            const VARIANT& v = p->rgvarg[k];
            Arrived a;
            // The raw bytes are kept for the later comparison. They hold just the pointer of a
            // BSTR, which may be freed after the call, so the text is copied separately.
            std::memcpy(a.bytes, &v, sizeof a.bytes);
            if (v.vt == VT_BSTR) a.text = bstrView(v.bstrVal);
            if (v.vt == (VT_BYREF | VT_VARIANT)) {
                // The variable's old value is released before it is overwritten. The new string
                // then belongs to the script's variable.
                VariantClear(v.pvarVal);
                v.pvarVal->vt = VT_BSTR;
                v.pvarVal->bstrVal = allocBstr(u"back");
            }
            call.push_back(a);
        }
        calls.push_back(call);
        // Returns the number of calls so far, which the script prints as n.
        result->vt = VT_I4;
        result->lVal = int32_t(calls.size());
        return S_OK;
    }
    struct Arrived {
        unsigned char bytes[sizeof(VARIANT)];
        std::u16string text;
        // The type is the first field of a VARIANT, so it can be copied from the start of the
        // bytes without treating them as a VARIANT.
        VARTYPE vt() const {
            VARTYPE t;
            std::memcpy(&t, bytes, sizeof t);
            return t;
        }
    };
    // Indexed by call, then by argument from first to last.
    std::vector<std::vector<Arrived>> calls;
};

// Every kind of value passed by value arrives as the variant toVariant makes
// of it, byte for byte, in calls that keep their arguments inline and in
// calls with more; ByRef arguments take what the callee writes back.
TEST(ComBridge, ByValueArgumentsArriveAsTheirVariants) {
    ComPtr<Recorder> recorder = makeObject<Recorder>();
    testing::EchoObject echo;
    {
        Engine engine;
        engine.addNamedItem(u"WScript", &echo);
        engine.addNamedItem(u"R", static_cast<IDispatch*>(recorder.get()));
        // x and y are plain variables and go ByRef, so both print as "back"; the other arguments
        // are literals, calls or constants and go by value. The first call passes twelve arguments
        // and the second three, to cover both ways of keeping them.
        ASSERT_TRUE(engine.parseScriptText(
            u"x = 1 : y = 2\n"
            u"n = R.Record(CInt(-3), 70000, CSng(1.5), -2.25, True, False, CByte(200), "
            u"CCur(12.5), Empty, Null, \"t\", x)\n"
            u"n = R.Record(CInt(32767), y, CLng(-1))\n"
            u"WScript.Echo n, x, y\n"));
    }
    EXPECT_EQ(echo.out, "2 back back\n");
    // The eleven by-value arguments of the first call; x, the twelfth, is checked by its type
    // alone. Currency is counted in ten-thousandths, so CCur(12.5) is 125000.
    const Value first[] = {Value::integer(-3),     Value::longInt(70000), Value::single(1.5f),
                           Value::dbl(-2.25),      Value::boolean(true),  Value::boolean(false),
                           Value::byte(200),       Value::currency(125000), Value(),
                           Value::null(),          Value::string(u"t")};
    // The empty Value stands in the place of y so that indexes match argument positions; the loop
    // skips it.
    const Value second[] = {Value::integer(32767), Value(), Value::longInt(-1)};
    // This and the next two assertions stop the test if a count is wrong, because the code after
    // them indexes by these sizes.
    ASSERT_EQ(recorder->calls.size(), 2u);
    const std::vector<Recorder::Arrived>* calls[] = {&recorder->calls[0], &recorder->calls[1]};
    const std::span<const Value> expected[] = {first, second};
    ASSERT_EQ(calls[0]->size(), std::size(first) + 1);
    ASSERT_EQ(calls[1]->size(), std::size(second));
    EXPECT_EQ((*calls[0])[std::size(first)].vt(), VT_BYREF | VT_VARIANT);
    EXPECT_EQ((*calls[1])[1].vt(), VT_BYREF | VT_VARIANT);
    for (size_t c = 0; c < 2; ++c) {
        for (size_t k = 0; k < expected[c].size(); ++k) {
            if (c == 1 && k == 1) continue;  // y, by reference
            VARIANT want;
            VariantInit(&want);
            toVariant(expected[c][k], &want);
            const Recorder::Arrived& got = (*calls[c])[k];
            EXPECT_EQ(got.vt(), want.vt) << c << " " << k;
            // Two copies of a text have different pointers, so texts are compared by content. For
            // other types the whole VARIANT must match, including bytes that its type does not
            // use.
            if (want.vt == VT_BSTR)
                EXPECT_EQ(got.text, bstrView(want.bstrVal));
            else
                EXPECT_EQ(std::memcmp(got.bytes, &want, sizeof want), 0) << c << " " << k;
            VariantClear(&want);
        }
    }
}

// An object of our own late binding, described by a member table: calls on
// it go straight to the table, which must answer as its Invoke does.
struct ITally : IDispatch {
    static constexpr IID iid = makeGuid("{3F0D7C22-8B41-4E6A-9C15-62D0A4E7B913}");
    using Base = IDispatch;
    virtual HRESULT Add(int32_t step, VARIANT times, int32_t* total) = 0;
    virtual HRESULT get_Count(int32_t* count) = 0;
    virtual HRESULT put_Count(int32_t count) = 0;
    virtual HRESULT Swap(VARIANT* text, int32_t* number) = 0;
    virtual HRESULT Label(BSTR text, int32_t copies, BSTR* label) = 0;
    virtual HRESULT Fail(BSTR why) = 0;
    virtual HRESULT Sum(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f,
                        int32_t g, int32_t* sum) = 0;
    virtual HRESULT HandOver(int32_t* result) = 0;
};
// Ties script names and ids to the interface's methods. Count has two entries with the same id,
// one for reading and one for assigning. Swap is listed as having no result because its last
// pointer is a ByRef argument, whereas in Add the last pointer carries the return value.
constexpr MemberInfo kTallyMembers[] = {
    method<&ITally::Add>(u"Add", 1, 1),
    propGet<&ITally::get_Count>(u"Count", 2),
    propPut<&ITally::put_Count>(u"Count", 2),
    methodNoResult<&ITally::Swap>(u"Swap", 3),
    method<&ITally::Label>(u"Label", 4),
    method<&ITally::Fail>(u"Fail", 5),
    method<&ITally::Sum>(u"Sum", 6),
    method<&ITally::HandOver>(u"HandOver", 7),
};
constexpr InterfaceInfo kTallyInfo = describe<ITally>(u"ITally", kTallyMembers);

class Tally final : public Object<DispatchImpl<ITally, Tally>> {
public:
    explicit Tally(bool* released = nullptr) : released_(released) {}
    static const InterfaceInfo& dispatchInfo() { return kTallyInfo; }
    HRESULT Add(int32_t step, VARIANT times, int32_t* total) override {
        // A left-out argument arrives as VT_ERROR and counts as 1. T.Add(2) thus brings count to
        // 2, and T.Add(2, 3) adds 6 to make 8.
        const int32_t n = times.vt == VT_ERROR ? 1 : times.lVal;
        *total = count += step * n;
        return S_OK;
    }
    HRESULT get_Count(int32_t* value) override {
        *value = count;
        return S_OK;
    }
    HRESULT put_Count(int32_t value) override {
        count = value;
        return S_OK;
    }
    // Covers two kinds of ByRef: text keeps whatever type is stored in it, while number is fixed
    // as an int32_t. Two rounds turn 12 into "12++" and 4 into 400, and b, passed in as an
    // Integer, comes back as a Long.
    HRESULT Swap(VARIANT* text, int32_t* number) override {
        // Takes the converted copy, so the caller's variable is untouched until the joined text is
        // ready, and frees it on return.
        Variant old;
        VariantChangeType(&old, text, 0, VT_BSTR);
        std::u16string joined = std::u16string(bstrView(old.bstrVal)) + u"+";
        VariantClear(text);
        text->vt = VT_BSTR;
        text->bstrVal = allocBstr(joined);
        *number *= 10;
        return S_OK;
    }
    // With copies at 0 the loop does not run and the label is an empty text, which the script
    // compares with "".
    HRESULT Label(BSTR text, int32_t copies, BSTR* label) override {
        std::u16string s;
        for (int32_t i = 0; i < copies; ++i) s += bstrView(text);
        *label = allocBstr(s);
        return S_OK;
    }
    // There is no EXCEPINFO to fill here; the script still sees the text as Err.Description,
    // "Tally" as Err.Source and the code as Err.Number.
    HRESULT Fail(BSTR why) override {
        return reportError(u"Tally", why, ITally::iid, static_cast<HRESULT>(0x80040007u));
    }
    HRESULT Sum(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g,
                int32_t* sum) override {
        *sum = a + b + c + d + e + f + g;
        return S_OK;
    }
    HRESULT HandOver(int32_t* result) override {
        // Empty unless a test sets it, and calling an empty std::function throws.
        if (onHandOver) onHandOver();
        // the call is still under way: its object must still be there
        EXPECT_FALSE(released_ && *released_);
        *result = -1;
        return S_OK;
    }
    int32_t count = 0;
    std::function<void()> onHandOver;

private:
    // Private, so a Tally can't live on the stack or be deleted directly; it ends through its
    // reference count. It writes through released_, so the flag must outlive the object.
    ~Tally() override {
        if (released_) *released_ = true;
    }
    bool* released_;
};

// Another object's late binding handed on through Invoke, as any outside
// object's would be.
class Forwarder final : public Object<IDispatch> {
public:
    // Not built on DispatchImpl itself, so calls on it come in through the methods below even
    // though inner has a member table. The ComPtr keeps inner alive.
    explicit Forwarder(IDispatch* inner) : inner_(inner) {}
    HRESULT GetTypeInfoCount(uint32_t* count) override { return inner_->GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) override {
        return inner_->GetTypeInfo(index, lcid, info);
    }
    HRESULT GetIDsOfNames(REFIID iid, const char16_t* const* names, uint32_t count, LCID lcid,
                          DISPID* ids) override {
        // The ids are inner's own and are passed on unchanged, so they fit when they come back
        // through Invoke.
        return inner_->GetIDsOfNames(iid, names, count, lcid, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, uint32_t* argErr) override {
        return inner_->Invoke(id, iid, lcid, flags, params, result, exception, argErr);
    }

private:
    ComPtr<IDispatch> inner_;
};

// The same calls on a table object and on one reached through Invoke give
// the same results, ByRef write-back, left-out inputs and errors included.
TEST(ComBridge, TableObjectsAnswerAsTheirInvokeDoes) {
    constexpr const char16_t* kScript =
        u"WScript.Echo T.Add(2), T.Add(2, 3), T.Count\n"
        u"T.Count = 7\n"
        u"WScript.Echo T.Count, T.Sum(1, 2, 3, 4, 5, 6, 7)\n"
        u"a = 12 : b = CInt(4)\n"
        u"For i = 1 To 2 : T.Swap a, b : Next\n"
        u"WScript.Echo a, b, TypeName(a), TypeName(b)\n"
        u"WScript.Echo T.Label(\"ab\", 3), T.Label(a, 0) = \"\"\n"
        u"WScript.Echo T.Label(String(32, \"s\"), 1) = String(32, \"s\"), "
        u"Len(T.Label(String(33, \"t\"), 2)), Len(T.Label(\"\", 2))\n"
        u"On Error Resume Next\n"
        u"T.Fail \"no luck\"\n"
        u"WScript.Echo Err.Number = &H80040007, Err.Description, Err.Source\n"
        u"Err.Clear : x = T.Add()\n"
        u"WScript.Echo Err.Number\n"
        u"Err.Clear : x = T.Add(1, 2, 3)\n"
        u"WScript.Echo Err.Number\n"
        u"Err.Clear : x = T.Add(\"q\")\n"
        u"WScript.Echo Err.Number\n"
        u"Err.Clear : T.Count(1) = 2\n"
        u"WScript.Echo Err.Number\n"
        u"Err.Clear : x = T.Nothing()\n"
        u"WScript.Echo Err.Number, T.Count\n";
    // Add without a step, Add with three arguments and an index on Count give 450, the text "q"
    // gives 13 and the unknown name 438. The final 7 is the value assigned near the start, which
    // shows that none of the failed calls changed the count.
    const std::string expected =
        "2 8 8\n7 28\n12++ 400 String Long\nababab True\nTrue 66 0\nTrue no luck Tally\n450\n450\n"
        "13\n450\n438 7\n";
    // Each route gets its own Tally because count carries over: a shared one would start the
    // second run at 7, and its first Add would print 9.
    ComPtr<Tally> direct = makeObject<Tally>();
    ComPtr<Tally> inner = makeObject<Tally>();
    ComPtr<Forwarder> forwarded = makeObject<Forwarder>(static_cast<IDispatch*>(inner.get()));
    for (IDispatch* object : {static_cast<IDispatch*>(direct.get()),
                              static_cast<IDispatch*>(forwarded.get())}) {
        testing::EchoObject echo;
        {
            Engine engine;
            engine.addNamedItem(u"WScript", &echo);
            engine.addNamedItem(u"T", object);
            ASSERT_TRUE(engine.parseScriptText(kScript));
        }
        EXPECT_EQ(echo.out, expected) << (object == direct.get() ? "direct" : "through Invoke");
    }
}

// A table object that has its name handed to another object and loses its
// last outside reference while a call on it is under way.
TEST(ComBridge, ATableObjectReplacedDuringACallOnItOutlivesTheCall) {
    // Declared before the objects, since the destructor of first writes to it.
    bool released = false;
    ComPtr<Tally> next = makeObject<Tally>();
    testing::EchoObject echo;
    {
        Engine engine;
        engine.addNamedItem(u"WScript", &echo);
        {
            // When this scope ends, the engine's named item holds the remaining reference to
            // first.
            ComPtr<Tally> first = makeObject<Tally>(&released);
            // Giving the name T to next drops that reference in the middle of HandOver, so the
            // call itself has to hold one until it returns.
            first->onHandOver = [&] {
                engine.addNamedItem(u"T", static_cast<IDispatch*>(next.get()));
            };
            engine.addNamedItem(u"T", static_cast<IDispatch*>(first.get()));
        }
        // r gets -1 from first, whose call was already under way. T.Add 3 then finds the new
        // holder of the name, whose count goes from 0 to 3.
        ASSERT_TRUE(engine.parseScriptText(u"r = T.HandOver()\nT.Add 3\nWScript.Echo r, T.Count"));
    }
    EXPECT_EQ(echo.out, "-1 3\n");
    // Holding first for the call must not turn into a leak: it has to be gone once the engine is.
    EXPECT_TRUE(released);
}

}  // namespace
}  // namespace kestrola::script
