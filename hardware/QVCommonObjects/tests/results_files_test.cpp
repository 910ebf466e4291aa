// Files, overlays, image assembly and generated results of the results
// object.

#include <filesystem>

#include "hardware/QVCommonObjects/tests/common_objects_fixture.h"
#include "hardware/QVCommonObjects/tests/stub_data_object.h"

namespace QVCOMMONOBJECTSLib::testing {
namespace {

namespace fs = std::filesystem;
using ResultsFilesTest = CommonObjectsTest;

// The returned BStr is a temporary in the calls below, so the pointer from its get() is good only
// until the end of the full expression that makes the call.
BStr pathText(const fs::path& path) {
    return BStr(path.u16string());
}

// A round trip through the disk: one Save writes a file per object, each file is loaded into a
// fresh object, and the same file is then read again as an overlay. Values are compared for exact
// equality, which works because all of them, such as 1.5 and -1, have exact binary forms.
TEST_F(ResultsFilesTest, ASavedResultLoadsBackObjectByObject) {
    auto results = newResults();
    const std::vector<std::vector<double>> spectra = {{1.5, 2.5, 3.5}, {10, 20, 30}, {-1, 0, 1}};
    const char16_t* names[] = {u"A", u"B", u"C"};
    for (size_t i = 0; i < spectra.size(); ++i)
        results->AppendDataObject(spectrum(names[i], spectra[i]).get(), Variant::missing());
    ASSERT_EQ(results->Save(pathText(scratch_ / "run.txt").get()), S_OK);

    // Each object inserted its description into the numbered name it got.
    const fs::path written[] = {scratch_ / "run_A.txt", scratch_ / "run2_B.txt",
                                scratch_ / "run3_C.txt"};
    for (size_t i = 0; i < spectra.size(); ++i) {
        ASSERT_TRUE(fs::exists(written[i])) << written[i];
        ComPtr<IQVDataObject> loaded;
        ASSERT_EQ(createInstance(kDataInterfaceProgId, &loaded), S_OK);
        ASSERT_EQ(loaded->Load(pathText(written[i]).get()), S_OK);
        EXPECT_EQ(elementsOf(loaded.get()), spectra[i]);
        // The identifiers A, B, C rise in the order the files are appended, so the comparison with
        // spectra below holds whether the walk follows the identifiers or the order of appending.
        ASSERT_EQ(results->AppendOverlayFile(pathText(written[i]).get(), BStr(names[i]).get()),
                  S_OK);
    }
    std::vector<std::vector<double>> overlays;
    Variant identifier;
    ComPtr<IQVDataObject> overlay;
    results->GetFirstOverlay(identifier.put(), overlay.put());
    // The walk ends on a null overlay, not on a return code; identifier and overlay are
    // overwritten at each step.
    for (; overlay; results->GetNextOverlay(identifier.put(), overlay.put()))
        overlays.push_back(elementsOf(overlay.get()));
    EXPECT_EQ(overlays, spectra);
    // Past the last overlay the identifier is an integer instead of the string that names an
    // entry.
    EXPECT_EQ(identifier.vt, VT_I4);
}

TEST_F(ResultsFilesTest, SaveNumbersTheNamesAndAnswersTheFirstFailure) {
    struct Case {
        const char16_t* name;
        std::vector<std::u16string> expected;
    };
    // The first object gets the name unchanged; later ones get their 1-based position before the
    // extension, or at the end if there is none. For run.spc the second object is offered
    // run2.spc. The dots in data.old and .results must not be taken for the start of an extension,
    // with either kind of path separator.
    const Case cases[] = {
        {u"run.spc", {u"run.spc", u"run2.spc", u"run3.spc"}},
        // The number goes into the file's own name, never into a folder's.
        {u"C:\\data.old\\run.spc",
         {u"C:\\data.old\\run.spc", u"C:\\data.old\\run2.spc", u"C:\\data.old\\run3.spc"}},
        {u"/home/ada/.results/run", {u"/home/ada/.results/run", u"/home/ada/.results/run2",
                                     u"/home/ada/.results/run3"}},
        {u"plain", {u"plain", u"plain2", u"plain3"}},
    };
    for (const Case& c : cases) {
        auto results = newResults();
        std::vector<ComPtr<RecordingDataObject>> objects;
        for (const char16_t* id : {u"1", u"2", u"3"}) {
            objects.push_back(makeObject<RecordingDataObject>(id));
            results->AppendDataObject(objects.back().get(), Variant::missing());
        }
        // The failing object is the middle one, so the third object's recorded name shows that
        // saving went on after the failure, and the returned code shows that a later success did
        // not hide it.
        objects[1]->saveResult = E_ACCESSDENIED;
        // Every object is still offered its file; the failure is answered.
        EXPECT_EQ(results->Save(BStr(c.name).get()), E_ACCESSDENIED);
        for (size_t i = 0; i < objects.size(); ++i)
            EXPECT_EQ(objects[i]->saved, std::vector<std::u16string>{c.expected[i]});
    }
}

// Covers the overlay list when empty, when an identifier is used twice, when a file cannot be
// read, and when the walk is continued beyond its end.
TEST_F(ResultsFilesTest, OverlaysAreKeptByIdentifierAndAnUnreadableFileAddsNone) {
    auto results = newResults();
    Variant identifier;
    ComPtr<IQVDataObject> overlay;
    // An empty list still answers S_OK, with integer 0 as identifier and no object, so a caller
    // has to test the overlay rather than the result code.
    ASSERT_EQ(results->GetFirstOverlay(identifier.put(), overlay.put()), S_OK);
    EXPECT_EQ(identifier.vt, VT_I4);
    EXPECT_EQ(identifier.lVal, 0);
    EXPECT_FALSE(overlay);

    auto first = spectrum(u"", {1, 2});
    auto second = spectrum(u"", {3, 4});
    ASSERT_EQ(first->Save(pathText(scratch_ / "first.txt").get()), S_OK);
    ASSERT_EQ(second->Save(pathText(scratch_ / "second.txt").get()), S_OK);
    ASSERT_EQ(results->AppendOverlayFile(pathText(scratch_ / "first.txt").get(),
                                         BStr(u"Reference").get()),
              S_OK);
    // Appending under an identifier already in use replaces the overlay: the walk below finds one
    // entry, holding {3, 4} and not {1, 2}.
    ASSERT_EQ(results->AppendOverlayFile(pathText(scratch_ / "second.txt").get(),
                                         BStr(u"Reference").get()),
              S_OK);
    EXPECT_NE(results->AppendOverlayFile(pathText(scratch_ / "missing.txt").get(),
                                         BStr(u"Missing").get()),
              S_OK);
    results->GetFirstOverlay(identifier.put(), overlay.put());
    ASSERT_EQ(identifier.vt, VT_BSTR);
    EXPECT_EQ(bstrView(identifier.bstrVal), u"Reference");
    EXPECT_EQ(elementsOf(overlay.get()), (std::vector<double>{3, 4}));
    results->GetNextOverlay(identifier.put(), overlay.put());
    EXPECT_FALSE(overlay);
    // Stepping on after the end is allowed and gives the integer identifier again.
    results->GetNextOverlay(identifier.put(), overlay.put());
    EXPECT_EQ(identifier.vt, VT_I4);
}

// Helpers for the image tests: block makes a uniformly filled area at a position on the chip, and
// columnsOf reads back where its value landed in one row of the assembled image.
class ResultsImageTest : public CommonObjectsTest {
protected:
    // A two-dimensional 16-bit block at the given offsets, every element
    // holding `value`.
    static ComPtr<IQVDataProvider> block(std::u16string_view id, int32_t width, int32_t height,
                                         int32_t xOffset, int32_t yOffset, double value) {
        auto object = dataObject(id, qvDFInt16, {width, height},
                                 std::vector<double>(size_t(width) * size_t(height), value));
        // Dimension 1 is x and dimension 2 is y, and offsets count from 1: offset 1 is column or
        // row 0 of the image.
        object->SetOffset(1, xOffset);
        object->SetOffset(2, yOffset);
        return object;
    }
    // Element (x, y) of an assembled image.
    static int32_t at(const Variant& image, int32_t width, int32_t x, int32_t y) {
        // Elements are read as unsigned 16-bit, row after row with x running fastest, so width
        // must be the one the image was made with. Nothing checks the array type or the bounds;
        // element (2, 1) of an image 4 wide is number 6.
        return static_cast<const uint16_t*>(image.parray->pvData)[size_t(y) * width + x];
    }
    // The columns of row `y` that hold `value`, as [first, last].
    static std::pair<int32_t, int32_t> columnsOf(const Variant& image, int32_t width, int32_t y,
                                                 int32_t value) {
        // The pair stays at -1, -1 if the value does not occur. Only the outermost hits are kept,
        // so a gap between them would go unnoticed.
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < width; ++x)
            if (at(image, width, x, y) == value) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }
};

TEST_F(ResultsImageTest, AreasOfAChipAssembleIntoOneImage) {
    auto results = newResults();
    results->AppendDataObject(block(u"Area1", 1024, 128, 1, 1, 1).get(), Variant::missing());
    // A y offset of 129 starts the second area at row 128, directly below the 128 rows of the
    // first, so the two fill all 256 rows.
    results->AppendDataObject(block(u"Area2", 1024, 128, 1, 129, 2).get(), Variant::missing());
    Variant image;
    ASSERT_EQ(results->InterpretAsImage(1024, 256, image.put()), S_OK);
    // The blocks hold signed 16-bit elements, yet the image comes as an array of unsigned ones,
    // which is what at() relies on.
    ASSERT_EQ(image.vt, VT_ARRAY | VT_UI2);
    ASSERT_EQ(image.parray->cDims, 2);
    EXPECT_EQ(image.parray->bounds[0].cElements, 1024u);
    EXPECT_EQ(image.parray->bounds[1].cElements, 256u);
    for (int32_t y : {0, 127}) EXPECT_EQ(columnsOf(image, 1024, y, 1), std::pair(0, 1023));
    for (int32_t y : {128, 255}) EXPECT_EQ(columnsOf(image, 1024, y, 2), std::pair(0, 1023));
}

TEST_F(ResultsImageTest, BlocksArePlacedMirroredWhenReversedAndCutToTheImage) {
    struct Case {
        int32_t width, height, xOffset, yOffset;
        bool flipped;
        std::pair<int32_t, int32_t> columns;  // in row yOffset - 1
    };
    // Unmirrored, a block starts at column xOffset - 1; mirrored, column x becomes 1023 - x. 100
    // columns from offset 1000 would cover 999 to 1098 and are cut to 999 to 1023; mirrored they
    // would cover -75 to 24 and are cut to 0 to 24.
    const Case cases[] = {
        {100, 1, 1, 1, false, {0, 99}},        {100, 1, 1, 1, true, {924, 1023}},
        {100, 2, 1000, 3, false, {999, 1023}},  // reaches beyond the right edge
        {100, 2, 1000, 3, true, {0, 24}},       // mirrored, reaches beyond the left edge
        {50, 4, 1, 8, false, {0, 49}},          // its lower rows lie below the image
    };
    for (const Case& c : cases) {
        auto results = newResults();
        auto object = block(u"Area", c.width, c.height, c.xOffset, c.yOffset, 7);
        if (c.flipped) setProperty(object.get(), qvDIPFlippedX, Variant(int32_t{1}));
        results->AppendDataObject(object.get(), Variant::missing());
        Variant image;
        ASSERT_EQ(results->InterpretAsImage(1024, 8, image.put()), S_OK);
        EXPECT_EQ(columnsOf(image, 1024, c.yOffset - 1, 7), c.columns)
            << c.width << " wide at " << c.xOffset << (c.flipped ? " flipped" : "");
    }
    // A block below the image leaves nothing anywhere.
    auto results = newResults();
    // Offset 30 means row 29, while the image has rows 0 to 7. The call still succeeds, and every
    // row is searched for stray elements.
    auto outside = block(u"Outside", 100, 2, 1000, 30, 7);
    results->AppendDataObject(outside.get(), Variant::missing());
    Variant image;
    ASSERT_EQ(results->InterpretAsImage(1024, 8, image.put()), S_OK);
    for (int32_t y = 0; y < 8; ++y) EXPECT_EQ(columnsOf(image, 1024, y, 7), std::pair(-1, -1));
}

TEST_F(ResultsImageTest, TheFirstObjectDecidesTheElementsAndOthersOfAnotherKindAreLeftOut) {
    auto results = newResults();
    results->AppendDataObject(block(u"A", 4, 1, 1, 1, 3).get(), Variant::missing());
    // The double object is skipped without an error: the call answers S_OK, and row 0 keeps the 3s
    // of the first object.
    results->AppendDataObject(dataObject(u"B", qvDFDouble, {4, 1}, {9, 9, 9, 9}).get(),
                              Variant::missing());
    Variant image;
    ASSERT_EQ(results->InterpretAsImage(4, 2, image.put()), S_OK);
    EXPECT_EQ(columnsOf(image, 4, 0, 3), std::pair(0, 3));
    EXPECT_EQ(columnsOf(image, 4, 0, 9), std::pair(-1, -1));

    // Spectra become the rows of the image in store order.
    auto rows = newResults();
    // These objects have one dimension and are given no offsets, so their place in the store alone
    // decides the row: R1 fills row 0 and R2 row 1.
    rows->AppendDataObject(dataObject(u"R1", qvDFInt16, {3}, {1, 1, 1}).get(), Variant::missing());
    rows->AppendDataObject(dataObject(u"R2", qvDFInt16, {3}, {2, 2, 2}).get(), Variant::missing());
    ASSERT_EQ(rows->InterpretAsImage(3, 2, image.put()), S_OK);
    EXPECT_EQ(columnsOf(image, 3, 0, 1), std::pair(0, 2));
    EXPECT_EQ(columnsOf(image, 3, 1, 2), std::pair(0, 2));

    // Three refusals with different codes: no objects to assemble, a width of zero, and no place
    // to put the image.
    EXPECT_EQ(newResults()->InterpretAsImage(4, 4, image.put()), E_FAIL);
    EXPECT_EQ(rows->InterpretAsImage(0, 4, image.put()), E_INVALIDARG);
    EXPECT_EQ(rows->InterpretAsImage(4, 4, nullptr), E_POINTER);
}

// A falling first axis reverses a block as the flip flag does: the block
// takes the mirrored columns and keeps its elements in their stored order;
// a rising axis leaves it in place.
TEST_F(ResultsImageTest, AFallingFirstAxisMirrorsTheBlockButNotItsElements) {
    for (const bool falling : {true, false}) {
        auto results = newResults();
        auto object = dataObject(u"Area", qvDFInt16, {4, 1}, {1, 2, 3, 4});
        // Offset 2 puts the four elements in columns 1 to 4. In an image 10 wide these mirror to
        // columns 8 down to 5, so the block covers 5 to 8, with element 1 at column 5 and not at
        // 8.
        object->SetOffset(1, 2);
        object->SetOffset(2, 1);
        setFirstAxis(object.get(), falling ? 900.0 : 100.0, falling ? 100.0 : 900.0);
        results->AppendDataObject(object.get(), Variant::missing());
        Variant image;
        ASSERT_EQ(results->InterpretAsImage(10, 1, image.put()), S_OK);
        std::vector<int32_t> row;
        for (int32_t x = 0; x < 10; ++x) row.push_back(at(image, 10, x, 0));
        const std::vector<int32_t> mirrored{0, 0, 0, 0, 0, 1, 2, 3, 4, 0};
        const std::vector<int32_t> placed{0, 1, 2, 3, 4, 0, 0, 0, 0, 0};
        EXPECT_EQ(row, falling ? mirrored : placed);
    }
}

// A first object whose elements no image type holds gives no image.
TEST_F(ResultsImageTest, AFirstObjectOfLongDoublesGivesNoImage) {
    auto results = newResults();
    ComPtr<IQVDataProvider> wide;
    ASSERT_EQ(createInstance(kDataInterfaceProgId, &wide), S_OK);
    int32_t dims[] = {4};
    ASSERT_EQ(wide->Initialize(qvDFLongDouble, 1, dims, Variant::missing(), Variant::missing()),
              S_OK);
    wide->put_Description(BStr(u"A").get());
    results->AppendDataObject(wide.get(), Variant::missing());
    results->AppendDataObject(block(u"B", 4, 1, 1, 1, 5).get(), Variant::missing());
    // The long double object must come first in the store; if B led, its 16-bit elements would
    // decide the image type and the case would not be tested.
    ASSERT_EQ(storeOrder(results.get()), (std::vector<std::u16string>{u"A", u"B"}));
    Variant image;
    EXPECT_TRUE(FAILED(results->InterpretAsImage(4, 1, image.put())));
    // The failure leaves the output empty, even though the second object alone could have been
    // assembled.
    EXPECT_EQ(image.vt, VT_EMPTY);
}

TEST_F(ResultsFilesTest, AFakeResultHoldsGeneratedObjectsUnderNumberedNames) {
    auto results = newResults();
    int32_t dims[] = {1024};
    ASSERT_EQ(results->MakeFakeResult(qvDFDouble, 3, 1, dims), S_OK);
    for (int32_t i = 1; i <= 3; ++i) {
        ComPtr<IQVDataObject> object;
        results->GetDataObjectByIndex(i, object.put());
        ASSERT_TRUE(object);
        int32_t size = 0;
        object->GetDimension(1, &size);
        EXPECT_EQ(size, 1024);
    }
    // Objects are fetched by an index from 1, but the generated names count from 0.
    for (const char16_t* id : {u"FakeData0", u"FakeData1", u"FakeData2"}) {
        auto marker = spectrum(u"Marker", {0});
        results->AppendDataObject(marker.get(), Variant(id));  // replaces the generated one
    }
    int32_t count = 0;
    results->get_DataObjectCount(&count);
    // This proves the names: a marker stored under an identifier not yet in use would have been
    // added, and the count would exceed 3.
    EXPECT_EQ(count, 3);
}

}  // namespace
}  // namespace QVCOMMONOBJECTSLib::testing
