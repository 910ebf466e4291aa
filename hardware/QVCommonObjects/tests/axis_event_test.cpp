// The axis object, the event record and the results coclass as their
// clients see them.

#include <atomic>
#include <thread>

#include "hardware/QVCommonObjects/tests/common_objects_fixture.h"
#include "hardware/testing/not_implemented_system.h"
#include "platform/com/dispatch_call.h"

namespace QVCOMMONOBJECTSLib::testing {
namespace {

using AxisTest = CommonObjectsTest;
using EventInfoTest = CommonObjectsTest;
using ResultsInterfaceTest = CommonObjectsTest;

// Release returns the count that is left, so the pair reports the present count without changing
// it. The caller must hold a reference, and no other thread may be changing the count meanwhile.
// The tests compare such readings before and after a step and don't rely on absolute numbers.
uint32_t referencesOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// A device that raises events, reached only through its references.
class EventSource final
    : public Object<kestrola::hw::testing::NotImplementedDispatch<
          kestrola::hw::testing::NotImplementedDevice<IQVDeviceReqd>>> {};

// EXPECT is used because googletest allows ASSERT only in functions returning void. If creation
// fails the caller therefore gets a null pointer and runs on.
ComPtr<IQVAxis> newAxis() {
    ComPtr<IQVAxis> axis;
    EXPECT_EQ(createInstance(kAxisInterfaceProgId, &axis), S_OK);
    return axis;
}

// One axis is carried through all the steps, so each block starts from the limits and values the
// block before it left. Inserting a SetLimits call changes what the later expectations see.
TEST_F(AxisTest, LimitsGiveOneValuePerIndex) {
    auto axis = newAxis();
    // Starting at -1 shows that the two zeros were really written by GetLimits.
    int32_t min = -1, max = -1;
    ASSERT_EQ(axis->GetLimits(&min, &max), S_OK);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 0);
    BStr label;
    axis->get_Label(label.put());
    EXPECT_EQ(label, u"UNKNOWN");
    ASSERT_EQ(axis->put_Label(BStr(u"Wavelength").get()), S_OK);
    axis->get_Label(label.put());
    EXPECT_EQ(label, u"Wavelength");
    // A null label stays null; it does not fall back to the default text.
    ASSERT_EQ(axis->put_Label(nullptr), S_OK);
    ASSERT_EQ(axis->get_Label(label.put()), S_OK);
    EXPECT_EQ(label.get(), nullptr);
    EXPECT_EQ(axis->get_Label(nullptr), E_POINTER);
    // Starts from a different unit, so that reading qvuUndefined proves the call wrote its result.
    qvUnits units = qvuNanometers;
    axis->get_Units(&units);
    EXPECT_EQ(units, qvuUndefined);
    Variant values;
    ASSERT_EQ(axis->GetValuesByArray(values.put()), S_OK);
    // A fresh axis has limits 0 to 0 but no values yet. The variant still carries the array type
    // while its pointer is null, so a reader has to test parray and not just vt.
    EXPECT_EQ(values.vt, VT_ARRAY | VT_R8);
    EXPECT_EQ(values.parray, nullptr);

    // Limits 0 to 1023 fill the axis with 1024 values, each equal to its index. Index 1024 is one
    // past the upper limit and fails.
    ASSERT_EQ(axis->SetLimits(0, 1023), S_OK);
    Variant value;
    ASSERT_EQ(axis->GetValue(1023, value.put()), S_OK);
    EXPECT_EQ(value.dblVal, 1023.0);
    EXPECT_EQ(axis->GetValue(1024, value.put()), E_FAIL);
    ASSERT_EQ(axis->SetValue(5, Variant(532.25)), S_OK);
    axis->GetValue(5, value.put());
    EXPECT_EQ(value.dblVal, 532.25);
    // An integer is converted when it is stored: 7 goes in as 32 bits and comes back as the double
    // 7.0. Text that is no number is refused.
    ASSERT_EQ(axis->SetValue(6, Variant(int32_t{7})), S_OK);
    axis->GetValue(6, value.put());
    EXPECT_EQ(value.vt, VT_R8);
    EXPECT_EQ(value.dblVal, 7.0);
    EXPECT_EQ(axis->SetValue(7, Variant(u"seven")), DISP_E_TYPEMISMATCH);

