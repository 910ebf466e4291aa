// Data sets and the source index of the results object, and a result filled
// as an acquisition fills it and read from two threads at once.

#include <barrier>
#include <thread>

#include "hardware/QVCommonObjects/data_object_access.h"
#include "hardware/QVCommonObjects/tests/common_objects_fixture.h"
#include "hardware/QVCommonObjects/tests/stub_data_object.h"

namespace QVCOMMONOBJECTSLib::testing {
namespace {

using ResultsSetsTest = CommonObjectsTest;

ComPtr<IQVDataProvider> inDataSet(ComPtr<IQVDataProvider> object, int32_t dataSet) {
    object->SetPropertyValue(qvDIPDataSet, Variant(dataSet));
    return object;
}

std::vector<std::u16string> dataSetOrder(IQVResultsObject* results, int32_t index) {
    return CommonObjectsTest::walk(
        [&](IQVDataObject** o) { results->GetFirstDataObjectFromDataSet(index, o); },
        [&](IQVDataObject** o) { results->GetNextDataObjectFromDataSet(index, o); });
}

TEST_F(ResultsSetsTest, ObjectsWithoutAcquisitionCountAccumulateIntoTheFirst) {
    auto results = newResults();
    auto first = inDataSet(spectrum(u"Raman", {1, 2, 3}), 1);
    auto second = inDataSet(spectrum(u"Raman", {10, 20, 30}), 1);
    first->put_AppendMode(qvAppendModeSum);
    setProperty(second.get(), qvDIPSignalIndex, Variant(int32_t{7}));
    results->AppendDataObject(first.get(), Variant::missing());
    results->AppendDataObject(second.get(), Variant::missing());

    int32_t count = -1;
    results->get_DataObjectCount(&count);
    EXPECT_EQ(count, 0);
    ComPtr<IQVDataObject> listed;
    results->GetFirstDataObjectFromDataSet(1, listed.put());
    EXPECT_EQ(listed.get(), static_cast<IQVDataObject*>(first.get()));
    EXPECT_EQ(elementsOf(listed.get()), (std::vector<double>{11, 22, 33}));
    Variant signal;
    listed->GetPropertyValue(qvDIPSignalIndex, signal.put());
    EXPECT_EQ(signal.lVal, 7);
    results->GetNextDataObjectFromDataSet(1, listed.put());
    EXPECT_FALSE(listed);
}

TEST_F(ResultsSetsTest, ObjectsWithAnAcquisitionCountAreKeptAsIndependentCopies) {
    auto results = newResults();
    auto first = inDataSet(spectrum(u"Raman", {1, 2}), 2);
    auto second = inDataSet(spectrum(u"Raman", {3, 4}), 2);
    for (auto* object : {first.get(), second.get()}) {
        setProperty(object, qvDIPAcqCount, Variant(int32_t{1}));
        setProperty(object, qvDIPDataSetName, Variant(25.5));
        results->AppendDataObject(object, Variant::missing());
    }
    // The producer goes on with its objects; the copies stay as appended.
    first->DoOperation(qvAdd, Variant(100.0), Variant::missing());

    double name = -1;
    ASSERT_EQ(results->GetDataSetName(2, &name), S_OK);
    EXPECT_EQ(name, 25.5);
    // GetDataSetName put this thread's cursor on the first copy.
    ComPtr<IQVDataObject> copy;
    results->GetNextDataObjectFromDataSet(2, copy.put());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), static_cast<IQVDataObject*>(second.get()));
    EXPECT_EQ(elementsOf(copy.get()), (std::vector<double>{3, 4}));
    results->GetFirstDataObjectFromDataSet(2, copy.put());
    EXPECT_EQ(elementsOf(copy.get()), (std::vector<double>{1, 2}));
    EXPECT_EQ(descriptionOf(copy.get()), u"Raman");

    ASSERT_EQ(results->GetDataSetName(9, &name), S_OK);
    EXPECT_EQ(name, 0.0);
    // An index without data set walks the store instead.
    EXPECT_TRUE(dataSetOrder(results.get(), 7).empty());
    results->AppendDataObject(spectrum(u"Plain", {0}).get(), Variant::missing());
    EXPECT_EQ(dataSetOrder(results.get(), 7), (std::vector<std::u16string>{u"Plain"}));
}

