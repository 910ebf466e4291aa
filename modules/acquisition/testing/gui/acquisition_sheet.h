#pragma once
// A module's panel through the real widget system, declared on the hook of
// the module's own key: the staged module of MODULES/ACQUISITION/<folder>
// loaded alone into a main window, unfolded frames, pictures of a size.

#include <filesystem>
#include <string>

#include "app/gui/tests/module_sheet_support.h"
#include "platform/ui/gdi.h"
#include "sdk/name_key.h"

namespace kestrola::acquisition_testing {

namespace ui = kestrola::ui;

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

}  // namespace kestrola::acquisition_testing
