// The panels and tools declared through the widget service, checked by the
// widgets they declare and by what their commands and passes store.

#include "applicator_fixture.h"
#include "platform/os/clock.h"
#include "sdk/vq_panel.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <numeric>
#include <thread>

namespace {

class PanelsTest : public ApplicatorTest {
protected:
    static const RecordingWidger::Widget* FindKind(const RecordingWidger& w, int32_t kind,
                                                   const std::string& text) {
        for (const RecordingWidger::Widget& widget : w.widgets)
            if (widget.kind == kind && (widget.text == text || widget.tip == text)) return &widget;
        return nullptr;
    }
    static bool Disabled(const RecordingWidger::Widget* w) { return w && (w->flags & 0x100) != 0; }
    static bool SamePath(const CVQVar& a, const CVQVar& b) {
        return a.m_nCount == b.m_nCount && std::equal(a.m_aKeys, a.m_aKeys + a.m_nCount, b.m_aKeys);
    }
    int32_t Run(const RecordingWidger::Widget* w) {
        EXPECT_NE(w, nullptr);
        if (!w || !w->method) return E_NOTIMPL;
        return w->method(w->object, w->p1, w->p2, gui);
    }
    // An image of the given axes and values, active in area 0 shown 0-255,
    // with the histogram panel built beside it.
    int32_t ShowHistogramOf(const std::vector<float>& x, const std::vector<float>& y,
                            const std::vector<float>& values) {
        const int32_t id = NewMatrix("Image", {x, y}, values);
        SetActiveArea(0);
        Data()["ActData"] = id;
        Area(0)["Style"] = 1;
        Area(0)["Limits"][0][0] = 0.0;
        Area(0)["Limits"][0][1] = 255.0;
        Data()["Widgets"]["VQApplicator"]["Histogram"] = 0;
        Build("RightDisplay");
        return id;
    }
    int32_t NewImage(int32_t planes) {
        std::vector<float> v(static_cast<size_t>(4 * 3 * planes), 1.0f);
        std::vector<float> z;
        for (int32_t i = 0; i < planes; ++i) z.push_back(static_cast<float>(i));
        return NewMatrix("Image", {{1, 2, 3, 4}, {1, 2, 3}, z}, v);
    }
};

TEST_F(PanelsTest, CopyOptionsDefaultTheirFieldsAndFollowTheArea) {
    SetActiveArea(0);
    RecordingWidger bar = Build("TopToolBar");
    EXPECT_EQ(static_cast<double>(Params()["CopyX"]), 300.0);
    EXPECT_EQ(static_cast<double>(Params()["CopyY"]), 200.0);
    EXPECT_EQ(static_cast<double>(Params()["Resol"]), 100.0);
    EXPECT_EQ(static_cast<double>(Params()["CopyZ"]), 100.0);
    EXPECT_FALSE(Disabled(FindKind(bar, VQW_KIND_CHECK_ENTRY, "Gray scale")));
    // An area drawn by another module: everything but "Copy to file" is disabled.
    Area(0)["Module"] = 5;
    Params()["ExtraMode"] = 1;
    bar = Build("TopToolBar");
    for (const char* entry : {"Cursors", "Gray scale", "Inverse images", "Exclude white space"})
        EXPECT_TRUE(Disabled(FindKind(bar, VQW_KIND_CHECK_ENTRY, entry))) << entry;
    EXPECT_TRUE(Disabled(FindKind(bar, VQW_KIND_RADIO_ENTRY, "Transparent background")));
    EXPECT_FALSE(Disabled(FindKind(bar, VQW_KIND_MENU_ENTRY, "Copy to file")));
}

// The copy options follow their own bits: compatibility mode takes the
// transparent background away, the program's mode bit 0x80 turns the white
// space entry round, and the size, resolution and text fields need theirs.
TEST_F(PanelsTest, CopyOptionsEnableTheirFieldsByTheirBits) {
    SetActiveArea(0);
    struct Case {
        uint32_t copyMode;
        int32_t extra;
        bool transparent, sizes, resolutionEntry, resolution, text;  // enabled
    };
    const Case cases[] = {
        {0, 0, true, false, false, false, false},
        {0x200, 1, false, false, false, false, false},
        {0x80000000u, 0, true, true, true, false, false},
        {0x80000000u | 0x100000, 0, true, true, true, true, false},
        {0x40000000, 0, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        Params()["CopyMode"] = static_cast<int32_t>(c.copyMode);
        Params()["ExtraMode"] = c.extra;
        const RecordingWidger bar = Build("TopToolBar");
        const std::string what = "case " + std::to_string(&c - cases);
        const RecordingWidger::Widget* transparent =
            FindKind(bar, VQW_KIND_RADIO_ENTRY, "Transparent background");
        ASSERT_NE(transparent, nullptr);
        EXPECT_EQ(!Disabled(transparent), c.transparent) << what;
        EXPECT_EQ(!Disabled(FindKind(bar, VQW_KIND_CHECK_ENTRY, "Resolution (dpi)")),
                  c.resolutionEntry)
            << what;
        // The row that holds each field: the last row opened before its edit.
        std::vector<const RecordingWidger::Widget*> rows;
        const RecordingWidger::Widget* row = nullptr;
        for (const RecordingWidger::Widget& w : bar.widgets) {
            if (w.kind == VQW_KIND_GRID) row = &w;
            if (w.kind == VQW_KIND_EDIT && w.a == 5 && w.flags == 0x8000002) rows.push_back(row);
        }
        ASSERT_EQ(rows.size(), 4u) << what;  // CopyX, CopyY, Resol, CopyZ
        EXPECT_EQ(rows[0], rows[1]) << "both sizes share one row";
        EXPECT_EQ(!Disabled(rows[0]), c.sizes) << what;
        EXPECT_EQ(!Disabled(rows[2]), c.resolution) << what;
        EXPECT_EQ(!Disabled(rows[3]), c.text) << what;
    }
    // The white space entry: its caption and its mask follow bit 0x80 of the mode.
    Params()["CopyMode"].Remove(1);
    RecordingWidger bar = Build("TopToolBar");
    ASSERT_NE(FindKind(bar, VQW_KIND_CHECK_ENTRY, "Exclude white space"), nullptr);
    EXPECT_EQ(FindKind(bar, VQW_KIND_CHECK_ENTRY, "Exclude white space")->a, 0x40);
    EXPECT_FALSE(Params()["CopyMode"].Exists());
    Data()["Info"]["AppMode"] = 0x80;
    bar = Build("TopToolBar");
    EXPECT_EQ(FindKind(bar, VQW_KIND_CHECK_ENTRY, "Exclude white space"), nullptr);
    const RecordingWidger::Widget* leave = FindKind(bar, VQW_KIND_CHECK_ENTRY, "Leave white space");
    ASSERT_NE(leave, nullptr);
    EXPECT_EQ(leave->a, -65);
    EXPECT_EQ(static_cast<int32_t>(Params()["CopyMode"]), 64) << "white space left by default";
    Params()["CopyMode"] = 0x20;
    Build("TopToolBar");
    EXPECT_EQ(static_cast<int32_t>(Params()["CopyMode"]), 0x20) << "a value of its own stays";
}

// A menu runs the command of the entry that was chosen: "Copy to file"
// carries its own, and the captions of its mark row carry none. The mark row
// of "Resolution (dpi)" stays enabled like that of "Sizes (mm)" while only
// the entry waits for the sizes bit.
TEST_F(PanelsTest, CopyOptionsBindCopyToFileOnItsEntry) {
    SetActiveArea(0);
    Params()["CopyMode"] = 0;
    const RecordingWidger bar = Build("TopToolBar");
    const RecordingWidger::Widget* entry = FindKind(bar, VQW_KIND_MENU_ENTRY, "Copy to file");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->bound && entry->method) << "the entry itself runs the save";
    EXPECT_EQ(entry->p1, 0);
    EXPECT_EQ(entry->p2, 0);
    const RecordingWidger::Widget* caption = nullptr;
    for (const RecordingWidger::Widget& w : bar.widgets)
        if (&w > entry && w.kind == VQW_KIND_LABEL && w.text == "Copy to file") {
            caption = &w;
            break;
        }
    ASSERT_NE(caption, nullptr);
    EXPECT_FALSE(caption->bound && caption->method) << "the caption runs nothing";

    const RecordingWidger::Widget* resolution =
        FindKind(bar, VQW_KIND_CHECK_ENTRY, "Resolution (dpi)");
    ASSERT_NE(resolution, nullptr);
    EXPECT_TRUE(Disabled(resolution));
    const RecordingWidger::Widget* markRow = nullptr;
    for (const RecordingWidger::Widget& w : bar.widgets)
        if (&w > resolution && w.kind == VQW_KIND_GRID) {
            markRow = &w;
            break;
        }
    ASSERT_NE(markRow, nullptr);
    EXPECT_EQ(markRow->flags, 0x40000002u);
}

TEST_F(PanelsTest, ToolBarFollowsTheDataAndThePrintSetting) {
    RecordingWidger bar = Build("TopToolBar");
    EXPECT_TRUE(Disabled(bar.Find("Close active data")));
    EXPECT_TRUE(Disabled(bar.Find("Copy (Ctrl+C)")));
    EXPECT_FALSE(Disabled(bar.Find("Paste (Ctrl+V)")));
    Params()["Print"] = 2;
    bar = Build("TopToolBar");
    EXPECT_EQ(bar.Find("Print active data (CTRL+P)"), nullptr);
    Params()["Print"] = 1;
    bar = Build("TopToolBar");
    EXPECT_TRUE(Disabled(bar.Find("Print active data (CTRL+P)")));
    EXPECT_FALSE(Disabled(FindKind(bar, VQW_KIND_MENU_ENTRY, "Print...")));
}

TEST_F(PanelsTest, ToolBarEntriesFollowTheDataTheAreaTheRunsAndTheObserver) {
    SetActiveArea(0);
    const int32_t id = NewMatrix("Spectrum", {{1, 2, 3}}, {1, 2, 3});
    Data()["ActData"] = id;
    gui->m_pBusyWord->store(0x2);  // an active data, no command running
    RecordingWidger bar = Build("TopToolBar");
    EXPECT_FALSE(Disabled(bar.Find("Close active data")));
    EXPECT_TRUE(Disabled(bar.Find("Stop all processes (Ctrl+Q)")));
    // A busy data disables the close button and its drop-down, the data kept.
    DataNode(id)["Temp"]["Mode"] = 1;
    bar = Build("TopToolBar");
    const RecordingWidger::Widget* close = bar.Find("Close active data");
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(Disabled(close));
    const RecordingWidger::Widget* drop = nullptr;
    for (const auto* w = close; w < bar.widgets.data() + bar.widgets.size() && !drop; ++w)
        if (w->kind == VQW_KIND_CONTEXT_POPUP) drop = w;
    EXPECT_TRUE(Disabled(drop));
    DataNode(id)["Temp"]["Mode"] = 0;

    // "Fix Y Scale" is bit 0x4 of an image area and bit 0x1 of every other.
    const struct {
        int32_t style, mask;
    } scales[] = {{0x1, 0x4}, {0x2, 0x4}, {0x200001, 0x1}, {0, 0x1}};
    for (const auto& c : scales) {
        Area(0)["Style"] = c.style;
        bar = Build("TopToolBar");
        const RecordingWidger::Widget* fixY = FindKind(bar, VQW_KIND_CHECK, "Fix Y Scale");
        ASSERT_NE(fixY, nullptr);
        EXPECT_EQ(fixY->a, c.mask) << c.style;
        EXPECT_EQ(FindKind(bar, VQW_KIND_CHECK, "Fix X Scale")->a, 0x2);
    }

    // While a command runs the stop button is enabled.
    gui->m_pBusyWord->store(0x2 | 0x100);
    bar = Build("TopToolBar");
    EXPECT_FALSE(Disabled(bar.Find("Stop all processes (Ctrl+Q)")));

    // An observer refusing the text formats (operation 21) disables the text
    // entries of both menus, not "Data" and "Picture".
    struct Observer {
        static int32_t On(void*, int32_t event, int32_t, void* p1, void*, void*, void*,
                          CVQStatus*) {
            if (event == VQEV_COPY_PASTE_FORMATS && p1) *static_cast<int32_t*>(p1) |= 0x100;
            return 0;
        }
    };
    int32_t observerObject = 0;
    VQRegisterEventObserver(&root, &Observer::On, &observerObject, gui);
    bar = Build("TopToolBar");
    for (const char* text :
         {"Text with axis", "Text intensities", "Text->Spectral data", "Text->Image"})
        EXPECT_TRUE(Disabled(FindKind(bar, VQW_KIND_RADIO_ENTRY, text))) << text;
    int32_t disabledChecks = 0;
    for (const auto& w : bar.widgets)
        if (w.kind == VQW_KIND_CHECK_ENTRY &&
            (w.text == "Order x axis" || w.text == "Comma decimal separator"))
            disabledChecks += Disabled(&w);
    EXPECT_EQ(disabledChecks, 3);
    int32_t enabledFormats = 0;
    for (const auto& w : bar.widgets)
        if (w.kind == VQW_KIND_RADIO_ENTRY && (w.text == "Data" || w.text == "Picture"))
            enabledFormats += !Disabled(&w);
    EXPECT_EQ(enabledFormats, 3);  // "Data" and "Picture" to copy, "Data" to paste
    EXPECT_FALSE(Disabled(bar.Find("Copy (Ctrl+C)")));
    VQRegisterEventObserver(&root, nullptr, nullptr, gui);
}

// Undo and redo follow the core's answers (negative: no step), and "Close all
// data in Kestrola" also waits while bit 0x2 of the core state word is set.
TEST_F(PanelsTest, ToolBarUndoRedoAndCloseAllFollowTheCore) {
    SetActiveArea(0);
    Data()["ActData"] = NewMatrix("Spectrum", {{1, 2, 3}}, {1, 2, 3});
    gui->m_pBusyWord->store(0x2);
    int32_t undo = 0, redo = 0, state = 0;
    root.Calls().Register(VQR_UNDO, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_UNDO, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        r = c.i1 == 2 ? undo : c.i1 == 3 ? redo : 0;
        return true;
    });
    root.Calls().Register(VQR_STATE_FLAGS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_STATE_FLAGS, VQCallLock::Unlocked, [&](VQGeneralCall&, int32_t& r) {
        r = state;
        return true;
    });
    const struct {
        int32_t undo, redo, state;
        bool undoOn, redoOn, closeAllOn;
    } cases[] = {{0, 0, 0, true, true, true},
                 {-1, 3, 0, false, true, true},
                 {2, -1, 0x2, true, false, false},
                 {-1, -1, 0x1, false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.undo * 100 + c.redo * 10 + c.state);
        undo = c.undo;
        redo = c.redo;
        state = c.state;
        const RecordingWidger bar = Build("TopToolBar");
        EXPECT_EQ(!Disabled(bar.Find("Undo (Ctrl+Z)")), c.undoOn);
        EXPECT_EQ(!Disabled(bar.Find("Redo (Ctrl+Y)")), c.redoOn);
        EXPECT_EQ(!Disabled(FindKind(bar, VQW_KIND_MENU_ENTRY, "Close all data in Kestrola")),
                  c.closeAllOn);
        EXPECT_FALSE(Disabled(FindKind(bar, VQW_KIND_MENU_ENTRY, "Close all data in active window")));
    }
    root.Calls().Register(VQR_UNDO, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_STATE_FLAGS, VQCallLock::Unlocked, {});
}

