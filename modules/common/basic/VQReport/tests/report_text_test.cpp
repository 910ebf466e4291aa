// What header, footer, text and parameter table frames print, read back from
// the PDF: the fields and their order, the page numbers, labels and values.

#include <gmock/gmock.h>

#include <set>
#include <sstream>

#include "report_fixture.h"
#include "sdk/tests/quiet_drawer.h"
#include "sdk/vq_general_call.h"

namespace reporttest {
namespace {

class TextTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        id = NewSpectrum();
        // Header and footer, hidden unless a test shows them.
        Report()["Frames"].Remove(1);
        AddFrame(VQI_FRAME_HEADER, 0.05, 0.05, 0.95, 0.1);
        AddFrame(VQI_FRAME_FOOTER, 0.05, 0.9, 0.95, 0.95);
        Report()["Skip"] = 48;
        Report()["State"] = 1;
        Module()["PrintFile"] = kestrola::os::utf8ToUtf16(pdf).c_str();
    }
    std::string PrintedText() {
        CVQParList params;
        EXPECT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("Print")), &params, Ctx()), 0);
        return Shell("pdftotext -layout '" + pdf + "' -");
    }
    // The line of the printed text that holds needle.
    static std::string LineWith(const std::string& text, const std::string& needle) {
        const size_t at = text.find(needle);
        if (at == std::string::npos) return {};
        const size_t begin = text.rfind('\n', at) + 1, end = text.find('\n', at);
        return text.substr(begin, end - begin);
    }
    // The user-rights module's answer: six header fields.
    static int32_t SixFields(void*, int32_t event, int32_t, void* p1, void*, void*, void*,
                             CVQStatus*) {
        if (event == 34 && p1) *static_cast<int32_t*>(p1) = 6;
        return 0;
    }
    int32_t id = 0;
    std::string pdf = (folder / "text.pdf").string();
};

TEST_F(TextTest, HeaderFieldsAreSpreadWithThePageNumberRightmost) {
    Report()["Skip"] = 0;
    Frames()[1]["Field"] = 3;  // the footer: the page number alone
    std::string header = LineWith(PrintedText(), "Silicon wafer");
    EXPECT_LT(header.find('.'), header.find("Silicon wafer"));  // the date first
    EXPECT_GT(header.find("1/1"), header.find("Silicon wafer"));
    // With user rights: six fields, the page number moved behind the file.
    ASSERT_EQ(VQRegisterEventObserver(root, &TextTest::SixFields, this, Ctx()), 0);
    (*Ctx()->m_pConfigVars)["Common"]["Temp"]["User"]["Name"] = "mrieger";
    header = LineWith(PrintedText(), "Silicon wafer");
    EXPECT_NE(header.find("mrieger"), std::string::npos) << header;
    EXPECT_NE(header.find("{data not saved - no"), std::string::npos) << header;
    EXPECT_GT(header.find("1/1"), header.find("{data not saved"));
}

// Where a header draws its fields: a text 10 units per character and 12 high
// (margin 6), the labels with their left end and flags.
class FieldRecorder final : public CVQQuietDrawer {
public:
    struct Label {
        int32_t x, y, width;
        std::u16string text;
        uint32_t flags;
    };
    std::vector<Label> labels;
    void DrawLabel(int32_t x, int32_t y, const char* text, uint32_t flags, const char*, double,
                   RECT*) override {
        const std::u16string wide = reinterpret_cast<const char16_t*>(text);
        labels.push_back({x, y, static_cast<int32_t>(wide.size()) * 10, wide, flags});
    }
    void TextExtent(const char* text, SIZE* size, uint32_t flags) override {
        const size_t n = flags & VQDL_WIDE
                             ? std::u16string(reinterpret_cast<const char16_t*>(text)).size()
                             : std::string(text).size();
        if (size) *size = {static_cast<int32_t>(n) * 10, 12};
    }
};

