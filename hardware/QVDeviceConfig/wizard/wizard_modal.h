#pragma once
// CWizardModal: a modal window of the wizard (a dialog or a wizard sheet),
// kept without a toolkit. DoModal prepares it and hands it to the installed
// driver: by default the component-dialog service, which shows a window and
// passes every input back through Act; a test installs a scripted driver
// that works the window's forms and buttons directly. With no window to show
// (headless, or no dialog registered) the run ends as cancelled.
//
// Act takes one input (wizard_state.h) and answers the state to show; the
// window closes once the state carries "ended".

#include <cstdint>
#include <functional>
#include <string>

#include "hardware/QVDeviceConfig/wizard/wizard_form.h"
#include "hardware/support/component_dialog.h"

class CWizardModal {
public:
    virtual ~CWizardModal() = default;

    // The result: IDOK, IDCANCEL, ID_WIZFINISH ...
    int32_t DoModal();
    bool Ended() const { return m_Ended; }
    int32_t Result() const { return m_Result; }

    // The form that input goes to (a sheet's active page).
    virtual CWizardForm& ActiveForm() = 0;
    // A button of the window's frame: "next", "back", "finish", "cancel",
    // "ok". False when the window has no such button enabled or stays.
    virtual bool Press(const std::u16string& button) = 0;

    // The window as the component-dialog service shows it.
    QVComponentDialogRequest Request();
    std::u16string Act(const std::u16string& action, const std::u16string& argument);

protected:
    void EndDialog(int32_t result);
    // Before the window shows (OnInitDialog, the first page's activation).
    virtual void OnShow() = 0;
    // Caption, kind, buttons and tabs of the window.
    virtual void Describe(QVComponentDialogRequest& request) const = 0;

private:
    bool m_Ended = false;
    int32_t m_Result = 0;
};

// Replaces the windows by a driver (null restores them); for tests.
using QVWizardDriver = std::function<void(CWizardModal&)>;
void QVSetWizardDriver(QVWizardDriver driver);

// A message box of the wizard through the error prompt: IDOK, IDYES ...
int32_t QVWizardMessage(std::u16string_view text, std::u16string_view caption = {},
                        uint32_t type = 0);
