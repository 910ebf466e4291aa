// Point appending and the accumulation state of the data object.

#include <limits>

#include "hardware/QVCommonObjects/tests/data_object_test_support.h"

namespace data_object_test {
namespace {

using AppendTest = DataObjectTest;

// An ASSERT in a helper returns from the helper only, so after a refused point the remaining ones
// are skipped but the calling test goes on. The streamed value names the point that failed.
void AppendAll(IQVDataProvider* data, std::initializer_list<double> points) {
    for (double point : points) ASSERT_EQ(data->AppendDataPoint(Variant(point)), S_OK) << point;
}

TEST_F(AppendTest, EachModeCombinesTheAccumulationsOfItsPoints) {
    const struct {
        qvDataObjectDataFormat format;
        qvAppendDataMode mode;
        // The size is the length of the single dimension and the count is the number of
        // accumulations. Size 3 and count 2 take six points, listed pass after pass in one flat
        // row.
        int32_t size, count;
        std::vector<double> points, expected;
        int32_t accumulationIndex;  // as the stacked mode reports it, else 1
    } cases[] = {
        {qvDFInt32, qvAppendModeAvg, 3, 2, {1, 2, 3, 5, 6, 7}, {3, 4, 5}, 1},
        {qvDFInt32, qvAppendModeSum, 3, 2, {1, 2, 3, 5, 6, 7}, {6, 8, 10}, 1},
        {qvDFInt32, qvAppendModeReplace, 3, 2, {1, 2, 3, 5, 6, 7}, {5, 6, 7}, 1},
        {qvDFInt16, qvAppendModeAvg, 1, 2, {100, 300}, {200}, 1},
        {qvDFFloat, qvAppendModeReplace, 3, 1, {1.5, 1.5, 1.5}, {1.5, 1.5, 1.5}, 1},
        {qvDFInt32, qvAppendModeStacked, 2, 2, {1, 2, 3, 4}, {1, 2, 3, 4}, 2},
        // Running means of 16-bit data near the top of their range, and of
        // more accumulations than 8 bits count, do not wrap.
        {qvDFUInt16, qvAppendModeAvg, 1, 2, {40000, 50000}, {45000}, 1},
        {qvDFInt8, qvAppendModeAvg, 1, 300, std::vector<double>(300, 200.0), {200}, 1},
    };
    // With 1 2 3 as the first pass and 5 6 7 as the second, the average of the first element is (1
    // + 5) / 2 = 3, its sum is 6 and the replaced value is 5. The stacked case keeps both passes
    // side by side, so it expects four elements where the others expect one pass.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " mode " << c.mode);
        ComPtr<IQVDataProvider> data = Make(c.format, {c.size}, c.mode, c.count);
        for (double point : c.points) ASSERT_EQ(data->AppendDataPoint(Variant(point)), S_OK);
        EXPECT_EQ(Elements(data.get()), c.expected);
        int32_t index = 0;
        data->get_AccumulationIndex(&index);
        EXPECT_EQ(index, c.accumulationIndex);
    }
}

TEST_F(AppendTest, TheAccumulationIndexAdvancesAtEachFullPassUpToTheCount) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {3}, qvAppendModeAvg, 2);
    // Seven points on three elements make two full passes and one point of a third. The point
    // index therefore stands at 1, while the accumulation index stays at the count of 2 instead of
    // moving on to 3.
    AppendAll(data.get(), {1, 2, 3, 5, 6, 7, 9});
    int32_t current = 0;
    data->GetCurrentAccumulationIndex(&current);
    EXPECT_EQ(current, 2);
    Variant value;
    data->GetPropertyValue(qvDIPCurrentAccumulation, value.put());
    EXPECT_EQ(value.lVal, 2);
    data->get_CurrentDataPointIndex(&current);
    EXPECT_EQ(current, 1);
    data->GetCurrentIndexByDimension(&current, 1);
    EXPECT_EQ(current, 1);
    // An averaging object of one dimension has no second dimension to report, so the call is
    // refused rather than answered with the accumulation.
    EXPECT_EQ(data->GetCurrentIndexByDimension(&current, 2), E_INVALIDARG);

    // The replace mode's counters start full: its first point already rolls
    // them over into the second accumulation.
    ComPtr<IQVDataProvider> replaced = Make(qvDFInt32, {3}, qvAppendModeReplace, 3);
    AppendAll(replaced.get(), {1});
    replaced->GetCurrentAccumulationIndex(&current);
    EXPECT_EQ(current, 2);
    replaced->GetCurrentIndexByDimension(&current, 1);
    EXPECT_EQ(current, 1);
}