// The fields are spread with equal gaps from the left margin to the right
// one, the page number last; a lone field begins at the middle.
TEST_F(TextTest, HeaderFieldsLieBetweenTheMarginsWithEqualGaps) {
    const RECT rect{100, 0, 700, 40};
    const auto draw = [&](int32_t hidden) {
        Frames()[0]["Field"] = hidden;
        FieldRecorder drawer;
        DrawHeaderFooter(Ctx(), Frames()[0], 5, 8, &drawer, rect);  // sheet 6 of 8
        return drawer.labels;
    };
    for (const int32_t hidden : {0, 1, 4}) {
        const auto labels = draw(hidden);
        ASSERT_EQ(labels.size(), 2u + (hidden == 0)) << hidden;
        EXPECT_EQ(labels.front().x, rect.left + 6) << hidden;
        const auto& last = labels.back();
        EXPECT_NEAR(last.x + last.width, rect.right - 6, labels.size() - 1) << hidden;
        if (labels.size() == 3) {
            EXPECT_EQ(labels[1].x - (labels[0].x + labels[0].width),
                      labels[2].x - (labels[1].x + labels[1].width));
        }
        EXPECT_EQ(last.text == u"6/8", hidden != 4) << hidden;
        for (const auto& label : labels) {
            EXPECT_EQ(label.y, 20);
            EXPECT_EQ(label.flags, 0x808u);
        }
    }
    const auto alone = draw(3);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].x, 400);
    EXPECT_EQ(alone[0].text, u"6/8");
    EXPECT_TRUE(draw(7).empty());
    // Six fields with user rights: the page number swaps places with the file.
    ASSERT_EQ(VQRegisterEventObserver(root, &TextTest::SixFields, this, Ctx()), 0);
    (*Ctx()->m_pConfigVars)["Common"]["Temp"]["User"]["Name"] = "mrieger";
    const auto six = draw(0);
    ASSERT_EQ(six.size(), 6u);
    EXPECT_EQ(six[2].text, u"{data not saved - no file path}");
    EXPECT_EQ(six[3].text, u"mrieger");
    EXPECT_EQ(six[5].text, u"6/8");
    // Without a current data the title is empty and the file says so.
    Data()["ActData"] = -1;
    Ctx()->m_nCurrData = 0;
    const auto none = draw(0);
    ASSERT_EQ(none.size(), 6u);
    EXPECT_EQ(none[1].text, u"");
    EXPECT_EQ(none[2].text, u"{data not saved - no file path}");
}

// What each of the six fields says: the local date and time without seconds,
// the title, the user (the wide name when no narrow one is kept), the
// current user level, the file and the page numbers.
TEST_F(TextTest, HeaderFieldTextsWithUserRights) {
    ASSERT_EQ(VQRegisterEventObserver(root, &TextTest::SixFields, this, Ctx()), 0);
    Data()["Datas"][id]["File"] = u"/data/wafer\u00e9.kes";
    const CVQVar user = (*Ctx()->m_pConfigVars)["Common"]["Temp"]["User"];
    const struct {
        const char* what;
        const char* narrow;
        const char16_t* wide;
        int32_t level;
        std::u16string name, levelName;
    } cases[] = {
        {"a narrow name", "mrieger", nullptr, 1, u"mrieger", u"Expert"},
        {"a wide name only", nullptr, u"\u0141ukasz", 3, u"\u0141ukasz", u"Operator (basic)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        user.Remove(1);
        if (c.narrow) user["Name"] = c.narrow;
        if (c.wide) user["Name"] = c.wide;
        user["Level"] = c.level;
        FieldRecorder drawer;
        DrawHeaderFooter(Ctx(), Frames()[0], 2, 4, &drawer, RECT{0, 0, 900, 30});
        ASSERT_EQ(drawer.labels.size(), 6u);
        std::vector<std::u16string> texts;
        for (const auto& label : drawer.labels) texts.push_back(label.text);
        const std::string date = kestrola::os::utf16ToUtf8(texts[0]);
        EXPECT_THAT(date, ::testing::MatchesRegex(R"([0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9]{2}:[0-9]{2})"));
        EXPECT_EQ(std::vector<std::u16string>(texts.begin() + 1, texts.end()),
                  (std::vector<std::u16string>{u"Silicon wafer", u"/data/wafer\u00e9.kes", c.name,
                                               c.levelName, u"3/4"}));
    }
}

// The third report of a batch of four, each of two pages: its sheets are
// numbered 5/8 and 6/8.
TEST_F(TextTest, APageNumberCountsTheSheetsOfTheWholeBatch) {
    Report()["Skip"] = 0;
    Report()["SizePage"] = 2;
    Frames()[0]["Field"] = 3;  // the header: the page number alone
    Frames()[1]["Field"] = 7;  // the footer: nothing
    CVQParList params("Offset", int32_t{2}, "Full", int32_t{4});
    ASSERT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("Print")), &params, Ctx()), 0);
    const std::string text = Shell("pdftotext -layout '" + pdf + "' -");
    const size_t first = text.find("5/8"), second = text.find("6/8");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_NE(text.find('\f', first), std::string::npos) << "one number a sheet";
    EXPECT_LT(text.find('\f', first), second) << text;
}

TEST_F(TextTest, AHiddenDateLeavesTheTitleFirstAndADerivedDataShowsItsParentsFile) {
    Report()["Skip"] = 0;
    Frames()[1]["Field"] = 1;  // the footer: title, then the page number
    Frames()[0]["Field"] = 7;  // the header: nothing offered is left
    std::string text = PrintedText();
    std::string footer = LineWith(text, "Silicon wafer");
    EXPECT_EQ(footer.find('.'), std::string::npos) << footer;  // no date
    EXPECT_GT(footer.find("1/1"), footer.find("Silicon wafer")) << footer;
    EXPECT_EQ(text.find("Silicon wafer", text.find("Silicon wafer") + 1), std::string::npos)
        << text;  // the hidden header drew nothing

    // With user rights, a data never saved that was derived from a saved one.
    ASSERT_EQ(VQRegisterEventObserver(root, &TextTest::SixFields, this, Ctx()), 0);
    Data()["Datas"][4200] = 0;
    Data()["Datas"][4200]["File"] = u"/data/run7.kes";
    Data()["Datas"][id]["Parent"] = 4200;
    Frames()[1]["Field"] = 0;
    Frames()[0]["Field"] = 0;
    text = PrintedText();
    footer = LineWith(text, "run7.kes");
    EXPECT_EQ(text.find("{data not saved"), std::string::npos) << text;
    EXPECT_GT(footer.find("1/1"), footer.find("run7.kes")) << footer;
}

