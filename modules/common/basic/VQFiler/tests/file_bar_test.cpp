// The file part of the top bar: its option groups, the open and save
// buttons with their menus, and the two-pass open and save commands.

#include <QFileDialog>
#include <fstream>
#include <thread>

#include "../file_options.h"
#include "../filer_state.h"
#include "../load_save.h"
#include "../ui/file_bar.h"
#include "app/assembly/testing/recording_widger.h"
#include "filer_fixture.h"
#include "platform/os/testing/read_only_folder.h"
#include "qt_driver.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Records the widgets the bar builds, so that a test can inspect them and press a button by
// calling its recorded method, with no real window.
class BarRecorder final : public kestrola::testing::RecordingWidger {
public:
    // A grid answers a handle of its own.
    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a,
                      int32_t b, const char* image, const void* tip) override {
        const int32_t count = RecordingWidger::AddWidget(kind, text, node, flags, a, b, image, tip);
        // The option group test wants m_GroupRows[0] nonzero and different from m_GroupRows[3]. A
        // grid therefore answers 100 plus the recorder's own result, while other kinds answer 0.
        return kind == VQW_KIND_GRID ? 100 + count : 0;
    }
    std::vector<const Widget*> Checks() const { return Of(VQW_KIND_CHECK); }
};

// Test state for the observer and the hook: their lambdas capture nothing, so they reach it
// through a global. claimSave and backupFlags are what the observer answers, saveHooks counts the
// hook's calls.
struct Observed {
    int32_t claimSave = 0;
    int32_t backupFlags = 0;
    int32_t saveHooks = 0;
};
Observed g_observed;

class FileBarTest : public FilerTest {
protected:
    // g_observed outlives a test, so it is reset here, or an earlier test's claim would carry
    // over. The GUI's busy word is redirected to the fixture's own state, which lets Build choose
    // the bits the bar sees.
    FileBarTest() {
        App();
        StartFiler();
        g_observed = {};
        savedBusy = gui->m_pBusyWord;
        gui->m_pBusyWord = &state;
    }
    // The member state dies right after this body, before the base fixture is torn down, so the
    // GUI must stop pointing at it here.
    ~FileBarTest() override { gui->m_pBusyWord = savedBusy; }
    // Sets the busy word first, because the bar picks nodes and disabled flags while it is built.
    // Bit 0x10 stands for a single spectrum and bit 0x2 enables saving, so 0x12 gives both. Widget
    // pointers taken from the returned recorder are good only as long as that recorder lives.
    BarRecorder Build(int32_t word) {
        state = word;
        BarRecorder w;
        vqfiler::BuildFileTopBar(&w, gui);
        return w;
    }
    uint32_t ModuleKey() const { return static_cast<uint32_t>(Filer().ModuleKey()); }
    std::atomic<int32_t> state{0};
    std::atomic<int32_t>* savedBusy = nullptr;
};

