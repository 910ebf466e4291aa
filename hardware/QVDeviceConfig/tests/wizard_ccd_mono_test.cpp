// The CCD and monochromator runs of the wizard against their real
// components: the USB board list and table-file search of a CCD, a missing
// database, the model page, double monochromators and their children, and
// the excitation light sources after a model with three lamp ports.

#include <fstream>
#include <typeindex>
#include <typeinfo>
#include <set>

#include "hardware/QVConfigBrowserComponent/config_browser_object.h"
#include "hardware/QVDeviceConfig/dev_type_dialogs.h"
#include "hardware/QVDeviceConfig/pages/ccd_tab_file_page.h"
#include "hardware/QVDeviceConfig/pages/comm_params_page.h"
#include "hardware/QVDeviceConfig/pages/gen_info_pages.h"
#include "hardware/QVDeviceConfig/pages/mono_pages.h"
#include "hardware/QVDeviceConfig/tests/fake_device.h"
#include "hardware/QVDeviceConfig/tests/wizard_world.h"
#include "hardware/QVMono/database/mono_database.h"
#include "platform/com/safe_array.h"

namespace {

using namespace wizard_testing;
namespace fs = std::filesystem;
using P = CDevCommParamsPage;

// Runs the wizard with a queued script in place of the user, then checks what it left in the
// store. A test builds its Script first, because the wizard's entry points (DoCCDConfig, QA,
// DoEmission1MonoConfig) show their windows and use up the steps before they return. After that
// KeyExists and Reload look at the stored devices, and Warnings at the logged prompts. The
// accessories page tests skip the wizard: they set a model on a component, build CMonoAccPage on
// it and call OnInitDialog and OnKillActive themselves.
class WizardCcdMonoTest : public WizardWorld {
protected:
    // An installation root with the staged databases, for tests that
    // change one of them.
    fs::path UseOwnRoot() {
        const fs::path staged = fs::path(KESTROLA_STAGE_DIR) / "Register" / "Acquisition";
        // A copy in the scratch folder, so that a test can delete or rewrite a database while the
        // staged files that other tests read stay as they are.
        const fs::path root = scratch / "root";
        fs::copy(staged, root, fs::copy_options::recursive);
        // Points the registry's root folder at the copy. It has to happen before the wizard or a
        // database object reads a file, so tests call UseOwnRoot first.
        os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek Ulmen", u"szPellwinRootDir",
                         os::utf8ToUtf16(root.string()));
        // The folder that holds "qvAllUSBDevs.ini" directly and the monochromator models under
        // "Monos/QVMono".
        return root / "Common" / "QV Components";
    }
    // Replaces the whole file, so a staged database written this way keeps none of its old
    // sections. Missing parent folders are made first, since a stream cannot open a file in a
    // folder that is not there. The stream is a temporary and closes at the end of its statement,
    // so the text is on disk when the method returns.
    static void WriteText(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // Counts the logged prompts whose text contains the given piece. The count covers everything
    // since the log was last cleared, so tests call ClearLog just before the action whose messages
    // they count.
    size_t Warnings(std::u16string_view containing) const {
        size_t count = 0;
        for (const QVPromptRequest& asked : QVHeadlessErrorPrompt().Asked())
            count += asked.text.find(containing) != std::u16string::npos;
        return count;
    }
};

TEST_F(WizardCcdMonoTest, ACcdOnTheUsbControllerListsTheBoardsOfItsTypeAndIsStoredOnFinish) {
    const fs::path tables = scratch / "tables";
    fs::create_directories(tables);
    // The callback runs on the pages of the sheet as they come up and tells them apart by index: 0
    // chooses controller and board, 2 is the table-file page, and 3 looks at what the earlier
    // pages left in the component.
    Script script({FinishSheet([&](CQVPropertySheet& sheet, CQVPropertyPage& page) {
        if (sheet.ActiveIndex() == 0) {
            ASSERT_TRUE(page.ChooseText(P::kController, u"Trelm USB"));
            const CWizardControl& boards = page.Control(P::kModel);
            // Asserted, not just expected, because the next lines index both entries.
            ASSERT_EQ(boards.entries.size(), 2u);
            EXPECT_EQ(boards.entries[0].text, u"Trelm USB CCD");
            EXPECT_EQ(boards.entries[1].text, u"Noctane USB Camera");
            // For this controller the port box carries the product id of the selected board, and
            // its label changes to match. The first board is selected on its own and gives 4098;
            // choosing row 1 replaces that with 4097, the value looked for again on page 3.
            EXPECT_EQ(page.GetText(P::kPort), u"4098");
            EXPECT_EQ(page.GetText(P::kPortLabel), u"Product ID");
            page.Choose(P::kModel, 1);
            EXPECT_EQ(page.GetText(P::kPort), u"4097");
        } else if (sheet.ActiveIndex() == 2) {
            page.Type(CCCDTabFilePage::kTableFolder, os::utf8ToUtf16(tables.string()));
        } else if (sheet.ActiveIndex() == 3) {
            // The component keeps the board's product id while it is configured.
            EXPECT_EQ(qv_device::GetConfigInt(static_cast<CDevicePage&>(page).Device(),
                                              QVSYSTEMLIBLib::qvDevConfigProductId),
                      4097);
        }
    })});
    EXPECT_EQ(wizard->DoCCDConfig(), S_OK);
    EXPECT_EQ(CurrentId(), u"CCD1");
    EXPECT_TRUE(KeyExists(u"Detectors\\CCD1"));
    // Reads the device back by its stored id, so the checks below are about what Finish wrote, not
    // about the object the wizard worked with.
    auto ccd = Reload<QVSYSTEMLIBLib::IQVCCDReqd>(u"QVCCD.QVMCD", u"CCD1");
    EXPECT_EQ(qv_device::ReadCommInt(ccd.get(), QVSYSTEMLIBLib::qvCPTCommType), 4);
    EXPECT_EQ(qv_device::GetConfigText(ccd.get(), QVSYSTEMLIBLib::qvDevConfigTabFilePath),
              os::utf8ToUtf16(tables.string()));
}

TEST_F(WizardCcdMonoTest, FindListsTheFoldersWithTheControllersTableFilesAndNextNeedsAFolder) {
    const fs::path tree = scratch / "tree";
    // Five files in four folders. "a" and "e" match the eofr pattern, "b/c" matches imst in upper
    // case, so matching ignores case, and "d" matches nothing. "e" holds a file of both patterns
    // and must still be listed once.
    for (const char* file :
         {"a/eofr1.dat", "b/c/IMST2.dat", "d/other.txt", "e/eofr3.dat", "e/imst3.dat"})
        WriteText(tree / file, "x");
    std::vector<std::u16string> found;
    Script script({[&](CWizardModal& window) {
        CQVPropertySheet& sheet = AsSheet(window);
        ASSERT_TRUE(sheet.ActivePage().ChooseText(P::kController, u"Carillo"));
        // Two steps forward, past the general information, lead from the communication page to the
        // table-file page.
        ASSERT_TRUE(sheet.Next());
        ASSERT_TRUE(sheet.Next());
        CQVPropertyPage& tables = sheet.ActivePage();
        EXPECT_EQ(tables.GetText(CCCDTabFilePage::kController), u"Carillo");
        // Ticking this box is what unlocks the search and copy controls, so it comes before the
        // search folder and Find.
        tables.Click(CCCDTabFilePage::kUseOperations);
        tables.Type(CCCDTabFilePage::kSearchFolder, os::utf8ToUtf16(tree.string()));
        tables.Click(CCCDTabFilePage::kFind);
        for (const QVListEntry& entry : tables.Control(CCCDTabFilePage::kResults).entries)
            found.push_back(entry.text);
        // No table-file folder: the page says so and stays.
        tables.Type(CCCDTabFilePage::kTableFolder, u"");
        // Only the message of the refused Next is to be counted, not anything Find may have said.
        QVHeadlessErrorPrompt().ClearLog();
        EXPECT_FALSE(sheet.Next());
        EXPECT_EQ(Warnings(u"The table file path is required."), 1u);
        sheet.Cancel();
    }});
    // A cancelled sheet is reported as E_FAIL and leaves no current id, which tells the caller
    // that no device was made.
    EXPECT_EQ(wizard->DoCCDConfig(), E_FAIL);
    EXPECT_EQ(CurrentId(), u"");
    const std::string base = (tree).string();
    const std::set<std::u16string> expected{os::utf8ToUtf16(base + "/a/"),
                                            os::utf8ToUtf16(base + "/e/"),
                                            os::utf8ToUtf16(base + "/b/c/")};
    // Compared as sets because the order of folders found by the same pattern is left open.
    EXPECT_EQ(std::set<std::u16string>(found.begin(), found.end()), expected);
    // The set above would hide a folder listed twice, so the plain count shows that "e", with a
    // file of both patterns, has one row. It also has to hold before the first two rows are taken
    // below.
    ASSERT_EQ(found.size(), 3u);
    // The "eofr" folders come first.
    EXPECT_EQ(
        std::set<std::u16string>(found.begin(), found.begin() + 2),
        (std::set<std::u16string>{os::utf8ToUtf16(base + "/a/"), os::utf8ToUtf16(base + "/e/")}));
}

// The table-file page's Find and Copy say what went wrong: no search
// folder, no file of the first pattern, a copy source that is no folder or
// is the destination; a good copy says it is done.
TEST_F(WizardCcdMonoTest, TheTableFilePagesFindAndCopyTellWhatWentWrong) {
    // A tree with an imst file and no eofr file. Find looks for eofr first and stops when there is
    // none, so this imst file must not turn up in the results.
    const fs::path only = scratch / "only-imst";
    WriteText(only / "x" / "imst1.dat", "x");
    const fs::path source = scratch / "source", destination = scratch / "destination";
    // The file sits one folder down, so that the copy has to descend into subfolders to reach it.
    WriteText(source / "scan" / "eofr9.dat", "table");
    fs::create_directories(destination);
    const auto text = [](const fs::path& path) { return os::utf8ToUtf16(path.string()); };
    Script script({[&](CWizardModal& window) {
        CQVPropertySheet& sheet = AsSheet(window);
        ASSERT_TRUE(sheet.ActivePage().ChooseText(P::kController, u"Carillo"));
        ASSERT_TRUE(sheet.Next());
        ASSERT_TRUE(sheet.Next());
        CQVPropertyPage& page = sheet.ActivePage();
        EXPECT_FALSE(page.Control(CCCDTabFilePage::kFind).enabled) << "locked until the box";
        page.Click(CCCDTabFilePage::kUseOperations);
        ASSERT_TRUE(page.Control(CCCDTabFilePage::kFind).enabled);
        QVHeadlessErrorPrompt().ClearLog();
        page.Type(CCCDTabFilePage::kSearchFolder, u"");
        page.Click(CCCDTabFilePage::kFind);
        EXPECT_EQ(Warnings(u"No search path selected"), 1u);
        // This folder exists, so the search really starts and the message is about the missing
        // pattern, not about the path.
        page.Type(CCCDTabFilePage::kSearchFolder, text(only));
        page.Click(CCCDTabFilePage::kFind);
        EXPECT_EQ(Warnings(u"No files of type eofr*.* found\r\nStopping Search"), 1u);
        EXPECT_TRUE(page.Control(CCCDTabFilePage::kResults).entries.empty())
            << "imst* not searched";

        // Copy needs both ends: with the destination typed it is still disabled, and it becomes
        // enabled once the source box has text, even text that names no folder. Whether the paths
        // are usable is checked on the click.
        page.Type(CCCDTabFilePage::kTableFolder, text(destination));
        EXPECT_FALSE(page.Control(CCCDTabFilePage::kCopy).enabled) << "no source yet";
        // Two sources that must be refused: a folder that does not exist, and the destination
        // itself. The log is not cleared between the clicks, so the two refusals add up to the
        // count of 2 below.
        for (const fs::path& wrong : {scratch / "missing", destination}) {
            page.Type(CCCDTabFilePage::kCopySource, text(wrong));
            ASSERT_TRUE(page.Control(CCCDTabFilePage::kCopy).enabled);
            page.Click(CCCDTabFilePage::kCopy);
        }
        EXPECT_EQ(Warnings(u"Invalid Path! Please validate Destination & Source Paths"), 2u);
        page.Type(CCCDTabFilePage::kCopySource, text(source));
        page.Click(CCCDTabFilePage::kCopy);
        EXPECT_EQ(Warnings(u"Copy operation completed!"), 1u);
        sheet.Cancel();
    }});
    EXPECT_EQ(wizard->DoCCDConfig(), E_FAIL);
    // What is copied is the contents of the source, so "source/scan/eofr9.dat" lands in
    // "destination/scan" without a "source" folder between. The copy is done at the click and
    // therefore stays, although the sheet is cancelled and the wizard answers E_FAIL.
    EXPECT_TRUE(fs::exists(destination / "scan" / "eofr9.dat"));
}

// A controller type without table files: the page says so and locks its
// folder boxes, Find and the list; Next still stores the folder.
TEST_F(WizardCcdMonoTest, AControllerWithoutTableFilesLocksThePageAndNextStillStoresTheFolder) {
    const fs::path tables = scratch / "tables";
    fs::create_directories(tables);
    std::vector<std::u16string> lines;
    // Starts false and is set true only once the step has reached the page. If an ASSERT ends the
    // step early, the check after the wizard fails instead of passing on an untouched value.
    bool locked = false;
    Script script({[&](CWizardModal& window) {
        CQVPropertySheet& sheet = AsSheet(window);
        ASSERT_TRUE(sheet.ActivePage().ChooseText(P::kController, u"Trelm USB"));
        ASSERT_TRUE(sheet.Next());
        ASSERT_TRUE(sheet.Next());
        CQVPropertyPage& page = sheet.ActivePage();
        EXPECT_EQ(page.GetText(CCCDTabFilePage::kController), u"Trelm USB");
        // Collected here and compared after the wizard returns, since the page belongs to the
        // sheet that is shown during the call.
        for (const QVListEntry& entry : page.Control(CCCDTabFilePage::kResults).entries)
            lines.push_back(entry.text);
        locked = true;
        for (int32_t id : {CCCDTabFilePage::kTableFolder, CCCDTabFilePage::kSearchFolder,
                           CCCDTabFilePage::kFind, CCCDTabFilePage::kResults})
            locked = locked && !page.Control(id).enabled;
        // A controller type without table-file patterns: Find looks for
        // nothing, says nothing and leaves the list as it is.
        page.Click(CCCDTabFilePage::kUseOperations);
        page.Type(CCCDTabFilePage::kSearchFolder, os::utf8ToUtf16(scratch.path().string()));
        QVHeadlessErrorPrompt().ClearLog();
        page.Click(CCCDTabFilePage::kFind);
        EXPECT_TRUE(QVHeadlessErrorPrompt().Asked().empty());
        // The notice row is still there: Find has neither emptied the list nor added to it.
        EXPECT_EQ(page.Control(CCCDTabFilePage::kResults).entries.size(), lines.size());
        page.Type(CCCDTabFilePage::kTableFolder, os::utf8ToUtf16(tables.string()));
        ASSERT_TRUE(sheet.Next()) << "the page goes on";
        const std::u16string stored = qv_device::GetConfigText(
            static_cast<CDevicePage&>(page).Device(), QVSYSTEMLIBLib::qvDevConfigTabFilePath);
        // rfind with position 0 can match only at the start, so this is a prefix test: it accepts
        // the folder with something after it, such as a separator.
        EXPECT_EQ(stored.rfind(os::utf8ToUtf16(tables.string()), 0), 0u) << "the folder given";
        sheet.Cancel();
    }});
    wizard->DoCCDConfig();
    EXPECT_EQ(
        lines,
        (std::vector<std::u16string>{u"********TABLE FILES NOT REQUIRED FOR DEVICE**********"}));
    EXPECT_TRUE(locked);
}

TEST_F(WizardCcdMonoTest, WithoutTheUsbDatabaseOneWarningAndNothingIsStored) {
    const fs::path components = UseOwnRoot();
    fs::remove(components / "qvAllUSBDevs.ini");
    // Taken after the registry and the file have been changed, so the comparison at the end shows
    // what the wizard did and not what the test prepared.
    const std::string before = Store();
    // An empty script: the wizard has to give up before its first window, and Shown() at the end
    // confirms that none appeared.
    Script script({});
    EXPECT_EQ(wizard->DoCCDConfig(), E_FAIL);
    EXPECT_EQ(Warnings(u"not found"), 1u);
    EXPECT_EQ(Warnings(u"qvAllUSBDevs.ini"), 1u);
    EXPECT_EQ(Store(), before);
    EXPECT_EQ(script.Shown(), 0u);
}

TEST_F(WizardCcdMonoTest, TheModelPageListsTheModelsWithAProductLineByName) {
    // Built from the database in use and not from a fixed list, so the test stays right when
    // models are added to the staged file. Models with an empty product line are left out, as on
    // the page.
    std::vector<std::u16string> expected;
    {
        // The inner block ends the life of this database object before the wizard is started.
        CQVMonoDatabase database;
        int32_t id = 0;
        std::u16string name, description, line;
        for (bool more = database.GetFirstMono(&id, &name, &description, &line); more;
             more = database.GetNextMono(&id, &name, &description, &line))
            if (!line.empty()) expected.push_back(name);
        // Sorts by UTF-16 unit, which gives the same order as the page as long as the names are
        // ASCII; the test with accented names below shows where the two orders differ.
        std::sort(expected.begin(), expected.end());
    }
    // With fewer models the comparison would say little about order or filtering.
    ASSERT_GT(expected.size(), 2u);
    std::vector<std::u16string> listed;
    // The window that asks for the device class comes back once the sheet has closed, so a session
    // needs one more step after the sheet to cancel it.
    Script script({ChooseClass(u"Monochromator"),
                   [&](CWizardModal& window) {
                       CQVPropertyPage& page = AsSheet(window).ActivePage();
                       // A row's text holds its columns separated by tabs, with the name first.
                       // The text up to the first tab is kept; without a tab, find gives npos and
                       // substr keeps the whole text.
                       for (const QVListEntry& entry : page.Control(CMonoTypePage::kList).entries)
                           listed.push_back(entry.text.substr(0, entry.text.find(u'\t')));
                       AsSheet(window).Cancel();
                   },
                   Press(u"cancel")});
    wizard->QA();
    EXPECT_EQ(listed, expected);
}

// A click on a column's header, as the window sends it, sorts by that
// column: the first click after filling descending, the next ascending.
// Rows keep their own ids (two share a name) and the chosen row stays chosen.
TEST_F(WizardCcdMonoTest, AClickOnAColumnsHeaderSortsByItAndTheChosenRowIsStored) {
    const fs::path components = UseOwnRoot();
    // Models 9 and 11 share a name and differ in their description, so only the row's id tells
    // them apart. Model 12 has no product line and must stay out, although "Aardvark" would
    // otherwise sort first.
    WriteText(components / "Monos" / "QVMono" / "qvAllMonos.ini",
              "[MONODBINFO]\nMAX_INDEX=20\n"
              "[9]\nName=Beta\nDescription=m\nProduct_Line=Lab\n"
              "[10]\nName=Alpha\nDescription=z\nProduct_Line=Lab\n"
              "[11]\nName=Beta\nDescription=a\nProduct_Line=Lab\n"
              "[12]\nName=Aardvark\nDescription=b\n");
    // Rows are compared by their data, the model id, because two of the three names are equal.
    const auto ids = [](CWizardForm& page) {
        std::vector<int32_t> listed;
        for (const QVListEntry& entry : page.Control(CMonoTypePage::kList).entries)
            listed.push_back(entry.data);
        return listed;
    };
    std::vector<std::vector<int32_t>> orders;
    int32_t stored = 0;
    Script script({ChooseClass(u"Monochromator"),
                   [&](CWizardModal& window) {
                       CQVPropertyPage& page = AsSheet(window).ActivePage();
                       ASSERT_EQ(page.Control(CMonoTypePage::kList).kind, QVControlKind::Table);
                       orders.push_back(ids(page));
                       // The 1 after the tab is the column, counted from 0 at the name, so this
                       // sorts by description. The first click gives z, m, a, which is models 10,
                       // 9, 11; row 1, chosen next, is therefore model 9.
                       window.Act(u"header", u"270\t1");
                       orders.push_back(ids(page));
                       // Model 9 chosen, then sorted again: it stays chosen.
                       page.Choose(CMonoTypePage::kList, 1);
                       window.Act(u"header", u"270\t1");
                       orders.push_back(ids(page));
                       EXPECT_EQ(page.SelectedData(CMonoTypePage::kList), 9);
                       // Leaving the page is what takes over the selected row, so it has to come
                       // before GetSelectedDBId is asked.
                       page.OnKillActive();
                       stored = dynamic_cast<CMonoTypePage&>(page).GetSelectedDBId();
                       AsSheet(window).Cancel();
                   },
                   Press(u"cancel")});
    wizard->QA();
    // If a step ended early there are fewer lists, and the lines below would index past the end.
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[0][0], 10);  // Alpha first; model 12 has no product line
    EXPECT_EQ(orders[0].size(), 3u);
    EXPECT_EQ(orders[1], (std::vector<int32_t>{10, 9, 11}));  // z, m, a
    EXPECT_EQ(orders[2], (std::vector<int32_t>{11, 9, 10}));  // a, m, z
    EXPECT_EQ(stored, 9);
}

