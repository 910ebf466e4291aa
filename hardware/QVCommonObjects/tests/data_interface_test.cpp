// The coclass QVDataInterface: its interfaces, the checks it makes before
// the data object is reached, and late binding through its dispatch
// interface.

#include "hardware/QVCommonObjects/tests/data_object_test_support.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/error_info.h"

namespace data_object_test {
namespace {

using DataInterfaceTest = DataObjectTest;

TEST_F(DataInterfaceTest, BothInterfacesReachTheOneDataObject) {
    ComPtr<IQVDataObject> reader;
    ASSERT_EQ(com::createInstance(kDataInterfaceProgId, &reader), S_OK);
    ComPtr<IQVDataProvider> producer = reader.as<IQVDataProvider>();
    ASSERT_TRUE(producer);
    int32_t dims[2] = {4, 3};
    ASSERT_EQ(producer->Initialize(qvDFInt32, 2, dims, Variant::missing(), Variant::missing()),
              S_OK);
    int32_t n = 0;
    reader->get_NumberOfDimensions(&n);
    EXPECT_EQ(n, 2);

    // Every output the interface checks answers E_POINTER when null, the
    // layout too, which the data object itself does not provide.
    int32_t element[2] = {0, 0};
    const struct {
        const char* call;
        HRESULT result;
    } nulls[] = {
        {"GetDimension", reader->GetDimension(1, nullptr)},
        {"GetOffset", reader->GetOffset(1, nullptr)},
        {"GetAxis", reader->GetAxis(1, nullptr)},
        {"DataFormat", reader->get_DataFormat(nullptr)},
        {"DataLayout", reader->get_DataLayout(nullptr)},
        {"FileType", reader->get_FileType(nullptr)},
        {"Dimensions", reader->get_Dimensions(nullptr)},
        {"NumberOfDimensions", reader->get_NumberOfDimensions(nullptr)},
        {"GetRawData", reader->GetRawData(nullptr)},
        {"GetElement", reader->GetElement(2, element, nullptr)},
    };
    for (const auto& c : nulls) EXPECT_EQ(c.result, E_POINTER) << c.call;
    qvDataLayout layout{};
    EXPECT_EQ(reader->get_DataLayout(&layout), E_NOTIMPL);

    ComPtr<com::ISupportErrorInfo> errors = reader.as<com::ISupportErrorInfo>();
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IQVDataObject::iid), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IQVDataProvider::iid), S_FALSE);
    ComPtr<com::IDispatch> dispatch = reader.as<com::IDispatch>();
    EXPECT_TRUE(com::isSameObject(dispatch.get(), producer.get()));
}

