// The mapping panel and the map tab through the real widget system under the
// offscreen platform: laid out, painted and written as pictures.

#include <filesystem>

#include "app/gui/tests/module_sheet_support.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "sdk/name_key.h"

namespace ui = kestrola::ui;

namespace {

class MappingSheet : public ModuleSheetFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        LoadModuleAlone("VQMapping", "RightMapi", "Mapping", 3);
    }
};

TEST_F(MappingSheet, TheMappingPanelIsLaidOutAndPainted) {
    const CVQVar sections = Data()["Widgets"]["VQMapping"];
    for (const char* name : {"Map characterization", "Peak Fit", "CLS", "Colors and Names",
                             "Options", "Creation", "Display", "Extra graphs",
                             "Map display options", "Overlay", "Flying cursors",
                             "Create spectral profile"})
        sections[name] = 0;
    // Two models in the list of the active image: their rows in "Colors and Names".
    Data()["ActDataType"]["SpIm"] = 5000;
    const char16_t* titles[2] = {u"Talc", u"Mica"};
    for (int32_t i = 0; i < 2; ++i) {
        Data()["Depends"][5000]["Model"][i] = 5001 + i;
        Data()["Datas"][5001 + i]["Title"] = titles[i];
    }
    Passes(4);
    ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 420, 2600, 1);
    Passes(4);
    int32_t rows = 0;
    for (int32_t i = 1; i < widger->Count(); ++i)
        rows += widger->Wid(i).m_nKind == VQW_KIND_EDIT && widger->Wid(i).m_nValueA == 8;
    EXPECT_EQ(rows, 3);  // two model titles and the profile title
    EXPECT_GE(Count(VQW_KIND_FRAME), 12);
    EXPECT_GT(Count(VQW_KIND_CHECK), 30);
    const std::filesystem::path file = Write("mapping_panel_sheet.png");
    EXPECT_GT(std::filesystem::file_size(file), 10000u);
}

TEST_F(MappingSheet, TheTiledMapTabIsLaidOutAndPainted) {
    sheet.hook = "MainTabMaps";
    Passes(4);
    ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 1000, 640, 1);
    Passes(4);
    EXPECT_EQ(Count(VQW_KIND_AREA), 4);
    Write("map_tab_sheet.png");
}

}  // namespace

namespace {

// A click on the "Residual" pop-up button of the display section opens its
// pane, the menu with "Convert to spectrum".
TEST_F(MappingSheet, TheResidualPopUpButtonOpensItsPane) {
    Data()["Widgets"]["VQMapping"]["Display"] = 0;
    Data()["Locals"]["VQMapping"]["ConcDraw"]["Mode"] = 0x8;  // the residual is shown
    widger->Popups().SetPopupBounds(0, 800, 600, 600, false);
    Passes(4);
    ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 420, 2600, 1);
    Passes(4);
    int32_t pane = -1;
    for (int32_t i = 1; i < widger->Count() && pane < 0; ++i)
        if (widger->Wid(i).m_nKind == VQW_KIND_COMMAND_POPUP &&
            widger->Wid(widger->Wid(i).m_nParent).m_nKind == VQW_KIND_LINK)
            pane = i;
    ASSERT_GE(pane, 0) << "no pane inside a pop-up button";
    const int32_t button = widger->Wid(pane).m_nParent;
    ASSERT_NE(widger->Wid(button).m_hWnd, HWND(0));
    widger->ActivateWidget(widger->Wid(button).m_hWnd, 0, 0, false, true, false);
    widger->PopupCheck(pane);
    ui::FlushWindowEvents();
    EXPECT_TRUE(ui::IsWindowVisible(widger->Wid(pane).m_hWnd));
}

}  // namespace

namespace {

// Clicked in the laid-out panel: "Lock windows" sets its bit and greys
// "Reset" at the next pass; the video overlay box, checked while the overlay
// bit is clear, sets the bit on a click and its command copies it to the
// video area.
TEST_F(MappingSheet, TheLockAndVideoOverlayBoxesWriteTheirBitsWhenClicked) {
    const CVQVar sections = Data()["Widgets"]["VQMapping"];
    for (const char* name : {"Map display options", "Overlay", "Flying cursors"})
        sections[name] = 0;
    const CVQVar showMode = Data()["Params"]["VQMapping"]["ShowMode"];
    showMode = 0;
    const CVQVar mapVideo = Data()["Areas"]["MapVideo"]["Style"],
                 video = Data()["Areas"]["Video"]["Style"];
    mapVideo = 0;
    video = 0;
    Passes(4);
    ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 420, 2600, 1);
    Passes(4);
    const auto named = [&](const char* text, int32_t kind) {
        const auto key = static_cast<int32_t>(GetHash(text));
        for (int32_t i = 1; i < widger->Count(); ++i)
            if (widger->Wid(i).m_nNameKey == key && widger->Wid(i).m_nKind == kind &&
                widger->Wid(i).m_hWnd)
                return widger->Wid(i).m_hWnd;
        return HWND(0);
    };
    const HWND lock = named("Lock windows", VQW_KIND_CHECK),
               reset = named("Reset", VQW_KIND_BUTTON);
    ASSERT_NE(lock, HWND(0));
    ASSERT_NE(reset, HWND(0));
    EXPECT_TRUE(ui::IsWindowEnabled(reset));
    ui::SendMessageW(lock, BM_CLICK, 0, 0);
    EXPECT_EQ(showMode.Get(0) & 2, 2);
    Passes(4);
    EXPECT_FALSE(ui::IsWindowEnabled(named("Reset", VQW_KIND_BUTTON))) << "greyed while locked";