// A stop asked while the core answers a deadline waits for its confirmation: the
// "Confirm stop" tip is shown while commands run, and once they have ended
// the confirmation is dropped and the tip declared hidden.
TEST_F(PanelsTest, ToolBarDropsAPendingStopConfirmationOnceTheRunsEnd) {
    std::vector<uint32_t> tips;
    root.Calls().Register(VQR_SHOW_TIP, VQCallLock::Unlocked, {});
    root.Calls().Register(
        VQR_SHOW_TIP, VQCallLock::Unlocked, [&tips](VQGeneralCall& c, int32_t& r) {
            if (c.p1 && std::string(static_cast<const char*>(c.p1)) == "Confirm stop")
                tips.push_back(static_cast<uint32_t>(c.i1));
            r = 0;
            return true;
        });
    // A deadline that has passed: the core answers it, so a stop asks first.
    kestrola::os::holdTickCountForTests(5000);
    root.RootCall(VQR_DEADLINE, gui, 1, 0, nullptr, nullptr, nullptr, nullptr);
    kestrola::os::holdTickCountForTests(5002);
    EXPECT_NE(root.RootCall(VQR_DEADLINE, gui, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
    const auto pass = [&](uint32_t state) {
        gui->m_pBusyWord->store(state);
        tips.clear();
        const RecordingWidger bar = Build("TopToolBar");
        EXPECT_EQ(tips.size(), 1u);
        return std::pair{!Disabled(bar.Find("Stop all processes (Ctrl+Q)")),
                         tips.empty() ? 0u : tips.back()};
    };
    const auto confirmed = [](std::pair<bool, uint32_t> p) { return p.second; };
    EXPECT_EQ(Oper(30, 0), 0);  // asks for a confirmation
    EXPECT_EQ(pass(0x102), (std::pair{true, 0x24u}));
    EXPECT_EQ(confirmed(pass(0x102)), 0x24u) << "still pending while the run goes on";
    EXPECT_EQ(pass(0x2), (std::pair{false, 0x22u}));
    EXPECT_EQ(confirmed(pass(0x102)), 0x22u) << "dropped with the end of the runs";
    // "No" withdraws a confirmation as well.
    EXPECT_EQ(Oper(30, 0), 0);
    EXPECT_EQ(confirmed(pass(0x102)), 0x24u);
    const RecordingWidger bar = Build("TopToolBar");
    EXPECT_EQ(Run(bar.Find(VQW_KIND_MENU_ENTRY, "No")), 0);
    EXPECT_EQ(confirmed(pass(0x102)), 0x22u);
    root.RootCall(VQR_DEADLINE, gui, -1, 0, nullptr, nullptr, nullptr, nullptr);
    kestrola::os::resetTickCountForTests();
    root.Calls().Register(VQR_SHOW_TIP, VQCallLock::Unlocked, {});
}

// The "CustomTopBar" place gets a gap of its own after what its hooks
// declared, and none when they declared nothing.
TEST_F(PanelsTest, ToolBarGapsTheCustomWidgetsOnlyWhenThereAreSome) {
    struct CountingWidger : RecordingWidger {
        int32_t SetProperty(int32_t code, double a, double b) override {
            const int32_t r = RecordingWidger::SetProperty(code, a, b);
            return code == VQWP_GROUP_CHILD_COUNT ? static_cast<int32_t>(widgets.size()) : r;
        }
    };
    struct Custom {
        static int32_t Build(void* object, intptr_t widger, intptr_t, CVQStatus*) {
            if (*static_cast<bool*>(object))
                reinterpret_cast<IVQWidger*>(widger)->AddWidget(VQW_KIND_LABEL, "Mine", nullptr, 0,
                                                                0, 0, nullptr, nullptr);
            return 0;
        }
    };
    bool declare = false;
    static const int32_t key = 77;
    VQRegisterHook(&root, "CustomTopBar", &Custom::Build, &declare, 0, 1, &key, gui);
    const auto bar = [&] {
        CountingWidger w;
        widgets.current = &w;
        root.Host().CallHooks("TopToolBar", 0, 0, gui, 0, 0, 0);
        widgets.current = nullptr;
        return w;
    };
    const auto gaps = [](const RecordingWidger& w) {
        return std::count_if(w.widgets.begin(), w.widgets.end(), [](const auto& x) {
            return x.kind == VQW_KIND_SEPARATOR && x.flags == 2;
        });
    };
    const CountingWidger plain = bar();
    EXPECT_EQ(plain.Find("Mine"), nullptr);
    declare = true;
    const CountingWidger custom = bar();
    EXPECT_EQ(gaps(custom), gaps(plain) + 1) << "a second gap after the custom widgets";
    const RecordingWidger::Widget* mine = custom.Find("Mine");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine[-1].kind, VQW_KIND_SEPARATOR);
    EXPECT_EQ(mine[-1].flags, 2u);
    EXPECT_EQ(mine[1].kind, VQW_KIND_SEPARATOR);
    EXPECT_EQ(mine[1].flags, 2u);
}

// Every button and entry runs Oper with its own code and argument under the
// key of its command text; the link menus only open, the help tip is the
// version text, each row of the bar keeps a key of its own, and the bar's
// row width goes to the core's index call.
TEST_F(PanelsTest, ToolBarBindsItsCommandsAndGivesEveryRowItsOwnKey) {
    (*gui->m_pConfigVars)["OutLook"]["Version"] = "Kestrola 9.1";
    struct SizingWidger : RecordingWidger {
        int32_t SetProperty(int32_t code, double a, double b) override {
            RecordingWidger::SetProperty(code, a, b);
            return code == VQWP_READ_SIZE && a == 1 ? 417 : 0;
        }
    };
    int32_t index = 0;
    root.Calls().Register(VQR_GUI_INDEX, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_GUI_INDEX, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        if (c.i2 == 0) index = c.i1;
        r = 0;
        return true;
    });
    SizingWidger bar;
    widgets.current = &bar;
    root.Host().CallHooks("TopToolBar", 0, 0, gui, 0, 0, 0);
    widgets.current = nullptr;
    root.Calls().Register(VQR_GUI_INDEX, VQCallLock::Unlocked, {});
    EXPECT_EQ(index, 417);
    EXPECT_TRUE(bar.Balanced());

    const struct {
        int32_t kind;
        const char* text;
        int32_t code, argument;
        const char* command;
    } bound[] = {
        {VQW_KIND_IMAGE, "Close active data", 0, 0,
         "&CVQDataManager::Oper,GetParam_(0),GetParam_()"},
        {VQW_KIND_MENU_ENTRY, "Close all data in active window", 64, 0,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_REMOVE_AREA),GetParam_()"},
        {VQW_KIND_MENU_ENTRY, "Close all data in Kestrola", 65, 0,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_REMOVE_ALL),GetParam_()"},
        {VQW_KIND_IMAGE, "Print active data (CTRL+P)", 77, 0,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_PRINT),GetParam_()"},
        {VQW_KIND_MENU_ENTRY, "Print...", 77, 1,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_PRINT),GetParam_(1)"},
        {VQW_KIND_IMAGE, "Undo (Ctrl+Z)", 1, 0, "&CVQDataManager::Oper,GetParam_(1),GetParam_()"},
        {VQW_KIND_IMAGE, "Redo (Ctrl+Y)", 2, 0, "&CVQDataManager::Oper,GetParam_(2),GetParam_()"},
        {VQW_KIND_IMAGE, "Rescale", 3, 0, "&CVQDataManager::Oper,GetParam_(3),GetParam_()"},
        {VQW_KIND_IMAGE, "Initialize cursors", 4, 0,
         "&CVQDataManager::Oper,GetParam_(4),GetParam_()"},
        {VQW_KIND_IMAGE, "Copy (Ctrl+C)", 5, 0, "&CVQDataManager::Oper,GetParam_(5),GetParam_()"},
        {VQW_KIND_IMAGE, "Paste (Ctrl+V)", 6, 0, "&CVQDataManager::Oper,GetParam_(6),GetParam_()"},
        {VQW_KIND_RADIO_ENTRY, "Text->Spectral data", 22, 0,
         "&CVQDataManager::Oper,GetParam_(22),GetParam_()"},
        {VQW_KIND_RADIO_ENTRY, "Text->Image", 23, 0,
         "&CVQDataManager::Oper,GetParam_(23),GetParam_()"},
        {VQW_KIND_IMAGE, "Kestrola 9.1", 102, 0,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_OPEN_HELP),GetParam_()"},
        {VQW_KIND_MENU_ENTRY, "Show context help    F1", 102, 0,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_OPEN_HELP),GetParam_()"},
        {VQW_KIND_MENU_ENTRY, "Vantrel", 99, 4,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_SEND_PROBLEM),GetParam_(VQI_SOLV_VANTREL)"},
        {VQW_KIND_MENU_ENTRY, "Vantrel Scientific", 99, 3,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_SEND_PROBLEM),GetParam_(VQI_SOLV_SCIENCE)"},
        {VQW_KIND_MENU_ENTRY, "Raman Spectroscopy", 99, 7,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_SEND_PROBLEM),GetParam_(VQI_SOLV_SPECTRO)"},
        {VQW_KIND_MENU_ENTRY, "Save configuration report", 99, 1,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_SEND_PROBLEM),GetParam_(1)"},
        {VQW_KIND_MENU_ENTRY, "Local contacts", 99, 6,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_SEND_PROBLEM),GetParam_(VQI_SOLV_LOCAL)"},
        {VQW_KIND_MENU_ENTRY, "About Kestrola", 83, 0,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_ABOUT),GetParam_()"},
        {VQW_KIND_IMAGE, "Stop all processes (Ctrl+Q)", 30, 0,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_STOP),GetParam_()"},
        {VQW_KIND_MENU_ENTRY, "Yes", 98, 0,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_CONFIRM_STOP),GetParam_(0)"},
        {VQW_KIND_MENU_ENTRY, "No", 98, 1,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_CONFIRM_STOP),GetParam_(1)"},
    };
    const int32_t moduleKey = static_cast<int32_t>(GetHash("VQApplicator"));
    for (const auto& c : bound) {
        SCOPED_TRACE(c.text);
        const RecordingWidger::Widget* w = bar.Find(c.text, c.kind);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->bound);
        EXPECT_NE(w->method, nullptr);
        EXPECT_EQ(w->p1, c.code);
        EXPECT_EQ(w->p2, c.argument);
        EXPECT_EQ(w->key,
                  static_cast<int32_t>(GetHash(c.command) + static_cast<uint32_t>(moduleKey)));
    }
    // "Data" of the paste menu (the second "Data" radio) runs code 21; that of
    // the copy menu only stores its value.
    std::vector<const RecordingWidger::Widget*> data;
    for (const auto* w : bar.Of(VQW_KIND_RADIO_ENTRY))
        if (w->text == "Data") data.push_back(w);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0]->method, nullptr);
    EXPECT_NE(data[1]->method, nullptr);
    EXPECT_EQ(data[1]->p1, 21);
    // The report configuration runs on the GUI thread and then on "CallT".
    EXPECT_EQ(bar.Find("Save configuration report", VQW_KIND_MENU_ENTRY)->flags, 0xB0u);
    // The link menus open their sub-menus and run nothing themselves.
    for (const char* text : {"Web links    ", "Technical support        "}) {
        const RecordingWidger::Widget* w = bar.Find(text, VQW_KIND_MENU_ENTRY);
        ASSERT_NE(w, nullptr) << text;
        EXPECT_EQ(w->flags, 0x4800u) << text;
        EXPECT_EQ(w->method, nullptr) << text;
        EXPECT_EQ(w[1].kind, VQW_KIND_OPEN_GROUP) << text;
        EXPECT_EQ(w[2].kind, VQW_KIND_COMMAND_POPUP) << text;
        EXPECT_EQ(w[2].flags, 0x1000u) << text;
        EXPECT_EQ(w[2].a, 1) << text;
    }
    // The "Picture" entry opens the copy options as its second child group.
    const RecordingWidger::Widget* picture = bar.Find("Picture", VQW_KIND_RADIO_ENTRY);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->flags & 0x4800u, 0x4800u);
    // Every row keeps a key of its own.
    std::vector<int64_t> keys;
    for (const auto* w : bar.Of(VQW_KIND_GRID)) keys.push_back(w->layout);
    ASSERT_GE(keys.size(), 3u);
    std::vector<int64_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 0), 0) << "a row without a key";

    // Context help is greyed while bit 0x1 of "Info"/"Mode" is set.
    EXPECT_FALSE(Disabled(bar.Find("Show context help    F1", VQW_KIND_MENU_ENTRY)));
    Data()["Info"]["Mode"] = 1;
    const RecordingWidger greyed = Build("TopToolBar");
    EXPECT_TRUE(Disabled(greyed.Find("Show context help    F1", VQW_KIND_MENU_ENTRY)));
}

// "Print" = 2 takes the print menu with the widgets its hooks add; 1 only
// disables the button.
TEST_F(PanelsTest, ToolBarPrintSettingTakesThePrintMenuHooksAlong) {
    struct Extra {
        static int32_t Build(void*, intptr_t widger, intptr_t, CVQStatus*) {
            reinterpret_cast<IVQWidger*>(widger)->AddWidget(VQW_KIND_MENU_ENTRY, "Print extra",
                                                            nullptr, 0, 0, 0, nullptr, nullptr);
            return 0;
        }
    };
    static const int32_t key = 78;
    VQRegisterHook(&root, "PrintMenu", &Extra::Build, nullptr, 0, 1, &key, gui);
    const struct {
        int32_t print;
        bool shown, enabled;
    } cases[] = {{0, true, true}, {1, true, false}, {2, false, false}, {3, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.print);
        Params()["Print"] = c.print;
        const RecordingWidger bar = Build("TopToolBar");
        const RecordingWidger::Widget* button = bar.Find("Print active data (CTRL+P)");
        EXPECT_EQ(button != nullptr, c.shown);
        EXPECT_EQ(bar.Find(VQW_KIND_MENU_ENTRY, "Print extra") != nullptr, c.shown);
        if (!button) continue;
        EXPECT_EQ(!Disabled(button), c.enabled);
        EXPECT_FALSE(Disabled(bar.Find(VQW_KIND_MENU_ENTRY, "Print...")));
        // The hook's entry lies in the print menu, after "Print...".
        EXPECT_GT(bar.Find(VQW_KIND_MENU_ENTRY, "Print extra"),
                  bar.Find(VQW_KIND_MENU_ENTRY, "Print..."));
        EXPECT_LT(bar.Find(VQW_KIND_MENU_ENTRY, "Print extra"), bar.Find("Undo (Ctrl+Z)"));
    }
}

TEST_F(PanelsTest, DepthToolShowsTheSliderOrTheStackShifts) {
    SetActiveArea(0);
    const int32_t image = NewImage(5);
    Data()["ActData"] = image;
    Area(0)["Style"] = 1;
    RecordingWidger tool = Build("DownMouseTool");
    const RecordingWidger::Widget* slider = tool.Find("Z depth");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->b, 4000);
    // One plane: nothing; a stacked spectrum area: two sliders, disabled until ticked.
    Data()["ActData"] = NewImage(1);
    EXPECT_TRUE(Build("DownMouseTool").widgets.empty());
    Area(0)["Style"] = 0x10;
    Area(0)["StackMode"] = 1;
    tool = Build("DownMouseTool");
    EXPECT_FALSE(Disabled(FindKind(tool, VQW_KIND_SLIDER, "Stack V shift (%)")));
    EXPECT_TRUE(Disabled(FindKind(tool, VQW_KIND_SLIDER, "Stack H shift (%)")));
    Area(0)["Style"] = 0x50;
    EXPECT_TRUE(Build("DownMouseTool").widgets.empty());
    // An image area drawn as spectra: no Z slider over its five planes, and
    // stacked it offers the stack shifts.
    Data()["ActData"] = image;
    Area(0)["Style"] = 0x200001;
    EXPECT_TRUE(Build("DownMouseTool").widgets.empty());
    Area(0)["Style"] = 0x200011;
    tool = Build("DownMouseTool");
    EXPECT_EQ(tool.Find("Z depth"), nullptr);
    EXPECT_NE(FindKind(tool, VQW_KIND_SLIDER, "Stack V shift (%)"), nullptr);
    EXPECT_NE(FindKind(tool, VQW_KIND_SLIDER, "Stack H shift (%)"), nullptr);
}

// The stack sliders are made low while the widget system's layout word is at
// most 1024, and keep their height above it; each row's slider and box carry
// the row's tip.
TEST_F(PanelsTest, StackSlidersAreLowOnASmallLayout) {
    SetActiveArea(0);
    Area(0)["Style"] = 0x10;
    int32_t layout = 0;
    std::vector<std::pair<int32_t, int32_t>> asked;
    root.Calls().Register(VQR_GUI_INDEX, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_GUI_INDEX, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        asked.emplace_back(c.i1, c.i2);
        r = layout;
        return true;
    });
    for (const int32_t word : {1024, 1025}) {
        SCOPED_TRACE(word);
        layout = word;
        asked.clear();
        const RecordingWidger tool = Build("DownMouseTool");
        EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}}));
        for (const char* tip : {"Stack V shift (%)", "Stack H shift (%)"}) {
            const RecordingWidger::Widget* slider = FindKind(tool, VQW_KIND_SLIDER, tip);
            ASSERT_NE(slider, nullptr) << tip;
            EXPECT_EQ(slider->b, 100000);
            const size_t index = static_cast<size_t>(slider - tool.widgets.data());
            int32_t lowered = 0;
            for (const RecordingWidger::Property& p : tool.properties)
                lowered += p.after == index + 1 && p.code == VQWP_SIZE && p.a == 0 && p.b == 10;
            EXPECT_EQ(lowered, word <= 1024 ? 1 : 0) << tip;
            ASSERT_LT(index + 1, tool.widgets.size());
            EXPECT_EQ(tool.widgets[index + 1].kind, VQW_KIND_CHECK);
            EXPECT_EQ(tool.widgets[index + 1].tip, tip);
        }
    }
    root.Calls().Register(VQR_GUI_INDEX, VQCallLock::Unlocked, {});
}

// A stack of more planes than thousandths fit in 32 bits: the slider's range
// stops at the top of that range instead of wrapping to a negative one.
TEST_F(PanelsTest, DepthSliderOfAVeryDeepStackKeepsAPositiveRange) {
    SetActiveArea(0);
    const int32_t planes = 2200000;
    std::vector<float> z(static_cast<size_t>(planes));
    for (int32_t i = 0; i < planes; ++i) z[i] = static_cast<float>(i);
    Data()["ActData"] = NewMatrix("Image", {{1, 2}, {1}, z},
                                  std::vector<float>(static_cast<size_t>(2 * planes), 1.0f));
    Area(0)["Style"] = 1;
    const RecordingWidger tool = Build("DownMouseTool");
    const RecordingWidger::Widget* slider = tool.Find("Z depth");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->a, 0);
    EXPECT_EQ(slider->b, INT32_MAX);
}

TEST_F(PanelsTest, AreaMenuOffersCursorToolsAndTheFirstBecomesTheDefault) {
    SetMouseArea(1);
    Area(1)["Style"] = 0x200000;
    RecordingWidger menu = Build("AreaMenu");
    for (const char* tip : {"Line cursor", "Double line cursor", "Point cursor", "Integral"})
        EXPECT_NE(FindKind(menu, VQW_KIND_IMAGE_BUTTON, tip), nullptr) << tip;
    EXPECT_EQ(FindKind(menu, VQW_KIND_IMAGE_BUTTON, "Red map cursor"), nullptr);
    EXPECT_EQ(static_cast<int32_t>(Area(1)["ActTool"]), static_cast<int32_t>(GetHash("Line")));
    EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(Area(1)["Cursor"])), 0x6B65E2E7u);
    EXPECT_EQ(
        static_cast<int32_t>(Data()["Cursors"][static_cast<int32_t>(0x6B65E2E7u)]["ActIndex"]), 4);

    Area(1)["Style"] = 0x200000 | 0x800000;
    menu = Build("AreaMenu");
    Area(1)["ActTool"] = static_cast<int32_t>(GetHash("Rect"));
    Run(FindKind(menu, VQW_KIND_IMAGE_BUTTON, "Double line spectrum cursor"));
    EXPECT_EQ(static_cast<int32_t>(Area(1)["Cursor"]), static_cast<int32_t>(GetHash("Probe")));
    EXPECT_EQ(static_cast<int32_t>(Data()["Cursors"]["Probe"]["ActIndex"]), 1);
    EXPECT_TRUE(Disabled(FindKind(menu, VQW_KIND_CHECK_ENTRY, "Legend")));
}

TEST_F(PanelsTest, AreaMenuEntriesFollowTheStyleTheCursorKindAndTheLegendMode) {
    const auto entries = [](const RecordingWidger& menu) {
        std::vector<std::string> out;
        for (const RecordingWidger::Widget& w : menu.widgets)
            if ((w.kind == VQW_KIND_MENU_ENTRY || w.kind == VQW_KIND_CHECK_ENTRY) && !w.text.empty())
                out.push_back(w.text);
        return out;
    };
    using List = std::vector<std::string>;
    SetMouseArea(1);
    Area(1)["Style"] = 0x8000;
    EXPECT_EQ(entries(Build("AreaMenu")), (List{"Init scales", "Display mode", "Style", "Legend"}));
    Area(1)["Style"] = 0x8000 | 1;
    EXPECT_EQ(entries(Build("AreaMenu")),
              (List{"Init scales", "Display mode", "Palette", "Color mixing", "Smoothing", "Legend"}));

    // An RGB map area: the RGB cursors follow the cursor kind.
    Area(1)["Style"] = 0x400000 | 0x200000;
    Area(1)["ActTool"] = static_cast<int32_t>(GetHash("Int"));
    Area(1)["Cursor"] = static_cast<int32_t>(GetHash("Integ"));
    RecordingWidger menu = Build("AreaMenu");
    EXPECT_EQ(entries(menu), (List{"Rescale", "Initialize cursor", "Initialize RGB cursors", "Cursor",
                                   "Display mode", "Style", "Legend"}));
    EXPECT_TRUE(Disabled(FindKind(menu, VQW_KIND_MENU_ENTRY, "Initialize RGB cursors")));
    Area(1)["ActTool"] = static_cast<int32_t>(GetHash("Green"));  // the radio's own store
    Run(FindKind(menu, VQW_KIND_IMAGE_BUTTON, "Green map cursor"));
    EXPECT_EQ(static_cast<int32_t>(Area(1)["Cursor"]), static_cast<int32_t>(GetHash("Map")));
    EXPECT_EQ(static_cast<int32_t>(Data()["Cursors"]["Map"]["ActIndex"]), 65);
    EXPECT_EQ(static_cast<int32_t>(Area(1)["CursorTool"]), static_cast<int32_t>(GetHash("Green")));
    EXPECT_EQ(static_cast<int32_t>(Data()["Cursors"]["Map"]["ActTool"]),
              static_cast<int32_t>(GetHash("Green")));
    menu = Build("AreaMenu");
    EXPECT_FALSE(Disabled(FindKind(menu, VQW_KIND_MENU_ENTRY, "Initialize RGB cursors")));
    for (const char* tip :
         {"Red map cursor", "Green map cursor", "Blue map cursor", "Point cursor", "Integral"})
        EXPECT_NE(FindKind(menu, VQW_KIND_IMAGE_BUTTON, tip), nullptr) << tip;
    for (const char* tip : {"Line spectrum cursor", "Line cursor", "Double line cursor"})
        EXPECT_EQ(FindKind(menu, VQW_KIND_IMAGE_BUTTON, tip), nullptr) << tip;

    Data()["Info"]["Areas"]["AxisMode"] = 2;
    EXPECT_FALSE(Disabled(FindKind(Build("AreaMenu"), VQW_KIND_CHECK_ENTRY, "Legend")));
    Data()["Info"]["Areas"]["AxisMode"] = 1;
    EXPECT_TRUE(Disabled(FindKind(Build("AreaMenu"), VQW_KIND_CHECK_ENTRY, "Legend")));
}

