// Arithmetic on data objects: constants, operands on the same grid and on
// another grid (natural cubic spline), the operation window, and boxcar
// smoothing.

#include <cmath>

#include "hardware/QVCommonObjects/tests/data_object_test_support.h"

namespace data_object_test {
namespace {

using ArithmeticTest = DataObjectTest;

Variant ObjectArgument(const ComPtr<IQVDataProvider>& data) {
    return Variant(static_cast<com::IDispatch*>(data.get()));
}

TEST_F(ArithmeticTest, ConstantsActInTheElementsOwnType) {
    const struct {
        qvDataObjectDataFormat format;
        qvOperation operation;
        Variant constant;
        std::vector<double> expected;
    } cases[] = {
        // 32-bit integers round the quotient; floats keep it.
        {qvDFInt32, qvDivide, Variant(3), {3, 7, 10, 13}},
        {qvDFFloat, qvDivide, Variant(3), {10.0f / 3, 20.0f / 3, 10, 40.0f / 3}},
        // A double constant on 16-bit data becomes 2 (with a warning).
        {qvDFInt16, qvAdd, Variant(2.5), {12, 22, 32, 42}},
        {qvDFInt16, qvSubtract, Variant(15), {65531, 5, 15, 25}},
        {qvDFInt32, qvMultiply, Variant(0.25), {2, 5, 7, 10}},
        {qvDFDouble, qvSubtract, Variant(u"0.5"), {9.5, 19.5, 29.5, 39.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " operation " << c.operation);
        ComPtr<IQVDataProvider> data = Make(c.format, {4});
        SetValues(data.get(), {10, 20, 30, 40});
        ASSERT_EQ(data->DoOperation(c.operation, c.constant, Variant::missing()), S_OK);
        const std::vector<double> elements = Elements(data.get());
        ASSERT_EQ(elements.size(), c.expected.size());
        for (size_t i = 0; i < elements.size(); ++i)
            EXPECT_NEAR(elements[i], c.expected[i], 1e-5) << i;
    }
}

TEST_F(ArithmeticTest, RefusedOperationsLeaveTheDataAsTheyWere) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {4});
    SetValues(data.get(), {10, 20, 30, 40});
    EXPECT_EQ(data->DoOperation(qvDivide, Variant(0), Variant::missing()), E_FAIL);
    EXPECT_EQ(data->DoOperation(qvDivide, Variant(int64_t{3}), Variant::missing()), E_INVALIDARG);
    EXPECT_EQ(data->DoOperation(static_cast<qvOperation>(9), Variant(1), Variant::missing()),
              E_NOTIMPL);
    ComPtr<IQVDataProvider> bytes = Make(qvDFInt8, {4});
    EXPECT_EQ(bytes->DoOperation(qvAdd, Variant(1.5), Variant::missing()), E_INVALIDARG);
    EXPECT_EQ(data->DoOperation(qvAdd, Variant(1), Variant(u"not a number")), E_INVALIDARG);
    // A second operand that divides by zero is refused before the first acts.
    EXPECT_EQ(data->DoOperation(qvDivide, Variant(2), Variant(0)), E_FAIL);
    EXPECT_EQ(data->DoOperation(qvDivide, Variant(2), Variant(0.0)), E_FAIL);
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{10, 20, 30, 40}));
}

