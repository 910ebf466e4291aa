// The "Installed Components" content read from Components.xml, and the whole
// current-configuration sequence run headless.
#include "hardware/QVConfigBrowserComponent/installed_components.h"
#include "hardware/QVConfigBrowserComponent/support_staging.h"
#include "hardware/QVConfigBrowserComponent/tests/browser_fixture.h"
#include "hardware/support/error_prompt.h"

namespace kestrola::browser::testing {
namespace {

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
    EXPECT_EQ(names(dialog.Components()), (std::vector<std::u16string>{u"a.so", u"first.ocx", u"Z.so"}));
    EXPECT_EQ(names(dialog.ThirdParty()), (std::vector<std::u16string>{u"b.ocx"}));
    EXPECT_EQ(dialog.Components()[1].version, u"1.2.3.4");

    for (const char* bad : {"", "<TarvekUlmen/>", "<TarvekUlmen>"}) {
        kestrola::testing::ScratchFolder::write(xml, bad);
        EXPECT_FALSE(CInstalledComponentsDlg(xml).FillFromComponentsXml()) << bad;
    }
}

TEST_F(BrowserTest, HeadlessTheSequenceRunsTheDialogIsSkippedAndNothingStays) {
    Seed();
    QVHeadlessErrorPrompt().ClearLog();
    CQVBrowser browser;
    browser.DisplayCurrentConfiguration();
    EXPECT_EQ(QVHeadlessErrorPrompt().ComponentDialogs(),
              (std::vector<std::u16string>{kInstalledComponentsDialog}));
    EXPECT_TRUE(QVHeadlessErrorPrompt().Asked().empty());
    EXPECT_FALSE(browser.Loaded());
    EXPECT_FALSE(fs::exists(browser.ComponentsXmlPath()));
}

}  // namespace
}  // namespace kestrola::browser::testing
