// Commands, menus and the module's services without drawing.
#include "modules/common/custom/VQ3D/tests/view3d_world.h"
#include "app/assembly/testing/recording_widger.h"
#include "platform/os/clock.h"
#include "platform/ui/window.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <tuple>

namespace view3dtest {

namespace {

class Menu final : public IVQWidger {
public:
    int32_t AddWidget(int32_t kind, const void* text, CVQVar*, uint32_t, int32_t a, int32_t, const char* image,
                      const void* tip) override {
        entries.push_back({kind, text ? static_cast<const char*>(text) : "", image ? image : "",
                           tip ? static_cast<const char*>(tip) : "", a});
        return 0;
    }
    int32_t SetCommand(void*, VQCommandProc, int32_t p1, int32_t p2, int32_t key) override {
        commands.push_back({p1, p2});
        keys.push_back(key);
        return 0;
    }
    int32_t SetProperty(int32_t, double, double) override { return 0; }
    struct Entry {
        int32_t kind;
        std::string text, image, tip;
        int32_t a;
    };
    std::vector<std::string> Texts(int32_t kind) const {
        std::vector<std::string> out;
        for (const Entry& e : entries)
            if (e.kind == kind) out.push_back(kind == VQW_KIND_TOGGLE ? e.tip : e.text);
        return out;
    }
    std::vector<Entry> entries;
    std::vector<std::pair<int32_t, int32_t>> commands;
    std::vector<int32_t> keys;
};

// A shown window of a class of that name (registered on first use) that
// does only what any window does.
HWND PlainWindow(const char16_t* className, int32_t width, int32_t height) {
    if (!ui::IsWindowClassRegistered(className))
        ui::RegisterWindowClass(className, [](HWND w, UINT m, WPARAM a, LPARAM b) {
            return ui::DefWindowProcW(w, m, a, b);
        }, -1, 0);
    return ui::CreateWindowExW(0, className, u"", WS_VISIBLE, 0, 0, width, height, 0, 0);
}

}  // namespace

TEST_F(View3DTest, TheAreaMenuOffersWhatTheShownDataCanBe) {
    struct Case {
        const char* area;
        int32_t nx, ny, nz;
        std::vector<std::string> entries;
        int32_t code;
    } cases[] = {{"Stack", 4, 4, 3, {"Set as 3D volume source"}, SELECT_SOURCE},
                 {"Image", 4, 4, 0, {"Set as 3D surface source"}, SET_TOPO_ID},
                 {"Line", 4, 1, 0, {}, 0}};
    int32_t id = 0x50000;
    for (const Case& c : cases) {
        const int32_t key = ShowIn(c.area, NewData(++id, c.nx, c.ny, c.nz, [](int32_t x, int32_t, int32_t) { return float(x); }));
        Data()["MouseArea"] = key;
        Menu menu;
        M().BuildAreaMenu(&menu, Ctx());
        EXPECT_EQ(menu.Texts(VQW_KIND_CHECK_ENTRY), c.entries) << c.area;
        if (c.code) {
            ASSERT_FALSE(menu.commands.empty()) << c.area;
            EXPECT_EQ(menu.commands[0].first, c.code) << c.area;
        }
    }
    // An area that lists no document (the first document, by position, is
    // the stack) offers nothing.
    const CVQVar empty = Data()["Areas"]["Spectrum"];
    empty["Style"] = 0;
    Data()["MouseArea"] = empty.GetID();
    Menu none;
    M().BuildAreaMenu(&none, Ctx());
    EXPECT_TRUE(none.Texts(VQW_KIND_CHECK_ENTRY).empty());
    EXPECT_TRUE(none.commands.empty());
    // Picking the volume entry on the current source unticks it.
    const int32_t stack = Data()["Areas"]["Stack"].GetID();
    Settings()["3DSource"]["Value"] = 1;
    Oper(SELECT_SOURCE, stack);
    EXPECT_EQ(static_cast<int32_t>(Settings()["3DSource"]["AreaID"]), stack);
    Settings()["3DSource"]["Value"] = 0;
    Oper(SELECT_SOURCE, stack);
    EXPECT_EQ(static_cast<int32_t>(Settings()["3DSource"]["AreaID"]), 0);
}

// Each entry's row, declaration by declaration: the entry (a check entry on
// the mark with mask 1 for a source, a plain entry otherwise), its row group
// under the module key plus its number, the first cell (the check box on the
// same mark with the command bound again, or an empty text), the second cell
// and the entry's text.
TEST_F(View3DTest, EachMenuEntryIsDeclaredInItsRow) {
    HoldRenderThread();
    const auto ramp = [](int32_t x, int32_t, int32_t) { return float(x); };
    using Recorder = kestrola::testing::RecordingWidger;
    struct Declared {
        int32_t kind;
        std::string text;
        uint32_t flags;
        int32_t a;
        bool node, bound;
        int64_t layout;
        bool operator==(const Declared&) const = default;
    };
    const auto rowOf = [&](int32_t kind, const std::string& text, int32_t number) {
        const bool source = kind == VQW_KIND_CHECK_ENTRY;
        const int64_t layout = number + static_cast<int64_t>(M().m_nKey);
        return std::vector<Declared>{
            {kind, text, 0, source ? 1 : 0, source, true, 0},
            {VQW_KIND_OPEN_GROUP, "", 0, 0, false, false, 0},
            {VQW_KIND_GRID, "", 0x40000002, 100, false, false, layout},
            {VQW_KIND_OPEN_GROUP, "", 0, 0, false, false, 0},
            source ? Declared{VQW_KIND_CHECK, "", 0x200000, 1, true, true, 0}
                   : Declared{VQW_KIND_LABEL, "", 0x200000, 0, false, false, 0},
            {VQW_KIND_SEPARATOR, "", 2, 0, false, false, 0},
            {VQW_KIND_CLOSE_GROUP, "", 0, 0, false, false, 0},
            {VQW_KIND_LABEL, text, 0x10000, 0, false, false, 0},
            {VQW_KIND_CLOSE_GROUP, "", 0, 0, false, false, 0}};
    };
    const auto declared = [](const Recorder& r) {
        std::vector<Declared> out;
        for (const auto& w : r.widgets)
            out.push_back({w.kind, w.text, w.flags, w.a, w.hasNode, w.bound, w.layout});
        return out;
    };
    const int32_t stack = ShowIn("Stack", NewData(0x71000, 4, 4, 3, ramp));
    Data()["MouseArea"] = stack;
    Recorder volume;
    ASSERT_EQ(M().BuildAreaMenu(&volume, Ctx()), 0);
    EXPECT_EQ(declared(volume), rowOf(VQW_KIND_CHECK_ENTRY, "Set as 3D volume source", 1699));
    for (const auto& w : volume.widgets)
        if (w.bound) {
            EXPECT_EQ(w.p1, SELECT_SOURCE);
            EXPECT_EQ(w.p2, stack);
        }
    const int32_t image = NewData(0x71001, 4, 4, 0, ramp);
    Data()["MouseArea"] = ShowIn("Image", image);
    Data()["Depends"].Remove(1);
    Settings()["3DSEnable"] = 1;
    Recorder surface;
    ASSERT_EQ(M().BuildAreaMenu(&surface, Ctx()), 0);
    std::vector<Declared> expected = rowOf(VQW_KIND_CHECK_ENTRY, "Set as 3D surface source", 1703);
    for (const Declared& d : rowOf(VQW_KIND_MENU_ENTRY, "Overlay image on 3D surface", 1707))
        expected.push_back(d);
    EXPECT_EQ(declared(surface), expected);
}

// The menu of an image: the surface entry ticked on the current topography,
// the overlay only in surface mode, the video entry through the current
// data's topography, the spectral-map entry through the parent's last map
// that is a topography; each entry declared in its row under its number.
TEST_F(View3DTest, TheImageMenuOffersOverlayVideoAndSpectralMapEntries) {
    HoldRenderThread();
    const auto ramp = [](int32_t x, int32_t, int32_t) { return float(x); };
    const int32_t parent = NewData(0x70000, 4, 4, 3, ramp);
    const int32_t image = NewData(0x70001, 4, 4, 0, ramp);
    const int32_t videoTopo = NewData(0x70002, 4, 4, 0, ramp);
    const int32_t firstMap = NewData(0x70003, 4, 4, 0, ramp), lastMap = NewData(0x70004, 4, 4, 0, ramp);
    const int32_t noTopo = NewData(0x70005, 4, 4, 0, ramp);
    Item(image)["Parent"] = parent;
    for (const int32_t topo : {videoTopo, firstMap, lastMap}) Item(topo)["Topo"] = 1;
    Data()["Depends"][parent]["ExtraMaps"][0] = firstMap;
    Data()["Depends"][parent]["ExtraMaps"][1] = lastMap;
    Data()["Depends"][parent]["ExtraMaps"][2] = noTopo;  // not a topography: passed over
    Data()["Depends"][image]["Topo"][0] = videoTopo;
    Data()["ActData"] = image;
    const int32_t area = ShowIn("Image", image);
    Data()["MouseArea"] = area;
    Settings()["3DSTopoID"] = image;
    using Recorder = kestrola::testing::RecordingWidger;
    const auto texts = [](const Recorder& r, int32_t kind) {
        std::vector<std::string> out;
        for (const auto* w : r.Of(kind))
            if (!w->text.empty()) out.push_back(w->text);
        return out;
    };
    const int32_t key = M().m_nKey;
    for (const int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Settings()["3DSEnable"] = mode;
        Recorder menu;
        ASSERT_EQ(M().BuildAreaMenu(&menu, Ctx()), 0);
        EXPECT_TRUE(menu.Balanced());
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSSource"]["Value"]), 1) << "the current topography";
        std::vector<std::string> entries{"View video in 3D", "View spectral map in 3D"};
        if (mode == 1) entries.insert(entries.begin(), "Overlay image on 3D surface");
        EXPECT_EQ(texts(menu, VQW_KIND_MENU_ENTRY), entries);
        const auto* surface = menu.Find(VQW_KIND_CHECK_ENTRY, "Set as 3D surface source");
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->p1, SET_TOPO_ID);
        EXPECT_EQ(surface->p2, image);
        EXPECT_EQ(surface->a, 1);
        EXPECT_EQ(surface->key, static_cast<int32_t>(GetHash("&CVQManager::Oper,GetParam_(SET_TOPO_ID),GetParam_(Data.GetID())") + static_cast<uint32_t>(key)));
        // Property 13 gets bit 22, then bit 23, before the check entry only.
        std::vector<double> words;
        for (const auto& p : menu.properties)
            if (p.code == VQWP_NEXT_OPTION_WORDS) words.push_back(p.a);
        EXPECT_EQ(words, (std::vector<double>{0x400000, 0x800000}));
        const auto* video = menu.Find(VQW_KIND_MENU_ENTRY, "View video in 3D");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->p1, SHOW_OMNIFOCUS);
        EXPECT_EQ(video->p2, videoTopo);
        const auto* map = menu.Find(VQW_KIND_MENU_ENTRY, "View spectral map in 3D");
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->p1, lastMap);
        EXPECT_EQ(map->p2, area);
        // The rows carry the module key plus the entry's number.
        std::vector<int64_t> rows;
        for (const auto& w : menu.widgets)
            if (w.kind == VQW_KIND_GRID) rows.push_back(w.layout - key);
        std::vector<int64_t> numbers{1703, 1714, 1727};
        if (mode == 1) numbers.insert(numbers.begin() + 1, 1707);
        EXPECT_EQ(rows, numbers);
    }
    // Another data shown: no tick; without a topography of the current data
    // and without maps, only the source entries.
    Settings()["3DSTopoID"] = noTopo;
    Data()["Depends"].Remove(1);
    Settings()["3DSEnable"] = 0;
    Recorder bare;
    M().BuildAreaMenu(&bare, Ctx());
    EXPECT_EQ(static_cast<int32_t>(Settings()["3DSSource"]["Value"]), 0);
    EXPECT_TRUE(texts(bare, VQW_KIND_MENU_ENTRY).empty());
    EXPECT_EQ(texts(bare, VQW_KIND_CHECK_ENTRY), std::vector<std::string>{"Set as 3D surface source"});
}

