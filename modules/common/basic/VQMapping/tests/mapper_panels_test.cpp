// The map tab, the window order menu and the mapping panel, recorded through
// a widget service of the test and driven through the commands they bind.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "app/assembly/testing/panel_checks.h"
#include "app/assembly/testing/recording_widger.h"
#include "app/assembly/testing/test_widget_service.h"
#include "app/core/root_services.h"
#include "mapping_fixture.h"
#include "modules/common/basic/VQMapping/mapper.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// The declarations of a pass and the map windows among them.
class RecordingWidger final : public kestrola::testing::RecordingWidger {
public:
    // The captions of the map windows in declaration order.
    std::vector<std::string> Windows() const {
        std::vector<std::string> out;
        for (size_t i = 0; i + 2 < widgets.size(); ++i)
            if (widgets[i].kind == VQW_KIND_GRID && widgets[i].flags == 0x40000003 &&
                widgets[i + 2].kind == VQW_KIND_AREA)
                out.push_back(widgets[i].text);
        return out;
    }
};

using TestWidgetService = kestrola::testing::TestWidgetService;

bool SamePath(const CVQVar& a, const CVQVar& b) {
    return a.m_nCount == b.m_nCount && std::equal(a.m_aKeys, a.m_aKeys + a.m_nCount, b.m_aKeys);
}

bool Disabled(const RecordingWidger::Widget* w) {
    return w && (w->flags & 0x100) != 0;
}

class MapperPanels : public MappingFixture {
protected:
    MapperPanels() {
        VQServices services = root.Services();
        services.pWidgets = &widgets;
        root.SetServices(services);
        CVQParList none;
        root.CallModule("VQMapping", "Nothing", &none, gui, 0);  // loads the module
    }
    RecordingWidger Build(const char* hook) {
        RecordingWidger widger;
        widgets.current = &widger;
        root.RootCall(VQR_CALL_HOOKS, gui, 0, 0, const_cast<char*>(hook), nullptr, nullptr,
                      nullptr);
        widgets.current = nullptr;
        EXPECT_TRUE(widger.Balanced()) << hook;
        EXPECT_EQ(kestrola::testing::PanesBesideTheirButtons(widger.widgets),
                  std::vector<std::string>{})
            << hook;
        return widger;
    }
    int32_t Run(const RecordingWidger::Widget* w) {
        EXPECT_NE(w, nullptr);
        if (!w || !w->method) return E_NOTIMPL;
        return w->method(w->object, w->p1, w->p2, gui);
    }
    CVQVar Config() const { return *gui->m_pConfigVars; }
    void SetRows(std::vector<int32_t> upper, std::vector<int32_t> lower) {
        const CVQVar orders = Params()["MapOrders"];
        if (orders.Exists()) orders.Remove(1);
        for (size_t j = 0; j < upper.size(); ++j) orders[0][static_cast<int32_t>(j)] = upper[j];
        for (size_t j = 0; j < lower.size(); ++j) orders[1][static_cast<int32_t>(j)] = lower[j];
    }
    std::vector<int32_t> RowOf(int32_t r) const {
        std::vector<int32_t> out;
        const CVQVar row = Params()["MapOrders"][r];
        for (int32_t j = 0; j < row.GetSize(); ++j) out.push_back(row[j].Get(-1));
        return out;
    }
    // The mouse over the window with that map index in tiled mode.
    void MouseOver(const char* area) { Data()["MouseArea"] = static_cast<int32_t>(GetHash(area)); }
    void SetGuiState(int32_t bits) {
        if (gui->m_pBusyWord) gui->m_pBusyWord->store(bits);
    }

    TestWidgetService widgets;
};

TEST_F(MapperPanels, EveryBuilderDeclaresBalancedGroupsInEveryState) {
    const int32_t image = NewImage(4, 3, 16, [](int r, int i) { return float(r + i); });
    Data()["Areas"]["Map"]["MapIndex"] = 1;
    MouseOver("Map");
    const struct {
        const char* what;
        std::function<void()> set;
    } states[] = {
        {"fresh", [] {}},
        {"tiled", [&] { Params()["DispMode"] = 1; }},
        {"spectra", [&] { Params()["DispMode"] = 2; }},
        {"video", [&] { Params()["DispMode"] = 3; }},
        {"maximised", [&] { Params()["ShowMode"] = 1; }},
        {"locked tiled", [&] { Params()["ShowMode"] = 2, Params()["DispMode"] = 1; }},
        {"skin A", [&] { Config()["Setup"]["Custom"]["Skin"] = 1,
                         Config()["Setup"]["Custom"]["SkinMode"][1] = 0x8000; }},
        {"skin A and B", [&] { Config()["Setup"]["Custom"]["SkinMode"][1] = 0x18000; }},
        {"moved panels", [&] { Config()["Setup"]["Custom"]["SkinMode"][1] = 0x200000; }},
        {"models and a selection", [&] {
             Data()["Depends"][image]["Model"][0] = image;
             Params()["NewSpIm"] = 1;
             Data()["Datas"][image]["Peaks"]["Table"][0]["p"] = 2.0;
         }},
        {"CLS off", [&] { Params()["ModelMode"] = 0x2000000 | 0x100000; }},
    };
    for (const auto& state : states) {
        state.set();
        for (const char* hook : {"MainTabMaps", "AreaMenu", "RightMapi", "RightTreat", "DispTag"}) {
            const RecordingWidger w = Build(hook);
            EXPECT_TRUE(w.Balanced()) << state.what << " " << hook;
        }
    }
}

TEST_F(MapperPanels, TheMapTabLaysOutItsWindowsByDisplayMode) {
    // The first pass reads the missing mode as the map layout and stores the tiled one.
    RecordingWidger tab = Build("MainTabMaps");
    EXPECT_NE(tab.Find("PMap", VQW_KIND_SPLITTER), nullptr);
    EXPECT_EQ(Params()["DispMode"].Get(-1), 1);
    EXPECT_EQ(tab.Windows(), (std::vector<std::string>{"Intensity", "All spectra",
                                                        "Cursor spectrum"}));
    tab = Build("MainTabMaps");
    EXPECT_EQ(tab.Windows(), (std::vector<std::string>{"All spectra", "Cursor spectrum",
                                                        "Intensity", "Video"}));
    EXPECT_EQ(Data()["Areas"]["Probe"]["MapIndex"].Get(-1), 2);
    // Windows shown only with data appear once they hold some.
    Data()["Areas"]["Score"]["Datas"][0]["ID"] = 5;
    Data()["Areas"]["ExtraImage"]["Datas"][0]["ID"] = 6;
    EXPECT_EQ(Build("MainTabMaps").Windows(),
              (std::vector<std::string>{"All spectra", "Cursor spectrum", "Intensity", "Score",
                                        "Video", "ExtraImage"}));
    // A window listed twice is shown once, at its first place; the extra image
    // keeps its place in the lower row; the hidden mask is honoured.
    SetRows({0, 2, 0}, {2, 1, 7, 1});
    EXPECT_EQ(Build("MainTabMaps").Windows(),
              (std::vector<std::string>{"All spectra", "Cursor spectrum", "Intensity", "Zoom",
                                        "ExtraImage"}));
    Params()["MapWindow"][1] = (1 << 7) | (1 << 8);
    EXPECT_EQ(Build("MainTabMaps").Windows(),
              (std::vector<std::string>{"All spectra", "Cursor spectrum", "Intensity"}));
    // Maximised: only ShowArea, clamped to the table.
    for (const auto& [area, caption] :
         std::vector<std::pair<int32_t, std::string>>{{12, "ExtraImage"}, {-3, "All spectra"}}) {
        Params()["ShowMode"] = 1;
        Params()["ShowArea"] = area;
        tab = Build("MainTabMaps");
        EXPECT_EQ(tab.Windows(), std::vector<std::string>{caption});
        EXPECT_EQ(tab.Find("Restore window")->image, "Return");
    }
    // The restore button of the maximised window toggles back.
    Run(tab.Find("Restore window"));
    EXPECT_EQ(Params()["ShowMode"].Get(-1) & 1, 0);
    tab = Build("MainTabMaps");
    const RecordingWidger::Widget* extend = tab.Find("Maximize window");
    ASSERT_NE(extend, nullptr);
    EXPECT_EQ(extend->p1, 1);
    EXPECT_NE(tab.Find("Correct spectrum"), nullptr);
    Params()["DispMode"] = 3;
    tab = Build("MainTabMaps");
    EXPECT_NE(tab.Find("PVid2", VQW_KIND_SPLITTER), nullptr);
    EXPECT_EQ(tab.Windows(), (std::vector<std::string>{"Intensity", "Score", "All spectra",
                                                        "Cursor spectrum", "Video"}));
}

TEST_F(MapperPanels, ResetForgetsThePaneSizesOfTheCurrentMode) {
    Params()["DispMode"] = 1;
    Build("MainTabMaps");
    const CVQVar panes = Data()["Widgets"]["VQMapping"];
    panes["PTiled1"][0] = 3;
    panes["PSp"][0] = 4;
    SetRows({2, 0}, {1});
    RecordingWidger panel = Build("RightMapi");
    const RecordingWidger::Widget* reset = panel.Find("Reset", VQW_KIND_BUTTON);
    ASSERT_NE(reset, nullptr);
    EXPECT_FALSE(Disabled(reset));
    Run(reset);
    EXPECT_FALSE(panes["PTiled1"].Exists());
    EXPECT_TRUE(panes["PSp"].Exists());
    EXPECT_FALSE(Params()["MapOrders"].Exists());
    // Other modes keep the order; a locked layout greys "Reset".
    SetRows({2, 0}, {1});
    Params()["DispMode"] = 2;
    Run(reset);
    EXPECT_FALSE(panes["PSp"].Exists());
    EXPECT_EQ(RowOf(0), (std::vector<int32_t>{2, 0}));
    Params()["ShowMode"] = 2;
    EXPECT_TRUE(Disabled(Build("RightMapi").Find("Reset", VQW_KIND_BUTTON)));
}

TEST_F(MapperPanels, OverlayAndInformationRowsFollowTheirBitsAndTheAreas) {
    NewImage(4, 3, 16, [](int r, int i) { return float(r + i); });
    const CVQVar areas = Data()["Areas"];
    // The widget declared right after the one with that text.
    const auto after = [](const RecordingWidger& p, const std::string& text) {
        for (size_t i = 0; i + 1 < p.widgets.size(); ++i)
            if (p.widgets[i].text == text) return &p.widgets[i + 1];
        return static_cast<const RecordingWidger::Widget*>(nullptr);
    };
    const auto before = [](const RecordingWidger& p, const std::string& text) {
        for (size_t i = 1; i < p.widgets.size(); ++i)
            if (p.widgets[i].text == text) {
                // The row that holds it: the grid opened last before it.
                for (size_t k = i; k-- > 0;)
                    if (p.widgets[k].kind == VQW_KIND_GRID) return &p.widgets[k];
            }
        return static_cast<const RecordingWidger::Widget*>(nullptr);
    };
    // Overlay off: the overlay rows and the information rows are greyed, their values kept.
    areas["MapVideo"]["Style"] = 0x10000000;
    areas["SpIm"]["Imposition"] = 0x20 | 0x2;
    areas["Map"]["Style"] = 1;
    areas["Map"]["Imposition"] = 0x21;
    areas["Map"]["Datas"][0]["ID"] = 1;
    areas["Score"]["Style"] = 0;
    RecordingWidger panel = Build("RightMapi");
    ASSERT_NE(panel.Find("Overlay data on map video", VQW_KIND_CHECK), nullptr);
    EXPECT_EQ(panel.Find("Overlay data on map video", VQW_KIND_CHECK)->a, ~0x10000000);
    EXPECT_TRUE(Disabled(before(panel, "Intensities")));
    EXPECT_TRUE(Disabled(panel.Find("Show additional info", VQW_KIND_CHECK)));
    EXPECT_TRUE(Disabled(before(panel, "Positions")));
    EXPECT_EQ(areas["SpIm"]["Imposition"].Get(0), 0x22);
    // Overlay on.
    areas["MapVideo"]["Style"] = 0;
    panel = Build("RightMapi");
    EXPECT_FALSE(Disabled(before(panel, "Intensities")));
    EXPECT_FALSE(Disabled(panel.Find("Show additional info", VQW_KIND_CHECK)));
    EXPECT_FALSE(Disabled(before(panel, "Positions")));
    // An area with data and both overlay bits: its box and its transparency slider are live.
    EXPECT_FALSE(Disabled(panel.Find("Intensities", VQW_KIND_CHECK)));
    const RecordingWidger::Widget* slider = after(panel, "Intensities");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->kind, VQW_KIND_SLIDER);
    EXPECT_EQ(slider->tip, "Transparency");
    EXPECT_EQ(slider->a, -255000);
    EXPECT_EQ(slider->b, 255000);
    EXPECT_FALSE(Disabled(slider));
    EXPECT_EQ(areas["Map"]["ImpoIm"].Get(0), 2);
    // An area without data: its box is greyed; an area of profiles offers the profile size,
    // greyed until the area holds a profile and both bits are set.
    EXPECT_TRUE(Disabled(panel.Find("Scores", VQW_KIND_CHECK)));
    EXPECT_EQ(after(panel, "Scores")->tip, "Profile size");
    EXPECT_TRUE(Disabled(after(panel, "Scores")));
    areas["Score"]["Style"] = 0x100000;
    areas["Score"]["Imposition"] = 0x21;
    EXPECT_FALSE(Disabled(after(Build("RightMapi"), "Scores")));
    areas["Score"]["Imposition"] = 0x1;
    EXPECT_TRUE(Disabled(after(Build("RightMapi"), "Scores"))) << "one overlay bit is not enough";
    // "Index" needs "Positions"; "Title" needs "Positions" or "Limits".
    const struct {
        int32_t bits;
        bool index, title;
    } info[] = {{0x20, false, false}, {0x20 | 0x2, true, true}, {0x20 | 0x8, false, true}};
    for (const auto& c : info) {
        areas["SpIm"]["Imposition"] = c.bits;
        panel = Build("RightMapi");
        EXPECT_EQ(!Disabled(panel.Find("Index", VQW_KIND_CHECK)), c.index) << c.bits;
        EXPECT_EQ(!Disabled(panel.Find("Title", VQW_KIND_CHECK)), c.title) << c.bits;
        EXPECT_FALSE(Disabled(panel.Find("Limits", VQW_KIND_CHECK)));
    }
    // Without "Show additional info" the information row is greyed.
    areas["SpIm"]["Imposition"] = 0x2;
    EXPECT_TRUE(Disabled(before(Build("RightMapi"), "Positions")));
}

