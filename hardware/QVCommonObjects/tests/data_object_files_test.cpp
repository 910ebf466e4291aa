// The data object in tab-delimited and SPC files: names, round trips, the
// SPC layout read back by a reader of its own, failures, and the dump.

#include <clocale>
#include <cstring>

#include "hardware/QVCommonObjects/qv_data_io.h"
#include "hardware/QVCommonObjects/tests/data_object_test_support.h"
#include "hardware/support/qv_user_locale.h"
#include "platform/com/error_info.h"
#include "platform/os/text.h"

namespace data_object_test {
namespace {

// The helpers turn scratch-folder names into the strings that Save and Load take. Save joins a
// description to the file name, so a test that wants the name exactly as given clears the
// description with Describe first.
class FilesTest : public DataObjectTest {
protected:
    // The user's decimal separator is the test's, not the environment's.
    void SetUp() override {
        DataObjectTest::SetUp();
        QVSetUserDecimalSeparatorForTests(".");
    }
    void TearDown() override {
        // The override lives outside the fixture, so it is taken back here; otherwise it would
        // reach later tests in the same process. The order is the reverse of SetUp.
        QVSetUserDecimalSeparatorForTests(std::nullopt);
        DataObjectTest::TearDown();
    }
    // Widens byte by byte: each byte of the path becomes one UTF-16 unit. This is exact for ASCII,
    // so the scratch folder and the file names have to be ASCII.
    std::u16string Name(const std::string& file) const {
        const std::string path = (scratch_.path() / file).string();
        return std::u16string(path.begin(), path.end());
    }
    // The result is returned unchecked because some tests expect a failure. The string is owned
    // here and outlives the call.
    static HRESULT Save(IQVDataObject* data, const std::u16string& name) {
        const BStr text(name);
        return data->Save(text.get());
    }
    static HRESULT Load(IQVDataObject* data, const std::u16string& name) {
        const BStr text(name);
        return data->Load(text.get());
    }
    static void Describe(IQVDataObject* data, const char16_t* description) {
        const BStr text(description);
        data->put_Description(text.get());
    }
    // A 3 x 2 float image with fractions, on the axis 500.25, 501.5, 503.
    ComPtr<IQVDataProvider> Image() {
        ComPtr<IQVDataProvider> image = Make(qvDFFloat, {3, 2});
        Variant pointer;
        // The variant carries a pointer to the object's own elements, so the copy below fills the
        // image in place. The member read from it must match the format: pfltVal for float here,
        // plVal for the 32-bit integer objects further down.
        image->GetDataPtr(pointer.put());
        // The first dimension runs fastest: 1.5, -2.25, 3 is the first row and 40000.125, 5,
        // 6.0625 the second. Each value is exact as a float and has at most four decimals, so the
        // four-decimal text format loses nothing and round trips can be compared for equality.
        const float values[] = {1.5f, -2.25f, 3, 40000.125f, 5, 6.0625f};
        std::memcpy(pointer.pfltVal, values, sizeof values);
        // The steps are 1.25 and 1.5. An axis wrongly rebuilt from its ends would have 501.625 in
        // the middle and be noticed.
        SetAxisValues(image.get(), 1, {500.25, 501.5, 503});
        Describe(image.get(), u"");
        return image;
    }
    // Dimensions are numbered from 1 in the interface and from 0 in the vector, hence i + 1.
    static std::vector<int32_t> Shape(IQVDataObject* data) {
        int32_t dims = 0;
        data->get_NumberOfDimensions(&dims);
        std::vector<int32_t> shape(static_cast<size_t>(dims));
        for (int32_t i = 0; i < dims; ++i) data->GetDimension(i + 1, &shape[i]);
        return shape;
    }
};

TEST_F(FilesTest, TheDescriptionGoesIntoTheNameAndATextNameChoosesTheTextFormat) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {3});
    SetValues(data.get(), {1, 2, 3});
    // The colon cannot stay in a file name and becomes an underscore, and another underscore joins
    // the description to the stem: run.TXT with a:b gives run_a_b.TXT. The extension keeps its
    // case and still selects the text format.
    Describe(data.get(), u"a:b");
    ASSERT_EQ(Save(data.get(), Name("run.TXT")), S_OK);
    EXPECT_TRUE(fs::exists(scratch_ / "run_a_b.TXT"));
    // Starts as undefined, so the check shows that saving set the type from the extension.
    qvSupportedFileType type = qvUndefinedFileType;
    data->get_FileType(&type);
    EXPECT_EQ(type, qvTabDelimitted);
    // No axis values were set, so the X column counts 0, 1, 2. X is written with four decimals,
    // the integer elements with none.
    EXPECT_EQ(os::testing::ScratchFolder::read(scratch_ / "run_a_b.TXT"),
              "0.0000\t1\n1.0000\t2\n2.0000\t3\n\r");  // a CR after the last line