// The source commands: an unticked volume entry asks for no redraw, the
// tab is left alone while the omnifocus loader drives, the texture is
// cleared, and an undo without a backup levels both slopes.
TEST_F(View3DTest, SourceCommandsRedrawAndSelectTheTabAsTheyShould) {
    HoldRenderThread();
    M().m_nTabIndex = 4;
    const CVQVar tab = Data()["Widgets"]["VQPlayer"]["MainTab"];
    const int32_t stack = ShowIn("Stack", NewData(0x71000, 4, 4, 3, [](int32_t x, int32_t, int32_t) { return float(x); }));
    for (const int32_t autoLoad : {0, 1}) {
        SCOPED_TRACE(autoLoad);
        Settings()["AutoLoadOmnifocus"] = autoLoad;
        tab = 1;
        M().m_nRedraw = 0;
        Settings()["3DSource"]["Value"] = 1;
        Oper(SELECT_SOURCE, stack);
        EXPECT_EQ(M().m_nRedraw.load(), VQRL_REBUILD);
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSEnable"]), 0);
        EXPECT_EQ(static_cast<int32_t>(tab), autoLoad ? 1 : 4);
        M().m_nRedraw = 0;
        tab = 1;
        Settings()["3DSource"]["Value"] = 0;
        Oper(SELECT_SOURCE, stack);
        EXPECT_EQ(M().m_nRedraw.load(), 0);
        EXPECT_EQ(static_cast<int32_t>(tab), 1);
    }
    Settings()["AutoLoadOmnifocus"] = 0;
    Settings()["3DSource"]["3DSAreaID"] = stack;
    M().m_nRedraw = 0;
    Oper(CLEAR_TEXTURE_ID, 0);
    EXPECT_EQ(static_cast<int32_t>(Settings()["3DSource"]["3DSAreaID"]), -1);
    EXPECT_EQ(M().m_nRedraw.load(), VQRL_REBUILD);
    Settings()["TiltX"] = 0.3;
    Settings()["TiltY"] = -0.2;
    Settings()["BackupTilt"].Remove(1);
    Oper(UNDO_TILT, 0);
    EXPECT_EQ(Settings()["TiltX"].Get(1.0), 0.0);
    EXPECT_EQ(Settings()["TiltY"].Get(1.0), 0.0);
}

// A new topography resamples by its larger side, clears the tilt, and
// picking the entry on the current topography drops every source.
TEST_F(View3DTest, ChoosingATopographyResamplesByItsSizeAndUntickingDropsTheSources) {
    HoldRenderThread();
    struct Case {
        int32_t nx, ny, mode;
        double factor;
    } cases[] = {{1500, 800, 0, 0.25}, {1100, 300, 1, 0.33}, {700, 700, 2, 0.5}, {600, 600, 3, 1}};
    int32_t id = 0x60000;
    for (const Case& c : cases) {
        Settings()["TiltX"] = 0.4;
        Settings()["BackupTilt"]["X"] = 0.1;
        Settings()["3DSSource"]["Value"] = 1;
        Oper(SET_TOPO_ID, NewData(++id, c.nx, c.ny, 0, [](int32_t, int32_t, int32_t) { return 1.0f; }));
        EXPECT_EQ(static_cast<int32_t>(Settings()["InterpolationMode"]), c.mode) << c.nx;
        EXPECT_DOUBLE_EQ(Settings()["Interpolate"].Get(0.0), c.factor) << c.nx;
        EXPECT_EQ(Settings()["TiltX"].Get(1.0), 0.0) << c.nx;
        EXPECT_FALSE(Settings()["BackupTilt"].Exists()) << c.nx;
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSTopoID"]), id);
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSEnable"]), 1);
    }
    Settings()["3DSSource"]["Value"] = 0;
    Oper(SET_TOPO_ID, id);
    for (const char* node : {"3DSEnable", "3DSTopoID"}) EXPECT_EQ(static_cast<int32_t>(Settings()[node]), -1) << node;
    for (const char* node : {"AreaID", "3DSAreaID"})
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSource"][node]), -1) << node;
}

// The texture is the active area, and only when that area names a document:
// otherwise the command keeps the texture and the main tab as they were.
TEST_F(View3DTest, TheTextureIsTheActiveAreaWhenItNamesADocument) {
    HoldRenderThread();
    const auto flat = [](int32_t, int32_t, int32_t) { return 1.0f; };
    ShowIn("First", NewData(0x20000, 4, 4, 0, flat));  // the first area and document by position
    const int32_t picture = ShowIn("Picture", NewData(0x20001, 4, 4, 0, flat));
    M().m_nTabIndex = 4;
    const CVQVar tab = Data()["Widgets"]["VQPlayer"]["MainTab"];
    const CVQVar texture = Settings()["3DSource"]["3DSAreaID"];
    const auto unchanged = [&](const char* why) {
        texture = -1;
        tab = 1;
        Oper(SET_TEXTURE_ID, 0);
        EXPECT_EQ(static_cast<int32_t>(texture), -1) << why;
        EXPECT_EQ(static_cast<int32_t>(tab), 1) << why;
    };
    unchanged("no active area");
    Data()["ActArea"] = picture;
    const CVQVar id = Data()["Areas"]["Picture"]["Datas"][0x20001]["ID"];
    id.Remove(1);
    unchanged("an entry that names no document");
    id = 0x20099;
    unchanged("an entry that names a missing document");
    id = 0x20001;
    Oper(SET_TEXTURE_ID, 0);
    EXPECT_EQ(static_cast<int32_t>(texture), picture);
    EXPECT_EQ(static_cast<int32_t>(tab), 4);
}

// The video entry's command and the spectral-map entry's method set the
// topography even when the surface entry was not ticked, take their
// texture (the active area, or the area given), stamp the topography and
// raise the 3-D tab.
TEST_F(View3DTest, TheVideoAndSpectralMapCommandsShowATexturedSurface) {
    HoldRenderThread();
    const auto flat = [](int32_t, int32_t, int32_t) { return 1.0f; };
    const int32_t topo = NewData(0x22000, 700, 700, 0, flat);
    const int32_t picture = ShowIn("Picture", NewData(0x22001, 4, 4, 0, flat));
    const int32_t other = ShowIn("Other", NewData(0x22002, 4, 4, 0, flat));
    Data()["ActArea"] = picture;
    M().m_nTabIndex = 4;
    const CVQVar tab = Data()["Widgets"]["VQPlayer"]["MainTab"];
    for (const bool method : {false, true}) {
        SCOPED_TRACE(method);
        Settings()["3DSSource"]["Value"] = 0;
        Settings()["3DSource"]["AreaID"] = other;
        Settings()["3DSource"]["3DSAreaID"] = -1;
        Settings()["3DSBackupTopoRedrawTick"] = 77;
        Settings()["3DSBackupTopoDirty"] = -5;
        tab = 1;
        M().m_nRedraw = 0;
        EXPECT_EQ(method ? M().ShowTopoTexture(topo, other, Ctx()) : Oper(SHOW_OMNIFOCUS, topo), 0);
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSSource"]["Value"]), 1);
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSEnable"]), 1);
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSTopoID"]), topo);
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSource"]["AreaID"]), -1);
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSource"]["3DSAreaID"]), method ? other : picture);
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSBackupTopoRedrawTick"]), 0);
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSBackupTopoDirty"]), Item(topo).GetStamp());
        EXPECT_EQ(static_cast<int32_t>(Settings()["InterpolationMode"]), 2);
        EXPECT_EQ(M().m_nRedraw.load(), VQRL_REBUILD);
        EXPECT_EQ(static_cast<int32_t>(tab), 4);
    }
}

// The tilt buttons step a slope by its step or a tenth of it, in floats.
TEST_F(View3DTest, TiltStepsMoveOneSlopeByItsStepOrATenth) {
    HoldRenderThread();
    struct Case {
        int32_t step;
        float tilt, inc, expected;
        const char* slope;
    } cases[] = {{2, 0.3f, 1.0f, 0.3f - 1.0f / 10}, {2, 0.3f, 0.64f, 0.3f - 0.64f / 10},
                 {3, 0.3f, 0.71f, 0.3f + 0.71f / 10}, {1, 0.3f, 0.5f, 0.3f - 0.5f},
                 {4, 0.3f, 0.5f, 0.3f + 0.5f},         {6, -0.2f, 0.78f, -0.2f - 0.78f / 10},
                 {8, -0.2f, 0.25f, -0.2f + 0.25f}};
    for (const Case& c : cases) {
        const bool x = c.step <= 4;
        Settings()["TiltX"] = static_cast<double>(c.tilt);
        Settings()["TiltY"] = static_cast<double>(c.tilt);
        Settings()[x ? "incTiltX" : "incTiltY"] = static_cast<double>(c.inc);
        Oper(SET_TILT, c.step);
        EXPECT_EQ(Settings()[x ? "TiltX" : "TiltY"].Get(0.0), static_cast<double>(c.expected)) << c.step;
        EXPECT_EQ(Settings()[x ? "TiltY" : "TiltX"].Get(0.0), static_cast<double>(c.tilt)) << c.step;
    }
    Oper(SET_TILT, 9);
    EXPECT_EQ(Settings()["TiltX"].Get(0.0), static_cast<double>(-0.2f)) << "another step changes nothing";
}

