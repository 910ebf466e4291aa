/*
 * Checks calls through IDispatch on small in-process objects whose member tables are built from
 * C++ member pointers. A call goes from a helper such as callMethod or invokeById through the
 * object's Invoke to a table entry, where the arguments are converted to the parameter types and
 * the member runs. Its result comes back as a VARIANT, a failure as an EXCEPINFO. The same tables
 * answer name lookups and type information, so a change to a table affects all of these. Each test
 * makes its own objects, and they share no changing state.
 */
#include <map>

#include <gtest/gtest.h>

#include "platform/com/dispatch_call.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"

using namespace kestrola::com;

namespace {

// The signatures cover the cases the table has to handle: an optional argument, a property with
// get and put, in-out references, a failing member without arguments and a property with an index.
struct ICalc : IDispatch {
    static constexpr IID iid = makeGuid("{0C5A1C00-2222-4E3B-8F00-000000000001}");
    using Base = IDispatch;
    virtual HRESULT Add(int32_t a, double b, VARIANT scale, double* sum) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT Swap(int32_t* a, BSTR* b) = 0;
    virtual HRESULT Fail() = 0;
    virtual HRESULT get_Item(int32_t index, VARIANT* value) = 0;
    virtual HRESULT put_Item(int32_t index, VARIANT value) = 0;
};

// The order of the rows counts: GetMember(0) has to be Add and GetMember(3) Swap. A property takes
// two rows with one name and one id, for get and put. The final 1 for Add makes its last argument
// optional. Swap uses methodNoResult because its trailing BSTR* is a reference argument; as a
// plain method it would be taken for the result.
inline constexpr MemberInfo calcMembers[] = {
    method<&ICalc::Add>(u"Add", 1, 1),
    propGet<&ICalc::get_Name>(u"Name", 2),
    propPut<&ICalc::put_Name>(u"Name", 2),
    methodNoResult<&ICalc::Swap>(u"Swap", 3),
    method<&ICalc::Fail>(u"Fail", 4),
    propGet<&ICalc::get_Item>(u"Item", DISPID_VALUE),
    propPut<&ICalc::put_Item>(u"Item", DISPID_VALUE),
};
inline constexpr InterfaceInfo calcInfo = describe<ICalc>(u"ICalc", calcMembers);

class Calc final : public Object<DispatchImpl<ICalc, Calc>> {
public:
    static const InterfaceInfo& dispatchInfo() { return calcInfo; }