TEST_F(AppendTest, AnUnknownModeFailsAfterTheCountersRolledOver) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {2}, qvAppendModeAvg, 3);
    data->put_AppendMode(qvAppendModeUndefined);
    Variant raw = Variant::adoptArray(com::SafeArrayCreateVector(VT_I4, 0, 2), VT_I4);
    ASSERT_EQ(data->SetRawData(raw), S_OK);  // the counters stand at the sizes
    // Index 2 marks the two-element dimension as full, so the next append has to roll over before
    // it can store anything.
    data->put_CurrentDataPointIndex(2);
    EXPECT_EQ(data->AppendDataPoint(Variant(5)), E_FAIL);
    // Starting from -1 makes sure that the 0 expected below was really written by the getter. That
    // 0, not 1, shows that the failed point was not counted, although the rollover before it
    // stands.
    int32_t index = -1;
    data->get_CurrentDataPointIndex(&index);
    EXPECT_EQ(index, 0);
    data->GetCurrentAccumulationIndex(&index);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{0, 0}));
}

TEST_F(AppendTest, APointBeyondTheStorageIsRefusedWhateverTheProducerSetTheIndexesTo) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {4}, qvAppendModeStacked, 2);
    AppendAll(data.get(), {1});
    // The dimension has 4 elements, so 1000 names no place in it. The refused 9 appears nowhere in
    // the elements compared at the end.
    data->put_CurrentDataPointIndex(1000);
    EXPECT_EQ(data->AppendDataPoint(Variant(9)), E_INVALIDARG);
    AppendAll(data.get(), {2});  // rolls over into the second slice
    data->put_CurrentDataPointIndex(-7);
    EXPECT_EQ(data->AppendDataPoint(Variant(9)), E_INVALIDARG);
    data->put_CurrentDataPointIndex(3);
    // Accumulation 40 lies past the two slices that exist. The point goes into the last slice, at
    // element 4 + 3 = 7, which is why 5 ends the expected list.
    data->put_AccumulationIndex(40);
    AppendAll(data.get(), {5});
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{1, 0, 0, 0, 2, 0, 0, 5}));

    int32_t index = 0;
    // Read back, an index beyond the dimension is reported as the dimension's size, here 4 instead
    // of 15.
    data->put_CurrentDataPointIndex(15);
    data->get_CurrentDataPointIndex(&index);
    EXPECT_EQ(index, 4);
}

// A producer that set an index to the largest 32-bit value: the point is
// refused and the index stays there, never wrapping to a negative position.
TEST_F(AppendTest, AnIndexSetToItsLargestValueStaysThere) {
    constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {3}, qvAppendModeStacked, 2);
    data->put_CurrentDataPointIndex(kLargest);
    EXPECT_EQ(data->AppendDataPoint(Variant(9)), E_INVALIDARG);
    int32_t index = 0;
    data->get_CurrentDataPointIndex(&index);
    // The getter reports the size, 3, although the largest 32-bit value was set.
    EXPECT_EQ(index, 3);
    // The full first dimension rolls over into an accumulation index that
    // cannot grow further.
    data->put_AccumulationIndex(kLargest);
    // The 9 lands in element 3, the start of the second and last slice, while the accumulation
    // index keeps the value it was given.
    EXPECT_EQ(data->AppendDataPointAsArray(Variant(9)), S_OK);
    data->get_AccumulationIndex(&index);
    EXPECT_EQ(index, kLargest);
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{0, 0, 0, 9, 0, 0}));
}

TEST_F(AppendTest, AsArrayCountsEveryPassBeyondTheCount) {
    ComPtr<IQVDataProvider> data = Make(qvDFDouble, {2}, qvAppendModeAvg, 2);
    // The first element goes 2, then (2 + 4) / 2 = 3, then (3 x 2 + 9) / 3 = 5; the second goes 4,
    // 6, 8. A divisor held at the count of 2 would give 6 and 9 instead.
    for (double point : {2.0, 4.0, 4.0, 8.0, 9.0, 12.0})
        ASSERT_EQ(data->AppendDataPointAsArray(Variant(point)), S_OK);
    // Passes 1, 2, 3 average with k = 1, 2, 3.
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{5, 8}));
    int32_t current = 0;
    data->GetCurrentAccumulationIndex(&current);
    EXPECT_EQ(current, 3);
}

