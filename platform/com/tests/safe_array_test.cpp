#include <gtest/gtest.h>

#include "platform/com/safe_array.h"

using namespace kestrola::com;

namespace {

struct ArrayDeleter {
    void operator()(SAFEARRAY* a) const { EXPECT_EQ(SafeArrayDestroy(a), S_OK); }
};
using ArrayPtr = std::unique_ptr<SAFEARRAY, ArrayDeleter>;

TEST(SafeArrayTest, TwoDimensionsWithNonZeroLowerBoundsAddressEachElement) {
    const SAFEARRAYBOUND bounds[] = {{3, -1}, {2, 5}};  // (-1..1, 5..6)
    ArrayPtr array(SafeArrayCreate(VT_I4, 2, bounds));
    ASSERT_TRUE(array);
    EXPECT_EQ(SafeArrayGetDim(array.get()), 2u);
    int32_t lo = 0, hi = 0;
    EXPECT_EQ(SafeArrayGetLBound(array.get(), 1, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array.get(), 1, &hi), S_OK);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 1);
    EXPECT_EQ(SafeArrayGetLBound(array.get(), 2, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array.get(), 2, &hi), S_OK);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 6);
    EXPECT_EQ(SafeArrayGetUBound(array.get(), 3, &hi), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetLBound(array.get(), 0, &hi), DISP_E_BADINDEX);

    for (int32_t j = 5; j <= 6; ++j)
        for (int32_t i = -1; i <= 1; ++i) {
            const int32_t index[] = {i, j};
            const int32_t value = i * 10 + j;
            ASSERT_EQ(SafeArrayPutElement(array.get(), index, &value), S_OK);
        }
    // The first index varies fastest in memory.
    int32_t* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array.get(), reinterpret_cast<void**>(&data)), S_OK);
    const int32_t expected[] = {-5, 5, 15, -4, 6, 16};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(data[k], expected[k]);
    EXPECT_EQ(SafeArrayDestroy(array.get()), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array.get()), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(array.get()), E_UNEXPECTED);

    const int32_t outside[][2] = {{-2, 5}, {2, 5}, {0, 4}, {0, 7}};
    int32_t value;
    for (const auto& index : outside)
        EXPECT_EQ(SafeArrayGetElement(array.get(), index, &value), DISP_E_BADINDEX);
}

TEST(SafeArrayTest, ThreeDimensionsRedimOfTheLastKeepsElements) {
    const SAFEARRAYBOUND bounds[] = {{2, 1}, {2, 1}, {2, 10}};
    ArrayPtr array(SafeArrayCreate(VT_BSTR, 3, bounds));
    ASSERT_TRUE(array);
    auto nameOf = [](int i, int j, int k) {
        return std::u16string{char16_t(u'a' + i), char16_t(u'a' + j), char16_t(u'a' + k)};
    };
    for (int k = 10; k <= 11; ++k)
        for (int j = 1; j <= 2; ++j)
            for (int i = 1; i <= 2; ++i) {
                const int32_t index[] = {i, j, k};
                BStr text(nameOf(i, j, k));
                ASSERT_EQ(SafeArrayPutElement(array.get(), index, text.get()), S_OK);
            }

    const SAFEARRAYBOUND grown{3, 10};
    ASSERT_EQ(SafeArrayRedim(array.get(), &grown), S_OK);
    int32_t hi = 0;
    SafeArrayGetUBound(array.get(), 3, &hi);
    EXPECT_EQ(hi, 12);
    for (int k = 10; k <= 12; ++k) {
        const int32_t index[] = {2, 1, k};
        BStr text;
        ASSERT_EQ(SafeArrayGetElement(array.get(), index, text.put()), S_OK);
        EXPECT_EQ(text.view(), k == 12 ? u"" : nameOf(2, 1, k));
    }

    const SAFEARRAYBOUND shrunk{1, 10};
    ASSERT_EQ(SafeArrayRedim(array.get(), &shrunk), S_OK);
    const int32_t gone[] = {1, 1, 11};
    BStr text;
    EXPECT_EQ(SafeArrayGetElement(array.get(), gone, text.put()), DISP_E_BADINDEX);

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(array.get(), &copy), S_OK);
    ArrayPtr owned(copy);
    const int32_t kept[] = {2, 2, 10};
    ASSERT_EQ(SafeArrayGetElement(copy, kept, text.put()), S_OK);
    EXPECT_EQ(text.view(), nameOf(2, 2, 10));

    SafeArrayLock(array.get());
    EXPECT_EQ(SafeArrayRedim(array.get(), &grown), DISP_E_ARRAYISLOCKED);
    SafeArrayUnlock(array.get());
}

TEST(SafeArrayTest, VariantArraysCopyDeeplyInsideVariants) {
    ArrayPtr vector(SafeArrayCreateVector(VT_VARIANT, 0, 2));
    const int32_t first[] = {0}, second[] = {1};
    Variant text(u"deep"), number(2.5);
    ASSERT_EQ(SafeArrayPutElement(vector.get(), first, &text), S_OK);
    ASSERT_EQ(SafeArrayPutElement(vector.get(), second, &number), S_OK);

    Variant holder = Variant::adoptArray(vector.release(), VT_VARIANT);
    Variant copy = holder;
    ASSERT_EQ(copy.vt, VT_ARRAY | VT_VARIANT);
    EXPECT_NE(copy.parray, holder.parray);
    Variant out;
    ASSERT_EQ(SafeArrayGetElement(copy.parray, first, &out), S_OK);
    EXPECT_EQ(bstrView(out.bstrVal), u"deep");
    EXPECT_EQ(copy.changeType(VT_I4), DISP_E_TYPEMISMATCH);
}

TEST(SafeArrayTest, RefusesImpossibleShapes) {
    const SAFEARRAYBOUND huge[] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_R8, 3, huge), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_R8, 0, huge), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_NULL, 1, huge), nullptr);
    ArrayPtr empty(SafeArrayCreateVector(VT_R8, 1, 0));
    ASSERT_TRUE(empty);
    int32_t lo = 0, hi = 0;
    SafeArrayGetLBound(empty.get(), 1, &lo);
    SafeArrayGetUBound(empty.get(), 1, &hi);
    EXPECT_EQ(hi, lo - 1);
}

}  // namespace
