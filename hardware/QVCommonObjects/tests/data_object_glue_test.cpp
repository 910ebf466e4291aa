// Whole data objects appended as accumulations, glued as spectral windows,
// and the cosmic-ray removal between accumulations.

#include <algorithm>
#include <limits>
#include <numeric>

#include "hardware/QVCommonObjects/tests/data_object_test_support.h"

namespace data_object_test {
namespace {

using GlueTest = DataObjectTest;

ComPtr<IQVDataObject> AsObject(const ComPtr<IQVDataProvider>& provider) {
    return provider.as<IQVDataObject>();
}

class OnePointAccumulations : public GlueTest {
protected:
    // Appends one-point double accumulations and gives the point after each.
    std::vector<double> Accumulate(qvAppendDataMode mode, std::initializer_list<double> values) {
        target_ = Make(qvDFDouble, {1}, mode, 3);
        std::vector<double> after;
        for (double value : values) {
            ComPtr<IQVDataProvider> operand = Make(qvDFDouble, {1});
            SetValues(operand.get(), {value});
            EXPECT_EQ(target_->AppendDataObject(AsObject(operand).get()), S_OK);
            after.push_back(Elements(target_.get())[0]);
        }
        return after;
    }
    ComPtr<IQVDataProvider> target_;
};

TEST_F(OnePointAccumulations, AverageAndSumModesCombineWholeAccumulations) {
    EXPECT_EQ(Accumulate(qvAppendModeAvg, {3, 6, 9}), (std::vector<double>{3, 4.5, 6}));
    int32_t index = 0;
    target_->GetCurrentAccumulationIndex(&index);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(Accumulate(qvAppendModeSum, {3, 6, 9}), (std::vector<double>{3, 9, 18}));
    EXPECT_EQ(Accumulate(qvAppendModeReplace, {3, 6, 9}), (std::vector<double>{3, 6, 9}));
}

// A whole object appended to an accumulation index a producer set to the
// largest value sums in and leaves the index there.
TEST_F(GlueTest, AnAccumulationIndexSetToItsLargestValueStaysThere) {
    constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
    ComPtr<IQVDataProvider> target = Make(qvDFDouble, {1}, qvAppendModeSum, 3);
    target->put_AccumulationIndex(kLargest);
    ComPtr<IQVDataProvider> operand = Make(qvDFDouble, {1});
    SetValues(operand.get(), {4});
    ASSERT_EQ(target->AppendDataObject(AsObject(operand).get()), S_OK);
    int32_t index = 0;
    target->GetCurrentAccumulationIndex(&index);
    EXPECT_EQ(index, kLargest);
    EXPECT_EQ(Elements(target.get()), (std::vector<double>{4}));
}

TEST_F(GlueTest, A16BitRunningMeanOfWholeObjectsDoesNotWrap) {
    ComPtr<IQVDataProvider> target = Make(qvDFUInt16, {2}, qvAppendModeAvg, 4);
    for (double value : {60000.0, 50000.0, 40000.0}) {
        ComPtr<IQVDataProvider> operand = Make(qvDFUInt16, {2});
        SetValues(operand.get(), {value, 1});
        ASSERT_EQ(target->AppendDataObject(AsObject(operand).get()), S_OK);
    }
    EXPECT_EQ(Elements(target.get()), (std::vector<double>{50000, 1}));
}

TEST_F(GlueTest, AReplacementThatDoesNotFitKeepsTheElements) {
    ComPtr<IQVDataProvider> target = Make(qvDFDouble, {3}, qvAppendModeReplace, 1);
    SetValues(target.get(), {1, 2, 3});
    ComPtr<IQVDataProvider> floats = Make(qvDFFloat, {3});
    SetValues(floats.get(), {7, 8, 9});
    EXPECT_EQ(target->AppendDataObject(AsObject(floats).get()), S_OK);
    EXPECT_EQ(Elements(target.get()), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(target->AppendDataObject(nullptr), E_POINTER);
}

TEST_F(GlueTest, AnIncompatibleOperandIsAppendedPointByPointWithItsAxis) {
    // A 16-bit object does not take float data whole.
    ComPtr<IQVDataProvider> shorts = Make(qvDFInt16, {3}, qvAppendModeReplace, 1);
    ComPtr<IQVDataProvider> floats = Make(qvDFFloat, {3});
    SetValues(floats.get(), {7, 8.5, 9});
    ASSERT_EQ(shorts->AppendDataObject(AsObject(floats).get()), S_OK);
    EXPECT_EQ(Elements(shorts.get()), (std::vector<double>{7, 8, 9}));

    // Five points into a hundred, with the units and label of the operand's axis.
    ComPtr<IQVDataProvider> long_ = Make(qvDFInt32, {100}, qvAppendModeReplace, 1);
    ComPtr<IQVDataProvider> five = Make(qvDFInt32, {5});
    SetValues(five.get(), {1, 2, 3, 4, 5});
    five->SetPropertyValue(qvDIPXAxisUnitsVal, Variant(int32_t{qvuNanometers}));
    five->SetPropertyValue(qvDIPAcqFailed, Variant(true));
    five->SetPropertyValue(qvDIPAcqCount, Variant(5));
    five->SetPropertyValue(qvDIPSCDDataLabel, Variant(u"PMT"));
    five->SetEventMarker(Variant(u"shutter"));
    long_->SetPropertyValue(qvDIPSourceName, Variant(u"CCD1"));
    ASSERT_EQ(long_->AppendDataObject(AsObject(five).get()), S_OK);
    const std::vector<double> elements = Elements(long_.get());
    EXPECT_EQ(std::vector<double>(elements.begin(), elements.begin() + 6),
              (std::vector<double>{1, 2, 3, 4, 5, 0}));
    Variant value;
    long_->GetPropertyValue(qvDIPXAxisUnitsVal, value.put());
    EXPECT_EQ(value.lVal, qvuNanometers);
    long_->GetPropertyValue(qvDIPAcqCount, value.put());
    EXPECT_EQ(value.lVal, 5);
    long_->GetPropertyValue(qvDIPSCDDataLabel, value.put());
    EXPECT_EQ(value.vt, VT_BSTR);
    int32_t point = 0, accumulation = 0;
    long_->GetFirstEventMarker(value.put(), &point, &accumulation);
    EXPECT_EQ(value.vt, VT_BSTR);
}

TEST_F(GlueTest, StackedImagesGoIntoTheirPlanesAndOnlyWhereTheyFit) {
    ComPtr<IQVDataProvider> stack = Make(qvDFInt32, {3, 2}, qvAppendModeStacked, 2);
    for (int plane = 0; plane < 2; ++plane) {
        ComPtr<IQVDataProvider> image = Make(qvDFInt32, {3, 2});
        Variant pointer;
        image->GetDataPtr(pointer.put());
        for (int i = 0; i < 6; ++i) pointer.plVal[i] = 10 * (plane + 1) + i;
        ASSERT_EQ(stack->AppendDataObject(AsObject(image).get()), S_OK);
    }
    std::vector<double> expected;
    for (int plane = 0; plane < 2; ++plane)
        for (int i = 0; i < 6; ++i) expected.push_back(10 * (plane + 1) + i);
    EXPECT_EQ(Elements(stack.get()), expected);

    // A third accumulation has no plane, a wider image no room.
    ComPtr<IQVDataProvider> third = Make(qvDFInt32, {3, 2});
    EXPECT_EQ(stack->AppendDataObject(AsObject(third).get()), E_INVALIDARG);
    stack->put_AccumulationIndex(1);
    ComPtr<IQVDataProvider> wide = Make(qvDFInt32, {4, 2});
    EXPECT_EQ(stack->AppendDataObject(AsObject(wide).get()), E_INVALIDARG);
    EXPECT_EQ(Elements(stack.get()), expected);
}

// A two-dimensional operand the stacked rows cannot take whole (float data
// into 16-bit rows) gives its row of the current accumulation, the next one
// once the current row is full; outside the stacked mode it gives nothing.
TEST_F(GlueTest, ATwoDimensionalOperandFillsTheStackedRowsRowByRow) {
    const auto operand = [] {
        ComPtr<IQVDataProvider> rows = Make(qvDFFloat, {4, 3});
        for (int32_t r = 1; r <= 3; ++r)
            for (int32_t c = 1; c <= 4; ++c) {
                int32_t at[2] = {c, r};
                EXPECT_EQ(rows->SetElement(2, at, Variant(10.0 * r + c)), S_OK);
            }
        return rows;
    };
    ComPtr<IQVDataProvider> stacked = Make(qvDFInt16, {4}, qvAppendModeStacked, 3);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(stacked->AppendDataObject(AsObject(operand()).get()), S_OK);
    EXPECT_EQ(Elements(stacked.get()),
              (std::vector<double>{11, 12, 13, 14, 21, 22, 23, 24, 0, 0, 0, 0}));
    int32_t accumulation = 0;
    stacked->GetCurrentAccumulationIndex(&accumulation);
    EXPECT_EQ(accumulation, 2);

    ComPtr<IQVDataProvider> replaced = Make(qvDFInt16, {4}, qvAppendModeReplace, 3);
    ASSERT_EQ(replaced->AppendDataObject(AsObject(operand()).get()), S_OK);
    const std::vector<double> untouched = Elements(replaced.get());
    EXPECT_FALSE(untouched.empty());
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](double v) { return v == 0; }));
}

