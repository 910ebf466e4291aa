// The display options panel of the data manager through the real widget
// system under the offscreen platform: every section opened, laid out,
// painted, and written as a picture sheet for a person to look at.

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
    const char* hook = "RightDisplay";
    // The "Main" builder: a main window holding the module's panel.
    static int32_t Build(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
        auto* self = static_cast<Sheet*>(object);
        auto& w = *reinterpret_cast<IVQWidger*>(widgerWord);
        w.AddWidget(VQW_KIND_MAIN, "Display options", nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_GRID, "Panel", nullptr, 0, 1, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        self->root->RootCall(VQR_CALL_HOOKS, ctx, 0, 0, const_cast<char*>(self->hook), nullptr,
                             nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        return 0;
    }
};

class DisplaySheet : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        // A module folder holding only the data manager: the first pass loads
        // every main module it finds, and the main layout module would build
        // its own main window around the sheet.
        const std::filesystem::path modules = modulesOnly.path() / "MODULES/COMMON/BASIC";
        std::filesystem::create_directories(modules);
        std::filesystem::copy_file(
            std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/COMMON/BASIC/VQApplicator.so",
            modules / "VQApplicator.so");
        const std::u16string stage = kestrola::os::utf8ToUtf16(modulesOnly.path().string()) + u"/";
        root->Runner().SetFolders(stage, stage);
        sheet.root = root.get();
        root->Host().RegisterHook("Main", &Sheet::Build, &sheet, 0, VQH_BUILDER, nullptr);
        ASSERT_NE(root->Host().LoadModule("VQApplicator", Context(0), 0, true), nullptr);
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
    // Every section of the panel open.
    void OpenSections() {
        const CVQVar sections = Data()["Widgets"]["VQApplicator"];
        for (const char* name : {"Scales", "Stacks", "Axes", "Spectra", "Images", "Area", "Options",
                                 "3D", "Color & Text", "Superposition", "Kestrola options", "Fonts",
                                 "Languages", "AppMode", "Histogram"})
            sections[name] = 0;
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

    kestrola::testing::ScratchFolder modulesOnly{"sheet-modules"};
    Sheet sheet;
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