// An object for a data set that cannot be copied is not stored: the
// producer hears of it instead of losing the object without a word.
TEST_F(ResultsSetsTest, AnObjectThatCannotBeCopiedIsRefused) {
    auto results = newResults();
    auto object = makeObject<RecordingDataObject>(u"Raman");  // no MakeCopy
    setProperty(object.get(), qvDIPDataSet, Variant(int32_t{3}));
    setProperty(object.get(), qvDIPAcqCount, Variant(int32_t{1}));
    EXPECT_TRUE(FAILED(results->AppendDataObject(object.get(), Variant::missing())));
    ComPtr<IQVDataObject> listed;
    results->GetFirstDataObjectFromDataSet(3, listed.put());
    EXPECT_FALSE(listed);
    // The refused first object leaves no data set behind: index 3 still
    // walks the store, and the next object that can be kept makes the set.
    results->AppendDataObject(spectrum(u"Plain", {0}).get(), Variant::missing());
    EXPECT_EQ(dataSetOrder(results.get(), 3), (std::vector<std::u16string>{u"Plain"}));
    auto kept = inDataSet(spectrum(u"Raman", {1}), 3);
    setProperty(kept.get(), qvDIPAcqCount, Variant(int32_t{1}));
    ASSERT_EQ(results->AppendDataObject(kept.get(), Variant::missing()), S_OK);
    EXPECT_EQ(dataSetOrder(results.get(), 3), (std::vector<std::u16string>{u"Raman"}));
}

// An accumulation the first object refuses is said to the producer, and the
// first object keeps its own signal index.
TEST_F(ResultsSetsTest, AnAccumulationTheFirstObjectRefusesIsReported) {
    auto results = newResults();
    auto first = makeObject<RecordingDataObject>(u"Raman");  // refuses AppendDataObject
    setProperty(first.get(), qvDIPDataSet, Variant(int32_t{1}));
    setProperty(first.get(), qvDIPSignalIndex, Variant(int32_t{2}));
    ASSERT_EQ(results->AppendDataObject(first.get(), Variant::missing()), S_OK);
    auto second = inDataSet(spectrum(u"Raman", {10}), 1);
    setProperty(second.get(), qvDIPSignalIndex, Variant(int32_t{7}));
    EXPECT_TRUE(FAILED(results->AppendDataObject(second.get(), Variant::missing())));
    EXPECT_EQ(intPropertyOf(first.get(), qvDIPSignalIndex), 2);
    EXPECT_EQ(dataSetOrder(results.get(), 1), (std::vector<std::u16string>{u"Raman"}));
}

// An object whose copy is a recording object that already carries the X and
// Y units value 99, so a units value the data set leaves alone shows.
class CopyingDataObject final : public StubDataObject<CopyingDataObject> {
public:
    HRESULT get_Description(BSTR* description) override {
        *description = allocBstr(u"Raman");
        return S_OK;
    }
    HRESULT GetPropertyValue(qvDataItemProperty property, VARIANT* value) override {
        VariantClear(value);
        const auto found = properties.find(property);
        return found == properties.end() ? S_OK : VariantCopy(value, &found->second);
    }
    HRESULT MakeCopy(IQVDataObject** copy) override {
        auto made = makeObject<RecordingDataObject>(u"copy");
        made->SetPropertyValue(qvDIPXAxisUnitsVal, Variant(int32_t{99}));
        made->SetPropertyValue(qvDIPYAxisUnitsVal, Variant(int32_t{99}));
        *copy = made.detach();
        return S_OK;
    }
    std::map<int32_t, Variant> properties;
};

// A copy takes the X axis units value only when it is not 0; the Y axis
// takes its value whatever it is; an axis without label takes nothing.
TEST_F(ResultsSetsTest, ACopyTakesTheXUnitsValueOnlyWhenItIsNotZero) {
    struct Case {
        int32_t xUnits, yUnits;
        bool labels;
        int32_t xKept, yKept;
    };
    for (const Case c : {Case{0, 0, true, 99, 0}, Case{5, 0, true, 5, 0},
                         Case{5, 7, false, 99, 99}}) {
        SCOPED_TRACE(::testing::Message() << c.xUnits << " " << c.labels);
        auto results = newResults();
        auto object = makeObject<CopyingDataObject>();
        object->properties[qvDIPDataSet] = Variant(int32_t{5});
        object->properties[qvDIPAcqCount] = Variant(int32_t{1});
        if (c.labels) {
            object->properties[qvDIPXAxisLabel] = Variant(u"Shift");
            object->properties[qvDIPYAxisLabel] = Variant(u"Counts");
        }
        object->properties[qvDIPXAxisUnitsVal] = Variant(c.xUnits);
        object->properties[qvDIPYAxisUnitsVal] = Variant(c.yUnits);
        ASSERT_EQ(results->AppendDataObject(object.get(), Variant::missing()), S_OK);
        ComPtr<IQVDataObject> kept;
        results->GetFirstDataObjectFromDataSet(5, kept.put());
        ASSERT_TRUE(kept);
        EXPECT_EQ(intPropertyOf(kept.get(), qvDIPXAxisUnitsVal), c.xKept);
        EXPECT_EQ(intPropertyOf(kept.get(), qvDIPYAxisUnitsVal), c.yKept);
    }
}