// The display options' controls and their commands: "Reset" corrects the
// panes, the video overlay box copies its bit to the video area, each overlay
// box clears the other areas' overlay; the rows carry their keys and the
// flying cursors list their six items and keep a pass time of 10 s.
TEST_F(MapperPanels, TheDisplayOptionsBindTheirCommandsAndRowKeys) {
    const int32_t key = static_cast<int32_t>(GetHash("VQMapping"));
    const CVQVar areas = Data()["Areas"];
    areas["MapVideo"]["Style"] = 0x10000000;
    areas["Video"]["Style"] = 0;
    const char* const names[3] = {"Map", "Score", "Band"};
    for (const char* area : names) {
        areas[area]["Imposition"] = 0x21;
        areas[area]["Datas"][0]["ID"] = 1;
    }
    RecordingWidger panel = Build("RightMapi");
    const RecordingWidger::Widget* reset = panel.Find("Reset", VQW_KIND_BUTTON);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->p1, 2);
    const RecordingWidger::Widget* video = panel.Find("Overlay data on map video", VQW_KIND_CHECK);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->p1, VQI_OVERLAY_COMMON);
    EXPECT_EQ(Run(video), 0);
    EXPECT_EQ(areas["Video"]["Style"].Get(0) & 0x10000000, 0x10000000) << "the video area follows";
    const char* const captions[3] = {"Intensities", "Scores", "Peak Fit"};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(captions[i]);
        const RecordingWidger::Widget* box = panel.Find(captions[i], VQW_KIND_CHECK);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->a, 0x21);
        EXPECT_EQ(box->p1, VQI_OVERLAY_CLEAR);
        EXPECT_EQ(box->p2, i);
        for (const char* area : names) areas[area]["Imposition"] = 0x21;
        EXPECT_EQ(Run(box), 0);
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_EQ(areas[names[k]]["Imposition"].Get(0), k == i ? 0x21 : 0) << names[k];
    }
    // The rows by their keys: lock, overlay, information, pass time.
    for (const auto& [text, row] : {std::pair<const char*, int32_t>{"Lock windows", 4578},
                                    {"Intensities", 4591},
                                    {"Positions", 4617}}) {
        const RecordingWidger::Widget* w = panel.Find(text, VQW_KIND_CHECK);
        ASSERT_NE(w, nullptr) << text;
        const auto at = static_cast<size_t>(w - panel.widgets.data());
        size_t grid = at;
        while (grid > 0 && panel.widgets[grid].kind != VQW_KIND_GRID) --grid;
        EXPECT_EQ(panel.widgets[grid].layout,
                  static_cast<int32_t>(static_cast<uint32_t>(key) + row))
            << text;
    }
    const CVQVar moveType = Params()["MoveType"], moveSpeed = Params()["MoveSpeed"];
    const auto item = std::find_if(panel.widgets.begin(), panel.widgets.end(), [&](const auto& w) {
        return w.kind == VQW_KIND_COMBO && w.hasNode && SamePath(w.node, moveType);
    });
    ASSERT_NE(item, panel.widgets.end());
    EXPECT_EQ(item->flags, 0x8000001u);
    EXPECT_EQ(item->a, -1);
    std::vector<std::string> items;
    ASSERT_EQ((item + 1)->kind, VQW_KIND_OPEN_GROUP) << "the items are the combo's own";
    for (auto w = item + 2; w != panel.widgets.end() && w->kind == VQW_KIND_LABEL; ++w)
        items.push_back(w->text);
    EXPECT_EQ(items, (std::vector<std::string>{"No", "Red cursor", "Green cursor", "Blue cursor",
                                               "Spectrum cursor", "Map plane"}));
    EXPECT_EQ(Params()["MoveSpeed"].Get(0), 10);
    const auto spinner =
        std::find_if(panel.widgets.begin(), panel.widgets.end(), [&](const auto& w) {
            return w.kind == VQW_KIND_SPINNER && w.hasNode && SamePath(w.node, moveSpeed);
        });
    ASSERT_NE(spinner, panel.widgets.end());
    const RecordingWidger::Widget& speed = *(spinner - 1);
    EXPECT_EQ(speed.kind, VQW_KIND_EDIT);
    EXPECT_EQ(speed.flags, 0x8100001u);
    EXPECT_EQ(speed.a, 4);
    auto row = spinner;
    while (row != panel.widgets.begin() && row->kind != VQW_KIND_GRID) --row;
    EXPECT_EQ(row->layout, static_cast<int32_t>(static_cast<uint32_t>(key) + 4630));
    const auto rowAt = static_cast<size_t>(row - panel.widgets.begin());
    EXPECT_TRUE(std::any_of(panel.properties.begin(), panel.properties.end(), [&](const auto& p) {
        return p.code == VQWP_NEXT_OPTION_WORDS && p.a == 0x400 && p.after == rowAt;
    })) << "the row's next-widget flags";
}

// The pre-treatment options of the models: the threshold in percent (10 when
// missing) as an edit and a slider of 0 to 100, greyed with its texts until
// "Remove low intensity" is on, and the three boxes on the mode word's bits.
TEST_F(MapperPanels, ThePreTreatmentOptionsFollowRemoveLowIntensity) {
    const CVQVar threshold = Params()["ModelThr"], mode = Params()["ModelMode"];
    threshold.Remove(1);
    for (const int32_t bits : {0, 0x80}) {
        SCOPED_TRACE(bits);
        mode = bits;
        RecordingWidger panel = Build("RightMapi");
        EXPECT_EQ(threshold.Get(0.0), 10.0);
        const RecordingWidger::Widget* label = panel.Find("Threshold", VQW_KIND_LABEL);
        ASSERT_NE(label, nullptr);
        const size_t at = static_cast<size_t>(label - panel.widgets.data());
        ASSERT_LT(at + 6, panel.widgets.size());
        const RecordingWidger::Widget* row = label + 1;
        EXPECT_EQ(row->kind, VQW_KIND_GRID);
        EXPECT_EQ(row->flags, 0x40000001u);
        EXPECT_EQ(row->a, 100);
        EXPECT_EQ((label + 2)->kind, VQW_KIND_OPEN_GROUP);
        const RecordingWidger::Widget *edit = label + 3, *percent = label + 4, *slider = label + 5;
        EXPECT_EQ(edit->kind, VQW_KIND_EDIT);
        EXPECT_TRUE(edit->hasNode && SamePath(edit->node, threshold));
        EXPECT_EQ(percent->text, "%");
        EXPECT_EQ(slider->kind, VQW_KIND_SLIDER);
        EXPECT_TRUE(slider->hasNode && SamePath(slider->node, threshold));
        EXPECT_EQ(slider->a, 0);
        EXPECT_EQ(slider->b, 100000) << "0 to 100 once divided by 1000";
        for (const RecordingWidger::Widget* w : {label, edit, percent, slider})
            EXPECT_EQ(Disabled(w), bits == 0) << w->kind << " " << w->text;
        const struct {
            const char* caption;
            int32_t mask;
        } boxes[] = {
            {"Remove low intensity", 0x80}, {"Remove spike noise", 0x4}, {"Normalize", 0x20}};
        for (const auto& b : boxes) {
            const RecordingWidger::Widget* box = panel.Find(b.caption, VQW_KIND_CHECK);
            ASSERT_NE(box, nullptr) << b.caption;
            EXPECT_EQ(box->a, b.mask) << b.caption;
            EXPECT_TRUE(box->hasNode && SamePath(box->node, mode)) << b.caption;
            EXPECT_FALSE(Disabled(box)) << b.caption;
        }
    }
    mode = 0;
}