// The cursor sub-menu offers the tools each style allows, in their fixed
// order; every button is a radio on the area's tool holding the tool's key
// and runs the cursor command with its cursor kind and variant.
TEST_F(PanelsTest, AreaMenuCursorToolsFollowTheStyleAndCarryTheirKindAndVariant) {
    struct Tool {
        const char *tip, *key, *image;
        uint32_t kind;
        int32_t index;
        const char* command;
    };
    const uint32_t map = GetHash("Map"), probe = GetHash("Probe"), spectr = 0x6B65E2E7u,
                   integ = GetHash("Integ");
    const Tool tools[] = {
        {"Red map cursor", "Red", "Red", map, 64,
         "&CVQDataManager::SetCursor,GetParam_(GetHash(\"Map\")),GetParam_(64)"},
        {"Green map cursor", "Green", "Green", map, 65,
         "&CVQDataManager::SetCursor,GetParam_(GetHash(\"Map\")),GetParam_(65)"},
        {"Blue map cursor", "Blue", "Blue", map, 66,
         "&CVQDataManager::SetCursor,GetParam_(GetHash(\"Map\")),GetParam_(66)"},
        {"Line spectrum cursor", "Point", "Line", probe, 0,
         "&CVQDataManager::SetCursor,GetParam_(GetHash(\"Probe\")),GetParam_(VQI_CURSOR_POINT)"},
        {"Double line spectrum cursor", "Rect", "Double", probe, 1,
         "&CVQDataManager::SetCursor,GetParam_(GetHash(\"Probe\")),GetParam_(VQI_CURSOR_RECT)"},
        {"Line cursor", "Line", "Line", spectr, 4,
         "&CVQDataManager::SetCursor,GetParam_(0x6B65E2E7),GetParam_(VQI_CURSOR_LINE)"},
        {"Double line cursor", "Double", "Double", spectr, 3,
         "&CVQDataManager::SetCursor,GetParam_(0x6B65E2E7),GetParam_(VQI_CURSOR_DOUBLE)"},
        {"Point cursor", "Point", "Point", spectr, 14,
         "&CVQDataManager::SetCursor,GetParam_(0x6B65E2E7),GetParam_(VQI_CURSOR_CENTER)"},
        {"Integral", "Int", "Int", integ, 11,
         "&CVQDataManager::SetCursor,GetParam_(GetHash(\"Integ\")),GetParam_(VQI_CURSOR_INT)"},
    };
    using List = std::vector<std::string>;
    const struct {
        int32_t style;
        List tips;
        const char* first;  // the default tool an empty area takes
        uint32_t firstKind;
        int32_t firstIndex;
    } cases[] = {
        {0x200000,
         {"Line cursor", "Double line cursor", "Point cursor", "Integral"},
         "Line",
         spectr,
         4},
        {0x200001, {"Integral"}, "Int", integ, 11},
        {0x200002, {"Integral"}, "Int", integ, 11},
        {0x600000,
         {"Red map cursor", "Green map cursor", "Blue map cursor", "Point cursor", "Integral"},
         "Red",
         map,
         64},
        {0x600001, {"Integral"}, "Int", integ, 11},
        {0xA00000,
         {"Line spectrum cursor", "Double line spectrum cursor", "Line cursor",
          "Double line cursor", "Integral"},
         "Point",
         probe,
         0},
        {0xE00000,
         {"Red map cursor", "Green map cursor", "Blue map cursor", "Line spectrum cursor",
          "Double line spectrum cursor", "Integral"},
         "Red",
         map,
         64},
    };
    SetMouseArea(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        Area(1)["ActTool"] = 0;
        Area(1)["Style"] = c.style;
        const RecordingWidger menu = Build("AreaMenu");
        const RecordingWidger::Widget* rescale = FindKind(menu, VQW_KIND_MENU_ENTRY, "Rescale");
        ASSERT_NE(rescale, nullptr);
        const int32_t moduleKey = static_cast<int32_t>(
            static_cast<uint32_t>(rescale->key) -
            GetHash("&CVQDataManager::Oper,GetParam_(VQI_DM_INITIALIZE_MOUSE_WINDOW),GetParam_()"));
        List offered;
        for (const RecordingWidger::Widget& w : menu.widgets) {
            const Tool* t = std::find_if(std::begin(tools), std::end(tools),
                                         [&](const Tool& x) { return w.tip == x.tip; });
            if (w.kind != VQW_KIND_IMAGE_BUTTON || t == std::end(tools)) continue;
            offered.push_back(w.tip);
            EXPECT_NE(w.method, nullptr) << w.tip;
            EXPECT_TRUE(SamePath(w.node, Area(1)["ActTool"])) << w.tip;
            EXPECT_EQ(w.a, -1) << w.tip;
            EXPECT_EQ(w.b, static_cast<int32_t>(GetHash(t->key))) << w.tip;
            EXPECT_EQ(w.image, t->image) << w.tip;
            EXPECT_EQ(static_cast<uint32_t>(w.p1), t->kind) << w.tip;
            EXPECT_EQ(w.p2, t->index) << w.tip;
            EXPECT_EQ(w.key,
                      static_cast<int32_t>(GetHash(t->command) + static_cast<uint32_t>(moduleKey)))
                << w.tip;
        }
        EXPECT_EQ(offered, c.tips);
        EXPECT_EQ(static_cast<int32_t>(Area(1)["ActTool"]), static_cast<int32_t>(GetHash(c.first)));
        EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(Area(1)["Cursor"])), c.firstKind);
        EXPECT_EQ(
            static_cast<int32_t>(Data()["Cursors"][static_cast<int32_t>(c.firstKind)]["ActIndex"]),
            c.firstIndex);
        EXPECT_EQ(
            static_cast<int32_t>(Data()["Cursors"][static_cast<int32_t>(c.firstKind)]["ActTool"]),
            static_cast<int32_t>(GetHash(c.first)));
    }
}

// The picture marks of "Rescale" and "Initialize cursor" run their entry's
// command; the last rows choose the colour of the area's active data, and a
// scale-only area (0x8000) has neither.
TEST_F(PanelsTest, AreaMenuMarksRunTheirEntryAndTheColourRowBindsTheActiveData) {
    SetMouseArea(1);
    Area(1)["Style"] = 0;
    Area(1)["ActData"] = 2;
    RecordingWidger menu = Build("AreaMenu");
    const auto picture = [&](const char* image) -> const RecordingWidger::Widget* {
        for (const RecordingWidger::Widget& w : menu.widgets)
            if (w.kind == VQW_KIND_LABEL && w.image == image) return &w;
        return nullptr;
    };
    const struct {
        const char *entry, *image;
        int32_t code;
    } marks[] = {{"Rescale", "NormaMenu", 97}, {"Initialize cursor", "CursorMenu", 96}};
    for (const auto& m : marks) {
        SCOPED_TRACE(m.entry);
        const RecordingWidger::Widget* entry = FindKind(menu, VQW_KIND_MENU_ENTRY, m.entry);
        const RecordingWidger::Widget* mark = picture(m.image);
        ASSERT_TRUE(entry && mark);
        EXPECT_EQ(mark->flags, 0x200000u);
        EXPECT_EQ(mark->options, 14u);
        EXPECT_EQ(entry->p1, m.code);
        EXPECT_EQ(mark->p1, m.code);
        EXPECT_EQ(mark->key, entry->key);
        EXPECT_NE(mark->method, nullptr);
    }
    const RecordingWidger::Widget* colourMark = picture("ColorMenu");
    const RecordingWidger::Widget* colour = FindKind(menu, VQW_KIND_COLOUR_LIST, "");
    ASSERT_TRUE(colourMark && colour);
    EXPECT_EQ(colourMark->options, 14u);
    EXPECT_EQ(colourMark->method, nullptr);
    EXPECT_LT(colourMark, colour);
    EXPECT_EQ(colour->flags, 0x10000001u);
    EXPECT_TRUE(SamePath(colour->node, Area(1)["Datas"][2]["Color"]));
    EXPECT_EQ(colour->method, nullptr);

    Area(1)["Style"] = 0x8000;
    menu = Build("AreaMenu");
    EXPECT_EQ(FindKind(menu, VQW_KIND_COLOUR_LIST, ""), nullptr);
    for (const char* image : {"NormaMenu", "CursorMenu", "ColorMenu"})
        EXPECT_EQ(picture(image), nullptr) << image;
}

TEST_F(PanelsTest, RangeParametersFollowTheDataAndEnableTheButtons) {
    const int32_t id =
        NewMatrix("Spectrum", {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, std::vector<float>(10, 2));
    Data()["ActData"] = id;
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    EXPECT_EQ(static_cast<int32_t>(Params()["Sizes"][1][0]), 10);
    EXPECT_EQ(static_cast<double>(Params()["Sizes"][1][3]), 1.0);
    auto buttons = [&] {
        RecordingWidger panel = Build("RightInfo");
        return std::vector<bool>{Disabled(FindKind(panel, VQW_KIND_BUTTON, "Extract")),
                                 Disabled(FindKind(panel, VQW_KIND_BUTTON, "Size")),
                                 Disabled(FindKind(panel, VQW_KIND_BUTTON, "Bin"))};
    };
    EXPECT_EQ(buttons(), (std::vector<bool>{true, true, true}));
    Params()["Sizes"][1][0] = 5;
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    EXPECT_EQ(buttons(), (std::vector<bool>{true, false, false}));
    Params()["Sizes"][1][0] = 20;
    Params()["Sizes"][1][2] = 4.0;
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    EXPECT_EQ(buttons(), (std::vector<bool>{false, false, true}));
}

// What the user typed stays while the data stays; another data rewrites every
// row from its own axes and limits, and so does coming back to the first.
TEST_F(PanelsTest, RangeRowsKeepWhatWasTypedUntilAnotherDataIsShown) {
    std::vector<float> ten(10), five(5);
    std::iota(ten.begin(), ten.end(), 0.0f);
    for (size_t i = 0; i < five.size(); ++i) five[i] = static_cast<float>(10 * i);
    std::vector<float> rising(10);
    std::iota(rising.begin(), rising.end(), 1.0f);
    const int32_t a = NewMatrix("Spectrum", {ten}, rising);
    const int32_t b = NewMatrix("Spectrum", {five}, {7, 8, 9, 8, 20});
    const CVQVar rows = Params()["Sizes"];
    auto row = [&](int32_t r) {
        return std::vector<double>{static_cast<double>(rows[r][0]), static_cast<double>(rows[r][1]),
                                   static_cast<double>(rows[r][2]), static_cast<double>(rows[r][3])};
    };
    auto idle = [&] { root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0); };
    // A pass without data first: the module outlives the trees of earlier
    // tests, whose data may have had the stamps these have.
    Data()["ActData"] = -1;
    idle();
    Data()["ActData"] = a;
    idle();
    EXPECT_EQ(row(1), (std::vector<double>{10, 0, 9, 1}));
    EXPECT_EQ(static_cast<double>(rows[0][1]), 1.0);
    EXPECT_EQ(static_cast<double>(rows[0][2]), 10.0);
    rows[1][0] = 7;
    rows[1][1] = 3.0;
    rows[0][2] = 6.0;
    idle();
    idle();
    EXPECT_EQ(row(1), (std::vector<double>{7, 3, 9, 1})) << "typed values stay";
    EXPECT_EQ(static_cast<double>(rows[0][2]), 6.0);

    Data()["ActData"] = b;
    idle();
    EXPECT_EQ(row(1), (std::vector<double>{5, 0, 40, 10}));
    EXPECT_EQ(static_cast<double>(rows[0][1]), 7.0);
    EXPECT_EQ(static_cast<double>(rows[0][2]), 20.0);

    Data()["ActData"] = a;
    idle();
    EXPECT_EQ(row(1), (std::vector<double>{10, 0, 9, 1}));
    EXPECT_EQ(static_cast<double>(rows[0][2]), 10.0);
}

// The value range of a picture of bytes is the range of its channel bytes,
// scanned once and kept until the bytes change; with a "Real" table only
// axis 1 sizes enable "Size" and "Bin".
TEST_F(PanelsTest, RangeRowsOfAPictureAndOfAMapWithARealTable) {
    const int32_t id = NewMatrix("Image", {{0, 1, 2, 3}, {0, 1}}, std::vector<float>(8, 0));
    const CVQVar values = DataNode(id)["Matrix"]["Axis"][0]["Values"];
    values.Remove(1);
    const uint8_t bytes[] = {40, 12, 200, 240, 90, 100, 13, 239};
    auto fill = [&](uint8_t first) {
        BlockAccess block(values, VQT_NEW_BLOCK, VQ_GRAY, 8);
        ASSERT_NE(block.data(), nullptr);
        std::copy(std::begin(bytes), std::end(bytes), static_cast<uint8_t*>(block.data()));
        static_cast<uint8_t*>(block.data())[0] = first;
    };
    fill(40);
    Data()["ActData"] = id;
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    const CVQVar rows = Params()["Sizes"];
    EXPECT_EQ(static_cast<double>(rows[0][1]), 12.0);
    EXPECT_EQ(static_cast<double>(rows[0][2]), 240.0);
    EXPECT_EQ(static_cast<int32_t>(DataNode(id)["Matrix"]["Axis"][0]["Stamp"]["VLimits"]["Dirty"]),
              values.GetStamp());
    fill(3);
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    EXPECT_EQ(static_cast<double>(rows[0][1]), 3.0);

    const int32_t map = NewMatrix("SpIm", {{0, 1, 2}, {0, 1, 2, 3}}, std::vector<float>(12, 1));
    DataNode(map)["Matrix"]["Axis"][0]["Real"][0] = 1;
    Data()["ActData"] = map;
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    auto enabled = [&] {
        RecordingWidger panel = Build("RightInfo");
        return std::vector<bool>{!Disabled(FindKind(panel, VQW_KIND_BUTTON, "Size")),
                                 !Disabled(FindKind(panel, VQW_KIND_BUTTON, "Bin"))};
    };
    rows[2][0] = 2;
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false}));
    rows[1][0] = 2;
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true}));
}

// The range panel's rows: the titles with "Copy from graph" under "From" and
// "To", then one row per axis from the highest down to the values, each cell
// bound to its entry of the axis's range row with the value kind it parses;
// without data the titles, a row for the values and the buttons.
TEST_F(PanelsTest, RangePanelDeclaresOneRowPerAxisFromTheHighestBoundToItsRange) {
    auto cells = [&] {
        const RecordingWidger panel = Build("RightInfo");
        const CVQVar rows = Params()["Sizes"];
        std::vector<std::string> out;
        bool inside = false;
        for (const RecordingWidger::Widget& w : panel.widgets) {
            if (w.kind == VQW_KIND_GRID && w.a == 5) inside = true;
            if (!inside || w.kind == VQW_KIND_GRID || w.kind == VQW_KIND_COMMAND_POPUP ||
                w.kind == VQW_KIND_OPEN_GROUP || w.kind == VQW_KIND_CLOSE_GROUP)
                continue;
            std::string line = std::to_string(w.kind) + " " + w.text;
            for (int32_t k = 0; k < 3; ++k)
                for (int32_t e = 0; e < 4; ++e)
                    if (w.hasNode && SamePath(w.node, rows[k][e]))
                        line += " [" + std::to_string(k) + "][" + std::to_string(e) +
                                "] a=" + std::to_string(w.a);
            if (w.kind == VQW_KIND_LINK || w.kind == VQW_KIND_EDIT)
                line += " f=" + std::to_string(w.flags);
            if (w.kind == VQW_KIND_MENU_ENTRY) line += " p1=" + std::to_string(w.p1);
            out.push_back(line);
            if (w.kind == VQW_KIND_BUTTON && w.text == "Bin") break;
        }
        return out;
    };
    const std::vector<std::string> titles = {"21 ",
                                             "21 Size",
                                             "21 Step",
                                             "31 From f=4194304",
                                             "28 Copy from graph p1=75",
                                             "31 To f=4194304",
                                             "28 Copy from graph p1=75"};
    auto values = [](const char* letter) {
        return std::vector<std::string>{std::string("21 ") + letter, "5 ", "5 ",
                                        "8  [0][1] a=5 f=134217729", "8  [0][2] a=5 f=134217729"};
    };
    const std::vector<std::string> buttons = {"5 ", "4 Extract", "4 Scale", "4 Size", "4 Bin"};
    auto axis = [](int32_t k, const char* letter) {
        const std::string r = "[" + std::to_string(k) + "]";
        const std::string f = " f=134217729";  // 0x8000001
        return std::vector<std::string>{std::string("21 ") + letter, "8  " + r + "[0] a=4" + f,
                                        "8  " + r + "[3] a=0" + f, "8  " + r + "[1] a=5" + f,
                                        "8  " + r + "[2] a=5" + f};
    };
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    Data()["ActData"] = -1;
    EXPECT_EQ(cells(), join({titles, values(""), buttons}));

    const int32_t id = NewMatrix("SpIm", {{0, 1, 2}, {0, 1, 2, 3}}, std::vector<float>(12, 1));
    const CVQVar axes = DataNode(id)["Matrix"]["Axis"];
    axes[0]["Type"] = "Intensity";
    axes[1]["Type"] = "Raman shift";
    axes[2]["Type"] = "X";
    Data()["ActData"] = id;
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    EXPECT_EQ(cells(), join({titles, axis(2, "X"), axis(1, "R"), values("I"), buttons}));
}

TEST_F(PanelsTest, ParametersPanelShowsTheLatestFortyRows) {
    const int32_t id = NewMatrix("Spectrum", {{1, 2}}, {3, 4});
    Data()["ActData"] = id;
    const CVQVar acq = DataNode(id)["Tables"]["Acq"];
    for (int32_t i = 0; i < 100; ++i) {
        acq[i]["Name"] = ("P" + std::to_string(i)).c_str();
        acq[i]["Value"] = i;
    }
    acq[80]["LineMode"] = 1;
    const RecordingWidger panel = Build("RightInfo");
    EXPECT_EQ(panel.Find("P59"), nullptr);
    EXPECT_NE(panel.Find("P60"), nullptr);
    EXPECT_NE(panel.Find("P99"), nullptr);
    EXPECT_EQ(panel.Find("P80"), nullptr);
}