TEST_F(View3DTest, TheMouseToolsNeedASourceAndTheCursorToolsShowTheReadout) {
    Settings()["3DSEnable"] = -1;
    Menu none;
    M().BuildMouseTools(&none, Ctx());
    EXPECT_TRUE(none.entries.empty());
    Settings()["3DSEnable"] = 0;
    Menu tools;
    M().BuildMouseTools(&tools, Ctx());
    EXPECT_EQ(tools.Texts(VQW_KIND_TOGGLE),
              (std::vector<std::string>{"3D rotation", "Flight mode", "Red cursor", "Green cursor",
                                        "Set Light 1 position", "Set Light 2 position"}));
    // Each toggle: its bit of "ToolMode", its name, and the tool command with
    // its own argument under the key of its command text.
    const struct {
        const char* name;
        int32_t bit, argument;
    } expected[] = {{"3D", 1, 0},          {"FLIGHT", 2, 1},
                    {"RED_CURSOR", 16, 4}, {"GREEN_CURSOR", 32, 5},
                    {"LIGHT1", 4, 2},      {"LIGHT2", 8, 3}};
    ASSERT_EQ(tools.entries.size(), std::size(expected));
    ASSERT_EQ(tools.commands.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(tools.entries[i].image, expected[i].name);
        EXPECT_EQ(tools.entries[i].a, expected[i].bit);
        EXPECT_EQ(tools.commands[i], std::make_pair(int32_t{CHANGE_TOOL}, expected[i].argument));
        const std::string command = "&CVQManager::Oper,GetParam_(CHANGE_TOOL),GetParam_(" +
                                    std::to_string(expected[i].argument) + ")";
        EXPECT_EQ(static_cast<uint32_t>(tools.keys[i]),
                  GetHash(command.c_str()) + static_cast<uint32_t>(M().m_nKey));
    }
    // With the module switched off the menu has none of its tools either.
    Settings()["Enable3DModule"] = 0;
    Menu off;
    M().BuildMouseTools(&off, Ctx());
    EXPECT_TRUE(off.entries.empty());
    Settings()["Enable3DModule"] = 1;
    // Each tool shows its picture: the toggles carry no text.
    for (const Menu::Entry& e : tools.entries) {
        if (e.kind != VQW_KIND_TOGGLE) continue;
        SCOPED_TRACE(e.image);
        EXPECT_TRUE(e.text.empty());
        const std::filesystem::path file = std::filesystem::path(KESTROLA_STAGE_DIR) / "BITMAPS" / (e.image + ".png");
        const HBITMAP picture = ui::LoadBitmapFile(file.string());
        ASSERT_NE(picture, 0u);
        SIZE size{};
        EXPECT_TRUE(ui::GetBitmapSize(picture, &size));
        EXPECT_EQ(size.cx, 20);
        ui::DeleteObject(picture);
    }
    Oper(CHANGE_TOOL, 4);
    EXPECT_EQ(M().m_nDialogMode.load(), 44);
    EXPECT_EQ(static_cast<int32_t>(Settings()["ToolMode"]), 16);
    EXPECT_EQ(M().SceneCopy().showCursors, 1);
    Oper(CHANGE_TOOL, 3);
    EXPECT_EQ(M().m_nDialogMode.load(), -1);
    EXPECT_EQ(M().SceneCopy().showLightSources, 1);
    EXPECT_EQ(M().m_Wnd.selectedLight, 1);
}

// The cursor readout: declared only while a cursor tool is chosen and the 3-D
// window shows, below the window, with both cursors, their distances and the
// camera; its edits only show values. A stopped call hides it until a cursor
// tool is chosen again.
TEST_F(View3DTest, TheCursorReadoutShowsWhileACursorToolIsChosenAndTheWindowShows) {
    class Readout final : public IVQWidger {
    public:
        int32_t AddWidget(int32_t kind, const void* text, CVQVar*, uint32_t flags, int32_t, int32_t,
                          const char*, const void*) override {
            entries.push_back({kind, text ? static_cast<const char*>(text) : "", flags});
            return 0;
        }
        int32_t SetCommand(void*, VQCommandProc proc, int32_t, int32_t, int32_t) override {
            if (!entries.empty() && entries.back().kind == VQW_KIND_EDIT && proc) ++editCommands;
            return 0;
        }
        int32_t SetProperty(int32_t code, double a, double b) override {
            properties.push_back({code, a, b});
            return 0;
        }
        struct Entry {
            int32_t kind;
            std::string text;
            uint32_t flags;
        };
        struct Property {
            int32_t code;
            double a, b;
        };
        std::vector<Property> properties;
        std::vector<std::string> Labels() const {
            std::vector<std::string> out;
            for (const Entry& e : entries)
                if (e.kind == VQW_KIND_LABEL || e.kind == VQW_KIND_SMALL_LABEL) out.push_back(e.text);
            return out;
        }
        size_t Count(int32_t kind) const {
            return static_cast<size_t>(std::count_if(entries.begin(), entries.end(),
                                                     [&](const Entry& e) { return e.kind == kind; }));
        }
        std::vector<Entry> entries;
        int32_t editCommands = 0;
    };
    const auto readout = [&] {
        Readout r;
        EXPECT_EQ(M().BuildReadout(&r, Ctx()), 0);
        return r;
    };
    Settings()["3DSEnable"] = 0;
    Oper(CHANGE_TOOL, 4);
    EXPECT_TRUE(readout().entries.empty()) << "no 3-D window";
    M().m_hWnd = PlainWindow(u"ReadoutTestWindow", 96, 96);
    ASSERT_NE(M().m_hWnd, 0u);
    M().SetCamera(40, 50, 5, 0, 0, 0);
    const Readout shown = readout();
    ASSERT_FALSE(shown.entries.empty());
    EXPECT_EQ(shown.entries.front().kind, VQW_KIND_POPUP);
    EXPECT_EQ(shown.entries.front().flags, 0x800001u);
    for (const Readout::Entry& e : shown.entries)
        if (e.kind == VQW_KIND_EDIT) {
            EXPECT_EQ(e.flags, 0x8000100u);
        }
    const char mu[] = {static_cast<char>(181), 'm', 0};
    EXPECT_EQ(shown.Labels(),
              (std::vector<std::string>{"", "Red", "Green", "X", "Y", "Z", "", "Distance", "", "X", mu,
                                        "Y", mu, "Z", mu, "XY", mu, "XYZ", mu, "long", "", "lat", "",
                                        "radius", ""}));
    EXPECT_EQ(shown.Count(VQW_KIND_EDIT), 14u);
    EXPECT_EQ(shown.editCommands, 0);
    EXPECT_DOUBLE_EQ(Settings()["Longitude"].Get(0.0), 40.0);
    EXPECT_DOUBLE_EQ(Settings()["Radius"].Get(0.0), 5.0);
    // Just below the window's lower left corner; the two grids under the
    // module's row keys 93 and 114.
    RECT rect{};
    ui::GetWindowRect(M().m_hWnd, &rect);
    std::vector<std::tuple<int32_t, double, double>> properties;
    for (const auto& p : shown.properties) properties.emplace_back(p.code, p.a, p.b);
    EXPECT_EQ(properties, (std::vector<std::tuple<int32_t, double, double>>{
                              {VQWP_POSITION, rect.left, rect.bottom},
                              {VQWP_NEXT_LAYOUT, M().m_nKey + 93, 0},
                              {VQWP_NEXT_LAYOUT, M().m_nKey + 114, 0}}));
    // A hidden 3-D window, or the module switched off: no readout.
    ui::ShowWindow(M().m_hWnd, SW_HIDE);
    EXPECT_TRUE(readout().entries.empty()) << "hidden window";
    ui::ShowWindow(M().m_hWnd, SW_SHOW);
    Settings()["Enable3DModule"] = 0;
    EXPECT_TRUE(readout().entries.empty()) << "module off";
    Settings()["Enable3DModule"] = 1;
    EXPECT_FALSE(readout().entries.empty());
    Oper(CHANGE_TOOL, 0);
    EXPECT_TRUE(readout().entries.empty()) << "rotation tool";
    Oper(CHANGE_TOOL, 5);
    std::atomic<uint32_t> stop{1};
    std::atomic<uint32_t>* const saved = Ctx()->m_pStopWord;
    Ctx()->m_pStopWord = &stop;
    EXPECT_TRUE(readout().entries.empty()) << "stopped";
    Ctx()->m_pStopWord = saved;
    EXPECT_TRUE(readout().entries.empty()) << "still hidden";
    Oper(CHANGE_TOOL, 4);
    EXPECT_FALSE(readout().entries.empty());
    ui::DestroyWindow(M().m_hWnd);
    M().m_hWnd = 0;
}

TEST_F(View3DTest, FlightMovesTheEyeInAndRotationBackToTheCentre) {
    CameraMovesAtOnce();
    M().SetCamera(40, 50, 5, 0.1, 0.2, 0.3);
    // Without the 3-D window the tool changes and the eye stays.
    Oper(CHANGE_TOOL, 1);
    CVQCamera c = M().GetCamera();
    EXPECT_NEAR(c.distance, 5.0, 1e-9);
    EXPECT_FLOAT_EQ(c.shiftX, 0.1f);
    EXPECT_EQ(M().m_Wnd.tool, 1);
    Oper(CHANGE_TOOL, 0);
    c = M().GetCamera();
    EXPECT_NEAR(c.distance, 5.0, 1e-9);
    EXPECT_FLOAT_EQ(c.shiftX, 0.1f);
    EXPECT_EQ(M().m_Wnd.tool, 0);
    M().m_hWnd = 1;  // the window is open (no call reaches it here)
    Oper(CHANGE_TOOL, 1);
    c = M().GetCamera();
    EXPECT_NEAR(c.distance, 0.1, 1e-9);
    EXPECT_FLOAT_EQ(c.longitude, 40);
    EXPECT_FLOAT_EQ(c.shiftX, 0.1f);
    EXPECT_EQ(static_cast<int32_t>(Settings()["Navigation"]), 1);
    Oper(CHANGE_TOOL, 0);
    c = M().GetCamera();
    EXPECT_NEAR(c.distance, 5.0, 1e-9);
    EXPECT_FLOAT_EQ(c.shiftX, 0.0f);
    EXPECT_EQ(static_cast<int32_t>(Settings()["Navigation"]), 0);
    Settings()["Navigation"] = 1;
    EXPECT_EQ(VQEntryPoint(root, Key("PreClose"), nullptr, Ctx()), S_OK);
    EXPECT_EQ(Settings()["BackupView"][2].Get(0.0), 5.0);
}