TEST_F(MapperPanels, TheOrderMenuMovesWindowsWithinAndBetweenRows) {
    Params()["DispMode"] = 1;
    Build("MainTabMaps");  // every area learns its map index
    const auto move = [&](const char* area, const char* entry) {
        MouseOver(area);
        const RecordingWidger menu = Build("AreaMenu");
        const RecordingWidger::Widget* w = menu.Find(entry, VQW_KIND_MENU_ENTRY);
        ASSERT_NE(w, nullptr) << entry;
        Run(w);
    };
    SetRows({0, 2}, {1, 3, 4});
    move("SpIm", "Right");
    EXPECT_EQ(RowOf(0), (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(RowOf(1), (std::vector<int32_t>{1, 3, 4}));
    // Left of the first entry wraps to the last (the menu greys it; a script may still run it).
    SetRows({0, 2}, {1, 3, 4});
    MouseOver("Map");
    RecordingWidger menu = Build("AreaMenu");
    EXPECT_TRUE(Disabled(menu.Find("Left", VQW_KIND_MENU_ENTRY)));
    EXPECT_FALSE(Disabled(menu.Find("Right", VQW_KIND_MENU_ENTRY)));
    EXPECT_FALSE(Disabled(menu.Find("Up", VQW_KIND_MENU_ENTRY)));
    EXPECT_TRUE(Disabled(menu.Find("Down", VQW_KIND_MENU_ENTRY)));
    Run(menu.Find("Left", VQW_KIND_MENU_ENTRY));
    EXPECT_EQ(RowOf(1), (std::vector<int32_t>{4, 3, 1}));
    SetRows({0, 2}, {1, 3});
    move("Probe", "Down");
    EXPECT_EQ(RowOf(0), (std::vector<int32_t>{0}));
    EXPECT_EQ(RowOf(1), (std::vector<int32_t>{1, 3, 2}));
    // "Up" from the middle of the lower row: the entries behind it close up.
    SetRows({0, 2}, {1, 3, 4});
    MouseOver("Score");
    menu = Build("AreaMenu");
    for (const char* entry : {"Up", "Left", "Right"})
        EXPECT_FALSE(Disabled(menu.Find(entry, VQW_KIND_MENU_ENTRY))) << entry;
    EXPECT_TRUE(Disabled(menu.Find("Down", VQW_KIND_MENU_ENTRY)));
    Run(menu.Find("Up", VQW_KIND_MENU_ENTRY));
    EXPECT_EQ(RowOf(0), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(RowOf(1), (std::vector<int32_t>{1, 4}));
    // An index in neither row is appended to both.
    SetRows({0, 2}, {1, 3});
    MouseOver("Band");
    Run(Build("AreaMenu").Find("Up", VQW_KIND_MENU_ENTRY));
    EXPECT_EQ(RowOf(0), (std::vector<int32_t>{0, 2, 5}));
    EXPECT_EQ(RowOf(1), (std::vector<int32_t>{1, 3, 5}));
    // Only the tiled mode offers the menu.
    Params()["DispMode"] = 0;
    EXPECT_TRUE(Build("AreaMenu").widgets.empty());
}

// The "Move" entry is a submenu head: its marked caption row, then the pop-up
// with the four moves inside it, each bound to its command; an area without a
// map index, or any mode but tiled, gets no entries at all.
TEST_F(MapperPanels, TheMoveEntryHeadsAPopUpOfTheFourMovesOverAMapWindowOnly) {
    Params()["DispMode"] = 1;
    Build("MainTabMaps");
    SetRows({0, 2}, {1, 3, 4});
    Data()["MouseArea"] = static_cast<int32_t>(GetHash("NoMapHere"));
    Data()["Areas"][static_cast<int32_t>(GetHash("NoMapHere"))]["Style"] = 0;
    EXPECT_TRUE(Build("AreaMenu").widgets.empty()) << "an area without a map index";
    Data()["MouseArea"].Remove(1);
    EXPECT_TRUE(Build("AreaMenu").widgets.empty()) << "no area under the mouse";

    MouseOver("Score");  // the middle of the lower row
    const RecordingWidger menu = Build("AreaMenu");
    const uint32_t key = GetHash("VQMapping");
    std::vector<std::string> shown;
    for (const auto& w : menu.widgets) {
        std::string line = std::to_string(w.kind) + " " + std::to_string(w.flags) + " " +
                           std::to_string(w.a) + " " + w.text;
        if (w.layout) line += " @" + std::to_string(static_cast<uint32_t>(w.layout) - key);
        if (w.bound) line += w.method ? " p1=" + std::to_string(w.p1) : " none";
        shown.push_back(line);
    }
    const std::vector<std::string> want = {
        "32 1 0 ",
        "28 18432 0 Move none",
        "1 0 0 ",
        "6 1073741826 100  @4780",
        "1 0 0 ",
        "5 2097152 0 ",
        "32 2 0 ",
        "5 65536 0 Move",
        "2 0 0 ",
        "2 0 0 ",
        "1 0 0 ",
        "19 4096 1 ",
        "1 0 0 ",
        "28 0 0 Up p1=0",
        "28 256 0 Down p1=1",
        "28 0 0 Left p1=2",
        "28 0 0 Right p1=3",
        "2 0 0 ",
        "2 0 0 ",
    };
    EXPECT_EQ(shown, want);
    for (const char* command : {"&CVQMapper::OperWindow,GetParam_(0),GetParam_()",
                                "&CVQMapper::OperWindow,GetParam_(1),GetParam_()",
                                "&CVQMapper::OperWindow,GetParam_(2),GetParam_()",
                                "&CVQMapper::OperWindow,GetParam_(3),GetParam_()"})
        EXPECT_NE(menu.BoundTo(static_cast<int32_t>(GetHash(command) + key)), nullptr) << command;
    for (const char* entry : {"Up", "Down", "Left", "Right"})
        EXPECT_EQ(menu.Find(entry, VQW_KIND_MENU_ENTRY)->p2, 0) << entry;
}

TEST_F(MapperPanels, TheModelButtonsFollowTheListAndTheSelection) {
    const int32_t image = NewImage(4, 3, 16, [](int r, int i) { return float(r + i); });
    RecordingWidger panel = Build("RightMapi");
    for (const char* tip : {"Cut all models", "Copy models", "Paste models", "Save models",
                            "Sum selected models to Spectral Image"})
        EXPECT_TRUE(Disabled(panel.Find(tip))) << tip;
    EXPECT_FALSE(Disabled(panel.Find("Open models")));
    EXPECT_EQ(panel.Find("Remove loading"), nullptr);
    // One model: its row, and its box enables the sum one pass later.
    const int32_t model = NewImage(1, 1, 16, [](int, int i) { return float(i); }, false);
    Data()["Datas"][model]["Title"] = u"Band A";
    Data()["Depends"][image]["Model"][model] = model;
    Params()["NewSpIm"] = 1;
    panel = Build("RightMapi");
    EXPECT_FALSE(Disabled(panel.Find("Cut all models")));
    EXPECT_TRUE(Disabled(panel.Find("Sum selected models to Spectral Image")));
    bool titled = false;
    for (const auto& w : panel.widgets)
        titled |= w.kind == VQW_KIND_EDIT && w.a == 8 &&
                  std::u16string(w.node.GetWString().c_str()) == u"Band A";
    EXPECT_TRUE(titled);
    const RecordingWidger::Widget* remove = panel.Find("Remove loading");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->p1, VQI_MODEL_REMOVE);
    panel = Build("RightMapi");
    EXPECT_FALSE(Disabled(panel.Find("Sum selected models to Spectral Image")));
    EXPECT_FALSE(Disabled(panel.Find("Subtract selected models from Spectral Image")));
    // A colour chosen in the panel reaches the model and the model area.
    Params()["Colors"][0] = 0x00FF00;
    Build("RightMapi");
    EXPECT_EQ(Data()["Datas"][model]["Color"].Get(0), 0x00FF00);
    EXPECT_EQ(Data()["Areas"]["Model"]["Datas"][0]["Color"].Get(0), 0x00FF00);
    // "Normalize loadings" sets the model area's bit once per change.
    Params()["ModelMode"] = 0x2;
    Build("RightMapi");
    EXPECT_NE(Data()["Areas"]["Model"]["Style"].Get(0) & 0x20, 0);
    Params()["ModelMode"] = 0;
    Build("RightMapi");
    EXPECT_EQ(Data()["Areas"]["Model"]["Style"].Get(0) & 0x20, 0);
    // The CLS switch flips the mode bit and greys the panel.
    Run(Build("RightMapi").Find("Use CLS modeling"));
    EXPECT_NE(Params()["ModelMode"].Get(0) & 0x2000000, 0);
    panel = Build("RightMapi");
    EXPECT_EQ(panel.Find("Use CLS modeling")->image, "Free");
    EXPECT_TRUE(Disabled(panel.Find("Model", VQW_KIND_AREA)));
}

// The model area is prepared once as a model area and keeps its display
// bits on every pass; its "Add" button takes the data of "ActData1" while
// that data exists and models are not for a single spectrum; "Paste" needs
// models on the clipboard.
TEST_F(MapperPanels, TheModelAreaIsPreparedOnceAndItsButtonsFollowTheDataAndTheClipboard) {
    const int32_t image = NewImage(4, 3, 16, [](int r, int i) { return float(r + i); });
    const int32_t spectrum = NewImage(
        1, 1, 16, [](int, int i) { return float(i); }, false);
    const CVQVar area = Data()["Areas"]["Model"];
    RecordingWidger panel = Build("RightMapi");
    EXPECT_EQ(std::string(area["Type"].GetString().c_str()), "Model");
    EXPECT_EQ(area["Style"].Get(0), 0x2000F010);
    const int32_t model = static_cast<int32_t>(GetHash("Model"));
    EXPECT_EQ(area["Cursor"].Get(0), model);
    EXPECT_EQ(area["CursorTool"].Get(0), model);
    EXPECT_EQ(area["ActTool"].Get(0), model);
    EXPECT_EQ(Data()["Cursors"]["Model"]["ActIndex"].Get(0), -1);
    const RecordingWidger::Widget* shown = panel.Find("Model", VQW_KIND_AREA);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(SamePath(shown->node, area));
    EXPECT_EQ(shown->flags, 3u);
    EXPECT_TRUE(Disabled(panel.Find("Add spectrum as loading"))) << "no ActData1";

    // A style set elsewhere keeps its bits and gets the model bits back; the
    // prepared area's tools stay as they are.
    area["Style"] = 0x1;
    area["ActTool"] = 5;
    Data()["ActData1"] = spectrum;
    SetGuiState(0x4);
    panel = Build("RightMapi");
    EXPECT_EQ(area["Style"].Get(0), 0x20001001);
    EXPECT_EQ(area["ActTool"].Get(0), 5);
    const RecordingWidger::Widget* add = panel.Find("Add spectrum as loading");
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(Disabled(add));
    EXPECT_EQ(add->p1, spectrum);
    EXPECT_EQ(add->p2, 0);
    Params()["ModelMode"] = 0x10000;
    EXPECT_TRUE(Disabled(Build("RightMapi").Find("Add spectrum as loading"))) << "single spectrum";
    Params()["ModelMode"] = 0;

    EXPECT_TRUE(Disabled(Build("RightMapi").Find("Paste models")));
    Params()["CopyModel"][0] = image;
    EXPECT_FALSE(Disabled(Build("RightMapi").Find("Paste models")));
    EXPECT_FALSE(Disabled(Build("RightMapi").Find("Open models")));
}

TEST_F(MapperPanels, CreationAndExtraGraphsFollowTheTargetAndTheMethod) {
    RecordingWidger panel = Build("RightMapi");
    // No target: creation is greyed and the baseline binds to the module's parameters.
    EXPECT_TRUE(Disabled(panel.Find("Creation", VQW_KIND_FRAME)));
    EXPECT_TRUE(SamePath(panel.Find("Add baseline")->node, Params()["ModelMode"]));
    const int32_t image = NewImage(4, 3, 16, [](int r, int i) { return float(r + i); });
    Params()["ModelMode"] = 0x200 | 0x8000000;  // MCR
    panel = Build("RightMapi");
    EXPECT_TRUE(SamePath(panel.Find("Add baseline")->node, Params()["ModelMode"]));
    Params()["ModelMode"] = 0x200;
    panel = Build("RightMapi");
    EXPECT_TRUE(SamePath(panel.Find("Add baseline")->node, Data()["Datas"][image]["ModelMode"]));
    EXPECT_FALSE(Disabled(panel.Find("Creation", VQW_KIND_FRAME)));
    EXPECT_FALSE(Disabled(panel.Find("Iteration")));
    EXPECT_EQ(Params()["Iteration"][2].Get(0), 32);
    Params()["ModelMode"] = 0x500;  // HCA: one iteration, greyed
    panel = Build("RightMapi");
    EXPECT_TRUE(Disabled(panel.Find("Iteration")));
    EXPECT_EQ(Params()["Iteration"][5].Get(0), 1);
    EXPECT_TRUE(Disabled(panel.Find("Dendogramm", VQW_KIND_RADIO)));
    Data()["Datas"][image]["DendoTree"] = 1;
    EXPECT_FALSE(Disabled(Build("RightMapi").Find("Dendogramm", VQW_KIND_RADIO)));
    Params()["ModelCount"] = 0;
    EXPECT_TRUE(Disabled(Build("RightMapi").Find("Create new loadings")));
}

// A single spectrum as the target greys what needs a map; the scatter
// choices list the target's models only while "Scatter" is the extra graph.
TEST_F(MapperPanels, ScatterChoicesListTheModelsOnlyForTheScatterGraph) {
    const int32_t spectrum = NewImage(1, 1, 16, [](int, int i) { return float(i); }, false);
    Data()["Datas"][spectrum]["Matrix"]["Axis"][3].Remove(1);
    Data()["Datas"][spectrum]["Matrix"]["Axis"][2].Remove(1);
    Data()["ActData1"] = spectrum;
    Params()["ModelMode"] = 0x10000;  // the models of the spectrum
    RecordingWidger panel = Build("RightMapi");
    EXPECT_TRUE(Disabled(panel.Find("Creation", VQW_KIND_FRAME)));
    EXPECT_TRUE(Disabled(panel.Find("Show error map", VQW_KIND_CHECK)));
    EXPECT_TRUE(Disabled(panel.Find("Extra graphs", VQW_KIND_FRAME)));

    const int32_t image = NewImage(4, 3, 16, [](int r, int i) { return float(r + i); });
    for (const char16_t* title : {u"Band A", u"Band B"}) {
        const int32_t model = NewImage(1, 1, 16, [](int, int i) { return float(i); }, false);
        Data()["Datas"][model]["Title"] = title;
        Data()["Depends"][image]["Model"][model] = model;
    }
    const auto entries = [](const RecordingWidger& built) {
        std::vector<std::string> texts;
        for (const auto* w : built.Of(VQW_KIND_MENU_ENTRY))
            if (w->text.rfind("Band", 0) == 0) texts.push_back(w->text);
        return texts;
    };
    const auto choices = [](const RecordingWidger& built, const CVQVar& shown) {
        std::vector<const RecordingWidger::Widget*> found;
        for (const auto* w : built.Of(VQW_KIND_COMBO))
            if (w->hasNode && SamePath(w->node, shown)) found.push_back(w);
        return found;
    };
    struct Case {
        int32_t graph;
        bool listed;
    } cases[] = {{0x100000, true}, {0x200000, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.graph);
        Params()["ModelMode"] = c.graph;
        panel = Build("RightMapi");
        EXPECT_FALSE(Disabled(panel.Find("Extra graphs", VQW_KIND_FRAME)));
        for (int32_t j = 0; j < 2; ++j) {
            const auto combo = choices(panel, Params()["ClassShow"][j]);
            ASSERT_EQ(combo.size(), 1u) << j;
            EXPECT_EQ(Disabled(combo[0]), !c.listed) << j;
            EXPECT_EQ(Params()["ClassShow"][j].Get(-1), j);
        }
        const std::vector<std::string> listed = {"Band A", "Band B", "Band A", "Band B"};
        EXPECT_EQ(entries(panel), c.listed ? listed : std::vector<std::string>{});
    }
}

TEST_F(MapperPanels, TheCharacterisationRowsFollowTheChannelsAndTheSelection) {
    NewImage(4, 3, 16, [](int r, int i) { return float(r + i); });
    SetGuiState(0x8);
    Params()["Mode"] = 2;  // red switched off
    RecordingWidger panel = Build("RightMapi");
    int32_t combos = 0, greyed = 0;
    for (const auto& w : panel.widgets)
        if (w.kind == VQW_KIND_COMBO && w.a == -1 && w.node.m_nCount &&
            w.node.m_aKeys[w.node.m_nCount - 2] == static_cast<int32_t>(GetHash("MapType")))
            ++combos, greyed += Disabled(&w);
    EXPECT_EQ(combos, 3);
    EXPECT_EQ(greyed, 1);
    EXPECT_TRUE(Disabled(panel.Find("Hide spectra at cursor position")));
    EXPECT_TRUE(Disabled(panel.Find("Hide spectra")));
    EXPECT_TRUE(Disabled(panel.Find("Restore hidden spectra")));
    EXPECT_EQ(panel.Find("Dominant"), nullptr);
    // A registered map kind extends every channel's list.
    Config()["Common"]["Temp"][0xECE9DC39u][77]["Name"] = "Dominant";
    panel = Build("RightMapi");
    int32_t dominant = 0;
    for (const auto& w : panel.widgets) dominant += w.text == "Dominant";
    EXPECT_EQ(dominant, 3);
}

// The hide row follows the cursor's last selection (none, a point, a
// region); with data-specific parameters the channel rows bind to the map the
// "Map" cursor names; a switched-off channel greys its row but its own box;
// restoring needs a mask beside the image's values.
TEST_F(MapperPanels, TheCharacterisationRowsBindToTheirNodesAndFollowTheCursorSelection) {
    const int32_t image = NewImage(4, 3, 16, [](int r, int i) { return float(r + i); });
    CVQMapper mapper;
    mapper.Attach(&root, static_cast<int32_t>(GetHash("VQMapping")));
    auto build = [&] {
        RecordingWidger widger;
        CVQMapper::BuildMappingPanel(&mapper, reinterpret_cast<intptr_t>(&widger), 0, gui);
        EXPECT_TRUE(widger.Balanced());
        return widger;
    };
    auto count = [](const RecordingWidger& w, int32_t kind, const char* text) {
        int32_t n = 0;
        for (const auto& x : w.widgets) n += x.kind == kind && x.text == text;
        return n;
    };
    auto select = [&](double x1, double y1, double x2, double y2, int32_t type) {
        int32_t probe = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &probe, 0, nullptr, nullptr, nullptr);
        ASSERT_EQ(mapper.MakeCursorSpectrum(Data()["Datas"][image], Data()["Datas"][probe], x1, y1,
                                            x2, y2, type, 0, false,
                                            Data()["Cursors"]["Probe"]["Values"][15]["Points"],
                                            gui),
                  0);
    };

    // A point: the label and the button are usable, no region choice.
    select(1, 1, 1, 1, 0);
    RecordingWidger panel = build();
    ASSERT_NE(panel.Find("Hide spectra at cursor position"), nullptr);
    EXPECT_FALSE(Disabled(panel.Find("Hide spectra at cursor position")));
    EXPECT_FALSE(Disabled(panel.Find("Hide spectra")));
    EXPECT_EQ(count(panel, VQW_KIND_RADIO, "Hide spectra inside cursor region"), 0);
    // A rectangle: the pop-up button names the side, its pane offers both.
    select(0, 0, 2, 1, 1);
    for (int32_t outside : {0, 1}) {
        mapper.Locals(gui)["Hide"] = outside;
        panel = build();
        EXPECT_EQ(panel.Find("Hide spectra at cursor position"), nullptr);
        EXPECT_EQ(count(panel, VQW_KIND_LINK, outside ? "Hide spectra outside cursor region"
                                                      : "Hide spectra inside cursor region"),
                  1);
        EXPECT_EQ(count(panel, VQW_KIND_RADIO, "Hide spectra inside cursor region"), 1);
        EXPECT_EQ(count(panel, VQW_KIND_RADIO, "Hide spectra outside cursor region"), 1);
        EXPECT_FALSE(Disabled(panel.Find("Hide spectra")));
    }

    // Data-specific parameters: the rows bind to the map the cursor names.
    const int32_t map = NewImage(1, 1, 16, [](int, int i) { return float(i); }, false);
    Data()["Cursors"]["Map"]["DataID"] = map;
    Params()["Mode"] = 0x10000000;
    Data()["Datas"][map]["MapMode"] = 2 << 3;  // green switched off
    panel = build();
    const CVQVar own = Data()["Datas"][map];
    // The widgets bound below the map's own nodes, in declaration order.
    auto under = [](const CVQVar& node, const CVQVar& base) {
        return node.m_nCount >= base.m_nCount &&
               std::equal(base.m_aKeys, base.m_aKeys + base.m_nCount, node.m_aKeys);
    };
    std::vector<const RecordingWidger::Widget*> combos, edits, checks;
    for (const auto& w : panel.widgets) {
        if (!w.hasNode || !under(w.node, own)) continue;
        if (w.kind == VQW_KIND_COMBO) combos.push_back(&w);
        if (w.kind == VQW_KIND_EDIT) edits.push_back(&w);
        if (w.kind == VQW_KIND_CHECK && w.text.empty()) checks.push_back(&w);
    }
    ASSERT_EQ(combos.size(), 3u);
    ASSERT_EQ(edits.size(), 6u);
    ASSERT_EQ(checks.size(), 6u);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(SamePath(combos[i]->node, own["MapType"][i]));
        EXPECT_TRUE(SamePath(edits[2 * i]->node, own["Cursor"]["Map"]["Values"][i]["Spectr"][0]));
        EXPECT_TRUE(
            SamePath(edits[2 * i + 1]->node, own["Cursor"]["Map"]["Values"][i]["Spectr"][1]));
        EXPECT_TRUE(SamePath(checks[2 * i]->node, own["MapMode"]));
        EXPECT_EQ(checks[2 * i]->a, 1 << (3 * i));
        const bool off = i == 1;
        EXPECT_EQ(Disabled(combos[i]), off);
        EXPECT_EQ(Disabled(edits[2 * i]), off);
        EXPECT_EQ(Disabled(checks[2 * i]), off);
        EXPECT_FALSE(Disabled(checks[2 * i + 1]));  // the channel's switch stays usable
    }

    // Restoring is offered once the image has a mask.
    EXPECT_TRUE(Disabled(panel.Find("Restore hidden spectra")));
    {
        BlockAccess mask(Data()["Datas"][image]["Matrix"]["Axis"][0]["Mask"], VQT_NEW_BLOCK,
                         VQ_BYTES, 2);
    }
    EXPECT_FALSE(Disabled(build().Find("Restore hidden spectra")));
}