TEST_F(FileBarTest, OptionGroupsDeclareEveryBoxInOrderOverTheirNodes) {
    // A map is active: the multi-dimensional file mode, first read as 8.
    BarRecorder w = Build(0x2);
    const CVQVar params = ModuleParams(gui);
    EXPECT_EQ(static_cast<int32_t>(params["FileModeMulti"]), 8);
    struct Box {
        const char* label;
        int32_t mask;
        CVQVar node;
    };
    // A complemented mask marks an inverted box: with ~8 it shows ticked while bit 8 is clear. For
    // the value 8, "Compress data" gives 8 & 1 = 0 and is unticked, and "Save data backup" finds
    // bit 8 set and is unticked too.
    const Box boxes[] = {
        {"Compress data", 1, params["FileModeMulti"]},
        {"Save data backup", ~8, params["FileModeMulti"]},
        {"Convert to spectrum", 4, params["FileModeMulti"]},
        {"Save without axis", 1, params["ExportMode"][0]},
        {"Order x axes", 2, params["ExportMode"][0]},
        {"Parameter header", 4, params["ExportMode"][0]},
        {"Comma separator", 8, params["ExportMode"][0]},
        {"Open as spectral data", 1, params["ImportMode"][0]},
        {"Comma decimal separator", 2, params["ImportMode"][0]},
        {"\"Old\" format", 1, params["ExportMode"][1]},
        {"Even spaced data", 2, params["ExportMode"][1]},
        {"Order x axes", 4, params["ExportMode"][1]},
        {"Arbitrary y unit", 8, params["ExportMode"][1]},
    };
    const auto checks = w.Checks();
    // Has to stop the test on a mismatch, since the loop indexes boxes by the position in checks.
    ASSERT_EQ(checks.size(), std::size(boxes));
    for (size_t i = 0; i < checks.size(); ++i) {
        const std::string label = boxes[i].label;
        EXPECT_EQ(checks[i]->text, boxes[i].label) << i;
        EXPECT_EQ(checks[i]->a, boxes[i].mask) << label;
        EXPECT_EQ(checks[i]->flags & 0x30000000u, 0x30000000u) << label;
        // Compares the key paths rather than the values: different option nodes can hold the same
        // number, so equal values would not prove that a box writes to the right one.
        EXPECT_EQ(std::vector<int32_t>(checks[i]->node.m_aKeys,
                                       checks[i]->node.m_aKeys + checks[i]->node.m_nCount),
                  std::vector<int32_t>(boxes[i].node.m_aKeys,
                                       boxes[i].node.m_aKeys + boxes[i].node.m_nCount))
            << label;
        // Only the module key: the widget writes its node and runs nothing.
        EXPECT_EQ(checks[i]->method, nullptr) << label;
        EXPECT_EQ(static_cast<uint32_t>(checks[i]->key), ModuleKey()) << label;
        // Index 2 is "Convert to spectrum", disabled because the word 0x2 lacks the single
        // spectrum bit 0x10.
        EXPECT_EQ((checks[i]->flags & VQWF_DISABLED) != 0, i == 2) << label;
    }
    // Both boxes of the fresh map's file mode show unchecked.
    const CVQVar mode = params["FileModeMulti"];
    EXPECT_EQ(static_cast<int32_t>(mode) & 1, 0);
    EXPECT_NE(static_cast<int32_t>(mode) & 8, 0);

    // Four rows, one level each, keyed after the module key (the drop-downs'
    // menus, the save and open panel, have rows of their own).
    std::vector<int32_t> rows;
    int32_t depth = 0, deepest = 0, menuDepth = 0;
    bool menuNext = false;
    for (const auto& x : w.widgets) {
        const int32_t step =
            x.kind == VQW_KIND_OPEN_GROUP ? 1 : x.kind == VQW_KIND_CLOSE_GROUP ? -1 : 0;
        // Skips a drop-down's menu. A pop-up followed by an opening group starts it, and steps are
        // summed until menuDepth is back at 0: pop-up, open (1), entries, close (0). The closing
        // widget is skipped as well, so depth counts the bar's own groups alone. A pop-up with no
        // group after it skips nothing.
        if (menuDepth > 0 || (menuNext && step == 1)) {
            menuDepth += step;
            menuNext = false;
            continue;
        }
        menuNext = x.kind == VQW_KIND_CONTEXT_POPUP;
        depth += step;
        ASSERT_GE(depth, 0);
        deepest = std::max(depth, deepest);
        if (x.kind == VQW_KIND_GRID) {
            // Subtracts as unsigned, where wrapping is well defined, to get back the row's offset
            // from the module key.
            rows.push_back(static_cast<int32_t>(static_cast<uint32_t>(x.layout) - ModuleKey()));
            EXPECT_EQ(x.flags, 0x10004u);
            EXPECT_EQ(x.a, 10);
        }
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(rows, (std::vector<int32_t>{1168, 1174, 1181, 1189}));

    // The table the dialogs read: group index, label, flags, mask, node.
    const vqfiler::CVQFileBar& bar = vqfiler::ModuleFileBar();
    ASSERT_EQ(bar.m_Items.size(), std::size(boxes));
    EXPECT_EQ(bar.m_Items[1].group, 0);
    EXPECT_EQ(bar.m_Items[1].mask, ~8);
    // Items 6, 8 and 12 are the last boxes of groups 1, 2 and 3, so a box put into the wrong group
    // shifts one of these.
    EXPECT_EQ(bar.m_Items[6].group, 1);
    EXPECT_EQ(bar.m_Items[8].group, 2);
    EXPECT_EQ(bar.m_Items[12].group, 3);
    EXPECT_EQ(bar.m_Items[12].label, u"Arbitrary y unit");
    EXPECT_TRUE(bar.m_Items[2].flags & VQWF_DISABLED);
    EXPECT_NE(bar.m_GroupRows[0], 0);
    EXPECT_NE(bar.m_GroupRows[3], bar.m_GroupRows[0]);
    // Building again fills the table anew rather than adding to it.
    Build(0x12);
    EXPECT_EQ(bar.m_Items.size(), std::size(boxes));
}

// Runs the four combinations of bits 0x10 and 0x2. The first bit decides the file mode node and
// "Convert to spectrum", the second the save button and its drop-down, and neither may affect the
// other's part.
TEST_F(FileBarTest, SingleSpectrumAndSaveStateChooseNodeAndEnabling) {
    struct Case {
        int32_t state;
        const char* fileMode;
        bool convertEnabled;
        bool saveEnabled;
    };
    const Case cases[] = {{0x12, "FileMode", true, true},
                          {0x10, "FileMode", true, false},
                          {0x02, "FileModeMulti", false, true},
                          {0x00, "FileModeMulti", false, false}};
    for (const Case& c : cases) {
        BarRecorder w = Build(c.state);
        const auto checks = w.Checks();
        ASSERT_EQ(checks.size(), 13u);
        // The last key of the path is the node's own name, enough to tell FileMode from
        // FileModeMulti.
        EXPECT_EQ(checks[0]->node.m_aKeys[checks[0]->node.m_nCount - 1],
                  static_cast<int32_t>(GetHash(c.fileMode)))
            << c.state;
        EXPECT_EQ(!(checks[2]->flags & VQWF_DISABLED), c.convertEnabled) << c.state;
        const auto* save = w.WithImage("SaveBig", VQW_KIND_IMAGE);
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->tip, "Save as data (CTRL+S)");
        EXPECT_EQ(!(save->flags & VQWF_DISABLED), c.saveEnabled) << c.state;
        // The drop-down is the button's child: the split button's corner
        // opens the pop-up it finds among its children.
        EXPECT_EQ((save + 1)->kind, VQW_KIND_OPEN_GROUP);
        // save points into the recorded widgets, which lie in build order: save + 1 is the group
        // opened under the button and save + 2 the first widget in it.
        const auto* drop = save + 2;
        EXPECT_EQ(drop->kind, VQW_KIND_CONTEXT_POPUP);
        EXPECT_EQ(!(drop->flags & VQWF_DISABLED), c.saveEnabled) << c.state;
        EXPECT_EQ(drop->flags & 0x101000u, 0x101000u);
        const auto* open = w.WithImage("OpenBig", VQW_KIND_IMAGE);
        ASSERT_NE(open, nullptr);
        EXPECT_FALSE(open->flags & VQWF_DISABLED);
        EXPECT_EQ(open->flags, 0x40C0u);
        EXPECT_EQ(open->p1, VQI_COMMAND_LOAD);
        EXPECT_EQ(
            static_cast<uint32_t>(open->key),
            GetHash("&CVQManager::Oper,GetParam_(VQI_COMMAND_LOAD),GetParam_()") + ModuleKey());
    }
    // A fresh single-spectrum mode is not given the map's default.
    EXPECT_FALSE(ModuleParams(gui)["FileMode"].Exists());
}

