// The data object's elements as arrays, sub-regions and binned objects, and
// its statistics.

#include <algorithm>
#include <cmath>

#include "hardware/QVCommonObjects/tests/data_object_test_support.h"

namespace data_object_test {
namespace {

using ArraysTest = DataObjectTest;

// An object whose element n holds n.
ComPtr<IQVDataProvider> Counting(ComPtr<IQVDataProvider> data) {
    Variant pointer;
    // The pointer gives direct access to the elements, so the values are written without passing
    // through SetElement or the append counters.
    EXPECT_EQ(data->GetDataPtr(pointer.put()), S_OK);
    Variant raw;
    data->GetRawData(raw.put());
    // The raw array spans every accumulation, so the numbering runs on through a stacked object:
    // with 100 elements and 3 accumulations it goes from 0 to 299.
    const uint64_t count = com::safeArrayElementCount(raw.parray);
    for (uint64_t n = 0; n < count; ++n) {
        // Only signed 32-bit and double elements are numbered. An object of another format comes
        // back with its elements as they were, so a test on such a format has to fill it in
        // another way.
        if (pointer.vt == (VT_BYREF | VT_I4))
            pointer.plVal[n] = static_cast<int32_t>(n);
        else if (pointer.vt == (VT_BYREF | VT_R8))
            pointer.pdblVal[n] = static_cast<double>(n);
    }
    return data;
}

// Lists the element counts in the order of the array's bounds, the first dimension leading. A null
// array gives an empty shape instead of being dereferenced.
std::vector<uint32_t> Shape(const VARIANT& array) {
    std::vector<uint32_t> shape;
    if (array.parray)
        for (const auto& bound : array.parray->bounds) shape.push_back(bound.cElements);
    return shape;
}

// The upper end is excluded: Range(100, 200) holds 100 to 199, which is the second slice of a
// stacked object with 100 elements per accumulation.
std::vector<double> Range(int from, int to) {
    std::vector<double> values;
    for (int i = from; i < to; ++i) values.push_back(i);
    return values;
}

TEST_F(ArraysTest, OneAccumulationOfAStackedSpectrumOrAllOfThem) {
    ComPtr<IQVDataProvider> stacked = Counting(Make(qvDFInt32, {100}, qvAppendModeStacked, 3));
    Variant array;
    // Accumulations are numbered from 1, so 2 selects elements 100 to 199. Leaving the argument
    // out returns all three as a second dimension.
    ASSERT_EQ(stacked->GetDataAsArray(array.put(), Variant::missing(), Variant(2)), S_OK);
    EXPECT_EQ(Shape(array), (std::vector<uint32_t>{100}));
    EXPECT_EQ(ArrayValues(array), Range(100, 200));
    ASSERT_EQ(stacked->GetDataAsArray(array.put(), Variant::missing(), Variant::missing()), S_OK);
    EXPECT_EQ(Shape(array), (std::vector<uint32_t>{100, 3}));
    EXPECT_EQ(ArrayValues(array), Range(0, 300));
    // Through the interface a sub-region reads the first accumulation.
    ASSERT_EQ(stacked->GetSubRegionAsArray(1, 100, 1, 1, 1, 1, array.put()), S_OK);
    EXPECT_EQ(ArrayValues(array), Range(0, 100));

    ComPtr<IQVDataProvider> averaged = Counting(Make(qvDFInt32, {4, 2}, qvAppendModeAvg, 3));
    // An averaged object keeps one combined result and no separate passes, so asking for
    // accumulation 2 still returns its 8 elements.
    ASSERT_EQ(averaged->GetDataAsArray(array.put(), Variant::missing(), Variant(2)), S_OK);
    EXPECT_EQ(ArrayValues(array), Range(0, 8));

    ComPtr<IQVDataProvider> summed = Counting(Make(qvDFInt32, {4}, qvAppendModeSum, 3));
    // A summed object answers accumulation 2 with success but without an array. A caller has to
    // look at the array pointer too, since the return code and the type alone do not show it.
    ASSERT_EQ(summed->GetDataAsArray(array.put(), Variant::missing(), Variant(2)), S_OK);
    EXPECT_EQ(array.vt, VT_ARRAY | VT_I4);
    EXPECT_EQ(array.parray, nullptr);
    for (int32_t whole : {0, 1}) {
        ASSERT_EQ(summed->GetDataAsArray(array.put(), Variant::missing(), Variant(whole)), S_OK);
        EXPECT_EQ(ArrayValues(array), Range(0, 4));
    }
    // The second argument is the copy flag, and an integer in its place is refused, not converted
    // to a boolean.
    EXPECT_EQ(summed->GetDataAsArray(array.put(), Variant(1), Variant::missing()), E_INVALIDARG);
    EXPECT_EQ(summed->GetDataAsArray(nullptr, Variant::missing(), Variant::missing()),
              E_INVALIDARG);
}

TEST_F(ArraysTest, ACopyFreeArrayIsTheObjectsOwnUntilTheDataChange) {
    ComPtr<IQVDataProvider> data = Counting(Make(qvDFInt32, {6}));
    Variant first, second;
    // False asks for the object's own array instead of a copy, so two requests without a change
    // between them must give the same pointer.
    ASSERT_EQ(data->GetDataAsArray(first.put(), Variant(false), Variant::missing()), S_OK);
    ASSERT_EQ(data->GetDataAsArray(second.put(), Variant(false), Variant::missing()), S_OK);
    EXPECT_EQ(first.parray, second.parray);
    // A client that clears it by mistake cannot destroy it.
    EXPECT_EQ(com::VariantClear(&first), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(ArrayValues(second), Range(0, 6));
    // The array belongs to the data object. Overwriting the plain VARIANT part makes the wrappers
    // forget it, so that they do not try to clear an array they do not own when they go out of
    // scope.
    static_cast<VARIANT&>(first) = VARIANT();
    static_cast<VARIANT&>(second) = VARIANT();

    int32_t index = 1;
    // Element indexes start at 1, so this changes the first element. The array requested
    // afterwards has to show 42, which an array kept from before the change would not.
    data->SetElement(1, &index, Variant(42));
    Variant fresh;
    ASSERT_EQ(data->GetDataAsArray(fresh.put(), Variant(false), Variant::missing()), S_OK);
    EXPECT_EQ(ArrayValues(fresh)[0], 42);
    static_cast<VARIANT&>(fresh) = VARIANT();
}

// An accumulation that is no number, or no 32-bit one, selects nothing: the
// array handed out before is not handed out again as if it were the answer.
TEST_F(ArraysTest, AnAccumulationThatIsNoNumberGivesNoArray) {
    ComPtr<IQVDataProvider> stacked = Counting(Make(qvDFInt32, {4}, qvAppendModeStacked, 3));
    Variant array;
    ASSERT_EQ(stacked->GetDataAsArray(array.put(), Variant::missing(), Variant(2)), S_OK);
    ASSERT_EQ(ArrayValues(array), Range(4, 8));
    // The same variant still holds the values 4 to 7 from the good request, so an answer that left
    // it untouched would be noticed. The text is no number, and 1e12 does not fit in 32 bits.
    for (const Variant& bad : {Variant(u"two"), Variant(1e12)}) {
        ASSERT_EQ(stacked->GetDataAsArray(array.put(), Variant::missing(), bad), S_OK);
        EXPECT_EQ(array.vt, VT_ARRAY | VT_I4);
        EXPECT_EQ(array.parray, nullptr);
    }
    // The object still answers a good accumulation afterwards.
    ASSERT_EQ(stacked->GetDataAsArray(array.put(), Variant::missing(), Variant(3)), S_OK);
    EXPECT_EQ(ArrayValues(array), Range(8, 12));
}

TEST_F(ArraysTest, AnImageServingAsOperandHandsOutOneRowPerRead) {
    ComPtr<IQVDataProvider> image = Counting(Make(qvDFInt32, {3, 4}));
    // While this property is set, each read moves the object on to its next row, so the result
    // depends on how many reads came before.
    image->SetPropertyValue(qvDIPOperandUsed, Variant(true));
    std::vector<std::vector<double>> reads;
    // Five reads are one more than the four rows, which shows that the last row repeats rather
    // than the reading starting over.
    for (int i = 0; i < 5; ++i) {
        Variant array;
        image->GetDataAsArray(array.put(), Variant::missing(), Variant::missing());
        reads.push_back(ArrayValues(array));
    }
    // The whole image first, then rows 1, 2, 3, and the last row again.
    EXPECT_EQ(reads[0], Range(0, 12));
    EXPECT_EQ(reads[1], Range(3, 6));
    EXPECT_EQ(reads[2], Range(6, 9));
    EXPECT_EQ(reads[3], Range(9, 12));
    EXPECT_EQ(reads[4], Range(9, 12));
    // Clearing the property ends the row-by-row reading, and the next read returns the whole image
    // again.
    image->SetPropertyValue(qvDIPOperandUsed, Variant(false));
    Variant array;
    image->GetDataAsArray(array.put(), Variant::missing(), Variant::missing());
    EXPECT_EQ(ArrayValues(array), Range(0, 12));
}

TEST_F(ArraysTest, SubRegionsSumTheirBinsAndRefuseRegionsOutsideTheData) {
    ComPtr<IQVDataProvider> image = Counting(Make(qvDFInt32, {10, 4}));
    Variant region;
    // The arguments are start and length in columns, start and length in rows, then the two bin
    // sizes. Columns 3 to 6 of rows 2 and 3, binned in pairs of columns, give 2 x 2 sums, the
    // first being 12 + 13 = 25.
    ASSERT_EQ(image->GetSubRegionAsArray(3, 4, 2, 2, 2, 1, region.put()), S_OK);
    EXPECT_EQ(Shape(region), (std::vector<uint32_t>{2, 2}));
    // Element (x, y) holds column + 10 x row of the 0-based input.
    auto in = [](int column, int row) { return (column - 1) + 10 * (row - 1); };
    EXPECT_EQ(ArrayValues(region), (std::vector<double>{in(3, 2) + in(4, 2), in(5, 2) + in(6, 2),
                                                        in(3, 3) + in(4, 3), in(5, 3) + in(6, 3)}));
    // Five columns in bins of two give two sums, and the fifth column is left out because it fills
    // no whole bin. The four rows collapse into one.
    ASSERT_EQ(image->GetSubRegionAsArray(1, 5, 1, 4, 2, 4, region.put()), S_OK);
    EXPECT_EQ(Shape(region), (std::vector<uint32_t>{2, 1}));

    // In order: a start of 0 where counting begins at 1, a bin of 3 wider than the 2 columns,
    // columns 8 to 11 of 10, rows 3 to 5 of 4, and a bin size of 0.
    const int32_t refused[][6] = {{0, 4, 1, 1, 1, 1},
                                  {1, 2, 1, 1, 3, 1},
                                  {8, 4, 1, 1, 1, 1},
                                  {1, 10, 3, 3, 1, 1},
                                  {1, 10, 1, 4, 1, 0}};
    for (const auto& r : refused)
        EXPECT_EQ(image->GetSubRegionAsArray(r[0], r[1], r[2], r[3], r[4], r[5], region.put()),
                  E_INVALIDARG)
            << r[0] << " " << r[1] << " " << r[2] << " " << r[3] << " " << r[4] << " " << r[5];

    ComPtr<IQVDataProvider> line = Make(qvDFInt32, {10});
    ComPtr<IQVDataObject> binned;
    // A one-dimensional object cannot be binned into a new data object, even with a row bin of 1.
    EXPECT_EQ(line->GetBinnedAsDataObject(2, 1, binned.put()), E_INVALIDARG);
}

TEST_F(ArraysTest, ABinnedImageBecomesANewDataObject) {
    ComPtr<IQVDataProvider> image = Counting(Make(qvDFInt32, {10, 4}));
    const BStr frame(u"frame");
    image->put_Description(frame.get());
    ComPtr<IQVDataObject> spectrum;
    // Full vertical binning: one row, so one dimension.
    ASSERT_EQ(image->GetBinnedAsDataObject(2, 4, spectrum.put()), S_OK);
    int32_t dims = 0, size = 0;
    spectrum->get_NumberOfDimensions(&dims);
    EXPECT_EQ(dims, 1);
    spectrum->GetDimension(1, &size);
    EXPECT_EQ(size, 5);
    std::vector<double> expected;
    for (int x = 0; x < 5; ++x) {
        double sum = 0;
        // Each row adds its columns 2x and 2x + 1 (counted from 0), so the five sums are 16x +
        // 124: 124, 140, 156, 172 and 188.
        for (int row = 0; row < 4; ++row) sum += 2 * x + 10 * row + 2 * x + 1 + 10 * row;
        expected.push_back(sum);
    }
    EXPECT_EQ(Elements(spectrum.get()), expected);
    BStr description;
    spectrum->get_Description(description.put());
    EXPECT_EQ(description, u"frame");

    ComPtr<IQVDataObject> corner;
    // The new object remembers where it was cut out: its offsets are the region's starting column
    // and row, still counted from 1.
    ASSERT_EQ(image->GetSubRegionAsDataObject(3, 4, 2, 2, 1, 1, corner.put()), S_OK);
    int32_t offset = 0;
    corner->GetOffset(1, &offset);
    EXPECT_EQ(offset, 3);
    corner->GetOffset(2, &offset);
    EXPECT_EQ(offset, 2);
    EXPECT_EQ(Elements(corner.get()), (std::vector<double>{12, 13, 14, 15, 22, 23, 24, 25}));
}

// A stacked object's sub-region keeps every accumulation, each binned alone.
TEST_F(ArraysTest, AStackedSubRegionKeepsItsAccumulations) {
    ComPtr<IQVDataProvider> stacked = Counting(Make(qvDFInt32, {10}, qvAppendModeStacked, 3));
    ComPtr<IQVDataObject> part;
    ASSERT_EQ(stacked->GetSubRegionAsDataObject(3, 4, 1, 1, 2, 1, part.put()), S_OK);
    int32_t dims = 0, size = 0;
    part->get_NumberOfDimensions(&dims);
    // The single row is dropped as a dimension and the accumulations take second place, giving 2
    // bins by 3 accumulations.
    EXPECT_EQ(dims, 2);
    part->GetDimension(2, &size);
    EXPECT_EQ(size, 3);
    // Columns 3+4 and 5+6 of each accumulation (values column - 1 + 10 a).
    EXPECT_EQ(Elements(part.get()), (std::vector<double>{5, 9, 25, 29, 45, 49}));

    ComPtr<IQVDataProvider> images = Counting(Make(qvDFInt32, {4, 2}, qvAppendModeStacked, 2));
    ComPtr<IQVDataObject> binned;
    // Binning by 2 x 2 reduces the two rows to one, so two columns and two accumulations remain.
    // No sum mixes elements 0 to 7 of the first image with 8 to 15 of the second.
    ASSERT_EQ(images->GetBinnedAsDataObject(2, 2, binned.put()), S_OK);
    binned->get_NumberOfDimensions(&dims);
    EXPECT_EQ(dims, 2);
    EXPECT_EQ(Elements(binned.get()),
              (std::vector<double>{0 + 1 + 4 + 5, 2 + 3 + 6 + 7, 8 + 9 + 12 + 13, 10 + 11 + 14 + 15}));
    Variant second;
    // Selecting one accumulation of stacked images removes only the stacking dimension, so the 4 x
    // 2 shape of the image stays.
    ASSERT_EQ(images->GetDataAsArray(second.put(), Variant::missing(), Variant(2)), S_OK);
    EXPECT_EQ(Shape(second), (std::vector<uint32_t>{4, 2}));
    EXPECT_EQ(ArrayValues(second), Range(8, 16));
}

// An accumulation count set past the slices the elements hold (a client's
// AccumulationCount after the object was made) names no slice beyond them:
// the sub-region of every accumulation is refused and the new object keeps
// its zeros, where the sum read far past the elements.
TEST_F(ArraysTest, AnAccumulationCountPastTheHeldSlicesReadsNoSliceBeyondTheElements) {
    ComPtr<IQVDataProvider> stacked = Counting(Make(qvDFInt32, {10}, qvAppendModeStacked, 3));
    // The count becomes 262144 while the elements still hold three slices. The new object is sized
    // by the count, 10 x 262144 elements, and the call itself succeeds, so only the zeros tell
    // that nothing was read.
    ASSERT_EQ(stacked->put_AccumulationCount(1 << 18), S_OK);
    ComPtr<IQVDataObject> part;
    ASSERT_EQ(stacked->GetSubRegionAsDataObject(1, 10, 1, 1, 1, 1, part.put()), S_OK);
    const std::vector<double> elements = Elements(part.get());
    EXPECT_EQ(elements.size(), 10u << 18);
    EXPECT_TRUE(std::all_of(elements.begin(), elements.end(), [](double v) { return v == 0; }));
    // The slices it does hold are read as before once the count fits them.
    ASSERT_EQ(stacked->put_AccumulationCount(3), S_OK);
    ASSERT_EQ(stacked->GetSubRegionAsDataObject(1, 10, 1, 1, 1, 1, part.put()), S_OK);
    EXPECT_EQ(Elements(part.get()), Range(0, 30));
}

TEST_F(ArraysTest, BinningAnImageOverRowsSumsThem) {
    ComPtr<IQVDataProvider> image = Counting(Make(qvDFInt32, {3, 4}));
    Variant binned;
    // The first two rows are added column by column. The one-dimensional object below has no rows
    // to add and returns its elements unchanged, whatever row numbers are passed.
    ASSERT_EQ(image->GetDataBinned(1, 2, binned.put()), S_OK);
    EXPECT_EQ(ArrayValues(binned), (std::vector<double>{0 + 3, 1 + 4, 2 + 5}));
    ComPtr<IQVDataProvider> line = Counting(Make(qvDFInt32, {3}));
    ASSERT_EQ(line->GetDataBinned(5, 5, binned.put()), S_OK);
    EXPECT_EQ(ArrayValues(binned), Range(0, 3));
}

// Bins are summed in the element's own width: 32-bit integers wrap as the
// 8- and 16-bit ones do, in a sub-region as in the rows of a binned image.
TEST_F(ArraysTest, BinSumsWrapInTheElementsWidth) {
    constexpr int32_t kHigh = 0x7FFFFFF0;
    ComPtr<IQVDataProvider> image = Make(qvDFInt32, {2, 2});
    Variant pointer;
    ASSERT_EQ(image->GetDataPtr(pointer.put()), S_OK);
    // The write below goes through the 32-bit pointer, so the test stops here if the elements have
    // another type.
    ASSERT_EQ(pointer.vt, VT_BYREF | VT_I4);
    const int32_t values[] = {kHigh, 0x20, -kHigh, -0x20};
    std::copy(std::begin(values), std::end(values), pointer.plVal);
    // 0x7FFFFFF0 + 0x20 and -0x7FFFFFF0 - 0x20, each taken modulo 2^32.
    const double wrappedUp = static_cast<double>(int64_t{kHigh} + 0x20 - (int64_t{1} << 32));
    const double wrappedDown = static_cast<double>(-int64_t{kHigh} - 0x20 + (int64_t{1} << 32));
    Variant region;
    ASSERT_EQ(image->GetSubRegionAsArray(1, 2, 1, 2, 2, 1, region.put()), S_OK);
    EXPECT_EQ(ArrayValues(region), (std::vector<double>{wrappedUp, wrappedDown}));
    const int32_t column[] = {kHigh, 0x20, kHigh, 0x20};
    // The pointer from the start of the test is used again, so it must still lead to the elements
    // after the sub-region was read. Twice 0x7FFFFFF0 is 2^32 - 32, which wraps to -32, while 0x20
    // twice gives 64.
    std::copy(std::begin(column), std::end(column), pointer.plVal);
    Variant rows;
    ASSERT_EQ(image->GetDataBinned(1, 2, rows.put()), S_OK);
    EXPECT_EQ(ArrayValues(rows), (std::vector<double>{static_cast<double>(int32_t{-32}), 64}));
}

using StatisticsTest = DataObjectTest;

// Every result is expected as a double, whatever the element format. The checks here do not stop
// the test, so a failed analysis is reported and the comparison in the caller still runs.
double Analysis(IQVDataObject* data, qvAnalysisOperation operation) {
    Variant result;
    EXPECT_EQ(data->PerformAnalysis(operation, result.put()), S_OK);
    EXPECT_EQ(result.vt, VT_R8);
    return result.dblVal;
}

TEST_F(StatisticsTest, SummaryValuesOfAllElements) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {4});
    SetValues(data.get(), {1, 2, 3, 4});
    EXPECT_EQ(Analysis(data.get(), qvAnalysisSum), 10);
    EXPECT_EQ(Analysis(data.get(), qvAnalysisSumSqrs), 30);
    EXPECT_EQ(Analysis(data.get(), qvAnalysisMin), 1);
    EXPECT_EQ(Analysis(data.get(), qvAnalysisMax), 4);
    EXPECT_EQ(Analysis(data.get(), qvAnalysisAvg), 2.5);
    // This is the sample deviation, with n - 1 in the divisor: (4 x 30 - 10 x 10) / (4 x 3) = 20 /
    // 12 under the root.
    EXPECT_NEAR(Analysis(data.get(), qvAnalysisStdDev), std::sqrt(20.0 / 12), 1e-12);
    Variant result;
    EXPECT_EQ(data->PerformAnalysis(static_cast<qvAnalysisOperation>(7), result.put()),
              E_INVALIDARG);
    // Even the refused operation leaves a double in the result, not an empty variant.
    EXPECT_EQ(result.vt, VT_R8);
    // A change is seen by the next analysis.
    int32_t index = 4;
    data->SetElement(1, &index, Variant(14));
    EXPECT_EQ(Analysis(data.get(), qvAnalysisMax), 14);

