// The XY-stage database: the names through the stylesheet, checked against
// xsltproc, and the records read from the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "hardware/QVDeviceConfig/tests/database_fixture.h"
#include "hardware/QVDeviceConfig/xy_stage_database.h"

namespace {

using Pairs = std::map<int32_t, std::u16string>;

// The (token, name) pairs of each section of xsltproc's output, read apart
// from the database: "<h2>section</h2>" then "<b>token</b><i>name</i>" pairs.
std::map<std::string, Pairs> XsltprocPairs(const std::filesystem::path& xsl,
                                           const std::filesystem::path& xml) {
    // Sections are keyed by their heading text. The map stays empty when popen fails or the
    // command prints nothing, so the caller checks the section count before looking one up.
    std::map<std::string, Pairs> sections;
    const std::string command = "xsltproc '" + xsl.string() + "' '" + xml.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return sections;
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
    std::string section;
    std::optional<int32_t> token;
    // Each element <tag>text</tag> of the page, in order.
    for (size_t at = output.find('<'); at != std::string::npos; at = output.find('<', at + 1)) {
        // The scan resumes one character past each opening bracket, not past the whole element, so
        // elements nested inside a wrapper are still visited.
        const size_t close = output.find('>', at);
        if (close == std::string::npos) break;
        const std::string tag = output.substr(at + 1, close - at - 1);
        // Only bare names pass. Closing tags, the XML declaration, self-closing tags and tags with
        // attributes all hold some other character and are skipped.
        if (tag.empty() || !std::all_of(tag.begin(), tag.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
            }))
            continue;
        // Only a leaf counts: the next bracket after the text must open this element's own closing
        // tag, which is three characters longer than its name. A wrapper such as p is followed by
        // another opening tag and is passed over.
        const size_t end = output.find('<', close + 1);
        if (end == std::string::npos || output.compare(end, tag.size() + 3, "</" + tag + ">") != 0)
            continue;
        const std::string text = output.substr(close + 1, end - close - 1);
        if (tag == "h1" || tag == "h2") {
            // Dropping a pending token here keeps an unpaired value at the end of one section from
            // taking the next section's first leaf as its name.
            section = text;
            token.reset();
        } else if (!token) {
            // Tag names are not looked at from here on: leaves simply alternate between token and
            // name. With b holding 1 and i holding Custom, the first sets the token to 1 and the
            // second stores Custom under it.
            token = std::atoi(text.c_str());
        } else {
            // emplace leaves an existing key alone, so the first name for a repeated token wins,
            // as the database is expected to do.
            sections[section].emplace(*token, kestrola::os::utf8ToUtf16(text));
            token.reset();
        }
    }
    return sections;
}

// GoogleTest builds a new fixture object for each test, so db starts without anything loaded by
// another test. Within one test it is reused across loads.
class XYStageDatabaseTest : public ::testing::Test, public DatabaseFixture {
protected:
    // Switches from a test's own files to the staged install tree. It has to run before the
    // default paths are asked for, so that they are looked up under the new root.
    void UseStagedDatabase() {
        kestrola::os::resetRegistryForTests(scratch / "registry2", scratch / "manifest2");
        kestrola::os::setInstallRoot(KESTROLA_STAGE_DIR);
    }
    CXYStageDatabase db;
};

// Two independent routes over the same pair of files must agree: the database's own
// transformation, and the command-line tool read by XsltprocPairs.
TEST_F(XYStageDatabaseTest, TheStagedNamesAreThoseXsltprocGivesWithTheSameStylesheet) {
    UseStagedDatabase();
    const auto xml = CXYStageDatabase::DefaultXmlPath();
    const auto xsl = CXYStageDatabase::DefaultStylesheetPath();
    // A status of 0 means both files are well formed. A missing xmllint also gives a nonzero
    // status and fails here.
    EXPECT_EQ(
        std::system(("xmllint --noout '" + xml.string() + "' '" + xsl.string() + "'").c_str()), 0);
    ASSERT_TRUE(db.LoadFile(xml, xsl));
    const auto expected = XsltprocPairs(xsl, xml);
    // Asserted rather than expected, because at() below throws when a section is missing.
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(db.Stages(), expected.at("stages"));
    EXPECT_EQ(db.Plates(), expected.at("plates"));

    std::u16string name;
    EXPECT_EQ(db.GetFirstPlateEntry(&name), 1);
    EXPECT_EQ(name, u"Custom");
    int32_t last = 0;
    // GetNextPlateEntry takes no token, so the database holds the position and GetFirstPlateEntry
    // must be called first. The walk ends at -1, which is why the previous token is kept in last.
    for (int32_t token = 1; token != -1; token = db.GetNextPlateEntry(&name)) last = token;
    EXPECT_EQ(last, 4);
}