// The value cell of each row: positions for "Acq" rows that have one when
// "ShowTable" bit 0 is set, the reason of a history row unless its "LineMode"
// locks it, and with electronic records read-only values but for "Custom" and
// the level name of each history entry, the level clamped to 0..4.
TEST_F(PanelsTest, ParametersPanelCellsFollowTheRowsAndTheRecordsMode) {
    const int32_t id = NewMatrix("Spectrum", {{1, 2}}, {3, 4});
    Data()["ActData"] = id;
    const CVQVar tables = DataNode(id)["Tables"];
    const CVQVar acq = tables["Acq"], history = tables["History"];
    // The read-only edits that the rest of the panel (the data range) declares.
    const auto readOnly = [](const RecordingWidger& panel) {
        int32_t n = 0;
        for (const RecordingWidger::Property& p : panel.properties)
            if (p.code == VQWP_NEXT_OPTIONS && p.a == 2048) ++n;
        return n;
    };
    const int32_t others = readOnly(Build("RightInfo"));
    acq[0]["Name"] = "Plain";
    acq[0]["Value"] = "v0";
    acq[1]["Name"] = "Moved";
    acq[1]["Value"] = "v1";
    acq[1]["Pos"] = "p1";
    acq[2]["Name"] = "Named";
    acq[2]["Value"] = "v2";
    acq[2]["Pos"] = "p2";
    acq[2]["HumanPos"] = "h2";
    tables["Custom"][0]["Name"] = "Mine";
    tables["Custom"][0]["Value"] = "c0";
    const struct {
        const char* name;
        int32_t level, lineMode;
    } rows[] = {{"Low", -3, 0}, {"High", 7, 4}};
    for (int32_t i = 0; i < 2; ++i) {
        history[i]["Name"] = rows[i].name;
        history[i]["Level"] = rows[i].level;
        history[i]["LineMode"] = rows[i].lineMode;
        history[i]["Reason"] = ("r" + std::to_string(i)).c_str();
        history[i]["Value"] = ("hv" + std::to_string(i)).c_str();
        history[i]["User"] = ("u" + std::to_string(i)).c_str();
    }
    // The texts of the edits declared after the name label `name`, up to the
    // next widget with a text.
    using Texts = std::vector<std::string>;
    const auto cells = [](const RecordingWidger& panel, const std::string& name) {
        Texts out;
        bool in = false;
        for (const RecordingWidger::Widget& w : panel.widgets) {
            if (!w.text.empty()) in = w.kind == VQW_KIND_LABEL && w.text == name;
            else if (in && w.kind == VQW_KIND_EDIT) out.push_back(w.node.GetString().c_str());
        }
        return out;
    };
    Params()["ShowTable"] = 1 | 4;
    RecordingWidger panel = Build("RightInfo");
    EXPECT_EQ(cells(panel, "Plain"), Texts{"v0"});
    EXPECT_EQ(cells(panel, "Moved"), Texts{"p1"});
    EXPECT_EQ(cells(panel, "Named"), Texts{"h2"});
    EXPECT_EQ(cells(panel, "Low"), (Texts{"r0", "hv0"}));
    EXPECT_EQ(cells(panel, "High"), (Texts{"r1", "hv1"}));
    EXPECT_EQ(readOnly(panel), others + 1);  // the locked reason
    // Without the frame flag the history's "Reason" bit is cleared for the next pass.
    EXPECT_EQ(static_cast<int32_t>(Params()["ShowTable"]), 1);
    EXPECT_EQ(cells(Build("RightInfo"), "Low"), Texts{"hv0"});

    root.Runner().m_AppFlags |= 0x1000000 | 0x2000000;
    Params()["ShowTable"] = 4;
    panel = Build("RightInfo");
    EXPECT_EQ(cells(panel, "Moved"), Texts{"v1"});
    EXPECT_EQ(cells(panel, "Mine"), Texts{"c0"});
    EXPECT_EQ(cells(panel, "Low"), (Texts{"r0", "hv0", "u0", "Administrator"}));
    EXPECT_EQ(cells(panel, "High"), (Texts{"r1", "hv1", "u1", ""}));
    // Three "Acq" values, and each history row's reason, value, user and level.
    EXPECT_EQ(readOnly(panel), others + 3 + 2 * 4);
}

// With "ShowTable" bits 1-2 at 2 each history row shows its "Params" before
// its value (read-only with electronic records) in a grid of three columns;
// a row named only in wide text shows that name as a wide label with its tip.
TEST_F(PanelsTest, ParametersPanelHistoryShowsParamsAndWideNames) {
    const int32_t id = NewMatrix("Spectrum", {{1, 2}}, {3, 4});
    Data()["ActData"] = id;
    const CVQVar tables = DataNode(id)["Tables"];
    const CVQVar step = tables["History"][0];
    step["Name"] = "Smooth";
    step["Params"] = "p0";
    step["Reason"] = "r0";
    step["Value"] = "hv0";
    tables["Acq"][0]["Name"] = u"Wide";
    tables["Acq"][0]["Value"] = "w0";
    // The edits declared after the label `name`, each with its read-only mark.
    using Cells = std::vector<std::pair<std::string, bool>>;
    const auto cells = [](const RecordingWidger& panel, const std::string& name) {
        Cells out;
        bool in = false;
        for (const RecordingWidger::Widget& w : panel.widgets) {
            if (!w.text.empty()) in = w.kind == VQW_KIND_LABEL && w.text == name;
            else if (in && w.kind == VQW_KIND_EDIT)
                out.emplace_back(w.node.GetString().c_str(), w.options == 2048);
        }
        return out;
    };
    const auto threeColumnGrids = [](const RecordingWidger& panel) {
        int32_t n = 0;
        for (const RecordingWidger::Widget* w : panel.Of(VQW_KIND_GRID)) n += w->flags == 3 && w->a == 3;
        return n;
    };
    Params()["ShowTable"] = 2;
    RecordingWidger panel = Build("RightInfo");
    EXPECT_EQ(cells(panel, "Smooth"), (Cells{{"p0", false}, {"hv0", false}}));
    EXPECT_EQ(threeColumnGrids(panel), 1);
    const RecordingWidger::Widget* wide = panel.Find(VQW_KIND_LABEL, "Wide");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->flags, 0x200000u | VQW_WIDE_TEXT);
    EXPECT_EQ(wide->tip, "Wide");
    EXPECT_EQ(cells(panel, "Wide"), (Cells{{"w0", false}}));

    Params()["ShowTable"] = 0;
    panel = Build("RightInfo");
    EXPECT_EQ(cells(panel, "Smooth"), (Cells{{"hv0", false}}));
    EXPECT_EQ(threeColumnGrids(panel), 0);

    root.Runner().m_AppFlags |= 0x1000000 | 0x2000000;
    Params()["ShowTable"] = 2;
    panel = Build("RightInfo");
    EXPECT_EQ(cells(panel, "Smooth"), (Cells{{"p0", true}, {"hv0", true}, {"", true}, {"Administrator", true}}));
}

// In its own window the panel is a floating window bound to the close
// command, its pages take no height of their own and no separator follows;
// in the frame the separator under the tables drags their height unless the
// frame is collapsed or fixed.
TEST_F(PanelsTest, ParametersPanelOpensAsASeparateWindowOrEndsWithItsSeparator) {
    const int32_t id = NewMatrix("Spectrum", {{1, 2}}, {3, 4});
    Data()["ActData"] = id;
    DataNode(id)["Tables"]["Acq"][0]["Name"] = "P0";
    root.Runner().m_AppFlags |= 0x2000000;
    const CVQVar widgets = Data()["Widgets"]["VQApplicator"];
    // The height properties set right after the widget at `index`.
    const auto heights = [](const RecordingWidger& panel, size_t index) {
        std::vector<double> out;
        for (const RecordingWidger::Property& p : panel.properties)
            if (p.after == index + 1 && p.code == VQWP_SIZE) out.push_back(p.b);
        return out;
    };
    Locals()["ParamsMode"] = 1;
    Locals()["ParamH"] = 120;
    for (const bool fresh : {true, false}) {
        SCOPED_TRACE(fresh);
        if (!fresh) widgets["SmParameters"] = 0x10;
        const RecordingWidger panel = Build("RightInfo");
        const RecordingWidger::Widget* window = panel.Find(VQW_KIND_FLOATING, "Parameters");
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->flags, 0x800003u);
        EXPECT_EQ(window->a, 1);
        EXPECT_TRUE(window->bound);
        EXPECT_EQ(window->p1, 103);
        EXPECT_EQ(heights(panel, static_cast<size_t>(window - panel.widgets.data())),
                  fresh ? std::vector<double>{36} : std::vector<double>{});
        ASSERT_EQ(panel.Of(VQW_KIND_TAB).size(), 1u);
        EXPECT_EQ(panel.Of(VQW_KIND_TAB)[0]->flags, 2u);
        const RecordingWidger::Widget* page = panel.Find(VQW_KIND_GRID, "Acq");
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->flags, 0x100003u);
        EXPECT_EQ(heights(panel, static_cast<size_t>(page - panel.widgets.data())),
                  std::vector<double>{});
        EXPECT_TRUE(panel.Of(VQW_KIND_SEPARATOR).empty());
        // The window's close button runs the close command.
        window->method(window->object, window->p1, window->p2, gui);
        EXPECT_EQ(static_cast<int32_t>(Locals()["ParamsMode"]) & 1, 0);
        Locals()["ParamsMode"] = 1;
    }

    Locals()["ParamsMode"] = 0;
    const struct {
        int32_t state;
        bool bound;
    } frames[] = {{0, true}, {0x400, false}, {0x10000, false}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.state);
        widgets["Parameters"] = f.state;
        const RecordingWidger panel = Build("RightInfo");
        const RecordingWidger::Widget* page = panel.Find(VQW_KIND_GRID, "Acq");
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->flags, 0x100001u);
        EXPECT_EQ(heights(panel, static_cast<size_t>(page - panel.widgets.data())),
                  std::vector<double>{-120});
        const std::vector<const RecordingWidger::Widget*> separators =
            panel.Of(VQW_KIND_SEPARATOR);
        ASSERT_EQ(separators.size(), 1u);
        EXPECT_EQ(separators[0]->flags, static_cast<uint32_t>(f.state & 0x10000));
        EXPECT_EQ(separators[0]->bound, f.bound);
        if (f.bound) {
            EXPECT_EQ(separators[0]->p1, 94);
            EXPECT_EQ(separators[0]->p2, 0);
        }
    }
}

// The fold buttons of the "Parameters" frame (a collapsed header without a
// left-side expander) and of the "Histogram" frame (one with it) under a plain
// skin, one without header pictures and one that puts expanders on the left.
TEST_F(PanelsTest, TheParametersAndHistogramFoldButtonsFollowTheSkin) {
    root.Runner().m_AppFlags |= 0x2000000;  // the parameters in a frame of their own
    const int32_t params = NewMatrix("Spectrum", {{1, 2}}, {3, 4});
    DataNode(params)["Tables"]["Acq"][0]["Name"] = "P0";
    std::vector<float> x(4), y(3);
    for (int i = 0; i < 4; ++i) x[i] = static_cast<float>(i);
    for (int i = 0; i < 3; ++i) y[i] = static_cast<float>(i);
    const int32_t image = NewMatrix("Image", {x, y}, std::vector<float>(12, 1.0f));
    SetActiveArea(0);
    Area(0)["Style"] = 1;
    // The fold words declared between the frame `title` and the next frame.
    const auto words = [](const RecordingWidger& panel, const std::string& title) {
        std::vector<uint32_t> out;
        bool in = false;
        for (const RecordingWidger::Widget& w : panel.widgets) {
            if (w.kind == VQW_KIND_FRAME) in = w.text == title;
            else if (in && w.kind == VQW_KIND_COLLAPSE) out.push_back(w.flags);
        }
        return out;
    };
    const CVQVar custom = (*gui->m_pConfigVars)["Setup"]["Custom"];
    custom["Skin"] = 1;
    const struct {
        int32_t skinMode;
        std::vector<uint32_t> parameters, histogram;
    } cases[] = {
        {0, {0x80004}, {0x80004}},
        {VQ_SKIN_NO_HEADER_PICTURE, {0x80004}, {0x80004}},
        {VQ_SKIN_LEFT_EXPANDERS, {}, {0x80005}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skinMode);
        custom["SkinMode"][1] = c.skinMode;
        Data()["ActData"] = params;
        EXPECT_EQ(words(Build("RightInfo"), "Parameters"), c.parameters);
        Data()["ActData"] = image;
        EXPECT_EQ(words(Build("RightDisplay"), "Histogram"), c.histogram);
    }
}

TEST_F(PanelsTest, ZDepthGoesToEveryImageOfTheSameSource) {
    const int32_t a = NewImage(3), b = NewImage(3), other = NewImage(3);
    DataNode(a)["Parent"] = 9000;
    DataNode(b)["Parent"] = 9000;
    DataNode(other)["Parent"] = 9001;
    const int32_t ids[] = {a, b, other};
    for (int32_t n = 0; n < 3; ++n) {
        Area(n)["Style"] = 1;
        Area(n)["ActData"] = 0;
        Area(n)["Datas"][0]["ID"] = ids[n];
        Area(n)["Depth"] = 0;
    }
    SetActiveArea(0);
    Data()["ActData"] = a;
    Area(0)["Depth"] = 2;
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    EXPECT_EQ(static_cast<int32_t>(Area(1)["Depth"]), 2);
    EXPECT_EQ(static_cast<int32_t>(Area(2)["Depth"]), 0);
}

TEST_F(PanelsTest, DisplayPanelLiftsBlackBackgroundsAndDisablesWhatTheAreaLacks) {
    SetActiveArea(0);
    Area(0)["Style"] = 0;
    Area(0)["BackPar"][0]["BackColor"] = 0;
    Area(0)["BackPar"][0]["AxesBack"] = 0x000B00;
    const RecordingWidger panel = Build("RightDisplay");
    EXPECT_EQ(static_cast<int32_t>(Area(0)["BackPar"][0]["BackColor"]), 0x0B0A0A);
    EXPECT_EQ(static_cast<int32_t>(Area(0)["BackPar"][0]["AxesBack"]), 0x000B00);
    EXPECT_TRUE(Disabled(FindKind(panel, VQW_KIND_SMALL_LABEL, "Y")));
    EXPECT_FALSE(Disabled(FindKind(panel, VQW_KIND_SMALL_LABEL, "X")));
    EXPECT_TRUE(Disabled(FindKind(panel, VQW_KIND_LABEL, "Image")));
    EXPECT_NE(FindKind(panel, VQW_KIND_CHECK, "Treatment preview (mouse +CTRL)"), nullptr);
}

// The curve widgets bind the active data's entry, or the area's common line
// while it uses the common style (the curve colour always stays the data's);
// the point colour follows "Use line color", a single spectrum has no display
// extent or filling, "Mixed" needs several data, the smoothing factor needs a
// smoothing.
TEST_F(PanelsTest, DisplaySpectraAndImageWidgetsFollowTheLineNodeAndTheArea) {
    SetActiveArea(0);
    const CVQVar area = Area(0);
    area["Style"] = 0x200000;
    area["ActData"] = 1;
    gui->m_pBusyWord->store(0x2);
    // The widget after the caption `label`, of the kind.
    const auto after = [](const RecordingWidger& p, const char* label, int32_t kind) {
        const RecordingWidger::Widget* found = nullptr;
        bool seen = false;
        for (const RecordingWidger::Widget& w : p.widgets) {
            if (w.kind == VQW_KIND_LABEL && w.text == label) seen = true;
            if (seen && w.kind == kind) return &w;
        }
        return found;
    };
    for (const bool common : {false, true}) {
        area["LineOption"] = common ? 0x80 : 0;
        const CVQVar line = common ? area["CommonLine"] : area["Datas"][1];
        const RecordingWidger p = Build("RightDisplay");
        EXPECT_FALSE(Disabled(FindKind(p, VQW_KIND_FRAME, "Spectra"))) << common;
        // Each widget's node is written through and read back where it belongs.
        struct Bound {
            const RecordingWidger::Widget* widget;
            CVQVar expected;
        };
        const Bound bounds[] = {
            {after(p, "Line", VQW_KIND_COLOUR_LIST), area["Datas"][1]["Color"]},
            {after(p, "Line", VQW_KIND_EDIT), line["Pen"]["Width"]},
            {after(p, "Point", VQW_KIND_COLOUR_LIST), line["Point"]["Color"]},
            {after(p, "Point", VQW_KIND_EDIT), line["Point"]["Width"]},
            {FindKind(p, VQW_KIND_CHECK, "Use line color"), line["LineOption"]},
            {p.WithImage("SpLims", VQW_KIND_IMAGE_BUTTON), line["LineOption"]},
            {FindKind(p, VQW_KIND_CHECK, "Fill internal space"), line["LineOption"]},
        };
        int32_t value = 1000;
        for (const Bound& b : bounds) {
            ASSERT_NE(b.widget, nullptr) << common;
            CVQVar node = b.widget->node;
            node = ++value;
            EXPECT_EQ(static_cast<int32_t>(b.expected), value) << common << " " << value;
        }
        EXPECT_EQ(after(p, "Point", VQW_KIND_COLOUR_LIST)->a, 0xfe7ff);
    }
    area["LineOption"] = 0;
    const CVQVar line = area["Datas"][1];
    struct Case {
        int32_t lineOption, gui, style, imageMode;
        bool section, pointColour, display, mixedMode, smoothing;  // enabled
    };
    const Case cases[] = {
        {0, 0x2, 0x200000, 0, true, false, true, false, false},
        {1, 0x2, 0x200000 | 0x10, 1, true, true, true, true, true},
        {1, 0x2 | 0x10, 0x200000 | 0x10 | 0x40, 2, true, true, false, false, true},
        {1, 0x10, 0x200000 | 0x10, 3, false, true, false, true, true},
        {0, 0x2, 0x10, 0, false, false, true, true, false},
    };
    for (const Case& c : cases) {
        line["LineOption"] = c.lineOption;
        gui->m_pBusyWord->store(c.gui);
        area["Style"] = c.style;
        area["ImageMode"] = c.imageMode;
        const RecordingWidger p = Build("RightDisplay");
        const std::string what = "case " + std::to_string(&c - cases);
        EXPECT_EQ(!Disabled(FindKind(p, VQW_KIND_FRAME, "Spectra")), c.section) << what;
        EXPECT_EQ(!Disabled(after(p, "Point", VQW_KIND_COLOUR_LIST)), c.pointColour) << what;
        EXPECT_EQ(!Disabled(FindKind(p, VQW_KIND_LABEL, "Display")), c.display) << what;
        for (const char* picture : {"SpAuto", "SpLims", "Sp100p"})
            EXPECT_EQ(!Disabled(p.WithImage(picture, VQW_KIND_IMAGE_BUTTON)), c.display) << what;
        EXPECT_EQ(!Disabled(FindKind(p, VQW_KIND_CHECK, "Fill internal space")), c.display)
            << what;
        // "Mode" of the images: the caption before the "Mixed" picture.
        const RecordingWidger::Widget* mode = nullptr;
        for (const RecordingWidger::Widget& w : p.widgets) {
            if (w.kind == VQW_KIND_LABEL && w.text == "Mode") mode = &w;
            if (w.image == "Super") break;
        }
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(!Disabled(mode), c.mixedMode) << what;
        EXPECT_EQ(!Disabled(after(p, "Smoothing", VQW_KIND_SLIDER)), c.smoothing) << what;
    }
}

