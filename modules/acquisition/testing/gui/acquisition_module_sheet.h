#pragma once
// An acquisition module's panel through the real widget system under the
// offscreen platform: the staged module of MODULES/ACQUISITION/<folder>
// loaded alone from a scratch module folder, what it declares on one hook
// and sub key shown in a main window of its own, pictures written beside
// the stage.

#include <filesystem>
#include <string>

#include "app/gui/tests/module_sheet_support.h"
#include "platform/ui/gdi.h"
#include "sdk/name_key.h"

namespace kestrola::acquisition_testing {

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

class AcquisitionModuleSheet : public ModuleSheetFixture {
protected:
    // The staged module (folder "BASIC", "CONFIG" ...) alone, its `hook` with `subKey` shown.
    void Load(const char* folder, const char* module, const char* hook, const char* title, int32_t subKey) {
        const std::string file = std::string(module) + ".so";
        const std::filesystem::path modules = modulesOnly.path() / "MODULES/ACQUISITION" / folder;
        std::filesystem::create_directories(modules);
        std::filesystem::copy_file(std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION" / folder / file,
                                   modules / file, std::filesystem::copy_options::overwrite_existing);
        const std::u16string stage = kestrola::os::utf8ToUtf16(modulesOnly.path().string()) + u"/";
        root->Runner().SetFolders(stage, stage);
        keyed = {root.get(), hook, title, subKey};
        root->Host().RegisterHook("Main", &KeyedSheet::Build, &keyed, 0, VQH_BUILDER, nullptr);
        ASSERT_NE(root->Host().LoadModule(module, Context(0), 0, true), nullptr);
        Data()["Info"]["OutLook"]["FontSize"] = 12;
        widger->SetupFonts(2, Context(0));
        widger->RequestFirstLayout();
    }
    // The stored word of one of the module's frames (0x180000: shown unfolded).
    void Frame(const char* module, const char* frame, int32_t word) { Data()["Widgets"][module][frame] = word; }
    // The module's panel on its own key's hook.
    void LoadAcquisitionModule(const char* folder, const char* module, const char* hook, const char* title) {
        Load(folder, module, hook, title, static_cast<int32_t>(GetHash(module)));
    }
    // A frame shown unfolded (its stored word starts folded).
    void Unfold(const char* module, const char* frame) { Frame(module, frame, 0x180000); }
    void Shoot(const char* picture, int width, int height, uintmax_t least = 2000) {
        Passes(4);
        kestrola::ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, width, height, 1);
        Passes(4);
        const std::filesystem::path file = Write(picture);
        EXPECT_GT(std::filesystem::file_size(file), least);
    }

    KeyedSheet keyed;
};

}  // namespace kestrola::acquisition_testing