    // Limits starting above 0: positions are still counted from 0.
    ASSERT_EQ(axis->SetLimits(1, 10), S_OK);
    // Ten values, 1 to 10, sit at positions 0 to 9. Index 10 is within the limits but has no
    // position 10, hence the bad-index code; index 0 is below the lower limit, hence E_FAIL. Index
    // 1 reads position 1, which holds 2.
    EXPECT_EQ(axis->GetValue(10, value.put()), DISP_E_BADINDEX);
    EXPECT_EQ(axis->GetValue(0, value.put()), E_FAIL);
    ASSERT_EQ(axis->GetValue(1, value.put()), S_OK);
    EXPECT_EQ(value.dblVal, 2.0);
    // Limits the wrong way round leave no values, and a count below 0 that
    // no array matches, not even an empty one; a count of 0 takes an empty one.
    ASSERT_EQ(axis->SetLimits(5, 4), S_OK);
    EXPECT_EQ(axis->GetValue(5, value.put()), E_FAIL);
    // The count is max - min + 1, here 3 - 5 + 1 = -1, whereas limits 5 and 4 give 0.
    ASSERT_EQ(axis->SetLimits(5, 3), S_OK);
    EXPECT_EQ(axis->SetValuesByArray(Variant::adoptArray(SafeArrayCreateVector(VT_R8, 0, 0), VT_R8)),
              E_INVALIDARG);
    Variant stillNone;
    ASSERT_EQ(axis->GetValuesByArray(stillNone.put()), S_OK);
    EXPECT_EQ(stillNone.parray, nullptr);
    ASSERT_EQ(axis->SetLimits(5, 4), S_OK);
    EXPECT_EQ(axis->SetValuesByArray(Variant::adoptArray(SafeArrayCreateVector(VT_R8, 0, 0), VT_R8)),
              S_OK);
    // Also when their difference passes the 32-bit range.
    ASSERT_EQ(axis->SetLimits(INT32_MAX, INT32_MIN), S_OK);
    Variant none;
    ASSERT_EQ(axis->GetValuesByArray(none.put()), S_OK);
    EXPECT_EQ(none.parray, nullptr);
    // Two is the telling length here. INT32_MIN - INT32_MAX + 1 is -4294967294, which wraps to 2
    // in 32 bits, so a count computed in 32 bits would accept this array.
    SAFEARRAY* two = SafeArrayCreateVector(VT_R8, 0, 2);
    EXPECT_EQ(axis->SetValuesByArray(Variant::adoptArray(two, VT_R8)), E_INVALIDARG);