TEST_F(GlueTest, WindowsAreGluedBehindEachOtherDroppingHalfTheOverlap) {
    ComPtr<IQVDataProvider> spectrum = Make(qvDFInt32, {190}, qvAppendModeReplace, 1);
    std::vector<double> expectedValues, expectedAxis;
    for (int window = 0; window < 2; ++window) {
        ComPtr<IQVDataProvider> part = Make(qvDFInt32, {100});
        Variant pointer;
        part->GetDataPtr(pointer.put());
        std::vector<double> axis;
        for (int i = 0; i < 100; ++i) {
            pointer.plVal[i] = 1000 * (window + 1) + i + 1;
            axis.push_back(500 + 90 * window + i);
        }
        SetAxisValues(part.get(), 1, axis);
        ASSERT_EQ(spectrum->GlueDataObject(AsObject(part).get(), qvGlueModeSimple, Variant(10)),
                  S_OK);
        // The first window gives its points 1..95, the second 6..100.
        const int first = window == 0 ? 1 : 6, last = window == 0 ? 95 : 100;
        for (int i = first; i <= last; ++i) {
            expectedValues.push_back(1000 * (window + 1) + i);
            expectedAxis.push_back(500 + 90 * window + i - 1);
        }
    }
    EXPECT_EQ(Elements(spectrum.get()), expectedValues);
    EXPECT_EQ(AxisValues(spectrum.get(), 1), expectedAxis);

    const std::vector<double> before = Elements(spectrum.get());
    ComPtr<IQVDataProvider> part = Make(qvDFInt32, {10});
    EXPECT_EQ(
        spectrum->GlueDataObject(AsObject(part).get(), static_cast<qvGlueDataMode>(5), Variant(0)),
        E_FAIL);
    EXPECT_EQ(spectrum->GlueDataObject(AsObject(part).get(), qvGlueModeOffset, Variant(0)), E_FAIL);
    EXPECT_EQ(Elements(spectrum.get()), before);
}

