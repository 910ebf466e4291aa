// Batch export, splitting into files and the save-changes prompt, run on the
// module's parts as its panel commands run them.

#include <atomic>
#include <deque>
#include <fstream>
#include <set>

#include <thread>
#include "../batch_export.h"
#include "../file_list_commands.h"
#include "../file_options.h"
#include "../file_lists.h"
#include "../filer_state.h"
#include "../idle.h"
#include "../load_save.h"
#include "../save_prompt.h"
#include "../split_array.h"
#include "../ui/beter_commands.h"
#include "../ui/browser_tree.h"
#include "../ui/file_dialog_class.h"
#include "app/core/general_call.h"
#include "app/core/root.h"
#include "filer_fixture.h"
#include "platform/os/win_constants.h"
#include "app/assembly/testing/recording_widger.h"
#include "platform/ui/tree_view.h"
#include "qt_driver.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// The tree control's widget, driven directly.
[[maybe_unused]] kestrola::ui::TreeView& TreeWidgetOf(vqfiler::CVQBrowser& browser) {
    return kestrola::ui::treeView(browser.Tree());
}

using kestrola::testing::RecordingWidger;

class FilerPartsTest : public FilerTest {
protected:
    FilerPartsTest() {
        App();
        StartFiler();
        Filer().m_nPromptAnswer = 0;
        Data()["ActArea"] = static_cast<int32_t>(GetHash("Main"));
    }
    void Show(int32_t id) { Data()["Areas"]["Main"]["Datas"][id]["ID"] = id; }
    void MarkClean(int32_t id) {
        const CVQVar data = DataNode(id);
        data["Stamp"]["FileDirty"].Exchange(data.GetStamp(), 1);
        data["Stamp"]["DependDirty"].Exchange(Data()["Depends"][id].GetStamp(), 1);
    }
    bool IsClean(int32_t id) {
        const CVQVar data = DataNode(id);
        return static_cast<int32_t>(data["Stamp"]["FileDirty"]) == data.GetStamp() &&
               static_cast<int32_t>(data["Stamp"]["DependDirty"]) ==
                   Data()["Depends"][id].GetStamp();
    }
    int32_t Titled(const char16_t* title) {
        const int32_t id = NewSpectrum(4);
        DataNode(id)["Title"] = title;
        return id;
    }
    std::u16string Wfolder(const char* sub = nullptr) const {
        return Wide(sub ? folder / sub : folder);
    }
    static std::set<std::string> FilesIn(const std::filesystem::path& dir) {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
            if (entry.is_regular_file())
                names.insert(entry.path().lexically_relative(dir).string());
        return names;
    }
};

TEST_F(FilerPartsTest, BatchExportNamesFollowTitlesAndNeverOverwrite) {
    std::filesystem::create_directories(folder / "out");
    const int32_t raman = Titled(u"  Raman ");
    DataNode(raman)["File"] = u"/elsewhere/raman.k6s";
    MarkClean(raman);
    const int32_t changed = Titled(u"Raman");
    const int32_t evil = Titled(u"../../evil");
    const int32_t untitled = Titled(u"");
    struct Case {
        int32_t id, format;
        std::string name;
    } cases[] = {
        {raman, 0, "Raman.k6s"}, {raman, 0, "Raman_0.k6s"},   {changed, 0, "Raman_1.k6s"},
        {raman, 3, "Raman.txt"}, {evil, 0, ".._.._evil.k6s"}, {untitled, 3, "_0.txt"},
        {untitled, 3, "_1.txt"},
    };
    for (const Case& c : cases) {
        const std::u16string written = ExportDocument(c.id, Wfolder("out"), c.format, gui);
        EXPECT_EQ(kestrola::os::utf16ToUtf8(written), (folder / "out" / c.name).string());
        EXPECT_TRUE(std::filesystem::exists(folder / "out" / c.name)) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "evil.k6s"));
    EXPECT_EQ(BatchExtension(1, true), u"zmb");
    EXPECT_EQ(BatchExtension(1, false), u"zmc");
    EXPECT_EQ(BatchExtension(0, false), u"k6m");
    // The previous version's native files are the exchange module's.
    EXPECT_EQ(kestrola::os::utf16ToUtf8(ExportDocument(raman, Wfolder("out"), 1, gui)),
              (folder / "out" / "Raman.zmb").string());
    EXPECT_TRUE(std::filesystem::exists(folder / "out" / "Raman.zmb"));
    // The export changes neither the name, the title nor the saved state.
    EXPECT_EQ(kestrola::os::utf16ToUtf8(DataNode(raman)["File"].GetWString().c_str()),
              "/elsewhere/raman.k6s");
    EXPECT_EQ(kestrola::os::utf16ToUtf8(DataNode(raman)["Title"].GetWString().c_str()), "  Raman ");
    EXPECT_TRUE(IsClean(raman));
    EXPECT_FALSE(IsClean(changed));
    EXPECT_FALSE(IsClean(untitled));  // exported as text, still unsaved
    for (const int32_t id : {raman, changed, untitled})
        EXPECT_EQ(DataNode(id)["Tables"]["History"].GetSize(), 0) << id;
}

// A spectrum of one point is a single spectrum, written as one (GRAMS files
// need two points); only a data without values is skipped.
TEST_F(FilerPartsTest, BatchExportWritesASpectrumOfOnePoint) {
    std::filesystem::create_directories(folder / "one");
    const int32_t point = NewSpectrum(1);
    DataNode(point)["Title"] = u"point";
    int32_t empty = -1;
    module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &empty, 0, nullptr, nullptr, nullptr);
    DataNode(empty)["Title"] = u"empty";
    const struct {
        int32_t format;
        const char* name;
    } cases[] = {{0, "point.k6s"}, {1, "point.zmb"}, {3, "point.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kestrola::os::utf16ToUtf8(ExportDocument(point, Wfolder("one"), c.format, gui)),
                  (folder / "one" / c.name).string());
        EXPECT_TRUE(std::filesystem::exists(folder / "one" / c.name));
        EXPECT_TRUE(ExportDocument(empty, Wfolder("one"), c.format, gui).empty());
    }
    EXPECT_EQ(FilesIn(folder / "one").size(), 3u);
}