    // The call succeeds yet leaves the caller's index alone, which the 42 makes visible. S_OK here
    // does not mean that an index was found.
    int32_t index = 42;
    ASSERT_EQ(axis->GetIndexNearestValue(Variant(3.0), &index), S_OK);
    EXPECT_EQ(index, 42);
    EXPECT_EQ(axis->GetIndexNearestValue(Variant(3.0), nullptr), E_POINTER);
    EXPECT_EQ(axis->DumpToFile(BStr(u"axis.txt").get()), S_OK);
    EXPECT_EQ(axis->DumpToFile(nullptr), S_OK);
}

// Checks the three ways an array can be refused or converted: no array at all, the wrong number of
// elements, and elements of another type.
TEST_F(AxisTest, ValuesByArrayMustMatchTheCountAndAreReadAsDoubles) {
    auto axis = newAxis();
    axis->SetLimits(0, 3);
    EXPECT_EQ(axis->SetValuesByArray(Variant(1.0)), E_INVALIDARG);
    // Limits 0 to 3 ask for four values, so three are refused.
    SAFEARRAY* three = SafeArrayCreateVector(VT_R8, 0, 3);
    EXPECT_EQ(axis->SetValuesByArray(Variant::adoptArray(three, VT_R8)), E_INVALIDARG);

    // Four 16-bit values: taken as the numbers they are, never read as
    // doubles past the array's end.
    SAFEARRAY* shorts = SafeArrayCreateVector(VT_I2, 0, 4);
    // Values from 100 upward differ from the indices 0 to 3 that SetLimits stored, so the readback
    // can't pass on old contents.
    for (int16_t i = 0; i < 4; ++i) static_cast<int16_t*>(shorts->pvData)[i] = int16_t(100 + i);
    ASSERT_EQ(axis->SetValuesByArray(Variant::adoptArray(shorts, VT_I2)), S_OK);
    Variant values;
    ASSERT_EQ(axis->GetValuesByArray(values.put()), S_OK);
    ASSERT_EQ(values.vt, VT_ARRAY | VT_R8);
    // Four 16-bit values fill 8 bytes, whereas four doubles need 32; reinterpreting the source
    // would run 24 bytes past its end.
    const auto* read = static_cast<const double*>(values.parray->pvData);
    EXPECT_EQ(std::vector<double>(read, read + 4), (std::vector<double>{100, 101, 102, 103}));

    SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 4);
    // SafeArrayPutElement stores its own copy of the string, so the temporary BStr may end with
    // each turn of the loop.
    for (int32_t i = 0; i < 4; ++i) SafeArrayPutElement(texts, &i, BStr(u"x").get());
    EXPECT_EQ(axis->SetValuesByArray(Variant::adoptArray(texts, VT_BSTR)), E_INVALIDARG);
    Variant value;
    // The refused text array had the right length, and the last accepted value is still there: a
    // refusal leaves the axis unchanged.
    axis->GetValue(3, value.put());
    EXPECT_EQ(value.dblVal, 103.0);
}

// One thread keeps changing the limits while another reads. The reader only counts mismatches, and
// the count is judged after the join.
TEST_F(AxisTest, OneAxisSharedByAProducerAndReadersStaysWhole) {
    auto axis = newAxis();
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            int32_t min = 0, max = 0;
            Variant values;
            // The limits and the array come from separate calls and may belong to different
            // rounds, so they are not compared with each other.
            axis->GetLimits(&min, &max);
            axis->GetValuesByArray(values.put());
            if (values.parray && safeArrayElementCount(values.parray) > 0) {
                const auto* v = static_cast<const double*>(values.parray->pvData);
                const uint64_t n = safeArrayElementCount(values.parray);
                // Whole arrays hold consecutive numbers, so last minus first is the length less
                // one: limits 60 to 70 give 11 values and a difference of 10. An array mixed from
                // two rounds would break this.
                if (v[n - 1] - v[0] != double(n - 1)) ++torn;
            }
        }
    });
    // Both the start and the length change, the length running from 1 to 50, so that a mix of two
    // rounds can show.
    for (int32_t round = 0; round < 2000; ++round) axis->SetLimits(round, round + round % 50);
    // Must precede the join, because the reader loops until it sees this flag.
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(EventInfoTest, ARecordHoldsOneReferenceOnEachAttachedObject) {
    ComPtr<IQVEventInfo> record;
    ASSERT_EQ(createInstance(kEventInfoProgId, &record), S_OK);
    BStr description;
    record->get_Description(description.put());
    EXPECT_EQ(description, u"");
    Variant value(1.0);
    record->get_Val(value.put());
    EXPECT_EQ(value.vt, VT_EMPTY);
    ComPtr<IQVDeviceReqd> source;
    record->get_Source(source.put());
    EXPECT_FALSE(source);
    ComPtr<IQVResultsObject> result;
    record->GetResult(result.put());
    EXPECT_FALSE(result);
    EXPECT_EQ(record->GetResult(nullptr), E_POINTER);

    auto results = newResults();
    auto data = spectrum(u"Data", {1});
    // Baselines are taken before attaching, so the checks below measure only what the record adds.
    const uint32_t resultsBefore = referencesOf(results.get());
    const uint32_t dataBefore = referencesOf(data.get());
    record->AttachResults(results.get());
    // Attaching the same object again must not add a second reference, or the final release would
    // leave one behind.
    record->AttachResults(results.get());
    record->AttachData(data.get());
    EXPECT_EQ(referencesOf(results.get()), resultsBefore + 1);
    EXPECT_EQ(referencesOf(data.get()), dataBefore + 1);
    // The pointer handed out carries its own reference, on top of the one the record keeps.
    record->GetResult(result.put());
    EXPECT_EQ(referencesOf(results.get()), resultsBefore + 2);
    result.reset();

    record->put_Val(Variant(u"Update"));
    Variant first, second;
    // Each read must allocate its own string, since each Variant frees what it holds; one shared
    // pointer would be freed twice.
    record->get_Val(first.put());
    record->get_Val(second.put());
    EXPECT_NE(first.bstrVal, second.bstrVal);
    EXPECT_EQ(bstrView(first.bstrVal), u"Update");

    // The final release lets go of each object exactly once.
    record.reset();
    EXPECT_EQ(referencesOf(results.get()), resultsBefore);
    EXPECT_EQ(referencesOf(data.get()), dataBefore);
}