// The model names sort in the byte order of the Windows code page the
// database is written in (Œ 0x8C before É 0xC9, not in Unicode order);
// leaving the page writes the chosen row's id and name into the component,
// and coming back selects the first row again.
TEST_F(WizardCcdMonoTest, TheModelsSortInTheCodePagesByteOrderAndTheChosenOneIsWritten) {
    const fs::path components = UseOwnRoot();
    // The escapes put single bytes of the code page into the file, not UTF-8. A hex escape runs on
    // as long as hex digits follow, so it matters that the next letters, "t" and "u", are none.
    WriteText(components / "Monos" / "QVMono" / "qvAllMonos.ini",
              "[MONODBINFO]\nMAX_INDEX=20\n"
              "[1]\nName=\xC9tude\nProduct_Line=Lab\n"
              "[2]\nName=\x8Cuvre\nProduct_Line=Lab\n"
              "[3]\nName=Zeta\nProduct_Line=Lab\n"
              "[4]\nName=alpha\nProduct_Line=Lab\n");
    std::vector<int32_t> order;
    std::vector<std::pair<int32_t, std::u16string>> written;
    Script script({ChooseClass(u"Monochromator"),
                   [&](CWizardModal& window) {
                       CQVPropertyPage& page = AsSheet(window).ActivePage();
                       auto& type = dynamic_cast<CMonoTypePage&>(page);
                       for (const QVListEntry& entry : page.Control(CMonoTypePage::kList).entries)
                           order.push_back(entry.data);
                       // Leaves the page, then reads id and name back from the component and
                       // checks that the page reports the same id. Each call adds one pair, so the
                       // list shows the component after every change of the selection.
                       const auto write = [&] {
                           page.OnKillActive();
                           QVSYSTEMLIBLib::IQVSystemReqd* device = static_cast<CDevicePage&>(page).Device();
                           written.emplace_back(
                               qv_device::GetConfigInt(device, QVSYSTEMLIBLib::qvDevConfigDBId),
                               qv_device::Name(device));
                           EXPECT_EQ(type.GetSelectedDBId(), written.back().first);
                       };
                       write();
                       // Row 2 of the order 3, 4, 2, 1 is model 2.
                       page.Choose(CMonoTypePage::kList, 2);
                       write();
                       // Coming back refills the selection with row 0, so the next write replaces
                       // model 2 in the component with model 3.
                       page.OnSetActive();
                       write();
                       AsSheet(window).Cancel();
                   },
                   Press(u"cancel")});
    wizard->QA();
    // By byte: Z is 0x5A, a is 0x61, then 0x8C and 0xC9, giving 3, 4, 2, 1. Capitals come before
    // small letters. By Unicode the last two would change places, since É is U+00C9 and Œ is
    // U+0152.
    EXPECT_EQ(order, (std::vector<int32_t>{3, 4, 2, 1}));
    EXPECT_EQ(written, (std::vector<std::pair<int32_t, std::u16string>>{
                           {3, u"Zeta"}, {2, u"\u0152uvre"}, {3, u"Zeta"}}));
}

