// The data object's storage: element formats, shapes, element access, raw
// data and the data pointer.

#include <cmath>
#include <cstdint>

#include "hardware/QVCommonObjects/tests/data_object_test_support.h"

namespace data_object_test {
namespace {

using CoreTest = DataObjectTest;

struct FormatCase {
    qvDataObjectDataFormat format;
    Variant stored;
    VARTYPE elementType;  // what GetElement gives
    double expected;
    VARTYPE arrayType;  // VT_EMPTY: no array type
};

TEST_F(CoreTest, EachFormatStoresItsValuesAndGivesThemBackAsTheFormatTableSays) {
    const FormatCase cases[] = {
        {qvDFInt8, Variant(200), VT_UI1, 200, VT_UI1},
        {qvDFInt8, Variant(-1), VT_UI1, 255, VT_UI1},
        // All 32 bits of an unsigned-int element are kept.
        {qvDFUInt, Variant(70000), VT_I4, 70000, VT_EMPTY},
        {qvDFInt16, Variant(-1), VT_I4, 65535, VT_UI2},
        {qvDFUInt16, Variant(40000), VT_I4, 40000, VT_UI2},
        {qvDFInt32, Variant(-5), VT_I4, -5, VT_I4},
        // Unsigned 32-bit values from 2^31 on stay positive.
        {qvDFUInt32, Variant(3000000000.0), VT_UI4, 3000000000.0, VT_I4},
        {qvDFFloat, Variant(1.5), VT_R4, 1.5, VT_R4},
        {qvDFDouble, Variant(2.25), VT_R8, 2.25, VT_R8},
        {qvDFLongDouble, Variant(2.25), VT_R8, 2.25, VT_EMPTY},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " value type " << c.stored.vt);
        ComPtr<IQVDataProvider> data = Make(c.format, {4});
        const int32_t second = 2;
        Variant element;
        ASSERT_EQ(data->GetElement(1, const_cast<int32_t*>(&second), element.put()), S_OK);
        EXPECT_EQ(element.vt, c.elementType);
        ASSERT_EQ(data->SetElement(1, const_cast<int32_t*>(&second), c.stored), S_OK);
        ASSERT_EQ(data->GetElement(1, const_cast<int32_t*>(&second), element.put()), S_OK);
        EXPECT_EQ(element.vt, c.elementType);
        double value = 0;
        ASSERT_EQ(element.toDouble(&value), S_OK);
        EXPECT_EQ(value, c.expected);

        Variant raw;
        const HRESULT hr = data->GetRawData(raw.put());
        if (c.arrayType == VT_EMPTY) {
            EXPECT_TRUE(FAILED(hr));
        } else {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(raw.vt, VT_ARRAY | c.arrayType);
            EXPECT_EQ(com::safeArrayElementCount(raw.parray), 4u);
        }
    }
}

// A value the element cannot hold is refused and the element keeps what it
// held; what fits the storage's width is stored (signed or unsigned alike
// for the 8- and 16-bit formats, whose elements are read unsigned).
TEST_F(CoreTest, AValueBeyondTheElementsRangeIsRefusedAndTheElementKept) {
    const struct {
        qvDataObjectDataFormat format;
        double value;
        bool stored;
        double readBack;
    } cases[] = {
        {qvDFInt32, 3000000000.0, false, 7},     {qvDFInt32, -3000000000.0, false, 7},
        {qvDFInt32, -2147483648.0, true, -2147483648.0},
        {qvDFUInt, 3000000000.0, false, 7},      {qvDFUInt32, 3000000000.0, true, 3000000000.0},
        {qvDFUInt32, -1, true, 4294967295.0},    {qvDFUInt32, 5000000000.0, false, 7},
        {qvDFInt16, 70000, false, 7},            {qvDFInt16, 65535, true, 65535},
        {qvDFInt8, 300, false, 7},               {qvDFInt8, -128, true, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " value " << c.value);
        ComPtr<IQVDataProvider> data = Make(c.format, {2});
        int32_t index = 1;
        ASSERT_EQ(data->SetElement(1, &index, Variant(7)), S_OK);
        EXPECT_EQ(SUCCEEDED(data->SetElement(1, &index, Variant(c.value))), c.stored);
        Variant element;
        ASSERT_EQ(data->GetElement(1, &index, element.put()), S_OK);
        double value = 0;
        ASSERT_EQ(element.toDouble(&value), S_OK);
        EXPECT_EQ(value, c.readBack);
    }
}

TEST_F(CoreTest, IndicesOutsideTheStorageAreRefusedAndAnImageReadsItsCurrentRow) {
    ComPtr<IQVDataProvider> line = Make(qvDFInt32, {3});
    Variant element;
    int32_t index = 0;
    EXPECT_EQ(line->GetElement(1, &index, element.put()), E_INVALIDARG);
    EXPECT_EQ(line->SetElement(1, &index, Variant(1)), E_INVALIDARG);
    index = 4;
    EXPECT_EQ(line->GetElement(1, &index, element.put()), E_INVALIDARG);
    EXPECT_EQ(line->SetElement(1, &index, Variant(1)), E_INVALIDARG);
    index = -1;
    EXPECT_EQ(line->GetElement(1, &index, element.put()), E_INVALIDARG);

    // A 3 x 2 image read with a second index of 0 reads its current row.
    ComPtr<IQVDataProvider> image = Make(qvDFInt32, {3, 2});
    for (int32_t row = 1; row <= 2; ++row)
        for (int32_t column = 1; column <= 3; ++column) {
            int32_t at[2] = {column, row};
            ASSERT_EQ(image->SetElement(2, at, Variant(10 * row + column)), S_OK);
        }
    int32_t first[2] = {1, 0};
    EXPECT_EQ(image->GetElement(2, first, element.put()), E_INVALIDARG);
    // Asking for the first axis value starts the next row.
    Variant value;
    ASSERT_EQ(image->GetDataForAxisValue(Variant(0.0), value.put()), S_OK);
    ASSERT_EQ(image->GetElement(2, first, element.put()), S_OK);
    EXPECT_EQ(element.lVal, 11);
    ASSERT_EQ(image->GetDataForAxisValue(Variant(0.0), value.put()), S_OK);
    ASSERT_EQ(image->GetElement(1, first, element.put()), S_OK);
    EXPECT_EQ(element.lVal, 21);
}

TEST_F(CoreTest, InitializeShapesTheStorageAndRefusesImpossibleShapes) {
    ComPtr<IQVDataProvider> stacked = Make(qvDFInt32, {100}, qvAppendModeStacked, 5);
    int32_t dims = 0, size = 0;
    ASSERT_EQ(stacked->get_NumberOfDimensions(&dims), S_OK);
    EXPECT_EQ(dims, 2);
    stacked->GetDimension(1, &size);
    EXPECT_EQ(size, 100);
    stacked->GetDimension(2, &size);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(Elements(stacked.get()).size(), 500u);
    EXPECT_EQ(stacked->GetDimension(0, &size), E_INVALIDARG);
    EXPECT_EQ(stacked->GetDimension(3, &size), E_INVALIDARG);
    EXPECT_EQ(stacked->GetDimension(1, nullptr), E_POINTER);

    // With only one of the two optional values both keep theirs.
    int32_t one[1] = {10};
    ASSERT_EQ(stacked->Initialize(qvDFInt32, 1, one, Variant(qvAppendModeSum), Variant::missing()),
              S_OK);
    qvAppendDataMode mode = qvAppendModeUndefined;
    stacked->get_AppendMode(&mode);
    EXPECT_EQ(mode, qvAppendModeStacked);
    int32_t count = 0;
    stacked->get_AccumulationCount(&count);
    EXPECT_EQ(count, 5);

    // Any error value stands for a value not given, whatever its code.
    Variant noCount;
    noCount.vt = VT_ERROR;
    noCount.scode = E_FAIL;
    ASSERT_EQ(stacked->Initialize(qvDFInt32, 1, one, Variant(qvAppendModeSum), noCount), S_OK);
    stacked->get_AppendMode(&mode);
    EXPECT_EQ(mode, qvAppendModeStacked);

    int32_t negative[2] = {4, -1};
    EXPECT_EQ(stacked->Initialize(qvDFInt32, 2, negative, Variant::missing(), Variant::missing()),
              E_INVALIDARG);
    EXPECT_EQ(stacked->Initialize(qvDFInt32, 0, one, Variant::missing(), Variant::missing()),
              E_INVALIDARG);
    EXPECT_EQ(stacked->Initialize(qvDFInt32, 1, nullptr, Variant::missing(), Variant::missing()),
              E_POINTER);
    int32_t huge[3] = {65536, 65536, 4};
    EXPECT_EQ(stacked->Initialize(qvDFDouble, 3, huge, Variant::missing(), Variant::missing()),
              E_OUTOFMEMORY);
}

TEST_F(CoreTest, ElementOperationsAreRefusedBeforeInitialize) {
    ComPtr<IQVDataProvider> data;
    ASSERT_EQ(com::createInstance(kDataInterfaceProgId, &data), S_OK);
    int32_t index = 1;
    Variant out;
    EXPECT_EQ(data->GetElement(1, &index, out.put()), E_UNEXPECTED);
    EXPECT_EQ(data->SetElement(1, &index, Variant(1)), E_UNEXPECTED);
    EXPECT_EQ(data->GetRawData(out.put()), E_UNEXPECTED);
    EXPECT_EQ(data->GetDataPtr(out.put()), E_UNEXPECTED);
    EXPECT_EQ(data->AppendDataPoint(Variant(1)), E_UNEXPECTED);
    EXPECT_EQ(data->DoOperation(qvAdd, Variant(1), Variant::missing()), E_UNEXPECTED);
    EXPECT_EQ(data->PerformAnalysis(qvAnalysisSum, out.put()), E_UNEXPECTED);
    EXPECT_EQ(data->GetDataAsArray(out.put(), Variant::missing(), Variant::missing()),
              E_UNEXPECTED);
    EXPECT_EQ(data->FlipX(), E_UNEXPECTED);
    // What describes the object works before it holds data.
    EXPECT_EQ(data->SetPropertyValue(qvDIPSourceName, Variant(u"CCD1")), S_OK);
    BStr description;
    ASSERT_EQ(data->get_Description(description.put()), S_OK);
    EXPECT_EQ(description, u"No Description Available");
    int32_t dims = -1;
    ASSERT_EQ(data->get_NumberOfDimensions(&dims), S_OK);
    EXPECT_EQ(dims, 0);
}

TEST_F(CoreTest, SetRawDataTakesOnlyAnArrayOfTheObjectsShapeAndType) {
    ComPtr<IQVDataProvider> data = Make(qvDFFloat, {3});
    SetValues(data.get(), {1, 2, 3});
    auto vector = [](VARTYPE type, uint32_t count) {
        return Variant::adoptArray(com::SafeArrayCreateVector(type, 0, count), type);
    };
    com::SAFEARRAYBOUND square[2] = {{3, 0}, {1, 0}};
    const Variant refused[] = {vector(VT_R8, 3), vector(VT_R4, 2),
                               Variant::adoptArray(com::SafeArrayCreate(VT_R4, 2, square), VT_R4),
                               Variant(1.0f)};
    for (const Variant& raw : refused) EXPECT_EQ(data->SetRawData(raw), E_INVALIDARG);
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{1, 2, 3}));

    Variant good = vector(VT_R4, 3);
    static_cast<float*>(good.parray->pvData)[1] = 7.5f;
    ASSERT_EQ(data->SetRawData(good), S_OK);
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{0, 7.5, 0}));
}