// The section's header greys without a spectral image; the channel grid has
// its heading row and per channel a colour sample in its own colour, the type
// list, the range edits as doubles and the two boxes; the options follow their
// bits; only the hide and restore buttons carry commands.
TEST_F(MapperPanels, TheCharacterisationSectionDeclaresItsGridOptionsAndCommands) {
    const uint32_t key = GetHash("VQMapping");
    const auto at = [](const RecordingWidger& w, const RecordingWidger::Widget* x) {
        return static_cast<size_t>(x - w.widgets.data());
    };
    const auto gridWithKey = [&](const RecordingWidger& w, int32_t row) -> size_t {
        for (size_t i = 0; i < w.widgets.size(); ++i)
            if (w.widgets[i].kind == VQW_KIND_GRID &&
                w.widgets[i].layout == static_cast<int32_t>(key + static_cast<uint32_t>(row)))
                return i;
        return w.widgets.size();
    };
    const auto property = [](const RecordingWidger& w, size_t after, int32_t code) {
        for (const auto& p : w.properties)
            if (p.after == after && p.code == code) return std::pair{p.a, p.b};
        return std::pair{-1.0, -1.0};
    };
    for (const int32_t state : {0, 0x8}) {
        SetGuiState(state);
        const RecordingWidger panel = Build("RightMapi");
        const auto* frame = panel.Find("Map characterization", VQW_KIND_FRAME);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(Disabled(frame), state == 0) << "greyed without a spectral image";
    }
    Params()["Mode"] = 2 << 3;  // green switched off
    RecordingWidger panel = Build("RightMapi");
    const size_t grid = gridWithKey(panel, 4460);
    ASSERT_LT(grid + 8, panel.widgets.size());
    EXPECT_EQ(panel.widgets[grid].a, 6);
    EXPECT_EQ(panel.widgets[grid].flags, 0u);
    std::vector<std::string> heading;
    for (size_t i = grid + 2; i < grid + 8; ++i) {
        EXPECT_EQ(panel.widgets[i].kind, VQW_KIND_SMALL_LABEL);
        heading.push_back(panel.widgets[i].text);
    }
    EXPECT_EQ(heading, (std::vector<std::string>{"", "Type", "From", "To", "Base", ""}));
    size_t w = grid + 8;
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const uint32_t off = i == 1 ? 0x100 : 0;
        const auto& sample = panel.widgets[w];
        ASSERT_EQ(sample.kind, VQW_KIND_FRAMED_LABEL);
        EXPECT_EQ(sample.options, 1u);
        EXPECT_EQ(sample.flags, off | 0x8000000);
        EXPECT_EQ(property(panel, w + 1, VQWP_SIZE).first, 2.0);
        EXPECT_EQ(property(panel, w + 1, VQWP_COLOURS),
                  (std::pair{0.0, static_cast<double>(0xFFu << (8 * i))}));
        const auto& type = panel.widgets[w + 1];
        ASSERT_EQ(type.kind, VQW_KIND_COMBO);
        EXPECT_EQ(type.flags, off | 0x8000000);
        EXPECT_EQ(property(panel, w + 2, VQWP_SIZE).first, 10.0);
        std::vector<std::string> kinds;
        for (w += 3; panel.widgets[w].kind == VQW_KIND_LABEL; ++w)
            kinds.push_back(panel.widgets[w].text);
        EXPECT_EQ(kinds, (std::vector<std::string>{"Height", "Area", "Position", "Width", "Mean"}));
        ++w;  // the list's close
        for (int32_t end = 0; end < 2; ++end, ++w) {
            ASSERT_EQ(panel.widgets[w].kind, VQW_KIND_EDIT);
            EXPECT_EQ(panel.widgets[w].a, 5) << "a double";
            EXPECT_EQ(panel.widgets[w].flags, off | 0x8000001);
            EXPECT_EQ(property(panel, w + 1, VQWP_SIZE).first, 5.0);
        }
        ASSERT_EQ(panel.widgets[w].kind, VQW_KIND_CHECK);
        EXPECT_EQ(panel.widgets[w].flags, off | 0x400800);
        ASSERT_EQ(panel.widgets[w + 1].kind, VQW_KIND_CHECK);
        EXPECT_EQ(panel.widgets[w + 1].a, ~(2 << (3 * i))) << "checked while the channel is on";
        EXPECT_EQ(panel.widgets[w + 1].flags, 0x800u);
        w += 2;
    }
    EXPECT_EQ(panel.widgets[w].kind, VQW_KIND_CLOSE_GROUP);

    const auto* options = panel.Find("Options", VQW_KIND_SEPARATOR);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->flags, 1u);
    for (const auto& [text, mask] : {std::pair<const char*, int32_t>{"Disable negative intensities",
                                                                     0x20000000},
                                     {"Green/Blue ratio map", 0x400}}) {
        const auto* box = panel.Find(text, VQW_KIND_CHECK);
        ASSERT_NE(box, nullptr) << text;
        EXPECT_EQ(box->a, mask) << text;
        EXPECT_EQ(box->flags, 0x800u) << text;
        EXPECT_TRUE(SamePath(box->node, Params()["Mode"])) << text;
    }
    const auto own = [&](const RecordingWidger& p) {
        return p.Find("Use data specific parameters", VQW_KIND_CHECK);
    };
    ASSERT_NE(own(panel), nullptr);
    EXPECT_EQ(own(panel)->a, 0x10000000);
    EXPECT_FALSE(Disabled(own(panel)));
    CVQMapper locals;
    locals.Locals(gui)["Temp"]["PartMode"] = 1;  // a current-data root
    EXPECT_TRUE(Disabled(own(Build("RightMapi"))));
    locals.Locals(gui)["Temp"]["PartMode"] = 0;

    // The hide and restore row: the two buttons and their commands.
    const size_t hideRow = gridWithKey(panel, 4498);
    ASSERT_LT(hideRow, panel.widgets.size());
    EXPECT_EQ(panel.widgets[hideRow].flags, 0x40000001u);
    EXPECT_EQ(panel.widgets[hideRow].a, 100);
    const size_t restoreRow = gridWithKey(panel, 4519);
    ASSERT_LT(restoreRow + 2, panel.widgets.size());
    EXPECT_EQ(panel.widgets[restoreRow].a, 1);
    EXPECT_EQ(panel.widgets[restoreRow + 1].kind, VQW_KIND_OPEN_GROUP);
    EXPECT_EQ(panel.widgets[restoreRow + 2].kind, VQW_KIND_CLOSE_GROUP) << "an empty row";
    for (const auto& [tip, image, p2] :
         {std::tuple<const char*, const char*, int32_t>{"Hide spectra", "Run", 0},
          {"Restore hidden spectra", "Init", 2}}) {
        SCOPED_TRACE(tip);
        const auto* button = panel.Find(tip, VQW_KIND_IMAGE);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->image, image);
        EXPECT_EQ(button->flags & ~0x100u, 0x80000u | 0x2000000 | 0x800 | 0x30);
        EXPECT_NE(button->method, nullptr);
        EXPECT_EQ(button->p1, VQI_MAPPER_MASK);
        EXPECT_EQ(button->p2, p2);
        const std::string command = "&CVQMapper::Oper,GetParam_(VQI_MAPPER_MASK),GetParam_(" +
                                    std::to_string(p2) + ")";
        EXPECT_EQ(button->key, static_cast<int32_t>(GetHash(command.c_str()) + key));
        EXPECT_EQ(property(panel, at(panel, button), VQWP_NEXT_OPTION_WORDS).first, 0x10000);
    }
    // Every other bound widget of the section only stores into its node.
    const size_t end = static_cast<size_t>(panel.Find("Restore hidden spectra") -
                                           panel.widgets.data());
    for (size_t i = grid; i < end; ++i) {
        const auto& x = panel.widgets[i];
        if (x.bound && x.tip != "Hide spectra") {
            EXPECT_EQ(x.method, nullptr) << x.kind << " " << x.text;
        }
    }
}

