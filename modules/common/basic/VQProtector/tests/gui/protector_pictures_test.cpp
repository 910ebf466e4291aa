// The settings panel and the log-in box through the real widget system under
// the offscreen platform, written as pictures for a person to look at.

#include <dlfcn.h>

#include <filesystem>

#include "app/gui/tests/module_sheet_support.h"
#include "platform/ui/gdi.h"
#include "platform/ui/synthetic_input.h"
#include "sdk/name_key.h"

namespace ui = kestrola::ui;

namespace {

class ProtectorPictures : public ModuleSheetFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        LoadModuleAlone("VQProtector", "MainWindowCFR", "Safeplex",
                        VQWF_STRETCH_X | VQWF_STRETCH_Y);
    }
    CVQVar Settings() {
        return (*Context(0)->m_pConfigVars)["Setup"][static_cast<int32_t>(GetHash("VQProtector"))];
    }

    // The loaded copy of the module answers its folder chooser with this folder.
    void AnswerFolder(const char16_t* folder) {
        const std::string module = ModuleFile("VQProtector").string();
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
    const HWND button = CommandWindow("&CVQManager::Security,GetParam_(VQI_CFR_OPER_GET_FOLDER),GetParam_(i)", 0, 1);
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
