// The data object's axes, its property bag and its event markers.

#include <algorithm>
#include <new>
#include <string>
#include <tuple>
#include <utility>

#include "hardware/QVCommonObjects/tests/data_object_test_support.h"
#include "platform/os/log.h"

namespace data_object_test {
namespace {

using PropertiesTest = DataObjectTest;

std::u16string Text(const VARIANT& value) {
    return value.vt == VT_BSTR ? std::u16string(com::bstrView(value.bstrVal)) : u"<not text>";
}

TEST_F(PropertiesTest, EveryDimensionHasADefaultAxisMadeOnceAndOthersHaveNone) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {5});
    ComPtr<IQVAxis> axis, again, none;
    ASSERT_EQ(data->GetAxis(1, axis.put()), S_OK);
    ASSERT_TRUE(axis);
    int32_t lo = -1, hi = -1;
    axis->GetLimits(&lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 4);
    BStr label;
    axis->get_Label(label.put());
    EXPECT_EQ(label, u"Default Axis");
    ASSERT_EQ(data->GetAxis(1, again.put()), S_OK);
    EXPECT_EQ(again.get(), axis.get());
    EXPECT_EQ(data->GetAxis(2, none.put()), S_OK);
    EXPECT_FALSE(none);
    EXPECT_EQ(data->SetAxis(1, nullptr, 0), E_POINTER);
}

TEST_F(PropertiesTest, AxisPropertiesReachTheAxesAndLabelsFollowTheUnits) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {5});
    ASSERT_EQ(data->SetPropertyValue(qvDIPXAxisUnitsVal, Variant(int32_t{qvuNanometers})), S_OK);
    ComPtr<IQVAxis> axis;
    data->GetAxis(1, axis.put());
    qvUnits units = qvuUndefined;
    axis->get_Units(&units);
    EXPECT_EQ(units, qvuNanometers);
    BStr label;
    axis->get_Label(label.put());
    EXPECT_EQ(label, u"Wavelength");

    // The label property reads the label of the axis's units, not the
    // axis's own label.
    ASSERT_EQ(data->SetPropertyValue(qvDIPXAxisLabel, Variant(u"Raman shift")), S_OK);
    axis->get_Label(label.put());
    EXPECT_EQ(label, u"Raman shift");
    Variant value;
    data->GetPropertyValue(qvDIPXAxisLabel, value.put());
    EXPECT_EQ(Text(value), u"Wavelength");
    data->GetPropertyValue(qvDIPXAxisUnitsVal, value.put());
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, qvuNanometers);
    data->GetPropertyValue(qvDIPXAxisUnitsString, value.put());
    EXPECT_EQ(Text(value), u"nm");

    // Without a second axis the Y label is kept in the bag, first text wins.
    data->SetPropertyValue(qvDIPYAxisLabel, Variant(u"first"));
    data->SetPropertyValue(qvDIPYAxisLabel, Variant(u"second"));
    data->GetPropertyValue(qvDIPYAxisLabel, value.put());
    EXPECT_EQ(Text(value), u"first");

    const std::pair<qvUnits, const char16_t*> labels[] = {{qvuPixels, u"Spatial"},
                                                          {qvuWavenumbers, u"Energy"},
                                                          {qvuDeltaWavenumbers, u"Relative cm-1"},
                                                          {qvuSeconds, u"Time"},
                                                          {qvuCountsPerSecond, u"Intensity"},
                                                          {qvuPosition, u"Index"},
                                                          {qvuSteps, u"DO: LABEL ME!"}};
    for (auto [unit, expected] : labels) {
        data->SetPropertyValue(qvDIPXAxisUnitsVal, Variant(int32_t{unit}));
        axis->get_Label(label.put());
        EXPECT_EQ(label, expected) << unit;
    }
    data->GetPropertyValue(qvDIPXAxisLabel, value.put());
    EXPECT_EQ(Text(value), u"Default Axis");
}

