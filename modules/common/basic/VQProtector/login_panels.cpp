// The log-in box of the splash screen and the verification or unlock dialog.

#include "platform/os/text.h"
#include "protector.h"
#include "sdk/name_key.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Builds two password forms from the same parts: the log-in box, and the dialog that asks for a
// signature or unlocks the application. CVQLoginDecl adds the widgets in display order and binds
// them to LoginCommand, which hands an operation and a button number to OperLogin. Typed texts go
// to tree nodes, the name to Params "User" and the passwords to Locals "Temp"/"Password". Both
// builders choose their rows by the manager's flags, so those must be set before a build.
constexpr uint32_t kPasswordStyle = 32;
constexpr uint32_t kRuleColour = 0x009C9CFF;
constexpr uint32_t kStretch = 3;

// The object must be the CVQManager the writer was constructed with; the cast from void* cannot
// check it.
int32_t LoginCommand(void* object, int32_t operation, int32_t button, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->OperLogin(operation, button, ctx);
}

// The log-in box's patterns on the kit's panel writer.
struct CVQLoginDecl : CVQPanelWriter {
    CVQLoginDecl(IVQWidger& widger, CVQStatus* ctx)
        : CVQPanelWriter(&widger, ctx, ProtectorKey(), &Manager()) {}
    // A wide-text field 15 half-characters wide; with `focus`, it takes the
    // focus when shown.
    void Field(const CVQVar& node, uint32_t flags, bool focus = false) {
        // NextFlags and NextOptions prepare a widget that is still to come, so they go before Add,
        // while Size and Bind follow the Add they belong to.
        if (focus) NextFlags(VQWO2_TAKES_FOCUS);
        Add(VQW_KIND_EDIT, nullptr, &node,
            flags | VQWF_NATURAL_HEIGHT | VQWF_STRETCH_X | VQW_WIDE_TEXT, VQ_WTEXT);
        Size(15);
    }
    void Masked() { NextOptions(kPasswordStyle); }
    void Login(int32_t operation, int32_t button) {
        // The same command is given twice, as a callback and as text, so both must carry the same
        // two numbers.
        Bind(LoginCommand, operation, button,
             ProtectorCommand("OperLogin", std::to_string(operation), std::to_string(button)).c_str());
    }
    // A caption and its masked password field, which logs in on Enter.
    void PasswordRow(const char* caption, const CVQVar& node, uint32_t flags, bool focus = false) {
        // The caption goes first so that the masking option is still pending when Field adds the
        // edit field; Login then binds to that field.
        Add(VQW_KIND_LABEL, caption);
        Masked();
        Field(node, flags, focus);
        Login(0, 1);
    }
};

}  // namespace

