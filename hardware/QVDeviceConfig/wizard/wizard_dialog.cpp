#include "hardware/QVDeviceConfig/wizard/wizard_dialog.h"

bool CWizardDialog::Press(const std::u16string& button) {
    if (Ended()) return false;
    if (button == u"next" || button == u"ok") {
        OnOK();
        return true;
    }
    // A dialog with OK alone has no Cancel button, but Escape and its close
    // box still cancel it: nothing it holds is taken.
    if (button == u"cancel") {
        OnCancel();
        return true;
    }
    return false;
}

void CWizardDialog::Describe(QVComponentDialogRequest& request) const {
    request.texts[u"kind"] = m_OkOnly ? u"ok" : u"dialog";
    request.texts[u"caption"] = m_Caption;
    request.texts[u"title"] = m_Title;
    request.texts[u"subtitle"] = m_Subtitle;
}