// A copy owns its axes: the producer that relabels, re-units or rescales the
// axis of the object it appended leaves the copy's axis as appended.
TEST_F(ResultsSetsTest, ACopyKeepsItsAxisWhenTheProducerChangesItsOwn) {
    struct Axis {
        std::u16string label;
        qvUnits units = qvuUndefined;
        double first = 0, last = 0;
    };
    auto axisOf = [](IQVDataObject* object) {
        Axis read;
        ComPtr<IQVAxis> axis;
        EXPECT_EQ(object->GetAxis(1, axis.put()), S_OK);
        if (!axis) return read;
        BStr label;
        axis->get_Label(label.put());
        read.label = std::u16string(bstrView(label.get()));
        axis->get_Units(&read.units);
        EXPECT_TRUE(firstAxisEnds(object, &read.first, &read.last));
        return read;
    };
    auto results = newResults();
    auto object = inDataSet(spectrum(u"Raman", {1, 2, 3}), 4);
    setProperty(object.get(), qvDIPAcqCount, Variant(int32_t{1}));
    setFirstAxis(object.get(), 100, 300);
    ComPtr<IQVAxis> own;
    ASSERT_EQ(object->GetAxis(1, own.put()), S_OK);
    own->put_Label(BStr(u"Raman shift").get());
    own->put_Units(qvuNanometers);
    ASSERT_EQ(results->AppendDataObject(object.get(), Variant::missing()), S_OK);
    ComPtr<IQVDataObject> copy;
    results->GetFirstDataObjectFromDataSet(4, copy.put());
    ASSERT_TRUE(copy);
    const Axis appended = axisOf(copy.get());
    EXPECT_EQ(appended.units, qvuNanometers);
    EXPECT_EQ(appended.first, 100);
    EXPECT_EQ(appended.last, 300);

    own->put_Label(BStr(u"Pixel").get());
    own->put_Units(qvuMicrons);
    setFirstAxis(object.get(), 0, 2);

    ComPtr<IQVAxis> axis;
    copy->GetAxis(1, axis.put());
    EXPECT_NE(axis.get(), own.get());
    const Axis now = axisOf(copy.get());
    EXPECT_EQ(now.label, appended.label);
    EXPECT_EQ(now.units, qvuNanometers);
    EXPECT_EQ(now.first, 100);
    EXPECT_EQ(now.last, 300);
}

// Clear of the results empties its store and leaves its data sets, with
// their copies, in place.
TEST_F(ResultsSetsTest, ClearLeavesTheDataSetsAndTheirCopies) {
    auto results = newResults();
    auto object = inDataSet(spectrum(u"PL", {5}), 3);
    setProperty(object.get(), qvDIPAcqCount, Variant(int32_t{2}));
    results->AppendDataObject(object.get(), Variant::missing());
    results->AppendDataObject(spectrum(u"Plain", {0}).get(), Variant::missing());

    ASSERT_EQ(results->Clear(), S_OK);
    EXPECT_TRUE(storeOrder(results.get()).empty());
    ComPtr<IQVDataObject> kept;
    results->GetFirstDataObjectFromDataSet(3, kept.put());
    ASSERT_TRUE(kept);
    EXPECT_NE(kept.get(), static_cast<IQVDataObject*>(object.get()));
    EXPECT_EQ(elementsOf(kept.get()), (std::vector<double>{5}));
}