int32_t CVQManager::BuildLoginBox(IVQWidger* widger, CVQStatus* ctx) {
    CVQPanelWriter p(widger, ctx, ProtectorKey(), this);
    // Leaves an empty box, before the language, the change mode and m_bSessionActive are touched.
    if (m_bLockedOut || !IsConfigured(ctx)) return 0;
    (*ctx->m_pCurrVars)["Info"]["Lang"] = static_cast<int32_t>(Settings(ctx)["Lang"]);
    const VQCredentials c = CheckCredentials(ctx);
    // Must run before the rows below, which read the mode: after a bad log-in the new-password
    // rows disappear.
    if (c.bad) m_nChangePasswordMode = 0;
    m_bSessionActive = false;
    CVQLoginDecl d(*widger, ctx);
    const CVQVar user = Params(ctx)["User"];
    const CVQVar passwords = Locals(ctx)["Temp"]["Password"];
    const uint32_t entry = m_bFirstStage ? 0 : VQWF_DISABLED;
    // Without a stored "UserMode" the default 0x21 has bit 0x100 clear, so password changes are
    // offered.
    const bool systemMode = (Settings(ctx)["UserMode"].Get(0x21) & 0x100) != 0;
    // Two columns: captions and fields.
    d.Add(VQW_KIND_GRID, nullptr, nullptr, kStretch, 2);
    d.Add(VQW_KIND_OPEN_GROUP, nullptr);
    // The name field has the focus while it is empty, the password's after.
    const bool named = user.GetWString().c_str()[0] != 0;
    d.Add(VQW_KIND_LABEL, "User");
    d.Field(user, entry, !named);
    d.Login(0, 1);
    const CVQVar typed = passwords[0];
    d.PasswordRow("Password", typed, entry, named);
    bool ruleFailed = false;
    if (!systemMode) {
        // The first stage offers only the check box and zeroes the mode, so the two new-password
        // rows appear only in a later stage. There the name and old password are disabled, while
        // the new rows get flags 0 and stay editable.
        if (m_bFirstStage) {
            const CVQVar mode = Locals(ctx)["Temp"]["Mode"];
            d.Add(VQW_KIND_LABEL, nullptr);
            d.Add(VQW_KIND_CHECK, "Change password", &mode, 0, 1);
            m_nChangePasswordMode = 0;
        }
        if (m_nChangePasswordMode) {
            const CVQVar n1 = passwords[1];
            const CVQVar n2 = passwords[2];
            d.PasswordRow("New password", n1, 0);
            d.PasswordRow("Confirm password", n2, 0);
        }
    }
    d.Add(VQW_KIND_CLOSE_GROUP, nullptr);
    if (!systemMode && m_nChangePasswordMode) {
        if (c.expired) d.Add(VQW_KIND_LABEL, "Your password has expired. Input new password.");
        for (const std::string& line : NewPasswordRule(ctx)) {
            ruleFailed = true;
            p.Property(VQWP_COLOURS, kRuleColour, 0);
            d.Add(VQW_KIND_LABEL, line.c_str());
        }
    }
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 10);
    d.Add(VQW_KIND_OPEN_GROUP, nullptr);
    // Failed rules block OK only while a password is being changed; an ordinary log-in keeps the
    // button enabled.
    d.Add(VQW_KIND_BUTTON, "OK", nullptr,
          (ruleFailed || c.badNew) && m_nChangePasswordMode ? VQWF_DISABLED : 0);
    d.Login(0, 1);
    d.Add(VQW_KIND_BUTTON, "Cancel");
    d.Login(0, 2);
    d.Add(VQW_KIND_CLOSE_GROUP, nullptr);
    return 0;
}

int32_t CVQManager::BuildDialog(IVQWidger* widger, CVQStatus* ctx) {
    CVQPanelWriter p(widger, ctx, ProtectorKey(), this);
    if (m_bLockedOut) return 0;
    if (!m_bVerificationPending) return BuildReasonDialog(widger, ctx);
    CVQLoginDecl d(*widger, ctx);
    const CVQVar user = Params(ctx)["User"];
    const CVQVar typed = Locals(ctx)["Temp"]["Password"][0];
    d.Add(VQW_KIND_DIALOG, m_bSignatureVerification ? "Verification" : "Login", nullptr,
          VQWF_TOP_LEVEL);
    // The dialog itself carries button 2, the number of the log-in box's Cancel, as this form has
    // no Cancel button.
    d.Login(0, 2);
    d.Add(VQW_KIND_OPEN_GROUP, nullptr);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, kStretch, 2);
    d.Add(VQW_KIND_OPEN_GROUP, nullptr);
    if (!m_bSignatureVerification) {
        // The name as the argument of the marker form, outside translation.
        const std::string text = "Application has been locked by <<%1" +
                                 kestrola::os::utf16ToCp1252(m_LoginName) + ">>.";
        d.Add(VQW_KIND_LABEL, text.c_str());
        d.Add(VQW_KIND_LABEL, nullptr);
        d.Add(VQW_KIND_LABEL, "Enter password to unlock.");
        d.Add(VQW_KIND_LABEL, nullptr);
        // The unlock form has no name field, so an empty "User" is filled with the current log-in
        // name. This comes before the test below, which then puts the focus on the password.
        if (user.GetWString().c_str()[0] == 0) user = m_LoginName.c_str();
    }
    const bool named = user.GetWString().c_str()[0] != 0;
    if (m_bSignatureVerification) {
        d.Add(VQW_KIND_LABEL, "User");
        d.Field(user, 0, !named);
        d.Login(0, 1);
    }
    d.PasswordRow("Password", typed, 0, named);
    d.Add(VQW_KIND_CLOSE_GROUP, nullptr);
    d.Add(VQW_KIND_BUTTON, m_bSignatureVerification ? "OK" : "Unlock");
    d.Login(0, 1);
    d.Add(VQW_KIND_CLOSE_GROUP, nullptr);
    return 0;
}