// Both ways of appending leave no stale copy behind: the raw data and the
// statistics read after a point include it.
TEST_F(AppendTest, ThePackagedDataAndStatisticsFollowEveryAppendedPoint) {
    for (bool asArray : {false, true}) {
        SCOPED_TRACE(asArray ? "as array" : "one point");
        ComPtr<IQVDataProvider> data = Make(qvDFInt32, {3}, qvAppendModeReplace, 1);
        Variant sum;
        // Both the statistics and the raw data are read before any point arrives, so that there
        // are earlier results which the appends must outdate.
        ASSERT_EQ(data->PerformAnalysis(qvAnalysisSum, sum.put()), S_OK);
        EXPECT_EQ(Elements(data.get()), (std::vector<double>{0, 0, 0}));
        for (double point : {4.0, 5.0}) {
            ASSERT_EQ(asArray ? data->AppendDataPointAsArray(Variant(point))
                              : data->AppendDataPoint(Variant(point)),
                      S_OK);
            // The result is dropped on purpose: reading the elements after each point gives the
            // next append a fresh package to outdate as well.
            Elements(data.get());
        }
        EXPECT_EQ(Elements(data.get()), (std::vector<double>{4, 5, 0}));
        ASSERT_EQ(data->PerformAnalysis(qvAnalysisSum, sum.put()), S_OK);
        double total = 0;
        ASSERT_EQ(sum.toDouble(&total), S_OK);
        EXPECT_EQ(total, 9);
    }
}

TEST_F(AppendTest, OnAbortHoldsTheLastValueToTheEnd) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {10});
    std::vector<double> axis;
    for (int i = 0; i < 10; ++i) axis.push_back(400 + 10 * i);
    SetAxisValues(data.get(), 1, axis);
    data->put_AppendMode(qvAppendModeReplace);
    AppendAll(data.get(), {1, 2, 3, 4});
    // Four points have arrived, so elements 5 to 10 take the fourth value, 4, and the axis
    // positions behind them take the fourth position, 430.
    ASSERT_EQ(data->OnAbort(), S_OK);
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{1, 2, 3, 4, 4, 4, 4, 4, 4, 4}));
    EXPECT_EQ(AxisValues(data.get(), 1),
              (std::vector<double>{400, 410, 420, 430, 430, 430, 430, 430, 430, 430}));

    ComPtr<IQVDataProvider> untouched = Make(qvDFInt32, {3});
    // Without an appended point there is no last value to hold, so the call succeeds and the zeros
    // stay.
    ASSERT_EQ(untouched->OnAbort(), S_OK);
    EXPECT_EQ(Elements(untouched.get()), (std::vector<double>{0, 0, 0}));
}

TEST_F(AppendTest, AccessorsOfTheAccumulationStateReportByMode) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {4}, qvAppendModeSum, 5);
    int32_t value = 0;
    data->get_AccumulationCount(&value);
    // Outside the stacked mode the count reads as 1 although the object was made with 5, and
    // get_AccumulationIndex likewise gives 1. GetCurrentAccumulationIndex returns the 3 that was
    // really set.
    EXPECT_EQ(value, 1);
    data->put_AccumulationIndex(3);
    data->get_AccumulationIndex(&value);
    EXPECT_EQ(value, 1);
    data->GetCurrentAccumulationIndex(&value);
    EXPECT_EQ(value, 3);
    data->put_Cycle(7);
    data->GetCycle(&value);
    EXPECT_EQ(value, 7);
    data->put_SignalIndex(2);
    data->get_SignalIndex(&value);
    EXPECT_EQ(value, 2);
    qvAppendDataMode mode;
    data->GetCCDDataAppendMode(&mode);
    EXPECT_EQ(mode, qvAppendModeSum);
    EXPECT_EQ(data->GetCCDDataAppendMode(nullptr), E_POINTER);
}

}  // namespace
// A point beyond the range of signed 32-bit elements is refused, as a stored
// element is; it does not wrap to a negative count.
TEST_F(AppendTest, APointBeyondTheSigned32BitRangeIsRefusedNotWrapped) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {3}, qvAppendModeSum, 1);
    EXPECT_EQ(data->AppendDataPoint(Variant(-5.0)), S_OK);
    // Any failure code will do here. Wrapped to 32 bits, 3000000000 would have become -1294967296.
    EXPECT_NE(data->AppendDataPoint(Variant(3.0e9)), S_OK);
    EXPECT_EQ(data->AppendDataPoint(Variant(2147483647.0)), S_OK);
    // The refused point still uses up its position: the second element stays 0 and the following
    // point, the largest signed 32-bit value, lands in the third.
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{-5, 0, 2147483647}));
}

}  // namespace data_object_test