TEST_F(FileBarTest, ObserverCanMarkTheBackupBoxAndTakeOverTheSavePart) {
    const VQObserverProc observer = [](void*, int32_t event, int32_t, void* p1, void*, void*, void*,
                                       CVQStatus*) -> int32_t {
        // Event 48 passes a word of flags for the backup box, event 43 a word that hands over the
        // save part when set to 1.
        if (event == 48 && p1) *static_cast<int32_t*>(p1) = g_observed.backupFlags;
        if (event == 43 && p1) *static_cast<int32_t*>(p1) = g_observed.claimSave;
        return 0;
    };
    // Static, like owner below, so that the addresses given to the registrations stay valid after
    // the test body ends.
    static int objectWord = 0;
    VQRegisterEventObserver(module, observer, &objectWord, gui);
    static int32_t owner = 7;
    const VQHookProc hook = [](void*, intptr_t, intptr_t, CVQStatus*) -> int32_t {
        ++g_observed.saveHooks;
        return 0;
    };
    VQRegisterHook(module, "FileSave", hook, &objectWord, 0, VQH_CALL, &owner, gui);

    g_observed.backupFlags = VQWF_HIDDEN;
    BarRecorder marked = Build(0x12);
    EXPECT_TRUE(marked.Checks()[1]->flags & VQWF_HIDDEN);
    EXPECT_FALSE(marked.Checks()[0]->flags & VQWF_HIDDEN);
    EXPECT_NE(marked.WithImage("SaveBig", VQW_KIND_IMAGE), nullptr);
    EXPECT_EQ(g_observed.saveHooks, 1);  // at the end of the save drop-down's group

    g_observed.claimSave = 1;
    BarRecorder claimed = Build(0x12);
    EXPECT_EQ(claimed.WithImage("SaveBig", VQW_KIND_IMAGE), nullptr);
    EXPECT_NE(claimed.WithImage("OpenBig", VQW_KIND_IMAGE), nullptr);
    // A running total: one call from the first build and one from this build. The count is not
    // reset in between.
    EXPECT_EQ(g_observed.saveHooks, 2);  // instead of the save part
    int32_t depth = 0;
    for (const auto& x : claimed.widgets)
        depth += x.kind == VQW_KIND_OPEN_GROUP ? 1 : x.kind == VQW_KIND_CLOSE_GROUP ? -1 : 0;
    // Leaving out the save part must still leave as many groups closed as opened.
    EXPECT_EQ(depth, 0);
}