// A second constant that passes the format test but that the operation
// cannot take (no number, out of the elements' width) fails the call before
// the first constant acts, so the data and their summary stay as they were.
TEST_F(ArithmeticTest, ASecondConstantTheOperationCannotTakeLeavesTheDataAsTheyWere) {
    const struct {
        qvDataObjectDataFormat format;
        qvOperation operation;
        Variant second;
    } cases[] = {
        {qvDFDouble, qvAdd, Variant(u"not a number")},
        {qvDFDouble, qvMultiply, Variant(u"not a number")},
        {qvDFDouble, qvDivide, Variant(u"not a number")},
        {qvDFInt16, qvSubtract, Variant(1e12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " operation " << c.operation);
        ComPtr<IQVDataProvider> data = Make(c.format, {4});
        SetValues(data.get(), {10, 20, 30, 40});
        Variant maximum;
        ASSERT_EQ(data->PerformAnalysis(qvAnalysisMax, maximum.put()), S_OK);
        EXPECT_TRUE(FAILED(data->DoOperation(c.operation, Variant(2), c.second)));
        EXPECT_EQ(Elements(data.get()), (std::vector<double>{10, 20, 30, 40}));
        ASSERT_EQ(data->PerformAnalysis(qvAnalysisMax, maximum.put()), S_OK);
        EXPECT_EQ(maximum.dblVal, 40);
    }
}

TEST_F(ArithmeticTest, AnOperandOnTheSameGridActsElementByElement) {
    ComPtr<IQVDataProvider> data = Make(qvDFDouble, {4});
    SetValues(data.get(), {10, 20, 30, 40});
    ComPtr<IQVDataProvider> divisor = Make(qvDFDouble, {4});
    SetValues(divisor.get(), {2, 0, 3, 4});
    ASSERT_EQ(data->DoOperation(qvDivide, ObjectArgument(divisor), Variant::missing()), S_OK);
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{5, 0, 10, 10}));

    ComPtr<IQVDataProvider> integers = Make(qvDFInt32, {4});
    SetValues(integers.get(), {5, 5, 5, 5});
    ComPtr<IQVDataProvider> floats = Make(qvDFFloat, {4});
    SetValues(floats.get(), {2.5, 0.5, -1, 1});
    ASSERT_EQ(integers->DoOperation(qvSubtract, ObjectArgument(floats), Variant::missing()), S_OK);
    EXPECT_EQ(Elements(integers.get()), (std::vector<double>{2, 4, 6, 4}));

    // A one-point object is the constant it holds.
    ComPtr<IQVDataProvider> one = Make(qvDFDouble, {1});
    SetValues(one.get(), {2});
    ASSERT_EQ(data->DoOperation(qvMultiply, ObjectArgument(one), Variant::missing()), S_OK);
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{10, 0, 20, 20}));
}

// A one-point operand acts as the constant it holds whatever its format: an
// unsigned 32-bit point is read as VT_UI4, which the constant rules must
// still take, and one from 2^31 on keeps its value.
TEST_F(ArithmeticTest, AOnePointOperandOfAnyFormatIsTheConstantItHolds) {
    const struct {
        qvDataObjectDataFormat target, operand;
        qvOperation operation;
        double point;
        std::vector<double> expected;
    } cases[] = {
        {qvDFInt32, qvDFUInt32, qvAdd, 3, {13, 23}},
        {qvDFInt32, qvDFUInt32, qvDivide, 4, {3, 5}},
        {qvDFUInt32, qvDFUInt32, qvSubtract, 10, {0, 10}},
        {qvDFUInt32, qvDFUInt32, qvAdd, 3000000000.0, {3000000010.0, 3000000020.0}},
        {qvDFFloat, qvDFUInt32, qvMultiply, 3000000000.0, {3e10, 6e10}},
        {qvDFFloat, qvDFUInt32, qvMultiply, 2, {20, 40}},
        {qvDFInt32, qvDFInt16, qvSubtract, 4, {6, 16}},
        {qvDFInt32, qvDFInt32, qvMultiply, 3, {30, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "target " << c.target << " operand " << c.operand
                                          << " operation " << c.operation << " point " << c.point);
        ComPtr<IQVDataProvider> data = Make(c.target, {2});
        SetValues(data.get(), {10, 20});
        ComPtr<IQVDataProvider> one = Make(c.operand, {1});
        SetValues(one.get(), {c.point});
        ASSERT_EQ(data->DoOperation(c.operation, ObjectArgument(one), Variant::missing()), S_OK);
        const std::vector<double> elements = Elements(data.get());
        ASSERT_EQ(elements.size(), c.expected.size());
        // The raw array of unsigned 32-bit data is VT_I4: the same bits.
        const bool unsignedBits = c.target == qvDFUInt32;
        for (size_t i = 0; i < elements.size(); ++i)
            EXPECT_NEAR(unsignedBits && elements[i] < 0 ? elements[i] + 4294967296.0 : elements[i],
                        c.expected[i], c.expected[i] * 1e-6)
                << i;
    }
}

TEST_F(ArithmeticTest, SixteenBitProductsWrapInTheirWidth) {
    // Products of two 16-bit elements reach past the range of an int.
    for (qvDataObjectDataFormat format : {qvDFInt16, qvDFUInt16}) {
        SCOPED_TRACE(::testing::Message() << "format " << format);
        ComPtr<IQVDataProvider> data = Make(format, {3});
        SetValues(data.get(), {50000, 65535, 40000});
        ComPtr<IQVDataProvider> factor = Make(format, {3});
        SetValues(factor.get(), {50000, 65535, 3});
        ASSERT_EQ(data->DoOperation(qvMultiply, ObjectArgument(factor), Variant::missing()), S_OK);
        EXPECT_EQ(Elements(data.get()), (std::vector<double>{(50000u * 50000u) & 0xFFFF,
                                                             (65535u * 65535u) & 0xFFFF,
                                                             (40000u * 3u) & 0xFFFF}));
    }
}

TEST_F(ArithmeticTest, WhileFillingAnOperationActsOnWhatArrivedSinceTheLastCommit) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {4}, qvAppendModeSum, 1);
    SetValues(data.get(), {1, 1, 1, 1});
    ComPtr<IQVDataProvider> operand = Make(qvDFInt32, {4});
    SetValues(operand.get(), {10, 20, 30, 40});
    operand->put_CurrentDataPointIndex(2);
    ASSERT_EQ(data->DoOperation(qvAdd, ObjectArgument(operand), Variant::missing()), S_OK);
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{11, 21, 1, 1}));
    data->CommitOperation();
    operand->put_CurrentDataPointIndex(4);
    ASSERT_EQ(data->DoOperation(qvAdd, ObjectArgument(operand), Variant::missing()), S_OK);
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{11, 21, 31, 41}));
}

