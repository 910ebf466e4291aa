// The tree written as XML (checked with xmllint) and read back.
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "hardware/QVConfigBrowserComponent/tests/browser_fixture.h"
#include "hardware/QVConfigBrowserComponent/xml_names.h"

namespace kestrola::browser::testing {
namespace {

// The text without the white space between one element's ">" and the next "<".
std::string WithoutLayout(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] != '>') continue;
        size_t next = i + 1;
        while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next]))) ++next;
        if (next < text.size() && text[next] == '<') i = next - 1;
    }
    return out;
}

std::string WithoutTrailingSpace(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

}  // namespace
namespace {

bool wellFormed(const fs::path& file) {
    return std::system(("xmllint --noout '" + file.string() + "' 2>/dev/null").c_str()) == 0;
}

TEST(XmlNamesTest, EveryNameBecomesAnXmlNameAndComesBack) {
    struct Case {
        std::u16string name, escaped;
    };
    for (const Case& c : {
             Case{u"2ndStage", u"XMLnum_2ndStage"},
             Case{u"A B+C", u"A_XMLw_B_XMLplus_C"},
             Case{u"+", u"XMLnum__XMLplus_"},
             Case{u"Zone#1 \u00B5", u"Zone_XMLx23_1_XMLw__XMLxB5_"},
             Case{u"a:b(c)&d/e", u"a_XMLx3A_b_XMLx28_c_XMLx29__XMLx26_d_XMLx2F_e"},
             Case{u"", u"XMLnum_"},
             Case{u"Plain.Name-1", u"Plain.Name-1"},
         }) {
        EXPECT_EQ(EscapeXmlName(c.name), c.escaped) << os::utf16ToUtf8(c.name);
        EXPECT_EQ(UnescapeXmlName(c.escaped), c.name) << os::utf16ToUtf8(c.name);
    }
    // Another writer's name that merely contains the mark loses seven characters.
    EXPECT_EQ(UnescapeXmlName(u"abcXMLnum_def"), u"um_def");
}

// A name holding the text of an escape (after a '_' of its own or of an
// escape before it) read back as that escape: the export changed the name.
TEST(XmlNamesTest, ANameHoldingTheTextOfAnEscapeComesBackChanged) {
    const std::u16string changed[] = {
        u"a_XMLw_b",   u"_XMLplus_",     u"x_XMLx41_y",     u"_XMLx2:F_", u"\u20ACXMLw_",
        u"q XMLplus_", u"abcXMLnum_def", u"XMLnum_",        u"7XMLnum_",  u"_XMLx1F2F_XMLx10000_",
        u":XMLw:lx",   u"XMLnum:",       u"\u0370xXMLnum+",
    };
    for (const std::u16string& name : changed)
        EXPECT_EQ(UnescapeXmlName(EscapeXmlName(name)), name)
            << os::utf16ToUtf8(name) << " -> " << os::utf16ToUtf8(EscapeXmlName(name));
    // Names that came back before are written as before.
    const std::u16string kept[] = {u"_XMLfoo", u"XMLFile", u"a_XMLxyz", u"XMLx41_"};
    for (const std::u16string& name : kept) EXPECT_EQ(EscapeXmlName(name), name);
}

// Letters the XML reader takes in names but libxml2's name check on writing
// refuses (the older classes): the key and its values went missing from the
// export. Letters both take are still written as they are.
TEST_F(BrowserTest, ExportDropsKeysWhoseNamesHoldNewerXmlLetters) {
    Seed();
    const std::u16string newer[] = {u"\u0370", u"\u2070x", u"a\U00010000", u"\U000CD800"};
    for (const std::u16string& name : newer)
        setText(u"\\Components\\Monos\\Mono1\\" + name, name + u"v", u"kept");
    setText(u"\\Components\\Monos\\Mono1\\caf\u00E9", u"na\u00EFve", u"kept");
    CQVBrowser browser;
    browser.Load();
    const fs::path file = scratch_ / "tree.xml";
    ASSERT_TRUE(browser.WriteToFile(file));
    EXPECT_TRUE(wellFormed(file));
    EXPECT_NE(readText(file).find("<caf\xC3\xA9 na\xC3\xAFve=\"kept\""), std::string::npos);
    CQVBrowser imported;
    ASSERT_TRUE(imported.LoadFromFile(file));
    CQVBrowserNode* mono = imported.Root()->FindNode(u"Mono1");
    ASSERT_NE(mono, nullptr);
    for (const std::u16string& name : newer) {
        CQVBrowserNode* key = mono->FindNode(name);
        ASSERT_NE(key, nullptr) << os::utf16ToUtf8(name);
        EXPECT_EQ(key->PeekExactText(name + u"v"), u"kept") << os::utf16ToUtf8(name);
    }
}

TEST_F(BrowserTest, TheWrittenTreeIsWellFormedAndReadsBackWithItsNames) {
    Seed();
    setText(u"\\Components\\Monos\\Mono1\\2ndStage", u"szName", u"second");
    setText(u"\\Components\\Monos\\Mono1\\A B+C", u"szName", u"plus");
    setText(u"\\Components\\Monos\\Mono1\\Zone#1 \u00B5", u"Gain & <Offset>", u"\"quoted\" & <b>");
    CQVBrowser browser;
    browser.Load();
    const fs::path file = scratch_ / "tree.xml";
    ASSERT_TRUE(browser.WriteToFile(file));
    EXPECT_TRUE(wellFormed(file));
    const std::string text = readText(file);
    EXPECT_NE(text.find("<TarvekUlmen>"), std::string::npos);
    EXPECT_NE(text.find("<XMLnum_2ndStage "), std::string::npos);
    EXPECT_NE(text.find("<A_XMLw_B_XMLplus_C "), std::string::npos);

    CQVBrowser imported;
    ASSERT_TRUE(imported.LoadFromFile(file));
    CQVBrowserNode* mono = imported.Root()->FindNode(u"Mono1");
    ASSERT_NE(mono, nullptr);
    std::vector<std::u16string> children;
    for (const auto& child : mono->Children()) children.push_back(child->Name());
    EXPECT_EQ(children, (std::vector<std::u16string>{u"2ndStage", u"A B+C", u"Zone#1 \u00B5"}));
    EXPECT_EQ(mono->Children()[2]->ValueText(u"Gain & <Offset>"), u"\"quoted\" & <b>");
}

TEST_F(BrowserTest, AfterLoadFromFileTheEnumerationsAnswerAsAfterLoad) {
    Seed();
    CQVBrowser browser;
    browser.Load();
    const fs::path file = scratch_ / "tree.xml";
    ASSERT_TRUE(browser.WriteToFile(file));
    CQVBrowser imported;
    ASSERT_TRUE(imported.LoadFromFile(file));
    using Filter = CQVBrowser::DeviceFilter;
    auto devices = [](CQVBrowser& b) {
        return walk(b.GetFirstDevice(), [&] { return b.GetNextDevice(); });
    };
    auto configs = [](CQVBrowser& b) {
        return walk(b.GetFirstConfig(), [&] { return b.GetNextConfig(); });
    };
    auto detectors = [](CQVBrowser& b) {
        return walk(b.GetFirstFiltered(Filter::detector), [&] { return b.GetNextFiltered(Filter::detector); });
    };
    auto inConfig = [](CQVBrowser& b) {
        return walk(b.GetFirstDeviceByConfig(u"Config3By3"),
                    [&] { return b.GetNextDeviceByConfig(u"Config3By3"); });
    };
    EXPECT_EQ(devices(imported), devices(browser));
    EXPECT_EQ(devices(imported).size(), 11u);
    EXPECT_EQ(configs(imported), configs(browser));
    EXPECT_EQ(detectors(imported), detectors(browser));
    EXPECT_EQ(inConfig(imported), inConfig(browser));
    // Every imported value is text.
    com::Variant value;
    setNumber(u"\\Components\\Detectors\\SCD1", u"Count", 7);
    browser.Load();
    ASSERT_TRUE(browser.WriteToFile(file));
    ASSERT_TRUE(imported.LoadFromFile(file));
    EXPECT_EQ(imported.GetFirstDevValue(u"SCD1", &value), u"Count");
    EXPECT_EQ(value.vt, VT_BSTR);
}

TEST_F(BrowserTest, TheImportSurvivesDeclarationsCommentsAndTextAndKeepsTheTreeOnAFailure) {
    const fs::path file = scratch_ / "other.xml";
    kestrola::testing::ScratchFolder::write(
        file,
        "<?xml version=\"1.0\"?>\n<!-- written by hand -->\n<Anything>\n  text before\n"
        "  <Root szPellwinRootDir=\"/opt/qv\"><!-- c --><Components>some text<Monos>"
        "<Mono7 szUniqueId=\"Mono7\" szName=\"Seven\"/></Monos></Components></Root>"
        "<Ignored/></Anything>\n");
    CQVBrowser browser;
    ASSERT_TRUE(browser.LoadFromFile(file));
    EXPECT_EQ(browser.Root()->Name(), u"QVConfigBrowser");
    EXPECT_EQ(browser.Root()->ValueText(u"szPellwinRootDir"), u"/opt/qv");
    EXPECT_EQ(browser.GetFirstFiltered(CQVBrowser::DeviceFilter::mono), (NameAndId{u"Seven", u"Mono7"}));

    kestrola::testing::ScratchFolder::write(scratch_ / "broken.xml", "<Anything><Root>");
    EXPECT_FALSE(browser.LoadFromFile(scratch_ / "broken.xml"));
    EXPECT_FALSE(browser.LoadFromFile(scratch_ / "missing.xml"));
    EXPECT_EQ(browser.GetFirstFiltered(CQVBrowser::DeviceFilter::mono).id, u"Mono7");

    // A document element without children: the root alone.
    kestrola::testing::ScratchFolder::write(scratch_ / "empty.xml", "<TarvekUlmen/>");
    ASSERT_TRUE(browser.LoadFromFile(scratch_ / "empty.xml"));
    EXPECT_EQ(browser.Root()->ChildCount(), 0u);
    EXPECT_EQ(browser.GetFirstDevice(), NameAndId{});
}

// The unnamed default value sorts first and ends the value loop: its key is
// written without attributes, its sub-tree and its siblings as they are. A
// file that cannot be saved is answered as a failure.
TEST_F(BrowserTest, AnUnnamedDefaultValueLeavesItsElementWithoutAttributes) {
    Seed();
    setText(u"\\Components\\Monos\\Mono1\\Shut", u"", u"default");
    setText(u"\\Components\\Monos\\Mono1\\Shut", u"szName", u"hidden");
    setText(u"\\Components\\Monos\\Mono1\\Shut\\Inner", u"szName", u"inner");
    setText(u"\\Components\\Monos\\Mono1\\Open", u"szName", u"shown");
    CQVBrowser browser;
    browser.Load();
    const fs::path file = scratch_ / "tree.xml";
    ASSERT_TRUE(browser.WriteToFile(file));
    EXPECT_TRUE(wellFormed(file));
    // The layout without the indentation between the elements.
    const std::string text = WithoutLayout(readText(file));
    EXPECT_NE(text.find("<TarvekUlmen><QVConfigBrowser"), std::string::npos);
    EXPECT_NE(text.find("<Shut><Inner szName=\"inner\"/></Shut>"), std::string::npos);
    EXPECT_NE(text.find("<Open szName=\"shown\"/>"), std::string::npos);
    EXPECT_EQ(text.find("hidden"), std::string::npos);

    CQVBrowser imported;
    ASSERT_TRUE(imported.LoadFromFile(file));
    CQVBrowserNode* shut = imported.Root()->FindNode(u"Shut");
    ASSERT_NE(shut, nullptr);
    com::Variant value;
    EXPECT_EQ(shut->GetFirstValue(&value), u"");
    ASSERT_EQ(shut->ChildCount(), 1u);
    EXPECT_EQ(shut->Children()[0]->ValueText(u"szName"), u"inner");

    EXPECT_FALSE(browser.WriteToFile(scratch_ / "no such folder" / "tree.xml"));
    EXPECT_FALSE(fs::exists(scratch_ / "no such folder"));
}

// XML 1.0 cannot carry control characters (but tab and line ends), lone
// surrogates or U+FFFE and U+FFFF in an attribute: such a value is left out
// like any attribute that cannot be set, and the file stays readable.
TEST_F(BrowserTest, AValueXmlCannotCarryIsLeftOutAndTheFileReadsBack) {
    Seed();
    const std::u16string key = u"\\Components\\Monos\\Mono1\\Odd";
    const std::u16string unfit[] = {std::u16string(u"a\u0001b"), std::u16string(1, char16_t(0xD800)) + u"x",
                                    u"end\uFFFE", std::u16string(u"\u001F")};
    for (size_t n = 0; n < std::size(unfit); ++n)
        setText(key, u"szBad" + std::u16string(1, char16_t(u'0' + n)), unfit[n]);
    const std::u16string fit = u"tab\tline\nend\r \U00010000 \uFFFD";
    setText(key, u"szGood", fit);
    CQVBrowser browser;
    browser.Load();
    const fs::path file = scratch_ / "tree.xml";
    ASSERT_TRUE(browser.WriteToFile(file));
    EXPECT_TRUE(wellFormed(file));
    CQVBrowser imported;
    ASSERT_TRUE(imported.LoadFromFile(file));
    CQVBrowserNode* odd = imported.Root()->FindNode(u"Odd");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->ValueText(u"szGood"), fit);
    com::Variant value;
    EXPECT_EQ(odd->GetFirstValue(&value), u"szGood");
    EXPECT_EQ(odd->GetNextValue(&value), u"");
}

// The file is the elements alone: no XML declaration in front and no
// layout text between them.
TEST_F(BrowserTest, TheFileHoldsTheElementsAloneWithoutDeclarationOrLayout) {
    CQVBrowser none;
    const fs::path file = scratch_ / "none.xml";
    ASSERT_TRUE(none.WriteToFile(file));
    EXPECT_TRUE(wellFormed(file));
    EXPECT_EQ(WithoutTrailingSpace(readText(file)), "<TarvekUlmen/>");

    Seed();
    CQVBrowser browser;
    browser.Load();
    ASSERT_TRUE(browser.WriteToFile(file));
    EXPECT_TRUE(wellFormed(file));
    const std::string text = readText(file);
    EXPECT_EQ(text.rfind("<TarvekUlmen><QVConfigBrowser", 0), 0u) << text.substr(0, 80);
    EXPECT_EQ(WithoutLayout(text), text);
    CQVBrowser imported;
    ASSERT_TRUE(imported.LoadFromFile(file));
    EXPECT_NE(imported.Root()->FindNode(u"Mono1"), nullptr);
}

}  // namespace
}  // namespace kestrola::browser::testing
