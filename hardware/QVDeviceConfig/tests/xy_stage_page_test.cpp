// The XY-stage page against a plate database of its own: the plate types it
// offers and the one it opens with, what a plate type shows, the checks of
// "Add >>", and what Next sends to the stage.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware/QVDeviceConfig/pages/accessory_pages.h"
#include "hardware/QVDeviceConfig/tests/database_fixture.h"
#include "hardware/QVDeviceConfig/tests/fake_device.h"

namespace {

namespace com = kestrola::com;
using namespace QVSYSTEMLIBLib;
using wizard_testing::FakeXYStage;
using Page = CXYStageInfoPage;

// The stylesheet every test uses: the stages and the plates by token and name.
constexpr const char* kStylesheet =
    R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><html>
    <p><h2>stages</h2><xsl:for-each select="//stage">
      <b><xsl:value-of select="token"/></b><i><xsl:value-of select="sname"/></i></xsl:for-each></p>
    <p><h2>plates</h2><xsl:for-each select="//plate">
      <b><xsl:value-of select="token"/></b><i><xsl:value-of select="pname"/></i></xsl:for-each></p>
  </html></xsl:template></xsl:stylesheet>)";

std::string Plate(int token, const std::string& name, int columns = 12, int rows = 8) {
    return "<plate><token>" + std::to_string(token) + "</token><pname>" + name +
           "</pname><positions><x>" + std::to_string(columns) + "</x><y>" + std::to_string(rows) +
           "</y></positions><origin><x>0.5</x><y>0.25</y></origin><size><x>0.3</x><y>0.35</y>"
           "</size></plate>";
}

std::string Stage(int token, const std::string& name, int calibration, int steps,
                  const std::string& homeX, const std::string& homeY) {
    return "<stage><token>" + std::to_string(token) + "</token><sname>" + name +
           "</sname><calibration>" + std::to_string(calibration) +
           "</calibration><steps_per_inch>" + std::to_string(steps) +
           "</steps_per_inch><speed><min>1</min><max>2</max><ramp_time>3" +
           "</ramp_time></speed><dev_num><x>1</x><y>2</y></dev_num><home><x>" + homeX + "</x><y>" +
           homeY + "</y></home></stage>";
}

class XYStagePageTest : public ::testing::Test, public DatabaseFixture {
protected:
    using DatabaseFixture::Warnings;
    void SetUp() override {
        wizard_testing::FakeRecords().clear();
        Database(
            Stage(4, "Second", 9, 100, "1", "1") + Stage(2, "Lowest", 3, 25400, "0.75", "-1.5"),
            Plate(5, "Custom", 1, 1) + Plate(2, "384 Well") + Plate(9, "96 Well") +
                Plate(3, "x96 Well"));
    }
    void Database(const std::string& stages, const std::string& plates) {
        Write("Accessories/xy stage/xydb.xml",
              "<xydb><stages>" + stages + "</stages><plates>" + plates + "</plates></xydb>");
        Write("Accessories/xy stage/xydb.xsl", kStylesheet);
    }
    std::vector<std::u16string> Entries(const Page& page) const {
        std::vector<std::u16string> names;
        for (const QVListEntry& entry : page.Control(Page::kPlateType).entries)
            names.push_back(entry.text);
        return names;
    }
    void AddPlate(Page& page, const char16_t* name, const char16_t* rows = u"8",
                  const char16_t* columns = u"12") {
        page.SetText(Page::kPlateName, name);
        page.SetText(Page::kRows, rows);
        page.SetText(Page::kColumns, columns);
        page.Click(Page::kAdd);
    }
    std::vector<std::u16string> Warnings(size_t from) const {
        std::vector<std::u16string> texts;
        const auto asked = QVHeadlessErrorPrompt().Asked();
        for (size_t i = from; i < asked.size(); ++i) texts.push_back(asked[i].text);
        return texts;
    }
    com::ComPtr<FakeXYStage> stage = com::makeObject<FakeXYStage>();
};