TEST_F(FileBarTest, OpenMenuSwitchesTheBrowserModeAndShowsTheFileTab) {
    Data()["Info"]["Modules"] = 0x13;
    Data()["Widgets"]["VQPlayer"]["RightTab"] = 2;
    BarRecorder w = Build(0x12);
    const auto* files = w.Find(VQW_KIND_MENU_ENTRY, "Open file browser");
    const auto* datas = w.Find(VQW_KIND_MENU_ENTRY, "Open data browser");
    ASSERT_NE(files, nullptr);
    ASSERT_NE(datas, nullptr);
    EXPECT_EQ(datas->p1, VQI_COMMAND_OPEN_BROWSER);
    // Runs the entry as a click would, with the arguments recorded for it.
    datas->method(datas->object, datas->p1, datas->p2, gui);
    EXPECT_EQ(static_cast<int32_t>(ModuleParams(gui)["TreeMode"]), 3);
    // 0x13 becomes 0x3: bit 0x10 is cleared and the two low bits stay.
    EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Modules"]), 0x3);
    EXPECT_EQ(static_cast<int32_t>(Data()["Widgets"]["VQPlayer"]["RightTab"]), 0);
    files->method(files->object, files->p1, files->p2, gui);
    EXPECT_EQ(static_cast<int32_t>(ModuleParams(gui)["TreeMode"]), 0);
    // The recent files follow in the same menu, newest first.
    ModuleParams(gui)["RecentFiles"][0] = u"/d/old.k6s";
    ModuleParams(gui)["RecentTitles"][0] = u"old";
    ModuleParams(gui)["RecentFiles"][1] = u"/d/new.k6s";
    ModuleParams(gui)["RecentTitles"][1] = u"new";
    BarRecorder again = Build(0x12);
    const auto* first = again.Find(VQW_KIND_MENU_ENTRY, "1. new    ");
    ASSERT_NE(first, nullptr);
    // Both pointers lie in the same recorded sequence, so comparing them compares the order of
    // building.
    EXPECT_LT(again.Find(VQW_KIND_MENU_ENTRY, "Open data browser"), first);
    EXPECT_LT(first, again.WithImage("SaveBig", VQW_KIND_IMAGE));
}

TEST_F(FileBarTest, OpenChoosesOnTheGuiThreadAndLoadsOnTheCallThread) {
    const std::u16string file = FileName("queued.k6s");
    {
        const int32_t id = NewSpectrum(4);
        int32_t save = id, size = 0;
        ASSERT_EQ(LoadSave(0x1, &save, &file, &size), S_OK);
        // The spectrum served to write the file. It is removed before the count is taken, and the
        // open below reads the file from disk.
        DataNode(id).Remove(1);
    }
    const int32_t before = DataCount();
    BarRecorder w = Build(0x12);
    const auto* open = w.WithImage("OpenBig", VQW_KIND_IMAGE);
    ASSERT_NE(open, nullptr);
    // The widget system runs the button on the GUI thread, then on a call thread.
    const auto press = [&] { open->method(open->object, open->p1, open->p2, gui); };
    // Drive sets up the answers in advance, so it has to come before the press that opens the
    // dialog.
    Drive([&](QFileDialog& d) { TypeAndAccept(d, QString::fromStdU16String(file)); });
    press();
    // The dialog only queued the file.
    EXPECT_EQ(DataCount(), before);
    ASSERT_EQ(Filer().m_LoadQueue.size(), 1u);
    std::thread call(press);
    // Joining comes before the checks: it makes the thread's work visible here and keeps w, whose
    // widget press uses, alive until the call is over.
    call.join();
    EXPECT_TRUE(Filer().m_LoadQueue.empty());
    EXPECT_EQ(DataCount(), before + 1);
}