TEST_F(PropertiesTest, FlagsAndAccumulationStateAreAnsweredBesideTheBag) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {4}, qvAppendModeAvg, 3);
    ASSERT_EQ(data->SetPropertyValue(qvDIPFlippedX, Variant(true)), S_OK);
    data->SetPropertyValue(qvDIPOperandUsed, Variant(true));
    data->SetPropertyValue(qvDIPTotalAccumulations, Variant(99));
    data->SetPropertyValue(qvDIPSourceName, Variant(u"CCD1"));
    Variant value;
    data->GetPropertyValue(qvDIPFlippedX, value.put());
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_TRUE);
    data->GetPropertyValue(qvDIPOperandUsed, value.put());
    EXPECT_EQ(value.vt, VT_EMPTY);
    data->GetPropertyValue(qvDIPTotalAccumulations, value.put());
    EXPECT_EQ(value.lVal, 3);
    data->put_AccumulationIndex(2);
    data->GetPropertyValue(qvDIPCurrentAccumulation, value.put());
    EXPECT_EQ(value.lVal, 2);
    data->GetPropertyValue(qvDIPHidden, value.put());
    EXPECT_EQ(value.vt, VT_EMPTY);

    // The flags never appear in the enumeration; stored entries come in
    // ascending order.
    std::vector<int32_t> seen;
    qvDataItemProperty property;
    ASSERT_EQ(data->GetFirstProperty(&property, value.put()), S_OK);
    while (property != qvDIPUndefined) {
        seen.push_back(property);
        data->GetNextProperty(&property, value.put());
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{qvDIPSourceName, qvDIPTotalAccumulations}));
    data->GetNextProperty(&property, value.put());
    EXPECT_EQ(property, qvDIPUndefined);
    EXPECT_EQ(value.vt, VT_EMPTY);
}

// A client's true may be VARIANT_TRUE or a C-style 1; a label that is not
// text empties the axis's label; a units value of an absent axis is kept
// once, as a number, in the bag.
TEST_F(PropertiesTest, FlagsTakeEitherTrueAndAxislessUnitsStayInTheBag) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {4});
    const std::pair<Variant, VARIANT_BOOL> flags[] = {{Variant(int32_t{1}), VARIANT_TRUE},
                                                      {Variant(int32_t{0}), VARIANT_FALSE},
                                                      {Variant(true), VARIANT_TRUE},
                                                      {Variant(false), VARIANT_FALSE},
                                                      {Variant(int32_t{-1}), VARIANT_TRUE}};
    Variant value;
    for (const auto& [given, expected] : flags) {
        ASSERT_EQ(data->SetPropertyValue(qvDIPFlippedX, given), S_OK);
        data->GetPropertyValue(qvDIPFlippedX, value.put());
        EXPECT_EQ(value.vt, VT_BOOL);
        EXPECT_EQ(value.boolVal, expected) << given.vt;
    }

    data->SetPropertyValue(qvDIPXAxisLabel, Variant(u"Raman shift"));
    ASSERT_EQ(data->SetPropertyValue(qvDIPXAxisLabel, Variant(int32_t{7})), S_OK);
    ComPtr<IQVAxis> axis;
    data->GetAxis(1, axis.put());
    BStr label;
    axis->get_Label(label.put());
    EXPECT_EQ(label, u"");

    ASSERT_EQ(data->SetPropertyValue(qvDIPZAxisUnitsVal, Variant(u"3")), S_OK);
    data->SetPropertyValue(qvDIPZAxisUnitsVal, Variant(int32_t{8}));
    data->GetPropertyValue(qvDIPZAxisUnitsVal, value.put());
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 3);
}

TEST_F(PropertiesTest, APropertyEnumerationSurvivesChangesBetweenItsCalls) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {4});
    for (qvDataItemProperty p : {qvDIPSourceName, qvDIPDataLabel, qvDIPSampleID})
        data->SetPropertyValue(p, Variant(int32_t{p}));
    qvDataItemProperty property;
    Variant value;
    data->GetFirstProperty(&property, value.put());
    EXPECT_EQ(property, qvDIPSourceName);
    // The entry just handed out goes, a later one comes in: the walk goes on
    // from where it stood.
    data->SetPropertyValue(qvDIPSourceName, Variant(u"replaced"));
    data->SetPropertyValue(qvDIPSampleIndex, Variant(1));
    std::vector<int32_t> rest;
    for (data->GetNextProperty(&property, value.put()); property != qvDIPUndefined;
         data->GetNextProperty(&property, value.put()))
        rest.push_back(property);
    EXPECT_EQ(rest, (std::vector<int32_t>{qvDIPDataLabel, qvDIPSampleIndex, qvDIPSampleID}));

    ComPtr<IQVDataProvider> empty = Make(qvDFInt32, {1});
    empty->GetFirstProperty(&property, value.put());
    EXPECT_EQ(property, qvDIPUndefined);
    EXPECT_EQ(empty->GetFirstProperty(&property, nullptr), E_POINTER);
}