// A batch folder that cannot be written (removed, or a plain file in its
// place) is told for every document it refuses; nothing is written and the
// documents stay as they were.
TEST_F(FilerPartsTest, BatchExportIntoAFolderThatCannotBeWrittenIsTold) {
    { std::ofstream(folder / "plain") << "x"; }
    const struct {
        const char* folder;
        int32_t format;
        const char* name;
    } cases[] = {{"plain", 0, "plain/T.k6s"}, {"plain/deeper", 3, "plain/deeper/T.txt"},
                 {"missing", 0, "missing/T.k6s"}};
    const int32_t id = Titled(u"T");
    MarkClean(id);
    VQHeadlessPrompt().SetFixedAnswer(IDOK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t asked = VQHeadlessPrompt().Asked().size();
        EXPECT_TRUE(ExportDocument(id, Wfolder(c.folder), c.format, gui).empty());
        ASSERT_EQ(VQHeadlessPrompt().Asked().size(), asked + 1);
        const std::string text = kestrola::os::utf16ToUtf8(VQHeadlessPrompt().Asked().back().text);
        EXPECT_NE(text.find(c.name), std::string::npos) << text;
        EXPECT_TRUE(IsClean(id));
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST_F(FilerPartsTest, BatchCommandExportsOnlyAfterAFolderWasChosen) {
    const int32_t id = Titled(u"Area");
    Show(id);
    std::filesystem::create_directories(folder / "batch");
    (*gui->m_pParamVars)["Params"][GetHash("VQFiler")]["BatchFolder"] = Wfolder("batch").c_str();
    // The chooser's pass on the GUI thread, then the export's on a call thread.
    auto worker = [&] {
        std::thread call([&] { EXPECT_EQ(BatchCommand(0, 0, gui), 0); });
        call.join();
    };
    Drive([](QFileDialog& d) { d.reject(); });
    EXPECT_EQ(BatchCommand(0, 0, gui), 0);
    worker();
    EXPECT_TRUE(FilesIn(folder / "batch").empty());

    std::filesystem::create_directories(folder / "chosen");
    Drive([&](QFileDialog& d) {
        d.setDirectory(QString::fromStdString(folder.string()));
        TypeAndAccept(d, QString::fromStdString((folder / "chosen").string()));
    });
    EXPECT_EQ(BatchCommand(0, 0, gui), 0);
    EXPECT_TRUE(Filer().m_bBatchFolderChosen);
    worker();
    EXPECT_EQ(FilesIn(folder / "chosen"), (std::set<std::string>{"Area.k6s"}));
    EXPECT_FALSE(Filer().m_bBatchFolderChosen);
    EXPECT_EQ(
        kestrola::os::utf16ToUtf8(
            (*gui->m_pParamVars)["Params"][GetHash("VQFiler")]["BatchFolder"].GetWString().c_str()),
        (folder / "chosen").string());
}

// The folder-tree command: its GUI pass asks for the batch folder only when
// the browser's current item is a folder, and keeps that folder as the
// tree to convert; a cancelled chooser leaves the flag clear, so the call
// pass does nothing, even after a chosen folder whose call pass never came.
TEST_F(FilerPartsTest, FolderTreeCommandConvertsTheBrowsersFolderOnceAFolderWasChosen) {
    std::filesystem::create_directories(folder / "tree" / "sub");
    const int32_t id = Titled(u"T");
    const std::u16string name = Wide(folder / "tree" / "sub" / "old.k6s");
    int32_t save = id, size = 0;
    ASSERT_EQ(LoadSave(0x1 | 0x10000, &save, &name, &size), S_OK);
    DataNode(id).Remove(1);
    std::filesystem::create_directories(folder / "out");
    const CVQVar params = (*gui->m_pParamVars)["Params"][GetHash("VQFiler")];
    auto worker = [&] {
        std::thread call([&] { EXPECT_EQ(BatchCommand(1, 3, gui), 0); });
        call.join();
    };
    const auto keptPath = Filer().m_BrowserFolderPath;
    std::u16string current;  // the browser's current folder; empty: a file
    Filer().m_BrowserFolderPath = [&] { return current; };

    // A file is current: no chooser, nothing converted.
    EXPECT_EQ(BatchCommand(1, 3, gui), 0);
    EXPECT_FALSE(Filer().m_bBatchFolderChosen);
    worker();
    EXPECT_TRUE(FilesIn(folder / "out").empty());

    // A folder is current and the chooser is cancelled over a flag left set.
    current = Wfolder("tree");
    Filer().m_bBatchFolderChosen = true;
    Drive([](QFileDialog& d) { d.reject(); });
    EXPECT_EQ(BatchCommand(1, 3, gui), 0);
    EXPECT_FALSE(Filer().m_bBatchFolderChosen);
    worker();
    EXPECT_TRUE(FilesIn(folder / "out").empty());
    EXPECT_FALSE(params["BatchTree"].Exists());

    Drive([&](QFileDialog& d) {
        d.setDirectory(QString::fromStdString(folder.string()));
        TypeAndAccept(d, QString::fromStdString((folder / "out").string()));
    });
    EXPECT_EQ(BatchCommand(1, 3, gui), 0);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(params["BatchTree"].GetWString().c_str()),
              (folder / "tree").string());
    worker();
    // Opened alone, a native file's data takes the file's name as its title.
    EXPECT_EQ(FilesIn(folder / "out"), (std::set<std::string>{"sub/old.txt"}));
    EXPECT_FALSE(Filer().m_bBatchFolderChosen);
    Filer().m_BrowserFolderPath = keptPath;
}

TEST_F(FilerPartsTest, FolderTreeConversionKeepsTheTreeAndUsesTitles) {
    struct Source {
        const char* file;
        const char16_t* title;
    } sources[] = {{"src/a/T.k6s", u"T"},
                   {"src/a/T.K6S", u"T"},
                   {"src/U.k6s", u"U"},
                   {"src/.hidden/e.k6s", u"H"}};
    for (const Source& s : sources) {
        std::filesystem::create_directories((folder / s.file).parent_path());
        const int32_t id = Titled(s.title);
        const std::u16string name = Wide(folder / s.file);
        int32_t save = id, size = 0;
        ASSERT_EQ(LoadSave(0x1 | 0x10000, &save, &name, &size), S_OK);
        DataNode(id).Remove(1);
    }
    const int32_t before = DataCount();
    ConvertFolderTree(Wfolder("src"), Wfolder("dst"), 0, gui);
    EXPECT_EQ(FilesIn(folder / "dst"), (std::set<std::string>{"a/T.k6s", "a/T_0.k6s", "U.k6s"}));
    EXPECT_EQ(DataCount(), before);  // the opened documents are dropped again
}

// A native file holding several data converts every one of them, each under
// its own title, and none of them stays loaded (only the first was exported
// and the others were left loaded, hidden).
TEST_F(FilerPartsTest, FolderTreeConversionConvertsEveryDataOfAFile) {
    std::filesystem::create_directories(folder / "src");
    int32_t ids[3] = {Titled(u"A"), Titled(u"B"), Titled(u"C")};
    const std::u16string name = Wide(folder / "src" / "group.k6m");
    int32_t first = ids[0], size = 3;
    ASSERT_EQ(LoadSaveDispatch(VQLS_SAVE | VQLS_COPY, &first, name.c_str(), ids, &size, gui), S_OK);
    ASSERT_EQ(size, 3);
    // An XML file beside it fills no list of data: its one data is converted.
    DataNode(ids[1])["Title"] = u"D";
    const std::u16string xml = Wide(folder / "src" / "one.xml");
    int32_t one = ids[1], count = 0;
    ASSERT_EQ(LoadSave(0x1 | 0x10000, &one, &xml, &count), S_OK);
    for (int32_t id : ids) DataNode(id).Remove(1);
    const int32_t before = DataCount();
    ConvertFolderTree(Wfolder("src"), Wfolder("dst"), 0, gui);
    EXPECT_EQ(FilesIn(folder / "dst"),
              (std::set<std::string>{"A.k6s", "B.k6s", "C.k6s", "one.k6s"}));
    EXPECT_EQ(DataCount(), before);
}

// The stop word ends an export after the document in hand, a file of the
// tree that cannot be opened is passed over, and either way the status pane
// and the progress are reset at the end.
TEST_F(FilerPartsTest, BatchLoopsStopOnRequestSkipDamagedFilesAndResetThePane) {
    std::vector<std::pair<int32_t, int32_t>> progress;
    std::atomic<uint32_t> stop{0};
    world->Root().Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    world->Root().Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked,
                                   [&](VQGeneralCall& c, int32_t& r) {
                                       progress.emplace_back(c.i1, c.i2);
                                       if (c.i2 > 0) stop = 1;  // asked during the first
                                       r = 0;
                                       return true;
                                   });
    CVQStatus stopping = *gui;
    stopping.m_pStopWord = &stop;
    stopping.m_nStopMask = 1;
    for (const char16_t* title : {u"one", u"two", u"three"}) Show(Titled(title));
    std::filesystem::create_directories(folder / "area");
    ExportActiveArea(Wfolder("area"), 3, &stopping);
    EXPECT_EQ(FilesIn(folder / "area"), (std::set<std::string>{"one.txt"}));
    EXPECT_EQ(progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {0, 0}}));
    EXPECT_TRUE(std::u16string(Data()["Info"]["Pane"][0].GetWString().c_str()).empty());

    // A damaged file between two good ones.
    std::filesystem::create_directories(folder / "src");
    for (const char* name : {"a.k6s", "c.k6s"}) {
        const int32_t id = Titled(kestrola::os::utf8ToUtf16(name).substr(0, 1).c_str());
        const std::u16string path = Wide(folder / "src" / name);
        int32_t save = id, size = 0;
        ASSERT_EQ(LoadSave(0x1 | 0x10000, &save, &path, &size), S_OK);
        DataNode(id).Remove(1);
    }
    { std::ofstream(folder / "src" / "b.k6s") << "not a data file"; }
    VQHeadlessPrompt().SetFixedAnswer(IDOK);
    progress.clear();
    stop = 0;
    const int32_t before = DataCount();
    ConvertFolderTree(Wfolder("src"), Wfolder("dst"), 3, gui);
    EXPECT_EQ(FilesIn(folder / "dst"), (std::set<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(DataCount(), before);
    EXPECT_EQ(progress.back(), (std::pair<int32_t, int32_t>{0, 0}));
    EXPECT_EQ(progress.size(), 4u);
    EXPECT_TRUE(std::u16string(Data()["Info"]["Pane"][0].GetWString().c_str()).empty());
    world->Root().Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
}

TEST_F(FilerPartsTest, SplitNamesEveryLineByItsPlaceOnEachAxis) {
    // A 3 x 2 map: axis 2 "X" with 3 values, axis 3 "Y" with 2.
    int32_t id = -1;
    module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar data = DataNode(id);
    data["Type"] = "SpIm";
    data["Title"] = u"map";
    std::vector<float> y;
    for (int i = 0; i < 6 * 4; ++i) y.push_back(static_cast<float>(i));
    SetFloats(data["Matrix"]["Axis"][0]["Values"], y);
    SetFloats(data["Matrix"]["Axis"][1]["Values"], {1, 2, 3, 4});
    SetFloats(data["Matrix"]["Axis"][2]["Values"], {10, 20, 30});
    SetFloats(data["Matrix"]["Axis"][3]["Values"], {-1, -2});
    data["Matrix"]["Axis"][2]["Type"] = u"X";
    data["Matrix"]["Axis"][3]["Type"] = u"Y";
    const int32_t before = DataCount();

    std::vector<std::string> names;
    std::vector<std::vector<float>> lines;
    std::vector<double> xs;
    const int32_t status = SplitSave(
        id, Wide(folder / "m.k6s"), 1,
        [&](int32_t part, const std::u16string& name) {
            names.push_back(std::filesystem::path(kestrola::os::utf16ToUtf8(name)).filename());
            lines.push_back(FloatsOf(DataNode(part)["Matrix"]["Axis"][0]["Values"]));
            xs.push_back(DataNode(part)["Tables"]["Custom"]["X"]["Value"].Get(0.0));
            return S_OK;
        },
        gui);
    EXPECT_EQ(status, S_OK);
    EXPECT_EQ(names, (std::vector<std::string>{"m_Y0_X0.k6s", "m_Y0_X1.k6s", "m_Y0_X2.k6s",
                                               "m_Y1_X0.k6s", "m_Y1_X1.k6s", "m_Y1_X2.k6s"}));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], (std::vector<float>{16, 17, 18, 19}));
    EXPECT_EQ(xs, (std::vector<double>{10, 20, 30, 10, 20, 30}));
    EXPECT_EQ(DataCount(), before);  // the part document is gone

    // An existing first part: No keeps every file and writes none.
    std::ofstream(folder / "m_Y0_X0.k6s") << "kept";
    VQHeadlessPrompt().SetFixedAnswer(IDNO);
    int32_t saves = 0;
    SplitSave(
        id, Wide(folder / "m.k6s"), 1,
        [&](int32_t, const std::u16string&) {
            ++saves;
            return S_OK;
        },
        gui);
    EXPECT_EQ(saves, 0);
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(VQHeadlessPrompt().Asked()[0].title), "Split");
    EXPECT_EQ(DataCount(), before);
}