TEST_F(CoreTest, TheRawDataFollowEveryChangeAndTheDataPointerReachesTheElements) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {4});
    EXPECT_EQ(Elements(data.get()), Elements(data.get()));
    int32_t index = 2;
    data->SetElement(1, &index, Variant(9));
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{0, 9, 0, 0}));

    Variant pointer;
    ASSERT_EQ(data->GetDataPtr(pointer.put()), S_OK);
    ASSERT_EQ(pointer.vt, VT_BYREF | VT_I4);
    pointer.plVal[3] = -4;
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{0, 9, 0, -4}));

    ASSERT_EQ(data->Clear(), S_OK);
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{0, 0, 0, 0}));

    ASSERT_EQ(data->MakeFakeData(Variant::missing()), S_OK);
    for (double value : Elements(data.get())) EXPECT_GT(value, 0);

    qvDataLayout layout;
    EXPECT_EQ(data->get_DataLayout(&layout), E_NOTIMPL);
    EXPECT_EQ(data->MakeEven(Variant::missing()), E_NOTIMPL);
}

TEST_F(CoreTest, TheTestSignalIsASineStepEveryTenPointsWithBoundedNoise) {
    // sin(k div 10) x 10000 + 10000 plus noise of at most 5000, on every row.
    ComPtr<IQVDataProvider> data = Make(qvDFDouble, {40, 3});
    ASSERT_EQ(data->MakeFakeData(Variant::missing()), S_OK);
    const std::vector<double> values = Elements(data.get());
    ASSERT_EQ(values.size(), 120u);
    for (size_t e = 0; e < values.size(); ++e) {
        const double base = std::sin(static_cast<double>((e % 40) / 10)) * 10000 + 10000;
        EXPECT_GE(values[e], std::floor(base)) << "element " << e;
        EXPECT_LE(values[e], base + 5000) << "element " << e;
    }
}