// Names and records come from different places: Stages() and Plates() from the stylesheet's
// output, the Find calls from the XML entries. The data makes the two disagree on purpose.
TEST_F(XYStageDatabaseTest, RecordsAreReadFromTheFirstEntryWithTheToken) {
    Write("Accessories/xy stage/xydb.xml", R"(<xydb>
      <stage><sname>No token first</sname><token>1</token></stage>
      <stage><token>1</token><sname>Stage One</sname><calibration>2x</calibration>
        <steps_per_inch>400</steps_per_inch><speed><max>900</max><min>10</min><ramp_time>5</ramp_time></speed>
        <dev_num><x>3</x><y>4</y></dev_num><home><x>1.25</x><y>-0.5</y></home><colour>red</colour></stage>
      <stage><token>1</token><sname>Duplicate</sname></stage>
      <plate><token>7</token><pname>96 Well</pname><positions><x>12</x><y>8</y></positions>
        <origin><x>0.565</x><y>0.445</y></origin><size><x>0.354</x></size></plate>
    </xydb>)");
    // All three stages are emitted under token 1, and the heading is h1 where other stylesheets
    // use h2. The second section has a heading the database does not collect.
    Write("Accessories/xy stage/xydb.xsl",
          R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
      <xsl:template match="/"><r><p><h1>stages</h1><xsl:for-each select="//stage[token]">
        <b><xsl:value-of select="token"/></b><i><xsl:value-of select="sname"/></i></xsl:for-each></p>
        <p><h1>other</h1><b>9</b><i>Ignored</i></p></r></xsl:template></xsl:stylesheet>)");
    ASSERT_TRUE(
        db.LoadFile(CXYStageDatabase::DefaultXmlPath(), CXYStageDatabase::DefaultStylesheetPath()));
    EXPECT_EQ(db.Stages(), (Pairs{{1, u"No token first"}}));  // the stylesheet's choice, first kept
    // The XML does hold plate 7, but the stylesheet emits no plates section. FindPlateInfo(7)
    // below still finds its record.
    EXPECT_TRUE(db.Plates().empty());

    const auto stage = db.FindStageInfo(1);
    ASSERT_TRUE(stage);
    // The first entry has its token after the name and is not matched. The second, which begins
    // with its token, supplies the record, and the later duplicate is ignored.
    EXPECT_EQ(stage->name, u"Stage One");
    // The text is 2x; reading stops at the first character that is not a digit.
    EXPECT_EQ(stage->calibrationType, 2);
    EXPECT_EQ(stage->stepsPerInch, 400);
    EXPECT_EQ(stage->minSpeed, 10);
    EXPECT_EQ(stage->maxSpeed, 900);
    EXPECT_EQ(stage->rampTime, 5);
    EXPECT_EQ(stage->yDeviceNumber, 4);
    EXPECT_DOUBLE_EQ(stage->homeX, 1.25);
    EXPECT_DOUBLE_EQ(stage->homeY, -0.5);
    const auto plate = db.FindPlateInfo(7);
    ASSERT_TRUE(plate);
    EXPECT_EQ(plate->columnCount, 12);
    EXPECT_EQ(plate->rowCount, 8);
    EXPECT_DOUBLE_EQ(plate->originY, 0.445);
    // The size element has an x but no y, and a missing child reads as 0.
    EXPECT_DOUBLE_EQ(plate->sizeY, 0);
    EXPECT_FALSE(db.FindPlateInfo(8));
}

