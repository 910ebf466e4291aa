#pragma once
// A module's panel through the real widget system under the offscreen
// platform: a main window whose grid holds what the module declares on one
// hook, the module loaded alone from a scratch module folder (the first pass
// loads every main module it finds, and the main layout module would build
// its own main window around the sheet), pictures written for a person to
// look at.

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/gui/tests/widger_pass_support.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window.h"
#include "sdk/vq_general_call.h"

// The "Main" builder: a main window holding the module's panel.
struct ModuleSheet {
    CVQRoot* root = nullptr;
    const char* hook = nullptr;
    const char* title = nullptr;
    int32_t gridFlags = 0;
    static int32_t Build(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
        auto* self = static_cast<ModuleSheet*>(object);
        auto& w = *reinterpret_cast<IVQWidger*>(widgerWord);
        w.AddWidget(VQW_KIND_MAIN, self->title, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_GRID, "Panel", nullptr, self->gridFlags, 1, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        self->root->RootCall(VQR_CALL_HOOKS, ctx, 0, 0, const_cast<char*>(self->hook), nullptr,
                             nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        return 0;
    }
};

class ModuleSheetFixture : public PassFixture {
protected:
    // Loads the staged module (e.g. "VQMapping") alone, its panel declared on
    // `hook` inside a main window titled `title`.
    // `stagedIn` is the module's folder in the stage.
    void LoadModuleAlone(const char* module, const char* hook, const char* title,
                         int32_t gridFlags = 0, const char* stagedIn = "MODULES/COMMON/BASIC") {
        const std::string file = std::string(module) + ".so";
        const std::filesystem::path modules = modulesOnly.path() / "MODULES/COMMON/BASIC";
        std::filesystem::create_directories(modules);
        std::filesystem::copy_file(std::filesystem::path(KESTROLA_STAGE_DIR) / stagedIn / file,
                                   modules / file,
                                   std::filesystem::copy_options::overwrite_existing);
        const std::u16string stage = kestrola::os::utf8ToUtf16(modulesOnly.path().string()) + u"/";
        root->Runner().SetFolders(stage, stage);
        sheet = {root.get(), hook, title, gridFlags};
        root->Host().RegisterHook("Main", &ModuleSheet::Build, &sheet, 0, VQH_BUILDER, nullptr);
        ASSERT_NE(root->Host().LoadModule(module, Context(0), 0, true), nullptr);
        Data()["Info"]["OutLook"]["FontSize"] = 12;
        widger->SetupFonts(2, Context(0));
        widger->RequestFirstLayout();
    }
    std::filesystem::path ModuleFile(const char* module) const {
        return modulesOnly.path() / "MODULES/COMMON/BASIC" / (std::string(module) + ".so");
    }
    void Passes(int count) {
        for (int i = 0; i < count; ++i) {
            widger->RequestUpdate();
            widger->Update();
        }
        kestrola::ui::FlushWindowEvents();
    }
    // The main window as a PNG beside the staged program, under "pictures".
    std::filesystem::path Write(const char* name) { return WritePicture(widger->Wid(0).m_hWnd, name); }
    // A window as a PNG beside the staged program, under "pictures".
    std::filesystem::path WritePicture(HWND window, const char* name) {
        const std::filesystem::path file =
            std::filesystem::path(KESTROLA_STAGE_DIR).parent_path() / "pictures" / name;
        std::filesystem::create_directories(file.parent_path());
        HBITMAP picture = kestrola::ui::CaptureWindow(window);
        EXPECT_NE(picture, HBITMAP(0));
        EXPECT_TRUE(kestrola::ui::SaveBitmapFile(picture, file.string(), "PNG"));
        kestrola::ui::DeleteObject(picture);
        std::printf("picture: %s\n", file.string().c_str());
        return file;
    }
    // The n-th shown widget of this kind: with this text unless text is
    // null, with this command key unless key is 0, inside the widget
    // `inside` unless it is -1; -1 when there is none.
    int32_t FindShown(int32_t kind, const char16_t* text, int32_t inside = -1, int32_t key = 0,
                      int32_t n = 0) const {
        auto within = [&](int32_t i) {
            for (int32_t at = i; inside >= 0 && at > 0; at = widger->Wid(at).m_nParent)
                if (at == inside) return true;
            return inside < 0;
        };
        for (int32_t i = 1; i < widger->Count(); ++i) {
            const CVQWid& w = widger->Wid(i);
            if (w.m_nKind == kind && w.m_hWnd && kestrola::ui::IsWindowVisible(w.m_hWnd) &&
                within(i) && (!text || kestrola::ui::GetWindowTextString(w.m_hWnd) == text) &&
                (key == 0 || w.m_nCommandKey == key) && n-- == 0)
                return i;
        }
        return -1;
    }
    // The first widget with a window whose command key is this one; -1 without.
    int32_t Commanded(int32_t key) const {
        for (int32_t i = 1; i < widger->Count(); ++i)
            if (widger->Wid(i).m_nCommandKey == key && widger->Wid(i).m_hWnd) return i;
        return -1;
    }
    // A left click near the widget's top left corner, then the passes it starts.
    void Click(int32_t widget) {
        const HWND window = widger->Wid(widget).m_hWnd;
        kestrola::ui::SimulateMouse(window, WM_LBUTTONDOWN, POINT{4, 4}, MK_LBUTTON);
        kestrola::ui::SimulateMouse(window, WM_LBUTTONUP, POINT{4, 4});
        Passes(4);
    }
    // Types the text into an edit widget key by key, then Enter and the passes it starts.
    void TypeInto(int32_t widget, const std::u16string& text) {
        const HWND edit = widger->Wid(widget).m_hWnd;
        kestrola::ui::SetFocus(edit);
        for (const char16_t c : text) kestrola::ui::SimulateKey(edit, 0, std::u16string(1, c));
        kestrola::ui::SimulateKey(edit, VK_RETURN, u"\r");
        Passes(4);
    }
    int32_t Count(int32_t kind) const {
        int32_t n = 0;
        for (int32_t i = 1; i < widger->Count(); ++i) n += widger->Wid(i).m_nKind == kind;
        return n;
    }

    kestrola::testing::ScratchFolder modulesOnly{"module-sheet"};
    ModuleSheet sheet;
};
