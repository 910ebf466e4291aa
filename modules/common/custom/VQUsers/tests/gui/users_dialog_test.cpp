// The log-in dialog through the real widget system under the offscreen
// platform: a window of its own over the main window.

#include <filesystem>
#include <string>

#include "app/gui/tests/module_sheet_support.h"
#include "platform/ui/gdi.h"
#include "platform/ui/synthetic_input.h"
#include "sdk/name_key.h"

namespace ui = kestrola::ui;

namespace {

class UsersDialog : public ModuleSheetFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        // An account as an older table holds it: the module hashes it at its start.
        const CVQVar ada = (*Context(0)->m_pConfigVars)["Setup"]["Users"]["Table"][GetHashW(u"Ada")];
        ada["Name"] = u"Ada";
        ada["Password"] = u"Ada-pass1";
        ada["Level"] = 1;
        ada["State"] = 0;
        // The staged module copied alone into a scratch module folder.
        const std::filesystem::path modules = modulesOnly.path() / "MODULES/COMMON/BASIC";
        std::filesystem::create_directories(modules);
        std::filesystem::copy_file(
            std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/COMMON/CUSTOM/VQUsers.so",
            modules / "VQUsers.so", std::filesystem::copy_options::overwrite_existing);
        const std::u16string stage = kestrola::os::utf8ToUtf16(modulesOnly.path().string()) + u"/";
        root->Runner().SetFolders(stage, stage);
        sheet = {root.get(), "CustomTopBar", "Users", 0};
        root->Host().RegisterHook("Main", &ModuleSheet::Build, &sheet, 0, VQH_BUILDER, nullptr);
        ASSERT_NE(root->Host().LoadModule("VQUsers", Context(0), 0, true), nullptr);
        Data()["Info"]["OutLook"]["FontSize"] = 12;
        widger->SetupFonts(2, Context(0));
        widger->RequestFirstLayout();
        widger->Input().InstallInputFilter();
    }
    CVQVar Locals() { return Data()["Locals"][static_cast<int32_t>(GetHash("VQUsers"))]; }
    static int32_t OperKey(int32_t operation, const char* second) {
        const std::string command = "&CVQManager::Oper,GetParam_(" + std::to_string(operation) +
                                    "),GetParam_(" + second + ")";
        return static_cast<int32_t>(GetHash(command.c_str()) + GetHash("VQUsers"));
    }
    // The n-th shown widget of this kind (and text), inside the widget
    // `inside` when one is given.
    int32_t Find(int32_t kind, const char16_t* text, int32_t inside = -1, int32_t n = 0) const {
        auto within = [&](int32_t i) {
            for (int32_t at = i; inside >= 0 && at > 0; at = widger->Wid(at).m_nParent)
                if (at == inside) return true;
            return inside < 0;
        };
        for (int32_t i = 1; i < widger->Count(); ++i) {
            const CVQWid& w = widger->Wid(i);
            if (w.m_nKind == kind && w.m_hWnd && ui::IsWindowVisible(w.m_hWnd) && within(i) &&
                (!text || ui::GetWindowTextString(w.m_hWnd) == text) && n-- == 0)
                return i;
        }
        return -1;
    }
    int32_t Commanded(int32_t key) const {
        for (int32_t i = 1; i < widger->Count(); ++i)
            if (widger->Wid(i).m_nCommandKey == key && widger->Wid(i).m_hWnd) return i;
        return -1;
    }
    void Click(int32_t widget) {
        const HWND window = widger->Wid(widget).m_hWnd;
        ui::SimulateMouse(window, WM_LBUTTONDOWN, POINT{4, 4}, MK_LBUTTON);
        ui::SimulateMouse(window, WM_LBUTTONUP, POINT{4, 4});
        Passes(4);
    }
    void WritePicture(HWND window, const char* name) {
        const std::filesystem::path file =
            std::filesystem::path(KESTROLA_STAGE_DIR).parent_path() / "pictures" / name;
        std::filesystem::create_directories(file.parent_path());
        HBITMAP picture = ui::CaptureWindow(window);
        ASSERT_NE(picture, HBITMAP(0));
        EXPECT_TRUE(ui::SaveBitmapFile(picture, file.string(), "PNG"));
        ui::DeleteObject(picture);
    }
};

// The top bar's "User" opens the log-in dialog; its close box ends it, and so
// does a log-in with the right password.
TEST_F(UsersDialog, TheLogInDialogIsAWindowOfItsOwnThatItsCloseBoxAndALogInEnd) {
    Passes(4);
    EXPECT_LT(Find(VQW_KIND_DIALOG, nullptr), 0);
    const int32_t open = Commanded(OperKey(17, "0"));
    ASSERT_GE(open, 0);
    ui::ActivateWindowForInput(widger->Wid(0).m_hWnd);
    Click(open);
    const int32_t dialog = Find(VQW_KIND_DIALOG, u"Login");
    ASSERT_GE(dialog, 0);
    const HWND window = widger->Wid(dialog).m_hWnd;
    // A window of its own over the main window, not a strip laid out in it.
    EXPECT_EQ(ui::GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_EQ(ui::GetParent(window), widger->Wid(0).m_hWnd);
    EXPECT_EQ(widger->Wid(dialog).m_nCommandKey, OperKey(19, ""));
    EXPECT_GE(Find(VQW_KIND_LABEL, u"User", dialog), 0);
    EXPECT_GE(Find(VQW_KIND_LABEL, u"Password", dialog), 0);
    const int32_t pass = Find(VQW_KIND_EDIT, nullptr, dialog, 1);  // the second field
    ASSERT_GE(pass, 0);
    EXPECT_NE(ui::GetWindowLongPtrW(widger->Wid(pass).m_hWnd, GWL_STYLE) & 32, 0);  // masked
    const int32_t logIn = Find(VQW_KIND_BUTTON, u"Log in", dialog);
    ASSERT_GE(logIn, 0);
    EXPECT_EQ(widger->Wid(logIn).m_nCommandKey, OperKey(1, ""));
    EXPECT_FALSE(ui::IsWindowEnabled(widger->Wid(logIn).m_hWnd));
    WritePicture(window, "users_login_dialog.png");
    Write("users_main_window.png");

    ui::ActivateWindowForInput(window);
    ui::SendMessageW(window, WM_CLOSE, 0, 0);
    Passes(4);
    EXPECT_LT(Find(VQW_KIND_DIALOG, nullptr), 0);

    Click(Commanded(OperKey(17, "0")));
    const int32_t again = Find(VQW_KIND_DIALOG, u"Login");
    ASSERT_GE(again, 0);
    EXPECT_EQ(ui::GetWindowLongPtrW(widger->Wid(again).m_hWnd, GWL_STYLE) & WS_CHILD, 0);
    Locals()["User"] = u"Ada";
    Locals()["Pass"] = u"Ada-pass1";
    Passes(4);
    const int32_t ready = Find(VQW_KIND_BUTTON, u"Log in", again);
    ASSERT_GE(ready, 0);
    EXPECT_TRUE(ui::IsWindowEnabled(widger->Wid(ready).m_hWnd));
    ui::ActivateWindowForInput(widger->Wid(again).m_hWnd);
    Click(ready);
    EXPECT_LT(Find(VQW_KIND_DIALOG, nullptr), 0);
    EXPECT_EQ(static_cast<int32_t>(Locals()["Login"]), 1);
    EXPECT_EQ(std::u16string(Locals()["LoginUser"].GetWString().c_str()), u"Ada");
}

}  // namespace