// Each thread walks a data set with its own cursor and sees every object.
TEST_F(ResultsSetsTest, TwoThreadsEachWalkTheWholeDataSet) {
    auto results = newResults();
    for (const char16_t* name : {u"A", u"B", u"C"})
        results->AppendDataObject(inDataSet(spectrum(name, {1}), 4).get(), Variant::missing());
    std::barrier meet(2);
    std::vector<std::u16string> seen[2];
    auto walker = [&](int which) {
        ComPtr<IQVDataObject> object;
        results->GetFirstDataObjectFromDataSet(4, object.put());
        meet.arrive_and_wait();  // both cursors stand on the first object
        while (object) {
            seen[which].push_back(descriptionOf(object.get()));
            object = nullptr;
            results->GetNextDataObjectFromDataSet(4, object.put());
        }
    };
    std::thread first(walker, 0), second(walker, 1);
    first.join();
    second.join();
    for (const auto& names : seen)
        EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"B", u"C"}));
}

struct SourceCase {
    const char16_t* identifier;
    const char16_t* source;  // null: no source property
    bool hidden;
};

class ResultsSourceTest : public CommonObjectsTest {
protected:
    ComPtr<IQVResultsProvider> resultWith(std::initializer_list<SourceCase> cases) {
        auto results = newResults();
        for (const SourceCase& c : cases) {
            auto object = spectrum(c.identifier, {0});
            if (c.source) setProperty(object.get(), qvDIPSourceName, Variant(c.source));
            if (c.hidden) setProperty(object.get(), qvDIPHidden, Variant(true));
            results->AppendDataObject(object.get(), Variant::missing());
            objects_.push_back(object);
        }
        return results;
    }
    static std::vector<std::u16string> sourcesOf(IQVResultsObject* results) {
        std::vector<std::u16string> sources;
        Variant source;
        results->GetFirstDataSource(source.put());
        while (source.vt == VT_BSTR) {
            sources.emplace_back(bstrView(source.bstrVal));
            results->GetNextDataSource(source.put());
        }
        EXPECT_EQ(source.vt, VT_EMPTY);
        return sources;
    }
    static std::vector<std::u16string> bySource(IQVResultsObject* results, const char16_t* source) {
        return walk(
            [&](IQVDataObject** o) { results->GetFirstDataObjectBySource(Variant(source), o); },
            [&](IQVDataObject** o) { results->GetNextDataObjectBySource(Variant(source), o); });
    }

    std::vector<ComPtr<IQVDataProvider>> objects_;
};

