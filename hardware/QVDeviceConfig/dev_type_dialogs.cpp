#include "hardware/QVDeviceConfig/dev_type_dialogs.h"

#include "hardware/QVDeviceConfig/dev_config_controller.h"
#include "platform/os/win_constants.h"

// --- Device type ---------------------------------------------------------------

CDevTypeDlg::CDevTypeDlg(CDevConfigController& controller)
    : CWizardDialog(u"Device Configuration", u"Device type", u"Choose device type"),
      m_Controller(controller) {
    CWizardControl& list = AddControl(kList, QVControlKind::ListBox);
    list.sorted = true;
    AddControl(kHint, QVControlKind::Static, u"Click Cancel To End Device Configuration");
    AddControl(kSaveToDisk, QVControlKind::Check, u"Save Configuration to Disk").visible = false;
}

void CDevTypeDlg::OnInitDialog() {
    for (const std::u16string& name : m_Controller.DeviceClassNames()) AddString(kList, name);
    SetCurSel(kList, FindStringExact(kList, u"Monochromator"));
    m_Controller.SetDeviceClass(2);
}

void CDevTypeDlg::ApplySelection() {
    const std::u16string text = SelectedText(kList);
    if (text == u"Monochromator") {
        m_Controller.SetDeviceClass(2);
        m_Controller.SetDeviceType(3);
    } else if (text == u"Detector") {
        m_Controller.SetDeviceClass(1);
    } else if (text == u"Accessory") {
        m_Controller.SetDeviceClass(3);
    } else if (text == u"Light Source") {
        m_Controller.SetDeviceClass(4);
        m_Controller.SetDeviceType(12);
    }
}

void CDevTypeDlg::OnCommand(int32_t id, QVNotify code) {
    // The selection counts as soon as it changes, as the dialog applies it
    // when it loses the focus.
    if (id == kList && (code == QVNotify::SelChange || code == QVNotify::DoubleClick))
        ApplySelection();
}

void CDevTypeDlg::OnOK() {
    ApplySelection();
    m_SaveToDisk = GetCheck(kSaveToDisk);
    EndDialog(IDOK);
}

void CDevTypeDlg::OnCancel() {
    if (m_CancelConfirmed) return;
    if (QVWizardMessage(u"This will end the device configuration session.  Proceed?", u"Warning",
                        MB_YESNO) != IDYES)
        return;
    m_CancelConfirmed = true;
    EndDialog(IDCANCEL);
}

// --- Device sub-type ---------------------------------------------------------------

namespace {

struct SubType {
    const char16_t* text;
    int32_t type;
};

constexpr SubType kSubTypes[] = {
    {u"Multi-Channel Detector", 1}, {u"Single-Channel Detector", 2},
    {u"Filter Wheel", 4},           {u"Polarizer", 5},
    {u"Temperature Controller", 6}, {u"XY Stage", 7},
    {u"Sample Changer", 9},         {u"Titrator", 13},
    {u"Microscope with Stage", 17}, {u"Laser Source", 23},
};

}  // namespace

CDevSubTypeDlg::CDevSubTypeDlg(CDevConfigController& controller)
    : CWizardDialog(u"Device Configuration", u"Device sub-type", u"Choose device sub-type."),
      m_Controller(controller) {
    AddControl(kList, QVControlKind::ListBox).sorted = true;
}

void CDevSubTypeDlg::OnInitDialog() {
    const int32_t deviceClass = m_Controller.DeviceClass();
    if (deviceClass == 1) {
        for (const char16_t* text : {u"Multi-Channel Detector", u"Single-Channel Detector"})
            AddString(kList, text);
        SetCurSel(kList, FindStringExact(kList, u"Multi-Channel Detector"));
        ApplyText(u"Multi-Channel Detector");
    } else if (deviceClass == 3) {
        for (const char16_t* text :
             {u"Filter Wheel", u"Sample Changer", u"Polarizer", u"XY Stage",
              u"Temperature Controller", u"Titrator", u"Microscope with Stage", u"Laser Source"})
            AddString(kList, text);
        SetCurSel(kList, FindStringExact(kList, u"Filter Wheel"));
        ApplyText(u"Filter Wheel");
    } else {
        EndDialog(IDCANCEL);
    }
}

void CDevSubTypeDlg::ApplyText(const std::u16string& text) {
    if (m_Controller.DeviceClass() == 4) {
        m_Controller.SetDeviceType(12);
        return;
    }
    if (m_Controller.DeviceClass() == 2) return;
    for (const SubType& sub : kSubTypes) {
        if (text == sub.text) {
            m_ChosenType = sub.type;
            m_Controller.SetDeviceType(sub.type);
        }
    }
}

void CDevSubTypeDlg::OnCommand(int32_t id, QVNotify code) {
    if (id == kList && (code == QVNotify::SelChange || code == QVNotify::DoubleClick))
        ApplyText(SelectedText(kList));
}

// --- Excitation light sources ----------------------------------------------------

CExcitationSourceDlg::CExcitationSourceDlg()
    : CWizardDialog(u"Excitation Light Source", u"Select Light Sources for Excitation Mono Ports",
                    {}, true) {
    const struct {
        const char16_t* label;
        int32_t list, name;
    } ports[] = {{u"L1:", kList1, kName1}, {u"L2:", kList2, kName2}, {u"L3:", kList3, kName3}};
    for (const auto& port : ports) {
        AddControl(port.list, QVControlKind::DropList, {}, port.label);
        AddControl(port.name, QVControlKind::Edit).enabled = false;
    }
}

void CExcitationSourceDlg::OnInitDialog() {
    for (int32_t list : {kList1, kList2, kList3}) {
        for (const char16_t* source :
             {u"Xenon Lamp", u"SuperK EXTREME", u"Tungsten Lamp", u"Tivolux", u"Orbisque",
              u"Velarin", u"Globar", u"Deuterium", u"Other", u"None"})
            AddString(list, source);
        SetCurSel(list, 0);
    }
}

void CExcitationSourceDlg::OnCommand(int32_t id, QVNotify code) {
    const struct {
        int32_t list, name;
        size_t index;
    } ports[] = {{kList1, kName1, 0}, {kList2, kName2, 1}, {kList3, kName3, 2}};
    for (const auto& port : ports) {
        if (id == port.list && code == QVNotify::SelChange) {
            const bool other = GetCurSel(port.list) == FindStringExact(port.list, u"Other");
            Enable(port.name, other);
            if (!other) m_Names[port.index] = SelectedText(port.list);
        } else if (id == port.name && code == QVNotify::KillFocus) {
            if (GetText(port.name).empty()) {
                QVWizardMessage(u"Port" + std::u16string(1, char16_t(u'1' + port.index)) +
                                u" Name could not be empty");
                SetFocus(port.name);
            } else {
                m_Names[port.index] = GetText(port.name);
            }
        }
    }
}