// A list of acquisition points limited by "MaxRow": only the lines up to the
// limit are split, each part carries its point's place, and an axis with a
// unit is named with it.
TEST_F(FilerPartsTest, SplitOfAPointListStopsAtMaxRowAndCarriesEachPointsPlace) {
    int32_t id = -1;
    module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar data = DataNode(id);
    data["Type"] = "SpIm";
    std::vector<float> y;
    for (int i = 0; i < 12 * 2; ++i) y.push_back(static_cast<float>(i));
    SetFloats(data["Matrix"]["Axis"][0]["Values"], y);
    SetFloats(data["Matrix"]["Axis"][1]["Values"], {1, 2});
    SetFloats(data["Matrix"]["Axis"][2]["Values"], {0, 1, 2, 3, 4, 5});
    SetFloats(data["Matrix"]["Axis"][3]["Values"], {4, 77});
    data["Matrix"]["Axis"][2]["Type"] = u"Points";
    data["Matrix"]["Axis"][3]["Type"] = u"T";
    data["Matrix"]["Axis"][3]["unit"] = u"K";
    for (int i = 0; i < 6; ++i)
        data["AcqCursor"]["Points"][i].SetPoint({10.0f + i, -1.0f - i});
    data["Temp"]["MaxRow"] = 7;

    struct Part {
        std::string name, pointsName, tName;
        double x, y, t;
        std::vector<float> line;
    };
    std::vector<Part> parts;
    EXPECT_EQ(SplitSave(
                  id, Wide(folder / "p.k6s"), 1,
                  [&](int32_t part, const std::u16string& name) {
                      const CVQVar custom = DataNode(part)["Tables"]["Custom"];
                      parts.push_back(
                          {std::filesystem::path(kestrola::os::utf16ToUtf8(name)).filename(),
                           kestrola::os::utf16ToUtf8(custom["Points"]["name"].GetWString().c_str()),
                           kestrola::os::utf16ToUtf8(custom["T"]["name"].GetWString().c_str()),
                           custom["X"]["Value"].Get(0.0), custom["Y"]["Pos"].Get(0.0),
                           custom["T"]["Value"].Get(0.0),
                           FloatsOf(DataNode(part)["Matrix"]["Axis"][0]["Values"])});
                      return S_OK;
                  },
                  gui),
              S_OK);
    ASSERT_EQ(parts.size(), 8u);  // lines 0 to MaxRow
    EXPECT_EQ(parts[0].name, "p_T0_Points0.k6s");
    EXPECT_EQ(parts[7].name, "p_T1_Points1.k6s");
    EXPECT_EQ(parts[7].pointsName, "Points");
    EXPECT_EQ(parts[7].tName, "T (K)");
    EXPECT_EQ(parts[7].t, 77.0);
    EXPECT_EQ(parts[3].x, 13.0);
    EXPECT_EQ(parts[3].y, -4.0);
    EXPECT_EQ(parts[7].x, 11.0);
    EXPECT_EQ(parts[7].line, (std::vector<float>{14, 15}));
}

