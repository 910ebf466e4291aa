// The unlock dialog of a locked session through the real widget system under
// the offscreen platform: a window of its own over the main window.

#include <filesystem>
#include <string>

#include "app/gui/tests/module_sheet_support.h"
#include "platform/ui/gdi.h"
#include "platform/ui/synthetic_input.h"
#include "sdk/name_key.h"

namespace ui = kestrola::ui;

namespace {

class ProtectorUnlockDialog : public ModuleSheetFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        LoadModuleAlone("VQProtector", "SplashLogin", "Safeplex",
                        VQWF_STRETCH_X | VQWF_STRETCH_Y);
        widger->Input().InstallInputFilter();  // keys reach the widget system, as in the program
    }
    static int32_t Key(const char* command) {
        return static_cast<int32_t>(GetHash(command) + GetHash("VQProtector"));
    }
    CVQVar Settings() {
        return (*Context(0)->m_pConfigVars)["Setup"][static_cast<int32_t>(GetHash("VQProtector"))];
    }
    CVQVar Params() {
        return (*Context(0)->m_pParamVars)["Params"][static_cast<int32_t>(GetHash("VQProtector"))];
    }
    CVQVar Typed() {
        return (*Context(0)->m_pCurrVars)["Locals"][static_cast<int32_t>(GetHash("VQProtector"))]
                                         ["Temp"]["Password"][0];
    }
    // A shown widget of this kind (and text; and command key when not 0),
    // inside the widget `inside` when one is given.
    int32_t Find(int32_t kind, const char16_t* text, int32_t key = 0, int32_t inside = -1) const {
        return FindShown(kind, text, inside, key);
    }
};

// Ada logs in, locks her session with the status bar's lock button and
// unlocks it again in the dialog; its close box only clears what was typed.
TEST_F(ProtectorUnlockDialog, TheUnlockDialogIsAWindowOfItsOwnThatTheRightPasswordEnds) {
    const CVQVar ada = Settings()["UsersW"][GetHashW(u"Ada")];
    ada["Name"] = u"Ada";
    ada["Level"] = 1;
    ada["Password"] = static_cast<int32_t>(GetHashW(u"Ada-pass1", 1));
    Settings()["UserMode"] = 0x31;
    Settings()["Options"][0][0] = 0x800;  // the lock button
    int32_t unused = 0;
    root->RootCall(VQR_OPERATION_EVENT, Context(0), 5, 0, &unused, nullptr, nullptr, nullptr);
    Passes(4);
    Params()["User"] = u"Ada";
    Typed() = u"Ada-pass1";
    Passes(2);
    const std::string logIn = "&CVQManager::OperLogin,GetParam_(0),GetParam_(1)";
    const int32_t okButton = Find(VQW_KIND_BUTTON, u"OK", Key(logIn.c_str()));
    ASSERT_GE(okButton, 0);
    ui::ActivateWindowForInput(widger->Wid(0).m_hWnd);
    Click(okButton);
    ASSERT_EQ(std::string((*Context(0)->m_pConfigVars)["Common"]["Temp"]["User"]["Name"]
                              .GetString()
                              .c_str()),
              "Ada");

    sheet.hook = "RightStatusBar";
    Passes(4);
    EXPECT_LT(Find(VQW_KIND_DIALOG, nullptr), 0);
    const int32_t lock =
        Find(VQW_KIND_IMAGE, nullptr, Key("&CVQManager::Security,GetParam_(VQI_CFR_OPER_LOCK),GetParam_()"));
    ASSERT_GE(lock, 0);
    Click(lock);
    const int32_t dialog = Find(VQW_KIND_DIALOG, u"Login");
    ASSERT_GE(dialog, 0);
    const HWND window = widger->Wid(dialog).m_hWnd;
    // A window of its own over the main window, not a strip laid out in it.
    EXPECT_EQ(ui::GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_EQ(ui::GetParent(window), widger->Wid(0).m_hWnd);
    EXPECT_EQ(widger->Wid(dialog).m_nCommandKey, Key("&CVQManager::OperLogin,GetParam_(0),GetParam_(2)"));
    EXPECT_EQ(widger->Wid(dialog).m_nParam2, 2);  // its close box cancels
    EXPECT_GE(Find(VQW_KIND_LABEL, u"Application has been locked by <Ada>.", 0, dialog), 0);
    EXPECT_GE(Find(VQW_KIND_LABEL, u"Enter password to unlock.", 0, dialog), 0);
    EXPECT_GE(Find(VQW_KIND_LABEL, u"Password", 0, dialog), 0);
    const int32_t field = Find(VQW_KIND_EDIT, nullptr, Key(logIn.c_str()), dialog);
    ASSERT_GE(field, 0);
    EXPECT_NE(ui::GetWindowLongPtrW(widger->Wid(field).m_hWnd, GWL_STYLE) & 32, 0);  // masked
    EXPECT_GE(Find(VQW_KIND_BUTTON, u"Unlock", Key(logIn.c_str()), dialog), 0);
    WritePicture(window, "protector_unlock_dialog.png");
    Write("protector_locked_main_window.png");

    // The close box: what was typed is gone, the session stays locked.
    ui::ActivateWindowForInput(window);
    Typed() = u"Ada-pass1";
    ui::SendMessageW(window, WM_CLOSE, 0, 0);
    Passes(4);
    EXPECT_EQ(std::u16string(Typed().GetWString().c_str()), u"");
    const int32_t still = Find(VQW_KIND_DIALOG, u"Login");
    ASSERT_GE(still, 0);
    EXPECT_EQ(ui::GetWindowLongPtrW(widger->Wid(still).m_hWnd, GWL_STYLE) & WS_CHILD, 0);

    // The right password and Enter unlock the session and end the dialog.
    const int32_t again = Find(VQW_KIND_EDIT, nullptr, Key(logIn.c_str()), still);
    ASSERT_GE(again, 0);
    ui::ActivateWindowForInput(widger->Wid(still).m_hWnd);
    TypeInto(again, u"Ada-pass1");
    EXPECT_LT(Find(VQW_KIND_DIALOG, nullptr), 0);
}

}  // namespace