    HRESULT Add(int32_t a, double b, VARIANT scale, double* sum) override {
        double factor = 1;
        // An omitted optional argument arrives as VT_ERROR with DISP_E_PARAMNOTFOUND, and the
        // factor stays 1. With a scale, (1 + 2.0) * 10 gives 30.
        if (!(scale.vt == VT_ERROR && scale.scode == DISP_E_PARAMNOTFOUND)) {
            Variant v(scale);
            if (FAILED(v.toDouble(&factor))) return E_INVALIDARG;
        }
        *sum = (a + b) * factor;
        return S_OK;
    }
    HRESULT get_Name(BSTR* name) override {
        *name = allocBstr(name_);
        return S_OK;
    }
    HRESULT put_Name(BSTR name) override {
        name_ = bstrView(name);
        return S_OK;
    }
    HRESULT Swap(int32_t* a, BSTR* b) override {
        // The old text is copied first, because its length is still needed after the string is
        // freed. Both arguments are in-out: 3 and "four" become 4 and "was 3". The digit is formed
        // by adding to u'0', which suits values from 0 to 9 only.
        const std::u16string text(bstrView(*b));
        // The member owns the string passed by reference while it runs, so it has to free it
        // before storing another one.
        SysFreeString(*b);
        *b = allocBstr(std::u16string(u"was ") + std::u16string(1, char16_t(u'0' + *a)));
        *a = static_cast<int32_t>(text.size());
        return S_OK;
    }
    HRESULT Fail() override {
        // Records source and description and returns the given code. The dispatch layer uses the
        // record to fill the EXCEPINFO.
        return reportError(u"Calc", u"Division by zero", ICalc::iid, E_FAIL);
    }
    HRESULT get_Item(int32_t index, VARIANT* value) override {
        auto it = items_.find(index);
        // Fails without recording any error text, the counterpart to Fail: the caller still gets
        // an exception, with this code in it.
        if (it == items_.end()) return DISP_E_BADINDEX;
        // The caller gets a copy of its own and can clear it without touching the stored item.
        return VariantCopy(value, &it->second);
    }
    HRESULT put_Item(int32_t index, VARIANT value) override {
        // A put to an index already in use replaces the old value.
        items_[index] = Variant(value);
        return S_OK;
    }

private:
    std::u16string name_ = u"calc";
    std::map<int32_t, Variant> items_;
};

TEST(DispatchTest, NamesResolveCaseInsensitivelyAndUnknownNamesFail) {
    auto calc = makeObject<Calc>();
    DISPID id = 0;
    EXPECT_EQ(dispatchIdOf(calc.get(), u"ADD", &id), S_OK);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(dispatchIdOf(calc.get(), u"name", &id), S_OK);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(dispatchIdOf(calc.get(), u"Subtract", &id), DISP_E_UNKNOWNNAME);
    // A failed lookup overwrites the id from the call before, so a stale 2 cannot be used by
    // mistake.
    EXPECT_EQ(id, DISPID_UNKNOWN);
}

TEST(DispatchTest, MethodsConvertArgumentsAndCheckTheirCount) {
    auto calc = makeObject<Calc>();
    // The text "2" is converted to the integer parameter, and the scale is left out: (2 + 0.5) * 1
    // gives 2.5.
    Variant args2[] = {Variant(u"2"), Variant(0.5)};
    Variant result;
    ASSERT_EQ(callMethod(calc.get(), u"add", args2, result.put()), S_OK);
    EXPECT_EQ(result.vt, VT_R8);
    EXPECT_EQ(result.dblVal, 2.5);

    Variant a(int32_t(1)), b(2.0), scale(int16_t(10));
    Variant args3[] = {a, b, scale};
    ASSERT_EQ(callMethod(calc.get(), u"Add", args3, result.put()), S_OK);
    EXPECT_EQ(result.dblVal, 30.0);

    // One argument is below the two required and four is above the three declared. Both counts are
    // refused.
    Variant one[] = {a};
    Variant four[] = {a, b, scale, scale};
    EXPECT_EQ(callMethod(calc.get(), u"Add", one, result.put()), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(callMethod(calc.get(), u"Add", four, result.put()), DISP_E_BADPARAMCOUNT);

    Variant word(u"two");
    Variant bad[] = {a, word};
    uint32_t argErr = 99;
    EXPECT_EQ(
        invokeByName(calc.get(), u"Add", DISPATCH_METHOD, bad, result.put(), nullptr, &argErr),
        DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);  // rgvarg index: the last argument comes first
    // Far beyond the range of int32_t, so the conversion overflows. As the first of two arguments
    // it has index 1 in the reversed rgvarg.
    Variant huge(1e12);
    Variant overflow[] = {huge, b};
    EXPECT_EQ(
        invokeByName(calc.get(), u"Add", DISPATCH_METHOD, overflow, result.put(), nullptr, &argErr),
        DISP_E_OVERFLOW);
    EXPECT_EQ(argErr, 1u);
}

TEST(DispatchTest, PropertiesGetPutAndIndexedItems) {
    auto calc = makeObject<Calc>();
    Variant value;
    ASSERT_EQ(getProperty(calc.get(), u"Name", value.put()), S_OK);
    EXPECT_EQ(bstrView(value.bstrVal), u"calc");
    // The number is converted to the property's text type before the member sees it, so it reads
    // back as "42".
    ASSERT_EQ(putProperty(calc.get(), u"Name", Variant(int32_t(42))), S_OK);
    ASSERT_EQ(getProperty(calc.get(), u"Name", value.put()), S_OK);
    EXPECT_EQ(bstrView(value.bstrVal), u"42");

    // Without the named value argument a put is refused.
    Variant text(u"x");
    // Built by hand because a put needs its value marked with the named argument
    // DISPID_PROPERTYPUT, and this record has no named arguments.
    DISPPARAMS unnamed{&text, nullptr, 1, 0};
    EXPECT_EQ(
        calc->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYPUT, &unnamed, nullptr, nullptr, nullptr),
        DISP_E_PARAMNOTOPTIONAL);

    // For an indexed put the index comes first and the new value last.
    Variant put[] = {Variant(int32_t(7)), Variant(u"seven")};
    ASSERT_EQ(invokeById(calc.get(), DISPID_VALUE, DISPATCH_PROPERTYPUT, put), S_OK);
    Variant index[] = {Variant(int32_t(7))};
    ASSERT_EQ(invokeById(calc.get(), DISPID_VALUE, DISPATCH_PROPERTYGET, index, value.put()), S_OK);
    EXPECT_EQ(bstrView(value.bstrVal), u"seven");

    // The object's value property also serves conversions.
    Variant object(static_cast<IDispatch*>(calc.get()));
    EXPECT_EQ(object.changeType(VT_BSTR), DISP_E_TYPEMISMATCH);  // Item needs its index
    // No row has the id 77, so the call fails before any member runs.
    EXPECT_EQ(invokeById(calc.get(), 77, DISPATCH_METHOD, {}, value.put()), DISP_E_MEMBERNOTFOUND);
}

TEST(DispatchTest, ReferencesWriteBackWhateverTheirType) {
    auto calc = makeObject<Calc>();
    int32_t number = 3;
    // Swap frees this string and stores another, so the SysFreeString below releases the new text,
    // not this one.
    BSTR text = SysAllocString(u"four");
    Variant exact[] = {Variant::byRef(VT_I4, &number), Variant::byRef(VT_BSTR, &text)};
    ASSERT_EQ(callMethod(calc.get(), u"Swap", exact), S_OK);
    EXPECT_EQ(number, 4);
    EXPECT_EQ(bstrView(text), u"was 3");
    SysFreeString(text);

    // A reference to a variant and a reference of another type are converted
    // on the way in and back.
    Variant holder(u"12");
    double real = 5;
    // Neither reference has the parameter's exact type. The double 5 goes in as an integer and
    // comes back as 2.0, the length of "12"; the text goes through the variant and comes back as
    // "was 5".
    Variant mixed[] = {Variant::byRef(VT_R8, &real), Variant::byRef(VT_VARIANT, &holder)};
    ASSERT_EQ(callMethod(calc.get(), u"Swap", mixed), S_OK);
    EXPECT_EQ(real, 2.0);
    EXPECT_EQ(holder.vt, VT_BSTR);
    EXPECT_EQ(bstrView(holder.bstrVal), u"was 5");

    // A value where a reference is expected works and writes nothing back.
    Variant values[] = {Variant(int32_t(1)), Variant(u"ab")};
    EXPECT_EQ(callMethod(calc.get(), u"Swap", values), S_OK);
}

TEST(DispatchTest, MemberFailureBecomesAnExceptionRecord) {
    auto calc = makeObject<Calc>();
    EXCEPINFO exception;
    // The call itself answers DISP_E_EXCEPTION, and the member's own code is in scode, so a caller
    // has to look at both.
    EXPECT_EQ(invokeByName(calc.get(), u"Fail", DISPATCH_METHOD, {}, nullptr, &exception),
              DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, E_FAIL);
    EXPECT_EQ(bstrView(exception.bstrSource), u"Calc");
    EXPECT_EQ(bstrView(exception.bstrDescription), u"Division by zero");
    // Frees the strings of the record, which is used again for the next call.
    clearExcepInfo(&exception);

    // Index 9 was never stored, so get_Item returns DISP_E_BADINDEX, which is wrapped like any
    // other member failure.
    Variant missing[] = {Variant(int32_t(9))};
    Variant value;
    EXPECT_EQ(invokeById(calc.get(), DISPID_VALUE, DISPATCH_PROPERTYGET, missing, value.put(),
                         &exception),
              DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, DISP_E_BADINDEX);
    clearExcepInfo(&exception);
}

TEST(DispatchTest, TypeInformationComesFromTheSameTable) {
    auto calc = makeObject<Calc>();
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(calc->GetTypeInfo(0, 0, info.put()), S_OK);
    GUID guid;
    info->GetGuid(&guid);
    EXPECT_EQ(guid, ICalc::iid);
    uint32_t count = 0;
    info->GetMemberCount(&count);
    // Rows are counted, not names: Name and Item have two each, which makes 7 for five names.
    EXPECT_EQ(count, 7u);
    const MemberInfo* add = nullptr;
    ASSERT_EQ(info->GetMember(0, &add), S_OK);
    EXPECT_EQ(add->returnType, VT_R8);
    // Add has four C++ parameters, but the trailing double* is described as the return type and
    // not counted.
    ASSERT_EQ(add->paramCount, 3);
    EXPECT_EQ(add->params[0], VT_I4);
    EXPECT_EQ(add->params[1], VT_R8);
    EXPECT_EQ(add->params[2], VT_VARIANT);
    EXPECT_EQ(add->optionalCount, 1);
    const MemberInfo* swap = nullptr;
    ASSERT_EQ(info->GetMember(3, &swap), S_OK);
    EXPECT_EQ(swap->params[0], VT_BYREF | VT_I4);
    EXPECT_EQ(swap->params[1], VT_BYREF | VT_BSTR);
    EXPECT_EQ(swap->returnType, VT_EMPTY);
    // The valid indexes are 0 to 6, so 7 is the first one past the end.
    EXPECT_EQ(info->GetMember(7, &swap), TYPE_E_ELEMENTNOTFOUND);
}

// A class exposed only by late binding: the table points at its own members.
class Greeter final : public Object<DispatchImpl<IDispatch, Greeter>> {
public:
    // Defined after the table, which needs the complete class to point at its members.
    static const InterfaceInfo& dispatchInfo();
    HRESULT Greet(BSTR who, BSTR* text) {
        *text = allocBstr(u"Hello " + std::u16string(bstrView(who)));
        return S_OK;
    }
};

inline constexpr MemberInfo greeterMembers[] = {method<&Greeter::Greet>(u"Greet", 1)};
inline constexpr InterfaceInfo greeterInfo{u"Greeter", GUID{}, greeterMembers, 1};
const InterfaceInfo& Greeter::dispatchInfo() {
    return greeterInfo;
}

TEST(DispatchTest, PlainClassesExposeTheirMembers) {
    auto greeter = makeObject<Greeter>();
    Variant args[] = {Variant(u"World")};
    Variant text;
    ASSERT_EQ(callMethod(greeter.get(), u"greet", args, text.put()), S_OK);
    EXPECT_EQ(bstrView(text.bstrVal), u"Hello World");
}

// Takes each whole-number type and a double, and a text it only reads.
class Numbers final : public Object<DispatchImpl<IDispatch, Numbers>> {
public:
    static const InterfaceInfo& dispatchInfo();
    // Stores the value and then returns S_OK through the comma operator. Every numeric member
    // writes to the same field, so one check serves them all.
    HRESULT Small(int16_t v) { return got = v, S_OK; }
    HRESULT Octet(uint8_t v) { return got = v, S_OK; }
    HRESULT Unsigned(uint32_t v) { return got = v, S_OK; }
    HRESULT Wide(int64_t v) { return got = double(v), S_OK; }
    HRESULT Real(double v) { return got = v, S_OK; }
    HRESULT Length(BSTR text, int32_t* n) { return *n = int32_t(SysStringLen(text)), S_OK; }
    // The value -1 marks that no member has been called; none of the cases below that succeed
    // produces it.
    double got = -1;
};
inline constexpr MemberInfo numberMembers[] = {
    method<&Numbers::Small>(u"Small", 1),       method<&Numbers::Octet>(u"Octet", 2),
    method<&Numbers::Unsigned>(u"Unsigned", 3), method<&Numbers::Wide>(u"Wide", 4),
    method<&Numbers::Real>(u"Real", 5),         method<&Numbers::Length>(u"Length", 6)};
inline constexpr InterfaceInfo numberInfo{u"Numbers", GUID{}, numberMembers, 6};
const InterfaceInfo& Numbers::dispatchInfo() {
    return numberInfo;
}

// Whole numbers reach each member type as the general conversion takes
// them there, out-of-range ones failing alike; texts arrive as they are and
// stay the caller's.
TEST(DispatchTest, WholeNumbersAndTextsArriveAsTheConversionGivesThem) {
    struct Case {
        const char16_t* member;
        VARTYPE target;
        Variant value;
    };
    // Values at and beyond the limits: -32768 just fits int16_t while 70000 does not, and 255 fits
    // uint8_t while -1 does not. The smallest int32_t is written as a subtraction because
    // 2147483648 does not fit an int.
    const Case cases[] = {
        {u"Small", VT_I2, Variant(int32_t(-32768))},
        {u"Small", VT_I2, Variant(int32_t(70000))},
        {u"Small", VT_I2, Variant(uint8_t(200))},
        {u"Octet", VT_UI1, Variant(int16_t(-1))},
        {u"Octet", VT_UI1, Variant(int32_t(255))},
        {u"Unsigned", VT_UI4, Variant(int16_t(-2))},
        {u"Unsigned", VT_UI4, Variant(int32_t(7))},
        {u"Wide", VT_I8, Variant(int32_t(-5))},
        {u"Real", VT_R8, Variant(int32_t(-2147483647 - 1))},
        {u"Real", VT_R8, Variant(int16_t(3))},
    };
    auto numbers = makeObject<Numbers>();
    for (const Case& c : cases) {
        // Takes the first four characters of the name for the message, so a member name here must
        // have at least four.
        SCOPED_TRACE(testing::Message() << std::string(c.member, c.member + 4) << " from vt "
                                        << c.value.vt << " " << c.value.llVal);
        Variant expected;
        // The expected outcome is not written down but taken from the general conversion, status
        // included, so the member call has to agree with it in success and in failure.
        const HRESULT conversion = VariantChangeType(&expected, &c.value, 0, c.target);
        // One object serves all the cases, so the mark has to be set again for each.
        numbers->got = -1;
        Variant args[] = {c.value}, result;
        const HRESULT hr = callMethod(numbers.get(), c.member, args, result.put());
        if (FAILED(conversion)) {
            EXPECT_EQ(hr, conversion);
            // Still the mark: a failed conversion must stop the call before the member runs.
            EXPECT_EQ(numbers->got, -1);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        // The members keep what they got as a double, so the expected value is brought to a double
        // before comparing.
        Variant asDouble;
        ASSERT_EQ(VariantChangeType(&asDouble, &expected, 0, VT_R8), S_OK);
        EXPECT_EQ(numbers->got, asDouble.dblVal);
    }

    // A text with a zero inside keeps its length; the caller's text is unchanged.
    Variant textArgs[] = {Variant(std::u16string_view(u"a\0b", 3))}, count;
    ASSERT_EQ(callMethod(numbers.get(), u"Length", textArgs, count.put()), S_OK);
    EXPECT_EQ(count.lVal, 3);
    EXPECT_EQ(bstrView(textArgs[0].bstrVal), std::u16string_view(u"a\0b", 3));
    // A number passed for a text parameter is converted to "12345", so the length is 5.
    Variant number[] = {Variant(int32_t(12345))};
    ASSERT_EQ(callMethod(numbers.get(), u"Length", number, count.put()), S_OK);
    EXPECT_EQ(count.lVal, 5);
}

}  // namespace
