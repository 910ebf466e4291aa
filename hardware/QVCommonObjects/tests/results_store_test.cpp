// The store of the results object: order, the one-object-per-cycle rule,
// look-ups, the enumerations and their cursors, properties and Clear.

#include <atomic>
#include <thread>

#include "hardware/QVCommonObjects/tests/common_objects_fixture.h"

namespace QVCOMMONOBJECTSLib::testing {
namespace {

using ResultsStoreTest = CommonObjectsTest;

uint32_t referencesOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

TEST_F(ResultsStoreTest, IdentifiersOrderTheStoreAndEachCarriesOneObjectPerCycle) {
    auto results = newResults();
    auto b = spectrum(u"B", {1});
    auto a = spectrum(u"A", {2});
    ASSERT_EQ(results->AppendDataObject(b.get(), Variant::missing()), S_OK);
    ASSERT_EQ(results->AppendDataObject(a.get(), Variant::missing()), S_OK);
    EXPECT_EQ(storeOrder(results.get()), (std::vector<std::u16string>{u"A", u"B"}));
    ComPtr<IQVDataObject> first;
    ASSERT_EQ(results->GetDataObjectByIndex(1, first.put()), S_OK);
    EXPECT_EQ(first.get(), static_cast<IQVDataObject*>(a.get()));
    for (int32_t outside : {0, 3, -1}) {
        ASSERT_EQ(results->GetDataObjectByIndex(outside, first.put()), S_OK);
        EXPECT_FALSE(first);
    }

    // X of cycle 1 and of cycle 2 stay side by side; X of cycle 1 again
    // replaces the earliest X entry and releases it.
    auto x1 = spectrum(u"X1", {0}, 1);
    auto x2 = spectrum(u"X2", {0}, 2);
    auto x1again = spectrum(u"X1 again", {0}, 1);
    results->AppendDataObject(x1.get(), Variant(u"X"));
    results->AppendDataObject(x2.get(), Variant(u"X"));
    EXPECT_EQ(referencesOf(x1.get()), 2u);
    results->AppendDataObject(x1again.get(), Variant(u"X"));
    EXPECT_EQ(referencesOf(x1.get()), 1u);
    int32_t count = 0;
    results->get_DataObjectCount(&count);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(storeOrder(results.get()),
              (std::vector<std::u16string>{u"A", u"B", u"X2", u"X1 again"}));

    // Only the earliest entry of an identifier is compared: 1, 2, 2 keeps three.
    auto other = newResults();
    for (int32_t cycle : {1, 2, 2})
        other->AppendDataObject(spectrum(u"Y", {0}, cycle).get(), Variant(u"Y"));
    other->get_DataObjectCount(&count);
    EXPECT_EQ(count, 3);
}

TEST_F(ResultsStoreTest, LookUpsByDescriptionAndCycle) {
    auto results = newResults();
    auto labelled = spectrum(u"Measured", {1}, 1);
    auto second = spectrum(u"Measured", {2}, 2);
    results->AppendDataObject(labelled.get(), Variant(u"StoredAs"));
    results->AppendDataObject(second.get(), Variant::missing());

    ComPtr<IQVDataObject> found;
    // The identifier given at append time is not what is compared.
    ASSERT_EQ(results->GetDataObjectById(Variant(u"StoredAs"), found.put(), Variant::missing()),
              S_OK);
    EXPECT_FALSE(found);
    // Without a cycle only cycle 1 is found.
    results->GetDataObjectById(Variant(u"Measured"), found.put(), Variant::missing());
    EXPECT_EQ(found.get(), static_cast<IQVDataObject*>(labelled.get()));
    results->GetDataObjectById(Variant(u"Measured"), found.put(), Variant(int32_t{2}));
    EXPECT_EQ(found.get(), static_cast<IQVDataObject*>(second.get()));
    EXPECT_EQ(results->GetDataObjectById(Variant(u"Measured"), nullptr, Variant::missing()),
              E_POINTER);
    EXPECT_EQ(results->GetDataObjectById(Variant(u"Measured"), found.put(), Variant(u"two")),
              E_INVALIDARG);

    // The by-cycle walk: cycle 2 objects among cycle 1 objects, in store order.
    for (auto [name, cycle] :
         std::vector<std::pair<const char16_t*, int32_t>>{{u"C", 2}, {u"D", 1}, {u"E", 2}})
        results->AppendDataObject(spectrum(name, {0}, cycle).get(), Variant::missing());
    const auto byCycle = [&](int32_t cycle) {
        return walk([&](IQVDataObject** o) { results->GetFirstDataObjectByCycle(cycle, o); },
                    [&](IQVDataObject** o) { results->GetNextDataObjectByCycle(cycle, o); });
    };
    EXPECT_EQ(byCycle(2), (std::vector<std::u16string>{u"C", u"E", u"Measured"}));
    EXPECT_TRUE(byCycle(0).empty());
    EXPECT_TRUE(byCycle(3).empty());
}

TEST_F(ResultsStoreTest, EnumerationsEndWithNullAndAThreadThatNeverStartedGetsNull) {
    auto results = newResults();
    results->AppendDataObject(spectrum(u"A", {0}).get(), Variant::missing());
    ComPtr<IQVDataObject> object;
    ASSERT_EQ(results->GetNextDataObject(object.put()), S_OK);
    EXPECT_FALSE(object);
    results->GetFirstDataObject(object.put());
    EXPECT_TRUE(object);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(results->GetNextDataObject(object.put()), S_OK);
        EXPECT_FALSE(object);
    }
    std::thread([&] {
        ComPtr<IQVDataObject> seen;
        results->GetNextDataObject(seen.put());
        EXPECT_FALSE(seen);
    }).join();