// The average mode drops the whole overlap at an inner junction of the new
// window and halves the last points written; an empty object keeps the first
// window's start.
TEST_F(GlueTest, TheAverageModeDropsTheOverlapAndHalvesTheLastPointsWritten) {
    ComPtr<IQVDataProvider> spectrum = Make(qvDFInt32, {8}, qvAppendModeReplace, 1);
    ComPtr<IQVDataProvider> part = Make(qvDFInt32, {6});
    // p = 0 and 0 + 6 < 8: points 1 .. 6 - 2, the last two halved.
    SetValues(part.get(), {10, 20, 30, 40, 50, 60});
    ASSERT_EQ(spectrum->GlueDataObject(AsObject(part).get(), qvGlueModeAverage, Variant(2)), S_OK);
    int32_t p = 0;
    spectrum->get_CurrentDataPointIndex(&p);
    EXPECT_EQ(p, 4);
    // p = 4: points 2 + 1 .. 6 (the window reaches the end), the last two halved.
    SetValues(part.get(), {100, 110, 120, 130, 140, 151});
    ASSERT_EQ(spectrum->GlueDataObject(AsObject(part).get(), qvGlueModeAverage, Variant(2)), S_OK);
    EXPECT_EQ(Elements(spectrum.get()), (std::vector<double>{10, 20, 15, 20, 120, 130, 70, 75}));
}

