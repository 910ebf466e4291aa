// Arithmetic and combining of results objects: which objects meet which
// operand, the compatibility of first axes, gluing, accumulating, grouping
// and copying.

#include "hardware/QVCommonObjects/tests/common_objects_fixture.h"
#include "hardware/QVCommonObjects/tests/stub_data_object.h"

namespace QVCOMMONOBJECTSLib::testing {
namespace {

using ResultsArithmeticTest = CommonObjectsTest;

ComPtr<IQVResultsProvider> resultOf(std::initializer_list<ComPtr<IQVDataProvider>> objects) {
    auto results = CommonObjectsTest::newResults();
    for (const auto& object : objects) results->AppendDataObject(object.get(), Variant::missing());
    return results;
}

std::vector<std::vector<double>> elementsOfAll(IQVResultsObject* results) {
    std::vector<std::vector<double>> all;
    int32_t count = 0;
    results->get_DataObjectCount(&count);
    for (int32_t i = 1; i <= count; ++i) {
        ComPtr<IQVDataObject> object;
        results->GetDataObjectByIndex(i, object.put());
        all.push_back(CommonObjectsTest::elementsOf(object.get()));
    }
    return all;
}

Variant operand(IUnknown* object) {
    ComPtr<IDispatch> dispatch;
    object->QueryInterface(IDispatch::iid, dispatch.putVoid());
    return Variant(dispatch.get());
}

using Rows = std::vector<std::vector<double>>;

TEST_F(ResultsArithmeticTest, ResultsMeetObjectByObjectOrOneObjectMeetsAll) {
    auto own = resultOf({spectrum(u"A", {1, 1}), spectrum(u"B", {2, 2}), spectrum(u"C", {3, 3})});
    auto other =
        resultOf({spectrum(u"A", {10, 10}), spectrum(u"B", {20, 20}), spectrum(u"C", {30, 30})});
    ASSERT_EQ(own->DoOperation(qvAdd, operand(other.get()), Variant::missing()), S_OK);
    EXPECT_EQ(elementsOfAll(own.get()), (Rows{{11, 11}, {22, 22}, {33, 33}}));

    auto two = resultOf({spectrum(u"A", {1, 1}), spectrum(u"B", {1, 1})});
    EXPECT_EQ(own->DoOperation(qvAdd, operand(two.get()), Variant::missing()), E_INVALIDARG);
    EXPECT_EQ(elementsOfAll(own.get()), (Rows{{11, 11}, {22, 22}, {33, 33}}));

    auto one = resultOf({spectrum(u"Dark", {1, 2})});
    ASSERT_EQ(own->DoOperation(qvSubtract, operand(one.get()), Variant::missing()), S_OK);
    EXPECT_EQ(elementsOfAll(own.get()), (Rows{{10, 9}, {21, 20}, {32, 31}}));

    // Constants, the second operand after the first.
    ASSERT_EQ(own->DoOperation(qvAdd, Variant(5.0), Variant(2.0)), S_OK);
    EXPECT_EQ(elementsOfAll(own.get()), (Rows{{17, 16}, {28, 27}, {39, 38}}));
    ASSERT_EQ(own->DoOperation(qvMultiply, Variant(2.0), Variant::missing()), S_OK);
    EXPECT_EQ(elementsOfAll(own.get()), (Rows{{34, 32}, {56, 54}, {78, 76}}));

    EXPECT_EQ(own->DoOperation(qvBoxcarAverage, Variant(3.0), Variant::missing()), E_FAIL);
    EXPECT_EQ(elementsOfAll(own.get()), (Rows{{34, 32}, {56, 54}, {78, 76}}));
}

// Nothing to work on: a data object or a constant changes nothing and
// succeeds; a result never meets an empty result, nor an empty one a result.
TEST_F(ResultsArithmeticTest, EmptyOperandsAndEmptyResults) {
    auto empty = newResults();
    auto object = spectrum(u"A", {1, 1});
    EXPECT_EQ(empty->DoOperation(qvAdd, operand(object.get()), Variant::missing()), S_OK);
    EXPECT_EQ(empty->DoOperation(qvDivide, Variant(2.0), Variant::missing()), S_OK);
    EXPECT_EQ(elementsOf(object.get()), (std::vector<double>{1, 1}));
    auto one = resultOf({spectrum(u"B", {2, 2})});
    EXPECT_EQ(empty->DoOperation(qvAdd, operand(one.get()), Variant::missing()), E_INVALIDARG);
    EXPECT_EQ(one->DoOperation(qvAdd, operand(newResults().get()), Variant::missing()),
              E_INVALIDARG);
    EXPECT_EQ(elementsOfAll(one.get()), (Rows{{2, 2}}));
    // One against one meets as a pair; a second operand result applies again.
    auto other = resultOf({spectrum(u"C", {3, 4})});
    ASSERT_EQ(one->DoOperation(qvMultiply, operand(other.get()), operand(other.get())), S_OK);
    EXPECT_EQ(elementsOfAll(one.get()), (Rows{{18, 32}}));
    // A dispatch operand that is neither goes to each object as a constant.
    EXPECT_EQ(one->DoOperation(qvAdd, Variant(static_cast<IDispatch*>(nullptr)), Variant::missing()),
              S_OK);
}

TEST_F(ResultsArithmeticTest, FirstAxesMustCoverEachOther) {
    struct Case {
        double ownLow, ownHigh, otherLow, otherHigh;
        bool compatible;
    };
    const Case cases[] = {
        {500, 600, 500.0005, 600.0004, true},  // equal within 0.001
        {500, 600, 510, 610, false},           // shifted up
        {500, 600, 490, 590, false},           // shifted down
        {510, 590, 500, 600, true},            // the other covers the own range
        {500, 600, 510, 590, false},           // the own range reaches beyond both ends
        {500, 600, 500, 610, true},            // one end equal
        {600, 500, 500, 600, true},            // a falling axis has the same range
    };
    for (const Case& c : cases) {
        auto own = spectrum(u"Own", {1, 1, 1});
        setFirstAxis(own.get(), c.ownLow, c.ownHigh);
        auto other = spectrum(u"Other", {1, 1, 1});
        setFirstAxis(other.get(), c.otherLow, c.otherHigh);
        auto results = resultOf({own});
        const HRESULT hr =
            results->DoOperation(qvMultiply, operand(other.get()), Variant::missing());
        EXPECT_EQ(hr, c.compatible ? S_OK : E_INVALIDARG)
            << c.ownLow << "-" << c.ownHigh << " against " << c.otherLow << "-" << c.otherHigh;
    }
    // Different numbers of dimensions never meet.
    auto flat = resultOf({spectrum(u"Own", {1, 1})});
    auto image = dataObject(u"Image", qvDFDouble, {2, 2}, {1, 1, 1, 1});
    EXPECT_EQ(flat->DoOperation(qvAdd, operand(image.get()), Variant::missing()), E_INVALIDARG);
}

TEST_F(ResultsArithmeticTest, DivisionByADataObjectGivesDoubleObjectsAndDataSetsMeetTheOperand) {
    auto a = dataObject(u"A", qvDFInt16, {3}, {10, 20, 30});
    auto b = dataObject(u"B", qvDFInt16, {3}, {3, 6, 9});
    auto results = resultOf({a, b});
    auto divisor = spectrum(u"Divisor", {4, 4, 4});
    ASSERT_EQ(results->DoOperation(qvDivide, operand(divisor.get()), Variant::missing()), S_OK);
    qvDataObjectDataFormat format = qvDFUndefined;
    a->get_DataFormat(&format);
    EXPECT_EQ(format, qvDFDouble);
    EXPECT_EQ(elementsOfAll(results.get()), (Rows{{2.5, 5, 7.5}, {0.75, 1.5, 2.25}}));

    // By a constant there is no conversion: the format is what the object's
    // own division leaves.
    auto c = dataObject(u"C", qvDFInt16, {2}, {10, 20});
    auto alone = dataObject(u"Alone", qvDFInt16, {2}, {10, 20});
    resultOf({c})->DoOperation(qvDivide, Variant(4.0), Variant::missing());
    alone->DoOperation(qvDivide, Variant(4.0), Variant::missing());
    qvDataObjectDataFormat expected = qvDFUndefined;
    alone->get_DataFormat(&expected);
    c->get_DataFormat(&format);
    EXPECT_EQ(format, expected);
    EXPECT_EQ(elementsOf(c.get()), elementsOf(alone.get()));

    // Objects only in data sets 1 and 2: every one of them is multiplied.
    auto sets = newResults();
    for (int32_t set : {1, 2})
        for (double value : {1.0, 2.0}) {
            auto object =
                spectrum(u"S" + std::u16string(1, char16_t(u'0' + int(value))), {value, value});
            setProperty(object.get(), qvDIPDataSet, Variant(set));
            sets->AppendDataObject(object.get(), Variant::missing());
        }
    auto factor = spectrum(u"Factor", {3, 3});
    ASSERT_EQ(sets->DoOperation(qvMultiply, operand(factor.get()), Variant::missing()), S_OK);
    for (int32_t set : {1, 2}) {
        std::vector<std::vector<double>> seen;
        ComPtr<IQVDataObject> object;
        sets->GetFirstDataObjectFromDataSet(set, object.put());
        for (; object; sets->GetNextDataObjectFromDataSet(set, object.put()))
            seen.push_back(elementsOf(object.get()));
        EXPECT_EQ(seen, (Rows{{3, 3}, {6, 6}})) << "data set " << set;
    }
}

TEST_F(ResultsArithmeticTest, GluingAndAccumulatingFindPartnersByDescriptionAndCurrentCycle) {
    auto s1 = makeObject<RecordingDataObject>(u"S1");
    auto s2 = makeObject<RecordingDataObject>(u"S2");
    auto own = newResults();
    own->AppendDataObject(s1.get(), Variant::missing());
    own->AppendDataObject(s2.get(), Variant::missing());
    auto other = resultOf({spectrum(u"S2", {5, 6}), spectrum(u"S3", {7, 8})});

    own->put_CurrentCycle(2);  // S2 has no cycle-2 object: nothing is glued
    ASSERT_EQ(own->GlueResult(other.get(), qvGlueModeSimple, Variant::missing()), S_OK);
    EXPECT_TRUE(s2->glued.empty());

    own->put_CurrentCycle(1);
    ASSERT_EQ(own->GlueResult(other.get(), qvGlueModeSimple, Variant::missing()), S_OK);
    EXPECT_EQ(s2->glued, (std::vector<std::u16string>{u"S2"}));
    EXPECT_TRUE(s1->glued.empty());
    int32_t count = 0;
    own->get_DataObjectCount(&count);
    EXPECT_EQ(count, 2);  // S3 has no partner and is not taken in

    // Accumulating by the partners' own append modes: replace mode replaces.
    auto r1 = spectrum(u"R1", {1, 1});
    auto r2 = spectrum(u"R2", {2, 2});
    r1->put_AppendMode(qvAppendModeReplace);
    r2->put_AppendMode(qvAppendModeReplace);
    auto target = resultOf({r1, r2});
    auto update = resultOf({spectrum(u"R1", {8, 8}), spectrum(u"R2", {9, 9})});
    ASSERT_EQ(target->AppendUpdate(update.get()), S_OK);
    EXPECT_EQ(elementsOfAll(target.get()), (Rows{{8, 8}, {9, 9}}));
    EXPECT_EQ(target->AppendUpdate(nullptr), E_INVALIDARG);
}

// References an object holds beside the ones counted here.
uint32_t refsOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// The partner of another result's object is looked for only when its
// Description is an identifier of the store, and is then the first object
// described so of the current cycle, whatever it is stored under. The glue
// gets the mode and overlap as given; nothing keeps a reference.
TEST_F(ResultsArithmeticTest, PartnersAreTheCurrentCycleObjectsOfADescriptionThatIsAnIdentifier) {
    auto p2 = makeObject<RecordingDataObject>(u"S2", 2);
    auto q = makeObject<RecordingDataObject>(u"Q");
    auto p1 = makeObject<RecordingDataObject>(u"S2");
    auto own = newResults();
    own->AppendDataObject(p2.get(), Variant(u"Alias"));
    own->AppendDataObject(q.get(), Variant(u"S2"));
    own->AppendDataObject(p1.get(), Variant(u"Z"));
    // "Q" is described in the store but no identifier; "Z" is an identifier
    // that no object is described as.
    std::vector<ComPtr<RecordingDataObject>> theirs;
    auto other = newResults();
    for (const char16_t* description : {u"S2", u"Q", u"Z"}) {
        theirs.push_back(makeObject<RecordingDataObject>(description));
        other->AppendDataObject(theirs.back().get(), Variant::missing());
    }
    std::vector<IUnknown*> all{p2.get(), q.get(), p1.get(), other.get()};
    for (const auto& object : theirs) all.push_back(object.get());
    std::vector<uint32_t> refs;
    for (IUnknown* object : all) refs.push_back(refsOf(object));

    using Texts = std::vector<std::u16string>;
    struct Case {
        int32_t cycle;
        RecordingDataObject* partner;
    } cases[] = {{1, p1.get()}, {2, p2.get()}, {3, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cycle);
        for (auto* object : {p1.get(), p2.get(), q.get()}) {
            object->glued.clear();
            object->glueModes.clear();
            object->overlaps.clear();
            object->appended.clear();
        }
        own->put_CurrentCycle(c.cycle);
        ASSERT_EQ(own->GlueResult(other.get(), qvGlueModeOffset, Variant(2.5)), S_OK);
        ASSERT_EQ(own->AppendUpdate(other.get()), S_OK);
        for (auto* object : {p1.get(), p2.get(), q.get()}) {
            const bool partner = object == c.partner;
            EXPECT_EQ(object->glued, partner ? Texts{u"S2"} : Texts{});
            EXPECT_EQ(object->appended, partner ? Texts{u"S2"} : Texts{});
            if (!partner) continue;
            EXPECT_EQ(object->glueModes, (std::vector<qvGlueDataMode>{qvGlueModeOffset}));
            ASSERT_EQ(object->overlaps.size(), 1u);
            double overlap = 0;
            EXPECT_EQ(object->overlaps[0].toDouble(&overlap), S_OK);
            EXPECT_EQ(overlap, 2.5);
        }
        for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(refsOf(all[i]), refs[i]) << "object " << i;
    }
    int32_t count = 0;
    own->get_DataObjectCount(&count);
    EXPECT_EQ(count, 3);  // nothing of the other result is taken in
}

TEST_F(ResultsArithmeticTest, GroupingHandsProcessedLaterGroupsToTheLeadingObject) {
    struct Member {
        const char16_t* id;
        int16_t processed, group;
    };
    auto results = newResults();
    std::vector<ComPtr<RecordingDataObject>> members;
    for (const Member& m :
         {Member{u"1", 1, 2}, Member{u"2", 1, 1}, Member{u"3", 0, 3}, Member{u"4", 1, 3}}) {
        auto object = makeObject<RecordingDataObject>(m.id);
        object->SetPropertyValue(qvDIPProcessedCalc, Variant(m.processed));
        object->SetPropertyValue(qvDIPLTGroupNumber, Variant(m.group));
        results->AppendDataObject(object.get(), Variant::missing());
        members.push_back(object);
    }
    ASSERT_EQ(results->GroupDataObjects(), S_OK);
    EXPECT_EQ(members[1]->grouped, (std::vector<std::u16string>{u"1", u"4"}));
    for (size_t i : {0u, 2u, 3u}) EXPECT_TRUE(members[i]->grouped.empty());

    // Without a processed group-1 object nothing is grouped.
    auto none = newResults();
    auto lone = makeObject<RecordingDataObject>(u"5");
    lone->SetPropertyValue(qvDIPProcessedCalc, Variant(int16_t{1}));
    lone->SetPropertyValue(qvDIPLTGroupNumber, Variant(int16_t{2}));
    none->AppendDataObject(lone.get(), Variant::missing());
    EXPECT_EQ(none->GroupDataObjects(), S_OK);
    EXPECT_TRUE(lone->grouped.empty());
}

TEST_F(ResultsArithmeticTest, ACopyHoldsIndependentCopiesOfTheStoreOnly) {
    auto results = newResults();
    std::vector<ComPtr<IQVDataProvider>> originals;
    for (const char16_t* id : {u"One", u"Two", u"Three"}) {
        originals.push_back(spectrum(u"Spectrum", {1, 2}));
        results->AppendDataObject(originals.back().get(), Variant(id));
    }
    results->AppendRawDataObject(spectrum(u"Raw", {0}).get(), Variant(u"Raw"));
    results->put_Description(BStr(u"Original").get());

    ComPtr<IQVResultsObject> copy;
    ASSERT_EQ(results->MakeCopy(copy.put()), S_OK);
    ASSERT_TRUE(copy);
    int32_t count = 0;
    copy->get_DataObjectCount(&count);
    EXPECT_EQ(count, 3);
    for (int32_t i = 1; i <= 3; ++i) {
        ComPtr<IQVDataObject> mine, theirs;
        results->GetDataObjectByIndex(i, mine.put());
        copy->GetDataObjectByIndex(i, theirs.put());
        EXPECT_NE(mine.get(), theirs.get());
        EXPECT_EQ(refsOf(theirs.get()), 2u) << "held by the copy's store and here only";
        EXPECT_EQ(elementsOf(theirs.get()), (std::vector<double>{1, 2}));
    }
    originals[0]->DoOperation(qvAdd, Variant(1.0), Variant::missing());
    EXPECT_EQ(elementsOfAll(copy.get()), (Rows{{1, 2}, {1, 2}, {1, 2}}));
    // The copy's identifiers are the original's (One, Three, Two in order).
    auto provider = copy.as<IQVResultsProvider>();
    ASSERT_TRUE(provider);
    auto marker = spectrum(u"Marker", {0});
    provider->AppendDataObject(marker.get(), Variant(u"Three"));
    ComPtr<IQVDataObject> second;
    copy->GetDataObjectByIndex(2, second.put());
    EXPECT_EQ(second.get(), static_cast<IQVDataObject*>(marker.get()));

    ComPtr<IQVDataObject> raw;
    copy->GetFirstRawDataObject(raw.put());
    EXPECT_FALSE(raw);
    BStr description;
    copy->get_Description(description.put());
    EXPECT_EQ(description, u"Not Available");

    // An object that cannot be copied fails the copy instead of leaving a
    // copy that silently lacks it.
    results->AppendDataObject(makeObject<RecordingDataObject>(u"Uncopyable").get(),
                              Variant::missing());
    EXPECT_EQ(results->MakeCopy(copy.put()), E_NOTIMPL);
    EXPECT_FALSE(copy);
}

}  // namespace
}  // namespace QVCOMMONOBJECTSLib::testing
