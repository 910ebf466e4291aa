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
        LoadModuleAlone("VQUsers", "CustomTopBar", "Users", 0, "MODULES/COMMON/CUSTOM");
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
        return FindShown(kind, text, inside, 0, n);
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