// A split save answers a failure when any part failed, even when later parts
// were saved, and E_FAIL when no part was saved at all.
TEST_F(FilerPartsTest, SplitSaveAnswersTheFailureOfAnyPart) {
    int32_t id = -1;
    module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar data = DataNode(id);
    data["Type"] = "SpIm";
    SetFloats(data["Matrix"]["Axis"][0]["Values"], {1, 2, 3, 4, 5, 6});
    SetFloats(data["Matrix"]["Axis"][1]["Values"], {1, 2});
    SetFloats(data["Matrix"]["Axis"][2]["Values"], {10, 20, 30});
    data["Matrix"]["Axis"][2]["Type"] = u"X";
    struct Case {
        const char* what;
        std::vector<int32_t> answers;  // of the three part saves
        int32_t expected;
    };
    const Case cases[] = {{"every part saved", {S_OK, S_OK, S_OK}, S_OK},
                          {"the middle part failed", {S_OK, E_ACCESSDENIED, S_OK}, E_ACCESSDENIED},
                          {"the first of two failures", {E_FAIL, S_OK, E_ACCESSDENIED}, E_FAIL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t part = 0;
        const auto save = [&](int32_t, const std::u16string&) {
            return part < c.answers.size() ? c.answers[part++] : S_OK;
        };
        const std::string base = "s" + std::to_string(&c - cases) + ".k6s";
        EXPECT_EQ(SplitSave(id, Wide(folder / base), 1, save, gui), c.expected);
        EXPECT_EQ(part, 3u);
    }
    // Replacing refused at the first part: nothing saved, no success.
    std::ofstream(folder / "r_X0.k6s") << "kept";
    VQHeadlessPrompt().SetFixedAnswer(IDNO);
    int32_t saves = 0;
    EXPECT_EQ(SplitSave(
                  id, Wide(folder / "r.k6s"), 1,
                  [&](int32_t, const std::u16string&) {
                      ++saves;
                      return S_OK;
                  },
                  gui),
              E_FAIL);
    EXPECT_EQ(saves, 0);
}

// A grey image split by lines, its second axis held as doubles: each block is
// read as the kind it holds.
TEST_F(FilerPartsTest, SplitReadsImageAndAxisBlocksByTheirKind) {
    int32_t id = -1;
    module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar data = DataNode(id);
    data["Type"] = "Image";
    uint8_t* pixels = nullptr;
    data["Matrix"]["Axis"][0]["Values"].Call(VQ_GRAY, &pixels, 8, VQT_NEW_BLOCK);
    ASSERT_NE(pixels, nullptr);
    for (int i = 0; i < 8; ++i) pixels[i] = static_cast<uint8_t>(100 + i);
    data["Matrix"]["Axis"][0]["Values"].Release(pixels, VQT_NEW_BLOCK);
    SetFloats(data["Matrix"]["Axis"][1]["Values"], {1, 2, 3, 4});
    double* heights = nullptr;
    data["Matrix"]["Axis"][2]["Values"].Call(VQ_DOUBLE, &heights, 2, VQT_NEW_BLOCK);
    ASSERT_NE(heights, nullptr);
    heights[0] = 0.25;
    heights[1] = 1e40;  // beyond float
    data["Matrix"]["Axis"][2]["Values"].Release(heights, VQT_NEW_BLOCK);
    data["Matrix"]["Axis"][2]["Type"] = u"X";

    std::vector<std::vector<float>> lines;
    std::vector<double> xs;
    EXPECT_EQ(SplitSave(
                  id, Wide(folder / "g.k6s"), 1,
                  [&](int32_t part, const std::u16string&) {
                      lines.push_back(FloatsOf(DataNode(part)["Matrix"]["Axis"][0]["Values"]));
                      xs.push_back(DataNode(part)["Tables"]["Custom"]["X"]["Value"].Get(0.0));
                      return S_OK;
                  },
                  gui),
              S_OK);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], (std::vector<float>{104, 105, 106, 107}));
    EXPECT_EQ(xs, (std::vector<double>{0.25, 1e40}));
}

// A map whose "Mask" leaves out line 0 and whose "LookUp" stores its lines in
// reverse: each part holds one stored line, and it reads back through the
// part's own tables as the source line it was cut from.
TEST_F(FilerPartsTest, SplitPartsReadBackThroughTheirOwnLineTables) {
    int32_t id = -1;
    module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar data = DataNode(id);
    data["Type"] = "SpIm";
    const CVQVar axis0 = data["Matrix"]["Axis"][0];
    SetFloats(axis0["Values"], {1, 2, 3, 4, 5, 6});
    SetFloats(data["Matrix"]["Axis"][1]["Values"], {1, 2});
    SetFloats(data["Matrix"]["Axis"][2]["Values"], {10, 20, 30});
    data["Matrix"]["Axis"][2]["Type"] = u"X";
    uint8_t* mask = nullptr;
    axis0["Mask"].Call(VQ_GRAY, &mask, 1, VQT_NEW_BLOCK);
    ASSERT_NE(mask, nullptr);
    *mask = 0x6;  // lines 1 and 2
    axis0["Mask"].Release(mask, VQT_NEW_BLOCK);
    int32_t* lookUp = nullptr;
    axis0["LookUp"].Call(VQ_INT, &lookUp, 3, VQT_NEW_BLOCK);
    ASSERT_NE(lookUp, nullptr);
    for (int32_t i = 0; i < 3; ++i) lookUp[i] = 3 - i;  // stored line + 1
    axis0["LookUp"].Release(lookUp, VQT_NEW_BLOCK);

    // Line 0 of a part as a reader of the saved file takes it.
    const auto readBack = [](const CVQVar& part) {
        const CVQVar axis = part["Matrix"]["Axis"][0];
        const CVQVar values = axis["Values"], partMask = axis["Mask"], real = axis["Real"],
                     table = axis["LookUp"];
        void* block = nullptr;
        const int32_t count = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
        int32_t width = 2, total = count / 2, flags = 0;
        CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK, VQ_FLOAT,
                               &width, &partMask, &real, &table);
        const float* line = access.GetLine(0, nullptr, nullptr, 2, &total, nullptr, &flags);
        return line && !(flags & 1) ? std::vector<float>(line, line + 2) : std::vector<float>{};
    };
    std::vector<std::vector<float>> parts;
    EXPECT_EQ(SplitSave(
                  id, Wide(folder / "t.k6s"), 1,
                  [&](int32_t part, const std::u16string&) {
                      parts.push_back(readBack(DataNode(part)));
                      return S_OK;
                  },
                  gui),
              S_OK);
    // Line 0 is left out (a zeroed line); lines 1 and 2 are stored as 1 and 0.
    EXPECT_EQ(parts, (std::vector<std::vector<float>>{{0, 0}, {3, 4}, {1, 2}}));
}

// A queued file that opens into no document is said to be incompatible; the
// message goes through the translation call as its narrow English text (a
// translator without the text gives it back whole).
TEST_F(FilerPartsTest, LoadQueueTellsOfAFileThatGivesNoDocument) {
    world->Root().Calls().Register(VQR_TRANSLATE, VQCallLock::Unlocked, [](VQGeneralCall& c, int32_t& r) {
        const std::string english = c.p1 ? static_cast<const char*>(c.p1) : "";
        auto* out = static_cast<char16_t*>(c.p2);
        size_t n = 0;
        for (; n < english.size() && n + 1 < static_cast<size_t>(c.i1); ++n) out[n] = char16_t(english[n]);
        out[n] = 0;
        r = english.empty() ? 0 : 1;
        return true;
    });
    std::ofstream(folder / "broken.k6s") << "not a data file";
    const int32_t before = DataCount();
    std::vector<std::u16string> names{Wide(folder / "broken.k6s")};
    EnqueueLoad(&names);
    VQHeadlessPrompt().SetFixedAnswer(IDOK);
    RunLoadQueue(gui);
    EXPECT_EQ(DataCount(), before);
    // the reader may have told of the damage first: the last word is the check's
    ASSERT_FALSE(VQHeadlessPrompt().Asked().empty());
    const std::string text = kestrola::os::utf16ToUtf8(VQHeadlessPrompt().Asked().back().text);
    EXPECT_NE(text.find("is not compatible with Kestrola."), std::string::npos) << text;
    EXPECT_NE(text.find("broken.k6s"), std::string::npos) << text;
}