// The plain integers are read as leading integers; the children of the
// structured elements by the variant conversion, 0 when they hold no number.
TEST_F(XYStageDatabaseTest, StructuredValuesGoThroughTheVariantConversion) {
    Write("Accessories/xy stage/xydb.xml", R"(<xydb>
      <stage><token>1</token><calibration> 7.6x</calibration><steps_per_inch>+25400.9</steps_per_inch>
        <speed><min> 7.6 </min><max>&amp;H10</max><ramp_time>12 ms</ramp_time></speed>
        <dev_num><x>(3)</x><y>2,000</y></dev_num><home><x>(0.5)</x><y>0.5 in</y></home></stage>
      <plate><token>2</token><positions><x>11.5</x><y>3000000000</y></positions>
        <origin><x>1e-1</x><y> .25 </y></origin><size><x>$2</x><y></y></size></plate>
    </xydb>)");
    Write("Accessories/xy stage/xydb.xsl",
          R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
      <xsl:template match="/"><p><h1>stages</h1><b>1</b><i>S</i></p></xsl:template></xsl:stylesheet>)");
    ASSERT_TRUE(
        db.LoadFile(CXYStageDatabase::DefaultXmlPath(), CXYStageDatabase::DefaultStylesheetPath()));
    const auto stage = db.FindStageInfo(1);
    ASSERT_TRUE(stage);
    // The text 7.6x is cut at the point and gives 7, while the minimum speed, 7.6 as well, goes
    // through the conversion and is rounded to 8.
    EXPECT_EQ(stage->calibrationType, 7);
    EXPECT_EQ(stage->stepsPerInch, 25400);
    EXPECT_EQ(stage->minSpeed, 8);
    // After XML unescaping the text is &H10, a hexadecimal literal, hence 16.
    EXPECT_EQ(stage->maxSpeed, 16);
    // Trailing text makes the whole value no number: 12 ms gives 0, not 12.
    EXPECT_EQ(stage->rampTime, 0);
    // Parentheses mean a negative amount, so (3) becomes -3. The comma in the y value is a
    // thousands separator, giving 2000.
    EXPECT_EQ(stage->xDeviceNumber, -3);
    EXPECT_EQ(stage->yDeviceNumber, 2000);
    EXPECT_DOUBLE_EQ(stage->homeX, -0.5);
    EXPECT_DOUBLE_EQ(stage->homeY, 0);
    const auto plate = db.FindPlateInfo(2);
    ASSERT_TRUE(plate);
    EXPECT_EQ(plate->columnCount, 12);  // halves round to even
    EXPECT_EQ(plate->rowCount, 0);      // beyond 32 bits
    EXPECT_DOUBLE_EQ(plate->originX, 0.1);
    EXPECT_DOUBLE_EQ(plate->originY, 0.25);
    EXPECT_DOUBLE_EQ(plate->sizeX, 2);
    EXPECT_DOUBLE_EQ(plate->sizeY, 0);
}