// A new shape drops the data and the axes but keeps what describes the
// object and where an acquisition stands; Clear keeps the shape too.
TEST_F(CoreTest, InitializeAndClearKeepTheDescriptionAndDropTheData) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {4}, qvAppendModeStacked, 3);
    auto text = [](const Variant& value) {
        return value.vt == VT_BSTR ? std::u16string(com::bstrView(value.bstrVal)) : u"<not text>";
    };
    auto axis = [&] {
        ComPtr<IQVAxis> a;
        EXPECT_EQ(data->GetAxis(1, a.put()), S_OK);
        return a;
    };
    ASSERT_EQ(data->SetPropertyValue(qvDIPSourceName, Variant(u"CCD1")), S_OK);
    ASSERT_EQ(data->put_Description(BStr(u"run 7").get()), S_OK);
    ASSERT_EQ(data->put_AccumulationIndex(2), S_OK);
    ASSERT_EQ(data->put_CurrentDataPointIndex(3), S_OK);
    ASSERT_EQ(data->SetEventMarker(Variant(u"shutter")), S_OK);
    int32_t at[2] = {2, 2};
    ASSERT_EQ(data->SetElement(2, at, Variant(9)), S_OK);
    const ComPtr<IQVAxis> before = axis();
    ASSERT_TRUE(before);

    auto expectDescriptionKept = [&](int32_t point) {
        Variant value;
        ASSERT_EQ(data->GetPropertyValue(qvDIPSourceName, value.put()), S_OK);
        EXPECT_EQ(text(value), u"CCD1");
        BStr description;
        ASSERT_EQ(data->get_Description(description.put()), S_OK);
        EXPECT_EQ(description, u"run 7");
        int32_t index = 0;
        data->get_AccumulationIndex(&index);
        EXPECT_EQ(index, 2);
        data->get_CurrentDataPointIndex(&index);
        EXPECT_EQ(index, point);
        Variant marker;
        ASSERT_EQ(data->GetEventMarker(marker.put(), 3, 2), S_OK);
        EXPECT_EQ(text(marker), u"shutter");
    };

    // Still stacked, three accumulations: six points become a 6 x 3 block.
    int32_t six = 6;
    ASSERT_EQ(data->Initialize(qvDFFloat, 1, &six, Variant::missing(), Variant::missing()), S_OK);
    expectDescriptionKept(3);
    EXPECT_EQ(Elements(data.get()), std::vector<double>(18, 0.0));
    const ComPtr<IQVAxis> fresh = axis();
    EXPECT_NE(fresh.get(), before.get());
    int32_t fill = -1;
    ASSERT_EQ(data->GetCurrentIndexByDimension(&fill, 1), S_OK);
    EXPECT_EQ(fill, 0);  // appending starts again

    // Clear: the elements and the axes go, the shape and the fill counters stay.
    SAFEARRAY* array = com::SafeArrayCreateVector(VT_R4, 0, 18);
    static_cast<float*>(array->pvData)[7] = 2.5f;
    ASSERT_EQ(data->SetRawData(Variant::adoptArray(array, VT_R4)), S_OK);
    ASSERT_EQ(data->Clear(), S_OK);
    expectDescriptionKept(0);
    EXPECT_EQ(Elements(data.get()), std::vector<double>(18, 0.0));
    EXPECT_NE(axis().get(), fresh.get());
    ASSERT_EQ(data->GetCurrentIndexByDimension(&fill, 1), S_OK);
    EXPECT_EQ(fill, 6);
    int32_t size = 0;
    ASSERT_EQ(data->GetDimension(2, &size), S_OK);
    EXPECT_EQ(size, 3);
}