    ComPtr<IQVDataProvider> single = Make(qvDFDouble, {1});
    SetValues(single.get(), {7});
    // With one element the divisor n - 1 is zero, so the deviation has to be answered as 0 instead
    // of being divided out.
    EXPECT_EQ(Analysis(single.get(), qvAnalysisStdDev), 0);
    EXPECT_EQ(Analysis(single.get(), qvAnalysisAvg), 7);

    ComPtr<IQVDataProvider> shorts = Make(qvDFInt16, {2});
    // 16-bit elements count as unsigned: read as signed, 65535 would be -1 and become the minimum.
    SetValues(shorts.get(), {65535, 1});
    EXPECT_EQ(Analysis(shorts.get(), qvAnalysisMin), 1);
    EXPECT_EQ(Analysis(shorts.get(), qvAnalysisMax), 65535);

    ComPtr<IQVDataProvider> negative = Make(qvDFDouble, {2});
    // With negative values alone, a maximum search that began at zero would wrongly answer 0
    // instead of -1.
    SetValues(negative.get(), {-3, -1});
    EXPECT_EQ(Analysis(negative.get(), qvAnalysisMin), -3);
    EXPECT_EQ(Analysis(negative.get(), qvAnalysisMax), -1);
}

// Every element counts, the stacked accumulations included; unsigned 32-bit
// elements count as unsigned; Clear and Initialize make the next analysis
// start again.
TEST_F(StatisticsTest, EveryAccumulationCountsAndUnsignedElementsStayUnsigned) {
    ComPtr<IQVDataProvider> stacked = Make(qvDFInt32, {2}, qvAppendModeStacked, 2);
    for (double point : {1.0, 2.0, 3.0, 4.0})
        ASSERT_EQ(stacked->AppendDataPoint(Variant(point)), S_OK);
    EXPECT_EQ(Analysis(stacked.get(), qvAnalysisSum), 10);
    EXPECT_EQ(Analysis(stacked.get(), qvAnalysisMax), 4);
    ASSERT_EQ(stacked->Clear(), S_OK);
    EXPECT_EQ(Analysis(stacked.get(), qvAnalysisSum), 0);

    ComPtr<IQVDataProvider> counts = Make(qvDFUInt32, {2});
    Variant pointer;
    ASSERT_EQ(counts->GetDataPtr(pointer.put()), S_OK);
    // Unsigned data are reached through the signed 32-bit pointer, hence the cast. Taken as
    // signed, 3000000000 would be -1294967296 and would come out as the minimum.
    reinterpret_cast<uint32_t*>(pointer.plVal)[0] = 3000000000u;
    reinterpret_cast<uint32_t*>(pointer.plVal)[1] = 1;
    EXPECT_EQ(Analysis(counts.get(), qvAnalysisMax), 3e9);
    EXPECT_EQ(Analysis(counts.get(), qvAnalysisMin), 1);
    EXPECT_EQ(Analysis(counts.get(), qvAnalysisAvg), 1500000000.5);
    int32_t dims[] = {3};
    // The same object is set up again with three elements. A maximum of 0 shows both that they
    // start at zero and that the 3e9 found before is not answered again.
    ASSERT_EQ(counts->Initialize(qvDFUInt32, 1, dims, Variant::missing(), Variant::missing()),
              S_OK);
    EXPECT_EQ(Analysis(counts.get(), qvAnalysisMax), 0);
}

// Elements of a format the statistics cannot read give zeros, never the
// values of what the object held before.
TEST_F(StatisticsTest, UnreadableElementsNeverAnswerTheValuesOfEarlierContents) {
    ComPtr<IQVDataProvider> data = Make(qvDFDouble, {2});
    SetValues(data.get(), {5, 7});
    // These two calls leave a finished summary behind, so an analysis that reused it after
    // Initialize would answer 12 or 6 instead of 0.
    EXPECT_EQ(Analysis(data.get(), qvAnalysisSum), 12);
    EXPECT_EQ(Analysis(data.get(), qvAnalysisAvg), 6);
    int32_t dims[] = {2};
    ASSERT_EQ(data->Initialize(qvDFUInt, 1, dims, Variant::missing(), Variant::missing()), S_OK);
    for (qvAnalysisOperation operation : {qvAnalysisStdDev, qvAnalysisAvg, qvAnalysisMin,
                                          qvAnalysisMax, qvAnalysisSum, qvAnalysisSumSqrs}) {
        SCOPED_TRACE(operation);
        EXPECT_EQ(Analysis(data.get(), operation), 0);
    }
}

TEST_F(StatisticsTest, RoundingNeverMakesTheStandardDeviationOfEqualValuesNotANumber) {
    // Seven times 0.3 leave n x sum of squares a hair below sum squared.
    ComPtr<IQVDataProvider> data = Make(qvDFDouble, {7});
    Variant pointer;
    data->GetDataPtr(pointer.put());
    for (int i = 0; i < 7; ++i) pointer.pdblVal[i] = 0.3;
    const double deviation = Analysis(data.get(), qvAnalysisStdDev);
    // A difference just below zero under the square root would give NaN, so the result is first
    // checked to be finite and then to be exactly 0.
    EXPECT_TRUE(std::isfinite(deviation));
    EXPECT_EQ(deviation, 0);
}

}  // namespace
}  // namespace data_object_test
