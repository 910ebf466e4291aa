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

// An account's level name is that of its level, limited to the five names:
// a level past them (a damaged or foreign configuration) shows the last one.
TEST_F(ProtectorPictures, AnAccountsLevelNameIsLimitedToTheFiveLevels) {
    const CVQVar s = Settings();
    s["UserMode"] = 0x31;
    s["UsersW"][GetHashW(u"otto")]["Name"] = u"Otto";
    s["UsersW"][GetHashW(u"otto")]["Level"] = 2147483647;
    Data()["Widgets"]["VQProtector"]["Safeplex"] = 0;
    Data()["Widgets"]["VQProtector"]["User accounts"] = 0;
    Passes(4);
    ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 760, 2600, 1);
    Passes(4);
    ASSERT_GE(FindShown(VQW_KIND_EDIT, u"Otto"), 0);
    EXPECT_GE(FindShown(VQW_KIND_EDIT, u"Operator (basic)"), 0);
    EXPECT_LT(FindShown(VQW_KIND_EDIT, u"Administrator(security)"), 0);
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

// The reason dialog of a mouse edit: a window of its own with its caption,
// its field and its two buttons; Cancel closes it, and Enter in the field
// gives the typed reason.
TEST_F(ProtectorPictures, TheReasonDialogHasItsFieldAndButtonsAndEitherAnswerEndsIt) {
    widger->Input().InstallInputFilter();  // keys reach the widget system, as in the program
    Settings()["Options"][0][0] = 2;        // "Require reason for modification"
    Passes(2);
    auto mouseEdit = [&] {
        int32_t operation = 0;
        root->RootCall(VQR_OPERATION_EVENT, Context(0), 32, 7, &operation,
                       const_cast<char*>("MouseTreatment"), const_cast<char*>("Edit:Mul"),
                       const_cast<char*>("OK"));
        Passes(4);
    };
    // A shown widget of this kind (and text), inside the dialog when one is given.
    auto find = [&](int32_t kind, const char16_t* text, int32_t inside = -1) {
        return FindShown(kind, text, inside);
    };
    const std::string ok = "&CVQManager::OperDialog,GetParam_(1),GetParam_()";
    const std::string cancel = "&CVQManager::OperDialog,GetParam_(2),GetParam_()";
    EXPECT_LT(find(VQW_KIND_DIALOG, nullptr), 0);
    mouseEdit();
    const int32_t dialog = find(VQW_KIND_DIALOG, u"Treatment");
    ASSERT_GE(dialog, 0);
    EXPECT_EQ(widger->Wid(dialog).m_nParam1, 2);  // its close box cancels
    // A window of its own over the main window, not a strip laid out in it.
    EXPECT_EQ(ui::GetWindowLongPtrW(widger->Wid(dialog).m_hWnd, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_GE(find(VQW_KIND_LABEL, u"Reason", dialog), 0);
    const int32_t field = find(VQW_KIND_EDIT, nullptr, dialog);
    ASSERT_GE(field, 0);
    EXPECT_EQ(widger->Wid(field).m_nParam1, 1);  // Enter answers OK
    const int32_t okKey = static_cast<int32_t>(GetHash(ok.c_str()) + GetHash("VQProtector"));
    const int32_t cancelKey =
        static_cast<int32_t>(GetHash(cancel.c_str()) + GetHash("VQProtector"));
    EXPECT_EQ(widger->Wid(dialog).m_nCommandKey, cancelKey);
    EXPECT_EQ(widger->Wid(field).m_nCommandKey, okKey);
    auto button = [&](int32_t key) {
        for (int32_t i = 1; i < widger->Count(); ++i)
            if (widger->Wid(i).m_nKind == VQW_KIND_BUTTON && widger->Wid(i).m_nCommandKey == key)
                return widger->Wid(i).m_hWnd;
        return HWND(0);
    };
    const HWND okButton = button(okKey);
    const HWND cancelButton = button(cancelKey);
    ASSERT_NE(okButton, HWND(0));
    ASSERT_NE(cancelButton, HWND(0));
    EXPECT_EQ(ui::GetWindowTextString(okButton), u"OK");
    EXPECT_EQ(ui::GetWindowTextString(cancelButton), u"Cancel");
    {
        const std::filesystem::path file = std::filesystem::path(KESTROLA_STAGE_DIR).parent_path() /
                                           "pictures" / "protector_reason_dialog.png";
        std::filesystem::create_directories(file.parent_path());
        HBITMAP picture = ui::CaptureWindow(widger->Wid(dialog).m_hWnd);
        ASSERT_NE(picture, HBITMAP(0));
        EXPECT_TRUE(ui::SaveBitmapFile(picture, file.string(), "PNG"));
        ui::DeleteObject(picture);
    }
    ui::ActivateWindowForInput(widger->Wid(dialog).m_hWnd);
    ui::SimulateMouse(cancelButton, WM_LBUTTONDOWN, POINT{4, 4}, MK_LBUTTON);
    ui::SimulateMouse(cancelButton, WM_LBUTTONUP, POINT{4, 4});
    Passes(4);
    EXPECT_LT(find(VQW_KIND_DIALOG, u"Treatment"), 0);
    // The next edit asks again; a reason typed into the field and Enter end it.
    mouseEdit();
    const int32_t again = find(VQW_KIND_DIALOG, u"Treatment");
    ASSERT_GE(again, 0);
    const int32_t againField = find(VQW_KIND_EDIT, nullptr, again);
    ASSERT_GE(againField, 0);
    ui::ActivateWindowForInput(widger->Wid(again).m_hWnd);
    TypeInto(againField, u"Spike");
    EXPECT_LT(find(VQW_KIND_DIALOG, u"Treatment"), 0);
    const CVQVar reason =
        (*Context(0)->m_pParamVars)["Params"][static_cast<int32_t>(GetHash("VQProtector"))]["Reason"];
    EXPECT_EQ(std::u16string(reason.GetWString()), u"Spike");
}

}  // namespace