// An in-process caller's array receives every size and nothing beyond them.
TEST_F(CoreTest, DimensionsWritesEverySizeIntoTheCallersArray) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {7, 5, 3});
    int32_t room[4] = {-1, -1, -1, -1};
    ASSERT_EQ(data->get_Dimensions(room), S_OK);
    EXPECT_EQ(room[0], 7);
    EXPECT_EQ(room[1], 5);
    EXPECT_EQ(room[2], 3);
    EXPECT_EQ(room[3], -1);
    EXPECT_EQ(data->get_Dimensions(nullptr), E_POINTER);
}

TEST_F(CoreTest, OffsetsStartAtZeroAndAreKeptPerDimension) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {4, 3});
    int32_t offset = -1;
    ASSERT_EQ(data->GetOffset(2, &offset), S_OK);
    EXPECT_EQ(offset, 0);
    ASSERT_EQ(data->SetOffset(2, 17), S_OK);
    ASSERT_EQ(data->GetOffset(2, &offset), S_OK);
    EXPECT_EQ(offset, 17);
    ASSERT_EQ(data->GetOffset(1, &offset), S_OK);
    EXPECT_EQ(offset, 0);
    for (int32_t outside : {0, 3, -1}) {
        EXPECT_EQ(data->SetOffset(outside, 1), E_INVALIDARG) << outside;
        EXPECT_EQ(data->GetOffset(outside, &offset), E_INVALIDARG) << outside;
    }
    EXPECT_EQ(data->GetOffset(1, nullptr), E_POINTER);
    // A new shape starts from zero offsets again.
    int32_t five = 5;
    ASSERT_EQ(data->Initialize(qvDFInt32, 1, &five, Variant::missing(), Variant::missing()), S_OK);
    ASSERT_EQ(data->GetOffset(1, &offset), S_OK);
    EXPECT_EQ(offset, 0);
}