// A double monochromator preset by name and model: the parent, then its
// child on the next port (or the same one), each stored.
class WizardDoubleMonoTest : public WizardCcdMonoTest,
                             public ::testing::WithParamInterface<std::pair<int32_t, int32_t>> {};

TEST_P(WizardDoubleMonoTest, APresetDoubleMonochromatorStoresParentAndChild) {
    // The parameters are the parent's model and the port its child is expected on when the parent
    // is on port 3.
    const auto [model, childPort] = GetParam();
    const fs::path components = UseOwnRoot();
    // Both double models are written for either parameter. CHILD_MONO in a parent's section gives
    // the model of its second half: 65 for 64, and 72 for 71.
    WriteText(
        components / "Monos" / "QVMono" / "qvAllMonos.ini",
        "[MONODBINFO]\nMAX_INDEX=80\n[64]\nName=Double A\nProduct_Line=Doubles\nCHILD_MONO=65\n"
        "[65]\nName=Double A Stage 2\nProduct_Line=Doubles\n[71]\nName=Double "
        "B\nProduct_Line=Doubles\n"
        "CHILD_MONO=72\n[72]\nName=Double B Stage 2\nProduct_Line=Doubles\n");
    Script script({FinishSheet([](CQVPropertySheet& sheet, CQVPropertyPage& page) {
                       // The board the communication page chose answers product id 3.
                       if (sheet.ActiveIndex() == 1)
                           qv_device::SetConfig(static_cast<CDevicePage&>(page).Device(),
                                                QVSYSTEMLIBLib::qvDevConfigProductId,
                                                com::Variant(int32_t{3}));
                   })});
    // The string stays the test's own: it is made before the call and freed after it.
    com::BSTR name = com::allocBstr(u"Mono A");
    EXPECT_EQ(wizard->DoEmission1MonoConfig(name, model), S_OK);
    com::SysFreeString(name);
    // A preset monochromator asks for no excitation sources, whatever its lamp ports.
    EXPECT_EQ(script.Left(), 0u);
    // The current id is the parent's, although the child is stored as well.
    EXPECT_EQ(CurrentId(), u"Mono1");
    ASSERT_TRUE(KeyExists(u"Monos\\Mono1"));
    ASSERT_TRUE(KeyExists(u"Monos\\Mono2"));
    auto child = Reload<QVSYSTEMLIBLib::IQVMonoReqd>(u"QVMono.Monochromator", u"Mono2");
    // The parent is on 3. Model 64 shares that port with its child, so 3 is expected; the child of
    // model 71 goes to the next one, 4.
    EXPECT_EQ(qv_device::ReadCommInt(child.get(), QVSYSTEMLIBLib::qvCPTPortNum), childPort);
    EXPECT_EQ(qv_device::Name(child.get()), u"Mono A (Child)");
    // The link is stored as the child's id, "Mono2", so it can be followed only if the child's key
    // was stored under that same id.
    auto parent = Reload<QVSYSTEMLIBLib::IQVMonoReqd>(u"QVMono.Monochromator", u"Mono1");
    EXPECT_EQ(
        qv_device::GetConfigText(parent.get(), QVSYSTEMLIBLib::qvDevConfigMonoDoubleMonoChild),
        u"Mono2");
}