// A user workspace taken from the queue spends the module's workspace mark
// instead of the compatibility check: its own question is the only one, and
// the next file of the queue is checked again.
TEST_F(FilerPartsTest, LoadQueueSpendsTheWorkspaceMarkInsteadOfTheCheck) {
    std::ofstream(folder / "user.bin") << "workspace";
    std::ofstream(folder / "broken.k6s") << "not a data file";
    std::vector<std::u16string> names{Wide(folder / "user.bin"), Wide(folder / "broken.k6s")};
    EnqueueLoad(&names);
    EXPECT_TRUE(names.empty());
    VQHeadlessPrompt().SetFixedAnswer(IDCANCEL);  // the workspace is not replaced
    const size_t asked = VQHeadlessPrompt().Asked().size();
    RunLoadQueue(gui);
    EXPECT_TRUE(Filer().m_LoadQueue.empty());
    EXPECT_FALSE(Filer().m_bWorkspace);
    const std::vector<VQPromptRequest> all = VQHeadlessPrompt().Asked();
    ASSERT_GE(all.size(), asked + 2);
    EXPECT_EQ(all[asked].text, u"All data and settings will be replaced.");
    std::vector<std::string> checks;
    for (size_t i = asked; i < all.size(); ++i) {
        const std::string text = kestrola::os::utf16ToUtf8(all[i].text);
        if (text.find("is not compatible with") != std::string::npos) checks.push_back(text);
    }
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_NE(checks[0].find("broken.k6s"), std::string::npos) << checks[0];
}

// Each queued save is written natively on its own; one that cannot be
// written is told with its file name and the queue goes on. Only a data that
// reached its file loses its imported mark and gets the "Saved" entry.
TEST_F(FilerPartsTest, SaveQueueTellsEachFailureAndGoesOn) {
    { std::ofstream(folder / "plain") << "x"; }  // a plain file where a folder should be
    const int32_t lost = NewSpectrum(4), kept = NewSpectrum(6);
    for (const int32_t id : {lost, kept}) DataNode(id)["Mode"] = 0x20;
    const std::u16string unwritable = Wfolder("plain/out.k6s"), good = Wfolder("good.k6s");
    int32_t first = lost, second = kept;
    EnqueueSave(unwritable.c_str(), &first, 0);
    EnqueueSave(good.c_str(), &second, 0);
    EXPECT_EQ(first, -1);  // the dialog does not save it itself
    EXPECT_EQ(second, -1);
    VQHeadlessPrompt().SetFixedAnswer(IDOK);
    const size_t asked = VQHeadlessPrompt().Asked().size();
    RunSaveQueue(gui);
    EXPECT_TRUE(Filer().m_SaveQueue.empty());
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), asked + 1);
    const std::string text = kestrola::os::utf16ToUtf8(VQHeadlessPrompt().Asked().back().text);
    EXPECT_TRUE(text.find("Can't create <") != std::string::npos ||
                text.find("Not enough space for <") != std::string::npos)
        << text;
    EXPECT_NE(text.find("plain/out.k6s> file."), std::string::npos) << text;

    EXPECT_TRUE(std::filesystem::exists(folder / "good.k6s"));
    EXPECT_NE(static_cast<int32_t>(DataNode(lost)["Mode"]) & 0x20, 0);
    EXPECT_EQ(DataNode(lost)["Tables"]["History"].GetSize(), 0);
    EXPECT_EQ(static_cast<int32_t>(DataNode(kept)["Mode"]) & 0x20, 0);
    const CVQVar history = DataNode(kept)["Tables"]["History"];
    ASSERT_GE(history.GetSize(), 1);
    const CVQVar entry = history[history.GetSize() - 1];
    EXPECT_STREQ(entry["Name"].GetString().c_str(), "Saved");
    EXPECT_EQ(std::u16string(entry["Params"].GetWString().c_str()), good);

    // The file holds the mark: read back, the data is not imported and keeps the entry.
    std::filesystem::copy_file(folder / "good.k6s", folder / "reread.k6s");
    const std::u16string again = Wfolder("reread.k6s");
    int32_t reread = 0, size = 0;
    ASSERT_EQ(LoadSave(0x2, &reread, &again, &size), S_OK);
    ASSERT_GT(reread, 0);
    EXPECT_EQ(static_cast<int32_t>(DataNode(reread)["Mode"]) & 0x20, 0);
    const CVQVar stored = DataNode(reread)["Tables"]["History"];
    ASSERT_GE(stored.GetSize(), 1);
    EXPECT_STREQ(stored[stored.GetSize() - 1]["Name"].GetString().c_str(), "Saved");
}

TEST_F(FilerPartsTest, PromptButtonsAnswerAsTheirTable) {
    const int32_t id = Titled(u"Changed");
    RecordingWidger idle;
    BuildSavePrompt(&idle, gui);
    EXPECT_TRUE(idle.widgets.empty());  // nothing asked: nothing declared

    Filer().m_nPromptAnswer = VQ_PROMPT_ASKING;
    Filer().m_nPromptData = id;
    RecordingWidger w;
    BuildSavePrompt(&w, gui);
    ASSERT_NE(w.Find(VQW_KIND_DIALOG, "Files"), nullptr);
    EXPECT_NE(w.Find(VQW_KIND_LABEL, "Changed"), nullptr);
    const struct {
        const char* button;
        int32_t answer;
    } table[] = {{"&Save", 2}, {"Save &As", 4}, {"Save All", 6}, {"&No", 8}, {"No All", 10}};
    for (const auto& row : table) {
        const auto* button = w.Find(VQW_KIND_BUTTON, row.button);
        ASSERT_NE(button, nullptr) << row.button;
        Filer().m_nPromptAnswer = VQ_PROMPT_ASKING;
        button->method(button->object, button->p1, button->p2, gui);
        EXPECT_EQ(Filer().m_nPromptAnswer.load(), row.answer) << row.button;
        RecordingWidger after;
        BuildSavePrompt(&after, gui);
        EXPECT_TRUE(after.widgets.empty()) << row.button;
    }
    const auto* window = w.Find(VQW_KIND_DIALOG, "Files");
    Filer().m_nPromptAnswer = VQ_PROMPT_ASKING;
    window->method(window->object, window->p1, window->p2, gui);
    EXPECT_EQ(Filer().m_nPromptAnswer.load(), VQ_PROMPT_CLOSED);
}

// Each row of the prompt holds its widgets: the question on one line, the
// buttons side by side, every row directly in the dialog.
TEST_F(FilerPartsTest, PromptRowsHoldTheirWidgets) {
    Filer().m_nPromptAnswer = VQ_PROMPT_ASKING;
    Filer().m_nPromptData = Titled(u"Changed");
    RecordingWidger w;
    BuildSavePrompt(&w, gui);
    std::vector<int32_t> parent(w.widgets.size(), -1), open;
    int32_t last = -1;
    for (size_t i = 0; i < w.widgets.size(); ++i) {
        const int32_t kind = w.widgets[i].kind;
        if (kind == VQW_KIND_OPEN_GROUP) {
            open.push_back(last);
        } else if (kind == VQW_KIND_CLOSE_GROUP) {
            ASSERT_FALSE(open.empty()) << "a level closed that was not opened";
            open.pop_back();
        } else {
            parent[i] = open.empty() ? -1 : open.back();
            last = static_cast<int32_t>(i);
        }
    }
    EXPECT_TRUE(open.empty()) << "every level is closed";
    auto parentOf = [&](int32_t kind, const std::string& text) {
        const auto* found = w.Find(kind, text);
        return found ? parent[static_cast<size_t>(found - w.widgets.data())] : -2;
    };
    auto kindOf = [&](int32_t index) { return index >= 0 ? w.widgets[index].kind : -1; };
    const int32_t dialog = static_cast<int32_t>(w.Find(VQW_KIND_DIALOG, "Files") - w.widgets.data());
    const int32_t question = parentOf(VQW_KIND_LABEL, "Save changes to <");
    EXPECT_EQ(kindOf(question), VQW_KIND_GRID);
    EXPECT_EQ(parentOf(VQW_KIND_LABEL, "Changed"), question);
    EXPECT_EQ(parentOf(VQW_KIND_LABEL, "> ?"), question);
    const int32_t buttons = parentOf(VQW_KIND_BUTTON, "&Save");
    EXPECT_EQ(kindOf(buttons), VQW_KIND_GRID);
    EXPECT_NE(buttons, question);
    for (const char* button : {"Save &As", "Save All", "&No", "No All"})
        EXPECT_EQ(parentOf(VQW_KIND_BUTTON, button), buttons) << button;
    EXPECT_EQ(kindOf(parentOf(VQW_KIND_IMAGE, "")), VQW_KIND_GRID);
    for (size_t i = 0; i < w.widgets.size(); ++i) {
        if (w.widgets[i].kind == VQW_KIND_GRID) {
            EXPECT_EQ(parent[i], dialog) << "row " << i;
        }
    }
}

