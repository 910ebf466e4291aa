#pragma once
// The two dialogs that start each pass of an interactive session:
//   CDevTypeDlg (203)     which class of device comes next
//   CDevSubTypeDlg (204)  which kind of detector or accessory
// Both write their answer straight into the controller's device class and
// type. Cancelling the type dialog asks first and then ends the session.

#include <array>

#include "hardware/QVDeviceConfig/wizard/wizard_dialog.h"

class CDevConfigController;

class CDevTypeDlg final : public CWizardDialog {
public:
    static constexpr int32_t kList = 410, kSaveToDisk = 258, kHint = 312;
    explicit CDevTypeDlg(CDevConfigController& controller);
    bool SaveToDisk() const { return m_SaveToDisk; }

private:
    void OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnCommand(int32_t id, QVNotify code) override;
    void ApplySelection();

    CDevConfigController& m_Controller;
    bool m_SaveToDisk = false;
    bool m_CancelConfirmed = false;
};

class CDevSubTypeDlg final : public CWizardDialog {
public:
    static constexpr int32_t kList = 412;
    explicit CDevSubTypeDlg(CDevConfigController& controller);
    int32_t ChosenType() const { return m_ChosenType; }

private:
    void OnInitDialog() override;
    void OnCommand(int32_t id, QVNotify code) override;
    void ApplyText(const std::u16string& text);

    CDevConfigController& m_Controller;
    int32_t m_ChosenType = 4;
};

// CExcitationSourceDlg (233): the light source on each of the three
// excitation ports of a monochromator; the controller stores one light
// source per port under these names.
class CExcitationSourceDlg final : public CWizardDialog {
public:
    static constexpr int32_t kList1 = 376, kName1 = 377, kList2 = 379, kName2 = 380, kList3 = 382,
                             kName3 = 383;
    CExcitationSourceDlg();
    // Port 1 .. 3.
    const std::u16string& PortName(int port) const { return m_Names.at(static_cast<size_t>(port - 1)); }

private:
    void OnInitDialog() override;
    void OnCommand(int32_t id, QVNotify code) override;

    std::array<std::u16string, 3> m_Names{u"Xenon Lamp", u"Xenon Lamp", u"Xenon Lamp"};
};
