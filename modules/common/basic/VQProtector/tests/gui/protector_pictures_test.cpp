// The settings panel and the log-in box through the real widget system under
// the offscreen platform, written as pictures for a person to look at.

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "app/gui/tests/widger_pass_support.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "platform/ui/synthetic_input.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"

namespace ui = kestrola::ui;

namespace {

struct Sheet {
    CVQRoot* root = nullptr;
    const char* hook = "MainWindowCFR";
    const char* title = "Safeplex";
    // The "Main" builder: a main window holding the module's panel.
    static int32_t Build(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
        auto* self = static_cast<Sheet*>(object);
        auto& w = *reinterpret_cast<IVQWidger*>(widgerWord);
        w.AddWidget(VQW_KIND_MAIN, self->title, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_GRID, "Panel", nullptr, VQWF_STRETCH_X | VQWF_STRETCH_Y, 1, 0, nullptr,
                    nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        self->root->RootCall(VQR_CALL_HOOKS, ctx, 0, 0, const_cast<char*>(self->hook), nullptr,
                             nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        return 0;
    }
};

class ProtectorPictures : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        // A module folder holding only the protected-mode module.
        const std::filesystem::path modules = modulesOnly.path() / "MODULES/COMMON/BASIC";
        std::filesystem::create_directories(modules);
        std::filesystem::copy_file(
            std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/COMMON/BASIC/VQProtector.so",
            modules / "VQProtector.so");
        const std::u16string stage = kestrola::os::utf8ToUtf16(modulesOnly.path().string()) + u"/";
        root->Runner().SetFolders(stage, stage);
        sheet.root = root.get();
        root->Host().RegisterHook("Main", &Sheet::Build, &sheet, 0, VQH_BUILDER, nullptr);
        ASSERT_NE(root->Host().LoadModule("VQProtector", Context(0), 0, true), nullptr);
        Data()["Info"]["OutLook"]["FontSize"] = 12;
        widger->SetupFonts(2, Context(0));
        widger->RequestFirstLayout();
    }
    CVQVar Settings() {
        return (*Context(0)->m_pConfigVars)["Setup"][static_cast<int32_t>(GetHash("VQProtector"))];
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
        std::printf("picture: %s\n", file.string().c_str());
        return file;
    }
    int32_t Count(int32_t kind) const {
        int32_t n = 0;
        for (int32_t i = 1; i < widger->Count(); ++i) n += widger->Wid(i).m_nKind == kind;
        return n;
    }

    // The loaded copy of the module answers its folder chooser with this folder.
    void AnswerFolder(const char16_t* folder) {
        const std::string module =
            (modulesOnly.path() / "MODULES/COMMON/BASIC/VQProtector.so").string();
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr) << module;
        using Setter = void (*)(const char16_t*);
        auto set =
            reinterpret_cast<Setter>(::dlsym(handle, "VQProtectorFolderDialogAnswerForTests"));
        ASSERT_NE(set, nullptr);
        set(folder);
        ::dlclose(handle);
    }
    // The widget whose command is the module's method with these parameters.
    HWND CommandWindow(const char* method, int32_t p1, int32_t p2) const {
        const int32_t key =
            static_cast<int32_t>(GetHash(method) + static_cast<uint32_t>(GetHash("VQProtector")));
        for (int32_t i = 1; i < widger->Count(); ++i) {
            const CVQWid& w = widger->Wid(i);
            if (w.m_nCommandKey == key && w.m_nParam1 == p1 && w.m_nParam2 == p2) return w.m_hWnd;
        }
        return 0;
    }

    kestrola::testing::ScratchFolder modulesOnly{"protector-modules"};
    Sheet sheet;
};

TEST_F(ProtectorPictures, SettingsPanelIsLaidOutAndPainted) {
    const CVQVar s = Settings();
    s["UserMode"] = 0x31;
    s["UsersW"][GetHashW(u"ada")]["Name"] = u"Ada";
    s["UsersW"][GetHashW(u"ada")]["Mode"] = 2;
    s["UsersW"][GetHashW(u"otto")]["Name"] = u"Otto";
    s["UsersW"][GetHashW(u"otto")]["Level"] = 3;
    s["UsersW"][GetHashW(u"otto")]["Password"] = -1;
    s["SignMode"] = 1 | 2;
    s["Enter"]["Type"] = 0x10 | 0x40;
    s["Options"][0][0] = 0x808;
    s["Log"]["Mode"] = 1;
    s["Log"]["Name"] = u"KestrolaAudit";
    s["Log"]["Connect"] = u"DSN=KestrolaAudit";
    // Every section open.
    const CVQVar sections = Data()["Widgets"]["VQProtector"];
    for (const char* name : {"Safeplex", "User accounts", "Electronic signatures",
                             "Password options", "Event log", "System policies", "Functionality",
                             "File management"})
        sections[name] = 0;
    Passes(4);
    ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 760, 2600, 1);
    Passes(4);
    EXPECT_GE(Count(VQW_KIND_FRAME), 8);
    EXPECT_GT(Count(VQW_KIND_CHECK), 40);
    const std::filesystem::path file = Write("protector_settings_panel.png");
    EXPECT_GT(std::filesystem::file_size(file), 10000u);
}

// A click on the "..." of a file-management row puts the chosen folder into
// the row's field.
TEST_F(ProtectorPictures, FileManagementRowShowsTheChosenFolder) {
    const CVQVar s = Settings();
    s["UserMode"] = 0x31;
    s["Options"][0][2] = 0x3;
    s["File"][0] = u"/srv/lab/data";
    const CVQVar sections = Data()["Widgets"]["VQProtector"];
    sections["Safeplex"] = 0;
    sections["File management"] = 0;
    Passes(4);
    // Tall enough for the whole panel: the file management is near its end.
    ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 760, 2600, 1);
    Passes(4);
    // The answer stands for a person's choice; the folder need not exist here.
    const std::u16string folder = u"/srv/lab/signed spectra";
    AnswerFolder(folder.c_str());
    const HWND button = CommandWindow("&CVQManager::Security", 0, 1);
    ASSERT_NE(button, HWND(0));
    ui::ActivateWindowForInput(widger->Wid(0).m_hWnd);
    ui::SimulateMouse(button, WM_LBUTTONDOWN, POINT{4, 4}, MK_LBUTTON);
    ui::SimulateMouse(button, WM_LBUTTONUP, POINT{4, 4});
    Passes(4);
    AnswerFolder(nullptr);
    EXPECT_EQ(std::u16string(s["File"][1].GetWString()), folder);
    EXPECT_EQ(std::u16string(s["File"][0].GetWString()), u"/srv/lab/data");
    Write("protector_file_management_row.png");
}

TEST_F(ProtectorPictures, LogInBoxIsLaidOutAndPainted) {
    Settings()["UserMode"] = 0x31;
    Settings()["UsersW"][GetHashW(u"ada")]["Name"] = u"Ada";
    sheet.hook = "SplashLogin";
    sheet.title = "Login";
    (*Context(0)->m_pParamVars)["Params"][static_cast<int32_t>(GetHash("VQProtector"))]["User"] =
        u"Ada";
    Passes(4);
    ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 360, 200, 1);
    Passes(4);
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 2);
    Write("protector_login_box.png");
}

}  // namespace
