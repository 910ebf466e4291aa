// The "Installed Components" content read from Components.xml, and the whole
// current-configuration sequence run headless.
#include "hardware/QVConfigBrowserComponent/installed_components.h"
#include "hardware/QVConfigBrowserComponent/support_staging.h"
#include "hardware/QVConfigBrowserComponent/tests/browser_fixture.h"
#include "hardware/support/error_prompt.h"

namespace kestrola::browser::testing {
namespace {

// Tests that feed hand-written Components.xml files to the dialog and compare the two lists it
// fills, the text it saves and the prompts it raises. The dialog is given its path first, then
// filled, and only then read or asked to save. Prompts are checked through a shared headless log,
// which is cleared before each step that inspects it. The last test runs the whole sequence from a
// browser object instead.
std::vector<std::u16string> names(const std::vector<InstalledComponentRow>& rows) {
    std::vector<std::u16string> out;
    for (const auto& row : rows) out.push_back(row.name);
    return out;
}

TEST_F(BrowserTest, TheFirstEntryAlwaysGoesToTheOwnListAndOtherElementsAreSkipped) {
    const fs::path xml = scratch_ / "Components.xml";
    kestrola::testing::ScratchFolder::write(
        xml, "<?xml version=\"1.0\"?><TarvekUlmen>\n"
             "<Related-Component Filename=\"first.ocx\" Version=\"1.2.3.4\" DateCreated=\"d\" Extra=\"x\"/>\n"
             "<!-- a comment --><Other Filename=\"skipped\"/>\n"
             "<Related-Component Filename=\"b.ocx\"/><Component Filename=\"Z.so\"/>"
             "<Component Filename=\"a.so\"/></TarvekUlmen>");
    CInstalledComponentsDlg dialog(xml);
    ASSERT_TRUE(dialog.FillFromComponentsXml());
    // The expected order ignores letter case: in byte order "Z.so" would come before "a.so".
    // first.ocx is here although its element is Related-Component, because it is the first entry;
    // b.ocx, the second such element, goes to the other list.
    EXPECT_EQ(names(dialog.Components()), (std::vector<std::u16string>{u"a.so", u"first.ocx", u"Z.so"}));
    EXPECT_EQ(names(dialog.ThirdParty()), (std::vector<std::u16string>{u"b.ocx"}));
    EXPECT_EQ(dialog.Components()[1].version, u"1.2.3.4");

    // An empty file, a root without entries and an unclosed root each make the fill answer false.
    for (const char* bad : {"", "<TarvekUlmen/>", "<TarvekUlmen>"}) {
        kestrola::testing::ScratchFolder::write(xml, bad);
        EXPECT_FALSE(CInstalledComponentsDlg(xml).FillFromComponentsXml()) << bad;
    }
}

TEST_F(BrowserTest, SavingTheInventoryWhereNoFileCanBeWrittenSaysSoAndLeavesNothing) {
    const fs::path xml = scratch_ / "Components.xml";
    kestrola::testing::ScratchFolder::write(
        xml, "<TarvekUlmen><Component Filename=\"a.so\" Version=\"1\" DateCreated=\"d\"/></TarvekUlmen>");
    CInstalledComponentsDlg dialog(xml);
    ASSERT_TRUE(dialog.FillFromComponentsXml());
    QVHeadlessErrorPrompt().ClearLog();
    // The folder "missing" is never created, so the file cannot be opened for writing.
    const fs::path target = scratch_ / "missing" / "Components Info.txt";
    dialog.Request().act(u"SaveToFile", os::utf8ToUtf16(target.string()));
    EXPECT_FALSE(fs::exists(target));
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].text.find(os::utf8ToUtf16(target.string())), std::u16string::npos);
    EXPECT_EQ(asked[0].boxType, static_cast<uint32_t>(MB_OK | MB_ICONWARNING));

    // Without this the warning from the failed save would still be logged and the emptiness check
    // below would fail.
    QVHeadlessErrorPrompt().ClearLog();
    const fs::path good = scratch_ / "Components Info.txt";
    dialog.Request().act(u"SaveToFile", os::utf8ToUtf16(good.string()));
    EXPECT_TRUE(QVHeadlessErrorPrompt().Asked().empty());
    std::ifstream in(good, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The third party heading is written even when that list is empty.
    EXPECT_EQ(saved, "Installed Pellwin Components\r\nFile Name: a.so\r\nVersion:   1\r\nDate:      d\r\n\r\n"
                     "\r\n\r\n\r\nInstalled Third Party Components\r\n");
}

TEST_F(BrowserTest, HeadlessTheSequenceRunsTheDialogIsSkippedAndNothingStays) {
    Seed();
    QVHeadlessErrorPrompt().ClearLog();
    CQVBrowser browser;
    browser.DisplayCurrentConfiguration();
    EXPECT_EQ(QVHeadlessErrorPrompt().ComponentDialogs(),
              (std::vector<std::u16string>{kInstalledComponentsDialog}));
    EXPECT_TRUE(QVHeadlessErrorPrompt().Asked().empty());
    // The test never calls Load or Unload itself, so the sequence must leave the browser unloaded
    // and its Components.xml removed.
    EXPECT_FALSE(browser.Loaded());
    EXPECT_FALSE(fs::exists(browser.ComponentsXmlPath()));
}

}  // namespace
}  // namespace kestrola::browser::testing