// The light tool of light 1 selects light 0 with its type and position of
// that type; the cursor tools copy both cursors into the window; rotation
// chosen while rotating already leaves the eye where it is, window or not.
TEST_F(View3DTest, ToolsCopyTheirLightsAndCursorsAndRotationAgainMovesNothing) {
    Settings()["Light0Type"] = 1;
    Settings()["Light1Type"] = 0;
    Settings()["Light0Pos"][1][0] = 0.5;
    Settings()["Light0Pos"][1][1] = -0.25;
    Settings()["Light0Pos"][1][2] = 0.75;
    Settings()["Light0Pos"][0][0] = 9.0;
    Settings()["Light0"] = 0.625;
    Oper(CHANGE_TOOL, 3);
    Oper(CHANGE_TOOL, 2);
    EXPECT_EQ(M().m_Wnd.tool, 2);
    EXPECT_EQ(M().m_Wnd.selectedLight, 0);
    EXPECT_EQ(M().m_Wnd.lightType, 1);
    EXPECT_EQ(static_cast<int32_t>(Settings()["ToolMode"]), 4);
    EXPECT_EQ(M().m_Wnd.lights[0], (std::array<float, 4>{0.5f, -0.25f, 0.75f, 0.625f}));

    for (int k = 0; k < 3; ++k) {
        Settings()["Cursor0Pos"][k] = 0.5 * (k + 1);
        Settings()["Cursor1Pos"][k] = -0.25 * (k + 1);
    }
    Oper(CHANGE_TOOL, 4);
    EXPECT_EQ(M().m_Wnd.selectedCursor, 0);
    EXPECT_EQ(M().m_Wnd.tool, 3);
    EXPECT_EQ(M().m_Wnd.cursors[0][2], 1.5f);
    EXPECT_EQ(M().m_Wnd.cursors[1][1], -0.5f);

    Settings()["Navigation"] = 0;
    M().m_hWnd = 1;  // the window is open (no call reaches it here)
    M().SetCamera(40, 50, 2, 0.1, 0.2, 0.3);
    Oper(CHANGE_TOOL, 0);
    const CVQCamera c = M().GetCamera();
    EXPECT_NEAR(c.distance, 2.0, 1e-6);
    EXPECT_FLOAT_EQ(c.shiftY, 0.2f);
    EXPECT_EQ(M().m_Wnd.tool, 0);
    EXPECT_EQ(static_cast<int32_t>(Settings()["ToolMode"]), 1);
    M().m_hWnd = 0;
}

// Each standard view turns the eye to its angles at distance 5 and keeps the
// shifts; -1 re-applies the stored view and a view outside 0 to 3 moves nothing.
TEST_F(View3DTest, StandardViewsTurnTheEyeToTheirAnglesKeepingTheShifts) {
    CameraMovesAtOnce();
    const struct {
        int32_t arg, stored;
        const char* inverted;
        float longitude, latitude;
        bool moves;
    } cases[] = {{0, 0, "InvXZView", 180, 90, true}, {1, 1, nullptr, 90, 90, true},
                 {1, 1, "InvYZView", 270, 90, true}, {2, 2, "InvXYView", 0, 180, true},
                 {3, 3, "InvXYView", 30, 60, true},  {-1, 3, "Inv3DView", 240, 60, true},
                 {7, 7, nullptr, 40, 50, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.arg << " " << (c.inverted ? c.inverted : "-"));
        for (const char* name : {"InvXZView", "InvYZView", "InvXYView", "Inv3DView"}) Settings()[name] = 0;
        if (c.inverted) Settings()[c.inverted] = 1;
        Settings()["CurrentView"] = 3;
        M().SetCamera(40, 50, 2, 0.1, 0.2, 0.3);
        EXPECT_EQ(Oper(SET_VIEW, c.arg), 0);
        EXPECT_EQ(static_cast<int32_t>(Settings()["CurrentView"]), c.stored);
        const CVQCamera cam = M().GetCamera();
        EXPECT_NEAR(cam.longitude, c.longitude, 1e-3);
        EXPECT_NEAR(cam.latitude, c.latitude, 1e-3);
        EXPECT_NEAR(cam.distance, c.moves ? 5.0 : 2.0, 1e-6);
        EXPECT_FLOAT_EQ(cam.shiftX, 0.1f);
        EXPECT_FLOAT_EQ(cam.shiftZ, 0.3f);
    }
}

// The lights go into the scene and the window: a directed light with
// elevation and azimuth 0 lies at half length along X; a light tool keeps the
// markers shown; the cursor tools keep the cursors shown; the panel's angle
// fields place the eye back on the centre; stopping no animation only clears
// the flag.
TEST_F(View3DTest, LightsCursorsAndTheServicePositionReachTheSceneAndWindow) {
    for (int i = 0; i < 2; ++i) {
        const std::string n = std::to_string(i);
        Settings()[("Light" + n + "Type").c_str()] = 0;
        Settings()[("Light" + n + "Pos").c_str()][0][0] = 0.0;
        Settings()[("Light" + n + "Pos").c_str()][0][1] = 0.0;
        Settings()[("Light" + n + "Pos").c_str()][0][2] = 0.7;
        Settings()[("Light" + n + "Pos").c_str()][1][0] = 0.25;
        Settings()[("Light" + n + "Pos").c_str()][1][1] = -0.5;
        Settings()[("Light" + n + "Pos").c_str()][1][2] = 0.125;
    }
    Settings()["Light"] = 1;
    Settings()["AmbiantLight"] = 0.25;
    Settings()["Light0"] = 0.75;
    Settings()["Light1"] = 0.5;
    Settings()["Light1Type"] = 1;
    Settings()["ShowLightSources"] = 0;
    Settings()["ShowCursors"] = 0;
    Oper(CHANGE_TOOL, 0);
    EXPECT_EQ(Oper(UPDATE_LIGHTS, 0), 0);
    CVQSceneSettings sc = M().SceneCopy();
    EXPECT_FLOAT_EQ(sc.ambient, 0.25f);
    EXPECT_FLOAT_EQ(sc.light0, 0.75f);
    EXPECT_FLOAT_EQ(sc.light1, 0.5f);
    EXPECT_EQ(sc.light0Type, 0);
    EXPECT_EQ(sc.light1Type, 1);
    EXPECT_EQ(sc.light0Pos, (std::array<float, 3>{0.5f, 0.0f, 0.0f}));
    EXPECT_EQ(sc.light1Pos, (std::array<float, 3>{0.25f, -0.5f, 0.125f}));
    EXPECT_EQ(sc.showLightSources, 0);
    EXPECT_FLOAT_EQ(M().m_Wnd.lights[1][0], 0.25f);
    EXPECT_FLOAT_EQ(M().m_Wnd.lights[1][3], 0.5f);
    EXPECT_FLOAT_EQ(M().m_Wnd.lights[0][2], 0.7f);
    EXPECT_EQ(M().m_Wnd.lightType, 0);
    Settings()["Light0Type"] = 1;
    Settings()["Light1Type"] = 0;
    Oper(CHANGE_TOOL, 3);
    EXPECT_EQ(M().m_Wnd.tool, 2);
    EXPECT_EQ(M().m_Wnd.lightType, 0) << "the type of the selected light 2";
    EXPECT_FLOAT_EQ(M().m_Wnd.lights[0][0], 0.25f);
    EXPECT_EQ(static_cast<int32_t>(Settings()["ToolMode"]), 8);
    Oper(CHANGE_LIGHT_TYPE, 0);
    sc = M().SceneCopy();
    EXPECT_EQ(sc.showLightSources, 1) << "the light tool keeps the markers shown";
    EXPECT_EQ(sc.light1Pos, (std::array<float, 3>{0.5f, 0.0f, 0.0f}));
    Oper(CHANGE_TOOL, 5);
    EXPECT_EQ(M().SceneCopy().showLightSources, 0);
    EXPECT_EQ(M().m_Wnd.selectedCursor, 1);
    EXPECT_EQ(M().m_Wnd.tool, 3);
    Oper(UPDATE_CURSORS, 0);
    EXPECT_EQ(M().SceneCopy().showCursors, 1) << "the cursor tool keeps the cursors shown";
    Oper(CHANGE_TOOL, 0);
    Oper(UPDATE_CURSORS, 0);
    EXPECT_EQ(M().SceneCopy().showCursors, 0);
    M().SetCamera(40, 50, 3, 0.1, 0.2, 0.3);
    Settings()["tmpLongitude"] = 120.0;
    Settings()["tmpLatitude"] = 20.0;
    EXPECT_EQ(Oper(UPDATE_SERVICE_POSITION, 0), 0);
    const CVQCamera cam = M().GetCamera();
    EXPECT_FLOAT_EQ(cam.longitude, 120.0f);
    EXPECT_FLOAT_EQ(cam.latitude, 20.0f);
    EXPECT_NEAR(cam.distance, 3.0, 1e-6);
    EXPECT_FLOAT_EQ(cam.shiftY, 0.0f);
    EXPECT_EQ(Oper(STOP_DEMO, 0), 0);
    EXPECT_EQ(M().m_nAnimating.load(), 0);
}

// The turning animation runs on its caller's thread in half-degree steps of
// longitude, leaving the other camera values, until the stop command or the
// caller's stop bits end it; a caller stopped already moves nothing.
TEST_F(View3DTest, TheTurningAnimationStepsUntilTheStopCommandOrTheCallersStopBits) {
    for (const bool byContext : {false, true}) {
        SCOPED_TRACE(byContext ? "stop bits" : "stop command");
        M().SetCamera(40, 50, 3, 0.1, 0.2, 0.3);
        std::atomic<uint32_t> stop{0};
        CVQStatus caller = *Ctx();
        caller.m_pStopWord = &stop;
        std::thread demo([&] { EXPECT_EQ(M().Oper(START_DEMO, 0, &caller), 0); });
        while (M().GetCamera().longitude == 40.0f) std::this_thread::yield();
        EXPECT_EQ(M().m_nAnimating.load(), 1);
        if (byContext)
            stop = 1;
        else
            EXPECT_EQ(Oper(STOP_DEMO, 0), 0);
        demo.join();
        EXPECT_EQ(M().m_nAnimating.load(), 0);
        const CVQCamera cam = M().GetCamera();
        const double steps = (40.0 - cam.longitude) / 0.5;
        EXPECT_GE(steps, 1.0);
        EXPECT_NEAR(steps, std::round(steps), 1e-3) << "half a degree a step";
        EXPECT_FLOAT_EQ(cam.latitude, 50.0f);
        EXPECT_NEAR(cam.distance, 3.0, 1e-6);
        EXPECT_FLOAT_EQ(cam.shiftX, 0.1f);
        EXPECT_FLOAT_EQ(cam.shiftZ, 0.3f);
    }
    M().SetCamera(40, 50, 3, 0, 0, 0);
    std::atomic<uint32_t> stopped{1};
    CVQStatus caller = *Ctx();
    caller.m_pStopWord = &stopped;
    EXPECT_EQ(M().Oper(START_DEMO, 0, &caller), 0);
    EXPECT_FLOAT_EQ(M().GetCamera().longitude, 40.0f);
    EXPECT_EQ(M().m_nAnimating.load(), 0);
}