// The spectra and image widgets store the bits they stand for: "Use line
// color" and "Fill internal space" with the inverted masks of 0x1 and 0x100,
// the display extent and the colour mixing as pictures of their values, the
// common style as bit 0x80 of the area; the input observer is told the point
// width's node before the point colour is declared, and only while the line
// node exists.
TEST_F(PanelsTest, DisplaySpectraAndImageWidgetsCarryTheirMasksAndValues) {
    SetActiveArea(0);
    const CVQVar area = Area(0);
    area["Style"] = 0x200000 | 0x10 | 1;
    area["ActData"] = 1;
    area["Datas"][1]["Color"] = 0xff;
    gui->m_pBusyWord->store(0x2);
    struct Notices {
        std::vector<std::vector<int32_t>> paths;
        static int32_t On(void* object, int32_t event, int32_t, void* p1, void*, void*, void*,
                          CVQStatus*) {
            if (event == 4 && p1) {
                const auto* node = static_cast<const CVQVar*>(p1);
                static_cast<Notices*>(object)->paths.emplace_back(node->m_aKeys,
                                                                  node->m_aKeys + node->m_nCount);
            }
            return 0;
        }
    } notices;
    root.RootCall(VQR_RECORD_INPUT, gui, 0, 0, &notices, VQProcAsPointer(&Notices::On), nullptr,
                  nullptr);
    const RecordingWidger p = Build("RightDisplay");
    const CVQVar line = area["Datas"][1];
    struct Word {
        const RecordingWidger::Widget* widget;
        int32_t a, b;
        CVQVar node;
    };
    const Word words[] = {
        {FindKind(p, VQW_KIND_CHECK, "Use line color"), -2, 0, line["LineOption"]},
        {FindKind(p, VQW_KIND_CHECK, "Fill internal space"), -257, 0, line["LineOption"]},
        {FindKind(p, VQW_KIND_CHECK, "Use common style"), 0x80, 0, area["LineOption"]},
        {p.WithImage("SpAuto", VQW_KIND_IMAGE_BUTTON), 0x30, 0, line["LineOption"]},
        {p.WithImage("SpLims", VQW_KIND_IMAGE_BUTTON), 0x30, 0x10, line["LineOption"]},
        {p.WithImage("Sp100p", VQW_KIND_IMAGE_BUTTON), 0x30, 0x20, line["LineOption"]},
        {p.WithImage("Super", VQW_KIND_IMAGE_BUTTON), 0x4, 0, area["ImageMode"]},
        {p.WithImage("Max", VQW_KIND_IMAGE_BUTTON), 0x4, 0x4, area["ImageMode"]},
    };
    for (const Word& w : words) {
        const std::string what = "word " + std::to_string(&w - words);
        ASSERT_NE(w.widget, nullptr) << what;
        EXPECT_EQ(w.widget->a, w.a) << what;
        EXPECT_EQ(w.widget->b, w.b) << what;
        EXPECT_TRUE(SamePath(w.widget->node, w.node)) << what;
    }
    EXPECT_EQ(p.WithImage("SpAuto")->tip, "Partial");
    EXPECT_EQ(p.WithImage("Sp100p")->tip, "All");
    EXPECT_EQ(p.WithImage("Super")->tip, "Mixed");
    EXPECT_EQ(p.WithImage("Max")->tip, "Unmixed");
    const CVQVar width = line["Point"]["Width"];
    ASSERT_EQ(notices.paths.size(), 1u);
    EXPECT_EQ(notices.paths[0],
              std::vector<int32_t>(width.m_aKeys, width.m_aKeys + width.m_nCount));

    // No line node: no notice.
    area["ActData"] = 7;
    notices.paths.clear();
    Build("RightDisplay");
    root.RootCall(VQR_RECORD_INPUT, gui, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(notices.paths.empty());
}

// The image sections follow the area: the colour-share grid needs unmixed
// colours and several data, the 3-D view a 3-D image, the legend edit binds
// the title or the own legend, and the superposition grids follow image A.
TEST_F(PanelsTest, DisplayImageSectionsLegendAndSuperpositionFollowTheArea) {
    const int32_t a = NewImage(1), b = NewImage(1);
    DataNode(a)["Title"] = "Title A";
    DataNode(a)["Legende"] = "Legend A";
    SetActiveArea(0);
    const CVQVar area = Area(0);
    area["Style"] = 1;
    area["Datas"][0]["ID"] = a;
    area["Datas"][1]["ID"] = b;
    area["ActData"] = 0;
    Data()["ActData"] = a;
    const CVQVar sections = Data()["Widgets"]["VQApplicator"];
    sections["Area"] = 0;
    sections["Images"] = 0;
    const auto panel = [&] { return Build("RightDisplay"); };
    EXPECT_NE(panel().Find("Requires unmixed color mode."), nullptr);
    area["ImageMode"] = 4;
    EXPECT_NE(panel().Find("Requires multi data."), nullptr);
    area["Style"] = 1 | 0x10;
    EXPECT_EQ(panel().Find("Area %"), nullptr) << "no share of data 0: no header row";
    area["Static"]["Colors"][0] = 60;
    area["Static"]["Colors"][1] = 40;
    {
        const RecordingWidger p = panel();
        EXPECT_NE(p.Find("Area %"), nullptr);
        EXPECT_EQ(p.Find("Requires multi data."), nullptr);
        EXPECT_EQ(p.Find("Requires unmixed color mode."), nullptr);
        EXPECT_TRUE(Disabled(FindKind(p, VQW_KIND_FRAME, "3D")));
        EXPECT_TRUE(Disabled(FindKind(p, VQW_KIND_RADIO, "Custom")));
    }
    const auto legendEdit = [&](const RecordingWidger& p) -> std::string {
        for (size_t i = 0; i + 1 < p.widgets.size(); ++i)
            if (p.widgets[i].text == "Legend" && p.widgets[i].kind == VQW_KIND_LABEL &&
                p.widgets[i + 1].kind == VQW_KIND_EDIT)
                return Text(p.widgets[i + 1].node);
        return "none";
    };
    EXPECT_EQ(legendEdit(panel()), "Title A");
    DataNode(a)["InfoMode"] = 1;
    EXPECT_EQ(legendEdit(panel()), "Legend A");

    // Image A held by the area: "Use active image as A" is offered, B and the overlay are not.
    area["Style"] = 1 | 0x10 | 0x2000000;
    area["Imposition"] = 0x20;
    {
        const RecordingWidger p = panel();
        EXPECT_FALSE(Disabled(FindKind(p, VQW_KIND_CHECK, "Use active image as A")));
        EXPECT_TRUE(Disabled(FindKind(p, VQW_KIND_CHECK, "Use active data as B")));
        EXPECT_EQ(static_cast<int32_t>(area["ImpoIm"]), 2);
    }
    area["Style"] = 2;
    EXPECT_FALSE(Disabled(FindKind(panel(), VQW_KIND_FRAME, "3D")));
}

// The "Colors" pop-up holds the entry that stores the area's colours as its
// custom scheme, inside the pop-up of its own button; the "Standard" and
// "Custom" choices wait for a stored scheme and then bind "SchemeMode".
TEST_F(PanelsTest, TheCustomSchemeIsStoredFromTheColorsPopUpAndThenOffered) {
    const int32_t a = NewImage(1), b = NewImage(1);
    SetActiveArea(0);
    const CVQVar area = Area(0);
    area["Style"] = 1 | 0x10;
    area["Datas"][0]["ID"] = a;
    area["Datas"][0]["Color"] = 0x0000FF;
    area["Datas"][1]["ID"] = b;
    area["Datas"][1]["Color"] = 0x00FF00;
    area["ActData"] = 0;
    Data()["ActData"] = a;
    const RecordingWidger before = Build("RightDisplay");
    EXPECT_TRUE(Disabled(FindKind(before, VQW_KIND_RADIO, "Standard")));
    EXPECT_TRUE(Disabled(FindKind(before, VQW_KIND_RADIO, "Custom")));
    const RecordingWidger::Widget* link = FindKind(before, VQW_KIND_LINK, "Colors");
    ASSERT_NE(link, nullptr);
    const auto at = static_cast<size_t>(link - before.widgets.data());
    ASSERT_LT(at + 4, before.widgets.size());
    const int32_t inside[] = {VQW_KIND_OPEN_GROUP, VQW_KIND_COMMAND_POPUP, VQW_KIND_OPEN_GROUP,
                              VQW_KIND_MENU_ENTRY};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(before.widgets[at + 1 + i].kind, inside[i]) << i;
    const RecordingWidger::Widget& pane = before.widgets[at + 2];
    EXPECT_EQ(pane.flags & 0x1000u, 0x1000u);
    EXPECT_EQ(pane.a, 1);
    const RecordingWidger::Widget& entry = before.widgets[at + 4];
    EXPECT_EQ(entry.text, "Use current colors as custom color scheme");
    EXPECT_EQ(entry.p1, 104);
    ASSERT_EQ(Run(&entry), 0);
    ASSERT_EQ(area["SchemeColors"].GetSize(), 2);
    EXPECT_EQ(static_cast<int32_t>(area["SchemeColors"][1]), 0x00FF00);

    const RecordingWidger after = Build("RightDisplay");
    const RecordingWidger::Widget* custom = FindKind(after, VQW_KIND_RADIO, "Custom");
    ASSERT_NE(custom, nullptr);
    EXPECT_FALSE(Disabled(FindKind(after, VQW_KIND_RADIO, "Standard")));
    EXPECT_FALSE(Disabled(custom));
    EXPECT_EQ(custom->b, 1);
    EXPECT_TRUE(SamePath(custom->node, area["SchemeMode"]));
}

// A share left over from a data no longer in the area gets no row: the rows
// follow the area's data and stop at the first one without a share.
TEST_F(PanelsTest, ColourSharesHaveOneRowPerDataOfTheArea) {
    SetActiveArea(0);
    const CVQVar area = Area(0);
    area["Style"] = 1 | 0x10;
    area["ImageMode"] = 4;
    area["Datas"][0]["ID"] = NewImage(1);
    area["Datas"][1]["ID"] = NewImage(1);
    area["ActData"] = 0;
    Data()["ActData"] = static_cast<int32_t>(area["Datas"][0]["ID"]);
    Data()["Widgets"]["VQApplicator"]["Area"] = 0;
    Data()["Widgets"]["VQApplicator"]["Images"] = 0;
    const auto shareRows = [&] {
        const RecordingWidger p = Build("RightDisplay");
        int32_t rows = 0;
        for (const RecordingWidger::Widget& w : p.widgets)
            rows += w.kind == VQW_KIND_EDIT && w.flags == (0x10080001u | 0x8000000u);
        return rows;
    };
    const struct {
        int32_t shares;
        int32_t rows;
    } cases[] = {{1, 1}, {2, 2}, {3, 2}, {5, 2}};
    for (const auto& c : cases) {
        area["Static"].Remove(1);
        for (int32_t i = 0; i < c.shares; ++i) area["Static"]["Colors"][i] = 10 * (i + 1);
        EXPECT_EQ(shareRows(), c.rows) << c.shares << " shares";
    }
}

// The program options section's header in each skin form: its frame carries
// the next-widget flags 4, and with the skin's left expanders so does the
// header widget that follows the expander test.
struct HeaderWidget {
    int32_t kind;
    uint32_t flags;
    bool flags4;  // declared after the next-widget flags 4
    bool operator==(const HeaderWidget&) const = default;
    friend void PrintTo(const HeaderWidget& w, std::ostream* os) {
        *os << "{kind " << w.kind << ", flags 0x" << std::hex << w.flags << std::dec
            << (w.flags4 ? ", flags 4}" : "}");
    }
};

TEST_F(PanelsTest, ProgramOptionsHeaderFollowsTheSkin) {
    const auto header = [](const RecordingWidger& panel) {
        std::vector<HeaderWidget> out;
        size_t at = 0;
        while (at < panel.widgets.size() && panel.widgets[at].text != "Kestrola options") ++at;
        // The frame, then its header group up to the group that closes it.
        for (int32_t depth = 0; at < panel.widgets.size(); ++at) {
            const RecordingWidger::Widget& w = panel.widgets[at];
            bool flags4 = false;
            for (const RecordingWidger::Property& p : panel.properties)
                flags4 |= p.code == VQWP_NEXT_OPTION_WORDS && p.a == 4 && p.after == at;
            if (w.kind != VQW_KIND_OPEN_GROUP && w.kind != VQW_KIND_CLOSE_GROUP)
                out.push_back({w.kind, w.flags & ~0x10010400u, flags4});
            depth += w.kind == VQW_KIND_OPEN_GROUP ? 1 : w.kind == VQW_KIND_CLOSE_GROUP ? -1 : 0;
            if (w.kind == VQW_KIND_CLOSE_GROUP && depth == 0) break;
        }
        return out;
    };
    const CVQVar custom = (*gui->m_pConfigVars)["Setup"]["Custom"];
    const int32_t both = VQ_SKIN_LEFT_EXPANDERS | VQ_SKIN_NO_HEADER_PICTURE;
    const struct {
        int32_t skin, skinMode;
        std::vector<HeaderWidget> want;
    } cases[] = {
        {0, 0,
         {{VQW_KIND_FRAME, 0x8000, true},
          {VQW_KIND_COLLAPSE, 0x80004, false},
          {VQW_KIND_FOLD_IMAGE, 0x80005, false}}},
        {1, VQ_SKIN_NO_HEADER_PICTURE,
         {{VQW_KIND_FRAME, 0x8000, true}, {VQW_KIND_COLLAPSE, 0x80004, false}}},
        {1, VQ_SKIN_LEFT_EXPANDERS,
         {{VQW_KIND_FRAME, 0x8000, true},
          {VQW_KIND_GRID, 0x40000005, true},
          {VQW_KIND_COLLAPSE, 0x80000, false},
          {VQW_KIND_FOLD_IMAGE, 0x80000, false}}},
        {2, both, {{VQW_KIND_FRAME, 0x8000, true}, {VQW_KIND_COLLAPSE, 0x80005, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skinMode);
        custom["Skin"] = c.skin;
        custom["SkinMode"][c.skin] = c.skinMode;
        EXPECT_EQ(header(Build("RightDisplay")), c.want);
    }
}

// The skin and button-size choosers refresh the interface; the size chooser
// (bit 22 of the skin's mode word) is there only for a skin other than 0.
TEST_F(PanelsTest, ProgramOptionsBindTheSkinTheButtonSizeAndTheModeBits) {
    const CVQVar custom = (*gui->m_pConfigVars)["Setup"]["Custom"];
    const auto combos = [&](const RecordingWidger& panel) {
        std::vector<const RecordingWidger::Widget*> out;
        for (const RecordingWidger::Widget* w : panel.Of(VQW_KIND_COMBO))
            if (w->p1 == 14 && w->method) out.push_back(w);
        return out;
    };
    custom["Skin"] = 0;
    Data()["Info"]["AppMode"] = 0x5A5A0000;
    Data()["Info"]["Scripts"]["Mode"] = 0x77;
    {
        const RecordingWidger panel = Build("RightDisplay");
        EXPECT_EQ(panel.Find(VQW_KIND_LABEL, "Buttons"), nullptr);
        const auto found = combos(panel);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->a, -1);
        EXPECT_EQ(Run(found[0]), 0);
        // The mode bits, in the panel's order, two of them shown inverted.
        const struct {
            const char* caption;
            int32_t mask;
        } checks[] = {{"Treatment preview (mouse +CTRL)", ~0x20},
                      {"Display preview (mouse +CTRL)", ~0x2000},
                      {"Apply preview scale", 0x20000},
                      {"Enable legend quick formatting", 0x40000},
                      {"Enable smooth messages", 0x80000},
                      {"Enable GPU calculation", 0x100000},
                      {"Enable anticipation", 0x200000},
                      {"Show anticipation info", 0x400},
                      {"Enable Undo for display settings", 0x2000000},
                      {"Use script customization", 0x1},
                      {"Use not a number (NaN)", 0x200},
                      {"Use extra options", 0x10000000}};
        const RecordingWidger::Widget* first = panel.Find(VQW_KIND_CHECK, checks[0].caption);
        ASSERT_NE(first, nullptr);
        const RecordingWidger::Widget* w = first;
        for (const auto& c : checks) {
            while (w->kind != VQW_KIND_CHECK) ++w;
            EXPECT_EQ(w->text, c.caption);
            EXPECT_EQ(w->a, c.mask) << c.caption;
            EXPECT_EQ(static_cast<int32_t>(w->node), c.mask == 1 ? 0x77 : 0x5A5A0000) << c.caption;
            ++w;
        }
    }
    custom["Skin"] = 1;
    const RecordingWidger panel = Build("RightDisplay");
    const RecordingWidger::Widget* buttons = panel.Find(VQW_KIND_LABEL, "Buttons");
    ASSERT_NE(buttons, nullptr);
    const auto found = combos(panel);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(static_cast<int32_t>(found[0]->node), 1);
    found[1]->node = 0x400000;  // "Big"
    EXPECT_EQ(static_cast<int32_t>(custom["SkinMode"][1]), 0x400000);
    EXPECT_EQ(found[1]->a, 0x400000);
    EXPECT_EQ(found[1]->flags, 0x1u | 0x8000000u);
    EXPECT_EQ(Run(found[1]), 0);
}

// The input observer is handed the widget service just before "Use extra
// options", the operation observer as the panel's very last declaration:
// what they declare lands there.
TEST_F(PanelsTest, ProgramOptionsHandTheWidgetServiceToBothObservers) {
    struct Observer {
        static int32_t On(void* object, int32_t event, int32_t, void* p1, void*, void*, void*,
                          CVQStatus*) {
            const auto* wanted = static_cast<const std::pair<int32_t, const char*>*>(object);
            if (event == wanted->first && p1)
                static_cast<IVQWidger*>(p1)->AddWidget(VQW_KIND_LABEL, wanted->second, nullptr, 0,
                                                       0, 0, nullptr, nullptr);
            return 0;
        }
    };
    const std::pair<int32_t, const char*> input{6, "From input"}, operation{7, "From operation"};
    root.RootCall(VQR_RECORD_INPUT, gui, 0, 0, const_cast<void*>(static_cast<const void*>(&input)),
                  VQProcAsPointer(&Observer::On), nullptr, nullptr);
    VQRegisterEventObserver(&root, &Observer::On,
                            const_cast<void*>(static_cast<const void*>(&operation)), gui);
    const RecordingWidger panel = Build("RightDisplay");
    root.RootCall(VQR_RECORD_INPUT, gui, 0, 0, nullptr, nullptr, nullptr, nullptr);
    VQRegisterEventObserver(&root, nullptr, nullptr, gui);
    const RecordingWidger::Widget* fromInput = panel.Find(VQW_KIND_LABEL, "From input");
    ASSERT_NE(fromInput, nullptr);
    EXPECT_EQ(fromInput[1].kind, VQW_KIND_CHECK);
    EXPECT_EQ(fromInput[1].text, "Use extra options");
    EXPECT_EQ(fromInput[-1].text, "Use not a number (NaN)");
    ASSERT_FALSE(panel.widgets.empty());
    EXPECT_EQ(panel.widgets.back().kind, VQW_KIND_LABEL);
    EXPECT_EQ(panel.widgets.back().text, "From operation");
    EXPECT_TRUE(panel.Balanced());
}

// Each font row: name and size widgets on the row's own nodes, the size
// widgets of the data font, its "..." and its "Init" running the font
// commands (the interface font's size has no command); six language choices
// each storing its whole index.
TEST_F(PanelsTest, ProgramOptionsBindTheFontRowsAndTheLanguages) {
    const RecordingWidger panel = Build("RightDisplay");
    const CVQVar outlook = Data()["Info"]["OutLook"];
    struct Expected {
        int32_t kind;
        const char* node;  // the OutLook node written, or null
        int32_t command;   // -1: none
    };
    const struct {
        const char* caption;
        std::vector<Expected> widgets;
    } rows[] = {
        {"GUI",
         {{VQW_KIND_EDIT, "FontName", -1},
          {VQW_KIND_EDIT, "FontSize", -1},
          {VQW_KIND_SPINNER, "FontSize", -1},
          {VQW_KIND_BUTTON, nullptr, 0},
          {VQW_KIND_IMAGE, nullptr, 3}}},
        {"Data",
         {{VQW_KIND_EDIT, "FontDataName", -1},
          {VQW_KIND_EDIT, "FontDataSize", 2},
          {VQW_KIND_SPINNER, "FontDataSize", 2},
          {VQW_KIND_BUTTON, nullptr, 1},
          {VQW_KIND_IMAGE, nullptr, 4}}},
    };
    int32_t written = 100;
    const RecordingWidger::Widget* gui = panel.Find(VQW_KIND_LABEL, "GUI");
    ASSERT_NE(gui, nullptr);
    const RecordingWidger::Widget* end = panel.widgets.data() + panel.widgets.size();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.caption);
        const RecordingWidger::Widget* w = gui;
        while (w < end && !(w->kind == VQW_KIND_LABEL && w->text == row.caption)) ++w;
        ASSERT_LT(w, end);
        for (const Expected& e : row.widgets) {
            do ++w;
            while (w->kind == VQW_KIND_GRID || w->kind == VQW_KIND_OPEN_GROUP ||
                   w->kind == VQW_KIND_CLOSE_GROUP);
            EXPECT_EQ(w->kind, e.kind);
            EXPECT_EQ(w->bound && w->method ? w->p1 : -1, e.command) << w->kind;
            if (e.node) {
                ASSERT_TRUE(w->hasNode);
                w->node = ++written;
                EXPECT_EQ(static_cast<int32_t>(outlook[e.node]), written) << e.node;
            }
        }
    }
    const char* languages[] = {"English", "French", "German", "Japanese", "Chinese", "Russian"};
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(languages[i]);
        const RecordingWidger::Widget* radio = panel.Find(VQW_KIND_RADIO, languages[i]);
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->flags & 0x801u, i < 2 ? 0x801u : 0x800u);
        EXPECT_EQ(radio->a, -1);  // the whole value
        EXPECT_EQ(radio->b, i);
        radio->node = radio->b;
        EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Lang"]), i);
    }
}