// Only the element number is bounded: an index past its dimension's size
// that still lands inside the storage reaches the element it lands on.
TEST_F(CoreTest, AnIndexPastItsDimensionReadsTheElementItLandsOn) {
    ComPtr<IQVDataProvider> image = Make(qvDFInt32, {3, 2});
    SAFEARRAY* array = com::SafeArrayCreateVector(VT_I4, 0, 6);
    for (int32_t e = 0; e < 6; ++e) static_cast<int32_t*>(array->pvData)[e] = e + 1;
    ASSERT_EQ(image->SetRawData(Variant::adoptArray(array, VT_I4)), S_OK);
    Variant element;
    int32_t past[2] = {4, 1};
    ASSERT_EQ(image->GetElement(2, past, element.put()), S_OK);
    EXPECT_EQ(element.lVal, 4);
    int32_t beyond[2] = {4, 2};
    EXPECT_EQ(image->GetElement(2, beyond, element.put()), E_INVALIDARG);
    EXPECT_EQ(element.vt, VT_EMPTY);
    EXPECT_EQ(image->SetElement(2, beyond, Variant(1)), E_INVALIDARG);
    EXPECT_EQ(Elements(image.get()), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST_F(CoreTest, TheTestSignalFillsEveryAccumulationButOnlyTheFirstRowOfAVolume) {
    ComPtr<IQVDataProvider> stacked = Make(qvDFInt32, {20}, qvAppendModeStacked, 3);
    ASSERT_EQ(stacked->MakeFakeData(Variant::missing()), S_OK);
    for (double value : Elements(stacked.get())) EXPECT_GT(value, 0);
    int32_t fill = 0;
    ASSERT_EQ(stacked->GetCurrentIndexByDimension(&fill, 2), S_OK);
    EXPECT_EQ(fill, 3);

    ComPtr<IQVDataProvider> volume = Make(qvDFFloat, {5, 2, 2});
    ASSERT_EQ(volume->MakeFakeData(Variant::missing()), S_OK);
    const std::vector<double> values = Elements(volume.get());
    ASSERT_EQ(values.size(), 20u);
    for (size_t e = 0; e < values.size(); ++e) {
        if (e < 5)
            EXPECT_GE(values[e], 10000) << "element " << e;
        else
            EXPECT_EQ(values[e], 0) << "element " << e;
    }
}

TEST_F(CoreTest, TheDataPointerHasTheTypeOfTheStorage) {
    const struct {
        qvDataObjectDataFormat format;
        VARTYPE type;
    } cases[] = {
        {qvDFInt8, VT_UI1},  {qvDFInt16, VT_I2}, {qvDFUInt16, VT_I2}, {qvDFInt32, VT_I4},
        {qvDFUInt32, VT_I4}, {qvDFFloat, VT_R4}, {qvDFDouble, VT_R8}, {qvDFLongDouble, VT_R8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format);
        ComPtr<IQVDataProvider> data = Make(c.format, {3});
        Variant pointer;
        ASSERT_EQ(data->GetDataPtr(pointer.put()), S_OK);
        EXPECT_EQ(pointer.vt, VT_BYREF | c.type);
        EXPECT_NE(pointer.byref, nullptr);
    }
    ComPtr<IQVDataProvider> unsignedInt = Make(qvDFUInt, {3});
    Variant pointer;
    EXPECT_EQ(unsignedInt->GetDataPtr(pointer.put()), E_FAIL);
}

// Two reads without a change give separate copies of the same elements; a
// copy the caller changes does not reach the object.
TEST_F(CoreTest, EachRawDataReadIsTheCallersOwnCopy) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {3});
    SetValues(data.get(), {1, 2, 3});
    Variant first, second;
    ASSERT_EQ(data->GetRawData(first.put()), S_OK);
    ASSERT_EQ(data->GetRawData(second.put()), S_OK);
    EXPECT_NE(first.parray, second.parray);
    EXPECT_EQ(ArrayValues(first), ArrayValues(second));
    static_cast<int32_t*>(first.parray->pvData)[0] = 99;
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{1, 2, 3}));
}

}  // namespace
}  // namespace data_object_test