// The rows carry the layout words stored window layouts know them by, and
// every answer is bound under the key of its command text.
TEST_F(FilerPartsTest, PromptRowsCarryTheirLayoutWordsAndCommandKeys) {
    Filer().m_nPromptData = Titled(u"Changed");
    // Any odd answer word shows the prompt.
    Filer().m_nPromptAnswer = 3;
    RecordingWidger w;
    BuildSavePrompt(&w, gui);
    const uint32_t module = static_cast<uint32_t>(Filer().ModuleKey());
    const auto* window = w.Find(VQW_KIND_DIALOG, "Files");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->flags, 0x1000u);
    EXPECT_EQ(window->key, static_cast<int32_t>(
                               GetHash("&CVQManager::Oper,GetParam_(VQI_COMMAND_DIALOG),GetParam_()") +
                               module));
    const std::vector<const RecordingWidger::Widget*> rows = w.Of(VQW_KIND_GRID);
    const struct {
        int32_t identity, value;
        uint32_t flags;
    } expected[] = {{1690, 10, 0}, {1694, 1, 0}, {1697, 10, 0}, {1708, 30, 1u << 22}};
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(static_cast<int32_t>(rows[i]->layout),
                  static_cast<int32_t>(module + static_cast<uint32_t>(expected[i].identity)))
            << "row " << i;
        EXPECT_EQ(rows[i]->a, expected[i].value) << "row " << i;
        EXPECT_EQ(rows[i]->flags, expected[i].flags) << "row " << i;
    }
    const auto* picture = w.WithImage("Warning", VQW_KIND_IMAGE);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->flags, 0x80000u);
    EXPECT_EQ(picture->tip, "Warning list");
    const auto* title = w.Find(VQW_KIND_LABEL, "Changed");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->flags, 0x80000000u);
    bool sized = false;
    for (const auto& property : w.properties)
        sized = sized || (property.code == VQWP_SIZE && property.a == 25 && property.b == 0.1);
    EXPECT_TRUE(sized) << "the spacer of the second row is 25 by 0.1";
    for (int32_t answer : {2, 4, 6, 8, 10}) {
        const std::string command = "&CVQManager::Oper,GetParam_(VQI_COMMAND_DIALOG),GetParam_(" +
                                    std::to_string(answer) + ")";
        const auto* button = w.BoundTo(static_cast<int32_t>(GetHash(command.c_str()) + module));
        ASSERT_NE(button, nullptr) << command;
        EXPECT_EQ(button->kind, VQW_KIND_BUTTON) << command;
        EXPECT_EQ(button->p2, answer) << command;
    }
}

TEST_F(FilerPartsTest, SaveAllFilesFollowsThePromptAnswers) {
    std::deque<int32_t> answers;
    int32_t asked = 0;
    world->Root().Calls().Register(VQR_REFRESH_NOW, VQCallLock::Unlocked,
                                   [&](VQGeneralCall&, int32_t& r) {
                                       ++asked;
                                       if (!answers.empty()) {
                                           Filer().m_nPromptAnswer = answers.front();
                                           answers.pop_front();
                                       }
                                       r = 0;
                                       return true;
                                   });
    struct Case {
        std::vector<int32_t> answers;
        bool close;
        std::vector<bool> saved;
        int32_t asked;
        bool closed;
    } cases[] = {
        {{VQ_PROMPT_NO_ALL}, false, {false, false, false}, 1, false},
        {{VQ_PROMPT_SAVE_ALL}, true, {true, true, true}, 1, true},
        {{VQ_PROMPT_NO, VQ_PROMPT_SAVE, VQ_PROMPT_NO}, true, {false, true, false}, 3, true},
        {{VQ_PROMPT_SAVE, VQ_PROMPT_CLOSED}, true, {true, false, false}, 2, false},
        // Nothing answers: counted as closed.
        {{}, true, {false, false, false}, 1, false},
    };
    int32_t run = 0;
    for (const Case& c : cases) {
        ++run;
        Data()["Areas"]["Main"].Remove(1);
        std::vector<int32_t> ids;
        for (int i = 0; i < 3; ++i) {
            const int32_t id = Titled(u"doc");
            const std::filesystem::path file =
                folder / ("run" + std::to_string(run) + "_" + std::to_string(i) + ".k6s");
            DataNode(id)["File"] = Wide(file).c_str();
            Show(id);
            ids.push_back(id);
        }
        // A clean data with a file is never asked about.
        const int32_t clean = Titled(u"clean");
        DataNode(clean)["File"] = Wide(folder / "clean.k6s").c_str();
        MarkClean(clean);
        Show(clean);
        answers.assign(c.answers.begin(), c.answers.end());
        asked = 0;
        EXPECT_EQ(SaveArea(gui, c.close), S_OK);
        EXPECT_EQ(asked, c.asked) << run;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(std::filesystem::exists(folder / ("run" + std::to_string(run) + "_" +
                                                        std::to_string(i) + ".k6s")),
                      c.saved[static_cast<size_t>(i)])
                << run << " " << i;
        EXPECT_EQ(!DataNode(ids[0]).Exists(), c.closed) << run;
        EXPECT_FALSE(std::filesystem::exists(folder / "clean.k6s"));
    }
}

}  // namespace

namespace {

using vqfiler::CVQBrowser;
using CVQBrowserTree = kestrola::ui::TreeView;

QTreeWidgetItem* Child(QTreeWidgetItem* parent, CVQBrowserTree& tree, const QString& text) {
    const int n = parent ? parent->childCount() : tree.topLevelItemCount();
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem* item = parent ? parent->child(i) : tree.topLevelItem(i);
        if (item->text(0) == text) return item;
    }
    return nullptr;
}

QStringList Texts(QTreeWidgetItem* parent, CVQBrowserTree& tree) {
    QStringList texts;
    const int n = parent ? parent->childCount() : tree.topLevelItemCount();
    for (int i = 0; i < n; ++i)
        texts << (parent ? parent->child(i) : tree.topLevelItem(i))->text(0);
    return texts;
}