// The data was opened from a text file: written natively, it loses its
// imported mark and counts as unchanged.
TEST_F(FileBarTest, SaveChoosesOnTheGuiThreadAndWritesOnTheCallThread) {
    const int32_t id = NewSpectrum(4);
    // The button is given no data ID, so the active data decides what is saved.
    Data()["ActData"] = id;
    DataNode(id)["Mode"] |= VQ_DATA_IMPORTED;
    BarRecorder w = Build(0x12);
    const auto* save = w.WithImage("SaveBig", VQW_KIND_IMAGE);
    ASSERT_NE(save, nullptr);
    const auto press = [&] { save->method(save->object, save->p1, save->p2, gui); };
    const std::filesystem::path written = folder / "chosen.k6s";
    Drive([&](QFileDialog& d) {
        TypeAndAccept(d, QString::fromStdString((folder / "chosen").string()));
    });
    press();
    EXPECT_FALSE(std::filesystem::exists(written));
    ASSERT_EQ(Filer().m_SaveQueue.size(), 1u);
    std::thread call(press);
    call.join();
    EXPECT_TRUE(Filer().m_SaveQueue.empty());
    EXPECT_TRUE(std::filesystem::exists(written));
    const CVQVar data = DataNode(id);
    EXPECT_EQ(static_cast<int32_t>(data["Mode"]) & VQ_DATA_IMPORTED, 0);
    // Unchanged means that the stamp stored at saving equals the node's present one. The next line
    // checks the same for the data's entry in Depends.
    EXPECT_EQ(static_cast<int32_t>(data["Stamp"]["FileDirty"]), data.GetStamp());
    EXPECT_EQ(static_cast<int32_t>(data["Stamp"]["DependDirty"]), Data()["Depends"][id].GetStamp());
}

// The top bar's save of a text file into a folder the user may not write:
// the user is told which file and why, and the earlier file stays.
TEST_F(FileBarTest, FailedSaveFromTheTopBarSaysWhichFileAndWhy) {
    const int32_t id = NewSpectrum(4);
    Data()["ActData"] = id;
    BarRecorder w = Build(0x12);
    const auto* save = w.WithImage("SaveBig", VQW_KIND_IMAGE);
    ASSERT_NE(save, nullptr);
    const std::filesystem::path locked = folder / "locked";
    std::filesystem::create_directories(locked);
    // Written while the folder is still writable. Its name is what "chosen" becomes with the text
    // type's extension, so the replace question comes up.
    std::ofstream(locked / "chosen.txt") << "kept";
    VQHeadlessPrompt().SetFixedAnswer(IDYES);
    Drive([&](QFileDialog& d) {
        ChooseFilter(d, "Text");
        TypeAndAccept(d, QString::fromStdString((locked / "chosen").string()));
    });
    {
        // Locks the folder just for the press; the scope ends before the file is read back.
        kestrola::testing::ReadOnlyFolder readOnly(locked);
        // If the lock had no effect, the save could succeed and the checks below would say nothing
        // about a refused write.
        ASSERT_TRUE(readOnly.holds());
        // One press is enough here: unlike the native save above, the text save is tried, and its
        // failure told, without a second pass on a call thread.
        save->method(save->object, save->p1, save->p2, gui);
    }
    const auto asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 2u) << "the replace question, then the failure";
    EXPECT_TRUE(asked[1].text.starts_with(u"Cannot save <"));
    EXPECT_TRUE(asked[1].text.ends_with(u"/locked/chosen.txt> file: permission denied."));
    std::ifstream in(locked / "chosen.txt");
    std::string content;
    in >> content;
    EXPECT_EQ(content, "kept");
}

}  // namespace
