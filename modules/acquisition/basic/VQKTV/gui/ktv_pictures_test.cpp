// The panels of VQKTV, VQVessar and VQMyInstrument through the real widget system under the
// offscreen platform, each module loaded alone and its panel declared on the
// hook of its own key in a main window; the pictures go to "pictures"
// beside the stage.

#include <filesystem>
#include <string>

#include "app/gui/tests/module_sheet_support.h"
#include "sdk/name_key.h"

namespace {

// A main window holding what one module declares on a hook of its own key.
struct OwnKeySheet {
    CVQRoot* root = nullptr;
    const char* hook = nullptr;
    const char* title = nullptr;
    int32_t subKey = 0;
    static int32_t Build(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
        auto* self = static_cast<OwnKeySheet*>(object);
        auto& w = *reinterpret_cast<IVQWidger*>(widgerWord);
        w.AddWidget(VQW_KIND_MAIN, self->title, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_GRID, "Panel", nullptr, 0, 1, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        self->root->RootCall(VQR_CALL_HOOKS, ctx, self->subKey, 0, const_cast<char*>(self->hook), nullptr,
                             nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        return 0;
    }
};

class KtvSheet : public ModuleSheetFixture {
protected:
    void Load(const char* module, const char* hook, const char* title) {
        const std::string file = std::string(module) + ".so";
        const std::filesystem::path modules = modulesOnly.path() / "MODULES/ACQUISITION/BASIC";
        std::filesystem::create_directories(modules);
        std::filesystem::copy_file(std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION/BASIC" / file,
                                   modules / file, std::filesystem::copy_options::overwrite_existing);
        const std::u16string stage = kestrola::os::utf8ToUtf16(modulesOnly.path().string()) + u"/";
        root->Runner().SetFolders(stage, stage);
        keyed = {root.get(), hook, title, static_cast<int32_t>(GetHash(module))};
        root->Host().RegisterHook("Main", &OwnKeySheet::Build, &keyed, 0, VQH_BUILDER, nullptr);
        ASSERT_NE(root->Host().LoadModule(module, Context(0), 0, true), nullptr);
        Data()["Info"]["OutLook"]["FontSize"] = 12;
        widger->SetupFonts(2, Context(0));
        widger->RequestFirstLayout();
    }
    void Unfold(const char* module, const char* frame) { Data()["Widgets"][module][frame] = 0x180000; }
    CVQVar Config(const char* module) {
        return (*Context(0)->m_pConfigVars)["Hardware"]["Devices"][module];
    }
    void Shoot(const char* picture, int width, int height) {
        Passes(4);
        kestrola::ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, width, height, 1);
        Passes(4);
        EXPECT_GT(std::filesystem::file_size(Write(picture)), 2000u);
    }

    OwnKeySheet keyed;
};

TEST_F(KtvSheet, TheImagingPanelShowsTheGridSpeedPassesAndTime) {
    Unfold("VQKTV", "Fast Confocal Image");
    const CVQVar usage = Config("VQKTV")["Usage"];
    usage["channels"] = 1;
    usage["Det"] = 3;
    usage["Name"][0] = "PMT";
    usage["Name"][1] = "Diode";
    usage["Expr"][1] = "ai1";
    (*Context(0)->m_pParamVars)["Params"]["VQKTV"]["Axes"] = 3;
    Load("VQKTV", "GuiAcq", "KTV");
    Shoot("ktv_imaging.png", 460, 300);
    EXPECT_EQ(Count(VQW_KIND_CHECK), 2) << "X and Y: no Z motor";
    EXPECT_EQ(Count(VQW_KIND_EDIT), 8);
    EXPECT_EQ(Count(VQW_KIND_COMBO), 3) << "channel, speed, passes";
    EXPECT_EQ(Count(VQW_KIND_IMAGE), 2);
}

TEST_F(KtvSheet, TheConfigurationPageShowsTheBoardAndTheChannelTable) {
    Unfold("VQKTV", "Analog inputs");
    const CVQVar usage = Config("VQKTV")["Usage"];
    usage["channels"] = 2;
    usage["Name"][0] = "PMT";
    usage["Name"][1] = "Laser";
    usage["Name"][2] = "Ref";
    usage["Expr"][1] = "ai1*2";
    usage["Expr"][2] = "1e3";  // does not compile: shown marked
    usage["Extra"] = 6;
    usage["Norm"] = 2;
    Load("VQKTV", "ConfigTree", "Analog inputs");
    Shoot("ktv_config.png", 560, 360);
    EXPECT_EQ(Count(VQW_KIND_EDIT), 9) << "three channel rows of name, expression and unit";
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 1);
}

TEST_F(KtvSheet, TheFlipselPanelShowsTheSwitchBoxOptionsAndLaserRows) {
    Unfold("VQVessar", "Flipsel");
    (*Context(0)->m_pConfigVars)["Hardware"]["Devices"][0]["Flipsel"] = 7;
    Load("VQVessar", "ConfigTree", "Flipsel");
    Shoot("vessar_flipsel.png", 360, 300);
    EXPECT_EQ(Count(VQW_KIND_CHECK), 4 + 2 * 3) << "Laser, Notch, Video, Uv-Vis and two per laser";
}

TEST_F(KtvSheet, TheFtirPanelShowsItsHostWindowModeAndAperture) {
    (*Context(0)->m_pParamVars)["Params"]["VQMyInstrument"]["Mode"] = 1;
    Load("VQMyInstrument", "GuiAcq", "FTIR");
    Shoot("ftir_panel.png", 360, 200);
    EXPECT_EQ(Count(VQW_KIND_HOST), 1) << "the control's window, empty without the control";
    EXPECT_EQ(Count(VQW_KIND_COMBO), 1);
    EXPECT_EQ(Count(VQW_KIND_IMAGE), 2);
}

}  // namespace