TEST_F(View3DTest, SceneCommandsOrderTheirPairsAndRedrawOnlyOnAChange) {
    Settings()["ThresholdR"] = 200;
    Settings()["ThresholdRMax"] = 50;
    M().m_nRedraw = 0;
    Oper(UPDATE_THRESHOLD_R, 0);
    EXPECT_EQ(M().SceneCopy().threshold[0], 50);
    EXPECT_EQ(M().SceneCopy().threshold[4], 200);
    // Stopped before the level is cleared: a pass still running without a
    // context gives its level back to the next one.
    M().StopRenderThread();  // nothing takes the level now
    M().m_nRedraw = 0;
    Oper(UPDATE_THRESHOLD_R, 0);
    EXPECT_EQ(M().m_nRedraw.load(), 0);
    // Each mode's factor, the reducing ones stored as reals and the others as
    // integers; a mode outside the table leaves the factor as it was.
    struct Case {
        int32_t mode;
        double interpolate;
        int32_t kind;
    } cases[] = {{4, 2, VQ_INT},       {0, 0.25, VQ_DOUBLE}, {3, 1, VQ_INT},    {1, 0.33, VQ_DOUBLE},
                 {2, 0.5, VQ_DOUBLE},  {5, 3, VQ_INT},       {6, 4, VQ_INT},    {7, 4, VQ_INT},
                 {-1, 4, VQ_INT}};
    for (const Case& c : cases) {
        Settings()["InterpolationMode"] = c.mode;
        Oper(UPDATE_INTERPOLATION, 0);
        EXPECT_DOUBLE_EQ(Settings()["Interpolate"].Get(0.0), c.interpolate) << c.mode;
        EXPECT_EQ(Settings()["Interpolate"].GetKind() & VQ_KIND_MASK, c.kind) << c.mode;
        EXPECT_FLOAT_EQ(static_cast<float>(Settings()["BackupInterpolate"]), static_cast<float>(c.interpolate));
        M().m_nRedraw = 0;
        Oper(UPDATE_INTERPOLATION, 0);  // the same mode again: no redraw
        EXPECT_EQ(M().m_nRedraw.load(), 0) << c.mode;
    }
    // A factor changed elsewhere is taken up by the next call, whatever the mode.
    Settings()["InterpolationMode"] = 9;
    Settings()["Interpolate"] = 0.125;
    Oper(UPDATE_INTERPOLATION, 0);
    EXPECT_EQ(M().m_nRedraw.load(), static_cast<int32_t>(VQRL_REBUILD));
    EXPECT_DOUBLE_EQ(Settings()["BackupInterpolate"].Get(0.0), 0.125);
    Settings()["MixedTransparency"] = 155;
    Oper(UPDATE_MIXED_TRANSPARENCY, 0);
    EXPECT_EQ(M().SceneCopy().tolerance, 100);
    EXPECT_EQ(Oper(100, 0), 0);
}

// Each of the eight range codes takes its own pair of nodes into its own
// channel of its own box, and leaves every other channel as it was.
TEST_F(View3DTest, EachRangeCodeSetsOnlyItsChannelOfItsBox) {
    M().StopRenderThread();  // nothing takes the level now
    static const char* const channels[4] = {"R", "G", "B", "I"};
    for (int32_t code = UPDATE_THRESHOLD_R; code <= UPDATE_FILTER_I; ++code) {
        const bool filter = code >= UPDATE_FILTER_R;
        const int32_t c = (code - UPDATE_THRESHOLD_R) % 4;
        const std::string low = std::string(filter ? "Filter" : "Threshold") + channels[c];
        SCOPED_TRACE(low);
        const CVQSceneSettings before = M().SceneCopy();
        Settings()[low.c_str()] = 100 + code;
        Settings()[(low + "Max").c_str()] = 10 + code;
        M().m_nRedraw = 0;
        EXPECT_EQ(Oper(code, 0), 0);
        EXPECT_EQ(M().m_nRedraw.load(), static_cast<int32_t>(VQRL_REBUILD));
        const CVQSceneSettings after = M().SceneCopy();
        const auto& box = filter ? after.filter : after.threshold;
        const auto& other = filter ? after.threshold : after.filter;
        EXPECT_EQ(other, filter ? before.threshold : before.filter) << "the other box";
        for (int32_t k = 0; k < 8; ++k) {
            const auto was = (filter ? before.filter : before.threshold)[static_cast<size_t>(k)];
            const auto want = k == c ? 10 + code : k == c + 4 ? 100 + code : was;
            EXPECT_EQ(box[static_cast<size_t>(k)], want) << "entry " << k;
        }
    }
}

// Each scene code copies its node into the scene and asks for a rebuild; a
// missing node reads 0, and a code outside the table does nothing at all.
TEST_F(View3DTest, SceneCodesCopyTheirNodesAndUnknownCodesChangeNothing) {
    M().StopRenderThread();  // nothing takes the level now
    Settings()["FilterIMax"] = 3;
    struct Case {
        int32_t code;
        const char* node;
        int32_t value;
        std::function<int64_t(const CVQSceneSettings&)> field;
        int64_t want;
    } cases[] = {
        {UPDATE_KEEP_RATIO, "KeepXYZRatio", 1, [](const CVQSceneSettings& c) { return c.keepRatio; }, 1},
        {UPDATE_SHOW_AXES, "ShowAxes", 1, [](const CVQSceneSettings& c) { return c.showAxes; }, 1},
        {UPDATE_SMOOTH_SHADES, "SmoothColors", 7, [](const CVQSceneSettings& c) { return c.smoothColours; }, 1},
        {UPDATE_SMOOTH_SURFACE, "SmoothSurface", 1, [](const CVQSceneSettings& c) { return c.smoothSurface; }, 1},
        {UPDATE_FACE_TINTS, "BackColor", 0x00123456, [](const CVQSceneSettings& c) { return c.backColour; },
         0x00123456},
        {UPDATE_FACE_TINTS, "FrontColor", 0x00654321, [](const CVQSceneSettings& c) { return c.frontColour; },
         0x00654321},
        // The depth codes only ask for the rebuild; the build reads the nodes.
        {UPDATE_INVERSE_DEPTH, "invDepth", 1, [](const CVQSceneSettings& c) { return c.keepRatio; }, 1},
        {UPDATE_DEPTH_FACTOR, "DepthFactor", 3, [](const CVQSceneSettings& c) { return c.keepRatio; }, 1},
        {UPDATE_FILTER_I, "FilterI", 700, [](const CVQSceneSettings& c) { return c.filter[7]; }, 700},
        // 255 less the lowest integer does not fit: held to the range's end.
        {UPDATE_MIXED_TRANSPARENCY, "MixedTransparency", INT32_MIN,
         [](const CVQSceneSettings& c) { return c.tolerance; }, INT32_MAX},
        {UPDATE_MIXED_TRANSPARENCY, "", 0, [](const CVQSceneSettings& c) { return c.tolerance; }, 255},
    };
    for (const Case& c : cases) {
        if (*c.node) Settings()[c.node] = c.value;
        else Settings()["MixedTransparency"].Remove(1);
        M().m_nRedraw = 0;
        EXPECT_EQ(Oper(c.code, 0), 0) << c.code;
        EXPECT_EQ(c.field(M().SceneCopy()), c.want) << c.code << " " << c.node;
        EXPECT_EQ(M().m_nRedraw.load(), static_cast<int32_t>(VQRL_REBUILD)) << c.code;
    }
    // The filter's I pair was 3 .. 700: the low end is the smaller one.
    EXPECT_EQ(M().SceneCopy().filter[3], 3);
    // The two opacities are what the transparencies leave, read in single
    // precision.
    Settings()["Transparency"] = 0.75;
    Settings()["HiddenTransparency"] = 0.1;
    M().m_nRedraw = 0;
    EXPECT_EQ(Oper(UPDATE_TRANSPARENCY, 0), 0);
    EXPECT_DOUBLE_EQ(M().SceneCopy().opacity1, 0.25);
    EXPECT_DOUBLE_EQ(M().SceneCopy().opacity0, static_cast<double>(1 - 0.1f));
    EXPECT_EQ(M().m_nRedraw.load(), static_cast<int32_t>(VQRL_REBUILD));

    Settings()["KeepXYZRatio"] = 0;
    Settings()["ThresholdR"] = 9;
    const CVQSceneSettings before = M().SceneCopy();
    for (int32_t code : {1, 44, 100, -1}) {
        M().m_nRedraw = 0;
        EXPECT_EQ(Oper(code, 3), 0) << code;
        EXPECT_EQ(M().m_nRedraw.load(), 0) << code;
        EXPECT_EQ(M().SceneCopy().keepRatio, before.keepRatio) << code;
        EXPECT_EQ(M().SceneCopy().threshold, before.threshold) << code;
        EXPECT_EQ(M().SceneCopy().slice, before.slice) << code;
    }
}

// The first start writes the settings in one order: each filter's bounds
// before the thresholds', each minimum before its maximum.
TEST_F(View3DTest, TheFirstStartWritesTheSettingsInTheirOrder) {
    const CVQVar s = Settings();
    auto position = [&](const char* name) {
        for (int32_t i = 0; i < s.GetSize(); ++i)
            if (s[i].GetID() == static_cast<int32_t>(GetHash(name))) return i;
        return -1;
    };
    const char* order[] = {"Transparency", "HiddenTransparency", "Interpolate", "ParsingMap",
                           "TransparencyFix", "FilterR", "FilterRMax", "FilterG", "FilterGMax",
                           "FilterB", "FilterBMax", "FilterI", "FilterIMax", "ThresholdR",
                           "ThresholdRMax", "ThresholdG", "ThresholdGMax", "ThresholdB",
                           "ThresholdBMax", "ThresholdI", "ThresholdIMax", "MixedTransparency",
                           "XDistance", "YDistance", "ZDistance", "MinSliceX", "MaxSliceX",
                           "MinSliceY", "MaxSliceY", "MinSliceZ", "MaxSliceZ", "AmbiantLight",
                           "Light0", "Light1", "ShowLightSources", "ShowCursors",
                           "InterpolationMode", "SmoothSurface", "tmpLatitude", "tmpLongitude",
                           "DepthFactor", "invDepth"};
    int32_t last = -1;
    for (const char* name : order) {
        const int32_t at = position(name);
        EXPECT_GT(at, last) << name;
        last = at;
    }
    EXPECT_EQ(static_cast<int32_t>(s["FilterIMax"]), 765);
    EXPECT_EQ(static_cast<int32_t>(s["ThresholdGMax"]), 255);
}

// Only the loading call starts the module: a later request under the
// module's own name (the program hands every request a list) is a service
// the module does not offer, and the running module is not set up again.
TEST_F(View3DTest, ALaterRequestUnderTheModulesOwnNameIsNoSecondStart) {
    HoldRenderThread();
    Settings()["ParsingMap"] = 1;  // a start writes 0
    M().m_Sizes = {5, 6, 7};       // a start sets 1, 1, 1
    CVQParList none;
    EXPECT_EQ(VQEntryPoint(root, Key("VQ3D"), &none, Ctx()), E_NOTIMPL);
    EXPECT_EQ(static_cast<int32_t>(Settings()["ParsingMap"]), 1);
    EXPECT_EQ(M().m_Sizes[0], 5);
    EXPECT_EQ(M().m_Sizes[2], 7);
    EXPECT_FALSE(M().m_Thread.joinable());  // no render thread started anew
}

// The main menu's build switches the module on: the hook the first start
// registers under "MainMenu" (sub key 0, owned by the module) sets
// "Enable3DModule" to 1, which every builder of the module asks for.
TEST_F(View3DTest, TheMainMenuHookSwitchesTheModuleOn) {
    HoldRenderThread();
    CVQModuleHost& host = root->Host();
    const CVQVar enabled = Settings()["Enable3DModule"];
    enabled = 0;
    EXPECT_EQ(host.CallHooks("MainMenu", 1, Key("VQ3D"), Ctx(), 0, 0, 0), 0);
    EXPECT_EQ(static_cast<int32_t>(enabled), 0) << "registered under sub key 0 only";
    EXPECT_EQ(host.CallHooks("MainMenu", 0, Key("VQ3D"), Ctx(), 0, 0, 0), 0);
    EXPECT_EQ(static_cast<int32_t>(enabled), 1);
}

