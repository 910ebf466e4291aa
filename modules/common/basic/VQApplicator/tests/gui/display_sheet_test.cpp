// The display options panel of the data manager through the real widget
// system under the offscreen platform: every section opened, laid out,
// painted, and written as a picture sheet for a person to look at.

#include <filesystem>

#include "app/gui/tests/module_sheet_support.h"
#include "platform/ui/gdi.h"
#include "sdk/name_key.h"

namespace ui = kestrola::ui;

namespace {

class DisplaySheet : public ModuleSheetFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        LoadModuleAlone("VQApplicator", "RightDisplay", "Display options");
    }
    // Every section of the panel open.
    void OpenSections() {
        const CVQVar sections = Data()["Widgets"]["VQApplicator"];
        for (const char* name : {"Scales", "Stacks", "Axes", "Spectra", "Images", "Area", "Options",
                                 "3D", "Color & Text", "Superposition", "Kestrola options", "Fonts",
                                 "Languages", "AppMode", "Histogram"})
            sections[name] = 0;
    }
};

TEST_F(DisplaySheet, EverySectionOfTheDisplayOptionsIsLaidOutAndPainted) {
    const int32_t area = static_cast<int32_t>(GetHash("Image"));
    Data()["ActArea"] = area;
    const CVQVar a = Data()["Areas"][area];
    a["Style"] = 0x1 | 0x10;
    a["Limits"][1][0] = 100.0;
    a["Limits"][1][1] = 2500.0;
    a["Limits"][2][0] = 0.0;
    a["Limits"][2][1] = 50.0;
    a["ImageMode"] = 0x4;
    Data()["Info"]["NameBUnits"][0] = "nm";
    Data()["Info"]["NameBUnits"][1] = "cm-1";
    Data()["Info"]["NameBIUnits"][0] = "counts";
    OpenSections();
    Passes(4);
    ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 520, 3000, 1);
    Passes(4);
    EXPECT_GE(Count(VQW_KIND_FRAME), 14);
    EXPECT_GT(Count(VQW_KIND_CHECK), 40);
    const std::filesystem::path file = Write("display_options_sheet.png");
    EXPECT_GT(std::filesystem::file_size(file), 10000u);
}

// The program options reached through the shown panel: an inverted mode
// check, the skin chooser and the button-size chooser it brings.
TEST_F(DisplaySheet, ProgramOptionsAreReachedAndStoreWhatIsChosen) {
    OpenSections();
    Passes(4);
    ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 520, 3000, 1);
    Passes(4);
    const CVQVar appMode = Data()["Info"]["AppMode"];
    const int32_t preview = FindShown(VQW_KIND_CHECK, u"Treatment preview (mouse +CTRL)");
    ASSERT_GE(preview, 0);
    const HWND box = widger->Wid(preview).m_hWnd;
    EXPECT_EQ(ui::SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);  // bit 0x20 clear
    Click(preview);
    EXPECT_EQ(static_cast<int32_t>(appMode) & 0x20, 0x20);
    EXPECT_EQ(ui::SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);

    const int32_t refresh =
        static_cast<int32_t>(GetHash("&CVQDataManager::Oper,GetParam_(VQI_OPER_REFRESH),GetParam_()") +
                             GetHash("VQApplicator"));
    const CVQVar custom = Config()["Setup"]["Custom"];
    EXPECT_EQ(FindShown(VQW_KIND_LABEL, u"Buttons"), -1);
    ASSERT_EQ(FindShown(VQW_KIND_COMBO, nullptr, -1, refresh, 1), -1);
    const auto choose = [&](int32_t combo, int32_t item) {
        const HWND list = widger->Wid(combo).m_hWnd;
        ui::SendMessageW(list, CB_SETCURSEL, item, 0);
        widger->ActivateWidget(list, 1, 0, false, false, false);  // the selection changed
        Passes(4);
    };
    const int32_t skin = FindShown(VQW_KIND_COMBO, nullptr, -1, refresh);
    ASSERT_GE(skin, 0);
    choose(skin, 1);  // "Custom A"
    EXPECT_EQ(static_cast<int32_t>(custom["Skin"]), 1);
    EXPECT_GE(FindShown(VQW_KIND_LABEL, u"Buttons"), 0);
    const int32_t size = FindShown(VQW_KIND_COMBO, nullptr, -1, refresh, 1);
    ASSERT_GE(size, 0);
    choose(size, 1);  // "Big"
    EXPECT_EQ(static_cast<int32_t>(custom["SkinMode"][1]), 0x400000);
    choose(FindShown(VQW_KIND_COMBO, nullptr, -1, refresh, 1), 0);  // "Small"
    EXPECT_EQ(static_cast<int32_t>(custom["SkinMode"][1]), 0);
}

