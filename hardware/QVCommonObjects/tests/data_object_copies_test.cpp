// Copies, mirrors, the reversal of the first axis, the conversion to
// doubles and the data at an axis value.

#include <algorithm>

#include "hardware/QVCommonObjects/tests/data_object_test_support.h"

namespace data_object_test {
namespace {

using CopiesTest = DataObjectTest;

TEST_F(CopiesTest, ACopyHasTheShapeElementsAndPropertiesAndSharesTheAxes) {
    ComPtr<IQVDataProvider> stacked = Make(qvDFInt32, {100}, qvAppendModeStacked, 3);
    Variant pointer;
    stacked->GetDataPtr(pointer.put());
    for (int i = 0; i < 300; ++i) pointer.plVal[i] = 3 * i;
    stacked->SetPropertyValue(qvDIPSourceName, Variant(u"CCD1"));
    stacked->put_SignalIndex(4);
    ComPtr<IQVAxis> axis;
    stacked->GetAxis(1, axis.put());

    ComPtr<IQVDataObject> copy;
    ASSERT_EQ(stacked->MakeCopy(copy.put()), S_OK);
    int32_t size = 0;
    copy->GetDimension(1, &size);
    EXPECT_EQ(size, 100);
    copy->GetDimension(2, &size);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(Elements(copy.get()), Elements(stacked.get()));
    Variant value;
    copy->GetPropertyValue(qvDIPSignalIndex, value.put());
    EXPECT_EQ(value.lVal, 4);
    copy->GetPropertyValue(qvDIPSourceName, value.put());
    EXPECT_EQ(value.vt, VT_BSTR);
    ComPtr<IQVAxis> shared;
    copy->GetAxis(1, shared.put());
    EXPECT_EQ(shared.get(), axis.get());

    // Elements of a format without an array type are copied too.
    ComPtr<IQVDataProvider> wide = Make(qvDFUInt, {2});
    SetValues(wide.get(), {70000, 3});
    ASSERT_EQ(wide->MakeCopy(copy.put()), S_OK);
    int32_t index = 1;
    copy->GetElement(1, &index, value.put());
    EXPECT_EQ(value.lVal, 70000);
}

// An append mode or accumulation count a producer set after Initialize
// does not change the sizes the object holds: its copy has those sizes and
// every element, and its mirror the same sizes.
TEST_F(CopiesTest, ACopyKeepsTheSizesHeldWhenTheAccumulationsChangedAfterInitialize) {
    const struct {
        std::vector<int32_t> dims;
        int32_t mode, count;  // given to Initialize (mode 0: neither)
        int32_t laterMode, laterCount;
        std::vector<int32_t> held;
    } cases[] = {
        // Made single, then stacked with three accumulations.
        {{4}, 0, 1, qvAppendModeStacked, 3, {4}},
        // Made with three stacked accumulations, then told there are two.
        {{4}, qvAppendModeStacked, 3, qvAppendModeStacked, 2, {4, 3}},
        // An image made for summing, then stacked with five.
        {{4, 2}, qvAppendModeSum, 1, qvAppendModeStacked, 5, {4, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "later count " << c.laterCount << " dims " << c.dims.size());
        ComPtr<IQVDataProvider> data = Make(qvDFInt32, c.dims, c.mode, c.count);
        data->put_AppendMode(static_cast<qvAppendDataMode>(c.laterMode));
        data->put_AccumulationCount(c.laterCount);
        Variant pointer;
        ASSERT_EQ(data->GetDataPtr(pointer.put()), S_OK);
        size_t count = 1;
        for (int32_t size : c.held) count *= static_cast<size_t>(size);
        for (size_t i = 0; i < count; ++i) pointer.plVal[i] = static_cast<int32_t>(i + 1);

        ComPtr<IQVDataObject> copy, mirror;
        ASSERT_EQ(data->MakeCopy(copy.put()), S_OK);
        ASSERT_EQ(data->MakeMirror(mirror.put()), S_OK);
        for (const ComPtr<IQVDataObject>& made : {copy, mirror}) {
            int32_t dims = 0;
            made->get_NumberOfDimensions(&dims);
            ASSERT_EQ(dims, static_cast<int32_t>(c.held.size()));
            for (int32_t d = 1; d <= dims; ++d) {
                int32_t size = 0;
                made->GetDimension(d, &size);
                EXPECT_EQ(size, c.held[static_cast<size_t>(d - 1)]) << "dimension " << d;
            }
            int32_t accumulations = 0;
            made.as<IQVDataProvider>()->get_AccumulationCount(&accumulations);
            EXPECT_EQ(accumulations, c.laterCount);
        }
        EXPECT_EQ(Elements(copy.get()), Elements(data.get()));
        const std::vector<double> empty = Elements(mirror.get());
        EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](double v) { return v == 0; }));
    }
}

