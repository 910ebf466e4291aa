// The mapping panel and the map tab through the real widget system under the
// offscreen platform: laid out, painted and written as pictures.

#include <filesystem>

#include "app/gui/tests/module_sheet_support.h"
#include "platform/ui/gdi.h"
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