// The spectra and image controls reached through the shown panel: each
// click stores its bit in the line node or the area, and the point colour
// chooser is enabled once points no longer take the line colour.
TEST_F(DisplaySheet, SpectraAndImageControlsAreReachedAndStoreTheirBits) {
    const int32_t areaKey = static_cast<int32_t>(GetHash("Spectra"));
    Data()["ActArea"] = areaKey;
    constexpr int32_t kData = 5000;
    Data()["Datas"][kData] = 0;
    Data()["ActData"] = kData;
    const CVQVar area = Data()["Areas"][areaKey];
    area["Style"] = 0x200000 | 0x10;
    area["ActData"] = 0;
    area["Datas"][0]["ID"] = kData;
    area["Datas"][0]["Color"] = 0xff;
    const CVQVar line = area["Datas"][0];
    widger->UpdateRunInfo(Context(0));  // an active data: the GUI state has bit 0x2
    OpenSections();
    Passes(4);
    ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 520, 3000, 1);
    Passes(4);
    const auto option = [&] { return static_cast<int32_t>(line["LineOption"]); };
    // The point colour chooser: the second colour chooser of "Spectra".
    const auto pointColourEnabled = [&] {
        const int32_t chooser = FindShown(VQW_KIND_COLOUR_LIST, nullptr, -1, 0, 1);
        EXPECT_GE(chooser, 0);
        return chooser >= 0 && ui::IsWindowEnabled(widger->Wid(chooser).m_hWnd);
    };
    EXPECT_FALSE(pointColourEnabled());
    const int32_t useLine = FindShown(VQW_KIND_CHECK, u"Use line color");
    ASSERT_GE(useLine, 0);
    EXPECT_EQ(ui::SendMessageW(widger->Wid(useLine).m_hWnd, BM_GETCHECK, 0, 0), BST_CHECKED);
    Click(useLine);
    EXPECT_EQ(option() & 0x1, 0x1);
    EXPECT_TRUE(pointColourEnabled());

    const int32_t fill = FindShown(VQW_KIND_CHECK, u"Fill internal space");
    ASSERT_GE(fill, 0);
    Click(fill);
    EXPECT_EQ(option() & 0x100, 0x100);
    // The display extent pictures, found by their mask and value.
    const auto picture = [&](int32_t mask, int32_t value) {
        for (int32_t i = 1; i < widger->Count(); ++i) {
            const CVQWid& w = widger->Wid(i);
            if (w.m_nKind == VQW_KIND_IMAGE_BUTTON && w.m_hWnd && ui::IsWindowVisible(w.m_hWnd) &&
                w.m_nValueA == mask && w.m_nValueB == value)
                return i;
        }
        return -1;
    };
    for (const int32_t extent : {0x20, 0x10, 0}) {
        const int32_t button = picture(0x30, extent);
        ASSERT_GE(button, 0) << extent;
        Click(button);
        EXPECT_EQ(option() & 0x30, extent);
    }
    EXPECT_EQ(option() & 0x101, 0x101);

    const int32_t common = FindShown(VQW_KIND_CHECK, u"Use common style");
    ASSERT_GE(common, 0);
    Click(common);
    EXPECT_EQ(static_cast<int32_t>(area["LineOption"]) & 0x80, 0x80);

    // An image area showing several data: "Unmixed" and back to "Mixed".
    area["Style"] = 0x1 | 0x10;
    Passes(4);
    const int32_t unmixed = picture(0x4, 0x4);
    ASSERT_GE(unmixed, 0);
    Click(unmixed);
    EXPECT_EQ(static_cast<int32_t>(area["ImageMode"]) & 0x4, 0x4);
    const int32_t mixed = picture(0x4, 0);
    ASSERT_GE(mixed, 0);
    Click(mixed);
    EXPECT_EQ(static_cast<int32_t>(area["ImageMode"]) & 0x4, 0);
}