TEST_F(TextTest, ParameterTableShowsLabelsAndValuesByType) {
    const CVQVar tables = Data()["Datas"][id]["Tables"];
    tables["Acq"]["Expo"]["Name"] = "Exposure";
    tables["Acq"]["Expo"]["Value"] = 2.5;
    tables["Acq"]["Accum"]["Value"] = 12;
    tables["Custom"]["Laser"]["Value"] = "532 nm";
    Report()["Names"]["Accum"] = u"Count";
    Report()["Use"]["Title"] = 0;  // unticked: the next shown entry takes its cells
    AddFrame(VQI_FRAME_PARAMS, 0.05, 0.1, 0.95, 0.6);
    const std::string text = PrintedText();
    EXPECT_EQ(text.find("Title"), std::string::npos);
    EXPECT_NE(LineWith(text, "Exposure").find("2.5"), std::string::npos) << text;
    EXPECT_NE(LineWith(text, "Count").find("12"), std::string::npos) << text;
    // An entry of the custom table without a label of its own keeps the standard one.
    EXPECT_NE(LineWith(text, "Laser").find("532 nm"), std::string::npos) << text;
}

// A text longer than its frame is broken into lines between words, and what
// lies below the frame less its margin is cut off: no ink outside that
// rectangle, ink down to its last line. (The printed file keeps every glyph,
// so the cut is looked at on a picture.)
TEST_F(TextTest, TextFramesWrapAtWordsAndCutWhatDoesNotFit) {
    const std::u16string words =
        u"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi "
        u"omicron pi rho sigma tau upsilon phi chi psi omega";
    std::u16string text;
    for (int32_t i = 0; i < 4; ++i) text += words + u" ";
    const CVQVar frame = AddFrame(VQI_FRAME_TEXT, 0.1, 0.1, 0.4, 0.2);
    frame["Text"] = text.c_str();

    std::istringstream printed(PrintedText());
    std::set<std::string> known;
    std::istringstream all(kestrola::os::utf16ToUtf8(words));
    for (std::string word; all >> word;) known.insert(word);
    int32_t lines = 0;
    for (std::string line; std::getline(printed, line);) {
        std::istringstream tokens(line);
        std::string first;
        if (!(tokens >> first)) continue;
        ++lines;
        EXPECT_TRUE(known.count(first)) << line;
        for (std::string word; tokens >> word;) EXPECT_TRUE(known.count(word)) << line;
    }
    EXPECT_GT(lines, 4);

    Picture picture(400, 300);
    IVQDrawer* drawer = RequestDrawer(Ctx(), picture.dc, 0);
    ASSERT_NE(drawer, nullptr);
    const RECT rect{40, 40, 240, 120};
    DrawTextFrame(frame, drawer, Ctx(), rect);
    CVQVar noColour, noFont;
    void* saved = nullptr;
    const HGDIOBJ made =
        drawer->SelectStyle(&noColour, &noFont, kDefaultInk, 0, 0, VQST_FONT, &saved);
    const int32_t inset = HeightOfA(drawer) / 2;
    drawer->RestoreStyle(VQST_FONT, made, saved);
    ASSERT_GT(inset, 0);
    int32_t top = 300, bottom = -1, left = 400, right = -1;
    for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 400; ++x)
            if ((ui::GetPixel(picture.dc, x, y) & 0xFFFFFF) != 0xFFFFFF) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(bottom, 0) << "nothing drawn";
    EXPECT_GE(top, rect.top + inset);
    EXPECT_GE(left, rect.left + inset);
    EXPECT_LT(right, rect.right - inset);
    EXPECT_LT(bottom, rect.bottom - inset);
    EXPECT_GE(bottom, rect.bottom - 3 * inset) << "the lines go on to the frame's lower margin";
}

// The text is shown as typed: an ampersand is a character, not a mark.
TEST_F(TextTest, ATextFrameShowsItsAmpersands) {
    AddFrame(VQI_FRAME_TEXT, 0.1, 0.3, 0.9, 0.5)["Text"] = u"R&D sample && Raman";
    Report()["Skip"] = 0;
    Data()["Datas"][id]["Title"] = u"Wafer A&B";
    const std::string text = PrintedText();
    EXPECT_NE(text.find("R&D sample && Raman"), std::string::npos) << text;
    EXPECT_NE(text.find("Wafer A&B"), std::string::npos) << text;  // header fields too
}

}  // namespace
}  // namespace reporttest