    Describe(data.get(), u"");
    ASSERT_EQ(Save(data.get(), Name("plain.txt")), S_OK);
    EXPECT_TRUE(fs::exists(scratch_ / "plain.txt"));

    // An object that was never described is not the same as one with its description cleared: its
    // default text goes into the name.
    ComPtr<IQVDataProvider> spc = Make(qvDFInt32, {3});
    ASSERT_EQ(Save(spc.get(), Name("first.spc")), S_OK);
    EXPECT_TRUE(fs::exists(scratch_ / "first_No Description Available.spc"));
}

TEST_F(FilesTest, TextNumbersUseAPointWhateverTheLocale) {
    // With a null locale this call just queries. The result is copied because a later setlocale
    // may overwrite the buffer it points to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // A failed setlocale leaves the locale as it was, so skipping needs no restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE"))
        GTEST_SKIP() << "no German locale installed";
    ComPtr<IQVDataProvider> image = Image();
    const HRESULT saved = Save(image.get(), Name("image.txt"));
    ComPtr<IQVDataProvider> loaded = Make(qvDFInt32, {1});
    const HRESULT read = Load(loaded.get(), Name("image.txt"));
    // The locale is restored before the first ASSERT: a failing one leaves the test at once, and
    // the German locale would stay set for the tests that follow.
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_EQ(saved, S_OK);
    ASSERT_EQ(read, S_OK);
    // The first 26 characters are the first line without its end: X, then the first element of
    // each row. A decimal comma would show up here.
    EXPECT_EQ(os::testing::ScratchFolder::read(scratch_ / "image.txt").substr(0, 26),
              "500.2500\t1.5000\t40000.1250");
    EXPECT_EQ(Elements(loaded.get()), Elements(image.get()));
}

TEST_F(FilesTest, ImagesComeBackWholeFromTextAndSpcFiles) {
    // Two rows as well as many: a two-row image keeps both.
    for (const char* file : {"image.txt", "image.spc"}) {
        SCOPED_TRACE(file);
        ComPtr<IQVDataProvider> image = Image();
        ASSERT_EQ(Save(image.get(), Name(file)), S_OK);
        // The target starts as a single 32-bit integer, so the shape and the float format found
        // after loading must come from the file.
        ComPtr<IQVDataProvider> loaded = Make(qvDFInt32, {1});
        ASSERT_EQ(Load(loaded.get(), Name(file)), S_OK);
        EXPECT_EQ(Shape(loaded.get()), (std::vector<int32_t>{3, 2}));
        qvDataObjectDataFormat format;
        loaded->get_DataFormat(&format);
        EXPECT_EQ(format, qvDFFloat);
        EXPECT_EQ(Elements(loaded.get()), Elements(image.get()));
        // 500.25, 501.5, 503 are not evenly spaced: the file's values stand.
        EXPECT_EQ(AxisValues(loaded.get(), 1), (std::vector<double>{500.25, 501.5, 503}));
    }
}

