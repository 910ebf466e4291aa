// The journal through its "Save" service on the assembled program with the
// staged modules: pages, numbering, neighbour links, pictures drawn by the
// data manager into the journal folder, escaping, and the panel's commands.

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/module_test_world.h"
#include "app/core/general_call.h"
#include "app/core/messages/user_prompt.h"
#include "platform/os/folders.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_par.h"
#include "sdk/vq_picture.h"
#include "sdk/vq_widget_kinds.h"
#include "modules/acquisition/testing/widget_recorder.h"

namespace fs = std::filesystem;
using kestrola::testing::ScratchFolder;

namespace {

// A copy of the stage at `tree`, made of hard links: the loader takes only
// libraries that really lie in the tree.
void CopyStageTo(const fs::path& tree) {
    fs::remove_all(tree);
    fs::create_directories(tree);
    fs::copy(KESTROLA_STAGE_DIR, tree, fs::copy_options::recursive | fs::copy_options::create_hard_links);
}

// The data manager stand-in: every picture asked of it is drawn as an empty
// SVG document.
void DrawPicturesAsEmptySvg(CVQModuleWorld& world) {
    world.Root().Calls().Register(VQR_PAINT_VECTOR, VQCallLock::Unlocked, [](VQGeneralCall& c, int32_t& r) {
        auto& picture = *static_cast<VQAreaVector*>(c.p2);
        picture.document = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
        picture.drawn = 1;
        r = 0;
        return true;
    });
}

// Saves a new data of that title into `journal` with the journal on, as
// "Save" answers.
int32_t SaveNewDataTo(CVQModuleWorld& world, const fs::path& journal, const char16_t* title) {
    CVQStatus* gui = world.Gui();
    const CVQVar params = (*gui->m_pParamVars)["Params"]["VQJournal"];
    params["Folder"] = kestrola::os::utf8ToUtf16(journal.string()).c_str();
    params["Mode"] = 1;
    int32_t id = -1;
    world.Root().DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    (*gui->m_pCurrVars)["Datas"][id]["Title"] = title;
    CVQParList save("DataID", CVQPar::ByPointer(VQ_INT, &id));
    return world.Root().CallModule("VQJournal", "Save", &save, gui, 0);
}

class JournalTest : public ::testing::Test {
protected:
    JournalTest() {
        kestrola::testing::PrepareModuleFolders(folder);
        world = kestrola::testing::MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
        DrawPicturesAsEmptySvg(*world);
        Params()["Folder"] = kestrola::os::utf8ToUtf16(journal.string()).c_str();
        Params()["Mode"] = 1;
    }
    ~JournalTest() override {
        world->Root().Calls().Register(VQR_PAINT_VECTOR, VQCallLock::Unlocked, {});
        kestrola::testing::EndModuleWorld(world, folder);
    }
    CVQStatus* Gui() { return world->Gui(); }
    CVQVar Params() { return (*Gui()->m_pParamVars)["Params"]["VQJournal"]; }
    CVQVar Data() { return *Gui()->m_pCurrVars; }
    int32_t NewData(const char16_t* title) {
        int32_t id = -1;
        world->Root().DataOperation(VQD_NEW_ID, 0, Gui(), nullptr, &id, 0, nullptr, nullptr,
                                    nullptr);
        Data()["Datas"][id]["Title"] = title;
        Data()["Datas"][id]["Type"] = "Spectrum";
        return id;
    }
    int32_t Save(int32_t id) {
        CVQParList params("DataID", CVQPar::ByPointer(VQ_INT, &id));
        return world->Root().CallModule("VQJournal", "Save", &params, Gui(), 0);
    }
    static bool ParsesAsHtml(const fs::path& page) {
        htmlDocPtr doc = htmlReadFile(page.c_str(), "windows-1252",
                                      HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
        const bool ok = doc != nullptr && xmlDocGetRootElement(doc) != nullptr;
        if (doc) xmlFreeDoc(doc);
        return ok;
    }

    const fs::path folder = fs::temp_directory_path() /
                            ("kestrola-journal-" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    const fs::path journal = folder / "journal";
    std::unique_ptr<CVQModuleWorld> world;
};

TEST_F(JournalTest, SavesWritePagesSectionsAndPicturesWithTheirLinks) {
    const int32_t first = NewData(u"<b>&");
    Data()["Datas"][first]["Tables"]["Custom"]["Project"]["Value"] = u"Quartz";
    ASSERT_EQ(Save(first), 0);
    EXPECT_TRUE(fs::exists(journal / "Journal_0.htm"));
    EXPECT_TRUE(fs::exists(journal / "Journal_body.htm"));
    const std::string page = ScratchFolder::read(journal / "Journal.htm");
    EXPECT_EQ(page, ScratchFolder::read(journal / "Journal_0.htm"));
    EXPECT_NE(page.find("&lt;b&gt;&amp;"), std::string::npos) << "the title is escaped";
    EXPECT_EQ(page.find("<b>&"), std::string::npos);
    EXPECT_NE(page.find("Quartz"), std::string::npos);
    EXPECT_NE(page.find("Journal_-1.htm"), std::string::npos);
    EXPECT_NE(page.find("Journal_1.htm"), std::string::npos);
    // The picture is named as the data manager wrote it.
    const size_t at = page.find("SECT_FICHIERS/SP_");
    ASSERT_NE(at, std::string::npos);
    const std::string picture = page.substr(at, page.find('"', at) - at);
    EXPECT_EQ(picture.substr(picture.size() - 4), ".svg");
    EXPECT_TRUE(fs::exists(journal / picture)) << picture;
    EXPECT_TRUE(ParsesAsHtml(journal / "Journal.htm"));

    // A second save puts its section first on the same page.
    const int32_t second = NewData(u"Second");
    ASSERT_EQ(Save(second), 0);
    const std::string both = ScratchFolder::read(journal / "Journal.htm");
    EXPECT_LT(both.find("Second"), both.find("&lt;b&gt;"));
    EXPECT_FALSE(fs::exists(journal / "Journal_1.htm"));
}

TEST_F(JournalTest, APageLongerThanItsLimitStartsTheNextOne) {
    struct Case {
        size_t bodyLength;
        bool newPage;
    } cases[] = {{8093, false}, {8094, true}};
    for (const Case& c : cases) {
        fs::remove_all(journal);
        ASSERT_EQ(Save(NewData(u"one")), 0);
        std::ofstream(journal / "Journal_body.htm", std::ios::binary) << std::string(c.bodyLength, 'x');
        ASSERT_EQ(Save(NewData(u"two")), 0);
        EXPECT_EQ(fs::exists(journal / "Journal_1.htm"), c.newPage) << c.bodyLength;
        const std::string body = ScratchFolder::read(journal / "Journal_body.htm");
        EXPECT_EQ(body.find('x') != std::string::npos, !c.newPage) << c.bodyLength;
    }
}

// Pages follow each other: a new page is written under the next number and
// links back to the one before, which stays as it was; the saves after it
// rewrite the newest page. Every placeholder of the section is filled.
TEST_F(JournalTest, ANewPageLinksItsNeighboursAndLaterSavesRewriteIt) {
    const int32_t first = NewData(u"one");
    const CVQVar custom = Data()["Datas"][first]["Tables"]["Custom"];
    custom["Project"]["Value"] = u"Quartz";
    custom["Sample"]["Value"] = u"Grain 7";
    custom["Remark"]["Value"] = u"polished";
    ASSERT_EQ(Save(first), 0);
    const std::string page0 = ScratchFolder::read(journal / "Journal_0.htm");
    for (const char* filled : {"Quartz", "Grain 7", "polished", "one"})
        EXPECT_NE(page0.find(std::string(">") + filled + "<"), std::string::npos) << filled;
    for (const char* placeholder : {"ZZZZZ", "uuuuu", "CCCCC", "AAAAA", "BBBBB", "DDDDD", "XXXXX", "YYYYY"})
        EXPECT_EQ(page0.find(placeholder), std::string::npos) << placeholder;
    // The date as the C library writes it: "Sun Jan  3 09:00:08 2027".
    const size_t date = page0.find("<p class=\"date\">");
    ASSERT_NE(date, std::string::npos);
    const std::string when = page0.substr(date + 16, 24);
    EXPECT_EQ(when[3], ' ') << when;
    EXPECT_EQ(when[13], ':') << when;
    EXPECT_EQ(when[16], ':') << when;
    EXPECT_TRUE(std::all_of(when.begin() + 20, when.end(), [](char c) { return c >= '0' && c <= '9'; })) << when;

    std::ofstream(journal / "Journal_body.htm", std::ios::binary) << std::string(8094, 'x');
    ASSERT_EQ(Save(NewData(u"two")), 0);
    const std::string page1 = ScratchFolder::read(journal / "Journal_1.htm");
    EXPECT_EQ(ScratchFolder::read(journal / "Journal.htm"), page1);
    EXPECT_EQ(ScratchFolder::read(journal / "Journal_0.htm"), page0);
    EXPECT_NE(page1.find("href=\"Journal_0.htm\""), std::string::npos);
    EXPECT_NE(page1.find("href=\"Journal_2.htm\""), std::string::npos);
    EXPECT_EQ(page1.find("xxxxxxxx"), std::string::npos) << "the full body is not carried over";

    ASSERT_EQ(Save(NewData(u"three")), 0);
    EXPECT_FALSE(fs::exists(journal / "Journal_2.htm"));
    const std::string rewritten = ScratchFolder::read(journal / "Journal_1.htm");
    EXPECT_EQ(ScratchFolder::read(journal / "Journal.htm"), rewritten);
    EXPECT_LT(rewritten.find(">three<"), rewritten.find(">two<"));
    EXPECT_EQ(rewritten.find(">one<"), std::string::npos);
    EXPECT_NE(rewritten.find("href=\"Journal_0.htm\""), std::string::npos);
    EXPECT_EQ(ScratchFolder::read(journal / "Journal_0.htm"), page0);
}

TEST_F(JournalTest, SwitchedOffOrWithoutTemplatesNothingIsWritten) {
    Params()["Mode"] = 0;
    EXPECT_EQ(Save(NewData(u"off")), 0);
    EXPECT_FALSE(fs::exists(journal / "Journal.htm"));
    // A relative folder lies below the documents folder.
    Params()["Mode"] = 1;
    Params()["Folder"] = u"Lab book";
    ASSERT_EQ(Save(NewData(u"docs")), 0);
    EXPECT_TRUE(fs::exists(kestrola::os::documentsFolder() / "Lab book" / "Journal.htm"));
}

// A folder with a drive letter is a path of its own, used as it stands (in
// its Windows form), not a folder below the documents folder.
TEST_F(JournalTest, AFolderWithADriveLetterIsUsedAsItStands) {
    std::string windows = "D:" + journal.string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    Params()["Folder"] = kestrola::os::utf8ToUtf16(windows).c_str();
    ASSERT_EQ(Save(NewData(u"drive")), 0);
    EXPECT_TRUE(fs::exists(journal / "Journal.htm"));
    EXPECT_TRUE(fs::exists(journal / "Journal_0.htm"));
    EXPECT_FALSE(fs::exists(kestrola::os::documentsFolder() / windows));
}

// The user's data folder overrides the installed templates file by file. The
// module reads its folders as the program does: the install tree is the
// running program's folder and the user's data folder is the XDG one, so the
// world runs over a copy of the stage below this test program's folder.
TEST(JournalTemplateTest, AUsersOwnSectionTemplateIsUsedBesideTheInstalledOthers) {
    const std::string name = "journal-tree-" + std::to_string(::getpid());
    const fs::path exe = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path tree = exe / name;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const fs::path userData =
        (xdg && *xdg ? fs::path(xdg) : kestrola::os::homeFolder() / ".local" / "share") / "kestrola";
    const fs::path folder = fs::temp_directory_path() / (name + "-data");
    kestrola::testing::PrepareModuleFolders(folder);
    CopyStageTo(tree);
    fs::create_directories(userData / name / "JOURNAL");
    std::ofstream(userData / name / "JOURNAL" / "Journal_sect.htm", std::ios::binary)
        << "ZZZZZ<p class=\"mine\">CCCCC</p><p>AAAAA AAAAA</p>\n";
    {
        std::unique_ptr<CVQModuleWorld> world = kestrola::testing::MakeModuleWorld(tree, folder);
        const fs::path journal = folder / "journal";
        EXPECT_EQ(SaveNewDataTo(*world, journal, u"Own"), 0);
        const std::string page = ScratchFolder::read(journal / "Journal.htm");
        EXPECT_NE(page.find("<p class=\"mine\">Own</p>"), std::string::npos) << page;
        // A placeholder at the template's very start stays; each is filled once.
        EXPECT_NE(page.find("ZZZZZ<p class=\"mine\">"), std::string::npos) << page;
        EXPECT_NE(page.find("<p> AAAAA</p>"), std::string::npos) << page;
        EXPECT_NE(page.find("Journal_1.htm"), std::string::npos) << "the installed suffix is there";
        kestrola::testing::EndModuleWorld(world, folder);
    }
    fs::remove_all(tree);
    fs::remove_all(userData / name);
}

// Without one of the installed templates a save fails: only the picture,
// drawn first, is in the journal folder.
TEST(JournalTemplateTest, AMissingTemplateFailsTheSaveAfterThePicture) {
    const std::string name = "journal-bare-" + std::to_string(::getpid());
    const fs::path tree = fs::read_symlink("/proc/self/exe").parent_path() / name;
    const fs::path folder = fs::temp_directory_path() / (name + "-data");
    kestrola::testing::PrepareModuleFolders(folder);
    CopyStageTo(tree);
    fs::remove(tree / "JOURNAL" / "Journal_suff.htm");
    {
        std::unique_ptr<CVQModuleWorld> world = kestrola::testing::MakeModuleWorld(tree, folder);
        DrawPicturesAsEmptySvg(*world);
        const fs::path journal = folder / "journal";
        EXPECT_EQ(SaveNewDataTo(*world, journal, u"Lost"), E_FAIL);
        EXPECT_FALSE(fs::exists(journal / "Journal.htm"));
        EXPECT_FALSE(fs::exists(journal / "Journal_0.htm"));
        EXPECT_FALSE(fs::exists(journal / "Journal_body.htm"));
        size_t pictures = 0;
        for (const auto& entry : fs::directory_iterator(journal / "SECT_FICHIERS"))
            pictures += entry.path().filename().string().rfind("SP_", 0) == 0;
        EXPECT_EQ(pictures, 1u);
        world->Root().Calls().Register(VQR_PAINT_VECTOR, VQCallLock::Unlocked, {});
        kestrola::testing::EndModuleWorld(world, folder);
    }
    fs::remove_all(tree);
    fs::remove_all(folder);
}

TEST_F(JournalTest, ThePanelEditsTheFolderAndRestoresTheDefault) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::Press;
    world->Root().CallModule("VQJournal", nullptr, nullptr, Gui(), 0);  // the module's first call
    auto panel = BuildHook(*world, Gui(), "RightInfo", 0);
    ASSERT_NE(panel.Find(VQW_KIND_FRAME, "Journal"), nullptr);
    EXPECT_NE(panel.Find(VQW_KIND_CHECK, "Use for acquired data"), nullptr);
    EXPECT_NE(panel.Find(VQW_KIND_IMAGE, "Open"), nullptr);
    EXPECT_EQ(Press(panel.Find(VQW_KIND_MENU_ENTRY, "Restore default"), Gui()), 0);
    BuildHook(*world, Gui(), "RightInfo", 0);
    EXPECT_EQ(std::u16string(Params()["Folder"].GetWString().c_str()), u"My Journal");
    // With nobody to answer, the folder dialog is not opened.
    EXPECT_EQ(Press(panel.Find(VQW_KIND_BUTTON, "..."), Gui()), 0);
    EXPECT_EQ(std::u16string(Params()["Folder"].GetWString().c_str()), u"My Journal");

    // The page opens with the desktop's opener, here a stand-in that notes it.
    const fs::path opened = folder / "opened.txt";
    const fs::path opener = folder / "opener.sh";
    std::ofstream(opener) << "#!/bin/sh\necho \"$1\" > '" << opened.string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    ::setenv("KESTROLA_OPENER", opener.c_str(), 1);
    Press(panel.Find(VQW_KIND_IMAGE, "Open"), Gui());
    ::unsetenv("KESTROLA_OPENER");
    EXPECT_NE(ScratchFolder::read(opened).find("My Journal/Journal.htm"), std::string::npos)
        << ScratchFolder::read(opened);
}

// An opener that fails (the page does not exist yet) or cannot be started
// is told to the user with the page it was asked to open.
TEST_F(JournalTest, APageTheOpenerCannotOpenIsToldToTheUser) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::Press;
    world->Root().CallModule("VQJournal", nullptr, nullptr, Gui(), 0);
    auto panel = BuildHook(*world, Gui(), "RightInfo", 0);
    const fs::path failing = folder / "failing.sh";
    std::ofstream(failing) << "#!/bin/sh\nexit 2\n";
    fs::permissions(failing, fs::perms::owner_all);
    const fs::path working = folder / "working.sh";
    std::ofstream(working) << "#!/bin/sh\nexit 0\n";
    fs::permissions(working, fs::perms::owner_all);
    struct Case {
        fs::path opener;
        bool told;
    } cases[] = {{failing, true}, {folder / "no-such-opener", true}, {working, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener.string());
        VQHeadlessPrompt().ClearLog();
        ::setenv("KESTROLA_OPENER", c.opener.c_str(), 1);
        Press(panel.Find(VQW_KIND_IMAGE, "Open"), Gui());
        ::unsetenv("KESTROLA_OPENER");
        const auto asked = VQHeadlessPrompt().Asked();
        ASSERT_EQ(asked.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_NE(asked[0].text.find(kestrola::os::utf8ToUtf16((journal / "Journal.htm").string())),
                      std::u16string::npos)
                << kestrola::os::utf16ToUtf8(asked[0].text);
        }
    }
}

}  // namespace