TEST_F(MapperPanels, MovedPanelsAppearOnlyAtTheirOwnPlaces) {
    RecordingWidger panel = Build("RightMapi");
    EXPECT_NE(panel.Find("Peak Fit", VQW_KIND_FRAME), nullptr);
    EXPECT_NE(panel.Find("Map display options", VQW_KIND_FRAME), nullptr);
    EXPECT_NE(panel.Find("Create spectral profile", VQW_KIND_FRAME), nullptr);
    EXPECT_TRUE(Build("RightTreat").widgets.empty());
    EXPECT_TRUE(Build("DispTag").widgets.empty());
    Config()["Setup"]["Custom"]["Skin"] = 2;
    Config()["Setup"]["Custom"]["SkinMode"][2] = 0x200000;
    panel = Build("RightMapi");
    EXPECT_EQ(panel.Find("Peak Fit", VQW_KIND_FRAME), nullptr);
    EXPECT_EQ(panel.Find("Map display options", VQW_KIND_FRAME), nullptr);
    EXPECT_EQ(panel.Find("Create spectral profile", VQW_KIND_FRAME), nullptr);
    EXPECT_NE(Build("RightTreat").Find("Create spectral profile", VQW_KIND_FRAME), nullptr);
    EXPECT_NE(Build("DispTag").Find("Map display options", VQW_KIND_FRAME), nullptr);
}

TEST_F(MapperPanels, TheProfileButtonsFollowTheImageAndTheCursor) {
    RecordingWidger panel = Build("RightMapi");
    SetGuiState(0x10);
    panel = Build("RightMapi");
    EXPECT_TRUE(Disabled(panel.Find("Add spectrum")));
    Params()["GenerMode"] = 1;
    panel = Build("RightMapi");
    EXPECT_FALSE(Disabled(panel.Find("Add spectrum")));
    EXPECT_TRUE(Disabled(panel.Find("Insert spectrum")));
    // A map as the active image: adding is refused until "New profile".
    Params()["GenerMode"] = 0;
    NewImage(4, 3, 16, [](int r, int i) { return float(r + i); });
    EXPECT_TRUE(Disabled(Build("RightMapi").Find("Add spectrum")));
    EXPECT_TRUE(Disabled(Build("RightMapi").Find("Convert data to spectral image")));
    // On a profile the probe's active element chooses which delete is offered.
    NewImage(3, 1, 16, [](int r, int i) { return float(r + i); });
    for (int32_t index : {0, 1}) {
        Data()["Cursors"]["Probe"]["ActIndex"] = index;
        panel = Build("RightMapi");
        EXPECT_NE(Disabled(panel.Find("Delete spectrum")), Disabled(panel.Find("Delete all")));
        EXPECT_EQ(Disabled(panel.Find("Delete spectrum")), index != 0);
    }
}

// The title of a new profile is offered only with "New profile" checked;
// adding to a profile needs no new one; converting needs data that is
// neither a single spectrum nor a spectral image already.
TEST_F(MapperPanels, TheProfileTitleAndConversionFollowTheModeAndTheActiveData) {
    const int32_t profile = NewImage(3, 1, 16, [](int r, int i) { return float(r + i); });
    SetGuiState(0x10);  // the active data is a single spectrum
    for (int32_t gener : {0, 1}) {
        Params()["GenerMode"] = gener;
        const RecordingWidger panel = Build("RightMapi");
        EXPECT_EQ(Disabled(panel.Find("New profile")), gener == 0) << gener;
        EXPECT_FALSE(Disabled(panel.Find("Add all"))) << gener;  // a profile is open
        EXPECT_EQ(Disabled(panel.Find("Insert all")), gener == 1) << gener;
        EXPECT_TRUE(Disabled(panel.Find("Convert data to spectral image"))) << gener;
    }
    EXPECT_EQ(std::u16string(Params()["Title"].GetWString().c_str()), u"A");
    SetGuiState(0);
    EXPECT_TRUE(Disabled(Build("RightMapi").Find("Add spectrum")));  // nothing single to add
    Data()["ActData"] = profile;
    EXPECT_TRUE(Disabled(Build("RightMapi").Find("Convert data to spectral image")));
    Data()["Datas"][profile]["Type"] = "Image";  // no spectral image any more
    EXPECT_FALSE(Disabled(Build("RightMapi").Find("Convert data to spectral image")));
}

TEST_F(MapperPanels, ThePeakTableShowsOneBoxPerParameter) {
    const int32_t image = NewImage(4, 3, 16, [](int r, int i) { return float(r + i); });
    const CVQVar table = Data()["Datas"][image]["Peaks"]["Table"];
    RecordingWidger panel = Build("RightMapi");
    int32_t edits = 0;
    for (const auto& w : panel.widgets) edits += w.kind == VQW_KIND_EDIT && w.flags == 0x8000000;
    EXPECT_EQ(edits, 0);
    table[0]["p"] = 1200.0;
    table[0]["Formula"] = "a*exp(-((x-p)/width)^2)";
    table[1]["p"] = 1400.0;
    table[1]["Formula"] = "a*exp(-((x-p)/width)^2)";
    panel = Build("RightMapi");
    edits = 0;
    for (const auto& w : panel.widgets) edits += w.kind == VQW_KIND_EDIT && w.flags == 0x8000000;
    EXPECT_EQ(edits, 2);
    // Each box marks its parameter for a map (bit 0x2), never fixes it in the fit (bit 0x1);
    // names are cut to three characters.
    for (int32_t r = 0; r < 2; ++r)
        for (const char* name : {"a", "p", "wid"}) {
            const RecordingWidger::Widget* box = nullptr;
            for (const auto& w : panel.widgets)
                if (w.kind == VQW_KIND_CHECK && SamePath(w.node, table[r]["Mode"][name])) box = &w;
            ASSERT_NE(box, nullptr) << r << name;
            EXPECT_EQ(box->a, 2) << r << name;
            EXPECT_EQ(box->flags, 0x400800u);
        }
}

}  // namespace