// Once started, a call with the module's own key is a request like any
// other: it matches no service, so nothing starts again and no setting the
// start writes is put back; an absent omnifocus identifier reads 0.
TEST_F(View3DTest, TheOwnKeyAfterTheStartIsNoServiceAndAbsentIdentifiersReadZero) {
    CameraMovesAtOnce();
    HoldRenderThread();
    Settings()["XDistance"] = 0.5;
    Settings()["ParsingMap"] = 1;
    CVQParList none;
    EXPECT_EQ(VQEntryPoint(root, Key("VQ3D"), &none, Ctx()), E_NOTIMPL);
    EXPECT_DOUBLE_EQ(Settings()["XDistance"].Get(0.0), 0.5) << "the defaults are not written again";
    EXPECT_EQ(static_cast<int32_t>(Settings()["ParsingMap"]), 1);
    EXPECT_FALSE(M().m_Thread.joinable()) << "no render thread started";
    Settings()["ParsingMap"] = 0;

    Settings()["3DSTopoID"] = 77;
    CVQParList textureOnly("OmnifocusTextureID", CVQPar(5));
    EXPECT_EQ(VQEntryPoint(root, Key("AutoLoadOmnifocus"), &textureOnly, Ctx()), 0);
    EXPECT_EQ(static_cast<int32_t>(Settings()["3DSTopoID"]), 0);
}

// "PreClose" keeps the view for the next start, as reals: longitude,
// latitude and distance (5 while navigating, whatever the eye's distance),
// then three zeros; and it ends the render loop.
TEST_F(View3DTest, PreCloseKeepsTheViewAndEndsTheRenderLoop) {
    for (const int32_t navigation : {0, 1}) {
        SCOPED_TRACE(navigation);
        M().StartRenderThread(Ctx());
        ASSERT_EQ(M().m_nRunning.load(), 1);
        M().SetCamera(40, 25, 3.5, 0.5, 0.25, 0.125);
        Settings()["Navigation"] = navigation;
        const CVQVar view = Settings()["BackupView"];
        for (int i = 0; i < 6; ++i) view[i] = 99;
        EXPECT_EQ(VQEntryPoint(root, Key("PreClose"), nullptr, Ctx()), S_OK);
        const double expected[6] = {40, 25, navigation ? 5.0 : 3.5, 0, 0, 0};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(view[i].GetKind(), VQ_DOUBLE) << i;
            EXPECT_DOUBLE_EQ(view[i].Get(-1.0), expected[i]) << i;
        }
        EXPECT_EQ(M().m_nRunning.load(), 0);
        EXPECT_FALSE(M().m_Thread.joinable()) << "the render thread has ended";
    }
}

// The camera keeps its angles in 0 .. 360 and its distance between the
// planes, and mirrors the angles as reals into the two settings the panel
// shows; the shifts are kept as floats.
TEST_F(View3DTest, TheCameraMirrorsItsKeptAnglesIntoTheSettings) {
    HoldRenderThread();
    const CVQVar s = Settings();
    M().SetCamera(-30.0f, 725.0f, 12.0, 0.1, -0.25, 1e-9);
    EXPECT_EQ(s["tmpLongitude"].GetKind() & VQ_KIND_MASK, VQ_DOUBLE);
    EXPECT_EQ(s["tmpLatitude"].GetKind() & VQ_KIND_MASK, VQ_DOUBLE);
    EXPECT_DOUBLE_EQ(s["tmpLongitude"].Get(0.0), 330.0);
    EXPECT_DOUBLE_EQ(s["tmpLatitude"].Get(0.0), 5.0);
    const CVQCamera c = M().GetCamera();
    EXPECT_DOUBLE_EQ(c.distance, 5.0);
    EXPECT_EQ(c.shiftX, 0.1f);
    EXPECT_EQ(c.shiftY, -0.25f);
    EXPECT_EQ(c.shiftZ, 1e-9f);
    M().SetCamera(-400.0f, 10.0f, 0.01, 0, 0, 0);
    EXPECT_DOUBLE_EQ(s["tmpLongitude"].Get(0.0), -40.0);
    EXPECT_DOUBLE_EQ(M().GetCamera().distance, 0.1);
}