// Each load has one bad half. First the stage element is never closed while the stylesheet is
// valid; then the XML is well formed but the other file's root is not a stylesheet.
TEST_F(XYStageDatabaseTest, ADamagedFileOrStylesheetLeavesTheDatabaseEmpty) {
    Write("Accessories/xy stage/xydb.xml", "<xydb><stage><token>1</token></xydb>");
    Write("Accessories/xy stage/xydb.xsl",
          "<xsl:stylesheet version=\"1.0\" "
          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>");
    EXPECT_FALSE(
        db.LoadFile(CXYStageDatabase::DefaultXmlPath(), CXYStageDatabase::DefaultStylesheetPath()));
    Write("Accessories/xy stage/xydb.xml", "<xydb/>");
    Write("Accessories/xy stage/xydb.xsl", "<not-a-stylesheet/>");
    EXPECT_FALSE(
        db.LoadFile(CXYStageDatabase::DefaultXmlPath(), CXYStageDatabase::DefaultStylesheetPath()));
    EXPECT_TRUE(db.Stages().empty());
    std::u16string name = u"kept";
    // With nothing to list the call returns -1 and leaves the caller's string as it was.
    EXPECT_EQ(db.GetFirstStageEntry(&name), -1);
    EXPECT_EQ(name, u"kept");
}

// A stylesheet is a program: it may read the database's own folder, and
// nothing else. It writes no file, makes no folder, reaches no network.
TEST_F(XYStageDatabaseTest, XyStageStylesheetRunsWithLibxsltDefaults) {
    const std::filesystem::path outside = scratch / "outside";
    kestrola::testing::ScratchFolder::write(outside / "secret.xml", "<s>SECRET</s>");
    Write("Accessories/xy stage/xydb.xml",
          "<xydb><stage><token>1</token><sname>One</sname></stage></xydb>");
    Write("Accessories/xy stage/names.xml", "<n>Inside</n>");
    // Wraps a body in a stylesheet that also emits a valid stages section, so when a load is
    // refused the cause is the body and not a lack of output.
    auto sheet = [](const std::string& body) {
        return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
               ">"
               "<xsl:template match=\"/\"><r>" +
               body +
               "<p><h1>stages</h1><b>1</b><i>One</i></p></r>"
               "</xsl:template></xsl:stylesheet>";
    };
    const std::string secret = (outside / "secret.xml").string();
    // The first two bodies try to write, the second of them into a folder that does not exist yet.
    // The others put what they read into the name of stage 2, where it would show up in Stages().
    const struct {
        const char* what;
        std::string body;
    } refused[] = {
        {"xsl:document",
         "<xsl:document href=\"" + (outside / "written.txt").string() + "\">x</xsl:document>"},
        {"folder", "<xsl:document href=\"" + (outside / "made" / "deep.txt").string() +
                       "\">x</xsl:document>"},
        {"absolute read", "<p><h1>stages</h1><b>2</b><i><xsl:value-of select=\"document('" +
                              secret + "')\"/></i></p>"},
        {"file URI read", "<p><h1>stages</h1><b>2</b><i><xsl:value-of select=\"document('file://" +
                              secret + "')\"/></i></p>"},
        {"climbing read",
         "<p><h1>stages</h1><b>2</b><i><xsl:value-of "
         "select=\"document('../../../../../outside/secret.xml')\"/></i></p>"},
        {"network read",
         "<p><h1>stages</h1><b>2</b><i><xsl:value-of "
         "select=\"document('http://127.0.0.1:9/x.xml')\"/></i></p>"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        Write("Accessories/xy stage/xydb.xsl", sheet(c.body));
        // One refused access must fail the whole load, even though the rest of the page is usable.
        EXPECT_FALSE(db.LoadFile(CXYStageDatabase::DefaultXmlPath(),
                                 CXYStageDatabase::DefaultStylesheetPath()));
        for (const auto& [token, name] : db.Stages()) EXPECT_NE(name, u"SECRET");
        // The folder holds only secret.xml at this point, so any other entry was made by the
        // stylesheet. It is removed so that the next case is not blamed for it.
        for (const auto& entry : std::filesystem::directory_iterator(outside)) {
            if (entry.path().filename() == "secret.xml") continue;
            ADD_FAILURE() << "written: " << entry.path();
            std::filesystem::remove_all(entry.path());
        }
    }
    // xsl:include is read while the stylesheet is parsed, under the same rule.
    kestrola::testing::ScratchFolder::write(
        outside / "inc.xsl",
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:template match=\"/\"><r><p><h1>stages</h1><b>1</b><i>SECRET</i></p></r>"
        "</xsl:template></xsl:stylesheet>");
    // The included stylesheet is valid and would name stage 1 SECRET, so its location is the only
    // reason for refusal.
    Write("Accessories/xy stage/xydb.xsl",
          "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
          "<xsl:include href=\"" +
              (outside / "inc.xsl").string() + "\"/></xsl:stylesheet>");
    EXPECT_FALSE(
        db.LoadFile(CXYStageDatabase::DefaultXmlPath(), CXYStageDatabase::DefaultStylesheetPath()));
    EXPECT_TRUE(db.Stages().empty());
    // A document of its own folder reaches outside through no entity.
    kestrola::testing::ScratchFolder::write(outside / "secret.txt", "SECRET");
    // The document itself lies in the permitted folder; only the entity it declares points
    // outside.
    Write("Accessories/xy stage/entity.xml", "<!DOCTYPE n [<!ENTITY s SYSTEM \"" +
                                                 (outside / "secret.txt").string() +
                                                 "\">]><n>&s;</n>");
    Write("Accessories/xy stage/xydb.xsl", sheet("<p><h1>plates</h1><b>4</b><i><xsl:value-of "
                                                 "select=\"document('entity.xml')\"/></i></p>"));
    // The result is left unchecked: the load may fail or may succeed without the entity's text.
    // What matters is that the text does not appear as a plate name.
    db.LoadFile(CXYStageDatabase::DefaultXmlPath(), CXYStageDatabase::DefaultStylesheetPath());
    for (const auto& [token, name] : db.Plates()) EXPECT_NE(name, u"SECRET");
    // Its own folder stays readable.
    Write("Accessories/xy stage/xydb.xsl", sheet("<p><h1>plates</h1><b>3</b><i><xsl:value-of "
                                                 "select=\"document('names.xml')\"/></i></p>"));
    // The counterpart to the refusals: document() still works for a neighbouring file, and the
    // same db object loads normally after the failed attempts.
    ASSERT_TRUE(
        db.LoadFile(CXYStageDatabase::DefaultXmlPath(), CXYStageDatabase::DefaultStylesheetPath()));
    EXPECT_EQ(db.Plates(), (Pairs{{3, u"Inside"}}));
}

}  // namespace
