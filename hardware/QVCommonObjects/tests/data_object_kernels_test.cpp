// The typed element loops of the data object's arithmetic against the
// element rule written out for one element at a time: every format with
// every operand format and operation, over values where the rules differ
// (wrapping, truncation toward zero, saturation, NaN, division by 0), and
// the 32-bit products by each of the ways the processor offers.

#include <cmath>
#include <cstring>
#include <limits>

#include "hardware/QVCommonObjects/qv_data_formats.h"
#include "hardware/QVCommonObjects/qv_data_kernels.h"
#include "hardware/QVCommonObjects/scaled_difference.h"
#include "hardware/QVCommonObjects/tests/data_object_test_support.h"

namespace data_object_test {
namespace {

using QVCOMMONOBJECTSLib::TruncateTo;
using QVCOMMONOBJECTSLib::VisitStorageType;

// The formats whose storage GetDataPtr hands out (qvDFUInt and
// qvDFLongDouble share the storage of qvDFUInt32 and qvDFDouble).
constexpr qvDataObjectDataFormat kFormats[] = {qvDFInt8,   qvDFInt16, qvDFUInt16, qvDFInt32,
                                               qvDFUInt32, qvDFFloat, qvDFDouble};
// The operand test runs all four operations; the constants test lists its own three and leaves
// division out.
constexpr qvOperation kOperations[] = {qvAdd, qvSubtract, qvMultiply, qvDivide};

// Values that reach every edge of every storage type once stored.
const std::vector<double> kSeeds = {0,           1,         -1,          2,          -3,
                                    127,         255,       256,         32767,      -32768,
                                    65535,       65536,     2147483647,  -2147483648.0,
                                    4294967295., 4294967296., 1e10,      -1e10,      0.5,
                                    -0.5,        2.75,      -2.75,       1e19,       -1e19,
                                    1e300,       -1e300,    1234.5678};

// The pairs combined element by element (others go through the spline).
bool Combines(int32_t format, int32_t operandFormat) {
    // The int8 format takes operands of its own format and no others, so its arithmetic can stay
    // on 8-bit patterns.
    if (format == qvDFInt8) return operandFormat == qvDFInt8;
    // The range test leans on the numeric order of the enumerators: a format whose value lies
    // between these two joins the group, both as target and as operand.
    if (format >= qvDFUInt && format <= qvDFUInt16)
        return operandFormat >= qvDFUInt && operandFormat <= qvDFUInt16;
    return true;
}

// This too relies on the enumerators being ordered with the integer formats in one run. The answer
// becomes integerOperand in ApplyOne, where it decides whether a 32-bit element is combined on
// bits or through double.
bool IsInteger(int32_t format) {
    return format >= qvDFInt8 && format <= qvDFUInt32;
}

// Stores `value` as an element of type T would hold it after a write of
// these bits (integers keep their low bits).
template <class T>
T Stored(double value) {
    // Seeds such as 1e300 lie far outside every integer type, and a plain cast of such a double to
    // an integer is undefined, so integers go through TruncateTo. The seed 2.75 is stored as 2 and
    // -0.5 as 0.
    if constexpr (std::is_integral_v<T>)
        return TruncateTo<T>(value);
    else
        return static_cast<T>(value);
}

// ---- the rule for one element, as the data object gives it ----

double CombineOne(qvOperation operation, double element, double operand) {
    switch (operation) {
        case qvAdd:
            return element + operand;
        case qvSubtract:
            return element - operand;
        case qvMultiply:
            return element * operand;
        default:
            // A zero divisor gives 0 instead of an infinity or NaN, and -0.0 compares equal to 0,
            // so it does the same. A NaN divisor is not equal to 0 and carries through as NaN.
            return operand == 0 ? 0 : element / operand;
    }
}

// Combines two storage patterns and keeps the low bits of the result: for uint8_t, 3 - 5 wraps in
// 64 bits and is cut to 254. Sum, difference and product have the same low bits whether the
// pattern is read as signed or unsigned, but the quotient does not, so dividing a signed element
// here treats its pattern as unsigned.
template <class U>
U CombineBitsOne(qvOperation operation, U element, U operand) {
    // In unsigned int at least: a 16-bit product overflows an int.
    const uint64_t a = element, b = operand;
    switch (operation) {
        case qvAdd:
            return static_cast<U>(a + b);
        case qvSubtract:
            return static_cast<U>(a - b);
        case qvMultiply:
            return static_cast<U>(a * b);
        default:
            // Division by zero is undefined for integers, so the check has to come before the
            // quotient is formed.
            return b == 0 ? U{0} : static_cast<U>(a / b);
    }
}

// Element `n` of an operand of `format` as its storage bits and as a double.
struct OperandValue {
    // The two members can disagree for a negative integer: a signed 16-bit -1 gives bits 65535,
    // zero-extended, and value -1.0. ApplyOne picks the one that its target format calls for.
    uint64_t bits = 0;
    double value = 0;
};

OperandValue OperandAt(int32_t format, const void* storage, size_t n) {
    OperandValue v;
    // The visitor passes an object whose type is the storage type of the format; its value is not
    // used, decltype alone matters.
    VisitStorageType(format, [&](auto type) {
        using S = decltype(type);
        const S element = static_cast<const S*>(storage)[n];
        v.value = static_cast<double>(element);
        // Going through the unsigned type of the same width stops sign extension into the upper
        // bits. A floating operand has no integer pattern, so it is first truncated to 64 bits:
        // -2.75 becomes -2, whose low 16 bits are 65534.
        if constexpr (std::is_integral_v<S>)
            v.bits = static_cast<std::make_unsigned_t<S>>(element);
        else
            v.bits = static_cast<uint64_t>(TruncateTo<int64_t>(static_cast<double>(element)));
    });
    return v;
}

// Element `n` of `own` (of `format`) combined with an operand element.
void ApplyOne(int32_t format, qvOperation operation, void* own, size_t n, OperandValue operand,
              bool integerOperand) {
    // Narrow formats work on bits throughout, the floating ones through double, and the two 32-bit
    // formats below choose by operation and operand. An expected value is right only if it takes
    // the route given here, since the routes differ on overflow and on negative operands.
    switch (format) {
        case qvDFInt8: {
            auto* e = static_cast<uint8_t*>(own) + n;
            *e = CombineBitsOne<uint8_t>(operation, *e, static_cast<uint8_t>(operand.bits));
            break;
        }
        // Both 16-bit formats share the unsigned path, which shows in division: a stored -3 is the
        // pattern 65533, and divided by 2 it gives 32766, not -1.
        case qvDFInt16:
        case qvDFUInt16: {
            auto* e = static_cast<uint16_t*>(own) + n;
            *e = CombineBitsOne<uint16_t>(operation, *e, static_cast<uint16_t>(operand.bits));
            break;
        }
        // Unlike qvDFUInt32 below, this format uses the operand's bits for each of the operations
        // and never looks at its double value.
        case qvDFUInt: {
            auto* e = static_cast<uint32_t*>(own) + n;
            *e = CombineBitsOne<uint32_t>(operation, *e, static_cast<uint32_t>(operand.bits));
            break;
        }
        case qvDFInt32: {
            auto* e = static_cast<int32_t*>(own) + n;
            // Addition of an integer wraps on bits; the rest goes through double and is truncated
            // afterwards. This matters for large products: 2147483647 times itself ends in the low
            // bits 1 as an integer, but a double rounds it to 2^62 - 2^32, whose low 32 bits are
            // 0.
            if (operation == qvAdd && integerOperand)
                *e = static_cast<int32_t>(static_cast<uint32_t>(*e) +
                                          static_cast<uint32_t>(operand.bits));
            else
                *e = TruncateTo<int32_t>(CombineOne(operation, *e, operand.value));
            break;
        }
        case qvDFUInt32: {
            auto* e = static_cast<uint32_t*>(own) + n;
            // Here division by an integer is also done on bits, so a negative operand counts as a
            // large unsigned divisor: 6 divided by a 32-bit -3 is 6 / 4294967293 = 0, where the
            // double route would give -2 and store 4294967294.
            if ((operation == qvAdd || operation == qvDivide) && integerOperand)
                *e = CombineBitsOne<uint32_t>(operation, *e, static_cast<uint32_t>(operand.bits));
            else
                *e = TruncateTo<uint32_t>(CombineOne(operation, *e, operand.value));
            break;
        }
        // The result is formed in double and rounded to float once, at the end.
        case qvDFFloat: {
            auto* e = static_cast<float*>(own) + n;
            *e = static_cast<float>(CombineOne(operation, *e, operand.value));
            break;
        }
        default: {
            auto* e = static_cast<double*>(own) + n;
            *e = CombineOne(operation, *e, operand.value);
            break;
        }
    }
}

// ---- helpers over data objects ----

void* StorageOf(IQVDataProvider* data) {
    // The pointer leads into the object's own storage: Filled writes its elements through it. A
    // failed call is reported with EXPECT because ASSERT returns without a value and cannot be
    // used in a function that returns one.
    Variant pointer;
    EXPECT_EQ(data->GetDataPtr(pointer.put()), S_OK);
    return pointer.byref;
}

// Equal storage, a NaN matching any NaN.
void ExpectSameElements(int32_t format, const void* actual, const void* expected, size_t count) {
    const int32_t size = QVCOMMONOBJECTSLib::GetBytesForFormat(format);
    for (size_t n = 0; n < count; ++n) {
        const auto* a = static_cast<const char*>(actual) + n * size;
        const auto* e = static_cast<const char*>(expected) + n * size;
        // Bytes are compared first, so a zero of the wrong sign counts as a difference; only
        // elements whose bytes differ go on to the NaN check.
        if (std::memcmp(a, e, size) == 0) continue;
        double av = 0, ev = 0;
        VisitStorageType(format, [&](auto type) {
            using T = decltype(type);
            T x, y;
            // Copying the bytes into typed locals avoids reading through a cast char pointer,
            // which could break alignment or aliasing rules.
            std::memcpy(&x, a, sizeof x);
            std::memcpy(&y, e, sizeof y);
            av = static_cast<double>(x);
            ev = static_cast<double>(y);
        });
        // NaNs may differ in sign and payload depending on how they arose, so two NaNs count as
        // equal whatever their bits.
        if (std::isnan(av) && std::isnan(ev)) continue;
        ADD_FAILURE() << "element " << n << ": " << av << " where the rule gives " << ev;
        // Stopping at the first mismatch keeps a wrong loop from reporting every element after it.
        return;
    }
}

// Adds seeded data objects to the shared fixture, so that both the tested object and its operand
// draw on the same list of edge values.
class KernelTest : public DataObjectTest {
protected:
    // `count` elements from the seeds, starting at seed `first`.
    static ComPtr<IQVDataProvider> Filled(qvDataObjectDataFormat format, size_t count, size_t first) {
        ComPtr<IQVDataProvider> data = Make(format, {static_cast<int32_t>(count)});
        void* storage = StorageOf(data.get());
        VisitStorageType(format, [&](auto type) {
            using T = decltype(type);
            // The index wraps around the 27 seeds, so any count and start will do; a count of 27
            // or more reaches every seed.
            for (size_t n = 0; n < count; ++n)
                static_cast<T*>(storage)[n] = Stored<T>(kSeeds[(first + n) % kSeeds.size()]);
        });
        return data;
    }
};

TEST_F(KernelTest, AnOperandObjectGivesWhatTheRuleGivesForEachElement) {
    // 37 elements: the vector loops' tails are reached too.
    constexpr size_t kCount = 37;
    for (qvDataObjectDataFormat format : kFormats)
        for (qvDataObjectDataFormat operandFormat : kFormats)
            for (qvOperation operation : kOperations) {
                // Pairs outside Combines are not combined element by element, so the rule written
                // here does not describe them.
                if (!Combines(format, operandFormat)) continue;
                SCOPED_TRACE(::testing::Message() << "format " << format << " operand "
                                                << operandFormat << " operation " << operation);
                // The different starts pair each element with another seed. Element 22, seeded
                // with 1e19, meets seed (5 + 22) % 27 = 0, which is the value 0, so division by
                // zero is exercised for every format.
                ComPtr<IQVDataProvider> data = Filled(format, kCount, 0);
                ComPtr<IQVDataProvider> operand = Filled(operandFormat, kCount, 5);
                const int32_t size = QVCOMMONOBJECTSLib::GetBytesForFormat(format);
                // The object is changed in place, so its elements are copied out first and the
                // rule is applied to the copy. Doing this after DoOperation would apply the
                // operation twice.
                std::vector<char> expected(kCount * size);
                std::memcpy(expected.data(), StorageOf(data.get()), expected.size());
                const void* operandStorage = StorageOf(operand.get());
                for (size_t n = 0; n < kCount; ++n)
                    ApplyOne(format, operation, expected.data(), n,
                             OperandAt(operandFormat, operandStorage, n), IsInteger(operandFormat));
                const HRESULT hr = data->DoOperation(
                    operation, Variant(static_cast<com::IDispatch*>(operand.get())),
                    Variant::missing());
                // ASSERT ends the whole test here, as the storage means nothing after a failed
                // operation; the trace above names the combination.
                ASSERT_EQ(hr, S_OK);
                ExpectSameElements(format, StorageOf(data.get()), expected.data(), kCount);
            }
}

// A constant follows a different rule from an operand object: products go through double in every
// format, sums and differences use bits of the element's width for integers, and floating formats
// compute in their own type.
TEST_F(KernelTest, ConstantsGiveWhatTheRuleGivesForEachElement) {
    constexpr size_t kCount = 29;
    // The list includes a value too wide for 16 bits (70000), one beyond the signed 32-bit range
    // (3.0e9), negatives and fractions, so conversion to the element's width is tested along with
    // the arithmetic.
    const Variant constants[] = {Variant(int32_t{3}),        Variant(int32_t{-7}),
                                 Variant(int32_t{70000}),    Variant(0.5),
                                 Variant(-2.5),              Variant(3.0e9),
                                 Variant(1.0 / 3.0),         Variant(static_cast<int16_t>(-2))};
    for (qvDataObjectDataFormat format : kFormats)
        for (qvOperation operation : {qvAdd, qvSubtract, qvMultiply})
            for (const Variant& constant : constants) {
                SCOPED_TRACE(::testing::Message() << "format " << format << " operation "
                                                << operation << " constant vt " << constant.vt);
                ComPtr<IQVDataProvider> data = Filled(format, kCount, 3);
                const int32_t size = QVCOMMONOBJECTSLib::GetBytesForFormat(format);
                std::vector<char> expected(kCount * size);
                std::memcpy(expected.data(), StorageOf(data.get()), expected.size());
                // Only the integer sum and difference can clear this flag; a product or a floating
                // format leaves it true and is compared in full.
                bool converts = true;
                VisitStorageType(format, [&](auto type) {
                    using T = decltype(type);
                    T* e = reinterpret_cast<T*>(expected.data());
                    // The factor keeps its fraction even for integer elements: 3 times 0.5 is 1.5,
                    // stored as 1. Converting the factor to the element type first would lose it.
                    if (operation == qvMultiply) {
                        double factor = 0;
                        // An ASSERT inside the lambda leaves the lambda, not the test, so the code
                        // after the visit still runs.
                        ASSERT_EQ(Variant(constant).toDouble(&factor), S_OK);
                        for (size_t n = 0; n < kCount; ++n)
                            e[n] = Stored<T>(static_cast<double>(e[n]) * factor);
                    } else if constexpr (std::is_integral_v<T>) {
                        uint32_t bits = 0;
                        // The constant is brought to 8, 16 or 32 bits before it meets an element,
                        // and then combined as a pattern with wraparound.
                        converts = SUCCEEDED(QVCOMMONOBJECTSLib::ConvertToWidth(
                            constant, static_cast<int>(sizeof(T) * 8), &bits));
                        using U = std::make_unsigned_t<T>;
                        for (size_t n = 0; n < kCount; ++n)
                            e[n] = static_cast<T>(CombineBitsOne<U>(
                                operation, static_cast<U>(e[n]), static_cast<U>(bits)));
                    } else {
                        // changeType works on the Variant itself, so a copy is converted and the
                        // shared list stays as it is for the next formats.
                        Variant converted(constant);
                        ASSERT_EQ(converted.changeType(std::is_same_v<T, float> ? VT_R4 : VT_R8),
                                  S_OK);
                        // For float elements the constant is rounded to float before the sum: 1.0
                        // / 3.0 is added as the nearest float. Adding the double and rounding
                        // afterwards could differ in the last bit.
                        const T value = std::is_same_v<T, float> ? T(converted.fltVal)
                                                                 : T(converted.dblVal);
                        for (size_t n = 0; n < kCount; ++n)
                            e[n] = operation == qvSubtract ? e[n] - value : e[n] + value;
                    }
                });
                const HRESULT hr = data->DoOperation(operation, constant, Variant::missing());
                if (hr == E_INVALIDARG) continue;  // a constant the format refuses
                // Where the constant has no form at this width, the operation has to fail as well,
                // with whatever code. The expected buffer was then built with bits that never
                // received a converted value and is not compared.
                if (!converts) {
                    EXPECT_TRUE(FAILED(hr));
                    continue;
                }
                ASSERT_EQ(hr, S_OK);
                ExpectSameElements(format, StorageOf(data.get()), expected.data(), kCount);
            }
}

TEST(ScaleInt32Test, EveryWayGivesTheExactTruncationOfEachProduct) {
    namespace k = QVCOMMONOBJECTSLib::kernels;
    using Way = void (*)(int32_t*, size_t, double);
    // All ways share one signature, so a table of names and pointers lets the same inputs run
    // through each, and the name goes into the failure message.
    std::vector<std::pair<const char*, Way>> ways = {{"plain", &k::ScaleInt32Plain},
                                                     {"chosen", &k::ScaleInt32}};
#if defined(__x86_64__) || defined(__i386__)
    ways.emplace_back("sse2", &k::ScaleInt32Sse2);
    // AVX2 instructions fault on a processor without them, so this way joins the table only after
    // asking at run time.
    if (__builtin_cpu_supports("avx2")) ways.emplace_back("avx2", &k::ScaleInt32Avx2);
#endif
    const int32_t min = std::numeric_limits<int32_t>::min();
    const int32_t max = std::numeric_limits<int32_t>::max();
    // Products beyond 32 bits wrap after truncation; just above -2^31 - 1
    // they truncate to INT32_MIN, which is also what the processor answers
    // for a product it cannot convert; NaN gives 0.
    const std::vector<int32_t> values = {0,   1,         -1,        3,     -3,      min,
                                         max, min + 1,   max - 1,   1000,  -1000,   1 << 30,
                                         -(1 << 30), 7, -7, 123456789, -123456789, 2, -2};
    // The factor 1.0000000001 pushes products slightly past the range: INT32_MIN becomes about
    // -2147483648.21, which still truncates to INT32_MIN. The infinities also produce NaN, from 0
    // times infinity.
    const double factors[] = {1.0,  0.5,      -0.5, 2.0,  -2.0,      3.0,
                              1e10, -1e10,    0.0,  -0.0, 1.0 / 3.0, 1.0000000001,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    // Count 0 checks that nothing is touched, 3 stays below one group of eight, 8 fills one
    // exactly, and 19 is two groups and a tail of three while covering every entry of the value
    // list once.
    for (double factor : factors)
        for (size_t count : {size_t{0}, size_t{3}, size_t{8}, size_t{19}})
            for (const auto& [name, way] : ways) {
                SCOPED_TRACE(::testing::Message() << name << " factor " << factor << " count " << count);
                std::vector<int32_t> elements(count), expected(count);
                for (size_t n = 0; n < count; ++n) {
                    elements[n] = values[n % values.size()];
                    // The product is formed in double before truncation, matching what each way
                    // has to reproduce bit for bit.
                    expected[n] = TruncateTo<int32_t>(static_cast<double>(elements[n]) * factor);
                }
                way(elements.data(), count, factor);
                EXPECT_EQ(elements, expected);
            }
    // -2147483648.5 truncates to INT32_MIN itself.
    for (const auto& [name, way] : ways) {
        int32_t element[8] = {min, min, min, min, min, min, min, min};
        // The factor is 1 + 2^-32, which a double holds exactly, so the product is exactly
        // -2147483648.5 with no rounding. Eight equal elements put the case in every position of a
        // group.
        way(element, 8, 1.0 + 0.5 / 2147483648.0);
        for (int32_t e : element) EXPECT_EQ(e, min) << name;
    }
}


TEST(ScaledDifferenceInt32Test, EveryWayGivesBothTruncatedProductsTheirDifferenceAndTheAddend) {
    namespace k = QVCOMMONOBJECTSLib::kernels;
    using Way = void (*)(int32_t*, const int32_t*, size_t, double, uint32_t);
    // Every way gets every factor, including those on the far side of the limits noted below, so
    // the whole and bounded ways have to give the exact result there too.
    std::vector<std::pair<const char*, Way>> ways = {{"plain", &k::ScaledDifferenceInt32Plain},
                                                     {"whole", &k::ScaledDifferenceInt32Whole},
                                                     {"chosen", &k::ScaledDifferenceInt32}};
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) {
        ways.emplace_back("avx2", &k::ScaledDifferenceInt32Avx2);
        ways.emplace_back("avx2 bounded", &k::ScaledDifferenceInt32Avx2Bounded);
        ways.emplace_back("avx2 whole", &k::ScaledDifferenceInt32Avx2Whole);
    }
#endif
    const int32_t min = std::numeric_limits<int32_t>::min();
    const int32_t max = std::numeric_limits<int32_t>::max();
    const std::vector<int32_t> values = {0,   1,       -1,      3,    -3,    min,       max,
                                         min + 1, max - 1, 1000, -1000, 1 << 30,   -(1 << 30),
                                         7,   123456789, -123456789};
    // Whole factors on both sides of 2^21, where the products stop being
    // exact; fractions on both sides of 2^18, the bounded way's limit.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The addend 0xFFFFFFF0 stands for -16 modulo 2^32, which tests that the last addition wraps.
    // Count 35 gives four groups of eight and a tail of three.
    for (double factor : {2.0, 0.5, 1.0 / 3.0, -1.5, 1e10, 1.0 + 0.5 / 2147483648.0, 1.0, -3.0,
                          -0.0, 2097152.0, 4194305.0, 262143.75, 262144.5, -262143.9, nan})
        for (uint32_t addend : {0u, 5u, 0xFFFFFFF0u})
            for (size_t count : {size_t{0}, size_t{5}, size_t{8}, size_t{35}})
                for (const auto& [name, way] : ways) {
                    SCOPED_TRACE(::testing::Message() << name << " factor " << factor << " addend "
                                                    << addend << " count " << count);
                    std::vector<int32_t> elements(count), background(count), expected(count);
                    for (size_t n = 0; n < count; ++n) {
                        elements[n] = values[n % values.size()];
                        // Since 7 and 16 share no factor, the index visits all 16 values, and it
                        // never lands on the element's own entry. Element 5, the minimum, meets
                        // index (35 + 3) % 16 = 6, the maximum.
                        background[n] = values[(n * 7 + 3) % values.size()];
                        // The two products are truncated separately, before the subtraction. With
                        // 3 and -3 and the factor 0.5 that gives 1 - (-1) = 2, while scaling the
                        // difference 6 would give 3.
                        const auto own = static_cast<uint32_t>(
                            TruncateTo<int32_t>(static_cast<double>(elements[n]) * factor));
                        const auto dark = static_cast<uint32_t>(
                            TruncateTo<int32_t>(static_cast<double>(background[n]) * factor));
                        // Unsigned arithmetic makes the overflow defined: with factor 1 the
                        // minimum less the maximum wraps to 1, before the addend.
                        expected[n] = static_cast<int32_t>(own - dark + addend);
                    }
                    // The background is an input only; a way that scaled it in place would still
                    // give the right elements, so it is checked on its own.
                    const std::vector<int32_t> untouched = background;
                    way(elements.data(), background.data(), count, factor, addend);
                    EXPECT_EQ(elements, expected);
                    EXPECT_EQ(background, untouched);
                }
}

// The one pass of IQVScaledDifference beside the operations it stands for:
// both frames multiplied, the dark one subtracted, and (when asked) the
// mean of the leading elements brought to a level by an added constant.
TEST_F(KernelTest, TheScaledDifferenceGivesWhatTheOperationsGive) {
    using QVCOMMONOBJECTSLib::IQVScaledDifference;
    // levelCount says how many leading elements enter the mean, and levelValue what that mean is
    // to become; both are without effect on the expected frame when level is false.
    struct Case {
        const char* name;
        std::vector<int32_t> dims;
        double factor;
        bool level;
        int32_t levelCount, levelValue;
    };
    // The last two cases test the edges of the mean: over no elements it is 0, so the full 250 is
    // added, and a count of 50 is cut to the 6 elements there are.
    const Case cases[] = {
        {"odd line, no level", {37}, 2.0, false, 0, 0},
        {"binned image, level", {16, 3}, 1.0 / 0.3, true, 5, 1000},
        {"one full group", {8}, 0.5, true, 2, -7},
        {"saturating products", {19}, 1e10, true, 3, 0},
        {"level over no elements", {11}, 4.0, true, 0, 250},
        {"level over more than the frame", {6}, 3.0, true, 50, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t count = 1;
        for (int32_t d : c.dims) count *= static_cast<size_t>(d);
        const auto frame = [&](size_t first) {
            ComPtr<IQVDataProvider> data = Make(qvDFInt32, c.dims);
            auto* storage = static_cast<int32_t*>(StorageOf(data.get()));
            for (size_t n = 0; n < count; ++n)
                storage[n] = Stored<int32_t>(kSeeds[(first + n) % kSeeds.size()]);
            return data;
        };
        // The operations.
        ComPtr<IQVDataProvider> light = frame(0), dark = frame(9);
        // Both ends of the range come from separate StorageOf calls, so this relies on the object
        // handing out the same address twice.
        const std::vector<int32_t> darkBefore(static_cast<int32_t*>(StorageOf(dark.get())),
                                              static_cast<int32_t*>(StorageOf(dark.get())) + count);
        ComPtr<IQVDataObject> lightCopy, darkCopy;
        // The operations change their object in place, so they work on copies; light and dark must
        // still hold the unscaled values when the single pass runs.
        ASSERT_EQ(light->MakeCopy(lightCopy.put()), S_OK);
        ASSERT_EQ(dark->MakeCopy(darkCopy.put()), S_OK);
        ASSERT_EQ(lightCopy->DoOperation(qvMultiply, Variant(c.factor), Variant::missing()), S_OK);
        ASSERT_EQ(darkCopy->DoOperation(qvMultiply, Variant(c.factor), Variant::missing()), S_OK);
        ASSERT_EQ(lightCopy->DoOperation(qvSubtract, Variant(static_cast<com::IDispatch*>(darkCopy.get())),
                                         Variant::missing()),
                  S_OK);
        ComPtr<IQVDataProvider> expected;
        ASSERT_EQ(lightCopy->QueryInterface(IQVDataProvider::iid, expected.putVoid()), S_OK);
        int32_t expectedMean = 0;
        if (c.level) {
            const auto* values = static_cast<const int32_t*>(StorageOf(expected.get()));
            // The sign is tested before the cast because a negative count would turn into a huge
            // size_t and select the whole frame.
            const size_t leading = c.levelCount > 0 ? std::min(count, size_t(c.levelCount)) : 0;
            // Two 32-bit elements can already overflow a 32-bit sum, hence the 64-bit total.
            int64_t total = 0;
            for (size_t n = 0; n < leading; ++n) total += values[n];
            // The count is cast to a signed type because dividing by a size_t would convert a
            // negative total to a huge unsigned number. The quotient is truncated toward zero.
            expectedMean = leading ? static_cast<int32_t>(total / static_cast<int64_t>(leading)) : 0;
            // In the case of one full group the first two differences are 16384 and -32767, so the
            // total is -16383, the mean -8191 and the offset -7 + 8191 = 8184. Unsigned
            // subtraction lets the offset wrap when level and mean lie far apart.
            const int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(c.levelValue) -
                                                        static_cast<uint32_t>(expectedMean));
            ASSERT_EQ(expected->DoOperation(qvAdd, Variant(offset), Variant::missing()), S_OK);
        }
        // The pass.
        ComPtr<IQVScaledDifference> pass;
        ASSERT_EQ(light->QueryInterface(IQVScaledDifference::iid, pass.putVoid()), S_OK);
        // The start value is not 0 because 0 is the expected mean when no elements are averaged,
        // and an output left unwritten would then go unnoticed.
        int32_t mean = 0x5A5A;
        ASSERT_EQ(pass->SubtractScaled(dark.get(), c.factor, c.level, c.levelCount, c.levelValue,
                                       &mean),
                  S_OK);
        ExpectSameElements(qvDFInt32, StorageOf(light.get()), StorageOf(expected.get()), count);
        if (c.level) {
            EXPECT_EQ(mean, expectedMean);
        }
        const auto* darkAfter = static_cast<const int32_t*>(StorageOf(dark.get()));
        EXPECT_EQ(std::vector<int32_t>(darkAfter, darkAfter + count), darkBefore);
        // A later array of the data shows the new values.
        Variant array;
        ASSERT_EQ(light->GetDataAsArray(array.put(), Variant(false), Variant::missing()), S_OK);
        ExpectSameElements(qvDFInt32, array.parray->pvData, StorageOf(expected.get()), count);
        array.vt = VT_EMPTY;
    }
}

// Each refusal has to be complete: the call answers S_FALSE and the light frame keeps its
// elements, so a caller can still carry out the separate operations on it.
TEST_F(KernelTest, TheScaledDifferenceRefusesWhatOnePassWouldGetWrong) {
    using QVCOMMONOBJECTSLib::IQVScaledDifference;
    // Writes 32-bit integers along the first axis, so it suits one-dimensional qvDFInt32 objects;
    // the double and the accumulating backgrounds are therefore made without it.
    const auto filled = [](ComPtr<IQVDataProvider> data) {
        Variant pointer;
        data->GetDataPtr(pointer.put());
        int32_t dims = 0;
        data->GetDimension(1, &dims);
        for (int32_t n = 0; n < dims; ++n) static_cast<int32_t*>(pointer.byref)[n] = 100 + n;
        return data;
    };
    ComPtr<IQVDataProvider> shifted = filled(Make(qvDFInt32, {8}));
    {
        ComPtr<IQVAxis> axis;
        shifted->GetAxis(1, axis.put());
        // Moves the axis to 500 through 507 while length, format and elements stay as in the light
        // frame, leaving the axis as the sole difference.
        std::vector<double> far(8);
        for (size_t n = 0; n < far.size(); ++n) far[n] = 500.0 + n;
        SAFEARRAY* values = com::SafeArrayCreateVector(VT_R8, 0, 8);
        std::memcpy(values->pvData, far.data(), 8 * sizeof(double));
        axis->SetValuesByArray(Variant::adoptArray(values, VT_R8));
    }
    // The other backgrounds likewise depart from the light frame in one respect, so a refusal can
    // be traced to that condition.
    const struct {
        const char* name;
        ComPtr<IQVDataProvider> background;
    } refused[] = {
        {"other length", filled(Make(qvDFInt32, {9}))},
        {"other format", Make(qvDFDouble, {8})},
        {"several accumulations", Make(qvDFInt32, {8}, qvAppendModeSum, 2)},
        {"first axis elsewhere", shifted},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        ComPtr<IQVDataProvider> light = filled(Make(qvDFInt32, {8}));
        ComPtr<IQVScaledDifference> pass;
        ASSERT_EQ(light->QueryInterface(IQVScaledDifference::iid, pass.putVoid()), S_OK);
        // S_FALSE is a success code, so SUCCEEDED does not tell a refusal from a finished pass;
        // the result has to be compared itself.
        EXPECT_EQ(pass->SubtractScaled(r.background.get(), 2.0, true, 2, 0, nullptr), S_FALSE);
        const auto* values = static_cast<const int32_t*>(StorageOf(light.get()));
        for (int32_t n = 0; n < 8; ++n) EXPECT_EQ(values[n], 100 + n);
    }
}

}  // namespace
}  // namespace data_object_test