// Plate types are offered by ascending token up to one that is not above 0;
// the page opens with the first whose name begins with "96", or the first.
TEST_F(XYStagePageTest, PlateTypesAreOfferedByTokenAndTheFirst96PlateIsShown) {
    const struct {
        const char* what;
        std::string plates;
        std::vector<std::u16string> offered;
        std::u16string shown;
    } cases[] = {
        {"a 96 plate",
         Plate(5, "Custom") + Plate(2, "384 Well") + Plate(9, "96 Well") + Plate(3, "x96"),
         {u"384 Well", u"x96", u"Custom", u"96 Well"},
         u"96 Well"},
        {"none begins with 96",
         Plate(7, "Slide") + Plate(4, "Dish 96"),
         {u"Dish 96", u"Slide"},
         u"Dish 96"},
        {"a token of 0", Plate(0, "Zero") + Plate(1, "96 Well"), {}, u""},
        {"a negative token", Plate(-3, "Below") + Plate(1, "96 Well"), {}, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Database(Stage(1, "S", 1, 1, "0", "0"), c.plates);
        Page page(stage.get());
        page.OnInitDialog();
        EXPECT_EQ(Entries(page), c.offered);
        EXPECT_EQ(page.SelectedText(Page::kPlateType), c.shown);
        EXPECT_EQ(page.GetText(Page::kPlateName), c.shown);
    }
}

// A plate type shows its record; only the custom one can change the name,
// counts and size; the origin can always be changed.
TEST_F(XYStagePageTest, APlateTypeShowsItsRecordAndOnlyCustomUnlocksItsShape) {
    qv_device::SetConfig(stage.get(), qvDevConfigDisplayName, com::Variant(u"Stored Stage"));
    Page page(stage.get());
    page.OnInitDialog();
    EXPECT_EQ(page.GetText(Page::kStageName), u"Stored Stage");
    const struct {
        const char16_t* type;
        bool custom;
        const char16_t *columns, *rows;
    } cases[] = {{u"96 Well", false, u"12", u"8"},
                 {u"Custom", true, u"1", u"1"},
                 {u"x96 Well", false, u"12", u"8"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(c.type));
        ASSERT_TRUE(page.ChooseText(Page::kPlateType, c.type));
        EXPECT_EQ(page.GetText(Page::kPlateName), c.type);
        EXPECT_EQ(page.GetText(Page::kColumns), c.columns);
        EXPECT_EQ(page.GetText(Page::kRows), c.rows);
        EXPECT_EQ(page.GetText(Page::kOriginX), u"0.5");
        EXPECT_EQ(page.GetText(Page::kOriginY), u"0.25");
        EXPECT_EQ(page.GetText(Page::kSizeX), u"0.3");
        EXPECT_EQ(page.GetText(Page::kSizeY), u"0.35");
        for (int32_t id :
             {Page::kPlateName, Page::kRows, Page::kColumns, Page::kSizeX, Page::kSizeY})
            EXPECT_EQ(page.IsEnabled(id), c.custom) << id;
        EXPECT_TRUE(page.IsEnabled(Page::kOriginX));
        EXPECT_TRUE(page.IsEnabled(Page::kOriginY));
    }
    // Leaving the stage name stores it as the display name at once.
    page.Type(Page::kStageName, u"Plate Stage");
    page.Leave(Page::kStageName);
    EXPECT_EQ(stage->Record()->calls.back(),
              u"Set " + QVDecimal(qvDevConfigDisplayName) + u" Plate Stage");
}

// A database that cannot be read is said; the page then shows no plate, with
// counts of 0, which "Add >>" refuses as such.
TEST_F(XYStagePageTest, AnUnreadableDatabaseIsSaidAndLeavesZeroCountsThatAreRefused) {
    Write("Accessories/xy stage/xydb.xml", "<xydb><plates><plate><token>1</token></plates>");
    Page page(stage.get());
    const size_t before = Warnings();
    page.OnInitDialog();
    const auto said = Warnings(before);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(u"xydb.xml"), std::u16string::npos)
        << kestrola::os::utf16ToUtf8(said[0]);
    EXPECT_EQ(page.GetCount(Page::kPlateType), 0);
    for (int32_t id :
         {Page::kRows, Page::kColumns, Page::kOriginX, Page::kOriginY, Page::kSizeX, Page::kSizeY})
        EXPECT_EQ(page.GetText(id), u"0") << id;
    page.Click(Page::kAdd);
    EXPECT_EQ(Warnings(before + 1), (std::vector<std::u16string>{
                                        u"Zero (0) is an invalid Row/Column Count value.\nPlease "
                                        u"select the proper value of this plate."}));
    EXPECT_EQ(page.GetCount(Page::kPlates), 0);
}