TEST_F(PanelsTest, FontResetsStoreTheDefaults) {
    const RecordingWidger panel = Build("RightDisplay");
    const CVQVar outlook = Data()["Info"]["OutLook"];
    for (const RecordingWidger::Widget& w : panel.widgets)
        if (w.kind == VQW_KIND_IMAGE && w.bound && (w.p1 == 3 || w.p1 == 4) && w.image == "Init" &&
            w.tip == "Initialize" && w.method)
            w.method(w.object, w.p1, w.p2, gui);
    EXPECT_EQ(static_cast<int32_t>(outlook["FontSize"]), 12);
    EXPECT_EQ(WText(outlook["FontName"]), "MS Sans Serif");
    EXPECT_EQ(WText(outlook["FontDataName"]), "Times");
}

}  // namespace

namespace {

TEST_F(PanelsTest, HistogramCountsEveryValueIntoItsBinAndAveragesBetweenTheCursors) {
    std::vector<float> values;
    for (int32_t v = 0; v < 256; ++v) values.push_back(static_cast<float>(v));
    values.push_back(300.0f);  // beyond the shown range: not counted
    values.push_back(-1.0f);
    values.push_back(10.0f);
    values.push_back(std::nanf(""));  // a pixel that is no number lies in no range
    std::vector<float> x(26), y(10);
    for (int i = 0; i < 26; ++i) x[i] = static_cast<float>(i);
    for (int i = 0; i < 10; ++i) y[i] = static_cast<float>(i);
    ShowHistogramOf(x, y, values);
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    const int32_t histo = Data()["Areas"]["Histogram"]["Datas"][0]["ID"];
    int32_t found = 0;
    const CVQVar datas = Data()["Datas"];
    for (int32_t i = 0; i < datas.GetSize(); ++i)
        if (Text(datas[i]["Type"]) == "Histo") found = datas[i].GetID();
    ASSERT_NE(found, 0) << histo;
    const std::vector<float> counts = FloatsOf(DataNode(found)["Matrix"]["Axis"][0]["Values"]);
    const std::vector<float> bins = FloatsOf(DataNode(found)["Matrix"]["Axis"][1]["Values"]);
    ASSERT_EQ(counts.size(), 256u);
    EXPECT_EQ(counts[0], 1.0f);
    EXPECT_EQ(counts[10], 2.0f);
    EXPECT_EQ(counts[255], 1.0f);
    EXPECT_EQ(bins[7], 7.0f);
    double sum = 0, n = 0;
    for (int k = 0; k < 256; ++k) {
        sum += counts[k] * k;
        n += counts[k];
    }
    EXPECT_NEAR(static_cast<double>(Params()["HistoMean"]), sum / n, 1e-9);

    // The limits beside the histogram: whole numbers truncated, small ones as
    // they are, and ones past the 32-bit range written as they are too.
    struct Case {
        double low, high;
        const char *lowText, *highText;
    };
    const Case cases[] = {
        {-2.75, 255.9, "-2", "255"},
        {0.0, 0.25, "0", "0.25"},
        {-6e9, 5e9, "-6000000000", "5000000000"},
    };
    for (const Case& c : cases) {
        Area(0)["Limits"][0][0] = c.low;
        Area(0)["Limits"][0][1] = c.high;
        root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
        const RecordingWidger panel = Build("RightDisplay");
        EXPECT_NE(FindKind(panel, VQW_KIND_LABEL, c.lowText), nullptr) << c.low;
        EXPECT_NE(FindKind(panel, VQW_KIND_LABEL, c.highText), nullptr) << c.high;
    }
}

// A rebuild (new limits, new bin count) refills the histogram data it made
// first, which stays the one the histogram area shows; with the thresholds
// applied the mean covers the bins between the cursors and the cursors set
// the palette thresholds.
// A picture of grey bytes, the common camera image, is counted by its byte
// values, every pixel once.
TEST_F(PanelsTest, HistogramOfAGreyPictureCountsItsBytes) {
    const int32_t id = ShowHistogramOf({0, 1, 2, 3}, {0, 1}, std::vector<float>(8, 0));
    const CVQVar values = DataNode(id)["Matrix"]["Axis"][0]["Values"];
    values.Remove(1);
    const uint8_t bytes[] = {40, 12, 200, 255, 40, 0, 13, 40};
    {
        BlockAccess block(values, VQT_NEW_BLOCK, VQ_GRAY, 8);
        ASSERT_NE(block.data(), nullptr);
        std::copy(std::begin(bytes), std::end(bytes), static_cast<uint8_t*>(block.data()));
    }
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    const int32_t histo = Data()["Areas"]["Histogram"]["Datas"][0]["ID"];
    ASSERT_GT(histo, 0);
    const std::vector<float> counts = FloatsOf(DataNode(histo)["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(counts.size(), 256u);
    std::vector<float> expected(256, 0.0f);
    for (uint8_t b : bytes) expected[b] += 1;
    EXPECT_EQ(counts, expected);
}

// The lines of a picture are as long as its first axis has values, whatever
// kind of numbers they are stored as: a growing picture whose axis holds
// integers counts the pixels of its acquired lines ("MaxRow" + 1 of them),
// not "MaxRow" + 1 pixels. A picture without a first axis has no lines: the
// pass fails and is tried again once the axis is there.
TEST_F(PanelsTest, HistogramLinesAreAsLongAsTheFirstAxisWhateverItsNumbers) {
    const int32_t id = ShowHistogramOf({0, 1, 2, 3}, {0, 1, 2}, std::vector<float>(12, 5.0f));
    const CVQVar data = DataNode(id);
    const CVQVar axis = data["Matrix"]["Axis"][1]["Values"];
    axis.Remove(1);
    {
        BlockAccess block(axis, VQT_NEW_BLOCK, VQ_INT, 4);
        ASSERT_NE(block.data(), nullptr);
        for (int32_t i = 0; i < 4; ++i) static_cast<int32_t*>(block.data())[i] = i;
    }
    data["Temp"]["MaxRow"] = 1;
    const auto total = [&]() {
        const int32_t histo = Data()["Areas"]["Histogram"]["Datas"][0]["ID"];
        const std::vector<float> counts =
            histo > 0 ? FloatsOf(DataNode(histo)["Matrix"]["Axis"][0]["Values"])
                      : std::vector<float>{};
        return std::accumulate(counts.begin(), counts.end(), 0.0f);
    };
    ASSERT_EQ(root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0), 0);
    EXPECT_EQ(total(), 8.0f) << "two lines of four pixels";

    axis.Remove(1);
    Area(0)["Limits"][0][1] = 254.0;  // a new key: the histogram is built again
    EXPECT_EQ(root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0), E_FAIL);
    SetFloats(axis, {0, 1, 2, 3});
    EXPECT_EQ(root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0), 0);
    EXPECT_EQ(total(), 8.0f);
}

// The bin count is held to 8..256 and the edit marked when the stored count
// lies outside; a range whose low equals its high counts every value equal
// to it into bin 0 and nothing else.
TEST_F(PanelsTest, HistogramBinCountIsHeldToItsRangeAndAFlatRangeCountsIntoBinZero) {
    const int32_t id = ShowHistogramOf({0, 1, 2, 3}, {0, 1}, {5, 5, 4, 6, 5, 7, 5, 0});
    struct Case {
        int32_t stored;
        size_t bins;
        double style;
    };
    for (const Case& k : {Case{4, 8, 255}, Case{1000, 256, 255}, Case{8, 8, 0}, Case{256, 256, 0}}) {
        SCOPED_TRACE(k.stored);
        Params()["HistoSize"] = k.stored;
        Area(0)["Limits"][0][0] = 5.0;
        Area(0)["Limits"][0][1] = 5.0;
        root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
        const int32_t histo = Data()["Areas"]["Histogram"]["Datas"][0]["ID"];
        ASSERT_GT(histo, 0);
        ASSERT_NE(histo, id);
        const std::vector<float> counts = FloatsOf(DataNode(histo)["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(counts.size(), k.bins);
        EXPECT_EQ(counts[0], 4.0f);
        EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0.0f), 4.0f);
        const RecordingWidger panel = Build("RightDisplay");
        size_t edit = panel.widgets.size();
        for (size_t i = 0; i < panel.widgets.size(); ++i)
            if (panel.widgets[i].kind == VQW_KIND_EDIT && panel.widgets[i].tip == "From 8 to 256") edit = i;
        ASSERT_LT(edit, panel.widgets.size());
        bool marked = false;
        for (const RecordingWidger::Property& p : panel.properties)
            if (p.after == edit + 1 && p.code == VQWP_COLOURS) marked = p.a == k.style;
        EXPECT_TRUE(marked);
    }
}

TEST_F(PanelsTest, HistogramIsRebuiltInItsOwnDataAndAveragesBetweenTheCursors) {
    std::vector<float> values;
    for (int32_t v = 0; v < 256; ++v) values.push_back(static_cast<float>(v));
    std::vector<float> x(32), y(8);
    for (int i = 0; i < 32; ++i) x[i] = static_cast<float>(100 * i);
    for (int i = 0; i < 8; ++i) y[i] = static_cast<float>(i);
    const int32_t id = ShowHistogramOf(x, y, values);
    auto histograms = [&] {
        std::vector<int32_t> ids;
        const CVQVar datas = Data()["Datas"];
        for (int32_t i = 0; i < datas.GetSize(); ++i)
            if (Text(datas[i]["Type"]) == "Histo") ids.push_back(datas[i].GetID());
        return ids;
    };
    auto counts = [&](int32_t h) { return FloatsOf(DataNode(h)["Matrix"]["Axis"][0]["Values"]); };
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    ASSERT_EQ(histograms().size(), 1u);
    const int32_t histo = histograms()[0];
    EXPECT_EQ(static_cast<int32_t>(Data()["Areas"]["Histogram"]["Datas"][0]["ID"]), histo);

    // A new frame of the same size and range, written anew or edited in
    // place: the histogram follows it.
    for (const int32_t code : {VQT_NEW_BLOCK, VQT_EDIT_BLOCK_PAGED}) {
        SCOPED_TRACE(code);
        const float level = code == VQT_NEW_BLOCK ? 7.0f : 9.0f;
        const CVQVar v = DataNode(id)["Matrix"]["Axis"][0]["Values"];
        void* block = nullptr;
        v.Call(VQ_FLOAT, &block, code == VQT_NEW_BLOCK ? 256 : 0, code);
        ASSERT_NE(block, nullptr);
        std::fill_n(static_cast<float*>(block), 256, level);
        v.Release(block, code);
        root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
        EXPECT_EQ(counts(histo)[static_cast<size_t>(level)], 256.0f);
    }
    {
        const CVQVar v = DataNode(id)["Matrix"]["Axis"][0]["Values"];
        void* block = nullptr;
        v.Call(VQ_FLOAT, &block, 256, VQT_NEW_BLOCK);
        ASSERT_NE(block, nullptr);
        for (int32_t k = 0; k < 256; ++k) static_cast<float*>(block)[k] = static_cast<float>(k);
        v.Release(block, VQT_NEW_BLOCK);
    }

    // Half the range: 0..127 spread over the 256 bins.
    Area(0)["Limits"][0][1] = 127.0;
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    ASSERT_EQ(histograms(), std::vector<int32_t>{histo});
    EXPECT_EQ(Data()["Areas"]["Histogram"]["Datas"].GetSize(), 1);
    std::vector<float> c = counts(histo);
    ASSERT_EQ(c.size(), 256u);
    EXPECT_EQ(c[20], 1.0f);  // 10 x 255 / 127 = 20.08
    EXPECT_EQ(c[255], 1.0f);
    EXPECT_EQ(std::accumulate(c.begin(), c.end(), 0.0f), 128.0f);

    // "HistoSize" 4 is used as 8: the same data, eight bins of 0..127.
    Params()["HistoSize"] = 4;
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    ASSERT_EQ(histograms(), std::vector<int32_t>{histo});
    c = counts(histo);
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[0], 10.0f);  // 0..9 round to bin 0 (7 x 9 / 127 = 0.496)

    // Thresholds on, cursors at 20 and 50 (bins 1 to 3 of 0, 18.1, 36.3, 54.4 ...).
    Params()["HistoSize"] = 256;
    Area(0)["Limits"][0][1] = 255.0;
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    Area(0)["Palette"]["Mode"] = 1;
    const CVQVar cursors = Data()["Cursors"]["Histo"]["Values"][3][static_cast<int32_t>(
        DataNode(id)["Matrix"]["Axis"][0]["Type"])];
    cursors[0] = 20.0;
    cursors[1] = 50.0;
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Params()["HistoMean"]), 35.0);  // mean of 20..50
    EXPECT_DOUBLE_EQ(static_cast<double>(Area(0)["Palette"]["Min"]), 20.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Area(0)["Palette"]["Max"]), 50.0);
    ASSERT_EQ(histograms(), std::vector<int32_t>{histo});

    // The histogram data made the current data of the image area is closed.
    Data()["ActData"] = histo;
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    EXPECT_FALSE(DataNode(histo).Exists());

    // Back on the image, whose values and range have not changed: the
    // histogram it had is gone, so it is made again; its first pass averages
    // every bin (no image axis read as the histogram's), the next one the
    // bins between the cursors again.
    Data()["ActData"] = id;
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Params()["HistoMean"]), 127.5);
    root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0);
    ASSERT_EQ(histograms().size(), 1u);
    const int32_t again = histograms()[0];
    EXPECT_EQ(static_cast<int32_t>(Data()["Areas"]["Histogram"]["Datas"][0]["ID"]), again);
    c = counts(again);
    ASSERT_EQ(c.size(), 256u);
    EXPECT_EQ(std::accumulate(c.begin(), c.end(), 0.0f), 256.0f);
    EXPECT_DOUBLE_EQ(static_cast<double>(Params()["HistoMean"]), 35.0);
}

}  // namespace