// The palette, smoothing and line-style pictures reached through the shown
// panel: each click stores its value in its field and keeps the node's other
// bits; with the common style the line style goes to the common line.
TEST_F(DisplaySheet, PaletteSmoothingAndLineStylePicturesStoreTheirFields) {
    const int32_t areaKey = static_cast<int32_t>(GetHash("Image"));
    constexpr int32_t kData = 5000;
    Data()["Datas"][kData] = 0;
    Data()["ActData"] = kData;
    Data()["ActArea"] = areaKey;
    const CVQVar area = Data()["Areas"][areaKey];
    area["Style"] = 0x10000 | 0x300 | 0x10 | 0x1;  // an image in the "HSV" palette
    area["ImageMode"] = 0x8 | 0x1;
    area["ActData"] = 0;
    area["Datas"][0]["ID"] = kData;
    widger->UpdateRunInfo(Context(0));
    OpenSections();
    Passes(4);
    ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 520, 3000, 1);
    Passes(4);
    const auto picture = [&](int32_t mask, int32_t value) {
        for (int32_t i = 1; i < widger->Count(); ++i) {
            const CVQWid& w = widger->Wid(i);
            if (w.m_nKind == VQW_KIND_IMAGE_BUTTON && w.m_hWnd && ui::IsWindowVisible(w.m_hWnd) &&
                w.m_nValueA == mask && w.m_nValueB == value)
                return i;
        }
        return -1;
    };
    const auto clickStores = [&](int32_t mask, int32_t value, const CVQVar& node, int32_t want) {
        SCOPED_TRACE(value);
        const int32_t button = picture(mask, value);
        ASSERT_GE(button, 0);
        Click(button);
        EXPECT_EQ(static_cast<int32_t>(node), want);
    };
    clickStores(0x700, 0x400, area["Style"], 0x10411);  // "Gray"
    clickStores(0x700, 0x000, area["Style"], 0x10011);  // "True colors"
    clickStores(0x3, 3, area["ImageMode"], 0xB);        // "Smoothed"
    clickStores(0x3, 0, area["ImageMode"], 0x8);        // "No smoothed"

    area["Style"] = 0x200000 | 0x10;  // curves
    area["LineOption"] = 0x80;        // the common style
    area["Datas"][0]["LineOption"] = 0x1;
    area["CommonLine"]["LineOption"] = 0x101 | 0x2;
    Passes(4);
    clickStores(0xe, 8, area["CommonLine"]["LineOption"], 0x109);  // "Histogram"
    EXPECT_EQ(static_cast<int32_t>(area["Datas"][0]["LineOption"]), 0x1);
}

TEST_F(DisplaySheet, ParametersAndDataRangeAreLaidOutAndPainted) {
    sheet.hook = "RightInfo";
    Data()["Widgets"]["VQApplicator"]["Parameters"] = 0;
    Data()["Widgets"]["VQApplicator"]["Data range"] = 0;
    Passes(4);
    ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 700, 420, 1);
    Passes(4);
    EXPECT_EQ(Count(VQW_KIND_TAB), 1);
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 4);
    Write("parameters_sheet.png");
}

}  // namespace
