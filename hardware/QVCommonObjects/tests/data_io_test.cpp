// CQVDataIO directly: header entries, the type-code names, round trips of
// both file kinds and what a damaged or missing file leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "hardware/QVCommonObjects/qv_data_io.h"
#include "hardware/QVCommonObjects/spc_file.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/qv_user_locale.h"
#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/com/safe_array.h"
#include "platform/os/tests/scratch_folder.h"
#include "platform/os/text.h"

namespace QVCOMMONOBJECTSLib::testing {
namespace {

using kestrola::com::Variant;
namespace os = kestrola::os;

Variant floats(const std::vector<float>& values) {
    com::SAFEARRAY* array =
        com::SafeArrayCreateVector(VT_R4, 0, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), static_cast<float*>(array->pvData));
    return Variant::adoptArray(array, VT_R4);
}

std::vector<float> valuesOf(const Variant& data) {
    std::vector<float> values;
    if (data.vt != (VT_ARRAY | VT_R4)) return values;
    const float* begin = static_cast<const float*>(data.parray->pvData);
    values.assign(begin, begin + com::safeArrayElementCount(data.parray));
    return values;
}

// The description of the error record the last failing call posted.
std::string LastErrorText() {
    com::ComPtr<com::IErrorInfo> record;
    if (com::GetErrorInfo(0, record.put()) != S_OK) return std::string();
    com::BSTR text = nullptr;
    record->GetDescription(&text);
    const std::string narrow = os::utf16ToUtf8(std::u16string(com::bstrView(text)));
    com::SysFreeString(text);
    return narrow;
}

class DataIOTest : public ::testing::Test {
protected:
    // The user's decimal separator is the test's, not the environment's.
    void SetUp() override { QVSetUserDecimalSeparatorForTests("."); }
    void TearDown() override { QVSetUserDecimalSeparatorForTests(std::nullopt); }
    std::string Name(const char* file) const { return (scratch_ / file).string(); }
    // Three points, two rows, written as `format`.
    void Write(int32_t format, const char* file, std::vector<float> rows,
               const char16_t* comment = nullptr) {
        CQVDataIO io;
        io.SetDataFormat(format);
        ASSERT_EQ(io.SetFileType(1602), S_OK);
        ASSERT_EQ(io.SetDataFileName(Name(file).c_str()), S_OK);
        io.SetNumberXData(3);
        io.SetNumberYData(static_cast<uint32_t>(rows.size() / 3));
        io.SetXData(floats({500, 501, 502}));
        io.SetData(floats(rows));
        if (format == 1) {
            ASSERT_EQ(io.AddToHeader(3, 1004), S_OK);
            if (comment) {
                ASSERT_EQ(io.AddToHeader(0, std::u16string(comment)), S_OK);
            }
        }
        ASSERT_EQ(io.WriteToFile(), S_OK);
    }
    os::testing::ScratchFolder scratch_;
};

TEST_F(DataIOTest, ATextFileWithAHeaderReadsBackRowAfterRow) {
    // A line break of the comment would end its entry early.
    Write(1, "run.txt", {1, 2, 3, 10, 20, 30}, u"two\nlines");
    EXPECT_EQ(os::testing::ScratchFolder::read(scratch_ / "run.txt").substr(0, 13),
              "XTYPE=XNMetr\n");
    CQVDataIO io;
    io.SetDataFormat(1);
    io.SetFileType(1602);
    io.SetDataFileName(Name("run.txt").c_str());
    Variant data;
    ASSERT_EQ(io.GetData(data.put(), 0), S_OK);
    // No header line turns into a value.
    EXPECT_EQ(valuesOf(data), (std::vector<float>{1, 2, 3, 10, 20, 30}));
    uint32_t points = 0, rows = 0;
    io.GetNumberXData(&points);
    io.GetNumberYData(&rows);
    EXPECT_EQ(points, 3u);
    EXPECT_EQ(rows, 2u);
    Variant type;
    ASSERT_EQ(io.GetFromHeader(3, type.put()), S_OK);
    // An entry's text keeps its line end, as the file's line holds it.
    EXPECT_EQ(com::bstrView(type.bstrVal), u"XNMetr\n");
    Variant comment;
    ASSERT_EQ(io.GetFromHeader(0, comment.put()), S_OK);
    EXPECT_EQ(com::bstrView(comment.bstrVal), u"two lines\n");
}

// A text file's header is read line by line in pieces of at most 99
// characters, a name known by its first characters (anything else names the
// comment), each text with its line end; the header ends at the first piece
// without "=".
TEST_F(DataIOTest, ATextHeaderIsReadInPiecesAndNamesAreKnownByTheirStart) {
    const std::string longComment = "COMMENT=" + std::string(95, 'c') + "tail\n";
    os::testing::ScratchFolder::write(scratch_ / "hand.txt",
                                      "XTYPEX=XNMetr\r\nNOTE=free\n" + longComment +
                                          "YTYPE=YCount\n1\t2\n");
    CQVDataIO io;
    io.SetDataFormat(1);
    io.SetDataFileName(Name("hand.txt").c_str());
    const auto entry = [&](int32_t id) {
        Variant value;
        EXPECT_EQ(io.GetFromHeader(id, value.put()), S_OK);
        return value.vt == VT_BSTR ? std::u16string(com::bstrView(value.bstrVal)) : u"(none)";
    };
    EXPECT_EQ(entry(3), u"XNMetr\n");
    // The comment's first piece holds 99 characters; its rest has no "=",
    // so the header ends there and "YTYPE" is never read.
    EXPECT_EQ(entry(0), kestrola::os::utf8ToUtf16(std::string(91, 'c')));
    EXPECT_EQ(entry(4), u"(none)");
}

// Real numbers are written with the user's decimal separator when it is a
// comma (integers never carry one), with '.' for any other separator, and
// either reads back.
TEST_F(DataIOTest, RealsAreWrittenWithTheUsersDecimalCommaAndReadBack) {
    const std::pair<const char*, const char*> cases[] = {{",", "500,0000\t1,2500\t10,5000\n"},
                                                         {".", "500.0000\t1.2500\t10.5000\n"},
                                                         {"'", "500.0000\t1.2500\t10.5000\n"},
                                                         {",,", "500.0000\t1.2500\t10.5000\n"}};
    for (const auto& [separator, firstLine] : cases) {
        SCOPED_TRACE(separator);
        QVSetUserDecimalSeparatorForTests(separator);
        Write(1, "comma.txt", {1.25f, 2, 3, 10.5f, 20, 30});
        const std::string text = os::testing::ScratchFolder::read(scratch_ / "comma.txt");
        EXPECT_EQ(text.substr(text.find('\n') + 1, std::string(firstLine).size()), firstLine);
        CQVDataIO io;
        io.SetDataFormat(1);
        io.SetFileType(1602);
        io.SetDataFileName(Name("comma.txt").c_str());
        Variant data;
        ASSERT_EQ(io.GetData(data.put(), 0), S_OK);
        EXPECT_EQ(valuesOf(data), (std::vector<float>{1.25f, 2, 3, 10.5f, 20, 30}));
    }
    // Integer data have no decimals to separate.
    QVSetUserDecimalSeparatorForTests(",");
    CQVDataIO io;
    io.SetDataFormat(1);
    ASSERT_EQ(io.SetFileType(1602), S_OK);
    ASSERT_EQ(io.SetDataFileName(Name("counts.txt").c_str()), S_OK);
    io.SetNumberXData(2);
    io.SetNumberYData(1);
    com::SAFEARRAY* counts = com::SafeArrayCreateVector(VT_I4, 0, 2);
    static_cast<int32_t*>(counts->pvData)[0] = 7;
    static_cast<int32_t*>(counts->pvData)[1] = 9;
    io.SetXData(floats({1.5f, 2.5f}));
    io.SetData(Variant::adoptArray(counts, VT_I4));
    ASSERT_EQ(io.WriteToFile(), S_OK);
    EXPECT_EQ(os::testing::ScratchFolder::read(scratch_ / "counts.txt"),
              "1,5000\t7\n2,5000\t9\n\r");
}

TEST_F(DataIOTest, DecimalCommasAreReadAsPoints) {
    os::testing::ScratchFolder::write(scratch_ / "comma.txt", "500,5\t1,25\n501,5\t2,5\n");
    CQVDataIO io;
    io.SetDataFormat(1);
    io.SetFileType(1602);
    io.SetDataFileName(Name("comma.txt").c_str());
    Variant data;
    ASSERT_EQ(io.GetData(data.put(), 0), S_OK);
    EXPECT_EQ(valuesOf(data), (std::vector<float>{1.25f, 2.5f}));
    float first = 0;
    io.GetFirstX(&first);
    EXPECT_EQ(first, 500.5f);
}

// Integer X values are written as integers; a point past the X data's end
// takes the spaced value, written as a real whatever its size.
TEST_F(DataIOTest, PointsPastIntegerXDataAreWrittenAsTheirSpacedValue) {
    com::SAFEARRAY* array = com::SafeArrayCreateVector(VT_I4, 0, 2);
    static_cast<int32_t*>(array->pvData)[0] = 7;
    static_cast<int32_t*>(array->pvData)[1] = 8;
    CQVDataIO io;
    io.SetDataFormat(1);
    ASSERT_EQ(io.SetFileType(1602), S_OK);
    ASSERT_EQ(io.SetDataFileName(Name("short.txt").c_str()), S_OK);
    io.SetNumberXData(3);
    io.SetNumberYData(1);
    io.SetFirstX(3e9f);
    io.SetBinningX(1);
    io.SetXData(Variant::adoptArray(array, VT_I4));
    io.SetData(floats({1, 2, 3}));
    ASSERT_EQ(io.WriteToFile(), S_OK);
    EXPECT_EQ(os::testing::ScratchFolder::read(scratch_ / "short.txt"),
              "7\t1.0000\n8\t2.0000\n3000000002.0000\t3.0000\n\r");
}

TEST_F(DataIOTest, AnSpcFileKeepsOneSubfilePerRowAlsoForTwoRows) {
    Write(2, "three.spc", {1, 2, 3, 4, 5, 6, 7, 8, 9});
    Write(2, "two.spc", {1, 2, 3, 4, 5, 6});
    struct Case {
        const char* file;
        uint32_t rows;
        std::vector<float> values;
    };
    for (const Case& c : {Case{"three.spc", 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                          Case{"two.spc", 2, {1, 2, 3, 4, 5, 6}}}) {
        SCOPED_TRACE(c.file);
        CQVDataIO io;
        io.SetDataFormat(2);
        io.SetFileType(1602);
        io.SetDataFileName(Name(c.file).c_str());
        Variant data;
        ASSERT_EQ(io.GetData(data.put(), 0), S_OK);
        uint32_t rows = 0;
        io.GetNumberYData(&rows);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(valuesOf(data), c.values);
    }
}

// The subfile asked for is the first row and every further row r is subfile
// r; a subfile the file does not have, and a file with an X array per
// subfile, are refused with their reasons.
TEST_F(DataIOTest, AnSpcSubfileReadComesFirstAndTheMultiXKindIsRefused) {
    Write(2, "three.spc", {1, 2, 3, 4, 5, 6, 7, 8, 9});
    const auto read = [this](const char* file, int32_t subFile, Variant* data) {
        CQVDataIO io;
        io.SetDataFormat(2);
        io.SetFileType(1602);
        io.SetDataFileName(Name(file).c_str());
        return io.GetData(data->put(), subFile);
    };
    Variant data;
    ASSERT_EQ(read("three.spc", 2, &data), S_OK);
    EXPECT_EQ(valuesOf(data), (std::vector<float>{7, 8, 9, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(FAILED(read("three.spc", 3, &data)));
    EXPECT_TRUE(FAILED(read("three.spc", -1, &data)));

    std::string bytes = os::testing::ScratchFolder::read(scratch_ / "three.spc");
    bytes[0] = static_cast<char>(static_cast<uint8_t>(bytes[0]) | 0x40);
    os::testing::ScratchFolder::write(scratch_ / "xyxy.spc", bytes);
    EXPECT_EQ(read("xyxy.spc", 0, &data), E_FAIL);
    EXPECT_NE(LastErrorText().find("ErrorMessage: Unhandled spc file format (XYXY).,"),
              std::string::npos);
}

TEST_F(DataIOTest, AnEvenlySpacedSpcFileKeepsItsRowsAndItsFirstAndLastX) {
    {
        CQVDataIO io;
        io.SetDataFormat(2);
        ASSERT_EQ(io.SetFileType(1601), S_OK);
        ASSERT_EQ(io.SetDataFileName(Name("even.spc").c_str()), S_OK);
        io.SetNumberXData(3);
        io.SetNumberYData(2);
        io.SetFirstX(100);
        io.SetLastX(104);
        io.SetData(floats({1, 2, 3, 4, 5, 6}));
        ASSERT_EQ(io.WriteToFile(), S_OK);
    }
    CQVDataIO io;
    io.SetDataFormat(2);
    io.SetDataFileName(Name("even.spc").c_str());
    Variant data;
    ASSERT_EQ(io.GetData(data.put(), 0), S_OK);
    EXPECT_EQ(valuesOf(data), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    int32_t type = 1601;
    io.GetFileType(&type);
    EXPECT_EQ(type, 0);
    uint32_t points = 0, rows = 0;
    float first = 0, last = 0;
    io.GetNumberXData(&points);
    io.GetNumberYData(&rows);
    io.GetFirstX(&first);
    io.GetLastX(&last);
    EXPECT_EQ(points, 3u);
    EXPECT_EQ(rows, 2u);
    EXPECT_EQ(first, 100.0f);
    EXPECT_EQ(last, 104.0f);
    // The multi-X kind is refused rather than written as something else.
    CQVDataIO xyxy;
    xyxy.SetDataFormat(2);
    xyxy.SetFileType(1603);
    xyxy.SetDataFileName(Name("xyxy.spc").c_str());
    xyxy.SetNumberXData(3);
    xyxy.SetData(floats({1, 2, 3}));
    EXPECT_TRUE(FAILED(xyxy.WriteToFile()));
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "xyxy.spc"));
}

TEST_F(DataIOTest, AnSpcFilesHeaderEntriesAreReadFromTheFileItself) {
    {
        CQVDataIO io;
        io.SetDataFormat(2);
        ASSERT_EQ(io.SetFileType(1602), S_OK);
        ASSERT_EQ(io.SetDataFileName(Name("typed.spc").c_str()), S_OK);
        io.SetNumberXData(3);
        io.SetNumberYData(1);
        io.SetXData(floats({500, 501, 502}));
        io.SetData(floats({1, 2, 3}));
        ASSERT_EQ(io.AddToHeader(3, 1001 + 3), S_OK);
        ASSERT_EQ(io.AddToHeader(4, 1301 + 4), S_OK);
        ASSERT_EQ(io.AddToHeader(2, 1501 + 11), S_OK);
        ASSERT_EQ(io.AddToHeader(0, std::u16string(u"sample A\r\nrun 2")), S_OK);
        ASSERT_EQ(io.AddToHeader(1, std::u16string()), S_OK);
        ASSERT_EQ(io.WriteToFile(), S_OK);
    }
    // A fresh reader that has read no data yet: the entries come from the file.
    struct Case {
        int32_t id;
        std::u16string text;
    };
    for (const Case& c :
         {Case{3, u"XNMetr"}, Case{4, u"YCount"}, Case{2, u"TechRmn"},
          Case{0, u"sample A\r\nrun 2"}}) {
        SCOPED_TRACE(c.id);
        CQVDataIO io;
        io.SetDataFormat(2);
        io.SetDataFileName(Name("typed.spc").c_str());
        Variant value;
        ASSERT_EQ(io.GetFromHeader(c.id, value.put()), S_OK);
        ASSERT_EQ(value.vt, VT_BSTR);
        EXPECT_EQ(com::bstrView(value.bstrVal), c.text);
    }
    CQVDataIO io;
    io.SetDataFormat(2);
    io.SetDataFileName(Name("typed.spc").c_str());
    Variant date;
    ASSERT_EQ(io.GetFromHeader(1, date.put()), S_OK);
    ASSERT_EQ(date.vt, VT_BSTR);
    const std::u16string stamp(com::bstrView(date.bstrVal));
    EXPECT_EQ(std::count(stamp.begin(), stamp.end(), u'/'), 2) << "month/day/year hour:minute";
    EXPECT_EQ(std::count(stamp.begin(), stamp.end(), u':'), 1);
    // A file that is not there is an error, not an empty header.
    CQVDataIO absent;
    absent.SetDataFormat(2);
    absent.SetDataFileName(Name("absent.spc").c_str());
    Variant none;
    EXPECT_EQ(absent.GetFromHeader(3, none.put()), E_FAIL);
    EXPECT_EQ(none.vt, VT_EMPTY);
}

TEST_F(DataIOTest, AMissingFileFailsWithItsTextAndTheTypeCodesHaveTheirNames) {
    CQVDataIO io;
    io.SetDataFormat(1);
    io.SetFileType(1602);
    io.SetDataFileName(Name("absent.txt").c_str());
    Variant data;
    EXPECT_EQ(io.GetData(data.put(), 0), E_FAIL);
    EXPECT_EQ(data.vt, VT_EMPTY);
    // A file type code outside the table fails, one inside it keeps the type
    // and tells the user so in a plain box.
    CQVHeadlessErrorPrompt prompt;
    QVSetErrorPrompt(&prompt);
    EXPECT_EQ(io.SetFileType(1605), S_OK);
    QVSetErrorPrompt(nullptr);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, u"Unhandled file type.");
    EXPECT_EQ(prompt.Asked()[0].boxType, MB_OK);
    int32_t code = 1601;
    io.GetFileType(&code);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(FAILED(io.SetFileType(1700)));

    EXPECT_EQ(CQVDataIO::qvGetXTypeString(1004), "XNMetr");
    EXPECT_EQ(CQVDataIO::qvGetYTypeString(1301 + 4), "YCount");
    EXPECT_EQ(CQVDataIO::qvGetTechTypeString(1501 + 11), "TechRmn");
    EXPECT_FALSE(CQVDataIO::qvGetYTypeString(1301 + 15));
    EXPECT_FALSE(CQVDataIO::spcXTypeToInt(32));
    EXPECT_EQ(CQVDataIO::spcXTypeToInt(255), 255);
}

// The named failures answer E_FAIL; a code of the table's range that names
// no type fails while no type was set, and keeps an earlier one.
TEST_F(DataIOTest, AFileTypeCodeWithoutATypeFailsAndTheNamedFailuresAnswerEFail) {
    CQVDataIO io;
    io.SetDataFormat(1);
    EXPECT_EQ(io.SetFileType(1605), E_FAIL) << "no type set before";
    EXPECT_EQ(io.SetFileType(1700), E_FAIL);
    ASSERT_EQ(io.SetFileType(1601), S_OK);
    EXPECT_EQ(io.SetFileType(1605), S_OK) << "the earlier type stays";
    EXPECT_EQ(io.SetDataFileName(nullptr), E_FAIL) << "no name";
    ASSERT_EQ(io.SetDataFileName(Name("none.txt").c_str()), S_OK);
    EXPECT_EQ(io.WriteToFile(), E_FAIL) << "no number of X data";
    io.SetNumberXData(3);
    io.SetData(floats({}));
    EXPECT_EQ(io.WriteToFile(), E_FAIL) << "no data";
    com::SAFEARRAY* texts = com::SafeArrayCreateVector(VT_BSTR, 0, 3);
    io.SetData(Variant::adoptArray(texts, VT_BSTR));
    EXPECT_EQ(io.WriteToFile(), E_FAIL) << "data of a kind the file cannot hold";
    io.SetData(floats({1, 2, 3}));
    io.SetDataFormat(2);
    ASSERT_EQ(io.SetFileType(1603), S_OK);
    EXPECT_EQ(io.WriteToFile(), E_FAIL) << "the multi-X kind has no writer";
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "none.txt"));
}

// An SPC file keeps the type codes it is given, also this system's own ones
// beyond the name tables, so they read back as their units.
TEST_F(DataIOTest, AnSpcFileKeepsTypeCodesBeyondTheNameTables) {
    {
        CQVDataIO io;
        io.SetDataFormat(2);
        ASSERT_EQ(io.SetFileType(1602), S_OK);
        ASSERT_EQ(io.SetDataFileName(Name("own.spc").c_str()), S_OK);
        ASSERT_EQ(io.AddToHeader(3, 1001 + 58), S_OK);  // pixels
        ASSERT_EQ(io.AddToHeader(4, 1301 + 48), S_OK);  // millivolts
        ASSERT_EQ(io.AddToHeader(2, 1501 + 6), S_OK);
        io.SetNumberXData(3);
        io.SetNumberYData(1);
        io.SetXData(floats({500, 501, 502}));
        io.SetData(floats({1, 2, 3}));
        ASSERT_EQ(io.WriteToFile(), S_OK);
    }
    SpcFile file;
    std::string error;
    ASSERT_TRUE(ReadSpcFile(os::testing::ScratchFolder::read(scratch_ / "own.spc"), &file, &error))
        << error;
    EXPECT_EQ(file.xType, 58);
    EXPECT_EQ(file.yType, 48);
    EXPECT_EQ(file.technique, 6);
    CQVDataIO io;
    io.SetDataFormat(2);
    ASSERT_EQ(io.SetDataFileName(Name("own.spc").c_str()), S_OK);
    Variant data;
    ASSERT_EQ(io.GetData(data.put(), 0), S_OK);
    qvUnits x = qvuUndefined, y = qvuUndefined;
    io.SPCXTypeToUnits(&x);
    io.SPCYTypeToUnits(&y);
    EXPECT_EQ(x, qvuPixels);
    EXPECT_EQ(y, qvuMillivolts);
}

// X data of a kind an SPC file cannot hold tells the user, and the points
// take their spaced values; X data not given at all tells nobody.
TEST_F(DataIOTest, SpcXDataOfAnUnknownKindIsToldAndSpaced) {
    struct Case {
        const char* name;
        Variant x;
        size_t told;
    };
    Case cases[] = {
        {"texts", Variant::adoptArray(com::SafeArrayCreateVector(VT_BSTR, 0, 3), VT_BSTR), 1},
        {"a single number", Variant(int32_t{7}), 1},
        {"none", Variant(), 0}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQVHeadlessErrorPrompt prompt;
        QVSetErrorPrompt(&prompt);
        CQVDataIO io;
        io.SetDataFormat(2);
        ASSERT_EQ(io.SetFileType(1602), S_OK);
        ASSERT_EQ(io.SetDataFileName(Name("spaced.spc").c_str()), S_OK);
        io.SetNumberXData(3);
        io.SetNumberYData(1);
        io.SetFirstX(10);
        io.SetBinningX(3);
        io.SetXData(c.x);
        io.SetData(floats({1, 2, 3}));
        const HRESULT hr = io.WriteToFile();
        QVSetErrorPrompt(nullptr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(prompt.Asked().size(), c.told);
        if (c.told) {
            EXPECT_EQ(prompt.Asked()[0].text, u"No X Data Specified");
        }
        SpcFile file;
        std::string error;
        ASSERT_TRUE(
            ReadSpcFile(os::testing::ScratchFolder::read(scratch_ / "spaced.spc"), &file, &error));
        EXPECT_EQ(file.x, (std::vector<float>{11, 14, 17}));
    }
}

// An entry the form of AddToHeader used cannot take is refused with the text
// that names the other form; a coded type the tables do not know names its
// kind; an SPC file has no header entry beyond the five.
TEST_F(DataIOTest, HeaderEntriesEachFormCannotTakeAreRefusedWithTheirTexts) {
    struct Case {
        int32_t format, id, coded;
        const char16_t* text;
        const char* expected;
    };
    const Case cases[] = {
        {1, 0, 1004, nullptr,
         "Unable to add comment to the header. Use another format of AddToHeader function."},
        {2, 0, 1004, nullptr,
         "Unable to add comment to the header. Try another format of AddToHeader function."},
        {1, 1, 1004, nullptr,
         "Unable to add date to the header. Use another format of AddToHeader function."},
        {2, 1, 1004, nullptr, "Unhandled headerID."},
        {1, 2, 0, u"x",
         "Unable to add TechniqueType to the header. Try another format of AddToHeader function."},
        {2, 3, 0, u"x",
         "Unable to add XType to the header. Try another format of AddToHeader function."},
        {1, 4, 0, u"x",
         "Unable to add YType to the header. Try another format of AddToHeader function."},
        {1, 7, 0, u"x", "Unhandled headerID."},
        {1, 3, 1001 + 32, nullptr, "Unhandled XTYPE."},
        {1, 4, 1301 + 15, nullptr, "Unhandled YTYPE."},
        {1, 2, 1501 + 6, nullptr, "Unhandled TECHNIQUETYPE."},
        {2, 3, 1001 + 256, nullptr, "Unhandled XTYPE."},
        {3, 4, 1301 - 1, nullptr, "Unhandled YTYPE."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        CQVDataIO io;
        io.SetDataFormat(c.format);
        ASSERT_EQ(io.SetDataFileName(Name("header.txt").c_str()), S_OK);
        const HRESULT hr =
            c.text ? io.AddToHeader(c.id, std::u16string(c.text)) : io.AddToHeader(c.id, c.coded);
        EXPECT_EQ(hr, E_FAIL);
        const std::string text = LastErrorText();
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
    Write(2, "entries.spc", {1, 2, 3, 4, 5, 6});
    CQVDataIO io;
    io.SetDataFormat(2);
    io.SetDataFileName(Name("entries.spc").c_str());
    Variant entry;
    EXPECT_EQ(io.GetFromHeader(5, entry.put()), E_FAIL);
    const std::string text = LastErrorText();
    EXPECT_NE(text.find("Unhandled header ID"), std::string::npos) << text;
    EXPECT_EQ(entry.vt, VT_EMPTY);
}

// Reading without a file name: a text file is one that does not open, an
// SPC file asks for its name first.
TEST_F(DataIOTest, ReadingWithoutAFileNameFailsWithTheFormatsText) {
    const std::pair<int32_t, const char*> cases[] = {{1, "Can't open data file."},
                                                     {2, "Set file name first."},
                                                     {3, "Set file name first."}};
    for (const auto& [format, expected] : cases) {
        SCOPED_TRACE(expected);
        CQVDataIO io;
        io.SetDataFormat(format);
        Variant data;
        EXPECT_EQ(io.GetData(data.put(), 0), E_FAIL);
        const std::string text = LastErrorText();
        EXPECT_NE(text.find(expected), std::string::npos) << text;
    }
}

// A file that cannot be written fails with the format's own text; nothing of
// it is left behind.
TEST_F(DataIOTest, AFileThatCannotBeWrittenFailsWithTheFormatsText) {
    os::testing::ScratchFolder::write(scratch_ / "blocker", "a file, not a folder");
    const std::pair<int32_t, const char*> cases[] = {{1, "Can't open data file."},
                                                     {2, "SaveFile failed"}};
    for (const auto& [format, expected] : cases) {
        SCOPED_TRACE(expected);
        CQVDataIO io;
        io.SetDataFormat(format);
        ASSERT_EQ(io.SetFileType(1602), S_OK);
        ASSERT_EQ(io.SetDataFileName(Name("blocker/run.dat").c_str()), S_OK);
        io.SetNumberXData(3);
        io.SetNumberYData(1);
        io.SetXData(floats({500, 501, 502}));
        io.SetData(floats({1, 2, 3}));
        EXPECT_EQ(io.WriteToFile(), E_FAIL);
        const std::string description = LastErrorText();
        EXPECT_NE(description.find(expected), std::string::npos) << description;
        EXPECT_EQ(os::testing::ScratchFolder::read(scratch_ / "blocker"), "a file, not a folder");
    }
}

// The type codes of the file last read turn into units: the SPC codes the
// table knows, this system's own codes (units value plus 30) and, for an
// unknown x code, no unit; an unknown y code leaves the caller's unit.
TEST_F(DataIOTest, TheTypeCodesOfTheFileReadTurnIntoUnits) {
    struct Case {
        uint8_t code;
        qvUnits x, y;
    };
    const Case cases[] = {
        {1, qvuWavenumbers, qvuHours},
        {3, qvuNanometers, qvuHours},
        {4, qvuSeconds, qvuCounts},
        {5, qvuMinutes, qvuVolts},
        {7, qvuUndefined, qvuMilliAmps},
        {14, qvuVolts, qvuHours},
        {21, qvuDegreesKelvin, qvuHours},
        {30, qvuHours, qvuHours},
        {34, qvuAngstroms, qvuHours},
        {39, qvuDeltaWavenumbers, qvuHours},
        {48, qvuMillivolts, qvuMillivolts},
        {49, qvuMicrovolts, qvuMicrovolts},
        {50, qvuUndefined, qvuAmperes},
        {52, qvuUndefined, qvuMicroAmps},
        {54, qvuUndefined, qvuCountsPerSecond},
        {58, qvuPixels, qvuHours},
        {255, qvuUndefined, qvuHours},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        SpcFile file;
        file.xType = c.code;
        file.yType = c.code;
        file.points = 2;
        file.first = 1;
        file.last = 2;
        file.subfiles.push_back({0, 0, {1, 2}});
        os::testing::ScratchFolder::write(scratch_ / "units.spc", WriteSpcFile(file));
        CQVDataIO io;
        io.SetDataFormat(2);
        ASSERT_EQ(io.SetDataFileName(Name("units.spc").c_str()), S_OK);
        Variant data;
        ASSERT_EQ(io.GetData(data.put(), 0), S_OK);
        qvUnits x = qvuHours, y = qvuHours;
        ASSERT_EQ(io.SPCXTypeToUnits(&x), S_OK);
        ASSERT_EQ(io.SPCYTypeToUnits(&y), S_OK);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

}  // namespace
}  // namespace QVCOMMONOBJECTSLib::testing