TEST_F(PropertiesTest, EventMarkersComeByAccumulationThenByPoint) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {10}, qvAppendModeStacked, 3);
    Variant marker;
    int32_t point = 0, accumulation = 0;
    ASSERT_EQ(data->GetFirstEventMarker(marker.put(), &point, &accumulation), S_OK);
    EXPECT_EQ(point, -1);
    EXPECT_EQ(accumulation, -1);
    EXPECT_EQ(marker.vt, VT_EMPTY);

    const struct {
        int32_t accumulation, point;
        const char16_t* text;
    } placed[] = {{1, 5, u"a"}, {1, 2, u"b"}, {2, 0, u"c"}};
    for (const auto& p : placed) {
        data->put_AccumulationIndex(p.accumulation);
        data->put_CurrentDataPointIndex(p.point);
        ASSERT_EQ(data->SetEventMarker(Variant(p.text)), S_OK);
    }
    std::vector<std::tuple<int32_t, int32_t, std::u16string>> seen;
    for (data->GetFirstEventMarker(marker.put(), &point, &accumulation); point >= 0;
         data->GetNextEventMarker(marker.put(), &point, &accumulation))
        seen.emplace_back(point, accumulation, Text(marker));
    using Entry = std::tuple<int32_t, int32_t, std::u16string>;
    EXPECT_EQ(seen, (std::vector<Entry>{{2, 1, u"b"}, {5, 1, u"a"}, {0, 2, u"c"}}));

    data->GetEventMarker(marker.put(), 5, 1);
    EXPECT_EQ(Text(marker), u"a");
    data->GetEventMarker(marker.put(), 5, 2);
    EXPECT_EQ(marker.vt, VT_EMPTY);
    ASSERT_EQ(data->ClearEventMarkers(), S_OK);
    data->GetFirstEventMarker(marker.put(), &point, &accumulation);
    EXPECT_EQ(point, -1);
}

// An axis whose reference cannot be taken: what a failing change of the
// axis map looks like from the outside.
class RefusingAxis final : public IQVAxis {
public:
    HRESULT QueryInterface(const com::IID&, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { throw std::bad_alloc(); }
    uint32_t Release() override { return 1; }
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const com::IID&, const char16_t* const*, uint32_t, com::LCID,
                          com::DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(com::DISPID, const com::IID&, com::LCID, uint16_t, com::DISPPARAMS*, VARIANT*,
                   com::EXCEPINFO*, uint32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT SetLimits(int32_t, int32_t) override { return E_NOTIMPL; }
    HRESULT GetLimits(int32_t*, int32_t*) override { return E_NOTIMPL; }
    HRESULT SetValue(int32_t, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetValue(int32_t, VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetValuesByArray(VARIANT) override { return E_NOTIMPL; }
    HRESULT GetValuesByArray(VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetIndexNearestValue(VARIANT, int32_t*) override { return E_NOTIMPL; }
    HRESULT put_Label(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Label(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Units(qvUnits) override { return E_NOTIMPL; }
    HRESULT get_Units(qvUnits*) override { return E_NOTIMPL; }
    HRESULT DumpToFile(BSTR) override { return E_NOTIMPL; }
};

// The failure stays inside the object: the call answers S_OK with its
// debugger line, and the dimension still has an axis to give.
TEST_F(PropertiesTest, AFailedChangeOfTheAxisMapIsReportedAndTheObjectGoesOn) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {5});
    std::vector<std::string> lines;
    os::setLogLevel(os::LogLevel::debug);
    os::setLogSinkForTests([&](os::LogLevel, const std::string&, const std::string& text) {
        lines.push_back(text);
    });
    RefusingAxis refusing;
    HRESULT hr = E_FAIL;
    EXPECT_NO_THROW(hr = data->SetAxis(1, &refusing, 0));
    os::resetLogForTests();
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         std::string("### Caught Exception on Axis Map in DataObject ###\n")),
              1);
    ComPtr<IQVAxis> axis;
    ASSERT_EQ(data->GetAxis(1, axis.put()), S_OK);
    ASSERT_TRUE(axis);
    EXPECT_NE(static_cast<IQVAxis*>(&refusing), axis.get());
}

}  // namespace
}  // namespace data_object_test
