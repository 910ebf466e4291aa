#pragma once
// CWizardDialog: a modal dialog of the wizard in the wizard's look (header
// band, "< Back", "Next >" and "Cancel" or just "OK"): one form whose frame
// buttons end it through OnOK and OnCancel.

#include <string>

#include "hardware/QVDeviceConfig/wizard/wizard_modal.h"

class CWizardDialog : public CWizardModal, public CWizardForm {
public:
    CWizardDialog(std::u16string caption, std::u16string title, std::u16string subtitle,
                  bool okOnly = false)
        : m_Caption(std::move(caption)),
          m_Title(std::move(title)),
          m_Subtitle(std::move(subtitle)),
          m_OkOnly(okOnly) {}

    CWizardForm& ActiveForm() override { return *this; }
    // "next" and "ok" run OnOK, "cancel" (the Cancel button, or Escape and
    // the close box of a dialog with OK alone) OnCancel.
    bool Press(const std::u16string& button) override;

protected:
    virtual void OnInitDialog() {}
    virtual void OnOK() { EndDialog(1); }
    virtual void OnCancel() { EndDialog(2); }

private:
    void OnShow() override { OnInitDialog(); }
    void Describe(QVComponentDialogRequest& request) const override;

    std::u16string m_Caption, m_Title, m_Subtitle;
    bool m_OkOnly;
};