    // The raw store has its own walk and is not counted.
    results->AppendRawDataObject(spectrum(u"R2", {0}).get(), Variant(u"2"));
    results->AppendRawDataObject(spectrum(u"R1", {0}).get(), Variant(u"1"));
    EXPECT_EQ(walk([&](IQVDataObject** o) { results->GetFirstRawDataObject(o); },
                   [&](IQVDataObject** o) { results->GetNextRawDataObject(o); }),
              (std::vector<std::u16string>{u"R1", u"R2"}));
    int32_t count = 0;
    results->get_DataObjectCount(&count);
    EXPECT_EQ(count, 1);
}

// Each thread walks with its own cursor: a full walk on another thread in
// the middle of this one changes nothing here. A cursor on an entry that an
// append replaces moves to the following entry (D), which the next step
// passes; the cursor never stands on the released object.
TEST_F(ResultsStoreTest, EachThreadsWalkKeepsItsPlaceAndAReplacedEntryMovesTheCursorOn) {
    auto results = newResults();
    for (const char16_t* name : {u"A", u"B", u"C", u"D"})
        results->AppendDataObject(spectrum(name, {0}).get(), Variant::missing());
    const auto nameOf = [](const ComPtr<IQVDataObject>& o) {
        return o ? descriptionOf(o.get()) : std::u16string(u"(null)");
    };
    ComPtr<IQVDataObject> here;
    results->GetFirstDataObject(here.put());
    results->GetNextDataObject(here.put());
    EXPECT_EQ(nameOf(here), u"B");
    std::vector<std::u16string> other;
    std::thread([&] {
        ComPtr<IQVDataObject> o;
        for (results->GetFirstDataObject(o.put()); o; results->GetNextDataObject(o.put()))
            other.push_back(descriptionOf(o.get()));
    }).join();
    EXPECT_EQ(other, (std::vector<std::u16string>{u"A", u"B", u"C", u"D"}));
    results->GetNextDataObject(here.put());
    EXPECT_EQ(nameOf(here), u"C");

    // C (cycle 1) replaced while this thread's cursor stands on it.
    auto newC = spectrum(u"C", {1});
    results->AppendDataObject(newC.get(), Variant::missing());
    results->GetNextDataObject(here.put());
    EXPECT_FALSE(here);
    EXPECT_EQ(storeOrder(results.get()), (std::vector<std::u16string>{u"A", u"B", u"C", u"D"}));
    results->GetFirstDataObjectByCycle(1, here.put());
    for (int i = 0; i < 2; ++i) results->GetNextDataObjectByCycle(1, here.put());
    EXPECT_EQ(here.get(), static_cast<IQVDataObject*>(newC.get()));
    int32_t count = 0;
    results->get_DataObjectCount(&count);
    EXPECT_EQ(count, 4);
}

TEST_F(ResultsStoreTest, PropertiesCyclesAndClear) {
    auto results = newResults();
    int32_t cycles = 0;
    ASSERT_EQ(results->Initialize(Variant::missing()), S_OK);
    results->get_CycleCount(&cycles);
    EXPECT_EQ(cycles, 1);
    ASSERT_EQ(results->Initialize(Variant(int32_t{3})), S_OK);
    results->get_CycleCount(&cycles);
    EXPECT_EQ(cycles, 3);
    Variant value;
    results->GetProperty(qvRPCycleCount, value.put());
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 3);
    EXPECT_EQ(results->Initialize(Variant(u"many")), E_INVALIDARG);