TEST_F(DataInterfaceTest, LateBoundClientsReachEveryMemberByName) {
    ComPtr<com::IDispatch> data;
    ASSERT_EQ(com::createInstance(kDataInterfaceProgId, &data), S_OK);
    auto call = [&](const char16_t* name, uint16_t kind, std::vector<Variant> arguments,
                    Variant* result) {
        com::DISPID id = 0;
        const char16_t* names[] = {name};
        EXPECT_EQ(data->GetIDsOfNames(com::IID_NULL, names, 1, 0, &id), S_OK) << "no member";
        std::reverse(arguments.begin(), arguments.end());
        com::DISPPARAMS params;
        params.rgvarg = arguments.data();
        params.cArgs = static_cast<uint32_t>(arguments.size());
        return data->Invoke(id, com::IID_NULL, 0, kind, &params, result, nullptr, nullptr);
    };
    // Initialize's dims are a reference to one long: a one-dimensional object.
    int32_t size = 6;
    Variant none;
    ASSERT_EQ(call(u"Initialize", com::DISPATCH_METHOD,
                   {Variant(int32_t{qvDFInt32}), Variant(1), Variant::byRef(VT_I4, &size),
                    Variant(int32_t{qvAppendModeSum}), Variant(2)},
                   &none),
              S_OK);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(call(u"AppendDataPoint", com::DISPATCH_METHOD, {Variant(5)}, &none), S_OK);
    Variant result;
    ASSERT_EQ(call(u"Dimensions", com::DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 6);
    ASSERT_EQ(call(u"PerformAnalysis", com::DISPATCH_METHOD,
                   {Variant(int32_t{qvAnalysisSum}), Variant::byRef(VT_VARIANT, &result)}, &none),
              S_OK);
    EXPECT_EQ(result.dblVal, 30);
    ASSERT_EQ(
        call(u"GetDataAsArray", com::DISPATCH_METHOD, {Variant::byRef(VT_VARIANT, &result)}, &none),
        S_OK);
    EXPECT_EQ(ArrayValues(result), (std::vector<double>(6, 5.0)));
}

// A late-bound caller has room for one long: it gets the first size of an
// object of three dimensions, and nothing is written past its room.
TEST_F(DataInterfaceTest, LateBoundDimensionsAnswerTheFirstSize) {
    ComPtr<IQVDataProvider> data;
    ASSERT_EQ(com::createInstance(kDataInterfaceProgId, &data), S_OK);
    int32_t dims[3] = {7, 5, 3};
    ASSERT_EQ(data->Initialize(qvDFInt32, 3, dims, Variant::missing(), Variant::missing()), S_OK);
    com::DISPID id = 0;
    const char16_t* names[] = {u"Dimensions"};
    ASSERT_EQ(data->GetIDsOfNames(com::IID_NULL, names, 1, 0, &id), S_OK);
    com::DISPPARAMS none;
    Variant result;
    ASSERT_EQ(data->Invoke(id, com::IID_NULL, 0, com::DISPATCH_PROPERTYGET, &none, &result,
                           nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 7);
}

// GetEventMarker's point and accumulation are optional longs: a late-bound
// caller that leaves them out asks for the marker of point 0 in
// accumulation 0, and one that gives them gets that point's marker.
TEST_F(DataInterfaceTest, LateBoundGetEventMarkerMayLeaveOutItsPointAndAccumulation) {
    ComPtr<IQVDataProvider> data;
    ASSERT_EQ(com::createInstance(kDataInterfaceProgId, &data), S_OK);
    int32_t size = 4;
    ASSERT_EQ(data->Initialize(qvDFInt32, 1, &size, Variant::missing(), Variant::missing()), S_OK);
    ASSERT_EQ(data->put_AccumulationIndex(0), S_OK);
    ASSERT_EQ(data->put_CurrentDataPointIndex(0), S_OK);
    ASSERT_EQ(data->SetEventMarker(Variant(u"shutter open")), S_OK);
    ASSERT_EQ(data->put_CurrentDataPointIndex(2), S_OK);
    ASSERT_EQ(data->SetEventMarker(Variant(u"lamp off")), S_OK);

    Variant marker;
    std::vector<Variant> leftOut{Variant::byRef(VT_VARIANT, &marker)};
    ASSERT_EQ(com::callMethod(data.get(), u"GetEventMarker", leftOut), S_OK);
    EXPECT_EQ(marker.vt, VT_BSTR);
    EXPECT_EQ(com::bstrView(marker.bstrVal), u"shutter open");

    Variant second;
    std::vector<Variant> given{Variant::byRef(VT_VARIANT, &second), Variant(2), Variant(0)};
    ASSERT_EQ(com::callMethod(data.get(), u"GetEventMarker", given), S_OK);
    EXPECT_EQ(com::bstrView(second.bstrVal), u"lamp off");
}

// Regression: a late-bound caller's reference holds one long, but a count
// of two had GetElement, SetElement and Initialize read a second one past
// it. A count above one is refused as a mismatched list and nothing is
// written; a count of one still reaches the member.
TEST_F(DataInterfaceTest, LateBoundDimensionListsHoldOneLong) {
    ComPtr<IQVDataProvider> data;
    ASSERT_EQ(com::createInstance(kDataInterfaceProgId, &data), S_OK);
    int32_t dims[2] = {3, 2};
    ASSERT_EQ(data->Initialize(qvDFInt32, 2, dims, Variant::missing(), Variant::missing()), S_OK);
    const auto sum = [&] {
        Variant total;
        EXPECT_EQ(data->PerformAnalysis(qvAnalysisSum, total.put()), S_OK);
        return total.dblVal;
    };
    // The member would find a second long right after the first.
    int32_t pair[2] = {1, 1};
    std::vector<Variant> two{Variant(2), Variant::byRef(VT_I4, &pair[0]), Variant(7)};
    EXPECT_EQ(com::callMethod(data.get(), u"SetElement", two), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(sum(), 0.0);
    Variant element;
    std::vector<Variant> read{Variant(2), Variant::byRef(VT_I4, &pair[0])};
    EXPECT_EQ(com::callMethod(data.get(), u"GetElement", read, element.put()), DISP_E_TYPEMISMATCH);
    std::vector<Variant> shape{Variant(int32_t{qvDFInt32}), Variant(2),
                               Variant::byRef(VT_I4, &pair[0])};
    EXPECT_EQ(com::callMethod(data.get(), u"Initialize", shape), DISP_E_TYPEMISMATCH);
    int32_t n = 0;
    ASSERT_EQ(data->get_NumberOfDimensions(&n), S_OK);
    EXPECT_EQ(n, 2);

    // A one-dimensional object, shaped and written late-bound.
    int32_t size = 4, first = 1;
    std::vector<Variant> line{Variant(int32_t{qvDFInt32}), Variant(1),
                              Variant::byRef(VT_I4, &size)};
    ASSERT_EQ(com::callMethod(data.get(), u"Initialize", line), S_OK);
    std::vector<Variant> one{Variant(1), Variant::byRef(VT_I4, &first), Variant(5)};
    EXPECT_EQ(com::callMethod(data.get(), u"SetElement", one), S_OK);
    EXPECT_EQ(sum(), 5.0);
}

}  // namespace
}  // namespace data_object_test
