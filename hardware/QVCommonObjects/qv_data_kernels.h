#pragma once
// The element loops of the data object's arithmetic, one per storage type
// and operation: the format is looked at once per call, never per element.
// Each loop gives, element by element, exactly what the rule of the
// operation gives for one element (the same wrapping, truncation and
// saturation); the fast paths are only taken where they agree with it.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "hardware/QVCommonObjects/qv_data_formats.h"

namespace QVCOMMONOBJECTSLib::kernels {

// The four element-wise operations, as compile-time tags.
enum class Op { Add, Subtract, Multiply, Divide };

// Element rule in floating point; a division by 0 gives 0.
template <Op op>
inline double Combine(double element, double operand) {
    if constexpr (op == Op::Add) return element + operand;
    if constexpr (op == Op::Subtract) return element - operand;
    if constexpr (op == Op::Multiply) return element * operand;
    if constexpr (op == Op::Divide) return operand == 0 ? 0 : element / operand;
}

// The same in an unsigned integer width (wrapping); a division by 0 gives 0.
// Narrow operands are widened to unsigned int first: promoted to int, two
// 16-bit elements would overflow it in a product.
template <Op op, class U>
inline U CombineBits(U element, U operand) {
    static_assert(std::is_unsigned_v<U>);
    using W = std::common_type_t<U, unsigned>;
    const W a = element, b = operand;
    if constexpr (op == Op::Add) return static_cast<U>(a + b);
    if constexpr (op == Op::Subtract) return static_cast<U>(a - b);
    if constexpr (op == Op::Multiply) return static_cast<U>(a * b);
    if constexpr (op == Op::Divide) return b == 0 ? U{0} : static_cast<U>(a / b);
}

// An operand element as an integer of its storage, zero-extended; a
// floating-point one truncated as TruncateTo does.
template <class S>
inline uint64_t BitsOf(S value) {
    if constexpr (std::is_integral_v<S>)
        return static_cast<std::make_unsigned_t<S>>(value);
    else
        return static_cast<uint64_t>(TruncateTo<int64_t>(static_cast<double>(value)));
}

// elements[n] = TruncateTo<int32_t>(elements[n] * factor) for n in
// [0, count): vector instructions where the processor has them, the exact
// rule for every element whose product lies outside the 32-bit range.
void ScaleInt32(int32_t* elements, size_t count, double factor);
// The ways ScaleInt32 chooses between (for the tests): the plain loop, and
// on x86 processors two and four products at a time (the second only where
// the processor has AVX2).
void ScaleInt32Plain(int32_t* elements, size_t count, double factor);
#if defined(__x86_64__) || defined(__i386__)
void ScaleInt32Sse2(int32_t* elements, size_t count, double factor);
__attribute__((target("avx2"))) void ScaleInt32Avx2(int32_t* elements, size_t count,
                                                    double factor);
#endif

// elements[n] = Truncate(elements[n] * factor) - Truncate(background[n] *
// factor) + addend, wrapping in 32 bits: ScaleInt32 of both, the integer
// subtraction and the addition of a constant, in one pass. The ways it
// chooses between beside it for the tests; each gives the same for every
// factor (a way whose shortcut does not hold for the factor hands the call
// on):
// - plain: the rule element by element;
// - whole: a whole factor k with |k| <= 2^21, where every product is exact
//   in a double, so its truncation wrapped to 32 bits is the 32-bit product
//   and the result is (element - background) * k + addend, wrapping;
// - avx2: the products converted back by the processor, four at a time,
//   groups with an out-of-range product done by the rule;
// - avx2 bounded: |factor| < 2^18, where both products and their difference
//   stay far inside the 52-bit integers of a double: the elements made
//   doubles by their bits, the products truncated as doubles and their
//   difference read back from the bits of a sum (no conversion instruction);
// - avx2 whole: the whole way eight elements at a time.
void ScaledDifferenceInt32(int32_t* elements, const int32_t* background, size_t count,
                           double factor, uint32_t addend);
void ScaledDifferenceInt32Plain(int32_t* elements, const int32_t* background, size_t count,
                                double factor, uint32_t addend);
void ScaledDifferenceInt32Whole(int32_t* elements, const int32_t* background, size_t count,
                                double factor, uint32_t addend);
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void ScaledDifferenceInt32Avx2(int32_t* elements,
                                                               const int32_t* background,
                                                               size_t count, double factor,
                                                               uint32_t addend);
__attribute__((target("avx2"))) void ScaledDifferenceInt32Avx2Bounded(int32_t* elements,
                                                                      const int32_t* background,
                                                                      size_t count, double factor,
                                                                      uint32_t addend);
__attribute__((target("avx2"))) void ScaledDifferenceInt32Avx2Whole(int32_t* elements,
                                                                    const int32_t* background,
                                                                    size_t count, double factor,
                                                                    uint32_t addend);
#endif

// elements[n] * factor in the storage type T, with TruncateTo for integers.
template <class T>
void Scale(T* elements, size_t count, double factor) {
    if constexpr (std::is_same_v<T, int32_t>) {
        ScaleInt32(elements, count, factor);
    } else {
        for (size_t n = 0; n < count; ++n) {
            const double product = static_cast<double>(elements[n]) * factor;
            if constexpr (std::is_integral_v<T>)
                elements[n] = TruncateTo<T>(product);
            else
                elements[n] = static_cast<T>(product);
        }
    }
}

// elements[n] op bits, wrapping in the width of T (an integer storage).
template <Op op, class T>
void CombineWithBits(T* elements, size_t count, uint32_t bits) {
    using U = std::make_unsigned_t<T>;
    const U operand = static_cast<U>(bits);
    for (size_t n = 0; n < count; ++n)
        elements[n] = static_cast<T>(CombineBits<op, U>(static_cast<U>(elements[n]), operand));
}

}  // namespace QVCOMMONOBJECTSLib::kernels