    results->GetProperty(qvRPSampleCount, value.put());
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 0);
    results->SetProperty(qvRPDescription, Variant(u"Sample 7"));
    Variant first;
    Variant second;
    results->GetProperty(qvRPDescription, first.put());
    results->GetProperty(qvRPDescription, second.put());
    ASSERT_EQ(first.vt, VT_BSTR);
    EXPECT_NE(first.bstrVal, second.bstrVal);  // each caller frees its own copy
    EXPECT_EQ(bstrView(first.bstrVal), u"Sample 7");

    results->put_CurrentCycle(-4);
    int32_t current = 0;
    results->get_CurrentCycle(&current);
    EXPECT_EQ(current, -4);

    results->put_Description(BStr(u"Run").get());
    results->AppendDataObject(spectrum(u"A", {0}).get(), Variant::missing());
    auto inSet = spectrum(u"S", {0});
    setProperty(inSet.get(), qvDIPDataSet, Variant(int32_t{0}));
    results->AppendDataObject(inSet.get(), Variant::missing());
    ASSERT_EQ(results->Clear(), S_OK);
    int32_t count = -1;
    results->get_DataObjectCount(&count);
    EXPECT_EQ(count, 0);
    BStr description;
    results->get_Description(description.put());
    EXPECT_EQ(description, u"Run");
    results->GetProperty(qvRPDescription, value.put());
    EXPECT_EQ(bstrView(value.bstrVal), u"Sample 7");
    ComPtr<IQVDataObject> kept;
    results->GetFirstDataObjectFromDataSet(0, kept.put());
    EXPECT_EQ(descriptionOf(kept.get()), u"S");
}

// A negative data-set value, however near 0, keeps the object in the store:
// it is never rounded into data set 0.
TEST_F(ResultsStoreTest, ANegativeDataSetValueKeepsTheObjectInTheStore) {
    auto results = newResults();
    const Variant values[] = {Variant(-0.4), Variant(-1.0), Variant(int32_t{-1})};
    for (const Variant& value : values) {
        auto object = spectrum(u"N", {0});
        setProperty(object.get(), qvDIPDataSet, value);
        ASSERT_EQ(results->AppendDataObject(object.get(), Variant(int32_t(&value - values))),
                  S_OK);
    }
    int32_t count = -1;
    results->get_DataObjectCount(&count);
    EXPECT_EQ(count, 3);
}

// The raw store keeps the append rule of the store: an identifier carries
// one object per cycle, the earliest entry of a cycle is replaced (and
// released), and the raw walk standing on it moves to the following entry.
TEST_F(ResultsStoreTest, TheRawStoreKeepsOneObjectPerIdentifierAndCycle) {
    auto results = newResults();
    auto first = spectrum(u"R first", {0}, 1);
    results->AppendRawDataObject(first.get(), Variant(u"R"));
    results->AppendRawDataObject(spectrum(u"R cycle 2", {0}, 2).get(), Variant(u"R"));
    results->AppendRawDataObject(spectrum(u"S", {0}, 1).get(), Variant(u"S"));
    const auto rawWalk = [&] {
        return walk([&](IQVDataObject** o) { results->GetFirstRawDataObject(o); },
                    [&](IQVDataObject** o) { results->GetNextRawDataObject(o); });
    };
    EXPECT_EQ(rawWalk(), (std::vector<std::u16string>{u"R first", u"R cycle 2", u"S"}));

    ComPtr<IQVDataObject> here;
    results->GetFirstRawDataObject(here.put());
    ASSERT_EQ(here.get(), static_cast<IQVDataObject*>(first.get()));
    here.reset();
    EXPECT_EQ(referencesOf(first.get()), 2u);
    results->AppendRawDataObject(spectrum(u"R again", {0}, 1).get(), Variant(u"R"));
    EXPECT_EQ(referencesOf(first.get()), 1u);
    ASSERT_EQ(results->GetNextRawDataObject(here.put()), S_OK);
    ASSERT_TRUE(here);
    EXPECT_EQ(descriptionOf(here.get()), u"R again");
    EXPECT_EQ(rawWalk(), (std::vector<std::u16string>{u"R cycle 2", u"R again", u"S"}));
    int32_t count = -1;
    results->get_DataObjectCount(&count);
    EXPECT_EQ(count, 0);

    // Clear empties the raw store and leaves its walk at the end.
    ASSERT_EQ(results->Clear(), S_OK);
    EXPECT_TRUE(rawWalk().empty());
    ASSERT_EQ(results->GetNextRawDataObject(here.put()), S_OK);
    EXPECT_FALSE(here);
}