// An overlap wider than any window drops the whole new window at an inner
// junction and halves every point of the row written so far; the largest
// overlap a client can pass is one such.
TEST_F(GlueTest, AnOverlapWiderThanTheWindowDropsAllOfIt) {
    ComPtr<IQVDataProvider> first = Make(qvDFInt32, {4});
    SetValues(first.get(), {10, 20, 30, 40});
    for (const int32_t overlap : {100, std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE(overlap);
        ComPtr<IQVDataProvider> target = Make(qvDFInt32, {8}, qvAppendModeReplace, 1);
        ASSERT_EQ(target->GlueDataObject(AsObject(first).get(), qvGlueModeSimple, Variant(0)), S_OK);
        ComPtr<IQVDataProvider> part = Make(qvDFInt32, {6});
        SetValues(part.get(), {100, 110, 120, 130, 140, 150});
        // p = 4 is an inner junction and 4 + 6 reaches the end: points v + 1 .. 6, none.
        ASSERT_EQ(target->GlueDataObject(AsObject(part).get(), qvGlueModeAverage, Variant(overlap)), S_OK);
        EXPECT_EQ(Elements(target.get()), (std::vector<double>{5, 10, 15, 20, 0, 0, 0, 0}));
        int32_t p = 0;
        target->get_CurrentDataPointIndex(&p);
        EXPECT_EQ(p, 4);
    }
}

class CosmicTest : public GlueTest {
protected:
    // Mean after appending `first` then `second` with the thresholds A = 50,
    // R = 0.5 and removal on; `index` is the accumulation index put before
    // the second append.
    double MeanAfter(double first, double second, int32_t index = 0,
                     qvAppendDataMode mode = qvAppendModeAvg,
                     const Variant& enabled = Variant(true), double relative = 0.5) {
        ComPtr<IQVDataProvider> target = Make(qvDFDouble, {1}, mode, 3);
        if (enabled.vt != VT_EMPTY) target->SetPropertyValue(qvDIPCosmicEnabled, enabled);
        target->SetPropertyValue(qvDIPCosmicParameter1, Variant(relative));
        target->SetPropertyValue(qvDIPCosmicParameter2, Variant(50.0));
        for (double value : {first, second}) {
            if (value == second && index) target->put_AccumulationIndex(index);
            ComPtr<IQVDataProvider> operand = Make(qvDFDouble, {1});
            SetValues(operand.get(), {value});
            EXPECT_EQ(target->AppendDataObject(AsObject(operand).get()), S_OK);
            operands_.push_back(Elements(operand.get())[0]);
        }
        return Elements(target.get())[0];
    }
    std::vector<double> operands_;
};

TEST_F(CosmicTest, AnUpwardSpikeIsTakenFromTheSideThatHasIt) {
    // The spike in the new accumulation is replaced by the mean.
    EXPECT_EQ(MeanAfter(100, 400), 100);
    EXPECT_EQ(operands_.back(), 100);
    // A spike in the first accumulation is all the mean holds: replaced.
    EXPECT_EQ(MeanAfter(400, 100), 100);
    // Later, only the new data are corrected.
    EXPECT_EQ(MeanAfter(400, 100, 3), 300);
    // A difference of exactly the absolute threshold is no spike.
    EXPECT_EQ(MeanAfter(100, 150), 125);
    // Off, or in another mode, nothing is removed.
    EXPECT_EQ(MeanAfter(100, 400, 0, qvAppendModeAvg, Variant()), 250);
    EXPECT_EQ(MeanAfter(100, 400, 0, qvAppendModeAvg, Variant(false)), 250);
    EXPECT_EQ(MeanAfter(100, 400, 0, qvAppendModeAvg, Variant(int32_t{0})), 250);
    // A client's C-style 1 turns it on as VARIANT_TRUE does.
    EXPECT_EQ(MeanAfter(100, 400, 0, qvAppendModeAvg, Variant(int32_t{1})), 100);
    EXPECT_EQ(MeanAfter(100, 400, 0, qvAppendModeSum), 500);
    // A mean of 0 has no relative size: the absolute threshold decides.
    EXPECT_EQ(MeanAfter(0, 400), 0);
    EXPECT_EQ(MeanAfter(0, 40), 20);
    // Against a mean of 0 the relative quotient is infinite: it exceeds any
    // finite relative threshold, never an infinite one.
    EXPECT_EQ(MeanAfter(0, 400, 0, qvAppendModeAvg, Variant(true),
                        std::numeric_limits<double>::infinity()),
              200);
}

TEST_F(CosmicTest, APointIndexBeforeTheFirstPointComparesFromTheFirstPoint) {
    // A producer may put any point index; one below 1 names no own point, so
    // the new accumulation is compared from the first point on, as for 0.
    for (int32_t index : {0, -2, -1000000}) {
        ComPtr<IQVDataProvider> target = Make(qvDFDouble, {4}, qvAppendModeAvg, 3);
        target->SetPropertyValue(qvDIPCosmicEnabled, Variant(true));
        target->SetPropertyValue(qvDIPCosmicParameter1, Variant(0.5));
        target->SetPropertyValue(qvDIPCosmicParameter2, Variant(50.0));
        for (auto values :
             {std::vector<double>{100, 100, 100, 100}, std::vector<double>{100, 400, 100, 100}}) {
            ComPtr<IQVDataProvider> operand = Make(qvDFDouble, {4});
            SetValues(operand.get(), {values[0], values[1], values[2], values[3]});
            if (values[1] == 400) target->put_CurrentDataPointIndex(index);
            ASSERT_EQ(target->AppendDataObject(AsObject(operand).get()), S_OK);
        }
        EXPECT_EQ(Elements(target.get()), (std::vector<double>{100, 100, 100, 100}))
            << "point index " << index;
    }
}

TEST_F(CosmicTest, GluedPointsReplaceAMeanThatHoldsTheSpike) {
    // Point by point: a spike in the new point is replaced by the mean; a
    // spike in the mean is replaced by the new point instead of averaged;
    // any other point is averaged.
    ComPtr<IQVDataProvider> target = Make(qvDFDouble, {3}, qvAppendModeAvg, 3);
    target->SetPropertyValue(qvDIPCosmicEnabled, Variant(true));
    target->SetPropertyValue(qvDIPCosmicParameter1, Variant(0.5));
    target->SetPropertyValue(qvDIPCosmicParameter2, Variant(50.0));
    for (auto values : {std::initializer_list<double>{100, 400, 100},
                        std::initializer_list<double>{400, 100, 120}}) {
        ComPtr<IQVDataProvider> window = Make(qvDFDouble, {3});
        SetValues(window.get(), values);
        ASSERT_EQ(target->GlueDataObject(AsObject(window).get(), qvGlueModeSimple, Variant(0)),
                  S_OK);
    }
    EXPECT_EQ(Elements(target.get()), (std::vector<double>{100, 100, 110}));
}

TEST_F(CosmicTest, GluedPointsAreCheckedAgainstTheMeanToo) {
    ComPtr<IQVDataProvider> target = Make(qvDFDouble, {2}, qvAppendModeAvg, 2);
    target->SetPropertyValue(qvDIPCosmicEnabled, Variant(true));
    target->SetPropertyValue(qvDIPCosmicParameter1, Variant(0.5));
    target->SetPropertyValue(qvDIPCosmicParameter2, Variant(50.0));
    for (auto values : {std::vector<double>{100, 100}, std::vector<double>{400, 120}}) {
        ComPtr<IQVDataProvider> window = Make(qvDFDouble, {2});
        SetValues(window.get(), {values[0], values[1]});
        ASSERT_EQ(target->GlueDataObject(AsObject(window).get(), qvGlueModeSimple, Variant(0)),
                  S_OK);
    }
    // The spike at the first point is replaced by the mean; 120 is averaged.
    EXPECT_EQ(Elements(target.get()), (std::vector<double>{100, 110}));
}

}  // namespace
}  // namespace data_object_test
