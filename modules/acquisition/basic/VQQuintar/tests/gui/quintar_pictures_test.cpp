// The compact microscope's configuration pages through the real widget system under the
// offscreen platform, the module loaded alone from a scratch module folder;
// the pictures go to "pictures" beside the stage.

#include <filesystem>
#include <string>

#include "app/gui/tests/module_sheet_support.h"
#include "platform/ui/gdi.h"
#include "sdk/name_key.h"

namespace ui = kestrola::ui;

namespace {

// A main window holding what the module declares on one hook and sub key.
struct KeyedSheet {
    CVQRoot* root = nullptr;
    const char* hook = nullptr;
    const char* title = nullptr;
    int32_t subKey = 0;
    static int32_t Build(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
        auto* self = static_cast<KeyedSheet*>(object);
        auto& w = *reinterpret_cast<IVQWidger*>(widgerWord);
        w.AddWidget(VQW_KIND_MAIN, self->title, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_GRID, "Panel", nullptr, 0, 1, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        self->root->RootCall(VQR_CALL_HOOKS, ctx, self->subKey, 0, const_cast<char*>(self->hook),
                             nullptr, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        return 0;
    }
};

class QuintarSheet : public ModuleSheetFixture {
protected:
    void Load(const char* hook, const char* title, int32_t subKey) {
        const std::filesystem::path modules = modulesOnly.path() / "MODULES/ACQUISITION/BASIC";
        std::filesystem::create_directories(modules);
        std::filesystem::copy_file(
            std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION/BASIC/VQQuintar.so",
            modules / "VQQuintar.so", std::filesystem::copy_options::overwrite_existing);
        const std::u16string stage = kestrola::os::utf8ToUtf16(modulesOnly.path().string()) + u"/";
        root->Runner().SetFolders(stage, stage);
        keyed = {root.get(), hook, title, subKey};
        root->Host().RegisterHook("Main", &KeyedSheet::Build, &keyed, 0, VQH_BUILDER, nullptr);
        ASSERT_NE(root->Host().LoadModule("VQQuintar", Context(0), 0, true), nullptr);
        Data()["Info"]["OutLook"]["FontSize"] = 12;
        widger->SetupFonts(2, Context(0));
        widger->RequestFirstLayout();
    }
    void Frame(const char* frame, int32_t word) { Data()["Widgets"]["VQQuintar"][frame] = word; }
    void Shoot(const char* picture, int width, int height, uintmax_t least = 2000) {
        Passes(4);
        ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, width, height, 1);
        Passes(4);
        const std::filesystem::path file = Write(picture);
        EXPECT_GT(std::filesystem::file_size(file), least);
    }
    static int32_t Own() { return static_cast<int32_t>(GetHash("VQQuintar")); }

    KeyedSheet keyed;
};

TEST_F(QuintarSheet, TheConfigurationPagesShowFansShuttersFilterDebugAndBoards) {
    for (const char* frame : {"Temperature", "Laser Delay and Options", "Specific Modes", "Extra filter",
                              "Debug", "Boards"})
        Frame(frame, 0x180000);
    Load("ConfigTree", "Quintar", Own());
    (*Context(0)->m_pConfigVars)["Hardware"]["Devices"]["VQQuintar"]["TempMode"] = 1;
    Shoot("quintar_config.png", 460, 560);
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 1) << "Set default values";
    EXPECT_EQ(Count(VQW_KIND_SPINNER), 1);
}

}  // namespace
