// The mapping panel and the map tab through the real widget system under the
// offscreen platform: laid out, painted and written as pictures.

#include <cstdio>
#include <filesystem>

#include "app/gui/tests/widger_pass_support.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"

namespace ui = kestrola::ui;

namespace {

struct Sheet {
    CVQRoot* root = nullptr;
    const char* hook = "RightMapi";
    // The "Main" builder: a main window holding the module's panel.
    static int32_t Build(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
        auto* self = static_cast<Sheet*>(object);
        auto& w = *reinterpret_cast<IVQWidger*>(widgerWord);
        w.AddWidget(VQW_KIND_MAIN, "Mapping", nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_GRID, "Panel", nullptr, 3, 1, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        self->root->RootCall(VQR_CALL_HOOKS, ctx, 0, 0, const_cast<char*>(self->hook), nullptr,
                             nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        return 0;
    }
};

class MappingSheet : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        // Only the mapping module: the main layout module would build its own window.
        const std::filesystem::path modules = modulesOnly.path() / "MODULES/COMMON/BASIC";
        std::filesystem::create_directories(modules);
        std::filesystem::copy_file(
            std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/COMMON/BASIC/VQMapping.so",
            modules / "VQMapping.so");
        const std::u16string stage = kestrola::os::utf8ToUtf16(modulesOnly.path().string()) + u"/";
        root->Runner().SetFolders(stage, stage);
        sheet.root = root.get();
        root->Host().RegisterHook("Main", &Sheet::Build, &sheet, 0, VQH_BUILDER, nullptr);
        ASSERT_NE(root->Host().LoadModule("VQMapping", Context(0), 0, true), nullptr);
        Data()["Info"]["OutLook"]["FontSize"] = 12;
        widger->SetupFonts(2, Context(0));
        widger->RequestFirstLayout();
    }
    void Passes(int count) {
        for (int i = 0; i < count; ++i) {
            widger->RequestUpdate();
            widger->Update();
        }
        ui::FlushWindowEvents();
    }
    std::filesystem::path Write(const char* name) {
        const std::filesystem::path file =
            std::filesystem::path(KESTROLA_STAGE_DIR).parent_path() / "pictures" / name;
        std::filesystem::create_directories(file.parent_path());
        HBITMAP picture = ui::CaptureWindow(widger->Wid(0).m_hWnd);
        EXPECT_NE(picture, HBITMAP(0));
        EXPECT_TRUE(ui::SaveBitmapFile(picture, file.string(), "PNG"));
        ui::DeleteObject(picture);
        std::printf("picture sheet: %s\n", file.string().c_str());
        return file;
    }
    int32_t Count(int32_t kind) const {
        int32_t n = 0;
        for (int32_t i = 1; i < widger->Count(); ++i) n += widger->Wid(i).m_nKind == kind;
        return n;
    }

    kestrola::testing::ScratchFolder modulesOnly{"mapping-sheet-modules"};
    Sheet sheet;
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