TEST_F(FilesTest, EvenlySpacedXValuesAreRebuiltFromTheFirstAndLast) {
    // Each line is one X value followed by one element per row, so the columns become the rows: 1,
    // 2, 3 is the first row and the elements come out as 1 to 9 in order.
    os::testing::ScratchFolder::write(scratch_ / "even.txt",
                                      "100\t1\t4\t7\n101\t2\t5\t8\n102\t3\t6\t9\n");
    // Even spacing from 100 to 103 would put 101.5 in the middle, so finding 101 shows that the
    // file's own values were kept.
    os::testing::ScratchFolder::write(scratch_ / "uneven.txt", "100\t1\n101\t2\n103\t3\n");
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {1});
    ASSERT_EQ(Load(data.get(), Name("even.txt")), S_OK);
    EXPECT_EQ(Shape(data.get()), (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(AxisValues(data.get(), 1), (std::vector<double>{100, 101, 102}));
    // The same object is loaded again: the single data column must replace the 3 x 3 image with a
    // one-dimensional spectrum.
    ASSERT_EQ(Load(data.get(), Name("uneven.txt")), S_OK);
    EXPECT_EQ(Shape(data.get()), (std::vector<int32_t>{3}));
    EXPECT_EQ(AxisValues(data.get(), 1), (std::vector<double>{100, 101, 103}));
}

// The SPC layout read field by field from the published offsets.
struct SpcView {
    explicit SpcView(std::string bytes) : bytes(std::move(bytes)) {}
    // Copies the bytes out because an offset need not be aligned for T. A read that would pass the
    // end gives zero, so the size of the file has to be checked before zeros mean anything.
    template <class T>
    T at(size_t offset) const {
        T value{};
        if (offset + sizeof(T) <= bytes.size())
            std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }
    std::string bytes;
};

TEST_F(FilesTest, AnSpcFileHasThePublishedLayout) {
    ComPtr<IQVDataProvider> image = Image();
    // Moves the second dimension's offset to 10, so the two rows get Z values 10 and 11, which
    // cannot be mistaken for the subfile numbers 0 and 1.
    image->SetOffset(2, 10);
    ASSERT_EQ(Save(image.get(), Name("layout.spc")), S_OK);
    const SpcView file(os::testing::ScratchFolder::read(scratch_ / "layout.spc"));
    const int32_t points = 3, subfiles = 2;
    // Header, X array, then a 32-byte subheader and the elements for each row: 512 + 12 + 2 * (32
    // + 12) = 612 bytes, with nothing after the last row.
    ASSERT_EQ(file.bytes.size(), 512u + 4 * points + subfiles * (32u + 4 * points));
    EXPECT_EQ(file.at<uint8_t>(0), 0x80 | 0x04 | 0x10);  // X array, multifile, ordered Z
    EXPECT_EQ(file.at<uint8_t>(1), 0x4B);
    EXPECT_EQ(file.at<uint8_t>(3), 0x80);
    EXPECT_EQ(file.at<int32_t>(4), points);
    // The header holds the first and last X as doubles; the full X array follows the header as
    // floats.
    EXPECT_EQ(file.at<double>(8), 500.25);
    EXPECT_EQ(file.at<double>(16), 503.0);
    EXPECT_EQ(file.at<int32_t>(24), subfiles);
    for (int i = 0; i < points; ++i)
        EXPECT_EQ(file.at<float>(512 + 4 * i), (std::vector<float>{500.25f, 501.5f, 503}[i]));
    const float rows[2][3] = {{1.5f, -2.25f, 3}, {40000.125f, 5, 6.0625f}};
    for (int s = 0; s < subfiles; ++s) {
        // With three points the subheaders start at 512 + 12 = 524 and at 524 + 44 = 568.
        const size_t header = 512 + 4 * points + s * (32 + 4 * points);
        EXPECT_EQ(file.at<uint8_t>(header + 1), 0x80);
        EXPECT_EQ(file.at<uint16_t>(header + 2), s);
        // Z of each row: its index from the offset of the second dimension.
        EXPECT_EQ(file.at<float>(header + 4), 10.0f + s);
        EXPECT_EQ(file.at<int32_t>(header + 16), points);
        for (int i = 0; i < points; ++i) EXPECT_EQ(file.at<float>(header + 32 + 4 * i), rows[s][i]);
    }
}

// Reading subfile k used to swap rows 0 and k: row 0 is subfile k, and
// every further row keeps its place in the file.
TEST_F(FilesTest, TheAskedSubfileIsRowZeroAndTheOtherRowsKeepTheirPlace) {
    ComPtr<IQVDataProvider> image = Make(qvDFInt32, {2, 3});
    Variant pointer;
    image->GetDataPtr(pointer.put());
    for (int i = 0; i < 6; ++i) pointer.plVal[i] = i;
    ASSERT_EQ(Save(image.get(), Name("rows.spc")), S_OK);
    ComPtr<IQVDataProvider> loaded = Make(qvDFInt32, {1});
    // The image was not described, so the saved name carries the default description and must be
    // spelled out here.
    const BStr name(Name("rows_No Description Available.spc"));
    // The rows in the file are {0, 1}, {2, 3} and {4, 5}. Asking for subfile 1 gives 2, 3 twice,
    // and the file's first row is then absent. The cases reuse one object, so each load must
    // overwrite the result of the one before.
    const std::pair<int32_t, std::vector<double>> cases[] = {
        {0, {0, 1, 2, 3, 4, 5}}, {1, {2, 3, 2, 3, 4, 5}}, {2, {4, 5, 2, 3, 4, 5}}};
    for (const auto& [subfile, elements] : cases) {
        ASSERT_EQ(loaded->LoadSPCSubfile(name.get(), subfile), S_OK);
        EXPECT_EQ(Elements(loaded.get()), elements) << subfile;
    }
    // Subfiles count from 0, so 3 is the first index past the end.
    EXPECT_EQ(loaded->LoadSPCSubfile(name.get(), 3), E_INVALIDARG);
}

// A file of three subfiles on the uneven X values 500, 501, 503, in
// nanometres and counts. Load keeps the file's X values; a subfile load
// spaces the axis evenly from the first to the last X and is an image
// unless the file has one subfile. Both name the X units; the Y units text
// is read back where no second axis answers for it (a spectrum).
TEST_F(FilesTest, ASubfileLoadSpacesItsAxisEvenlyAndBothNameTheUnits) {
    // Writes through CQVDataIO directly, which gives control over the X values and the header
    // entries and uses the file name without a description. An ASSERT in here leaves just the
    // lambda, not the test.
    const auto write = [&](const std::string& file, uint32_t rows) {
        CQVDataIO io;
        io.SetDataFormat(2);
        ASSERT_EQ(io.SetFileType(1602), S_OK);
        ASSERT_EQ(io.SetDataFileName(os::utf16ToUtf8(Name(file)).c_str()), S_OK);
        io.SetNumberXData(3);
        io.SetNumberYData(rows);
        // The variant adopts the array and frees it, so it must not be destroyed separately.
        const auto floats = [](std::vector<float> values) {
            com::SAFEARRAY* array =
                com::SafeArrayCreateVector(VT_R4, 0, static_cast<uint32_t>(values.size()));
            std::copy(values.begin(), values.end(), static_cast<float*>(array->pvData));
            return Variant::adoptArray(array, VT_R4);
        };
        io.SetXData(floats({500, 501, 503}));
        std::vector<float> data;
        // The elements count up from 0, so row s starts at 3 * s and a misplaced row is
        // recognisable by its values.
        for (uint32_t i = 0; i < 3 * rows; ++i) data.push_back(float(i));
        io.SetData(floats(data));
        ASSERT_EQ(io.AddToHeader(3, 1001 + 3), S_OK);  // nanometres
        ASSERT_EQ(io.AddToHeader(4, 1301 + 4), S_OK);  // counts
        ASSERT_EQ(io.WriteToFile(), S_OK);
    };
    write("three.spc", 3);
    write("one.spc", 1);
    const BStr three(Name("three.spc")), one(Name("one.spc"));
    // The units must appear in two places: as a property of the object and on the axis itself.
    const auto expectUnits = [&](IQVDataObject* data) {
        Variant x;
        ASSERT_EQ(data->GetPropertyValue(qvDIPXAxisUnitsVal, x.put()), S_OK);
        EXPECT_EQ(x.vt, VT_I4);
        EXPECT_EQ(x.lVal, qvuNanometers);
        ComPtr<IQVAxis> axis;
        ASSERT_EQ(data->GetAxis(1, axis.put()), S_OK);
        qvUnits units = qvuUndefined;
        axis->get_Units(&units);
        EXPECT_EQ(units, qvuNanometers);
    };

    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {1});
    ASSERT_EQ(data->Load(three.get()), S_OK);
    EXPECT_EQ(Shape(data.get()), (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(Elements(data.get()), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(AxisValues(data.get(), 1), (std::vector<double>{500, 501, 503}));
    expectUnits(data.get());

    ComPtr<IQVDataProvider> subfile = Make(qvDFInt32, {1});
    ASSERT_EQ(subfile->LoadSPCSubfile(three.get(), 2), S_OK);
    EXPECT_EQ(Shape(subfile.get()), (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(Elements(subfile.get()), (std::vector<double>{6, 7, 8, 3, 4, 5, 6, 7, 8}));
    // The middle value is 500 + (503 - 500) / 2 = 501.5, where Load above kept the file's 501.
    EXPECT_EQ(AxisValues(subfile.get(), 1), (std::vector<double>{500, 501.5, 503}));
    expectUnits(subfile.get());

    // Reuses the object that just held an image, so its second dimension must go away.
    ASSERT_EQ(subfile->LoadSPCSubfile(one.get(), 0), S_OK);
    EXPECT_EQ(Shape(subfile.get()), (std::vector<int32_t>{3}));
    EXPECT_EQ(Elements(subfile.get()), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(AxisValues(subfile.get(), 1), (std::vector<double>{500, 501.5, 503}));
    expectUnits(subfile.get());
    Variant y;
    ASSERT_EQ(subfile->GetPropertyValue(qvDIPYAxisUnitsString, y.put()), S_OK);
    // The type is checked first because bstrVal means something just for VT_BSTR.
    ASSERT_EQ(y.vt, VT_BSTR);
    EXPECT_EQ(com::bstrView(y.bstrVal), u"Counts");
}

TEST_F(FilesTest, AFileThatCannotBeReadOrWrittenReportsItAndChangesNothing) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {2});
    // 7 and 8 are the contents that must survive each failed load below.
    SetValues(data.get(), {7, 8});
    Describe(data.get(), u"");
    // A path below a plain file cannot be opened or created, whatever rights the user running the
    // test has.
    os::testing::ScratchFolder::write(scratch_ / "blocker", "a file, not a folder");
    EXPECT_TRUE(FAILED(Save(data.get(), Name("blocker/run.spc"))));

    // 100 bytes are fewer than the 512-byte header.
    os::testing::ScratchFolder::write(scratch_ / "short.spc", std::string(100, '\0'));
    ASSERT_EQ(Save(data.get(), Name("whole.spc")), S_OK);
    const std::string whole = os::testing::ScratchFolder::read(scratch_ / "whole.spc");
    // Three bytes less cut into the end of a file that was complete, so its header still reads
    // well and the shortage shows up later.
    os::testing::ScratchFolder::write(scratch_ / "cut.spc", whole.substr(0, whole.size() - 3));
    // The first line is valid and the second is not, so loading fails after some data were read;
    // none of them may reach the object.
    os::testing::ScratchFolder::write(scratch_ / "words.txt", "100\t1\nhello\t2\n");
    os::testing::ScratchFolder::write(scratch_ / "ragged.txt", "100\t1\t2\n101\t2\n");
    for (const char* bad : {"missing.spc", "short.spc", "cut.spc", "words.txt", "ragged.txt"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(FAILED(Load(data.get(), Name(bad))));
        com::ComPtr<com::IErrorInfo> error;
        // As in COM, fetching the error object also clears it, so each round must find one set by
        // its own failed load.
        EXPECT_EQ(com::GetErrorInfo(0, error.put()), S_OK);
        EXPECT_EQ(Shape(data.get()), (std::vector<int32_t>{2}));
        EXPECT_EQ(Elements(data.get()), (std::vector<double>{7, 8}));
    }
    // Formats without an array type cannot be written.
    ComPtr<IQVDataProvider> wide = Make(qvDFLongDouble, {2});
    Describe(wide.get(), u"");
    EXPECT_TRUE(FAILED(Save(wide.get(), Name("wide.spc"))));
    // A refused format must be noticed before an empty file is left behind.
    EXPECT_FALSE(fs::exists(scratch_ / "wide.spc"));
}

TEST_F(FilesTest, OnlyLifetimeDataAreDumpedToAFile) {
    ComPtr<IQVDataProvider> data = Make(qvDFDouble, {2});
    SetValues(data.get(), {0.5, 2});
    const BStr none(u"");
    // Skipping the dump counts as success, so the missing folder is what shows that nothing was
    // written.
    ASSERT_EQ(data->DumpToFile(none.get()), S_OK);
    EXPECT_FALSE(fs::exists(scratch_ / "data" / "DUMP"));
    data->SetPropertyValue(qvDIPDataLabel, Variant(u"Lifetime"));
    ASSERT_EQ(data->DumpToFile(none.get()), S_OK);
    // One element per line with seven decimals and no X values. No sample type has been set yet,
    // and that counts as an unknown.
    EXPECT_EQ(os::testing::ScratchFolder::read(scratch_ / "data" / "DUMP" / "flUnk.prn"),
              "0.5000000\n2.0000000\n");
    // Sample types 0, 2 and 4 are unknowns; every other is a standard.
    const std::pair<int32_t, const char*> types[] = {{0, "flUnk.prn"}, {1, "flStd.prn"},
                                                     {2, "flUnk.prn"}, {3, "flStd.prn"},
                                                     {4, "flUnk.prn"}, {5, "flStd.prn"}};
    for (const auto& [type, file] : types) {
        // Empties the folder so that the file found below comes from this pass.
        fs::remove_all(scratch_ / "data" / "DUMP");
        data->SetPropertyValue(qvDIPSampleType, Variant(type));
        ASSERT_EQ(data->DumpToFile(none.get()), S_OK);
        EXPECT_TRUE(fs::exists(scratch_ / "data" / "DUMP" / file)) << type;
        // Counts the folder's entries: one means the dump did not go to the other name as well.
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch_ / "data" / "DUMP"),
                                fs::directory_iterator{}),
                  1)
            << type;
    }

    // An image: the X values, then each row's Y value and elements, unseparated.
    ComPtr<IQVDataProvider> image = Make(qvDFFloat, {2, 2});
    Variant pointer;
    image->GetDataPtr(pointer.put());
    const float values[] = {1.5f, 2, 3, 4};
    std::memcpy(pointer.pfltVal, values, sizeof values);
    SetAxisValues(image.get(), 1, {500, 501});
    SetAxisValues(image.get(), 2, {10, 20});
    image->SetPropertyValue(qvDIPDataLabel, Variant(u"Lifetime"));
    ASSERT_EQ(image->DumpToFile(none.get()), S_OK);
    // The last pass above left just flStd.prn, so this file is the image's own. Numbers have two
    // decimals and run together: Y 10.00 with elements 1.50 and 2.00 reads 10.001.502.00.
    EXPECT_EQ(os::testing::ScratchFolder::read(scratch_ / "data" / "DUMP" / "flUnk.prn"),
              "X: 500.00X: 501.00Y: 10.001.502.00Y: 20.003.004.00");
}

}  // namespace
}  // namespace data_object_test