// A double monochromator chosen on the model page of a session: the child
// takes the parent's port (the next one for a model of three lamp ports),
// its communication type, and the parent's name with " (Child)"; each names
// the other.
TEST_P(WizardDoubleMonoTest, ADoubleMonochromatorChosenInASessionGivesItsChildThePort) {
    const auto [model, childPort] = GetParam();
    const fs::path components = UseOwnRoot();
    WriteText(
        components / "Monos" / "QVMono" / "qvAllMonos.ini",
        "[MONODBINFO]\nMAX_INDEX=80\n[64]\nName=Double A\nProduct_Line=Doubles\nCHILD_MONO=65\n"
        "[65]\nName=Double A Stage 2\nProduct_Line=Doubles\n[71]\nName=Double "
        "B\nProduct_Line=Doubles\n"
        "CHILD_MONO=72\n[72]\nName=Double B Stage 2\nProduct_Line=Doubles\n");
    // The steps are gathered in a queue first because their number depends on the model.
    std::deque<Step> steps{
        ChooseClass(u"Monochromator"),
        FinishSheet([model = model](CQVPropertySheet& sheet, CQVPropertyPage& page) {
            if (sheet.ActiveIndex() == 0) {
                const auto& entries = page.Control(CMonoTypePage::kList).entries;
                // The list is sorted by name, so the row is found by the model id it carries. -1
                // stands for not found and stops the step below.
                int32_t at = -1;
                for (size_t i = 0; i < entries.size(); ++i)
                    if (entries[i].data == model) at = static_cast<int32_t>(i);
                ASSERT_GE(at, 0);
                page.SetCurSel(CMonoTypePage::kList, at);
            }
            // The port is set on the last page, after the communication page has written its own
            // values; set earlier, it could be overwritten.
            if (sheet.ActiveIndex() + 1 == static_cast<int32_t>(sheet.PageCount())) {
                IQVSystemReqd* device = static_cast<CDevicePage&>(page).Device();
                qv_device::UpdateComm(device, QVSYSTEMLIBLib::qvCPTPortNum, com::Variant(int32_t{3}));
            }
        })};
    // A model of three lamp ports asks for its excitation sources.
    if (model == 71) steps.push_back(Press(u"cancel"));
    // Closes the window that asks for the device class, which comes back after the device is
    // finished.
    steps.push_back(Press(u"cancel"));
    Script script(std::move(steps));
    EXPECT_EQ(wizard->QA(), S_OK);
    // No step is left over, so the window for the excitation sources did appear for model 71. For
    // model 64 there is one cancel fewer, and that one was used by the class window.
    EXPECT_EQ(script.Left(), 0u);
    ASSERT_TRUE(KeyExists(u"Monos\\Mono1"));
    ASSERT_TRUE(KeyExists(u"Monos\\Mono2"));
    auto parent = Reload<QVSYSTEMLIBLib::IQVMonoReqd>(u"QVMono.Monochromator", u"Mono1");
    auto child = Reload<QVSYSTEMLIBLib::IQVMonoReqd>(u"QVMono.Monochromator", u"Mono2");
    EXPECT_EQ(qv_device::ReadCommInt(parent.get(), QVSYSTEMLIBLib::qvCPTPortNum), 3);
    EXPECT_EQ(qv_device::ReadCommInt(child.get(), QVSYSTEMLIBLib::qvCPTPortNum), childPort);
    // The child is compared with the parent and not with a fixed number, so the test holds
    // whichever type the communication page starts with. The name is checked in the same way.
    EXPECT_EQ(qv_device::ReadCommInt(child.get(), QVSYSTEMLIBLib::qvCPTCommType),
              qv_device::ReadCommInt(parent.get(), QVSYSTEMLIBLib::qvCPTCommType));
    EXPECT_EQ(qv_device::Name(child.get()), qv_device::Name(parent.get()) + u" (Child)");
    EXPECT_EQ(qv_device::GetConfigText(parent.get(), QVSYSTEMLIBLib::qvDevConfigMonoDoubleMonoChild),
              u"Mono2");
    // The session links both ways: the parent holds the child's id and the child the parent's, so
    // either device can be loaded first and lead to the other.
    EXPECT_EQ(qv_device::GetConfigText(child.get(), QVSYSTEMLIBLib::qvDevConfigMonoDoubleMonoParent),
              u"Mono1");
}