namespace {

class MapperProfiles : public MapperPanels {
protected:
    // A single spectrum over axis values 100 + step * i.
    int32_t NewSpectrum(const std::vector<float>& values, float step = 1.0f) {
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = Data()["Datas"][id];
        data["Type"] = "Spectrum";
        BlockAccess x(data["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                      static_cast<int32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i) x.floats()[i] = 100.0f + step * float(i);
        BlockAccess v(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                      static_cast<int32_t>(values.size()));
        std::copy(values.begin(), values.end(), v.floats());
        return id;
    }
    int32_t Button(const char* caption) {
        SetGuiState(0x10);
        return Run(Build("RightMapi").Find(caption, VQW_KIND_BUTTON));
    }
    // The profile the module made: shown in the spectral image window.
    CVQVar Profile() const {
        const CVQVar list = Data()["Areas"]["SpIm"]["Datas"];
        return Data()["Datas"][list.GetSize() ? list[0]["ID"].Get(-1) : -1];
    }
    std::vector<float> Positions() const {
        return Floats(Profile()["Matrix"]["Axis"][2]["Values"]);
    }
    std::vector<float> Rows() const { return Floats(Profile()["Matrix"]["Axis"][0]["Values"]); }
};

TEST_F(MapperProfiles, SpectraAreAddedInsertedAndDeleted) {
    Build("MainTabMaps");
    Data()["ActData"] = NewSpectrum({1, 2, 3, 4});
    Params()["GenerMode"] = 1;  // "New profile"
    Params()["Title"] = u"Line";
    ASSERT_EQ(Button("Add spectrum"), 0);
    EXPECT_EQ(Params()["GenerMode"].Get(-1) & 1, 0);
    EXPECT_EQ(Positions(), std::vector<float>{1.0f});
    Data()["ActDataType"]["SpIm"] = Profile().GetID();
    EXPECT_EQ(Profile()["Title"].GetWString().c_str(), std::u16string(u"Line"));
    EXPECT_EQ(Profile()["Type"].GetString().c_str(), std::string("SpIm"));
    EXPECT_EQ(Profile()["Tables"]["History"].GetSize(), 1);
    // A source on another axis is resampled onto the profile's.
    Data()["ActData"] = NewSpectrum({10, 30}, 3.0f);
    ASSERT_EQ(Button("Add spectrum"), 0);
    EXPECT_EQ(Positions(), (std::vector<float>{1.0f, 2.0f}));
    const std::vector<float> rows = Rows();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_NEAR(rows[4], 10.0f, 1e-5);
    EXPECT_NEAR(rows[5], 10.0f + 20.0f / 3.0f, 1e-4);
    // Inserting at the first place moves every spectrum down.
    Data()["ActData"] = NewSpectrum({7, 7, 7, 7});
    ASSERT_EQ(Button("Insert spectrum"), 0);
    EXPECT_EQ(Rows()[0], 7.0f);
    EXPECT_EQ(Rows()[4], 1.0f);
    EXPECT_EQ(Positions(), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    // Deleting the spectrum under the cursor; the last one is never deleted.
    Data()["Cursors"]["Probe"]["ActIndex"] = 0;
    ASSERT_EQ(Button("Delete spectrum"), 0);
    EXPECT_EQ(Rows().size(), 8u);
    EXPECT_EQ(Rows()[0], 1.0f);
    ASSERT_EQ(Button("Delete spectrum"), 0);
    EXPECT_EQ(Rows().size(), 4u);
    EXPECT_EQ(Positions(), std::vector<float>{1.0f});
    SetGuiState(0x10);
    // The panel greys it on a one-spectrum profile (not a map): run it directly.
    const RecordingWidger panel = Build("RightMapi");
    const RecordingWidger::Widget* del = panel.Find("Delete spectrum", VQW_KIND_BUTTON);
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->method(del->object, VQI_SPIM_DEL, 0, gui), E_FAIL);
    EXPECT_EQ(Rows().size(), 4u);
    // "Delete all" over a range that covers no position refuses.
    EXPECT_EQ(del->method(del->object, VQI_SPIM_DEL_ALL, 0, gui), E_FAIL);
}

TEST_F(MapperProfiles, KeptPositionsAreExtrapolatedAndMapsAreRefused) {
    Build("MainTabMaps");
    Data()["ActData"] = NewSpectrum({1, 2});
    Params()["GenerMode"] = 1 | 2;  // new profile, positions kept
    ASSERT_EQ(Button("Add spectrum"), 0);
    Data()["ActDataType"]["SpIm"] = Profile().GetID();
    ASSERT_EQ(Button("Add spectrum"), 0);
    {
        BlockAccess p(Profile()["Matrix"]["Axis"][2]["Values"], VQT_EDIT_BLOCK);
        p.floats()[0] = 10.0f, p.floats()[1] = 15.0f;
    }
    ASSERT_EQ(Button("Add spectrum"), 0);
    EXPECT_EQ(Positions(), (std::vector<float>{10.0f, 15.0f, 20.0f}));
    // A map is no source, and a map is no profile to add to.
    const int32_t map = NewImage(3, 2, 2, [](int r, int i) { return float(r + i); }, false);
    Data()["ActData"] = map;
    const RecordingWidger panel = Build("RightMapi");
    const RecordingWidger::Widget* add = panel.Find("Add spectrum", VQW_KIND_BUTTON);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->method(add->object, VQI_SPIM_ADD, 0, gui), E_FAIL);
    Data()["ActData"] = NewSpectrum({1, 2});
    Data()["ActDataType"]["SpIm"] = NewImage(3, 2, 2, [](int r, int i) { return float(r + i); });
    EXPECT_EQ(add->method(add->object, VQI_SPIM_ADD, 0, gui), E_FAIL);
    // Converting a map gives a spectral image copy; a spectral image stays as it is.
    const int32_t before = Data()["Datas"].GetSize();
    Data()["Datas"][map]["Type"] = "Map";
    Data()["ActData"] = map;
    EXPECT_EQ(add->method(add->object, VQI_SPIM_CONVERT, 0, gui), 0);
    EXPECT_EQ(Data()["Datas"].GetSize(), before + 1);
    Data()["Datas"][map]["Type"] = "SpIm";
    EXPECT_EQ(add->method(add->object, VQI_SPIM_CONVERT, 0, gui), 0);
    EXPECT_EQ(Data()["Datas"].GetSize(), before + 1);
}

TEST_F(MapperProfiles, TheRunRequestStartsAProfileAndHandsItsIdBack) {
    const int32_t spectrum = NewSpectrum({5, 6, 7});
    int32_t id = 0;
    CVQParList params("Mode", CVQPar(2), "SpImID", CVQPar::ByPointer(VQ_INT, &id), "SpectrumID",
                      CVQPar(spectrum), "Index", CVQPar(9), "FlagBackup", CVQPar(1));
    ASSERT_EQ(root.CallModule("VQMapping", "Run", &params, gui, 0), 0);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Floats(Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{5, 6, 7}));
    CVQParList append("Mode", CVQPar(0), "SpImID", CVQPar::ByPointer(VQ_INT, &id), "SpectrumID",
                      CVQPar(spectrum));
    ASSERT_EQ(root.CallModule("VQMapping", "Run", &append, gui, 0), 0);
    EXPECT_EQ(Floats(Data()["Datas"][id]["Matrix"]["Axis"][2]["Values"]),
              (std::vector<float>{1, 2}));

    // Every later request adds its spectrum too: none takes out the one
    // added before it.
    const int32_t ones = NewSpectrum({1, 1, 1}), twos = NewSpectrum({2, 2, 2});
    CVQParList third("Mode", CVQPar(0), "SpImID", CVQPar::ByPointer(VQ_INT, &id), "SpectrumID",
                     CVQPar(ones));
    ASSERT_EQ(root.CallModule("VQMapping", "Run", &third, gui, 0), 0);
    CVQParList insert("Mode", CVQPar(1), "SpImID", CVQPar::ByPointer(VQ_INT, &id), "SpectrumID",
                      CVQPar(twos), "Index", CVQPar(1));
    ASSERT_EQ(root.CallModule("VQMapping", "Run", &insert, gui, 0), 0);
    EXPECT_EQ(Floats(Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{5, 6, 7, 2, 2, 2, 5, 6, 7, 1, 1, 1}));
    EXPECT_EQ(Floats(Data()["Datas"][id]["Matrix"]["Axis"][2]["Values"]),
              (std::vector<float>{1, 2, 3, 4}));
}

// A profile whose intensities or positions are not floats (a converted
// camera image keeps its bytes) is refused as it stands; a stop during an
// announced insert puts the profile back as it was.
TEST_F(MapperProfiles, AddsToAProfileOfAnotherKindOrStoppedChangeNothing) {
    const int32_t spectrum = NewSpectrum({5, 6, 7});
    const auto request = [&](int32_t& id, int32_t mode, int32_t flags) {
        CVQParList params("Mode", CVQPar(mode), "SpImID", CVQPar::ByPointer(VQ_INT, &id),
                          "SpectrumID", CVQPar(spectrum), "Index", CVQPar(0), "FlagBackup",
                          CVQPar(flags));
        return root.CallModule("VQMapping", "Run", &params, gui, 0);
    };
    struct Case {
        const char* what;
        int32_t node;  // axis whose values change kind
        int32_t kind;
    } cases[] = {{"byte intensities", 0, VQ_GRAY}, {"integer positions", 2, VQ_INT}};
    for (const Case& c : cases) {
        int32_t id = 0;
        ASSERT_EQ(request(id, 2, 0), 0) << c.what;
        ASSERT_EQ(request(id, 0, 1), 0) << c.what;
        const CVQVar values = Data()["Datas"][id]["Matrix"]["Axis"][c.node]["Values"];
        const int32_t count = BlockSize(values);
        {
            BlockAccess other(values, VQT_NEW_BLOCK, c.kind, count);
            std::memset(other.data(), 1, static_cast<size_t>(other.count()) *
                                             (c.kind == VQ_GRAY ? 1 : sizeof(int32_t)));
        }
        EXPECT_EQ(request(id, 0, 1), E_FAIL) << c.what;
        // Deleting from it is refused as well.
        Build("MainTabMaps");
        Data()["ActDataType"]["SpIm"] = id;
        Data()["Cursors"]["Probe"]["ActIndex"] = 0;
        EXPECT_EQ(Button("Delete spectrum"), E_FAIL) << c.what;
        BlockAccess after(values, VQT_GET_BLOCK);
        EXPECT_EQ(after.kind(), c.kind) << c.what;
        EXPECT_EQ(after.count(), count) << c.what;
    }

    int32_t id = 0;
    ASSERT_EQ(request(id, 2, 0), 0);
    ASSERT_EQ(request(id, 0, 1), 0);
    const CVQVar profile = Data()["Datas"][id];
    const std::vector<float> rows = Floats(profile["Matrix"]["Axis"][0]["Values"]);
    std::atomic<uint32_t> stop{1};
    gui->m_pStopWord = &stop;
    EXPECT_EQ(request(id, 1, 1), E_FAIL);
    gui->m_pStopWord = nullptr;
    EXPECT_EQ(Floats(profile["Matrix"]["Axis"][0]["Values"]), rows);
    EXPECT_EQ(Floats(profile["Matrix"]["Axis"][2]["Values"]), (std::vector<float>{1, 2}));
}

// An add or a delete the operation observer refuses answers E_FAIL and
// leaves the profile as it was; each is announced under its own title.
TEST_F(MapperProfiles, AnAddOrDeleteTheObserverRefusesChangesNothing) {
    const int32_t spectrum = NewSpectrum({5, 6, 7});
    int32_t id = 0;
    const auto request = [&](int32_t mode, int32_t flags) {
        CVQParList params("Mode", CVQPar(mode), "SpImID", CVQPar::ByPointer(VQ_INT, &id),
                          "SpectrumID", CVQPar(spectrum), "Index", CVQPar(0), "FlagBackup",
                          CVQPar(flags));
        return root.CallModule("VQMapping", "Run", &params, gui, 0);
    };
    ASSERT_EQ(request(2, 0), 0);
    ASSERT_EQ(request(0, 1), 0);
    const CVQVar profile = Data()["Datas"][id];
    const std::vector<float> rows = Floats(profile["Matrix"]["Axis"][0]["Values"]);
    const std::vector<float> positions = Floats(profile["Matrix"]["Axis"][2]["Values"]);

    std::vector<std::string> refused;
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked,
                          [&](VQGeneralCall& c, int32_t& r) {
                              if (c.i1 == 32 && c.p1 && c.p3 && c.p4 &&
                                  std::string(static_cast<char*>(c.p4)) == "Start") {
                                  refused.emplace_back(static_cast<char*>(c.p3));
                                  *static_cast<int32_t*>(c.p1) = -1;
                              }
                              r = 0;
                              return true;
                          });
    EXPECT_EQ(request(0, 1), E_FAIL);
    EXPECT_EQ(request(1, 3), E_FAIL);
    Build("MainTabMaps");
    Data()["ActDataType"]["SpIm"] = id;
    Data()["Cursors"]["Probe"]["ActIndex"] = 0;
    EXPECT_EQ(Button("Delete spectrum"), E_FAIL);
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    EXPECT_EQ(refused, (std::vector<std::string>{"Spectral Profile:Add Spectrum",
                                                 "Spectral Profile:Add Spectrum",
                                                 "Spectral Profile:Delete Spectrum"}));
    EXPECT_EQ(Floats(profile["Matrix"]["Axis"][0]["Values"]), rows);
    EXPECT_EQ(Floats(profile["Matrix"]["Axis"][2]["Values"]), positions);
}

// Every row that moves, from the new spectrum's place to the new last row,
// is reported to the progress line and the pane timer with the row count; a
// stop during an announced append also puts the profile back.
TEST_F(MapperProfiles, TheRowsThatMoveAreReportedAndAStoppedAppendChangesNothing) {
    const int32_t spectrum = NewSpectrum({5, 6, 7});
    const auto request = [&](int32_t& id, int32_t mode, int32_t index, int32_t flags) {
        CVQParList params("Mode", CVQPar(mode), "SpImID", CVQPar::ByPointer(VQ_INT, &id),
                          "SpectrumID", CVQPar(spectrum), "Index", CVQPar(index), "FlagBackup",
                          CVQPar(flags));
        return root.CallModule("VQMapping", "Run", &params, gui, 0);
    };
    int32_t id = 0;
    ASSERT_EQ(request(id, 2, 0, 0), 0);
    ASSERT_EQ(request(id, 0, 0, 1), 0);
    ASSERT_EQ(request(id, 0, 0, 1), 0);
    std::vector<std::tuple<int32_t, int32_t, int32_t>> reports;
    for (const int32_t code : {VQR_PROGRESS, VQR_PANE_TIMER}) {
        root.Calls().Register(code, VQCallLock::Unlocked, {});
        root.Calls().Register(code, VQCallLock::Unlocked, [&, code](VQGeneralCall& c, int32_t& r) {
            reports.emplace_back(code, c.i1, c.i2);
            r = 0;
            return true;
        });
    }
    ASSERT_EQ(request(id, 1, 1, 1), 0);
    const std::vector<std::tuple<int32_t, int32_t, int32_t>> expected = {
        {VQR_PROGRESS, 1, 4}, {VQR_PANE_TIMER, 1, 4}, {VQR_PROGRESS, 2, 4},
        {VQR_PANE_TIMER, 2, 4}, {VQR_PROGRESS, 3, 4}, {VQR_PANE_TIMER, 3, 4}};
    // The operation's end clears both afterwards.
    ASSERT_GE(reports.size(), expected.size());
    reports.resize(expected.size());
    EXPECT_EQ(reports, expected);
    for (const int32_t code : {VQR_PROGRESS, VQR_PANE_TIMER})
        root.Calls().Register(code, VQCallLock::Unlocked, {});

    const CVQVar profile = Data()["Datas"][id];
    const std::vector<float> rows = Floats(profile["Matrix"]["Axis"][0]["Values"]);
    std::atomic<uint32_t> stop{1};
    gui->m_pStopWord = &stop;
    EXPECT_EQ(request(id, 0, 0, 1), E_FAIL);
    gui->m_pStopWord = nullptr;
    EXPECT_EQ(Floats(profile["Matrix"]["Axis"][0]["Values"]), rows);
    EXPECT_EQ(Floats(profile["Matrix"]["Axis"][2]["Values"]), (std::vector<float>{1, 2, 3, 4}));
}