    const HWND overlay = named("Overlay data on map video", VQW_KIND_CHECK);
    ASSERT_NE(overlay, HWND(0));
    ui::SendMessageW(overlay, BM_CLICK, 0, 0);
    EXPECT_EQ(mapVideo.Get(0) & 0x10000000, 0x10000000) << "unchecked: overlay off";
    EXPECT_EQ(video.Get(0) & 0x10000000, 0x10000000) << "the video area follows";
}

}  // namespace

namespace {

// Clicked in the laid-out panel: a channel's last box (checked while the
// channel is on) switches the channel off, and the next pass greys its type
// list but leaves the box itself usable; "Use data specific parameters"
// sets its bit of the mode word.
TEST_F(MappingSheet, AChannelsSwitchGreysItsRowAndTheModeBoxesWriteTheirBits) {
    Data()["Widgets"]["VQMapping"]["Map characterization"] = 0;
    // A spectral image is active (the state word's bit 0x8): without one
    // the whole section is greyed.
    Data()["ActDataType"]["SpIm"] = 5000;
    Data()["Datas"][5000]["Type"] = "SpIm";
    ASSERT_NE(Context(0)->m_pBusyWord, nullptr);
    Context(0)->m_pBusyWord->store(0x8);
    const CVQVar mode = Data()["Params"]["VQMapping"]["Mode"];
    mode = 0;
    Passes(4);
    ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 420, 2600, 1);
    Passes(4);
    // The green row's switch and type list, by their masks.
    const auto find = [&](int32_t kind, int32_t mask) {
        for (int32_t i = 1; i < widger->Count(); ++i)
            if (widger->Wid(i).m_nKind == kind && widger->Wid(i).m_nValueA == mask &&
                widger->Wid(i).m_hWnd)
                return i;
        return -1;
    };
    const int32_t greenSwitch = find(VQW_KIND_CHECK, ~(2 << 3));
    ASSERT_GE(greenSwitch, 0);
    int32_t greenType = -1, seen = 0;
    for (int32_t i = 1; i < widger->Count() && greenType < 0; ++i)
        if (widger->Wid(i).m_nKind == VQW_KIND_COMBO && widger->Wid(i).m_nValueA == -1 &&
            widger->Wid(i).m_hWnd && seen++ == 1)
            greenType = i;
    ASSERT_GE(greenType, 0);
    EXPECT_TRUE(ui::IsWindowEnabled(widger->Wid(greenType).m_hWnd));
    ui::SendMessageW(widger->Wid(greenSwitch).m_hWnd, BM_CLICK, 0, 0);
    EXPECT_EQ(mode.Get(0) & 0x10, 0x10) << "unchecked: the channel is off";
    Passes(4);
    EXPECT_FALSE(ui::IsWindowEnabled(widger->Wid(greenType).m_hWnd)) << "greyed while off";
    EXPECT_TRUE(ui::IsWindowEnabled(widger->Wid(greenSwitch).m_hWnd)) << "the switch stays usable";
    ui::SendMessageW(widger->Wid(greenSwitch).m_hWnd, BM_CLICK, 0, 0);
    EXPECT_EQ(mode.Get(0) & 0x10, 0) << "on again";

    const int32_t own = find(VQW_KIND_CHECK, 0x10000000);
    ASSERT_GE(own, 0);
    ui::SendMessageW(widger->Wid(own).m_hWnd, BM_CLICK, 0, 0);
    EXPECT_EQ(mode.Get(0) & 0x10000000, 0x10000000);
}

}  // namespace

namespace {

// The map types another module registers follow the five built-in ones in
// every channel's type list, and choosing one stores its place in the list.
TEST_F(MappingSheet, RegisteredMapTypesExtendEveryChannelsTypeList) {
    Data()["Widgets"]["VQMapping"]["Map characterization"] = 0;
    Data()["ActDataType"]["SpIm"] = 5000;
    Data()["Datas"][5000]["Type"] = "SpIm";
    Context(0)->m_pBusyWord->store(0x8);
    const CVQVar types = Config()["Common"]["Temp"][0xECE9DC39u];
    types[0]["Name"] = "Peak energy";
    types[1]["Name"] = "Peak width";
    const CVQVar mapType = Data()["Params"]["VQMapping"]["MapType"];
    Passes(4);
    ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 420, 2600, 1);
    Passes(4);
    std::vector<HWND> lists;
    for (int32_t i = 1; i < widger->Count(); ++i)
        if (widger->Wid(i).m_nKind == VQW_KIND_COMBO && widger->Wid(i).m_nValueA == -1 &&
            widger->Wid(i).m_hWnd && lists.size() < 3)
            lists.push_back(widger->Wid(i).m_hWnd);
    ASSERT_EQ(lists.size(), 3u);
    const auto entry = [](HWND list, int32_t item) {
        char16_t text[64] = {};
        ui::SendMessageW(list, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text));
        return std::u16string(text);
    };
    for (const HWND list : lists) {
        EXPECT_EQ(ui::SendMessageW(list, CB_GETCOUNT, 0, 0), 7);
        EXPECT_EQ(entry(list, 4), u"Mean");
        EXPECT_EQ(entry(list, 5), u"Peak energy");
        EXPECT_EQ(entry(list, 6), u"Peak width");
    }
    ui::SendMessageW(lists[1], CB_SETCURSEL, 6, 0);
    widger->ActivateWidget(lists[1], 1, 0, false, false, false);  // the selection changed
    Passes(4);
    EXPECT_EQ(static_cast<int32_t>(mapType[1]), 6);
    EXPECT_EQ(mapType[0].Get(0), 0);
}

}  // namespace
