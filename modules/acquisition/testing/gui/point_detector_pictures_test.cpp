// The panels of the lock-in, controller and meter modules through the real
// widget system under the offscreen platform, each module loaded alone from
// a scratch module folder and its panel declared in a main window of its
// own; the pictures go to "pictures" beside the stage.

#include <filesystem>
#include <string>

#include "app/gui/tests/module_sheet_support.h"
#include "platform/ui/gdi.h"
#include "sdk/name_key.h"

namespace ui = kestrola::ui;

namespace {

// A main window holding what one module declares on a hook of its own key.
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

class PointDetectorSheet : public ModuleSheetFixture {
protected:
    // The staged module of MODULES/ACQUISITION/<folder>, alone.
    void LoadAcquisitionModule(const char* folder, const char* module, const char* hook,
                               const char* title) {
        const std::string file = std::string(module) + ".so";
        const std::filesystem::path modules = modulesOnly.path() / "MODULES/ACQUISITION" / folder;
        std::filesystem::create_directories(modules);
        std::filesystem::copy_file(
            std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION" / folder / file,
            modules / file, std::filesystem::copy_options::overwrite_existing);
        const std::u16string stage = kestrola::os::utf8ToUtf16(modulesOnly.path().string()) + u"/";
        root->Runner().SetFolders(stage, stage);
        keyed = {root.get(), hook, title, static_cast<int32_t>(GetHash(module))};
        root->Host().RegisterHook("Main", &KeyedSheet::Build, &keyed, 0, VQH_BUILDER, nullptr);
        ASSERT_NE(root->Host().LoadModule(module, Context(0), 0, true), nullptr);
        Data()["Info"]["OutLook"]["FontSize"] = 12;
        widger->SetupFonts(2, Context(0));
        widger->RequestFirstLayout();
    }
    // A frame shown unfolded (its stored word starts folded).
    void Unfold(const char* module, const char* frame) {
        Data()["Widgets"][module][frame] = 0x180000;
    }
    void Shoot(const char* picture, int width, int height) {
        Passes(4);
        ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, width, height, 1);
        Passes(4);
        const std::filesystem::path file = Write(picture);
        EXPECT_GT(std::filesystem::file_size(file), 2000u);
    }

    KeyedSheet keyed;
};

TEST_F(PointDetectorSheet, TheLockInDevicePageShowsBoardDeviceModelAndSave) {
    Unfold("VQStanford830", "Stanford Lock-in SR-830");
    LoadAcquisitionModule("BASIC", "VQStanford830", "ConfigTree", "Stanford Lock-in SR-830");
    Shoot("sr830_config.png", 380, 240);
    EXPECT_EQ(Count(VQW_KIND_RADIO), 2);
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 1);
    const CVQVar device = (*Context(0)->m_pConfigVars)["Hardware"]["Devices"]["VQStanford830"];
    EXPECT_EQ(static_cast<int32_t>(device["DeviceNum"]), 8) << "the page's default";
}

TEST_F(PointDetectorSheet, TheAutoRangePanelShowsItsBandAndMethods) {
    Unfold("VQStanford830", "Auto Range");
    LoadAcquisitionModule("BASIC", "VQStanford830", "GuiAcq", "Auto Range");
    Shoot("sr830_autorange.png", 380, 260);
    EXPECT_EQ(Count(VQW_KIND_RADIO), 2);
    EXPECT_EQ(Count(VQW_KIND_EDIT), 3);
}

TEST_F(PointDetectorSheet, TheControllerAcquisitionPanelShowsChannelGainAndHighVoltage) {
    LoadAcquisitionModule("CONFIG", "VQOrdavex", "GuiAcq", "Ordavex2");
    (*Context(0)->m_pParamVars)["Params"]["VQOrdavex"]["Channel"] = 1;
    (*Context(0)->m_pConfigVars)["Hardware"]["Devices"]["VQOrdavex"]["HVmax"] = 1250;
    Shoot("ordavex_acq.png", 420, 260);
    EXPECT_GE(Count(VQW_KIND_COMBO), 3);
    EXPECT_EQ(Count(VQW_KIND_SLIDER), 1);
}

TEST_F(PointDetectorSheet, TheMeterConfigurationShowsItsChannelAndCommands) {
    (*Context(0)->m_pCurrVars)["Info"]["Modules"] = 2;  // the service mode shows the command texts
    Unfold("VQKeithley", "Keithley");
    LoadAcquisitionModule("CONFIG", "VQKeithley", "ConfigTree", "Keithley");
    Shoot("keithley_config.png", 460, 520);
    EXPECT_GE(Count(VQW_KIND_EDIT), 7);
}

}  // namespace