TEST_F(ResultsSourceTest, TheIndexListsDistinctSourcesAndWalksVisibleObjectsInStoreOrder) {
    auto results = resultWith({{u"2", u"B", false},
                               {u"1", u"B", false},
                               {u"3", u"A", false},
                               {u"4", u"A", true},
                               {u"5", nullptr, false}});
    int32_t count = -1;
    results->GetSourceCount(&count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(sourcesOf(results.get()).empty());
    EXPECT_TRUE(bySource(results.get(), u"A").empty());

    ASSERT_EQ(results->FinalizeResult(), S_OK);
    ASSERT_EQ(results->FinalizeResult(), S_OK);  // twice is the same as once
    results->GetSourceCount(&count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(sourcesOf(results.get()), (std::vector<std::u16string>{u"", u"A", u"B"}));
    Variant past;
    results->GetNextDataSource(past.put());
    EXPECT_EQ(past.vt, VT_EMPTY);
    EXPECT_EQ(bySource(results.get(), u"B"), (std::vector<std::u16string>{u"1", u"2"}));
    EXPECT_EQ(bySource(results.get(), u"A"), (std::vector<std::u16string>{u"3"}));
    EXPECT_EQ(bySource(results.get(), u""), (std::vector<std::u16string>{u"5"}));

    // Hidden after indexing: still indexed, skipped by the walk.
    setProperty(objects_[1].get(), qvDIPHidden, Variant(true));
    EXPECT_EQ(bySource(results.get(), u"B"), (std::vector<std::u16string>{u"2"}));
    // A next call for another source than the walk's gives nothing.
    ComPtr<IQVDataObject> object;
    results->GetFirstDataObjectBySource(Variant(u"B"), object.put());
    results->GetNextDataObjectBySource(Variant(u"A"), object.put());
    EXPECT_FALSE(object);
    EXPECT_EQ(results->GetFirstDataSource(nullptr), E_INVALIDARG);
}

// Walks that were never started, and objects that arrive or are removed
// after the index was built.
TEST_F(ResultsSourceTest, UnstartedWalksGiveNothingAndTheIndexChangesOnlyWhenRebuilt) {
    auto results = resultWith({{u"1", u"A", false}, {u"2", u"B", false}});
    ASSERT_EQ(results->FinalizeResult(), S_OK);
    Variant source(u"stale");
    results->GetNextDataSource(source.put());  // no GetFirstDataSource yet
    EXPECT_EQ(source.vt, VT_EMPTY);
    ComPtr<IQVDataObject> object;
    results->GetNextDataObjectBySource(Variant(u"A"), object.put());  // no walk yet
    EXPECT_FALSE(object);
    EXPECT_EQ(results->GetNextDataSource(nullptr), E_INVALIDARG);
    EXPECT_EQ(results->GetSourceCount(nullptr), S_OK);

    // A walk that ran out stays out; a later object joins at the next build.
    EXPECT_EQ(bySource(results.get(), u"A"), (std::vector<std::u16string>{u"1"}));
    results->GetNextDataObjectBySource(Variant(u"A"), object.put());
    EXPECT_FALSE(object);
    auto late = spectrum(u"0", {0});
    setProperty(late.get(), qvDIPSourceName, Variant(u"C"));
    results->AppendDataObject(late.get(), Variant::missing());
    EXPECT_EQ(sourcesOf(results.get()), (std::vector<std::u16string>{u"A", u"B"}));
    EXPECT_TRUE(bySource(results.get(), u"C").empty());
    ASSERT_EQ(results->FinalizeResult(), S_OK);
    EXPECT_EQ(sourcesOf(results.get()), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    EXPECT_EQ(bySource(results.get(), u"C"), (std::vector<std::u16string>{u"0"}));
}

TEST_F(ResultsSourceTest, AnAcquisitionResultReadFromTwoThreadsWithTheirOwnCursors) {
    // A two-channel acquisition: spectra of two sources in the store, and
    // the accumulations of two samples in data sets 1 and 2.
    auto results = newResults();
    std::vector<std::u16string> stored;
    for (int i = 0; i < 12; ++i) {
        const std::u16string id = u"Spectrum" + std::u16string(1, char16_t(u'A' + i));
        auto object = spectrum(id, {double(i), double(i + 1)});
        setProperty(object.get(), qvDIPSourceName, Variant(i % 2 ? u"Channel2" : u"Channel1"));
        results->AppendDataObject(object.get(), Variant::missing());
        stored.push_back(id);
    }
    for (int32_t set : {1, 2})
        for (int i = 0; i < 5; ++i) {
            auto object = inDataSet(spectrum(u"Sample", {double(i)}), set);
            setProperty(object.get(), qvDIPAcqCount, Variant(int32_t{1}));
            setProperty(object.get(), qvDIPDataSetName, Variant(double(set) * 10));
            results->AppendDataObject(object.get(), Variant::missing());
        }
    ASSERT_EQ(results->FinalizeResult(), S_OK);

    // Both threads step their walks in lock step, so each one's cursor moves
    // between the other's calls.
    std::barrier step(2);
    auto reader = [&](std::vector<std::u16string>* store, std::vector<double>* set2, double* name) {
        ComPtr<IQVDataObject> object;
        ComPtr<IQVDataObject> member;
        results->GetFirstDataObject(object.put());
        results->GetFirstDataObjectFromDataSet(2, member.put());
        while (object || member) {
            step.arrive_and_wait();
            if (object) {
                store->push_back(descriptionOf(object.get()));
                results->GetNextDataObject(object.put());
            }
            if (member) {
                set2->push_back(elementsOf(member.get()).at(0));
                results->GetNextDataObjectFromDataSet(2, member.put());
            }
        }
        step.arrive_and_drop();  // a shorter walk must not hold the other one up
        results->GetDataSetName(1, name);
    };
    std::vector<std::u16string> storeA, storeB;
    std::vector<double> setA, setB;
    double nameA = 0, nameB = 0;
    std::thread a(reader, &storeA, &setA, &nameA);
    std::thread b(reader, &storeB, &setB, &nameB);
    a.join();
    b.join();
    EXPECT_EQ(storeA, stored);
    EXPECT_EQ(storeB, stored);
    EXPECT_EQ(setA, (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(setB, setA);
    EXPECT_EQ(nameA, 10.0);
    EXPECT_EQ(nameB, 10.0);
    int32_t sources = 0;
    results->GetSourceCount(&sources);
    EXPECT_EQ(sources, 2);
    EXPECT_EQ(bySource(results.get(), u"Channel2").size(), 6u);
}

}  // namespace
}  // namespace QVCOMMONOBJECTSLib::testing