namespace {

// The "Journal" frame as declared under a skin of that mode word, its
// frame state stored as `state`: one line a widget (RowRecorder).
std::vector<std::string> JournalPanelLines(CVQModuleWorld& world, int32_t skinMode, int32_t state) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    CVQStatus* gui = world.Gui();
    const CVQVar custom = (*gui->m_pConfigVars)["Setup"]["Custom"];
    custom["Skin"] = 1;
    custom["SkinMode"][1] = skinMode;
    (*gui->m_pCurrVars)["Widgets"]["VQJournal"]["Journal"] = state;
    return BuildHook<RowRecorder>(world, gui, "RightInfo", 0)
        .Lines(static_cast<int32_t>(GetHash("VQJournal")));
}

}  // namespace

// The frame takes over only its folded and hidden bits of the stored state;
// its header follows the skin as the other frames of the information panel
// do, the header row of a left-expander skin under its own identity; the
// body holds the folder row and the switch.
TEST_F(JournalTest, TheJournalFrameHeaderFollowsTheSkinAndItsBodyTheFolderRow) {
    world->Root().CallModule("VQJournal", nullptr, nullptr, Gui(), 0);
    const auto cases = kestrola::acquisition_testing::FrameHeaderCases(115);
    // The pop-up lies inside the link, which opens it.
    const std::vector<std::string> body = {"31 0 0 Data folder",
                                           "(",
                                           "19 0x1000 1",
                                           "(",
                                           "28 0 0 Restore default",
                                           ")",
                                           ")",
                                           "6 0x40000001 100 +31",
                                           "(",
                                           "8 0x8000001 8",
                                           "4 0 0 ...",
                                           "22 0 0 Open",
                                           ")",
                                           "5 0 0",
                                           "9 0 1 Use for acquired data",
                                           ")"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skinMode);
        std::vector<std::string> expected = {"7 0x18400 2 Journal", "("};
        expected.insert(expected.end(), c.header.begin(), c.header.end());
        expected.insert(expected.end(), {")", "("});
        expected.insert(expected.end(), body.begin(), body.end());
        EXPECT_EQ(JournalPanelLines(*world, c.skinMode, 0x10010400), expected);
    }
}