// The source is held with one reference however often it is put, let go
// when another (or none) replaces it and with the record's final release;
// each read hands the caller a reference of its own. A null description
// reads as an empty one, and a null out-pointer is E_POINTER.
TEST_F(EventInfoTest, TheSourceIsHeldOnceAndLetGoWhenReplacedOrWithTheRecord) {
    ComPtr<IQVEventInfo> record;
    ASSERT_EQ(createInstance(kEventInfoProgId, &record), S_OK);
    ComPtr<IQVDeviceReqd> first = makeObject<EventSource>(), second = makeObject<EventSource>();
    const uint32_t firstBefore = referencesOf(first.get()), secondBefore = referencesOf(second.get());
    EXPECT_EQ(record->put_Source(first.get()), S_OK);
    EXPECT_EQ(record->put_Source(first.get()), S_OK);
    EXPECT_EQ(referencesOf(first.get()), firstBefore + 1);
    ComPtr<IQVDeviceReqd> read;
    ASSERT_EQ(record->get_Source(read.put()), S_OK);
    EXPECT_EQ(read.get(), first.get());
    EXPECT_EQ(referencesOf(first.get()), firstBefore + 2);
    // Dropped before the source is replaced, so that the next count shows only the record's
    // reference.
    read.reset();
    record->put_Source(second.get());
    EXPECT_EQ(referencesOf(first.get()), firstBefore);
    EXPECT_EQ(referencesOf(second.get()), secondBefore + 1);
    record->put_Source(nullptr);
    EXPECT_EQ(referencesOf(second.get()), secondBefore);
    ASSERT_EQ(record->get_Source(read.put()), S_OK);
    EXPECT_FALSE(read);
    // Attached once more so that the record's final release below has a source to let go.
    record->put_Source(second.get());

    // A text is set first, so the empty one read later must come from the null. The axis label
    // behaves differently: there a null stays null.
    record->put_Description(BStr(u"Update").get());
    EXPECT_EQ(record->put_Description(nullptr), S_OK);
    BStr description;
    record->get_Description(description.put());
    EXPECT_EQ(description, u"");
    EXPECT_EQ(record->get_Source(nullptr), E_POINTER);
    EXPECT_EQ(record->get_Description(nullptr), E_POINTER);
    EXPECT_EQ(record->get_Val(nullptr), E_POINTER);

    record.reset();
    EXPECT_EQ(referencesOf(second.get()), secondBefore);
}