namespace {

// The display-mode radios store (style & ~mask) | value. An area whose
// dimension is fixed (0x100000) keeps its dimension bits whichever display
// of the first row is chosen; a free area takes the row's dimension.
TEST_F(PanelsTest, DisplayModesKeepAFixedDimension) {
    SetMouseArea(1);
    const struct {
        int32_t style;
        const char* image;
        int32_t dimension;
    } cases[] = {{0x100001, "1DSingle", 1}, {0x100001, "1DMulti", 1}, {0x100001, "1DField", 1},
                 {0x000001, "1DSingle", 0}, {0x000000, "2DField", 1}, {0x000011, "3DSingle", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        Area(1)["Style"] = c.style;
        const RecordingWidger menu = Build("AreaMenu");
        const RecordingWidger::Widget* radio = nullptr;
        for (const RecordingWidger::Widget& w : menu.widgets)
            if (w.kind == VQW_KIND_IMAGE_BUTTON && w.image == c.image) radio = &w;
        ASSERT_NE(radio, nullptr);
        const int32_t chosen = (c.style & ~radio->a) | radio->b;
        EXPECT_EQ(chosen & 3, c.dimension) << std::hex << chosen;
        EXPECT_EQ(chosen & 0x100000, c.style & 0x100000);
    }
}

// Normalisation is offered only in the row of the dimension the area shows
// (the first row when the dimension is fixed, whose other rows are shut);
// the menu's word is 1, or 0 in the program mode 0x2000, and is put back to
// 0 after the menu.
TEST_F(PanelsTest, TheDisplayModeMenuOffersNormalisationInTheShownDimensionOnly) {
    SetMouseArea(1);
    const struct {
        int32_t style, appMode, scaleRow;
        bool fixed;
        double word;
    } cases[] = {{0x000, 0, 0, false, 1},      {0x001, 0, 1, false, 1},
                 {0x012, 0x2000, 2, false, 0}, {0x100002, 0, 0, true, 1},
                 {0x100000, 0, 0, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        Area(1)["Style"] = c.style;
        Data()["Info"]["AppMode"] = c.appMode;
        const RecordingWidger menu = Build("AreaMenu");
        const auto image = [&](const std::string& name) -> const RecordingWidger::Widget* {
            for (const RecordingWidger::Widget& w : menu.widgets)
                if (w.image == name) return &w;
            return nullptr;
        };
        for (int32_t r = 0; r < 3; ++r) {
            const std::string digit = std::to_string(r + 1);
            const RecordingWidger::Widget* scale = image(digit + "DScale");
            ASSERT_NE(scale, nullptr) << r;
            EXPECT_EQ(scale->kind, VQW_KIND_TOGGLE);
            EXPECT_EQ(scale->a, 0x20);
            EXPECT_EQ(scale->tip, "Normalize");
            EXPECT_EQ(Disabled(scale), r != c.scaleRow) << r;
            EXPECT_EQ(scale->method, nullptr);
            for (const char* kind : {"DSingle", "DMulti", "DField"}) {
                const RecordingWidger::Widget* radio = image(digit + kind);
                ASSERT_NE(radio, nullptr) << r << kind;
                EXPECT_EQ(Disabled(radio), c.fixed && r > 0) << r << kind;
                EXPECT_NE(radio->flags & 0x800, 0u);
            }
        }
        std::vector<double> words;
        for (const auto& p : menu.properties)
            if (p.code == VQWP_APP_MODE_RULE) words.push_back(p.a);
        ASSERT_GE(words.size(), 2u);
        EXPECT_EQ(words.front(), c.word);
        EXPECT_EQ(words.back(), 0.0);
    }
}

}  // namespace

namespace {

// The scale region of the "Scales" section: its defaults come from the X
// limits the first time an ignore-region bit is set, a stored "From" keeps
// both ends as they are, and "Region", "From" and "To" are offered only while
// bit 2 or 4 of the scale mode is set; "Copy from scales" takes the X limits.
TEST_F(PanelsTest, ScaleRegionDefaultsFollowTheXLimitsAndTheIgnoreBits) {
    SetActiveArea(0);
    const CVQVar area = Area(0);
    const CVQVar scale = area["Scale"];
    const struct {
        double lo, hi;
        int32_t mode;
        bool stored;  // "From" holds 7 before the pass
        bool enabled;
        double from, to;  // NaN: left without a value
    } cases[] = {
        {-100, 2500, 4, false, true, -5, 5},
        {500, 1200, 2, false, true, 750, 950},
        {1200, 500, 4, false, true, 750, 950},  // limits shown reversed
        {-4, 6, 6, false, true, -2, 3},
        {-100, 2500, 1, false, false, NAN, NAN},  // zero intensity alone
        {-100, 2500, 0, false, false, NAN, NAN},
        {500, 1200, 4, true, true, 7, NAN},
    };
    for (const auto& c : cases) {
        const std::string what = "case " + std::to_string(&c - cases);
        scale.Remove(1);
        area["Limits"][1][0] = c.lo;
        area["Limits"][1][1] = c.hi;
        scale["Mode"] = c.mode;
        if (c.stored) scale["From"] = 7.0;
        const RecordingWidger p = Build("RightDisplay");
        const std::pair<CVQVar, double> ends[] = {{scale["From"], c.from}, {scale["To"], c.to}};
        for (const auto& [node, want] : ends) {
            if (std::isnan(want)) {
                EXPECT_FALSE(node.Exists()) << what;
            } else {
                ASSERT_TRUE(node.Exists()) << what;
                EXPECT_DOUBLE_EQ(static_cast<double>(node), want) << what;
            }
        }
        const RecordingWidger::Widget* region = FindKind(p, VQW_KIND_LINK, "Region");
        ASSERT_NE(region, nullptr) << what;
        EXPECT_EQ(!Disabled(region), c.enabled) << what;
        // The two edits after the pop-up are the region's ends.
        int32_t edits = 0;
        for (const RecordingWidger::Widget* w = region; edits < 2; ++w) {
            if (w->kind != VQW_KIND_EDIT) continue;
            EXPECT_EQ(!Disabled(w), c.enabled) << what;
            CVQVar node = w->node;
            node = 100.0 + edits;
            EXPECT_DOUBLE_EQ(static_cast<double>(scale[edits == 0 ? "From" : "To"]), 100.0 + edits)
                << what;
            ++edits;
        }
    }
    area["Limits"][1][0] = 300.0;
    area["Limits"][1][1] = 900.0;
    EXPECT_EQ(Run(FindKind(Build("RightDisplay"), VQW_KIND_MENU_ENTRY, "Copy from scales")), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(scale["From"]), 300.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(scale["To"]), 900.0);
}

// The limits rows "X", "Y" and "I" act on axes 1, 2 and 0; the "Y" row and
// the image slice follow the area and the data's planes; a section's
// collapsed state is the user's from the first pass on.
TEST_F(PanelsTest, ScalesRowsActOnTheirAxesAndStacksFollowThePlanes) {
    SetActiveArea(0);
    const CVQVar area = Area(0);
    Data()["ActData"] = NewImage(5);
    area["Style"] = 1;
    const struct {
        const char* letter;
        int32_t axis;
    } rows[] = {{"X", 1}, {"Y", 2}, {"I", 0}};
    for (const auto& r : rows) {
        for (int32_t a = 0; a < 3; ++a) {
            area["Limits"][a][0] = 10.0 * a;
            area["Limits"][a][1] = 10.0 * a + 5;
        }
        const RecordingWidger p = Build("RightDisplay");
        const RecordingWidger::Widget* label = FindKind(p, VQW_KIND_SMALL_LABEL, r.letter);
        ASSERT_NE(label, nullptr) << r.letter;
        EXPECT_FALSE(Disabled(label)) << r.letter;
        const RecordingWidger::Widget* swap = label;
        while (swap->image != "Swap") ++swap;
        EXPECT_EQ(Run(swap), 0);
        for (int32_t a = 0; a < 3; ++a) {
            const bool swapped = a == r.axis;
            EXPECT_DOUBLE_EQ(static_cast<double>(area["Limits"][a][0]),
                             10.0 * a + (swapped ? 5 : 0))
                << r.letter << " axis " << a;
        }
    }
    const auto depth = [](const RecordingWidger& p) {
        return p.Find("Z depth (\xB5m)", VQW_KIND_SLIDER);
    };
    RecordingWidger p = Build("RightDisplay");
    ASSERT_NE(depth(p), nullptr);
    EXPECT_FALSE(Disabled(depth(p)));
    EXPECT_EQ(depth(p)->a, 0);
    EXPECT_EQ(depth(p)->b, 4000);
    // One plane, or a spectrum area: no slice to choose, and no "Y" limits
    // for curves.
    Data()["ActData"] = NewImage(1);
    EXPECT_TRUE(Disabled(depth(Build("RightDisplay"))));
    Data()["ActData"] = NewImage(5);
    for (const int32_t style : {0, 0x200001}) {
        area["Style"] = style;
        p = Build("RightDisplay");
        EXPECT_TRUE(Disabled(depth(p))) << style;
        EXPECT_TRUE(Disabled(FindKind(p, VQW_KIND_SMALL_LABEL, "Y"))) << style;
    }

    // Sections start collapsed; an opened one stays open on the next pass.
    const CVQVar scales = Data()["Widgets"]["VQApplicator"]["Scales"];
    scales.Remove(1);
    p = Build("RightDisplay");
    EXPECT_EQ(static_cast<int32_t>(scales), 0x100400);
    EXPECT_EQ(FindKind(p, VQW_KIND_FRAME, "Scales")->flags & 0x400, 0x400u);
    scales = 0x100000;
    p = Build("RightDisplay");
    EXPECT_EQ(static_cast<int32_t>(scales), 0x100000);
    EXPECT_EQ(FindKind(p, VQW_KIND_FRAME, "Scales")->flags & 0x400, 0u);
}

// The limit rows are bound under the commands' own texts, the same for every
// row (stored methods find them by that key); the parameters tell the rows
// apart.
TEST_F(PanelsTest, LimitRowsBindTheirCommandTextsWithTheRowsAxis) {
    SetActiveArea(0);
    Data()["ActData"] = NewImage(1);
    Area(0)["Style"] = 1;
    const RecordingWidger p = Build("RightDisplay");
    const auto key = [](const char* text) {
        return static_cast<int32_t>(GetHash(text) + GetHash("VQApplicator"));
    };
    const int32_t editKey = key("&CVQDataManager::Oper,GetParam_(VQI_DM_EDIT_LIM),GetParam_(j)");
    const int32_t swapKey = key("&CVQDataManager::Oper,GetParam_(VQI_DM_SWAP_X+j),GetParam_()");
    const struct {
        const char* letter;
        int32_t axis;
    } rows[] = {{"X", 1}, {"Y", 2}, {"I", 0}};
    for (const auto& r : rows) {
        const RecordingWidger::Widget* w = FindKind(p, VQW_KIND_SMALL_LABEL, r.letter);
        ASSERT_NE(w, nullptr) << r.letter;
        int32_t edits = 0;
        for (++w; w->kind != VQW_KIND_CHECK; ++w) {
            if (w->kind == VQW_KIND_EDIT) {
                ++edits;
                EXPECT_EQ(w->key, editKey) << r.letter;
                EXPECT_EQ(w->p1, 76) << r.letter;
                EXPECT_EQ(w->p2, r.axis) << r.letter;
            } else if (w->image == "Swap") {
                EXPECT_EQ(w->key, swapKey) << r.letter;
                EXPECT_EQ(w->p1, 68 + r.axis) << r.letter;
                EXPECT_EQ(w->p2, 0) << r.letter;
            }
        }
        EXPECT_EQ(edits, 2) << r.letter;
    }
}

// The stack shifts of the "Stacks" section: offered for stacked curves
// (style bit 0x10, without 0x40) only, each row while its own bit of
// "StackMode" is set; the boxes that set those bits stay usable, and the
// sliders bind the shifts with the SetZ command over 0 to 100 %.
TEST_F(PanelsTest, StackShiftRowsFollowTheStyleAndTheirStackModeBits) {
    SetActiveArea(0);
    const CVQVar area = Area(0);
    const struct {
        int32_t style, stackMode;
        bool vertical, horizontal;
    } cases[] = {
        {0x10, 1, true, false},      {0x10, 2, false, true},     {0x10, 3, true, true},
        {0x10, 0, false, false},     {0x50, 3, false, false},    {0x11, 3, false, false},
        {0x200011, 3, true, true},   {0, 3, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.style << " " << c.stackMode);
        area["Style"] = c.style;
        area["StackMode"] = c.stackMode;
        const RecordingWidger p = Build("RightDisplay");
        const struct {
            const char *caption, *tip, *node;
            int32_t bit;
            bool enabled;
        } rows[] = {{"Vertical", "Stack V shift (%)", "Stack", 1, c.vertical},
                    {"Horizontal", "Stack H shift (%)", "StackH", 2, c.horizontal}};
        for (const auto& r : rows) {
            SCOPED_TRACE(r.caption);
            const RecordingWidger::Widget* label = FindKind(p, VQW_KIND_LABEL, r.caption);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->tip, r.tip);
            EXPECT_EQ(!Disabled(label), r.enabled);
            // The label's row: edit, slider, then the box of its bit.
            const RecordingWidger::Widget* edit = label + 1;
            while (edit->kind != VQW_KIND_EDIT) ++edit;
            EXPECT_TRUE(SamePath(edit->node, area[r.node]));
            EXPECT_EQ(!Disabled(edit), r.enabled);
            const RecordingWidger::Widget* slider = edit + 1;
            while (slider->kind != VQW_KIND_SLIDER) ++slider;
            EXPECT_TRUE(SamePath(slider->node, area[r.node]));
            EXPECT_EQ(!Disabled(slider), r.enabled);
            EXPECT_EQ(slider->a, 0);
            EXPECT_EQ(slider->b, 100000);
            EXPECT_NE(slider->method, nullptr);
            const RecordingWidger::Widget* box = slider + 1;
            while (box->kind != VQW_KIND_CHECK) ++box;
            EXPECT_TRUE(SamePath(box->node, area["StackMode"]));
            EXPECT_EQ(box->a, r.bit);
            EXPECT_FALSE(Disabled(box));
        }
    }
}

// The background block binds the background slot of the area's view, lifts
// near-black colours there and in the "Video" area, and offers each second
// colour only with its gradation; "Initialize all colors" resets brightness
// and contrast of every channel.
TEST_F(PanelsTest, BackgroundBlockBindsTheSlotOfTheViewAndLiftsDarkColours) {
    SetActiveArea(0);
    const CVQVar area = Area(0);
    // The colour choosers of the block: AxesBack, AxesBack1, BackColor, BackColor1.
    const auto choosers = [](const RecordingWidger& p) {
        std::vector<const RecordingWidger::Widget*> out;
        const RecordingWidger::Widget* axes = p.Find(VQW_KIND_LABEL, "Axes");
        for (const RecordingWidger::Widget* w = axes; w && out.size() < 4; ++w)
            if (w->kind == VQW_KIND_COLOUR_LIST) out.push_back(w);
        return out;
    };
    const struct {
        int32_t style, slot;
    } views[] = {{0, 0}, {0x10, 0}, {1, 1}, {3, 1}, {2, 2}, {0x200001, 0}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.style);
        area["BackPar"].Remove(1);
        area["Style"] = v.style;
        const CVQVar b = area["BackPar"][v.slot];
        b["BackColor"] = 0x0A0A0A;
        b["AxesBack"] = 0x0A0B0A;  // one byte above 10
        const RecordingWidger p = Build("RightDisplay");
        EXPECT_EQ(static_cast<int32_t>(b["BackColor"]), 0x0B0A0A);
        EXPECT_EQ(static_cast<int32_t>(b["AxesBack"]), 0x0A0B0A);
        const auto found = choosers(p);
        ASSERT_EQ(found.size(), 4u);
        const char* names[] = {"AxesBack", "AxesBack1", "BackColor", "BackColor1"};
        for (size_t i = 0; i < 4; ++i) {
            CVQVar node = found[i]->node;
            node = static_cast<int32_t>(0x123400 + i);
            EXPECT_EQ(static_cast<int32_t>(b[names[i]]), static_cast<int32_t>(0x123400 + i))
                << names[i];
        }
    }
    // The "Video" area's own slot is lifted too, and only an existing colour.
    const CVQVar video = Data()["Areas"]["Video"];
    video["Style"] = 1;
    video["BackPar"][1]["AxesBack"] = 0;
    area["Style"] = 0;
    Build("RightDisplay");
    EXPECT_EQ(static_cast<int32_t>(video["BackPar"][1]["AxesBack"]), 0x0B0A0A);
    EXPECT_FALSE(video["BackPar"][1]["BackColor"].Exists());

    // Off bits and gradations: which captions and colours are offered.
    const struct {
        int32_t dir;
        bool axes, axes2, back, back2;  // enabled
    } dirs[] = {
        {0, true, false, true, false},
        {0x1 | 0x8, true, true, true, true},
        {0x2 | 0x4 | 0x40, false, false, true, true},
        {0x3 | 0x80, true, true, false, false},
    };
    for (const auto& d : dirs) {
        SCOPED_TRACE(d.dir);
        area["BackPar"][0]["BackColorDir"] = d.dir;
        const RecordingWidger p = Build("RightDisplay");
        const auto found = choosers(p);
        ASSERT_EQ(found.size(), 4u);
        EXPECT_EQ(!Disabled(p.Find(VQW_KIND_LABEL, "Axes")), d.axes);
        EXPECT_EQ(!Disabled(found[0]), d.axes);
        EXPECT_EQ(!Disabled(found[1]), d.axes2);
        const RecordingWidger::Widget* back = found[1];
        while (back->kind != VQW_KIND_LABEL || back->text != "Background") ++back;
        EXPECT_EQ(!Disabled(back), d.back);
        EXPECT_EQ(!Disabled(found[2]), d.back);
        EXPECT_EQ(!Disabled(found[3]), d.back2);
    }

    area["Style"] = 1;
    area["Bright"][2] = 40.0;
    area["Contr"][0] = 12.0;
    const RecordingWidger p = Build("RightDisplay");
    const RecordingWidger::Widget* init = p.Find("Initialize all colors", VQW_KIND_IMAGE);
    ASSERT_NE(init, nullptr);
    // The button's method knows only its own code.
    for (const int32_t other : {0, 66, 67, 90, 92})
        EXPECT_EQ(init->method(init->object, other, 0, gui), 0) << other;
    EXPECT_TRUE(area["Bright"].Exists());
    EXPECT_TRUE(area["Contr"].Exists());
    EXPECT_EQ(Run(init), 0);
    EXPECT_FALSE(area["Bright"].Exists());
    EXPECT_FALSE(area["Contr"].Exists());
}

// The "Axes" style boxes bind the common word of the mode and image kind, or
// the area's own words; a row follows its "Show" box and a custom title its
// fourth box; a spectrum area offers no Z, I and "Preserve X/Y".
TEST_F(PanelsTest, AxesSectionBindsTheWordOfItsModeAndFollowsItsBoxes) {
    SetActiveArea(0);
    const CVQVar area = Area(0);
    const CVQVar areas = Data()["Info"]["Areas"];
    // Per row of the axis grid: label, Show, Tick, Name, Custom box, title edit.
    const auto grid = [](const RecordingWidger& p) {
        std::vector<const RecordingWidger::Widget*> cells;
        const RecordingWidger::Widget* w = FindKind(p, VQW_KIND_SMALL_LABEL, "Custom");
        for (++w; cells.size() < 24 && w <= &p.widgets.back(); ++w) cells.push_back(w);
        return cells;
    };
    const struct {
        int32_t style, mode;
        CVQVar word, display;
    } modes[] = {{1, 0, areas["AxisStylem"][1], areas["AxisStylem"][1]},
                 {1, 1, areas["AxisStylem"][4], areas["AxisStylem"][4]},
                 {1, 2, area["Axis"]["Style"], area["Style"]},
                 {2, 0, areas["AxisStylem"][2], areas["AxisStylem"][2]}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode * 10 + m.style);
        area["Style"] = m.style;
        areas["AxisMode"] = m.mode;
        const RecordingWidger p = Build("RightDisplay");
        const auto cells = grid(p);
        ASSERT_EQ(cells.size(), 24u);
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(cells[i * 6]->text, std::string(1, "XYZI"[i]));
            for (int32_t c = 1; c <= 3; ++c) {
                ASSERT_EQ(cells[i * 6 + c]->kind, VQW_KIND_CHECK);
                EXPECT_TRUE(SamePath(cells[i * 6 + c]->node, m.word)) << i << c;
                EXPECT_EQ(cells[i * 6 + c]->a, (1 << (4 * (c - 1))) << i);
            }
            EXPECT_TRUE(SamePath(cells[i * 6 + 4]->node, area["Axis"]["Style"]));
            EXPECT_EQ(cells[i * 6 + 4]->a, 0x1000 << i);
            EXPECT_TRUE(SamePath(cells[i * 6 + 5]->node, area["Axis"]["Custom"][i]));
        }
        EXPECT_TRUE(SamePath(FindKind(p, VQW_KIND_CHECK, "GridX")->node, m.word));
        EXPECT_TRUE(SamePath(FindKind(p, VQW_KIND_CHECK, "GridY")->node, m.word));
        const RecordingWidger::Widget* preserve = FindKind(p, VQW_KIND_CHECK, "Preserve X/Y");
        EXPECT_TRUE(SamePath(preserve->node, m.display));
        EXPECT_EQ(preserve->a, m.mode > 1 ? 0x4000000 : 0x10000000);
        EXPECT_FALSE(Disabled(preserve));
        EXPECT_EQ(Disabled(cells[12]), m.style != 2);  // Z only in a 3-D view
    }

    // Own words: Y shown without a custom title, X shown with one.
    areas["AxisMode"] = 2;
    area["Style"] = 0;
    area["Axis"]["Style"] = 0x1 | 0x1000;
    RecordingWidger p = Build("RightDisplay");
    auto cells = grid(p);
    for (int32_t c = 1; c < 6; ++c) {
        EXPECT_FALSE(Disabled(cells[c])) << "X " << c;
        EXPECT_EQ(Disabled(cells[6 + c]), c > 1) << "Y " << c;
    }
    area["Axis"]["Style"] = 0x1 | 0x2;
    p = Build("RightDisplay");
    cells = grid(p);
    EXPECT_TRUE(Disabled(cells[5]));  // X title without its box
    EXPECT_FALSE(Disabled(cells[7]));
    // A spectrum area: Z and I rows and "Preserve X/Y" off, the grids on.
    for (int32_t c = 0; c < 6; ++c) {
        EXPECT_TRUE(Disabled(cells[12 + c])) << "Z " << c;
        EXPECT_TRUE(Disabled(cells[18 + c])) << "I " << c;
    }
    EXPECT_TRUE(Disabled(FindKind(p, VQW_KIND_CHECK, "Preserve X/Y")));
    EXPECT_FALSE(Disabled(FindKind(p, VQW_KIND_CHECK, "GridX")));
    EXPECT_FALSE(Disabled(FindKind(p, VQW_KIND_CHECK, "GridY")));
}