// The scene signature carries every setting a build depends on: changing
// any one of them, a single slice bound included, gives another signature,
// with the new value under its label.
TEST_F(View3DTest, EachSceneSettingOfTheSignatureChangesIt) {
    HoldRenderThread();
    const CVQVar s = Settings();
    s["MaxSliceX"] = 9;
    s["MaxSliceY"] = 9;
    s["MaxSliceZ"] = 9;
    M().ApplySettings(Ctx());
    const std::string base = M().Signature(Ctx());
    EXPECT_EQ(base.rfind("Dirty:", 0), 0u) << base;
    const struct {
        const char* setting;
        double value;
        const char* token;
    } cases[] = {
        {"Transparency", 0.25, " T:0.75 "},  {"HiddenTransparency", 0.5, " HT:0.5 "},
        {"ShowAxes", 1, " SO:1 "},           {"KeepXYZRatio", 1, " KR:1 "},
        {"ZDistance", 0.5, " ZD:0.5 "},      {"XDistance", 0.25, " XD:0.75 "},
        {"ThresholdG", 12, " TG:12 "},       {"ThresholdIMax", 700, " TIM:700 "},
        {"FilterB", 3, " FB:3 "},            {"FilterRMax", 200, " FRM:200 "},
        {"MinSliceX", 2, " SX:2 "},          {"MaxSliceY", 4, " SYM:4 "},
        {"MinSliceZ", 1, " SZ:1 "},          {"InterpolationMode", 1, " InterpolationMode:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const CVQVar node = s[c.setting];
        const double kept = node.Get(0.0);
        node = c.value;
        M().ApplySettings(Ctx());
        const std::string changed = M().Signature(Ctx());
        EXPECT_NE(changed, base);
        EXPECT_NE(changed.find(c.token), std::string::npos) << changed;
        node = kept;
    }
    M().ApplySettings(Ctx());
    EXPECT_EQ(M().Signature(Ctx()), base);
}

// A later start keeps what the user's settings hold, writes the fixed
// settings again and repairs a factor of 0 or below; the scene takes each
// value as its conversion says.
TEST_F(View3DTest, AStartKeepsStoredSettingsAndTheSceneConvertsThem) {
    M().StopRenderThread();
    const CVQVar s = Settings();
    s["Transparency"] = 0.3;
    s["HiddenTransparency"] = 0.7;
    s["MixedTransparency"] = 40;
    s["FilterR"] = 200, s["FilterRMax"] = 20;
    s["ThresholdIMax"] = 600;
    s["MaxSliceZ"] = 7;
    s["AmbiantLight"] = 0.25;
    s["DepthFactor"] = 0.2;
    s["Interpolate"] = -2.0;
    s["TransparencyFix"] = 2;
    s["ParsingMap"] = 1;
    s["XDistance"] = 0, s["YDistance"] = 0, s["ZDistance"] = 0;
    M().WriteDefaults(Ctx());
    EXPECT_EQ(s["Transparency"].Get(0.0), static_cast<double>(0.3f)) << "stored back in single precision";
    EXPECT_EQ(s["HiddenTransparency"].Get(0.0), static_cast<double>(0.7f));
    struct Kept {
        const char* node;
        double value;
    } kept[] = {{"MixedTransparency", 40}, {"FilterR", 200},  {"FilterRMax", 20},     {"ThresholdIMax", 600},
                {"MaxSliceZ", 7},          {"AmbiantLight", 0.25}, {"DepthFactor", 0.2}, {"Interpolate", 1.0},
                {"TransparencyFix", 1},    {"ParsingMap", 0},  {"XDistance", 1},      {"ZDistance", 1}};
    for (const Kept& k : kept) EXPECT_DOUBLE_EQ(s[k.node].Get(-1.0), k.value) << k.node;

    s["ZDistance"] = 0.75;
    s["MinSliceX"] = 5, s["MaxSliceX"] = 2;
    M().ApplySettings(Ctx());
    const CVQSceneSettings c = M().SceneCopy();
    EXPECT_DOUBLE_EQ(c.opacity1, 1 - static_cast<double>(0.3f));
    EXPECT_DOUBLE_EQ(c.opacity0, 1 - static_cast<double>(0.7f));
    EXPECT_EQ(c.tolerance, 255 - 40);
    EXPECT_EQ(c.filter[0], 20) << "the smaller of the pair is the lower bound";
    EXPECT_EQ(c.filter[4], 200);
    EXPECT_EQ(c.threshold[7], 600);
    EXPECT_EQ(c.slice[0], 2) << "slice bounds swapped show the same planes";
    EXPECT_EQ(c.slice[1], 5);
    EXPECT_DOUBLE_EQ(c.shrinkZ, 0.25);
    EXPECT_DOUBLE_EQ(c.shrinkX, 0.0);
    EXPECT_FLOAT_EQ(c.ambient, 0.25f) << "a stored light is not replaced by the user default";
    s["MixedTransparency"] = INT32_MIN;
    M().ApplySettings(Ctx());
    EXPECT_EQ(M().SceneCopy().tolerance, INT32_MAX) << "255 less the lowest integer, held to the range";
}

TEST_F(View3DTest, LightEditsAreClampedAndKeptPerType) {
    Settings()["Light0Type"] = 1;
    Settings()["Light1Type"] = 0;
    {
        std::lock_guard lock(M().m_Lock);
        M().m_Wnd.lights[0] = {0.9f, -0.2f, 0.1f, 3.5f};
        M().m_Wnd.lights[1] = {static_cast<float>(M_PI / 2), 3.2f, 0.0f, -0.2f};
    }
    M().ApplyLightEdits(Ctx());
    EXPECT_EQ(Settings()["Light0"].Get(0.0), 3.0);
    EXPECT_EQ(Settings()["Light1"].Get(1.0), 0.0);
    EXPECT_NEAR(Settings()["Light0Pos"][1][0].Get(0.0), 0.6, 1e-6);
    EXPECT_NEAR(Settings()["Light1Pos"][0][1].Get(0.0), -3.1415927, 1e-6);
    const CVQSceneSettings s = M().SceneCopy();
    EXPECT_NEAR(s.light1Pos[2], 0.5f, 1e-6);
    EXPECT_NEAR(s.light1Pos[0], 0.0f, 1e-6);
}

// Each light type keeps its own stored position: an edit writes only the
// branch of the light's present type (a directed light only its elevation
// and azimuth), so switching back finds the other type's values unchanged.
TEST_F(View3DTest, ALightEditLeavesTheOtherTypesStoredPosition) {
    const CVQVar s = Settings();
    for (int32_t light : {0, 1}) {
        const CVQVar pos = s[light ? "Light1Pos" : "Light0Pos"];
        for (int32_t type : {0, 1})
            for (int32_t k = 0; k < 3; ++k) pos[type][k] = 0.1 * (type + 1) + 0.01 * k;
    }
    s["Light0Type"] = 0;
    s["Light1Type"] = 1;
    {
        std::lock_guard lock(M().m_Lock);
        M().m_Wnd.lights[0] = {0.5f, -1.0f, 0.45f, 1.0f};  // elevation, azimuth, unused
        M().m_Wnd.lights[1] = {-0.3f, 0.2f, 0.55f, 2.0f};
    }
    M().ApplyLightEdits(Ctx());
    const auto at = [&](const char* name, int32_t type, int32_t k) { return s[name][type][k].Get(-9.0); };
    // Light 0, directed: elevation and azimuth written, its third value and the positioned branch kept.
    EXPECT_NEAR(at("Light0Pos", 0, 0), 0.5, 1e-6);
    EXPECT_NEAR(at("Light0Pos", 0, 1), -1.0, 1e-6);
    EXPECT_NEAR(at("Light0Pos", 0, 2), 0.12, 1e-9);
    for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(at("Light0Pos", 1, k), 0.2 + 0.01 * k, 1e-9) << k;
    // Light 1, positioned: x, y, z written, the directed branch kept.
    EXPECT_NEAR(at("Light1Pos", 1, 0), -0.3, 1e-6);
    EXPECT_NEAR(at("Light1Pos", 1, 1), 0.2, 1e-6);
    EXPECT_NEAR(at("Light1Pos", 1, 2), 0.55, 1e-6);
    for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(at("Light1Pos", 0, k), 0.1 + 0.01 * k, 1e-9) << k;
    const CVQSceneSettings scene = M().SceneCopy();
    EXPECT_NEAR(scene.light0Pos[0], 0.5 * std::cos(0.5) * std::cos(-1.0), 1e-6);
    EXPECT_NEAR(scene.light0Pos[1], 0.5 * std::cos(0.5) * std::sin(-1.0), 1e-6);
    EXPECT_NEAR(scene.light0Pos[2], 0.5 * std::sin(0.5), 1e-6);
    EXPECT_NEAR(scene.light1Pos[2], 0.55, 1e-6);
    EXPECT_FLOAT_EQ(scene.light1, 2.0f);
}

// The "3D" tab's declarations, with the program's area window for the host
// widget: the 3-D window is made in it two rows taller than its client area,
// a pass of the same size leaves the window and the context alone, and a new
// size moves the window and remakes the context at that size.
TEST_F(View3DTest, TheMainTabPlacesTheViewWindowTwoRowsTallerThanTheArea) {
    class Tab final : public IVQWidger {
    public:
        explicit Tab(HWND area) : m_hArea(area) {}
        int32_t AddWidget(int32_t kind, const void* text, CVQVar*, uint32_t flags, int32_t a, int32_t,
                          const char*, const void*) override {
            entries.push_back({kind, text ? static_cast<const char*>(text) : "", flags, a});
            return kind == VQW_KIND_HOST ? static_cast<int32_t>(m_hArea) : 0;
        }
        int32_t SetCommand(void*, VQCommandProc, int32_t, int32_t, int32_t) override { return 0; }
        // The main tabs counted so far (property 7) and the layout words (15).
        int32_t SetProperty(int32_t code, double a, double) override {
            if (code == VQWP_NEXT_LAYOUT) layouts.push_back(static_cast<int64_t>(a));
            return code == VQWP_GROUP_CHILD_COUNT ? 4 : 0;
        }
        struct Entry {
            int32_t kind;
            std::string text;
            uint32_t flags;
            int32_t a;
        };
        std::vector<Entry> entries;
        std::vector<int64_t> layouts;

    private:
        HWND m_hArea;
    };
    const HWND area = PlainWindow(u"AreaTestWindow", 120, 80);
    ASSERT_NE(area, 0u);
    const auto client = [&] {
        RECT r{};
        ui::GetClientRect(area, &r);
        return r;
    };
    // The size of the next frame the render thread draws.
    const auto contextSize = [&] {
        const Picture p = Capture();
        return std::pair<int32_t, int32_t>{p.w, p.h};
    };
    Data()["Areas"]["Open3D"].Remove(1);
    // A module switched off declares no tab and makes no window.
    M().Settings(Ctx())["Enable3DModule"] = 0;
    Tab off(area);
    ASSERT_EQ(M().BuildMainTab(&off, Ctx()), 0);
    EXPECT_TRUE(off.entries.empty());
    EXPECT_EQ(M().m_hWnd, 0u);
    EXPECT_FALSE(Data()["Areas"]["Open3D"]["Type"].Exists());
    M().Settings(Ctx())["Enable3DModule"] = 1;
    Tab tab(area);
    ASSERT_EQ(M().BuildMainTab(&tab, Ctx()), 0);
    std::vector<int32_t> kinds;
    for (const Tab::Entry& e : tab.entries) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<int32_t>{VQW_KIND_GRID, VQW_KIND_OPEN_GROUP, VQW_KIND_AREA, VQW_KIND_OPEN_GROUP,
                                           VQW_KIND_HOST, VQW_KIND_GRID, VQW_KIND_OPEN_GROUP,
                                           VQW_KIND_CLOSE_GROUP, VQW_KIND_CLOSE_GROUP, VQW_KIND_CLOSE_GROUP}));
    ASSERT_EQ(tab.entries.size(), kinds.size());
    EXPECT_EQ(tab.entries[0].text, "3D");
    EXPECT_EQ(tab.entries[0].a, 1);
    EXPECT_EQ(tab.entries[2].text, "Open3D");
    EXPECT_EQ(tab.entries[2].flags, 3u);
    EXPECT_EQ(tab.entries[4].flags, 3u);
    EXPECT_EQ(tab.entries[5].a, 8);
    EXPECT_EQ(M().m_nTabIndex, 4);  // the tab's place among the main tabs
    const int64_t key = static_cast<uint32_t>(Key("VQ3D"));
    EXPECT_EQ(tab.layouts, (std::vector<int64_t>{static_cast<int32_t>(key + 2427), static_cast<int32_t>(key + 2442)}));
    const CVQVar node = Data()["Areas"]["Open3D"];
    EXPECT_EQ(static_cast<int32_t>(node["Style"]), 2);
    EXPECT_EQ(static_cast<int32_t>(node["ActTool"]), Key("Open3D"));
    EXPECT_EQ(static_cast<int32_t>(node["Module"]), Key("VQ3D"));

    RECT r = client();
    ASSERT_NE(M().m_hWnd, 0u);
    EXPECT_EQ(M().m_nWidth, r.right);
    EXPECT_EQ(M().m_nHeight, r.bottom + 2);
    ASSERT_TRUE(M().WaitReady(20000)) << "no OpenGL context";
    EXPECT_EQ(contextSize(), (std::pair<int32_t, int32_t>{r.right, r.bottom + 2}));
    RECT view{};
    ui::GetClientRect(M().m_hWnd, &view);
    EXPECT_EQ(view.bottom, r.bottom + 2);

    const HWND made = M().m_hWnd;
    M().PlaceWindow(area);
    EXPECT_EQ(M().m_hWnd, made);
    EXPECT_EQ(M().m_nGLState.load(), 2) << "the same size asks for no new context";

    ui::MoveWindow(area, 0, 0, 150, 100, 1);
    r = client();
    M().PlaceWindow(area);
    EXPECT_EQ(M().m_hWnd, made);
    EXPECT_EQ(M().m_nWidth, r.right);
    EXPECT_EQ(M().m_nHeight, r.bottom + 2);
    ASSERT_TRUE(M().WaitReady(20000));
    EXPECT_EQ(contextSize(), (std::pair<int32_t, int32_t>{r.right, r.bottom + 2}));
    ui::GetClientRect(M().m_hWnd, &view);
    EXPECT_EQ(view.right, r.right);
    EXPECT_EQ(view.bottom, r.bottom + 2);

    // An area that has its type keeps its style and tool.
    node["Style"] = 7;
    node["ActTool"] = 9;
    tab.entries.clear();
    M().BuildMainTab(&tab, Ctx());
    EXPECT_EQ(static_cast<int32_t>(node["Style"]), 7);
    EXPECT_EQ(static_cast<int32_t>(node["ActTool"]), 9);
    HoldRenderThread();
    ui::DestroyWindow(area);
    M().m_hWnd = 0;
}