TEST_F(EventInfoTest, TheRecordAnswersItsDualInterfaceAndCountsReferencesFromAnyThread) {
    ComPtr<IQVEventInfo> record;
    ASSERT_EQ(createInstance(kEventInfoProgId, &record), S_OK);
    ComPtr<IDispatch> dispatch;
    // The record can be called late-bound, but a separate request for IDispatch is refused.
    // Script-style callers must go through the IQVEventInfo pointer, as putProperty does below.
    EXPECT_EQ(record->QueryInterface(IDispatch::iid, dispatch.putVoid()), E_NOINTERFACE);
    auto errors = record.as<ISupportErrorInfo>();
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IQVEventInfo::iid), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IDispatch::iid), S_FALSE);
    // Late binding through the dual interface itself.
    Variant text(u"From script");
    ASSERT_EQ(putProperty(record.get(), u"Description", text), S_OK);
    BStr description;
    record->get_Description(description.put());
    EXPECT_EQ(description, u"From script");

    // Sinks on several threads add and drop references at once.
    const uint32_t before = referencesOf(record.get());
    std::vector<std::thread> sinks;
    for (int t = 0; t < 8; ++t)
        sinks.emplace_back([&] {
            // The threads take no lasting reference, so `record` itself must keep the object alive
            // until the joins. Across 800,000 AddRef/Release pairs, an update lost by a count that
            // isn't atomic would leave the final number different.
            for (int i = 0; i < 100000; ++i) {
                record->AddRef();
                record->Release();
            }
        });
    for (auto& sink : sinks) sink.join();
    EXPECT_EQ(referencesOf(record.get()), before);
}

TEST_F(ResultsInterfaceTest, BothInterfacesReachOneResultAndTheRestIsNotProvided) {
    ComPtr<IQVResultsObject> reader;
    ASSERT_EQ(createInstance(kResultsInterfaceProgId, &reader), S_OK);
    auto producer = reader.as<IQVResultsProvider>();
    ASSERT_TRUE(producer);
    // The temporary drops its own reference when the statement ends.
    producer->AppendDataObject(spectrum(u"A", {1}).get(), Variant::missing());
    int32_t count = 0;
    reader->get_DataObjectCount(&count);
    EXPECT_EQ(count, 1);

    EXPECT_EQ(reader->Load(BStr(u"x").get()), E_NOTIMPL);
    qvSupportedFileType type = qvUndefinedFileType;
    EXPECT_EQ(reader->get_FileType(&type), E_NOTIMPL);
    // The null check comes before the not-implemented answer: a valid pointer gives E_NOTIMPL, a
    // null one E_POINTER.
    EXPECT_EQ(reader->get_FileType(nullptr), E_POINTER);
    EXPECT_EQ(reader->put_FileType(qvSPC), E_NOTIMPL);
    EXPECT_EQ(producer->AppendResult(reader.get()), E_NOTIMPL);
    EXPECT_EQ(producer->WriteExperimentInfo(BStr(u"x").get()), E_NOTIMPL);
    EXPECT_EQ(reader->GetFirstDataObject(nullptr), E_POINTER);

    auto errors = reader.as<ISupportErrorInfo>();
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IQVResultsObject::iid), S_OK);
    // Rich error information is promised for the reader interface only, though the same object
    // serves both.
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IQVResultsProvider::iid), S_FALSE);

    // IDispatch is the producer interface: every member by name.
    auto dispatch = reader.as<IDispatch>();
    Variant counted;
    ASSERT_EQ(getProperty(dispatch.get(), u"DataObjectCount", counted.put()), S_OK);
    EXPECT_EQ(counted.lVal, 1);
    Variant cycles;
    // The single object was made with the helper's default cycle 1, so one cycle is reported.
    ASSERT_EQ(getProperty(dispatch.get(), u"CycleCount", cycles.put()), S_OK);
    EXPECT_EQ(cycles.lVal, 1);
}

}  // namespace
}  // namespace QVCOMMONOBJECTSLib::testing