// The units combos list the unit service's names in order on their index
// nodes; the legend box moves with the mode (0x8000000 of the common word,
// 0x10000 of the area style) and, for an area with its own words, is off
// with its button while the area style has 0x1000; "Init" resets the style.
TEST_F(PanelsTest, AxesUnitsListTheirNamesAndTheLegendBoxFollowsTheMode) {
    SetActiveArea(0);
    const CVQVar area = Area(0);
    const CVQVar info = Data()["Info"];
    // The section lists whatever the unit service left there.
    info["NameBUnits"].Remove(1);
    info["NameBIUnits"].Remove(1);
    info["NameBUnits"][0] = "cm-1";
    info["NameBUnits"][1] = "nm";
    info["NameBUnits"][2] = "eV";
    info["NameBIUnits"][0] = "Counts";
    info["NameBIUnits"][1] = "Counts/s";
    {
        const RecordingWidger p = Build("RightDisplay");
        const struct {
            const char* label;
            CVQVar node;
            std::vector<std::string> names;
        } units[] = {{"Frequency", info["IndexUnit"], {"cm-1", "nm", "eV"}},
                     {"Intensity", info["IndexIUnit"], {"Counts", "Counts/s"}}};
        for (const auto& u : units) {
            SCOPED_TRACE(u.label);
            const RecordingWidger::Widget* label = FindKind(p, VQW_KIND_LABEL, u.label);
            ASSERT_NE(label, nullptr);
            const RecordingWidger::Widget* combo = label + 1;
            ASSERT_EQ(combo->kind, VQW_KIND_COMBO);
            EXPECT_TRUE(SamePath(combo->node, u.node));
            EXPECT_EQ(combo->flags, 0x1u | 0x8000000u);
            ASSERT_EQ((combo + 1)->kind, VQW_KIND_OPEN_GROUP);
            std::vector<std::string> entries;
            for (const RecordingWidger::Widget* w = combo + 2;
                 w <= &p.widgets.back() && w->kind == VQW_KIND_MENU_ENTRY; ++w)
                entries.push_back(w->text);
            EXPECT_EQ(entries, u.names);
        }
        const RecordingWidger::Widget* init = FindKind(p, VQW_KIND_SEPARATOR, "Style") + 1;
        EXPECT_EQ(init->kind, VQW_KIND_IMAGE);
        EXPECT_EQ(init->image, "Init");
        EXPECT_EQ(init->tip, "Reset");
        EXPECT_EQ(init->p1, 84);
    }
    const CVQVar areas = Data()["Info"]["Areas"];
    const struct {
        int32_t mode, style;
        CVQVar word;
        int32_t bit;
        bool off;
    } cases[] = {{0, 0x1000, areas["AxisStylem"][0], 0x8000000, false},
                 {2, 0, area["Style"], 0x10000, false},
                 {2, 0x1000, area["Style"], 0x10000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode * 0x10000 + c.style);
        areas["AxisMode"] = c.mode;
        area["Style"] = c.style;
        const RecordingWidger p = Build("RightDisplay");
        const RecordingWidger::Widget* button = FindKind(p, VQW_KIND_LINK, "Legend");
        ASSERT_NE(button, nullptr);
        const RecordingWidger::Widget* box = button - 1;
        ASSERT_EQ(box->kind, VQW_KIND_CHECK);
        EXPECT_TRUE(SamePath(box->node, c.word));
        EXPECT_EQ(box->a, c.bit);
        EXPECT_EQ(Disabled(box), c.off);
        EXPECT_EQ(Disabled(button), c.off);
    }
}

// A stored mode far above 1 binds the area's own words like any mode above 1;
// no common word is looked for (its position would overflow).
TEST_F(PanelsTest, AxesWithAModeFarAboveOneBindTheAreasOwnWords) {
    SetActiveArea(0);
    const CVQVar area = Area(0);
    area["Style"] = 1;
    for (const int32_t mode : {2, 0x40000000, INT32_MAX}) {
        SCOPED_TRACE(mode);
        Data()["Info"]["Areas"]["AxisMode"] = mode;
        const RecordingWidger p = Build("RightDisplay");
        const RecordingWidger::Widget* grid = FindKind(p, VQW_KIND_CHECK, "GridX");
        ASSERT_NE(grid, nullptr);
        EXPECT_TRUE(SamePath(grid->node, area["Axis"]["Style"]));
        EXPECT_TRUE(SamePath(FindKind(p, VQW_KIND_CHECK, "Preserve X/Y")->node, area["Style"]));
    }
}

// The legend pane of "Axes": its stack choices open only for stacked spectra,
// its empty headings are lines as every heading; the section starts with its
// "Units" heading and ends with the common-style box, an inverted check.
TEST_F(PanelsTest, AxesLegendPaneFollowsTheStackedSpectraAndItsHeadingsAreLines) {
    SetActiveArea(0);
    const CVQVar area = Area(0);
    const struct {
        int32_t style, stackMode, axisStyle;
        bool stackOn, positionOn, frameOn, backgroundOn;
    } cases[] = {
        {0x10 | 0x100000, 1, 0x800000, true, true, false, false},
        {0x10 | 0x100000, 1, 0, true, false, true, true},
        {0x10 | 0x100000, 2, 0x800000, false, false, true, false},
        {0x10 | 0x100000 | 0x40, 1, 0x800000, false, false, true, false},
        {0x10, 1, 0x800000, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + " " + std::to_string(c.stackMode) + " " +
                     std::to_string(c.axisStyle));
        area["Style"] = c.style;
        area["StackMode"] = c.stackMode;
        area["Axis"]["Style"] = c.axisStyle;
        const RecordingWidger p = Build("RightDisplay");
        const RecordingWidger::Widget* stack = FindKind(p, VQW_KIND_CHECK, "Stack");
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(stack->a, 0x800000);
        EXPECT_EQ(!Disabled(stack), c.stackOn);
        EXPECT_EQ(!Disabled(FindKind(p, VQW_KIND_CHECK, "Frame")), c.frameOn);
        for (const char* radio : {"Left", "Center", "Right"})
            EXPECT_EQ(!Disabled(FindKind(p, VQW_KIND_RADIO, radio)), c.positionOn) << radio;
        for (const char* label : {"Position", "Background"}) {
            const RecordingWidger::Widget* w = FindKind(p, VQW_KIND_LABEL, label);
            ASSERT_NE(w, nullptr);
            for (const RecordingWidger::Widget* heading : {w - 2, w - 1}) {
                EXPECT_EQ(heading->kind, VQW_KIND_SEPARATOR) << label;
                EXPECT_EQ(heading->flags, 1u) << label;
            }
        }
        EXPECT_EQ(!Disabled(FindKind(p, VQW_KIND_LABEL, "Background")), c.backgroundOn);
    }
    const RecordingWidger p = Build("RightDisplay");
    const RecordingWidger::Widget* units = FindKind(p, VQW_KIND_SEPARATOR, "Units");
    ASSERT_NE(units, nullptr);
    EXPECT_EQ((units - 1)->kind, VQW_KIND_OPEN_GROUP);
    const RecordingWidger::Widget* common =
        FindKind(p, VQW_KIND_CHECK, "Use common style and options");
    ASSERT_NE(common, nullptr);
    EXPECT_EQ(common->a, -3);
    EXPECT_TRUE(SamePath(common->node, Data()["Info"]["Areas"]["AxisMode"]));
}

// The "Axes" options carry the scale-bar switch and its corner pop-up on every
// pass; the image "Options" offer the colour channels between "Contrast" and
// "Hue", and a channel chosen there is what the sliders then act on.
TEST_F(PanelsTest, ScaleBarCornersAndColourChannelsBindTheirNodes) {
    SetActiveArea(0);
    const CVQVar area = Area(0);
    for (const int32_t style : {0, 1}) {
        SCOPED_TRACE(style);
        area["Style"] = style;
        area["SBPos"].Remove(1);
        const RecordingWidger p = Build("RightDisplay");
        const RecordingWidger::Widget* bar = FindKind(p, VQW_KIND_LINK, "Scale bar");
        ASSERT_NE(bar, nullptr);
        // The switch just before it shows bit 0x1000000 of the axis word.
        const RecordingWidger::Widget* check = bar - 1;
        ASSERT_EQ(check->kind, VQW_KIND_CHECK);
        EXPECT_EQ(check->a, 0x1000000);
        EXPECT_EQ(Disabled(check), style == 0);
        EXPECT_EQ(Disabled(bar), style == 0);
        // Its pane, the button's own child (a pane beside it no click opens),
        // then the four corners inside it.
        ASSERT_EQ((bar + 1)->kind, VQW_KIND_OPEN_GROUP);
        const RecordingWidger::Widget* pane = bar + 2;
        ASSERT_EQ(pane->kind, VQW_KIND_COMMAND_POPUP);
        ASSERT_EQ((pane + 1)->kind, VQW_KIND_OPEN_GROUP);
        EXPECT_EQ(pane->flags, 0x1000u);
        EXPECT_EQ(pane->a, 2);
        std::vector<const RecordingWidger::Widget*> radios;
        for (const RecordingWidger::Widget* w = pane + 1; radios.size() < 4 && w <= &p.widgets.back(); ++w)
            if (w->kind == VQW_KIND_IMAGE_BUTTON) radios.push_back(w);
        ASSERT_EQ(radios.size(), 4u);
        const struct {
            const char* image;
            int32_t corner;
        } corners[] = {{"LT", 3}, {"RT", 2}, {"LB", 1}, {"RB", 0}};
        for (size_t i = 0; i < 4; ++i) {
            const RecordingWidger::Widget& radio = *radios[i];
            EXPECT_EQ(radio.kind, VQW_KIND_IMAGE_BUTTON) << corners[i].image;
            EXPECT_EQ(radio.image, corners[i].image);
            EXPECT_EQ(radio.a, -1);
            EXPECT_EQ(radio.b, corners[i].corner);
            EXPECT_EQ(radio.flags, 0x800u);
            ASSERT_TRUE(radio.hasNode);
            CVQVar node = radio.node;
            node = 40 + static_cast<int32_t>(i);
            EXPECT_EQ(static_cast<int32_t>(area["SBPos"]), 40 + static_cast<int32_t>(i));
        }
    }

    area["Style"] = 1;
    const RecordingWidger p = Build("RightDisplay");
    const RecordingWidger::Widget* contrast = p.Find(VQW_KIND_LABEL, "Contrast");
    const RecordingWidger::Widget* hue = p.Find(VQW_KIND_LABEL, "Hue");
    ASSERT_NE(contrast, nullptr);
    ASSERT_NE(hue, nullptr);
    const struct {
        const char* image;
        const char* tip;
    } channels[] = {{"RGB", "All colors"}, {"R", "Red color"}, {"G", "Green color"},
                    {"B", "Blue color"}};
    for (int32_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(channels[c].image);
        const RecordingWidger::Widget* radio = p.WithImage(channels[c].image, VQW_KIND_IMAGE_BUTTON);
        ASSERT_NE(radio, nullptr);
        EXPECT_GT(radio, contrast);
        EXPECT_LT(radio, hue);
        EXPECT_EQ(radio->tip, channels[c].tip);
        EXPECT_EQ(radio->b, c);
        CVQVar node = radio->node;
        node = c;
        EXPECT_EQ(static_cast<int32_t>(Params()["CBIndex"]), c);
    }
    // With the green channel chosen the brightness slider is that channel's.
    Params()["CBIndex"] = 2;
    const RecordingWidger q = Build("RightDisplay");
    const RecordingWidger::Widget* brightness = q.Find(VQW_KIND_LABEL, "Brightness");
    ASSERT_NE(brightness, nullptr);
    const RecordingWidger::Widget* slider = brightness;
    while (slider->kind != VQW_KIND_SLIDER) ++slider;
    CVQVar node = slider->node;
    node = 33.0;
    EXPECT_DOUBLE_EQ(static_cast<double>(area["Bright"][2]), 33.0);
}

// The area menu's and the display panel's palette, smoothing and line-style
// choosers declare the same picture radios over one field of one node each,
// in a fixed order; the line style follows the common line when the area
// says so.
TEST_F(PanelsTest, ChoosersDeclarePictureRadiosOverTheirFields) {
    struct Radio {
        std::string image, tip;
        int32_t mask, value;
        CVQVar node;
    };
    // The hook's radios among the given pictures, in declaration order.
    const char* hook = "AreaMenu";
    const auto radios = [&](const std::vector<std::string>& images) {
        const RecordingWidger menu = Build(hook);
        std::vector<Radio> out;
        for (const RecordingWidger::Widget& w : menu.widgets) {
            if (std::find(images.begin(), images.end(), w.image) == images.end()) continue;
            EXPECT_EQ(w.kind, VQW_KIND_IMAGE_BUTTON) << w.image;
            EXPECT_EQ(w.flags, 0x800u) << w.image;
            EXPECT_TRUE(w.text.empty()) << w.image;
            out.push_back({w.image, w.tip, w.a, w.b, w.node});
        }
        return out;
    };
    const auto samePath = [](const CVQVar& a, const CVQVar& b) {
        return a.m_nCount == b.m_nCount && std::equal(a.m_aKeys, a.m_aKeys + a.m_nCount, b.m_aKeys);
    };
    const auto same = [&](const std::vector<Radio>& got, const std::vector<Radio>& want, const CVQVar& node) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].image, want[i].image);
            EXPECT_EQ(got[i].tip, want[i].tip);
            EXPECT_EQ(got[i].mask, want[i].mask) << want[i].tip;
            EXPECT_EQ(got[i].value, want[i].value) << want[i].tip;
            EXPECT_TRUE(samePath(got[i].node, node)) << want[i].tip;
        }
    };
    const auto imagesOf = [](const std::vector<Radio>& list) {
        std::vector<std::string> out;
        for (const Radio& r : list) out.push_back(r.image);
        return out;
    };
    SetMouseArea(1);
    SetActiveArea(1);
    const std::vector<Radio> palettes = {
        {"PalTC", "True colors", 0x700, 0x000}, {"PalGR", "Gray", 0x700, 0x400},
        {"PalFC", "Bright", 0x700, 0x100},      {"PalRY", "Hot", 0x700, 0x200},
        {"PalJT", "Jet", 0x700, 0x500},         {"PalFR", "Fire", 0x700, 0x700},
        {"PalFal", "HSV", 0x700, 0x300},        {"PalAFM", "AFM", 0x700, 0x600}};
    const std::vector<Radio> smoothing = {{"Smth0", "No smoothed", 3, 0},
                                          {"SmthX", "X smoothed", 3, 1},
                                          {"SmthY", "Y smoothed", 3, 2},
                                          {"Smth2", "Smoothed", 3, 3}};
    const std::vector<Radio> lines = {{"Lines", "Line", 0xe, 0}, {"Points", "Point", 0xe, 2},
                                      {"LnPt", "Line+Point", 0xe, 4}, {"Histo", "Histogram", 0xe, 8}};
    for (const char* builder : {"AreaMenu", "RightDisplay"}) {
        SCOPED_TRACE(builder);
        hook = builder;
        Area(1)["Style"] = 1;  // an image
        same(radios(imagesOf(palettes)), palettes, Area(1)["Style"]);
        same(radios(imagesOf(smoothing)), smoothing, Area(1)["ImageMode"]);
        Area(1)["Style"] = 0;  // curves
        Area(1)["ActData"] = 1;
        Area(1)["LineOption"] = 0;
        same(radios(imagesOf(lines)), lines, Area(1)["Datas"][1]["LineOption"]);
        Area(1)["LineOption"] = 0x80;
        same(radios(imagesOf(lines)), lines, Area(1)["CommonLine"]["LineOption"]);
    }
}

}  // namespace

// A pass whose source cannot be read makes no histogram data: the idle hook
// runs all the time, and each failed pass would leave another one behind.
TEST_F(PanelsTest, AHistogramPassThatCannotReadItsSourceLeavesNoData) {
    const int32_t id = ShowHistogramOf({0, 1, 2, 3}, {0, 1}, std::vector<float>(8, 5.0f));
    DataNode(id)["Matrix"]["Axis"][1]["Values"].Remove(1);
    auto histograms = [&] {
        int32_t n = 0;
        const CVQVar datas = Data()["Datas"];
        for (int32_t i = 0; i < datas.GetSize(); ++i) n += Text(datas[i]["Type"]) == "Histo";
        return n;
    };
    const int32_t before = Data()["Datas"].GetSize();
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_EQ(root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0), E_FAIL);
    EXPECT_EQ(Data()["Datas"].GetSize(), before);
    EXPECT_EQ(histograms(), 0);
    // Readable again: the next pass builds the one histogram.
    SetFloats(DataNode(id)["Matrix"]["Axis"][1]["Values"], {0, 1, 2, 3});
    EXPECT_EQ(root.Host().CallHooks("Idle", 0, 0, gui, 0, 0, 0), 0);
    EXPECT_EQ(histograms(), 1);
}