// The frame's header stores its key in the current-frame word right before
// the frame, and starts no recording of frame names: that is the right tab's.
TEST_F(JournalTest, TheJournalFrameIsNamedInTheCurrentFrameWord) {
    using kestrola::acquisition_testing::CommandWidget;
    struct Words final : kestrola::acquisition_testing::RecordedWidgets<CommandWidget> {
        int32_t AddWidget(int32_t kind, const void* text, CVQVar*, uint32_t flags, int32_t a,
                          int32_t, const char*, const void*) override {
            widgets.push_back({kind, text ? static_cast<const char*>(text) : "", "",
                               static_cast<int32_t>(flags), a});
            return 0;
        }
        int32_t SetProperty(int32_t code, double a, double) override {
            if (code == VQWP_CURRENT_FRAME || code == VQWP_RECORD_FRAME)
                words.push_back({code, static_cast<int32_t>(a), widgets.size()});
            return 0;
        }
        struct Word {
            int32_t code, key;
            size_t before;  // widgets declared before it
        };
        std::vector<Word> words;
    };
    world->Root().CallModule("VQJournal", nullptr, nullptr, Gui(), 0);
    const Words panel =
        kestrola::acquisition_testing::BuildHook<Words>(*world, Gui(), "RightInfo", 0);
    ASSERT_EQ(panel.words.size(), 1u);
    EXPECT_EQ(panel.words[0].code, VQWP_CURRENT_FRAME);
    EXPECT_EQ(static_cast<uint32_t>(panel.words[0].key), GetHash("Journal"));
    ASSERT_LT(panel.words[0].before, panel.widgets.size());
    EXPECT_EQ(panel.widgets[panel.words[0].before].kind, VQW_KIND_FRAME);
    EXPECT_EQ(panel.widgets[panel.words[0].before].text, "Journal");
}