TEST_F(FilerPartsTest, BrowserListsTheDataFolderOpensClosesAndTrashes) {
    const std::filesystem::path data = folder / "My Spectra";
    std::filesystem::create_directories(data / "sub" / "deep");
    for (const char* name : {"Raman.k6s", "map.k6m"}) {
        const int32_t id = Titled(u"f");
        const std::u16string file = Wide(data / name);
        int32_t save = id, size = 0;
        ASSERT_EQ(LoadSave(0x1, &save, &file, &size), S_OK);
        DataNode(id).Remove(1);
    }
    std::ofstream(data / "notes.pdf") << "x";
    std::ofstream(data / ".hidden.k6s") << "x";
    std::ofstream(data / "sub" / "x.spc") << "x";
    std::ofstream(data / "sub" / "deep" / "y.k6s") << "x";
    Data()["Info"]["DataFolder"] = Wide(data).c_str();

    CVQBrowser browser;
    CVQBrowserTree& tree = TreeWidgetOf(browser);
    browser.Refresh(gui);
    EXPECT_EQ(Texts(nullptr, tree), (QStringList{"sub", "map", "Raman"}));
    QTreeWidgetItem* sub = Child(nullptr, tree, "sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(Texts(sub, tree), (QStringList{"deep", "x"}));
    // The folder below is not read until it is opened.
    QTreeWidgetItem* deep = Child(sub, tree, "deep");
    ASSERT_EQ(deep->childCount(), 1);
    EXPECT_EQ(deep->child(0)->text(0), "Z");
    sub->setExpanded(true);
    browser.Refresh(gui);
    deep->setExpanded(true);
    browser.Refresh(gui);
    EXPECT_EQ(Texts(deep, tree), (QStringList{"y"}));
    tree.resize(260, 200);
    tree.show();
    QApplication::processEvents();
    EXPECT_TRUE(tree.grab().save(QString(FILER_TEST_OUTPUT) + "/browser_tree.png"));

    // Ticking opens the file's data; unticking closes it.
    const int32_t before = DataCount();
    Child(nullptr, tree, "Raman")->setCheckState(0, Qt::Checked);
    browser.Refresh(gui);
    EXPECT_EQ(DataCount(), before + 1);
    const std::u16string raman = Wide(data / "Raman.k6s");
    const int32_t opened = CVQBrowser::LoadedDataOf(raman, gui);
    ASSERT_GT(opened, 0);
    // The same file named another way is the same file; a file whose name
    // differs only in case is another file.
    EXPECT_EQ(CVQBrowser::LoadedDataOf(Wide(data / "sub" / ".." / "Raman.k6s"), gui), opened);
    std::filesystem::copy_file(data / "Raman.k6s", data / "raman.k6s");
    EXPECT_EQ(CVQBrowser::LoadedDataOf(Wide(data / "raman.k6s"), gui), 0);
    std::filesystem::remove(data / "raman.k6s");
    browser.Refresh(gui);  // the folder changed: the tree is read again
    EXPECT_EQ(Child(nullptr, tree, "Raman")->checkState(0), Qt::Checked);
    MarkClean(opened);
    Child(nullptr, tree, "Raman")->setCheckState(0, Qt::Unchecked);
    browser.Refresh(gui);
    EXPECT_EQ(DataCount(), before);
    EXPECT_EQ(CVQBrowser::LoadedDataOf(raman, gui), 0);

    // Deleting moves the file to the trash with its record.
    tree.setCurrentItem(Child(nullptr, tree, "map"));
    ASSERT_TRUE(browser.DeleteCurrent(gui));
    EXPECT_FALSE(std::filesystem::exists(data / "map.k6m"));
    const std::filesystem::path trash = TrashFilesFolder();
    EXPECT_TRUE(std::filesystem::exists(trash / "map.k6m"));
    std::ifstream info(trash.parent_path() / "info" / "map.k6m.trashinfo");
    std::string header, pathLine;
    std::getline(info, header);
    std::getline(info, pathLine);
    EXPECT_EQ(header, "[Trash Info]");
    EXPECT_EQ(pathLine.rfind("Path=", 0), 0u);
    EXPECT_NE(pathLine.find("My%20Spectra/map.k6m"), std::string::npos);
    browser.Refresh(gui);
    EXPECT_EQ(Texts(nullptr, tree), (QStringList{"sub", "Raman"}));

    // A file made by another program shows after the folder's notification.
    std::ofstream(data / "new.k6s") << "x";
    browser.Refresh(gui);
    EXPECT_EQ(Texts(nullptr, tree), (QStringList{"sub", "new", "Raman"}));
    std::filesystem::remove_all(trash.parent_path());
}

TEST_F(FilerPartsTest, BrowserKeepsTheFolderJustOpenedAfterARebuildAskedBeforeItWasBuilt) {
    const std::filesystem::path data = folder / "data";
    std::filesystem::create_directories(data / "sub" / "deep");
    std::ofstream(data / "sub" / "deep" / "y.k6s") << "x";
    Data()["Info"]["DataFolder"] = Wide(data).c_str();
    // A file list command asks the browser to read its folder again while no
    // browser has been built yet.
    Filer().m_bRebuild = true;

    CVQBrowser browser;
    CVQBrowserTree& tree = TreeWidgetOf(browser);
    browser.Refresh(gui);
    EXPECT_FALSE(Filer().m_bRebuild);
    QTreeWidgetItem* sub = Child(nullptr, tree, "sub");
    ASSERT_NE(sub, nullptr);
    sub->setExpanded(true);
    browser.Refresh(gui);
    // The folder was not read again: the items and the opened folder stay.
    EXPECT_EQ(Child(nullptr, tree, "sub"), sub);
    const CVQVar status = ModuleParams(gui)["Status"];
    EXPECT_EQ(static_cast<int32_t>(
                  status[static_cast<int32_t>(GetHashW(Wide(data / "sub").c_str(), 1))]),
              1);
    QTreeWidgetItem* deep = Child(Child(nullptr, tree, "sub"), tree, "deep");
    ASSERT_NE(deep, nullptr);
    deep->setExpanded(true);
    browser.Refresh(gui);
    EXPECT_EQ(Texts(Child(Child(nullptr, tree, "sub"), tree, "deep"), tree), (QStringList{"y"}));
}

}  // namespace

namespace {

TEST_F(FilerPartsTest, FirstIdleOnANewSystemPointsTheDialogsAtTheSamples) {
    const CVQVar path = (*gui->m_pParamVars)["Params"][GetHash("VQFiler")]["Path"];
    ResetFirstIdle();
    EXPECT_EQ(FilerIdle(gui), 0);
    std::u16string samples = Wide(KESTROLA_STAGE_DIR) + u"/SAMPLES/";
    EXPECT_EQ(kestrola::os::utf16ToUtf8(path.GetWString().c_str()),
              kestrola::os::utf16ToUtf8(samples));
    EXPECT_NE(static_cast<int32_t>(Data()["Locals"][GetHash("VQFiler")]["Volume"]), 0);
    // Later idle calls, and later starts on the same system, keep the user's folder.
    path = u"/my/folder/";
    EXPECT_EQ(FilerIdle(gui), 0);
    ResetFirstIdle();
    EXPECT_EQ(FilerIdle(gui), 0);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(path.GetWString().c_str()), "/my/folder/");
}

}  // namespace

namespace {

// A start on another system (a stored identity that is not this one's)
// points the dialogs at the samples again and keeps the new identity; only
// the first idle call looks.
TEST_F(FilerPartsTest, FirstIdleOnAnotherSystemPointsTheDialogsAtTheSamplesAgain) {
    const CVQVar path = (*gui->m_pParamVars)["Params"][GetHash("VQFiler")]["Path"];
    const CVQVar volume = Data()["Locals"][GetHash("VQFiler")]["Volume"];
    const int32_t here = SystemVolumeId(Data()["Info"]["DataFolder"].GetWString().c_str());
    volume = here ^ 1;
    path = u"/my/folder/";
    ResetFirstIdle();
    EXPECT_EQ(FilerIdle(gui), 0);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(path.GetWString().c_str()),
              kestrola::os::utf16ToUtf8(Wide(KESTROLA_STAGE_DIR) + u"/SAMPLES/"));
    EXPECT_EQ(static_cast<int32_t>(volume), here);
    // A later idle call of the same run does not look again.
    volume = here ^ 1;
    path = u"/my/folder/";
    EXPECT_EQ(FilerIdle(gui), 0);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(path.GetWString().c_str()), "/my/folder/");
    EXPECT_EQ(static_cast<int32_t>(volume), here ^ 1);
}

}  // namespace