// "Add all" with "New profile" starts a profile from the area's first data
// and appends the others; a later add whose profile went goes on with the
// last one; "Delete all" takes every spectrum whose position lies in the
// cursor's range, either way round.
TEST_F(MapperProfiles, AddAllStartsAProfileAndDeleteAllTakesTheCursorsRange) {
    Build("MainTabMaps");
    const int32_t areaKey = static_cast<int32_t>(GetHash("Spec"));
    Data()["ActArea"] = areaKey;
    const CVQVar list = Data()["Areas"][areaKey]["Datas"];
    for (int32_t i = 0; i < 3; ++i)
        list[i]["ID"] = NewSpectrum({float(i), float(i), float(i)});
    Data()["ActData"] = list[0]["ID"].Get(-1);
    Params()["GenerMode"] = 1;
    const RecordingWidger panel = Build("RightMapi");
    const RecordingWidger::Widget* add = panel.Find("Add spectrum", VQW_KIND_BUTTON);
    ASSERT_NE(add, nullptr);
    ASSERT_EQ(add->method(add->object, VQI_SPIM_ADD_ALL, 0, gui), 0);
    EXPECT_EQ(Params()["GenerMode"].Get(-1) & 1, 0);
    const int32_t id = Profile().GetID();
    EXPECT_EQ(Rows(), (std::vector<float>{0, 0, 0, 1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(Positions(), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(Profile()["Tables"]["History"].GetSize(), 1);

    Data()["ActDataType"]["SpIm"] = id + 100;  // a profile that is gone
    Data()["ActData"] = NewSpectrum({7, 7, 7});
    ASSERT_EQ(add->method(add->object, VQI_SPIM_ADD, 0, gui), 0);
    EXPECT_EQ(Floats(Data()["Datas"][id]["Matrix"]["Axis"][2]["Values"]),
              (std::vector<float>{1, 2, 3, 4}));

    Data()["ActDataType"]["SpIm"] = id;
    auto& mapper = *static_cast<CVQMapper*>(add->object);
    mapper.m_nCursorFirst = mapper.m_nCursorLast = 0;
    mapper.m_dCursorX1 = 3.5, mapper.m_dCursorX2 = 1.5;
    ASSERT_EQ(add->method(add->object, VQI_SPIM_DEL_ALL, 0, gui), 0);
    EXPECT_EQ(Floats(Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{0, 0, 0, 7, 7, 7}));
    EXPECT_EQ(Floats(Data()["Datas"][id]["Matrix"]["Axis"][2]["Values"]),
              (std::vector<float>{1, 2}));
    // A range over every position would empty the profile: refused.
    mapper.m_dCursorX1 = 0, mapper.m_dCursorX2 = 9;
    EXPECT_EQ(add->method(add->object, VQI_SPIM_DEL_ALL, 0, gui), E_FAIL);
    EXPECT_EQ(Floats(Data()["Datas"][id]["Matrix"]["Axis"][2]["Values"]).size(), 2u);
}

}  // namespace

namespace {

// A tiled row shows at most its first seven entries; indexes outside the
// window table are passed over.
// "Reset" rebuilds the windows in every mode; a mode of its own number
// (laid out as tiled) forgets neither pane sizes nor the window order.
TEST_F(MapperPanels, ResetRebuildsTheWindowsInEveryMode) {
    int32_t rebuilds = 0;
    root.Calls().Register(VQR_REBUILD_WIDGETS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_REBUILD_WIDGETS, VQCallLock::Unlocked,
                          [&rebuilds](VQGeneralCall&, int32_t& r) {
                              ++rebuilds;
                              r = 0;
                              return true;
                          });
    Params()["DispMode"] = 1;
    Build("MainTabMaps");
    const CVQVar panes = Data()["Widgets"]["VQMapping"];
    panes["PTiled1"][0] = 3;
    SetRows({2, 0}, {1});
    const RecordingWidger panel = Build("RightMapi");
    const RecordingWidger::Widget* reset = panel.Find("Reset", VQW_KIND_BUTTON);
    ASSERT_NE(reset, nullptr);
    Params()["DispMode"] = 5;
    Run(reset);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(panes["PTiled1"].Exists());
    EXPECT_EQ(RowOf(0), (std::vector<int32_t>{2, 0}));
    Params()["DispMode"] = 2;
    Run(reset);
    EXPECT_EQ(rebuilds, 2);
    root.Calls().Register(VQR_REBUILD_WIDGETS, VQCallLock::Unlocked, {});
}

TEST_F(MapperPanels, ATiledRowShowsItsFirstSevenEntriesOnly) {
    Params()["DispMode"] = 1;
    for (const char* area : {"Score", "Distr", "Band", "ExtraImage"})
        Data()["Areas"][area]["Datas"][0]["ID"] = 5;
    SetRows({0, 12}, {1, 3, 4, -1, 5, 6, 7, 2});
    EXPECT_EQ(Build("MainTabMaps").Windows(),
              (std::vector<std::string>{"All spectra", "Intensity", "Score", "Distr", "Peak fit",
                                        "Video", "Zoom"}));  // the eighth, 2, is not shown
}

// The words a pass gives its panes, windows and buttons, and what it leaves
// in a new or an existing area node.
TEST_F(MapperPanels, TheMapWindowsCarryTheirPaneSkinAndActiveWordsAndPrepareTheirAreas) {
    const int32_t key = static_cast<int32_t>(GetHash("VQMapping"));
    const auto Hash = [](const char* name) { return static_cast<int32_t>(GetHash(name)); };
    Params()["DispMode"] = 2;
    Params()["ShowMode"] = 2;  // locked pane sizes
    Config()["Setup"]["Custom"]["Skin"] = 1;
    Data()["ActArea"] = Hash("Probe");
    const CVQVar areas = Data()["Areas"];
    areas["Map"]["Type"] = "Map";
    areas["Map"]["Style"] = 0x10;
    areas["Map"]["Cursor"] = 77;
    areas["ZoomVideo"]["Type"] = "Video";
    areas["ZoomVideo"]["Style"] = 0;
    const RecordingWidger tab = Build("MainTabMaps");

    for (const char* name : {"PSp", "PSp1", "PSp2"}) {
        const RecordingWidger::Widget* pane = tab.Find(VQW_KIND_SPLITTER, name);
        ASSERT_NE(pane, nullptr) << name;
        EXPECT_EQ(pane->flags, 0x80003u) << name;
        EXPECT_TRUE(SamePath(pane->node, Data()["Widgets"]["VQMapping"][name])) << name;
    }
    EXPECT_EQ(tab.Find(VQW_KIND_SPLITTER, "PSp")->a, 1);
    EXPECT_EQ(tab.Find(VQW_KIND_SPLITTER, "PSp1")->a, 2);
    EXPECT_EQ(tab.Find(VQW_KIND_SPLITTER, "PSp2")->a, 4);
    // The upper pane's split ratio is set right after it is declared.
    const size_t upper = static_cast<size_t>(tab.Find(VQW_KIND_SPLITTER, "PSp1") - tab.widgets.data());
    bool ratio = false;
    for (const auto& p : tab.properties)
        if (p.code == VQWP_SPLIT_RATIO && p.after == upper + 1) ratio = p.a == 0.33 && p.b == 0;
    EXPECT_TRUE(ratio);

    // The skin word on every button, 0x10000 more on the maximise button of a
    // window that is not the active one; each window row carries its identity.
    const struct {
        const char* caption;
        const char* area;
        uint32_t extend;
    } rows[] = {{"All spectra", "SpIm", 0x90005},
                {"Cursor spectrum", "Probe", 0x80005},
                {"Intensity", "Map", 0x90005}};
    for (const auto& row : rows) {
        const RecordingWidger::Widget* grid = tab.Find(VQW_KIND_GRID, row.caption);
        ASSERT_NE(grid, nullptr) << row.caption;
        EXPECT_EQ(grid->layout, static_cast<int32_t>(static_cast<uint32_t>(key) + 3926u))
            << row.caption;
        const RecordingWidger::Widget* area = grid + 2;
        ASSERT_EQ(area->kind, VQW_KIND_AREA) << row.caption;
        EXPECT_EQ(area->text, row.area);
        EXPECT_EQ(area->flags, 3u);
        EXPECT_TRUE(SamePath(area->node, areas[row.area])) << row.caption;
        const RecordingWidger::Widget* extend = nullptr;
        for (const RecordingWidger::Widget* w = area; w < tab.widgets.data() + tab.widgets.size(); ++w)
            if (w->tip == "Maximize window") {
                extend = w;
                break;
            }
        ASSERT_NE(extend, nullptr) << row.caption;
        EXPECT_EQ(extend->flags, row.extend) << row.caption;
        EXPECT_EQ(extend->image, "Extend");
    }
    const RecordingWidger::Widget* correct = tab.Find("Correct spectrum");
    ASSERT_NE(correct, nullptr);
    EXPECT_EQ(correct->flags, 0x80007u);
    EXPECT_EQ(correct->image, "Correct");
    EXPECT_EQ(correct->p1, 0);

    // A new area takes the table's type, style, cursor and tools; an existing
    // one only gains the table's style bits under the mask 0x2BC01000.
    EXPECT_EQ(std::string(areas["SpIm"]["Type"].GetString().c_str()), "SpIm");
    EXPECT_EQ(areas["SpIm"]["Style"].Get(0), 0x400000);
    EXPECT_EQ(areas["SpIm"]["Cursor"].Get(0), Hash("Map"));
    EXPECT_EQ(areas["SpIm"]["CursorTool"].Get(0), Hash("Red"));
    EXPECT_EQ(areas["SpIm"]["ActTool"].Get(0), Hash("Red"));
    EXPECT_EQ(Data()["Cursors"]["Map"]["ActIndex"].Get(-1), 64);
    EXPECT_EQ(areas["Distr"]["Cursor"].Get(0), Hash("Distr"));
    EXPECT_EQ(areas["MapVideo"]["Style"].Get(0), 0xA800001);
    EXPECT_EQ(areas["Map"]["Style"].Get(0), 0x800010);
    EXPECT_EQ(areas["Map"]["Cursor"].Get(0), 77);
    EXPECT_FALSE(areas["Map"]["CursorTool"].Exists());
    EXPECT_EQ(areas["ZoomVideo"]["Style"].Get(0), 0x2800000);
    // Only the tiled mode numbers the windows.
    EXPECT_FALSE(areas["Probe"]["MapIndex"].Exists());
}

}  // namespace

namespace {

// The model's colour in the panel, in the model area and in its score
// image's line of the score area are kept as one: a colour changed in the
// score area is taken over into the panel, one changed in the panel reaches
// the score line, and a changed model colour redraws the cursor spectrum.
TEST_F(MapperPanels, AModelsColourFollowsThePanelAndTheScoreArea) {
    const int32_t image = NewImage(4, 3, 16, [](int r, int i) { return float(r + i); });
    const int32_t model = NewImage(1, 1, 16, [](int, int i) { return float(i); }, false);
    Data()["Depends"][image]["Model"][model] = model;
    Data()["Depends"][image]["Score"][0] = 77;
    const CVQVar line = Data()["Areas"]["Score"]["Datas"][1];
    Data()["Areas"]["Score"]["Datas"][0]["ID"] = 76;
    line["ID"] = 77;
    const CVQVar chosen = Params()["Colors"][0];
    const CVQVar refresh = Data()["Areas"]["Probe"]["Refresh"];
    const auto colour = [&] { return Data()["Datas"][model]["Color"].Get(0); };
    // Chosen in the panel: model, model area and score line.
    chosen = 0x0000FF;
    line["Color"] = 0x111111;
    Build("RightMapi");
    EXPECT_EQ(colour(), 0x0000FF);
    EXPECT_EQ(Data()["Areas"]["Model"]["Datas"][0]["Color"].Get(0), 0x0000FF);
    EXPECT_EQ(line["Color"].Get(0), 0x0000FF);
    EXPECT_EQ(line["OldColor"].Get(0), 0x0000FF);
    EXPECT_EQ(refresh.Get(0), 1);
    // Nothing changed: no redraw.
    Build("RightMapi");
    EXPECT_EQ(refresh.Get(0), 1);
    // Changed in the score area: the panel takes it, the model on the next pass.
    line["Color"] = 0x00FF00;
    Build("RightMapi");
    EXPECT_EQ(chosen.Get(0), 0x00FF00);
    EXPECT_EQ(line["OldColor"].Get(0), 0x00FF00);
    EXPECT_EQ(colour(), 0x0000FF);
    Build("RightMapi");
    EXPECT_EQ(colour(), 0x00FF00);
    EXPECT_EQ(refresh.Get(0), 2);
    // No colour chosen yet: the model area's colour is taken.
    chosen = 0;
    Data()["Areas"]["Model"]["Datas"][0]["Color"] = 0xABCDEF;
    Build("RightMapi");
    EXPECT_EQ(chosen.Get(0), 0xABCDEF);
    EXPECT_EQ(colour(), 0xABCDEF);
}

// A list entry that names no data (a small number, or an ID whose data is
// gone) binds no other data and creates none.
TEST_F(MapperPanels, AModelEntryNamingNoDataWritesNoData) {
    const int32_t image = NewImage(4, 3, 16, [](int r, int i) { return float(r + i); });
    const CVQVar list = Data()["Depends"][image]["Model"];
    for (const int32_t entry : {0, 1, VQ_FIRST_DATA_ID + 999}) {
        SCOPED_TRACE(entry);
        if (list.Exists()) list.Remove(1);
        list[VQ_FIRST_DATA_ID + 500] = entry;
        Params()["Colors"][0] = 0x0000FF;
        const int32_t datas = Data()["Datas"].GetSize();
        RecordingWidger panel = Build("RightMapi");
        ASSERT_NE(panel.Find("Remove loading"), nullptr);
        EXPECT_EQ(Data()["Datas"].GetSize(), datas);
        for (int32_t d = 0; d < Data()["Datas"].GetSize(); ++d)
            EXPECT_FALSE(Data()["Datas"][d]["Color"].Exists()) << Data()["Datas"][d].GetID();
        for (const auto& w : panel.widgets) {
            if (w.kind == VQW_KIND_EDIT && w.a == 8 && w.flags == 0x8000001u) {
                EXPECT_FALSE(w.node.Exists()) << w.node.GetID();
            }
        }
    }
}

// Shared models with no map to fit: a model has no score image, and the score
// lines of the other maps keep their colours.
TEST_F(MapperPanels, SharedModelsWithoutATargetTouchNoScoreLine) {
    const int32_t image = NewImage(4, 3, 16, [](int r, int i) { return float(r + i); });
    const int32_t model = NewImage(1, 1, 16, [](int, int i) { return float(i); }, false);
    Data()["ActDataType"]["SpIm"].Remove(1);
    Params()["ModelMode"] = 0x8000000;
    Data()["Locals"]["VQMapping"]["CLSModels"][model] = model;
    Data()["Depends"][image]["Score"][0] = 77;
    const CVQVar line = Data()["Areas"]["Score"]["Datas"][0];
    line["ID"] = 77;
    line["Color"] = 0x111111;
    Params()["Colors"][0] = 0x0000FF;
    RecordingWidger panel = Build("RightMapi");
    ASSERT_NE(panel.Find("Remove loading"), nullptr);
    EXPECT_EQ(Data()["Datas"][model]["Color"].Get(0), 0x0000FF);
    EXPECT_EQ(line["Color"].Get(0), 0x111111);
    EXPECT_FALSE(line["OldColor"].Exists());
}

}  // namespace

// The four sections after the model names, as declared for a map target
// with MCR chosen, "Error" hidden and "Residual" shown: each widget's kind,
// flags, mask, value and text, the row keys, and the commands bound.
TEST_F(MapperPanels, TheModelOptionCreationDisplayAndGraphSectionsDeclareTheirRows) {
    NewImage(4, 3, 16, [](int r, int i) { return float(r + i); });
    Params()["ModelMode"] = 0x200;
    const uint32_t key = GetHash("VQMapping");
    const CVQVar draw = Data()["Locals"][static_cast<int32_t>(key)]["ConcDraw"];
    draw["Mode"] = 0x1 | 0x8;
    const RecordingWidger panel = Build("RightMapi");
    std::vector<std::string> shown;
    bool inside = false;
    for (const auto& w : panel.widgets) {
        if (w.kind == VQW_KIND_FRAME && w.text == "Options") inside = true;
        if (!inside) continue;
        if (w.kind == VQW_KIND_FRAME && w.text != "Options" && w.text != "Creation" &&
            w.text != "Display" && w.text != "Extra graphs")
            break;
        char line[160];
        std::snprintf(line, sizeof line, "%d %#x %#x %#x %s%s", w.kind, w.flags, static_cast<uint32_t>(w.a),
                      static_cast<uint32_t>(w.b), w.text.c_str(), w.tip.empty() ? "" : (" / " + w.tip).c_str());
        std::string text = line;
        if (w.layout) text += " @" + std::to_string(static_cast<uint32_t>(w.layout) - key);
        if (w.bound && w.method) text += " p=" + std::to_string(w.p1) + "," + std::to_string(w.p2);
        shown.push_back(text);
    }
    const std::vector<std::string> want = {
        "7 0x88400 0x1 0 Options",
        "1 0 0 0 ",
        "18 0x80004 0 0 ",
        "2 0 0 0 ",
        "1 0 0 0 ",
        "6 0 0x1 0  @4272",
        "1 0 0 0 ",
        "9 0 0xf7ffffff 0 Use data specific models",
        "10 0 0x10000 0 Use for spectral maps",
        "10 0 0x10000 0x10000 Use for spectrum",
        "9 0x800 0x2 0 Normalize loadings",
        "9 0x800 0x10 0 Normalize scores",
        "9 0x800 0x1 0 Allow negative scores for non PCA",
        "6 0x40000001 0x64 0  @4290",
        "1 0 0 0 ",
        "9 0x800 0x10000000 0 Add baseline",
        "6 0x40000001 0x64 0  @4299",
        "1 0 0 0 ",
        "8 0x8000001 0x4 0 ",
        "15 0 0 0 ",
        "2 0 0 0 ",
        "5 0 0 0 degree",
        "2 0 0 0 ",
        "2 0 0 0 ",
        "2 0 0 0 ",
        "7 0x88400 0x2 0 Creation",
        "1 0 0 0 ",
        "18 0x80004 0 0 ",
        "2 0 0 0 ",
        "1 0 0 0 ",
        "22 0x80835 0 0  / Create new loadings p=1,0",
        "5 0 0 0 Count",
        "6 0x40000001 0x64 0  @4321",
        "1 0 0 0 ",
        "8 0x8100001 0x4 0 ",
        "15 0x100000 0 0 ",
        "2 0 0 0 ",
        "5 0 0 0 Method",
        "14 0x8000000 0xf00 0 ",
        "1 0 0 0 ",
        "5 0 0 0 Classification",
        "5 0 0 0 PCA",
        "5 0 0 0 MCR",
        "5 0 0 0 One-pass clustering",
        "5 0 0 0 K-means clustering",
        "5 0 0 0 HCA",
        "2 0 0 0 ",
        "5 0 0 0 Iteration",
        "6 0x40000001 0x64 0  @4325",
        "1 0 0 0 ",
        "8 0x8100001 0x4 0 ",
        "15 0x100000 0 0 ",
        "2 0 0 0 ",
        "5 0x100 0 0 Threshold",
        "6 0x40000001 0x64 0 ",
        "1 0 0 0 ",
        "8 0x8000101 0x5 0 ",
        "5 0x100 0 0 %",
        "16 0x101 0 0x186a0 ",
        "2 0 0 0 ",
        "9 0 0x80 0 Remove low intensity",
        "9 0 0x4 0 Remove spike noise",
        "9 0 0x20 0 Normalize",
        "5 0 0 0 ",
        "9 0 0x40 0 Keep existing models",
        "2 0 0 0 ",
        "7 0x88400 0x1 0 Display",
        "1 0 0 0 ",
        "18 0x80004 0 0 ",
        "2 0 0 0 ",
        "1 0 0 0 ",
        "6 0 0x3 0  @4353",
        "1 0 0 0 ",
        "5 0x100 0 0 Error",
        "29 0x101 0 0 ",
        "9 0 0xfffffffe 0 ",
        "5 0 0 0 Sum",
        "29 0x1 0 0 ",
        "9 0 0xfffffffd 0 ",
        "5 0 0 0 Base",
        "29 0x1 0 0 ",
        "9 0 0xfffffffb 0 ",
        "31 0 0 0 Residual",
        "1 0 0 0 ",
        "19 0x1000 0x1 0 ",
        "1 0 0 0 ",
        "28 0 0 0 Convert to spectrum p=8,0",
        "2 0 0 0 ",
        "2 0 0 0 ",
        "29 0x1 0 0 ",
        "9 0 0x8 0 ",
        "5 0 0 0 ",
        "9 0x800 0x8 0 Show error map",
        "2 0 0 0 ",
        "2 0 0 0 ",
        "7 0x88400 0x1 0 Extra graphs",
        "1 0 0 0 ",
        "18 0x80004 0 0 ",
        "2 0 0 0 ",
        "1 0 0 0 ",
        "6 0 0x2 0  @4390",
        "1 0 0 0 ",
        "10 0 0x700000 0 No plots",
        "5 0 0 0 ",
        "10 0 0x700000 0x200000 Cluster Bin.",
        "10 0 0x700000 0x300000 Cluster Grad.",
        "10 0x100 0x700000 0x400000 Dendogramm",
        "10 0x100 0x700000 0x500000 Dendoscatter",
        "2 0 0 0 ",
        "9 0x100 0x800000 0 Use level scale for dendogram",
        "6 0 0x2 0  @4400",
        "1 0 0 0 ",
        "10 0 0x700000 0x100000 Scatter",
        "14 0x8000101 0xffffffff 0 ",
        "1 0 0 0 ",
        "2 0 0 0 ",
        "5 0 0 0 ",
        "14 0x8000101 0xffffffff 0 ",
        "1 0 0 0 ",
        "2 0 0 0 ",
        "2 0 0 0 ",
        "2 0 0 0 ",
        "2 0 0 0 ",
    };
    EXPECT_EQ(shown, want);
    // The colours of the concentration display start at their own values.
    for (const auto& [name, colour] : {std::pair<const char*, int32_t>{"TextColor", 0x0FCDD7},
                                       {"SumColor", 0x0FCDD7},
                                       {"BaseColor", 0xFFC896},
                                       {"ResColor", 0xD7CD0F}})
        EXPECT_EQ(draw[name].Get(0), colour) << name;
}

namespace {

// The display options begin with the video option row once the widget
// system has started (state word 35 positive); the box only writes its node.
TEST_F(MapperPanels, TheVideoOptionRowComesOnceTheWidgetSystemRuns) {
    const char* caption = "Show video of map area only";
    EXPECT_EQ(Build("RightMapi").Find(caption, VQW_KIND_CHECK), nullptr);
    root.Calls().Register(VQR_VERSION, VQCallLock::Unlocked, [](VQGeneralCall&, int32_t& r) {
        r = 1;
        return true;
    });
    const RecordingWidger panel = Build("RightMapi");
    const auto* box = panel.Find(caption, VQW_KIND_CHECK);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->flags, 0x800u);
    EXPECT_EQ(box->a, 1);
    EXPECT_TRUE(box->hasNode && SamePath(box->node, Params()["ZoomG"]));
    EXPECT_TRUE(box->bound);
    EXPECT_EQ(box->method, nullptr);
    EXPECT_EQ(box->p1, 0);
    EXPECT_EQ(box->p2, 0);
    const auto key = static_cast<int32_t>(GetHash("VQMapping"));
    EXPECT_EQ(box->key, key);
    // Its row: grid, open, the box, close.
    const auto at = static_cast<size_t>(box - panel.widgets.data());
    ASSERT_GE(at, 2u);
    ASSERT_LT(at + 1, panel.widgets.size());
    const auto& row = panel.widgets[at - 2];
    EXPECT_EQ(row.kind, VQW_KIND_GRID);
    EXPECT_EQ(row.flags, 0x40000001u);
    EXPECT_EQ(row.a, 100);
    EXPECT_EQ(static_cast<int32_t>(row.layout),
              static_cast<int32_t>(static_cast<uint32_t>(key) + 117u));
    EXPECT_EQ(panel.widgets[at - 1].kind, VQW_KIND_OPEN_GROUP);
    EXPECT_EQ(panel.widgets[at + 1].kind, VQW_KIND_CLOSE_GROUP);
}

}  // namespace