// A double monochromator whose model names no child stores the parent
// alone and answers S_FALSE: the child made for it is never stored.
TEST_F(WizardCcdMonoTest, ADoubleMonochromatorWhoseModelNamesNoChildStoresTheParentAlone) {
    const fs::path components = UseOwnRoot();
    // Model 66 has no CHILD_MONO key, the one difference from the double models of the tests
    // above.
    WriteText(components / "Monos" / "QVMono" / "qvAllMonos.ini",
              "[MONODBINFO]\nMAX_INDEX=80\n[66]\nName=Double C\nProduct_Line=Doubles\n");
    Script script({FinishSheet([](CQVPropertySheet&, CQVPropertyPage&) {})});
    com::BSTR name = com::allocBstr(u"Mono C");
    // S_FALSE is still a success code, so a caller that tests with SUCCEEDED takes the parent as
    // configured; only a comparison with S_OK shows that the second half is absent.
    EXPECT_EQ(wizard->DoEmission1MonoConfig(name, 66), S_FALSE);
    com::SysFreeString(name);
    EXPECT_EQ(script.Left(), 0u);
    EXPECT_EQ(CurrentId(), u"Mono1");
    ASSERT_TRUE(KeyExists(u"Monos\\Mono1"));
    EXPECT_FALSE(KeyExists(u"Monos\\Mono2")) << "no child is stored";
    auto parent = Reload<QVSYSTEMLIBLib::IQVMonoReqd>(u"QVMono.Monochromator", u"Mono1");
    EXPECT_EQ(qv_device::Name(parent.get()), u"Mono C");
    // The link has to be empty: an id here would name a device that has no key.
    EXPECT_EQ(
        qv_device::GetConfigText(parent.get(), QVSYSTEMLIBLib::qvDevConfigMonoDoubleMonoChild),
        u"");
}

// Pairs of model and expected child port, with the parent on 3: 64 keeps the child on 3, 71 moves
// it to 4. Both parameterised tests run with both pairs.
INSTANTIATE_TEST_SUITE_P(Models, WizardDoubleMonoTest,
                         ::testing::Values(std::pair{int32_t{64}, int32_t{3}},
                                           std::pair{int32_t{71}, int32_t{4}}));

TEST_F(WizardCcdMonoTest,
       AFinishedModel71IsFollowedByThreeExcitationLightSourcesAndAnEmptyNameKeepsTheFocus) {
    // Light sources are outside this system: a stand-in records them.
    RegisterFake<FakeLightSource>(u"QVLightSource.QVLightSourceInterface",
                                  "{6A2C3A9E-3F0B-4C43-9D1A-5E1A1B2C3D01}");
    FakeRecords().clear();
    std::vector<std::u16string> names;
    Script script(
        {ChooseClass(u"Monochromator"),
         FinishSheet([](CQVPropertySheet& sheet, CQVPropertyPage& page) {
             if (sheet.ActiveIndex() == 0) {
                 // Looks for the row by model id, since its place depends on the sorting by name.
                 // The -1 for a missing model is caught by the assertion before it can be used as
                 // a row.
                 const int32_t at = [&] {
                     const auto& entries = page.Control(CMonoTypePage::kList).entries;
                     for (size_t i = 0; i < entries.size(); ++i)
                         if (entries[i].data == 71) return static_cast<int32_t>(i);
                     return -1;
                 }();
                 ASSERT_GE(at, 0);
                 page.SetCurSel(CMonoTypePage::kList, at);
             }
         }),
         [&](CWizardModal& dialog) {
             CWizardForm& form = dialog.ActiveForm();
             // "Other" is the choice that needs a name typed in, so it enables the name box of
             // port 2. Port 1 is left on its listed lamp and its box stays disabled.
             form.ChooseText(CExcitationSourceDlg::kList2, u"Other");
             EXPECT_TRUE(form.IsEnabled(CExcitationSourceDlg::kName2));
             EXPECT_FALSE(form.IsEnabled(CExcitationSourceDlg::kName1));
             // An empty name box left keeps the focus; a named one lets it go.
             form.Leave(CExcitationSourceDlg::kName2);
             EXPECT_EQ(form.GetFocus(), CExcitationSourceDlg::kName2);
             // With text in the box, leaving it is allowed, and the focus becomes 0, which stands
             // for no control.
             form.Type(CExcitationSourceDlg::kName2, u"Halogen");
             form.Leave(CExcitationSourceDlg::kName2);
             EXPECT_EQ(form.GetFocus(), 0);
             form.ChooseText(CExcitationSourceDlg::kList3, u"Globar");
             dialog.Press(u"ok");
             auto& excitation = dynamic_cast<CExcitationSourceDlg&>(dialog);
             // The names are copied while the dialog still exists. For "Other" the port's name is
             // the typed text; otherwise it is the text chosen in the list.
             names = {excitation.PortName(1), excitation.PortName(2), excitation.PortName(3)};
         },
         Press(u"cancel")});
    wizard->QA();
    // Port 1 was not touched and gives its preset lamp, port 2 the typed name, and port 3 the
    // chosen list entry.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Xenon Lamp", u"Halogen", u"Globar"}));
    EXPECT_TRUE(KeyExists(u"Monos\\Mono1"));
    // Three sources, one for each port; the loop indexes the records and needs this count to hold.
    ASSERT_EQ(FakeRecords().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const FakeRecord& source = *FakeRecords()[i];
        // The sources are numbered in port order from 1, so port 1 becomes LS1 and port 3 becomes
        // LS3, and the display names can be compared by the same index.
        EXPECT_EQ(source.id, u"LS" + QVDecimal(static_cast<int64_t>(i + 1)));
        std::u16string display;
        // at() throws when the property was never set, so a source without a display name fails
        // the test here.
        source.properties.at(QVSYSTEMLIBLib::qvDevConfigDisplayName).toText(&display);
        EXPECT_EQ(display, names[i]);
        EXPECT_EQ(source.Comm(QVSYSTEMLIBLib::qvCPTCommType), 6);
        // Exactly one save per source: none would lose the settings, and a second would mean it
        // was stored twice.
        EXPECT_EQ(source.saves, 1);
        EXPECT_TRUE(KeyExists(u"LightSources\\" + source.id));
    }
}

}  // namespace