// A constant while the object fills acts on one row of the first dimension:
// in the stacked mode the row of the current accumulation, which steps on
// when the producer's index stands at the start of the last window; once
// the object is complete, on everything.
TEST_F(ArithmeticTest, AConstantWhileFillingActsOnTheCurrentAccumulationsRow) {
    ComPtr<IQVDataProvider> stacked = Make(qvDFInt32, {3}, qvAppendModeStacked, 2);
    ASSERT_EQ(stacked->DoOperation(qvAdd, Variant(5), Variant::missing()), S_OK);
    EXPECT_EQ(Elements(stacked.get()), (std::vector<double>{5, 5, 5, 0, 0, 0}));
    int32_t index = 0, accumulation = 0;
    stacked->get_CurrentDataPointIndex(&index);
    EXPECT_EQ(index, 3) << "left at the window's end";
    // Committed, the window starts where the index stands: the next row.
    stacked->CommitOperation();
    ASSERT_EQ(stacked->DoOperation(qvMultiply, Variant(2), Variant::missing()), S_OK);
    stacked->get_AccumulationIndex(&accumulation);
    EXPECT_EQ(accumulation, 2);
    EXPECT_EQ(Elements(stacked.get()), (std::vector<double>{5, 5, 5, 0, 0, 0}));
    ASSERT_EQ(stacked->DoOperation(qvAdd, Variant(1), Variant::missing()), S_OK);
    EXPECT_EQ(Elements(stacked.get()), (std::vector<double>{5, 5, 5, 1, 1, 1}));

    ComPtr<IQVDataProvider> complete = Make(qvDFInt32, {3}, qvAppendModeStacked, 2);
    SAFEARRAY* array = com::SafeArrayCreateVector(VT_I4, 0, 6);
    ASSERT_EQ(complete->SetRawData(Variant::adoptArray(array, VT_I4)), S_OK);
    ASSERT_EQ(complete->DoOperation(qvAdd, Variant(4), Variant::missing()), S_OK);
    EXPECT_EQ(Elements(complete.get()), (std::vector<double>{4, 4, 4, 4, 4, 4}));
}

TEST_F(ArithmeticTest, AnOperandOnAnotherGridIsInterpolatedWhereItReaches) {
    ComPtr<IQVDataProvider> data = Make(qvDFDouble, {20});
    for (int32_t i = 1; i <= 20; ++i) data->SetElement(1, &i, Variant(100.0));
    // The operand covers the upper half, starting a quarter step beyond 9.
    std::vector<double> x, y;
    for (int j = 0; j < 8; ++j) {
        x.push_back(9.25 + 1.5 * j);
        y.push_back(3 + std::sin(j));
    }
    ComPtr<IQVDataProvider> dark = Make(qvDFDouble, {8});
    SetAxisValues(dark.get(), 1, x);
    for (int32_t j = 1; j <= 8; ++j) dark->SetElement(1, &j, Variant(y[j - 1]));
    ASSERT_EQ(data->DoOperation(qvSubtract, ObjectArgument(dark), Variant::missing()), S_OK);
    const std::vector<double> elements = Elements(data.get());
    const ReferenceSpline spline(x, y);
    for (int k = 0; k < 20; ++k) {
        // Half a step of this grid outside the operand's range still counts.
        const double expected = k < 9 ? 100 : 100 - spline(k);
        EXPECT_NEAR(elements[k], expected, 1e-9) << k;
    }
    Variant used;
    dark->GetPropertyValue(qvDIPOperandUsed, used.put());
    EXPECT_EQ(used.vt, VT_EMPTY);
}