// What the store does not build answers so and changes nothing; every read
// refuses a null output.
TEST_F(ResultsStoreTest, UnbuiltOperationsAnswerNotImplementedAndNullOutputsAreRefused) {
    auto results = newResults();
    results->AppendDataObject(spectrum(u"A", {0}).get(), Variant::missing());
    EXPECT_EQ(results->Load(BStr(u"results.spc").get()), E_NOTIMPL);
    qvSupportedFileType type = qvSPC;
    EXPECT_EQ(results->get_FileType(&type), E_NOTIMPL);
    EXPECT_EQ(results->put_FileType(qvSPC), E_NOTIMPL);
    auto other = newResults();
    EXPECT_EQ(results->AppendResult(other.get()), E_NOTIMPL);
    EXPECT_EQ(results->WriteExperimentInfo(BStr(u"info.txt").get()), E_NOTIMPL);
    EXPECT_EQ(storeOrder(results.get()), (std::vector<std::u16string>{u"A"}));

    EXPECT_EQ(results->GetFirstDataObject(nullptr), E_POINTER);
    EXPECT_EQ(results->GetNextDataObject(nullptr), E_POINTER);
    EXPECT_EQ(results->get_DataObjectCount(nullptr), E_POINTER);
    EXPECT_EQ(results->GetDataObjectByIndex(1, nullptr), E_POINTER);
    EXPECT_EQ(results->GetFirstDataObjectByCycle(1, nullptr), E_POINTER);
    EXPECT_EQ(results->GetNextDataObjectByCycle(1, nullptr), E_POINTER);
    EXPECT_EQ(results->GetFirstRawDataObject(nullptr), E_POINTER);
    EXPECT_EQ(results->GetNextRawDataObject(nullptr), E_POINTER);
    EXPECT_EQ(results->get_Description(nullptr), E_POINTER);
    EXPECT_EQ(results->GetProperty(qvRPCycleCount, nullptr), E_POINTER);
    EXPECT_EQ(results->get_CurrentCycle(nullptr), E_POINTER);
    EXPECT_EQ(results->get_CycleCount(nullptr), E_POINTER);
}

TEST_F(ResultsStoreTest, ProducerAndReadersOnSeveralThreadsKeepTheStoreWhole) {
    // Two readers walk with their own cursors while a producer appends,
    // replaces and clears; every walk sees entries in store order without
    // repeats, and nothing dangles.
    auto results = newResults();
    std::vector<ComPtr<IQVDataProvider>> objects;
    for (int i = 0; i < 40; ++i)
        objects.push_back(
            spectrum(u"S" + std::u16string(1, char16_t(u'A' + i % 20)), {0}, 1 + i / 20));
    std::atomic<bool> done{false};
    std::atomic<int> badWalks{0};
    auto reader = [&] {
        while (!done) {
            std::vector<std::u16string> seen = storeOrder(results.get());
            for (size_t i = 1; i < seen.size(); ++i)
                if (seen[i] < seen[i - 1]) ++badWalks;
        }
    };
    std::thread first(reader);
    std::thread second(reader);
    for (int round = 0; round < 1000; ++round) {
        for (const auto& object : objects)
            results->AppendDataObject(object.get(), Variant(descriptionOf(object.get())));
        if (round % 10 == 9) results->Clear();
    }
    done = true;
    first.join();
    second.join();
    EXPECT_EQ(badWalks, 0);
}

}  // namespace
}  // namespace QVCOMMONOBJECTSLib::testing