TEST_F(CopiesTest, AMirrorHasTheShapeAndPropertiesButNoData) {
    ComPtr<IQVDataProvider> data = Make(qvDFDouble, {3});
    SetValues(data.get(), {1, 2, 3});
    data->SetPropertyValue(qvDIPSourceName, Variant(u"CCD1"));
    data->SetPropertyValue(qvDIPDataLabel, Variant(u"Intensity"));
    ComPtr<IQVDataObject> mirror;
    ASSERT_EQ(data->MakeMirror(mirror.put()), S_OK);
    EXPECT_EQ(Elements(mirror.get()), (std::vector<double>{0, 0, 0}));
    for (qvDataItemProperty property : {qvDIPSourceName, qvDIPDataLabel}) {
        Variant value;
        mirror->GetPropertyValue(property, value.put());
        EXPECT_EQ(value.vt, VT_BSTR) << property;
    }
}

TEST_F(CopiesTest, FlipXReversesEveryRowAndTheFirstAxis) {
    ComPtr<IQVDataProvider> image = Make(qvDFInt32, {2, 3});
    Variant pointer;
    image->GetDataPtr(pointer.put());
    for (int i = 0; i < 6; ++i) pointer.plVal[i] = i + 1;
    SetAxisValues(image.get(), 1, {400, 500});
    ASSERT_EQ(image->FlipX(), S_OK);
    EXPECT_EQ(Elements(image.get()), (std::vector<double>{2, 1, 4, 3, 6, 5}));
    EXPECT_EQ(AxisValues(image.get(), 1), (std::vector<double>{500, 400}));
    for (int pass = 0; pass < 2; ++pass) {
        Variant flipped;
        image->GetPropertyValue(qvDIPFlippedX, flipped.put());
        EXPECT_EQ(flipped.boolVal, VARIANT_TRUE);
        image->FlipX();
    }
}

TEST_F(CopiesTest, ConvertToDoubleKeepsEveryValue) {
    const struct {
        qvDataObjectDataFormat format;
        std::vector<double> values;
    } cases[] = {{qvDFInt16, {1, 65535}},
                 {qvDFInt32, {-5, 7}},
                 {qvDFFloat, {0.5, -2}},
                 {qvDFUInt, {70000, 1}},
                 {qvDFUInt32, {3000000000.0, 4294967295.0}}};
    for (const auto& c : cases) {
        ComPtr<IQVDataProvider> data = Make(c.format, {2});
        SetValues(data.get(), {c.values[0], c.values[1]});
        ASSERT_EQ(data->ConvertToDouble(), S_OK);
        qvDataObjectDataFormat format;
        data->get_DataFormat(&format);
        EXPECT_EQ(format, qvDFDouble);
        EXPECT_EQ(Elements(data.get()), c.values) << c.format;
    }
}

TEST_F(CopiesTest, TheDataAtAnAxisValueAreInterpolatedBetweenPoints) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {3});
    SetValues(data.get(), {1, 3, 5});
    SetAxisValues(data.get(), 1, {400, 410, 420});
    const std::pair<double, double> lookups[] = {{405, 2}, {410, 3}, {396, 1}, {424, 5}};
    for (auto [at, expected] : lookups) {
        Variant value;
        ASSERT_EQ(data->GetDataForAxisValue(Variant(at), value.put()), S_OK);
        double read = -1;
        value.toDouble(&read);
        EXPECT_EQ(read, expected) << at;
    }
    // Past the axis the answer is left as it was (passed as it is: put()
    // would clear it first, and the check could not fail).
    Variant untouched(-1);
    ASSERT_EQ(data->GetDataForAxisValue(Variant(430.0), &untouched), S_OK);
    EXPECT_EQ(untouched.vt, VT_I4);
    EXPECT_EQ(untouched.lVal, -1);

    ComPtr<IQVDataProvider> descending = Make(qvDFDouble, {3});
    SetValues(descending.get(), {1, 3, 5});
    SetAxisValues(descending.get(), 1, {420, 410, 400});
    Variant value;
    ASSERT_EQ(descending->GetDataForAxisValue(Variant(415.0), value.put()), S_OK);
    EXPECT_EQ(value.dblVal, 2);
}

// On an image, a request for exactly the first axis value moves on to the
// next row, and the lookups read the current row.
TEST_F(CopiesTest, LookupsOnAnImageReadTheRowThatTheFirstAxisValueMovesTo) {
    ComPtr<IQVDataProvider> image = Make(qvDFInt32, {3, 2});
    Variant pointer;
    image->GetDataPtr(pointer.put());
    const int32_t elements[] = {1, 3, 5, 7, 9, 11};
    for (int i = 0; i < 6; ++i) pointer.plVal[i] = elements[i];
    SetAxisValues(image.get(), 1, {400, 410, 420});
    const std::pair<double, double> lookups[] = {{400, 1}, {405, 2}, {420, 5},
                                                 {400, 7}, {415, 10}, {396, 7}};
    for (auto [at, expected] : lookups) {
        Variant value;
        ASSERT_EQ(image->GetDataForAxisValue(Variant(at), value.put()), S_OK) << at;
        double read = -1;
        value.toDouble(&read);
        EXPECT_EQ(read, expected) << at;
    }
}

}  // namespace
}  // namespace data_object_test