// An operand of the same size counts as on this object's grid when the
// axes start within 0.001 of each other; further apart it is interpolated
// (the operand's points lie on a line, which the spline follows; half a step
// below the operand's range a position still takes it, a full half step
// does not).
TEST_F(ArithmeticTest, AnOperandIsOnTheSameGridWhenTheAxesStartWithinAThousandth) {
    const struct {
        double shift;
        std::vector<double> expected;
    } cases[] = {
        {0.0005, {99, 98, 97, 96}},
        {0.002, {99.002, 98.002, 97.002, 96.002}},
        {0.5, {100, 98.5, 97.5, 96.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "shift " << c.shift);
        ComPtr<IQVDataProvider> data = Make(qvDFDouble, {4});
        SetAxisValues(data.get(), 1, {0, 1, 2, 3});
        SetValues(data.get(), {100, 100, 100, 100});
        ComPtr<IQVDataProvider> operand = Make(qvDFDouble, {4});
        SetAxisValues(operand.get(), 1, {c.shift, 1 + c.shift, 2 + c.shift, 3 + c.shift});
        SetValues(operand.get(), {1, 2, 3, 4});
        ASSERT_EQ(data->DoOperation(qvSubtract, ObjectArgument(operand), Variant::missing()),
                  S_OK);
        const std::vector<double> elements = Elements(data.get());
        ASSERT_EQ(elements.size(), c.expected.size());
        for (size_t i = 0; i < elements.size(); ++i)
            EXPECT_NEAR(elements[i], c.expected[i], 1e-9) << i;
    }
}

// A second operand takes the same operation after the first.
TEST_F(ArithmeticTest, TwoOperandsActOneAfterTheOther) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {3});
    SetValues(data.get(), {100, 200, 300});
    ComPtr<IQVDataProvider> dark = Make(qvDFInt32, {3});
    SetValues(dark.get(), {10, 20, 30});
    ASSERT_EQ(data->DoOperation(qvSubtract, ObjectArgument(dark), Variant(5)), S_OK);
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{85, 175, 265}));
    ASSERT_EQ(data->DoOperation(qvAdd, Variant(1), ObjectArgument(dark)), S_OK);
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{96, 196, 296}));
}

TEST_F(ArithmeticTest, AnOperandWithTwoEqualAbscissasIsRefused) {
    ComPtr<IQVDataProvider> data = Make(qvDFDouble, {5});
    SetValues(data.get(), {1, 1, 1, 1, 1});
    ComPtr<IQVDataProvider> bad = Make(qvDFDouble, {3});
    SetAxisValues(bad.get(), 1, {1, 2, 2});
    EXPECT_EQ(data->DoOperation(qvAdd, ObjectArgument(bad), Variant::missing()), E_INVALIDARG);
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{1, 1, 1, 1, 1}));
}

TEST_F(ArithmeticTest, BoxcarSmoothingAveragesNeighboursOfIntegerData) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {7});
    SetValues(data.get(), {1, 2, 3, 10, 3, 2, 1});
    ASSERT_EQ(data->DoOperation(qvBoxcarAverage, Variant(1), Variant::missing()), S_OK);
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{1, 2, 5, 5, 5, 2, 1}));

    ComPtr<IQVDataProvider> floats = Make(qvDFFloat, {3});
    SetValues(floats.get(), {1, 9, 1});
    ASSERT_EQ(floats->DoOperation(qvBoxcarAverage, Variant(1), Variant::missing()), S_OK);
    EXPECT_EQ(Elements(floats.get()), (std::vector<double>{1, 9, 1}));
}

}  // namespace
}  // namespace data_object_test