// The 3-D window's messages: a move without a pressed button changes
// nothing; a press starts a drag that each move continues from its last
// position; Shift turns the light tool into the rotation tool until it is
// released; the wheel follows the tool alone.
TEST_F(View3DTest, TheWindowTurnsMouseAndKeyMessagesIntoDrags) {
    HoldRenderThread();
    const HWND area = PlainWindow(u"MouseAreaTestWindow", 120, 80);
    ASSERT_NE(area, 0u);
    M().PlaceWindow(area);  // no render thread: no context is waited for
    const HWND view = M().m_hWnd;
    ASSERT_NE(view, 0u);
    const auto send = [&](UINT message, int32_t x, int32_t y, WPARAM w = 0) {
        ui::SendMessageW(view, message, w, MAKELPARAM(x, y));
    };
    const auto light = [&] {
        std::lock_guard lock(M().m_Lock);
        return M().m_Wnd.lights[0];
    };
    {
        std::lock_guard lock(M().m_Lock);
        M().m_Wnd.tool = 2;
        M().m_Wnd.lightType = 1;
        M().m_Wnd.selectedLight = 0;
        M().m_Wnd.lights = {};
    }
    M().SetCamera(100, 30, 5, 0, 0, 0);
    send(WM_MOUSEMOVE, 10, 10);
    send(WM_MOUSEMOVE, 60, 40);
    EXPECT_FLOAT_EQ(M().GetCamera().longitude, 100);
    EXPECT_EQ(light(), (std::array<float, 4>{}));

    send(WM_KEYDOWN, 0, 0, VK_SHIFT);
    EXPECT_EQ(M().m_Wnd.shift, 0);
    send(WM_LBUTTONDOWN, 10, 10, MK_LBUTTON);
    send(WM_MOUSEMOVE, 20, 10, MK_LBUTTON);  // 10 to the right: +5 degrees
    EXPECT_FLOAT_EQ(M().GetCamera().longitude, 105);
    send(WM_MOUSEMOVE, 30, 10, MK_LBUTTON);  // from the last position, not the press
    EXPECT_FLOAT_EQ(M().GetCamera().longitude, 110);
    EXPECT_EQ(light(), (std::array<float, 4>{}));
    send(WM_KEYUP, 0, 0, VK_SHIFT);
    EXPECT_EQ(M().m_Wnd.shift, -1);
    send(WM_MOUSEMOVE, 40, 10, MK_LBUTTON);
    EXPECT_FLOAT_EQ(M().GetCamera().longitude, 110);
    EXPECT_NE(light()[0], 0.0f);
    const std::array<float, 4> moved = light();
    send(WM_LBUTTONUP, 40, 10);
    send(WM_MOUSEMOVE, 90, 70);
    EXPECT_EQ(light(), moved);
    EXPECT_FLOAT_EQ(M().GetCamera().longitude, 110);

    // Right drag with the rotation tool: 100 pixels up comes 1 closer.
    {
        std::lock_guard lock(M().m_Lock);
        M().m_Wnd.tool = 0;
    }
    send(WM_RBUTTONDOWN, 50, 150, MK_RBUTTON);
    send(WM_MOUSEMOVE, 50, 50, MK_RBUTTON);
    EXPECT_NEAR(M().GetCamera().distance, 4, 1e-9);
    send(WM_RBUTTONUP, 50, 50);

    // The wheel: a notch toward the user in flight raises the z shift; Shift
    // does not change the wheel's tool; with the rotation tool it does nothing.
    {
        std::lock_guard lock(M().m_Lock);
        M().m_Wnd.tool = 1;
    }
    send(WM_KEYDOWN, 0, 0, VK_SHIFT);
    ui::SendMessageW(view, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    EXPECT_NEAR(M().GetCamera().shiftZ, 0.024, 1e-6);
    send(WM_KEYUP, 0, 0, VK_SHIFT);
    {
        std::lock_guard lock(M().m_Lock);
        M().m_Wnd.tool = 0;
    }
    ui::SendMessageW(view, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    EXPECT_NEAR(M().GetCamera().shiftZ, 0.024, 1e-6);
    EXPECT_NEAR(M().GetCamera().distance, 4, 1e-9);

    ui::DestroyWindow(area);
    M().m_hWnd = 0;
}

// The window paints the render thread's last frame; only a frame that is not
// of the window's size asks the render thread for the view again, so the
// paint that shows a new frame asks for none.
TEST_F(View3DTest, APaintShowsTheLastFrameAndAsksForOneOnlyWhenItsSizeDiffers) {
    HoldRenderThread();
    const HWND area = PlainWindow(u"PaintAreaTestWindow", 120, 80);
    ASSERT_NE(area, 0u);
    M().PlaceWindow(area);
    const HWND view = M().m_hWnd;
    ASSERT_NE(view, 0u);
    RECT client{};
    ui::GetClientRect(view, &client);
    const struct {
        int32_t width, height, level;
    } cases[] = {{client.right, client.bottom, VQRL_NONE},
                 {client.right - 1, client.bottom, VQRL_VIEW},
                 {0, 0, VQRL_VIEW}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        {
            std::lock_guard lock(M().m_FrameLock);
            M().m_Frame.width = c.width;
            M().m_Frame.height = c.height;
            M().m_Frame.pixels.assign(static_cast<size_t>(c.width) * c.height, 0x00336699u);
        }
        M().m_nRedraw = VQRL_NONE;
        ui::SendMessageW(view, WM_PAINT, 0, 0);
        EXPECT_EQ(M().m_nRedraw.load(), c.level);
    }
    // A pending rebuild is never lowered by a paint.
    M().m_nRedraw = VQRL_REBUILD;
    ui::SendMessageW(view, WM_PAINT, 0, 0);
    EXPECT_EQ(M().m_nRedraw.load(), VQRL_REBUILD);
    ui::DestroyWindow(area);
    M().m_hWnd = 0;
}

TEST_F(View3DTest, AnotherUserGetsTheUserDefaults) {
    M().m_hTabWnd = 0;
    EXPECT_EQ(M().Idle(Ctx()), 0);  // the tab hidden: nothing watched
    // Every node a user's settings may lack, with the user default and
    // its kind; the start's own defaults (155, 1.0) are for a first start.
    const struct {
        const char* node;
        int32_t child;  // -1: the node itself
        int32_t kind;  // -1: the cursor edits write it back as a real
        double value;
    } defaults[] = {{"MixedTransparency", -1, VQ_INT, 100}, {"SmoothColors", -1, VQ_INT, 0},
                    {"SmoothSurface", -1, VQ_INT, 0},       {"BackColor", -1, VQ_INT, 1},
                    {"FrontColor", -1, VQ_INT, 33023},      {"Light", -1, VQ_INT, 1},
                    {"AmbiantLight", -1, VQ_DOUBLE, 0.5},   {"Light0", -1, VQ_DOUBLE, 0.5},
                    {"Light1", -1, VQ_DOUBLE, 0.5},         {"Light0Type", -1, VQ_INT, 0},
                    {"Light1Type", -1, VQ_INT, 0},          {"ShowLightSources", -1, VQ_INT, 0},
                    {"Cursor0Pos", 0, -1, 0},               {"Cursor0Pos", 2, -1, 0},
                    {"Cursor1Pos", 1, -1, 0},           {"BackupView", 0, VQ_DOUBLE, 30},
                    {"BackupView", 1, VQ_DOUBLE, 60},       {"BackupView", 2, VQ_DOUBLE, 5},
                    {"BackupView", 5, VQ_DOUBLE, 0}};
    for (const auto& d : defaults) Settings()[d.node].Remove(1);
    M().ApplySettings(Ctx());
    for (const auto& d : defaults) {
        SCOPED_TRACE(std::string(d.node) + " " + std::to_string(d.child));
        const CVQVar node = d.child < 0 ? Settings()[d.node] : Settings()[d.node][d.child];
        if (d.kind >= 0) {
            EXPECT_EQ(node.GetKind() & VQ_KIND_MASK, d.kind);
        }
        EXPECT_TRUE(node.Exists());
        EXPECT_DOUBLE_EQ(node.Get(-1.0), d.value);
    }
    // What the user's settings hold is kept.
    Settings()["AmbiantLight"] = 0.75;
    Settings()["FrontColor"] = 0xFF;
    M().ApplySettings(Ctx());
    EXPECT_DOUBLE_EQ(Settings()["AmbiantLight"].Get(0.0), 0.75);
    EXPECT_EQ(static_cast<int32_t>(Settings()["FrontColor"]), 0xFF);
    // A main tab with the module switched off declares nothing.
    Settings()["Enable3DModule"] = 0;
    Menu tab;
    M().BuildMainTab(&tab, Ctx());
    EXPECT_TRUE(tab.entries.empty());
}

// The idle watcher asks for a rebuild when what the view shows changed:
// nothing while the tab is hidden, a user's settings once per user (whatever
// the letter case), a translucent volume re-sorted once it has rested 200 ms,
// a source whose documents or masked style bits changed, a surface whose
// topography went, checked no more often than its refresh time.
TEST_F(View3DTest, TheIdleWatcherAsksForARebuildOnlyWhenTheShownDataChanged) {
    HoldRenderThread();
    const HWND tab = PlainWindow(u"IdleTabWindow", 40, 40);
    ASSERT_NE(tab, 0u);
    struct Tick {
        Tick() { kestrola::os::holdTickCountForTests(100000); }
        ~Tick() { kestrola::os::resetTickCountForTests(); }
        void At(uint32_t ms) { kestrola::os::holdTickCountForTests(100000 + ms); }
    } tick;
    // Whether one call asked for a rebuild.
    const auto asks = [&] {
        M().m_nRedraw = 0;
        EXPECT_EQ(M().Idle(Ctx()), 0);
        return M().m_nRedraw.load() == VQRL_REBUILD;
    };
    const CVQVar user = (*Ctx()->m_pConfigVars)["Common"]["Temp"]["User"]["Name"];
    user = u"Anna";
    const int32_t id = NewData(0x10000, 4, 4, 4, [](int32_t x, int32_t, int32_t) { return float(x); });
    const int32_t area = ShowIn("Stack", id);
    Settings()["3DSEnable"] = 0;
    Settings()["3DSource"]["AreaID"] = area;
    Settings()["TransparencyFix"] = 1;
    Settings()["Transparency"] = 0;
    Settings()["HiddenTransparency"] = 0;
    // Hidden: nothing, until the tab shows.
    EXPECT_FALSE(asks());
    EXPECT_TRUE(M().m_LastUser.empty());
    M().m_hTabWnd = tab;
    EXPECT_TRUE(asks());  // the user's settings and the new source
    EXPECT_EQ(M().m_LastUser, "Anna");
    EXPECT_FALSE(asks());
    user = u"ANNA";
    EXPECT_FALSE(asks());
    EXPECT_EQ(M().m_LastUser, "Anna");
    user = u"";
    EXPECT_TRUE(asks());
    EXPECT_EQ(M().m_LastUser, "Default");
    // The source: a document changed, then the style outside and inside 0x730.
    M().m_hTabWnd = 0;
    Item(id)["Matrix"]["Axis"][1]["Type"] = "Y";
    EXPECT_FALSE(asks());
    M().m_hTabWnd = tab;
    EXPECT_TRUE(asks());
    EXPECT_FALSE(asks());
    const CVQVar style = Data()["Areas"]["Stack"]["Style"];
    style = static_cast<int32_t>(style) ^ 0x8000;
    EXPECT_FALSE(asks());
    style = static_cast<int32_t>(style) ^ 0x100;
    EXPECT_TRUE(asks());
    // Turning and resting: an opaque volume is never re-sorted, a translucent
    // one once, 200 ms after it stopped.
    for (const double transparency : {0.0, 1.0, 0.5}) {
        SCOPED_TRACE(transparency);
        Settings()["Transparency"] = transparency;
        const bool translucent = transparency == 0.5;
        tick.At(1000);
        M().SetCamera(10, 20, 5, 0, 0, 0);
        EXPECT_FALSE(asks());
        tick.At(1150);
        M().SetCamera(15, 20, 5, 0, 0, 0);  // still turning
        EXPECT_FALSE(asks());
        tick.At(1350);
        EXPECT_FALSE(asks());  // 200 ms since the last turn: not more
        tick.At(1351);
        EXPECT_EQ(asks(), translucent);
        tick.At(2000);
        EXPECT_FALSE(asks());  // re-sorted once for this direction
        M().SetCamera(0, 0, 5, 0, 0, 0);
        tick.At(3000);
        asks();
    }
    Settings()["Transparency"] = 0;
    // A surface: its topography removed is a change, found once the refresh
    // time has passed since the last request.
    const int32_t topo = NewData(0x20000, 4, 4, 0, [](int32_t x, int32_t, int32_t) { return float(x); });
    Settings()["3DSEnable"] = 1;
    Settings()["3DSTopoID"] = topo;
    Settings()["3DSource"]["3DSAreaID"] = area;
    Settings()["3DTopoMinRefreshTime"] = 10000;
    Settings()["3DSBackupTopoRedrawTick"] = 0;
    tick.At(5000);
    EXPECT_TRUE(asks());
    EXPECT_EQ(static_cast<int32_t>(Settings()["3DSBackupTopoDirty"]), Item(topo).GetStamp());
    Data()["Datas"][topo].Remove(1);
    tick.At(14000);
    EXPECT_FALSE(asks());  // too soon after the last request
    tick.At(15010);
    EXPECT_TRUE(asks());
    EXPECT_EQ(static_cast<int32_t>(Settings()["3DSBackupTopoDirty"]), -1);
    tick.At(30000);
    EXPECT_FALSE(asks());
    M().m_hTabWnd = 0;
    ui::DestroyWindow(tab);
}

}  // namespace view3dtest