namespace {

TEST_F(FilerPartsTest, FileListRoundTripThroughTheSaveListCommand) {
    std::vector<std::u16string> files;
    for (const char* name : {"one.k6s", "\xC2\xB5m two.k6s"}) {
        const int32_t id = Titled(u"x");
        const std::u16string file = Wide(folder / name);
        int32_t save = id, size = 0;
        ASSERT_EQ(LoadSave(0x1, &save, &file, &size), S_OK);
        files.push_back(file);
    }
    Titled(u"never saved");  // no file: not listed
    Drive([&](QFileDialog& d) {
        TypeAndAccept(d, QString::fromStdString((folder / "all.lst").string()));
    });
    EXPECT_EQ(BeterOper(nullptr, VQI_COMMAND_SAVE_LIST, 1, gui), 0);
    std::string bytes;
    ASSERT_TRUE(kestrola::os::readWholeFile(folder / "all.lst", bytes).ok());
    EXPECT_EQ(bytes, kestrola::os::utf16ToUtf8(files[0]) + "\r\n" +
                         kestrola::os::utf16ToUtf8(files[1]) + "\r\n");
    const CVQVar projects = (*gui->m_pParamVars)["Params"][GetHash("VQFiler")]["ProjectFiles"];
    EXPECT_EQ(projects.GetSize(), 2);

    // Read back: the same list, and its files opened after the question.
    projects.Remove(1);
    VQHeadlessPrompt().SetFixedAnswer(IDYES);
    const int32_t before = DataCount();
    EXPECT_FALSE(HandleFileList(Wide(folder / "all.lst"), gui, false));
    EXPECT_EQ(ListPaths(projects), files);
    EXPECT_EQ(DataCount(), before + 2);
}

// Documents that have no file make an empty list: the file is written
// empty and the project list is emptied with it.
TEST_F(FilerPartsTest, AFileListOfDocumentsWithoutFilesIsEmptyAndClearsTheProject) {
    const CVQVar projects = (*gui->m_pParamVars)["Params"][GetHash("VQFiler")]["ProjectFiles"];
    SetListPaths(projects, {Wfolder("earlier.k6s")});
    Titled(u"never saved");
    const std::u16string path = Wfolder("none.lst");
    ASSERT_EQ(SaveFileList(path, true, gui), S_OK);
    std::string bytes = "x";
    ASSERT_TRUE(kestrola::os::readWholeFile(folder / "none.lst", bytes).ok());
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(projects.GetSize(), 0);
}

// The file list's save dialog is announced with its starting folder, which
// an observer may move (the protected mode's enforced folders), as every
// other save dialog of the module.
TEST_F(FilerPartsTest, TheSaveListDialogStartsWhereTheObserverMovedIt) {
    const std::filesystem::path last = folder / "last", enforced = folder / "enforced";
    std::filesystem::create_directories(last);
    std::filesystem::create_directories(enforced);
    const CVQVar params = (*gui->m_pParamVars)["Params"][GetHash("VQFiler")];
    params["path"] = Wide(last).append(u"/").c_str();
    static std::vector<std::pair<int32_t, std::string>> announced;
    static std::string moveTo;
    announced.clear();
    moveTo = enforced.string() + "/";
    const VQObserverProc observer = [](void*, int32_t event, int32_t dialog, void* p1, void*, void*,
                                       void*, CVQStatus*) -> int32_t {
        if (event == VQEV_FILE_DIALOG && p1) {
            auto& start = *static_cast<std::string*>(p1);
            announced.emplace_back(dialog, start);
            start = moveTo;
        }
        return 0;
    };
    static int objectWord = 0;
    VQRegisterEventObserver(module, observer, &objectWord, gui);
    QString shown;
    Drive([&](QFileDialog& d) {
        shown = d.directory().absolutePath();
        d.reject();
    });
    EXPECT_EQ(BeterOper(nullptr, VQI_COMMAND_SAVE_LIST, 1, gui), 0);
    EXPECT_EQ(shown.toStdString(), enforced.string());
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0], std::make_pair(VQEV_DIALOG_DATA_SAVE, last.string() + "/"));
}

TEST_F(FilerPartsTest, OpenRecentChecksOnTheGuiPassAndLoadsOnTheCallPass) {
    const CVQVar params = (*gui->m_pParamVars)["Params"][GetHash("VQFiler")];
    const int32_t id = Titled(u"x");
    const std::u16string file = Wide(folder / "recent.k6s");
    int32_t save = id, size = 0;
    ASSERT_EQ(LoadSave(0x1, &save, &file, &size), S_OK);
    AddRecent(params, file);
    AddRecent(params, Wide(folder / "gone.k6s"));
    const int32_t before = DataCount();
    EXPECT_EQ(BeterOper(nullptr, VQI_COMMAND_OPEN_RECENT, 1, gui), 0);
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    EXPECT_NE(kestrola::os::utf16ToUtf8(VQHeadlessPrompt().Asked()[0].text).find("does not exist"),
              std::string::npos);
    std::thread call([&] { BeterOper(nullptr, VQI_COMMAND_OPEN_RECENT, 0, gui); });
    call.join();
    EXPECT_EQ(DataCount(), before + 1);
}

}  // namespace

namespace {

// Another request must get the module while the user looks at a dialog.
TEST_F(FilerPartsTest, DialogsAndQuestionsAreShownWithoutTheModuleLock) {
    const int32_t id = Titled(u"x");
    std::ofstream(folder / "taken.k6s") << "x";
    bool freeDuringDialog = false;
    Drive([&](QFileDialog& d) {
        freeDuringDialog = Filer().m_Lock.try_lock();
        if (freeDuringDialog) Filer().m_Lock.unlock();
        TypeAndAccept(d, QString::fromStdString((folder / "taken").string()));
    });
    static bool freeDuringQuestion;
    freeDuringQuestion = false;
    const VQObserverProc observer = [](void*, int32_t event, int32_t, void*, void*, void*, void*,
                                       CVQStatus*) -> int32_t {
        if (event == 17) {
            freeDuringQuestion = Filer().m_Lock.try_lock();
            if (freeDuringQuestion) Filer().m_Lock.unlock();
        }
        return 0;
    };
    static int objectWord = 0;
    VQRegisterEventObserver(module, observer, &objectWord, gui);
    VQHeadlessPrompt().SetFixedAnswer(IDNO);
    int32_t data = id;
    EXPECT_EQ(RunOpenSaveDialog(1, &data, gui, nullptr, 0, nullptr, 0, 0, nullptr), E_FAIL);
    EXPECT_TRUE(freeDuringDialog);
    EXPECT_TRUE(freeDuringQuestion);
    EXPECT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
}

}  // namespace

namespace {

// An observer of operation events may move a folder dialog's start (the
// protected mode's enforced folder): it writes a folder text of up to 1023
// characters in place of the announced one, and the dialog opens there.
TEST_F(FilerPartsTest, TheBatchFolderDialogStartsWhereTheObserverMovedIt) {
    Show(Titled(u"Area"));
    std::filesystem::create_directories(folder / "b");
    const std::string longName(120, 'e');
    const std::filesystem::path moved = folder / "enforced" / longName;
    std::filesystem::create_directories(moved);
    (*gui->m_pParamVars)["Params"][GetHash("VQFiler")]["BatchFolder"] = Wfolder("b").c_str();
    static std::u16string enforced;
    enforced = kestrola::os::utf8ToUtf16(moved.string());
    const VQObserverProc observer = [](void*, int32_t event, int32_t, void* p1, void*, void*,
                                       void*, CVQStatus*) -> int32_t {
        if (event == VQEV_FOLDER_DIALOG && p1)
            std::char_traits<char16_t>::copy(static_cast<char16_t*>(p1), enforced.c_str(),
                                             enforced.size() + 1);
        return 0;
    };
    static int objectWord = 0;
    VQRegisterEventObserver(module, observer, &objectWord, gui);
    QString shown;
    Drive([&](QFileDialog& d) {
        shown = d.directory().absolutePath();
        d.reject();
    });
    EXPECT_EQ(BatchCommand(0, 0, gui), 0);
    // The chooser shows the folder within its parent.
    EXPECT_EQ(shown.toStdString().rfind((folder / "enforced").string(), 0), 0u) << shown.toStdString();
    EXPECT_FALSE(Filer().m_bBatchFolderChosen);
}

}  // namespace