namespace {

using namespace wizard_testing;

// Regression: a ticked slit port without a chosen type was sent as type -1.
TEST_F(WizardCcdMonoTest, TheAccessoriesPageIsNotLeftWhileATickedSlitHasNoType) {
    com::ComPtr<QVSYSTEMLIBLib::IQVMonoReqd> mono;
    ASSERT_EQ(com::createInstance(u"QVMono.Monochromator", &mono), S_OK);
    // The model has to be set before the page is initialised, because OnInitDialog fills the boxes
    // and lists from what the component reports.
    qv_device::SetConfig(mono.get(), QVSYSTEMLIBLib::qvDevConfigDBId, com::Variant(int32_t{9}));
    CMonoAccPage page(mono.get());
    page.OnInitDialog();
    // Looks for the first port that is both ticked and has types to choose from. An unticked port
    // needs no type, and a port with an empty list is let through, so neither could show the
    // refusal.
    int32_t port = -1;
    for (size_t p = 0; p < 6 && port < 0; ++p)
        if (page.GetCheck(CMonoAccPage::kSlitChecks[p]) &&
            page.GetCount(CMonoAccPage::kSlitLists[p]) > 0)
            port = static_cast<int32_t>(p);
    ASSERT_GE(port, 0) << "no slit port with types";
    const int32_t list = CMonoAccPage::kSlitLists[static_cast<size_t>(port)];
    // -1 takes the selection away while the port stays ticked, which is the state under test.
    page.SetCurSel(list, -1);
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_FALSE(page.OnKillActive());
    EXPECT_EQ(Warnings(u"Choose a slit type"), 1u);
    // Choosing a type is all that was missing: with row 0 selected the same page can be left.
    page.SetCurSel(list, 0);
    EXPECT_TRUE(page.OnKillActive());
}

// Without a slit database the lists offer nothing to choose: the page is
// left, a ticked port going as type -1 (none chosen), a cleared one as 0.
TEST_F(WizardCcdMonoTest, WithoutASlitDatabaseATickedPortIsSentWithoutAType) {
    using Page = CMonoAccPage;
    com::ComPtr<QVSYSTEMLIBLib::IQVMonoReqd> mono;
    ASSERT_EQ(com::createInstance(u"QVMono.Monochromator", &mono), S_OK);
    qv_device::SetConfig(mono.get(), QVSYSTEMLIBLib::qvDevConfigDBId, com::Variant(int32_t{9}));
    // A folder that exists but has no slit file in it.
    const fs::path empty = scratch / "no slits";
    fs::create_directories(empty);
    // Set before OnInitDialog, which is when the slit lists are filled from this folder.
    qv_device::SetConfig(mono.get(), QVSYSTEMLIBLib::qvDevConfigMonoDBFilePath,
                         com::Variant(os::utf8ToUtf16(empty.string())));
    Page page(mono.get());
    page.OnInitDialog();
    // In the same order as the page's slit boxes and lists, so that one index means the same port
    // in all three.
    const QVSYSTEMLIBLib::qvDeviceConfigProperty types[] = {
        QVSYSTEMLIBLib::qvDevConfigMonoSlitTypeFEn, QVSYSTEMLIBLib::qvDevConfigMonoSlitTypeFEx,
        QVSYSTEMLIBLib::qvDevConfigMonoSlitTypeSEn, QVSYSTEMLIBLib::qvDevConfigMonoSlitTypeSEx,
        QVSYSTEMLIBLib::qvDevConfigMonoSlitTypeInt1, QVSYSTEMLIBLib::qvDevConfigMonoSlitTypeInt2};
    for (size_t p = 0; p < 6; ++p) {
        ASSERT_EQ(page.GetCount(Page::kSlitLists[p]), 0) << p;
        // Ports 0, 2 and 4 are ticked and 1, 3 and 5 cleared, so both results appear in one pass:
        // -1 for the even ones and 0 for the odd ones.
        page.SetCheck(Page::kSlitChecks[p], p % 2 == 0);
    }
    ASSERT_TRUE(page.OnKillActive());
    // The fallback of 99 is neither of the two expected values, so a property that could not be
    // read does not pass for a result.
    for (size_t p = 0; p < 6; ++p)
        EXPECT_EQ(qv_device::GetConfigInt(mono.get(), types[p], 99), p % 2 == 0 ? -1 : 0) << p;
}

// A groove density outside 1 to 10000, or no number, is reported, the
// density read from the monochromator is put back and the edit keeps the
// focus; the limits themselves are accepted.
TEST_F(WizardCcdMonoTest, AGrooveDensityOutsideItsRangeIsRestoredAndKeepsTheFocus) {
    com::ComPtr<QVSYSTEMLIBLib::IQVMonoReqd> mono;
    ASSERT_EQ(com::createInstance(u"QVMono.Monochromator", &mono), S_OK);
    qv_device::SetConfig(mono.get(), QVSYSTEMLIBLib::qvDevConfigDBId, com::Variant(int32_t{9}));
    CMonoAccPage page(mono.get());
    page.OnInitDialog();
    const int32_t edit = CMonoAccPage::kGrooves[0];
    // Kept for the rejected cases, which have to bring back exactly this text.
    const std::u16string read = page.GetText(edit);
    ASSERT_FALSE(read.empty());
    const struct {
        const char16_t* typed;
        bool accepted;
    } cases[] = {{u"1", true}, {u"10000", true}, {u"600", true},
                 {u"0.5", false}, {u"10000.5", false}, {u"abc", false}};
    for (const auto& c : cases) {
        QVHeadlessErrorPrompt().ClearLog();
        // The edit gets the focus first, so that after Leave a focus of 0 means it was let go and
        // the edit's own id means it was held back.
        page.SetFocus(edit);
        page.Type(edit, c.typed);
        page.Leave(edit);
        if (c.accepted) {
            EXPECT_EQ(page.GetText(edit), c.typed);
            EXPECT_EQ(Warnings(u"invalid value"), 0u) << std::string(c.typed, c.typed + 1);
            EXPECT_EQ(page.GetFocus(), 0);
        } else {
            // The message quotes the text as it was typed, so it must be put together before the
            // edit is restored.
            EXPECT_EQ(Warnings(u"Mono Grating#1 has been set to an invalid value (" +
                               std::u16string(c.typed) + u")"),
                      1u);
            // The text goes back to the density read when the page was initialised, not to the 600
            // accepted just before these cases.
            EXPECT_EQ(page.GetText(edit), read);
            EXPECT_EQ(page.GetFocus(), edit) << "the edit keeps the focus";
        }
    }
}

// A slit port the model does not have is locked, cleared and without a
// type, and goes as type 0, not installed; a grating the model lacks keeps
// its locked row of 1200.
TEST_F(WizardCcdMonoTest, APortOrGratingTheModelLacksIsLockedAndSentEmpty) {
    using Page = CMonoAccPage;
    using namespace QVSYSTEMLIBLib;
    com::ComPtr<IQVMonoReqd> mono;
    ASSERT_EQ(com::createInstance(u"QVMono.Monochromator", &mono), S_OK);
    qv_device::SetConfig(mono.get(), qvDevConfigDBId, com::Variant(int32_t{9}));
    const qvDeviceConfigProperty exist[] = {qvDevConfigMonoSlitExistFEn, qvDevConfigMonoSlitExistFEx,
                                            qvDevConfigMonoSlitExistSEn, qvDevConfigMonoSlitExistSEx,
                                            qvDevConfigMonoSlitExistInt1, qvDevConfigMonoSlitExistInt2};
    // The three tables and the page's own arrays run in the same port order, so one index picks a
    // port's box, list and properties.
    const qvDeviceConfigProperty types[] = {qvDevConfigMonoSlitTypeFEn, qvDevConfigMonoSlitTypeFEx,
                                            qvDevConfigMonoSlitTypeSEn, qvDevConfigMonoSlitTypeSEx,
                                            qvDevConfigMonoSlitTypeInt1, qvDevConfigMonoSlitTypeInt2};
    const qvDeviceConfigProperty installed[] = {qvDevConfigMonoSlitInstFEn, qvDevConfigMonoSlitInstFEx,
                                                qvDevConfigMonoSlitInstSEn, qvDevConfigMonoSlitInstSEx,
                                                qvDevConfigMonoSlitInstInt1, qvDevConfigMonoSlitInstInt2};
    Page page(mono.get());
    page.OnInitDialog();
    // Taken from what the component says about each port, so the test need not know which ports
    // the model has. A flag that cannot be read leaves "exists" true, and the port is then not
    // counted as missing.
    std::vector<size_t> missing;
    for (size_t p = 0; p < 6; ++p) {
        bool exists = true;
        qv_device::GetConfig(mono.get(), exist[p]).toBool(&exists);
        if (exists) continue;
        missing.push_back(p);
        EXPECT_FALSE(page.IsEnabled(Page::kSlitChecks[p])) << p;
        EXPECT_FALSE(page.GetCheck(Page::kSlitChecks[p])) << p;
        EXPECT_FALSE(page.IsEnabled(Page::kSlitLists[p])) << p;
        EXPECT_EQ(page.GetCurSel(Page::kSlitLists[p]), -1) << p;
    }
    ASSERT_FALSE(missing.empty()) << "model 9 has two slit ports";
    // A 5 is planted in every missing port after the page was filled. The 0 found after leaving
    // can then only have been written by the page; it is not simply what the component started
    // with.
    for (size_t p : missing) {
        qv_device::SetConfig(mono.get(), types[p], com::Variant(int32_t{5}));
        ASSERT_EQ(qv_device::GetConfigInt(mono.get(), types[p], -1), 5) << "the component keeps it";
    }
    ASSERT_TRUE(page.OnKillActive());
    for (size_t p : missing) {
        EXPECT_EQ(qv_device::GetConfigInt(mono.get(), types[p], -1), 0) << p;
        EXPECT_EQ(qv_device::GetConfigInt(mono.get(), installed[p], -1), 0) << p;
    }

    // A model of one grating: rows 2 and 3 stay locked at 1200.
    com::ComPtr<IQVMonoReqd> oneGrating;
    ASSERT_EQ(com::createInstance(u"QVMono.Monochromator", &oneGrating), S_OK);
    qv_device::SetConfig(oneGrating.get(), qvDevConfigDBId, com::Variant(int32_t{64}));
    Page single(oneGrating.get());
    single.OnInitDialog();
    // Row 0 can be edited and rows 1 and 2 cannot, across density, blaze and description. The
    // density reads 1200 in all three rows, so the text alone does not tell an existing grating
    // from a missing one.
    for (size_t k = 0; k < 3; ++k) {
        for (int32_t id : {Page::kGrooves[k], Page::kBlazes[k], Page::kDescriptions[k]})
            EXPECT_EQ(single.IsEnabled(id), k == 0) << k;
        EXPECT_EQ(single.GetText(Page::kGrooves[k]), u"1200") << k;
    }
    EXPECT_TRUE(single.OnKillActive());
}

// A model with fixed equipment (a double monochromator of id 71) keeps its
// gratings, slits, shutters and mirror boxes locked and shows the second
// half's mirrors; the mirror rules still hold on its lists: a fixed lateral
// mirror stands lateral with its default locked, a controllable one frees
// the default, a mirror whose box is cleared goes back to axial. A single
// model without mirrors shows no second group and clears its mirror boxes.
TEST_F(WizardCcdMonoTest, FixedEquipmentIsLockedAndTheMirrorRulesHold) {
    using Page = CMonoAccPage;
    com::ComPtr<QVSYSTEMLIBLib::IQVMonoReqd> mono;
    ASSERT_EQ(com::createInstance(u"QVMono.Monochromator", &mono), S_OK);
    qv_device::SetConfig(mono.get(), QVSYSTEMLIBLib::qvDevConfigDBId, com::Variant(int32_t{71}));
    Page page(mono.get());
    page.OnInitDialog();
    for (size_t k = 0; k < 3; ++k) EXPECT_FALSE(page.IsEnabled(Page::kGrooves[k])) << k;
    EXPECT_FALSE(page.IsEnabled(Page::kGratingsGroup));
    for (size_t p = 0; p < 6; ++p) {
        EXPECT_FALSE(page.IsEnabled(Page::kSlitChecks[p])) << p;
        EXPECT_FALSE(page.IsEnabled(Page::kSlitLists[p])) << p;
    }
    // Indexes 0 and 1 are the mirrors of the first half, 2 and 3 those of the second. All four
    // lists are visible for a double model, though locked.
    for (size_t m = 0; m < 4; ++m) {
        EXPECT_FALSE(page.IsEnabled(Page::kMirrorChecks[m])) << m;
        EXPECT_FALSE(page.IsEnabled(Page::kMirrorTypes[m])) << m;
        EXPECT_TRUE(page.IsVisible(Page::kMirrorTypes[m])) << m;
    }
    EXPECT_FALSE(page.IsEnabled(Page::kMirrorDefaults[1]));
    EXPECT_FALSE(page.IsEnabled(Page::kMirrorDefaults[3]));
    EXPECT_FALSE(page.IsEnabled(Page::kFrontShutter));
    EXPECT_FALSE(page.IsEnabled(Page::kSideShutter));

    const int32_t type = Page::kMirrorTypes[0], position = Page::kMirrorDefaults[0];
    // The box and the lists are locked for this model, but setting them from code still runs the
    // page's rules, which is how the test reaches them.
    page.SetCheck(Page::kMirrorChecks[0], true);
    ASSERT_TRUE(page.ChooseText(type, u"Fixed Lateral"));
    EXPECT_EQ(page.SelectedText(position), u"Lateral");
    EXPECT_FALSE(page.IsEnabled(position));
    ASSERT_TRUE(page.ChooseText(type, u"Controllable"));
    EXPECT_TRUE(page.IsEnabled(position));
    // Lateral is chosen on purpose before the box is cleared, so that the return to axial is a
    // visible change.
    ASSERT_TRUE(page.ChooseText(position, u"Lateral"));
    page.Click(Page::kMirrorChecks[0]);  // cleared
    EXPECT_EQ(page.SelectedText(position), u"Axial");
    EXPECT_FALSE(page.IsEnabled(type));

    // A second component and page with a single model, for the opposite case: what the double
    // model shows has to be hidden here.
    com::ComPtr<QVSYSTEMLIBLib::IQVMonoReqd> single;
    ASSERT_EQ(com::createInstance(u"QVMono.Monochromator", &single), S_OK);
    qv_device::SetConfig(single.get(), QVSYSTEMLIBLib::qvDevConfigDBId, com::Variant(int32_t{9}));
    Page plain(single.get());
    plain.OnInitDialog();
    EXPECT_EQ(plain.GetText(0), u"Accessory information");
    EXPECT_TRUE(plain.IsEnabled(Page::kGratingsGroup));
    EXPECT_FALSE(plain.IsVisible(Page::kSecondGroup));
    EXPECT_TRUE(plain.Control(Page::kSlitLists[5]).editable) << "the second intermediate list";
    for (size_t m = 2; m < 4; ++m) {
        EXPECT_FALSE(plain.IsVisible(Page::kMirrorChecks[m])) << m;
        EXPECT_FALSE(plain.IsVisible(Page::kMirrorTypes[m])) << m;
        EXPECT_FALSE(plain.IsVisible(Page::kMirrorDefaults[m])) << m;
    }
    // The first group stays, but its mirrors are ones this model lacks: unticked, locked, and with
    // no type selected.
    for (size_t m = 0; m < 2; ++m) {
        EXPECT_FALSE(plain.GetCheck(Page::kMirrorChecks[m])) << "a mirror the model lacks";
        EXPECT_FALSE(plain.IsEnabled(Page::kMirrorChecks[m]));
        EXPECT_EQ(plain.GetCurSel(Page::kMirrorTypes[m]), -1);
    }
}

// The second half of a double monochromator: its mirror group shows what the
// child holds, and the child is sent the page's gratings and slits with that
// group's boxes and lists, not the first group's.
TEST_F(WizardCcdMonoTest, TheChildMonochromatorGetsTheSecondMirrorGroup) {
    using Page = CMonoAccPage;
    using namespace QVSYSTEMLIBLib;
    // Three components with separate parts: "mono" is the one the page edits, "child" fills the
    // second mirror group, and "target" starts untouched and receives the result, so what is found
    // in it came from ApplyToChildMono.
    com::ComPtr<IQVMonoReqd> mono, child, target;
    for (auto* made : {&mono, &child, &target})
        ASSERT_EQ(com::createInstance(u"QVMono.Monochromator", made), S_OK);
    qv_device::SetConfig(mono.get(), qvDevConfigDBId, com::Variant(int32_t{64}));
    // Type 1 is shown as "Fixed Lateral" below, and the page derives from it the position
    // "Lateral" with its list locked.
    qv_device::SetConfig(child.get(), qvDevConfigMonoMirrorTypeEn, com::Variant(int32_t{1}));
    ASSERT_EQ(qv_device::GetConfigInt(child.get(), qvDevConfigMonoMirrorTypeEn, -1), 1);
    Page page(mono.get());
    // The child has to be handed over before OnInitDialog, which reads it to fill the second
    // group.
    page.SetChildMono(child.get());
    page.OnInitDialog();
    ASSERT_TRUE(page.IsVisible(Page::kSecondGroup));
    EXPECT_EQ(page.SelectedText(Page::kMirrorTypes[2]), u"Fixed Lateral");
    EXPECT_EQ(page.SelectedText(Page::kMirrorDefaults[2]), u"Lateral");
    EXPECT_FALSE(page.IsEnabled(Page::kMirrorDefaults[2]));
    // The exit mirror was not set on the child and comes up as controllable, so its position can
    // be chosen. The next lines use that to move it to lateral and then clear its box.
    EXPECT_EQ(page.SelectedText(Page::kMirrorTypes[3]), u"Controllable");
    EXPECT_TRUE(page.IsEnabled(Page::kMirrorDefaults[3]));
    ASSERT_TRUE(page.ChooseText(Page::kMirrorDefaults[3], u"Lateral"));
    page.Click(Page::kMirrorChecks[3]);  // the second exit mirror cleared: back to axial
    EXPECT_EQ(page.SelectedText(Page::kMirrorDefaults[3]), u"Axial");
    // A density that differs from the model's, so that it can be recognised in the target at the
    // end.
    page.Type(Page::kGrooves[0], u"600");
    page.Leave(Page::kGrooves[0]);
    // Leaving the page fixes the values that go to the child later; the edits after this line must
    // have no effect on them.
    ASSERT_TRUE(page.OnKillActive());
    // Changed after the page was left: the child goes with what was left.
    page.SetCheck(Page::kMirrorChecks[2], false);
    ASSERT_TRUE(page.ChooseText(Page::kMirrorTypes[2], u"Controllable"));

    page.ApplyToChildMono(target.get());
    // Entrance: type 1 (fixed lateral) and position 3 (lateral), as they were when the page was
    // left; the later change to controllable would have given type 2. Exit: type 2 (controllable),
    // position 2 (axial) and not installed, because its box was cleared before. The fallback of -9
    // matches none of these.
    EXPECT_EQ(qv_device::GetConfigInt(target.get(), qvDevConfigMonoMirrorTypeEn, -9), 1);
    EXPECT_EQ(qv_device::GetConfigInt(target.get(), qvDevConfigMonoMirrorDefaultLocationEn, -9), 3);
    EXPECT_EQ(qv_device::GetConfigInt(target.get(), qvDevConfigMonoMirrorTypeEx, -9), 2);
    EXPECT_EQ(qv_device::GetConfigInt(target.get(), qvDevConfigMonoMirrorDefaultLocationEx, -9), 2);
    EXPECT_EQ(qv_device::GetConfigInt(target.get(), qvDevConfigMonoMirrorInstEx, -9), 0);
    const qvDeviceConfigProperty types[] = {qvDevConfigMonoSlitTypeFEn, qvDevConfigMonoSlitTypeFEx,
                                            qvDevConfigMonoSlitTypeSEn, qvDevConfigMonoSlitTypeSEx,
                                            qvDevConfigMonoSlitTypeInt1, qvDevConfigMonoSlitTypeInt2};
    // The slit types must equal those of the first half. The two fallbacks differ, -9 and -8, so a
    // property missing on both sides does not count as equal.
    for (qvDeviceConfigProperty type : types)
        EXPECT_EQ(qv_device::GetConfigInt(target.get(), type, -9), qv_device::GetConfigInt(mono.get(), type, -8));
    double current = 0;
    com::Variant densities, blazes, descriptions;
    target->GetCurrentGratingWithDetails(&current, densities.put(), blazes.put(), descriptions.put());
    // parray may be used only when the variant really holds an array, so this stops the test
    // before the calls below.
    ASSERT_TRUE(densities.vt & VT_ARRAY);
    double first = 0;
    int32_t index = 0;
    // The lower bound is asked for and not assumed to be 0; it is the index of the first grating,
    // the one set to 600.
    com::SafeArrayGetLBound(densities.parray, 1, &index);
    com::SafeArrayGetElement(densities.parray, &index, &first);
    EXPECT_EQ(first, 600.0);
}

}  // namespace