// "Add >>" reads every field before it checks the name and the counts: a
// field that is no number is said first and adds nothing.
TEST_F(XYStagePageTest, AddReadsTheFieldsBeforeItChecksTheNameAndTheCounts) {
    const std::u16string duplicate =
        u"A Duplicate Plate Name has already been added.\nEither Remove duplicate plate or Add a "
        u"new "
        u"Custom plate.";
    const std::u16string zero =
        u"Zero (0) is an invalid Row/Column Count value.\nPlease select the proper value of this "
        u"plate.";
    const struct {
        const char* what;
        const char16_t *name, *rows, *columns;
        std::u16string said;
    } cases[] = {
        {"a duplicate and a bad count", u"PLATE a", u"8x", u"12", u"Please enter an integer."},
        {"a duplicate in other case", u"PLATE a", u"8", u"12", duplicate},
        {"a duplicate with zero rows", u"plate A", u"0", u"12", duplicate},
        {"zero rows", u"Other", u"0", u"12", zero},
        {"zero columns", u"Other", u"8", u"0", zero},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Page page(stage.get());
        page.OnInitDialog();
        AddPlate(page, u"Plate A");
        ASSERT_EQ(page.GetCount(Page::kPlates), 1);
        const size_t before = Warnings();
        AddPlate(page, c.name, c.rows, c.columns);
        EXPECT_EQ(Warnings(before), std::vector<std::u16string>{c.said});
        EXPECT_EQ(page.GetCount(Page::kPlates), 1);
    }
}

// Next sends the plates from the last to the first, numbered from 1, and the
// calibration of the stage with the lowest token under the name typed on the
// page. A field that is no number keeps the page and sends nothing.
TEST_F(XYStagePageTest, NextSendsThePlatesFromTheLastAndTheLowestStageUnderTheTypedName) {
    Page page(stage.get());
    page.OnInitDialog();
    page.SetText(Page::kStageName, u"Bench Stage");
    ASSERT_TRUE(page.ChooseText(Page::kPlateType, u"Custom"));
    AddPlate(page, u"A", u"2", u"3");
    page.SetText(Page::kOriginX, u"1.5");
    AddPlate(page, u"B", u"4", u"5");

    page.SetText(Page::kSizeY, u"wide");
    size_t before = Warnings();
    EXPECT_EQ(page.OnWizardNext(), -1);
    EXPECT_EQ(Warnings(before), std::vector<std::u16string>{u"Please enter a number."});
    EXPECT_TRUE(stage->Record()->calls.empty());

    page.SetText(Page::kSizeY, u"0.35");
    EXPECT_EQ(page.OnWizardNext(), 0);
    EXPECT_EQ(stage->Record()->calls,
              (std::vector<std::u16string>{u"SetPlateInfo B 4x5 1 at 1.5,0.25 size 0.3,0.35",
                                           u"SetPlateInfo A 2x3 2 at 0.5,0.25 size 0.3,0.35",
                                           u"SetStageInfo Bench Stage 3 25400 home 0.75,-1.5"}));

    // Without a stage in the database the plates still go.
    Database("", Plate(1, "Custom"));
    Page bare(stage.get());
    bare.OnInitDialog();
    stage->Record()->calls.clear();
    AddPlate(bare, u"C");
    EXPECT_EQ(bare.OnWizardNext(), 0);
    EXPECT_EQ(stage->Record()->calls,
              (std::vector<std::u16string>{u"SetPlateInfo C 8x12 1 at 0.5,0.25 size 0.3,0.35"}));
}

// Next with an empty list adds the plate being edited; when that is refused
// the page says no plate is chosen and moves on without sending any.
TEST_F(XYStagePageTest, NextWithNoPlateThatCanBeAddedSaysSoAndMovesOn) {
    Page page(stage.get());
    page.OnInitDialog();
    ASSERT_TRUE(page.ChooseText(Page::kPlateType, u"Custom"));
    page.SetText(Page::kRows, u"0");
    const size_t before = Warnings();
    EXPECT_EQ(page.OnWizardNext(), 0);
    EXPECT_EQ(
        Warnings(before),
        (std::vector<std::u16string>{
            u"Zero (0) is an invalid Row/Column Count value.\nPlease select the proper value of "
            u"this plate.",
            u"No plate configuration selected\nPlease select one configuration"}));
    EXPECT_EQ(QVHeadlessErrorPrompt().Asked().back().caption, u"Plate Info");
    EXPECT_TRUE(stage->Record()->calls.empty());
}

}  // namespace