namespace {

using namespace wizard_testing;

// A monochromator whose model the caller names has no model page: its sheet
// opens on the communication page; chosen in a session, the model page
// comes first. Either way the accessories page and the summary close it.
TEST_F(WizardCcdMonoTest, AKnownModelLeavesOutTheModelPage) {
    const auto pages = [](CQVPropertySheet& sheet) {
        std::vector<std::type_index> shown;
        // typeid of a reference to a polymorphic object gives the class of the object itself, so
        // this records which page is shown at each place and not the common base.
        for (size_t i = 0; i < sheet.PageCount(); ++i) shown.push_back(typeid(sheet.Page(i)));
        return shown;
    };
    const std::vector<std::type_index> known = {typeid(CDevCommParamsPage), typeid(CDevGenInfoPage),
                                                typeid(CMonoAccPage), typeid(CDevSummaryPage)};
    std::vector<std::type_index> chosen = known;
    // The same pages with the model page in front, so the two expected lists cannot drift apart.
    chosen.insert(chosen.begin(), typeid(CMonoTypePage));
    std::vector<std::type_index> session, preset;
    int32_t first = -1;
    {
        // Each script lives in its own block, so the first is gone before the second run sets up
        // another.
        Script script({ChooseClass(u"Monochromator"),
                       [&](CWizardModal& window) {
                           session = pages(AsSheet(window));
                           AsSheet(window).Cancel();
                       },
                       Press(u"cancel")});
        wizard->QA();
        EXPECT_EQ(script.Left(), 0u);
    }
    {
        Script script({[&](CWizardModal& window) {
            preset = pages(AsSheet(window));
            // Index 0 together with the cast below shows that the sheet really opens on the
            // communication page, not just that such a page is in it.
            first = AsSheet(window).ActiveIndex();
            EXPECT_NE(dynamic_cast<CDevCommParamsPage*>(&AsSheet(window).ActivePage()), nullptr);
            AsSheet(window).Cancel();
        }});
        com::BSTR name = com::allocBstr(u"Mono A");
        wizard->DoEmission1MonoConfig(name, 9);
        com::SysFreeString(name);
        EXPECT_EQ(script.Left(), 0u);
    }
    EXPECT_TRUE(session == chosen) << session.size() << " pages";
    EXPECT_TRUE(preset == known) << preset.size() << " pages";
    EXPECT_EQ(first, 0);
}

// Without the configuration browser no stored id is known and none is
// offered: each monochromator and a double's child are numbered from the
// index start past every id this object has used, so none is stored without
// a key or over another (the parent, the device before it).
TEST_F(WizardCcdMonoTest, WithoutTheBrowserEveryMonochromatorAndChildGetsAnIdOfItsOwn) {
    const fs::path components = UseOwnRoot();
    WriteText(components / "Monos" / "QVMono" / "qvAllMonos.ini",
              "[MONODBINFO]\nMAX_INDEX=80\n[9]\nName=Single\nProduct_Line=Singles\n"
              "[64]\nName=Double A\nProduct_Line=Doubles\nCHILD_MONO=65\n"
              "[65]\nName=Double A Stage 2\nProduct_Line=Doubles\n");
    auto& classes = com::ClassRegistry::instance();
    // Empties the registry, then puts back the classes this run needs: the monochromator and the
    // converter. The browser is registered afterwards with a factory that fails.
    classes.resetForTests();
    classes.registerClass(QVMONOLib::CMonochromator::registration(),
                          &com::createObjectAs<QVMONOLib::CMonochromator>);
    classes.registerClass(QVCOMMONOBJECTSLib::converterInterfaceRegistration(),
                          &com::createObjectAs<QVCOMMONOBJECTSLib::CQVConverterInterface>);
    // The browser's class made unmakeable, whatever servers this build registered.
    classes.registerClass(QVCONFIGBROWSERCOMPONENTLib::browserRegistration(),
                          [](com::REFIID, void** object) {
                              // The out pointer is cleared before the failure is returned, as COM
                              // requires, so a caller does not go on with an old value.
                              if (object) *object = nullptr;
                              return E_FAIL;
                          });
    // Each run gets its own script, but all of them use the same wizard object. That matters here:
    // the ids it has already given out are what the next run has to step over.
    const auto configure = [&](const char16_t* name, int32_t model) {
        Script script({FinishSheet()});
        com::BSTR text = com::allocBstr(name);
        const HRESULT hr = wizard->DoEmission1MonoConfig(text, model);
        com::SysFreeString(text);
        EXPECT_EQ(script.Left(), 0u);
        return hr;
    };
    // The double takes two numbers: 100 for the parent, which stays the current id, and 101 for
    // its child.
    EXPECT_EQ(configure(u"Mono A", 64), S_OK);
    EXPECT_EQ(CurrentId(), u"Mono100");
    // 101 is not the current id but is taken by the child, so the single monochromator must get
    // 102. Counting on from the current id alone would have stored it over the child.
    EXPECT_EQ(configure(u"Mono B", 9), S_OK);
    EXPECT_EQ(CurrentId(), u"Mono102");
    const struct {
        const char16_t* id;
        const char16_t* name;
    } stored[] = {{u"Mono100", u"Mono A"}, {u"Mono101", u"Mono A (Child)"}, {u"Mono102", u"Mono B"}};
    // All three are read back with their names, which shows that no key was overwritten by a later
    // device.
    for (const auto& device : stored) {
        SCOPED_TRACE(os::utf16ToUtf8(device.id));
        ASSERT_TRUE(KeyExists(std::u16string(u"Monos\\") + device.id));
        auto mono = Reload<QVSYSTEMLIBLib::IQVMonoReqd>(u"QVMono.Monochromator", device.id);
        EXPECT_EQ(qv_device::Name(mono.get()), device.name);
    }
    auto parent = Reload<QVSYSTEMLIBLib::IQVMonoReqd>(u"QVMono.Monochromator", u"Mono100");
    EXPECT_EQ(qv_device::GetConfigText(parent.get(), QVSYSTEMLIBLib::qvDevConfigMonoDoubleMonoChild),
              u"Mono101");
}

}  // namespace
