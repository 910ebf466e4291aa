#include "hardware/QVDeviceConfig/pages/device_pages.h"

#include <string_view>
#include <tuple>

#include "hardware/QVDeviceConfig/device_database_paths.h"
#include "hardware/QVDeviceConfig/wizard/wizard_modal.h"
#include "hardware/support/field_numbers.h"
#include "platform/com/bstr.h"

using namespace QVSYSTEMLIBLib;
namespace com = kestrola::com;

// --- Light source ---------------------------------------------------------------

CLSInfoPage::CLSInfoPage(IQVLightSourceReqd* source) : CDevicePage(source), m_Source(source) {
    AddControl(0, QVControlKind::Group, u"Light Source");
    AddControl(kSource, QVControlKind::DropList, {}, u"Type of Light Source").enabled = false;
    AddControl(1, QVControlKind::Group, u"Lamp Information");
    AddControl(kType1, QVControlKind::Edit, {}, u"Type").enabled = false;
    AddControl(kDescription1, QVControlKind::Edit, {}, u"Description");
    AddControl(kType2, QVControlKind::Edit, {}, u"Type").enabled = false;
    AddControl(kDescription2, QVControlKind::Edit, {}, u"Description");
}

bool CLSInfoPage::OnInitDialog() {
    SetCurSel(kSource, AddString(kSource, u"Dual Xenon Lamps"));
    SetText(kType1, u"CW Xenon");
    SetText(kType2, u"Pulsed Xenon");
    SetText(kDescription1, u"Xe CW");
    SetText(kDescription2, u"Xe Pulsed");
    return true;
}

bool CLSInfoPage::OnSetActive() {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return true;
}

bool CLSInfoPage::OnKillActive() {
    const auto lampType = [](const std::u16string& text) {
        return text == u"CW Xenon" ? qvLampXeCW : text == u"Pulsed Xenon" ? qvLampXePulsed : qvLampTivolux;
    };
    for (const auto& [type, description] : {std::pair{kType1, kDescription1}, std::pair{kType2, kDescription2}}) {
        com::BSTR name = com::allocBstr(GetText(description));
        if (m_Source) m_Source->SetLampInfo(lampType(GetText(type)), name, com::Variant::missing());
        com::SysFreeString(name);
    }
    return true;
}

// --- Laser ------------------------------------------------------------------------

CLaserConfigPage::CLaserConfigPage(IQVSystemReqd* laser) : CDevicePage(laser, u"Laser Source") {
    AddControl(kMaker, QVControlKind::DropList, {}, u"Manufacturer");
    AddControl(0, QVControlKind::Group, u"Comm Settings");
    AddControl(kCommType, QVControlKind::DropList, {}, u"Communications Type");
    AddControl(kPort, QVControlKind::DropList, {}, u"Port Number");
    AddControl(1, QVControlKind::Group, u"Serial Settings");
    AddControl(kBaud, QVControlKind::DropList, {}, u"Baud Rate");
    AddControl(kParity, QVControlKind::DropList, {}, u"Parity");
    AddControl(kStopBits, QVControlKind::DropList, {}, u"Stop Bits");
    AddControl(kDataBits, QVControlKind::DropList, {}, u"Data Bits");
}

bool CLaserConfigPage::OnInitDialog() {
    if (GetCount(kMaker) == 0) SetCurSel(kMaker, AddString(kMaker, u"NKT SuperK Extreme", 15));
    FillLists();
    for (int32_t id : {kCommType, kBaud, kParity, kStopBits, kDataBits}) Enable(id, false);
    Enable(kPort, true);
    return true;
}

void CLaserConfigPage::FillLists() {
    for (int32_t id : {kCommType, kPort, kParity, kStopBits, kDataBits}) ResetContent(id);
    AddString(kCommType, u"SERIAL", 2);
    for (int32_t port = 1; port <= 8; ++port) AddString(kPort, u"COM" + QVDecimal(port), port);
    SetCurSel(kPort, 0);
    for (const auto& [text, code] : {std::pair{u"Even", 2}, std::pair{u"Mark", 3}, std::pair{u"No Parity", 0},
                                     std::pair{u"Odd", 1}, std::pair{u"Space", 4}})
        AddString(kParity, text, code);
    for (const auto& [text, code] : {std::pair{u"1", 0}, std::pair{u"1.5", 1}, std::pair{u"2", 2}})
        AddString(kStopBits, text, code);
    AddString(kDataBits, u"7", 7);
    AddString(kDataBits, u"8", 8);
    // The only laser offered has fixed serial settings.
    if (SelectedData(kMaker, -1) == 15) {
        SetCurSel(kBaud, AddString(kBaud, u"115200", 115200));
        SetCurSel(kCommType, FindStringExact(kCommType, u"SERIAL"));
        SetCurSel(kDataBits, FindStringExact(kDataBits, u"8"));
        SetCurSel(kStopBits, FindStringExact(kStopBits, u"2"));
        SetCurSel(kParity, FindStringExact(kParity, u"No Parity"));
        m_FlowControl = 4;
    }
}

int32_t CLaserConfigPage::OnWizardNext() {
    const int32_t commType = SelectedData(kCommType, -1);
    if (commType != 2) return 0;
    IQVSystemReqd* laser = Device();
    qv_device::UpdateComm(laser, qvCPTCommType, com::Variant(int32_t{2}));
    qv_device::UpdateComm(laser, qvCPTPortNum, com::Variant(SelectedData(kPort)));
    qv_device::UpdateComm(laser, qvCPTBaudRate, com::Variant(SelectedData(kBaud)));
    qv_device::UpdateComm(laser, qvCPTDatabits, com::Variant(SelectedData(kDataBits)));
    qv_device::UpdateComm(laser, qvCPTParitybits, com::Variant(SelectedData(kParity)));
    qv_device::UpdateComm(laser, qvCPTStopbits, com::Variant(SelectedData(kStopBits)));
    qv_device::UpdateComm(laser, qvCPTFlowCtrl, com::Variant(m_FlowControl));
    qv_device::SetConfig(laser, qvDevConfigControllerType, com::Variant(int32_t{44}));
    qv_device::SetConfig(laser, qvDevConfigManufacturer, com::Variant(int32_t{15}));
    return 0;
}

// --- Microscope ------------------------------------------------------------------

CMicroscopeConfigPage::CMicroscopeConfigPage(IQVMicroscopeReqd* microscope)
    : CDevicePage(microscope, u"Microscope Configuration"), m_Microscope(microscope) {
    AddControl(kCamera, QVControlKind::DropList, {}, u"Camera:");
    AddControl(kStage, QVControlKind::DropList, {}, u"Stage:");
    AddControl(kInterface, QVControlKind::DropList, {}, u"Stage Interface:");
    for (int32_t id : {kPort, kBaud}) {
        CWizardControl& list = AddControl(id, QVControlKind::DropList, {}, id == kPort ? u"COM Port:" : u"Baud Rate:");
        list.visible = list.enabled = false;
    }
}

bool CMicroscopeConfigPage::OnInitDialog() {
    for (const char16_t* camera : {u"INFINITY3-1U USB 2.0 Camera", u"UEye Camera"}) AddString(kCamera, camera);
    SetCurSel(kCamera, 0);
    for (const char16_t* stage : {u"<None>", u"MarzHauser", u"Prior"}) AddString(kStage, stage);
    SetCurSel(kStage, 1);
    for (const char16_t* line : {u"<Manual>", u"RS-232", u"PCI - Internal Card", u"USB"}) AddString(kInterface, line);
    SetCurSel(kInterface, 0);
    for (int32_t port = 1; port <= 6; ++port) AddString(kPort, QVDecimal(port), port);
    SetCurSel(kPort, 0);
    AddString(kBaud, u"9600", 9600);
    AddString(kBaud, u"57600", 57600);
    SetCurSel(kBaud, 0);
    return true;
}

void CMicroscopeConfigPage::OnCommand(int32_t id, QVNotify code) {
    if (code != QVNotify::SelChange || !m_Microscope) return;
    if (id == kCamera) {
        com::BSTR name = com::allocBstr(SelectedText(kCamera));
        m_Microscope->put_CameraName(name);
        com::SysFreeString(name);
    } else if (id == kInterface) {
        OnStageInterface();
    } else if (id == kPort) {
        const int32_t port = GetCurSel(kPort) + 1;
        m_Microscope->Save();
        m_Microscope->put_StageCOMPort(port);
        qv_device::UpdateComm(Device(), qvCPTPortNum, com::Variant(port));
    } else if (id == kBaud) {
        const int32_t baud = QVFieldInt(SelectedText(kBaud));
        qv_device::UpdateComm(Device(), qvCPTBaudRate, com::Variant(baud));
        m_Microscope->put_StageBaudRate(baud);
    }
}

void CMicroscopeConfigPage::OnStageInterface() {
    const std::u16string line = SelectedText(kInterface);
    const bool serial = line == u"RS-232";
    for (int32_t id : {kPort, kBaud}) {
        Show(id, serial);
        Enable(id, serial);
    }
    if (serial || line == u"USB") qv_device::UpdateComm(Device(), qvCPTCommType, com::Variant(int32_t{2}));
    if (line == u"PCI - Internal Card") {
        m_Microscope->Save();
        m_Microscope->put_StageCOMPort(0);
        qv_device::UpdateComm(Device(), qvCPTCommType, com::Variant(int32_t{5}));
    }
}

// --- Stirrer ---------------------------------------------------------------------------

CStirrerPropPage::CStirrerPropPage(IQVSystemReqd* stirrer) : CDevicePage(stirrer) {
    AddControl(0, QVControlKind::Group, u"Stirrer");
    AddControl(kAddress, QVControlKind::Edit, u"70", u"Address:");
}

bool CStirrerPropPage::OnKillActive() {
    int32_t address = 0;
    if (!QVExchangeInt(GetText(kAddress), &address)) return false;
    qv_device::SetConfig(Device(), qvDevConfigStirrerExternalAddress, com::Variant(address));
    return true;
}

// --- Titrator ---------------------------------------------------------------------------

CTitratorInfoPage::CTitratorInfoPage(IQVSystemReqd* titrator) : CDevicePage(titrator, u"Titrator") {
    // The speed's unit text has no identifier of its own.
    for (const auto& [group, groupId, syringe, syringeId, capacity, speed, unitId, units, label] :
         {std::tuple{u"Left Syringe", 337, u"1", kLeftSyringe, kLeftCapacity, kLeftSpeed, -1, kLeftUnits, kLeftLabel},
          std::tuple{u"Right Syringe", 336, u"2", kRightSyringe, kRightCapacity, kRightSpeed, -2, kRightUnits,
                     kRightLabel}}) {
        AddControl(groupId, QVControlKind::Group, group);
        AddControl(syringeId, QVControlKind::Static, syringe, u"Syringe:");
        AddControl(capacity, QVControlKind::Edit, {}, u"Capacity:");
        AddControl(speed, QVControlKind::Edit, {}, u"Speed:");
        AddControl(unitId, QVControlKind::Static, u"sec / stroke");
        AddControl(units, QVControlKind::DropList, {}, u"Units:");
        AddControl(label, QVControlKind::Edit, {}, u"Label:");
    }
}

bool CTitratorInfoPage::OnInitDialog() {
    for (int32_t list : {kLeftUnits, kRightUnits}) {
        AddString(list, u"MilliLiters", 32);
        AddString(list, u"MicroLiters", 33);
        SetCurSel(list, 0);
    }
    SetText(kLeftCapacity, u"1");
    SetText(kRightCapacity, u"1");
    SetText(kLeftSpeed, u"5");
    SetText(kRightSpeed, u"5");
    SetText(kLeftLabel, u"Buffer");
    SetText(kRightLabel, u"Reagent");
    return true;
}

int32_t CTitratorInfoPage::OnWizardNext() {
    // The speeds and capacities are read whole, in the page's exchange order
    // (the first field that is no number is the one refused); one that is no
    // number keeps the page and nothing is written. The speeds are not stored.
    double left = 0, right = 0;
    int32_t speed = 0;
    if (!QVExchangeInt(GetText(kLeftSpeed), &speed) || !QVExchangeInt(GetText(kRightSpeed), &speed) ||
        !QVExchangeNumber(GetText(kRightCapacity), &right) || !QVExchangeNumber(GetText(kLeftCapacity), &left))
        return -1;
    IQVSystemReqd* titrator = Device();
    qv_device::SetConfig(titrator, qvDevConfigTitratorLeftCapacity, com::Variant(left));
    qv_device::SetConfig(titrator, qvDevConfigTitratorRightCapacity, com::Variant(right));
    qv_device::SetConfig(titrator, qvDevConfigTitratorLeftUnit, com::Variant(SelectedData(kLeftUnits, 32)));
    qv_device::SetConfig(titrator, qvDevConfigTitratorRightUnit, com::Variant(SelectedData(kRightUnits, 32)));
    return 0;
}

// --- Sample changer -----------------------------------------------------------------------

// The template's other controls (the minimum and maximum edits, "Apply" and
// "Cancel", the "TCSPC Turret" group with its fields) stay hidden and take
// no part: the maximum comes from the positions field and the minimum is
// always 1. They are not built.
CSampleChangerInfoPage::CSampleChangerInfoPage(IQVSystemReqd* changer) : CDevicePage(changer) {
    AddControl(0, QVControlKind::Group, u"Sample Selector");
    CWizardControl& positions = AddControl(kPositions, QVControlKind::DropList, {}, u"Number of Positions:");
    positions.sorted = true;
    positions.editable = true;
}

void CSampleChangerInfoPage::OnCommand(int32_t id, QVNotify code) {
    if (id == kPositions && code == QVNotify::SelChange) SetText(kPositions, SelectedText(kPositions));
}

bool CSampleChangerInfoPage::OnInitDialog() {
    ResetContent(kPositions);
    AddString(kPositions, u"2");
    AddString(kPositions, u"4");
    SetCurSel(kPositions, 1);
    SetText(kPositions, u"4");
    return true;
}

namespace {

// Whether a field begins with a number (spaces and a sign before its digits).
bool beginsWithNumber(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
    return i < text.size() && text[i] >= u'0' && text[i] <= u'9';
}

}  // namespace

bool CSampleChangerInfoPage::OnKillActive() {
    // The field as it reads: a chosen entry shows its text there, and its
    // leading number is the number of positions. A field that holds no
    // number (also one the user emptied) would store a changer of 0
    // positions: the page stays, as the framework's check keeps it, and
    // nothing is written.
    const std::u16string positions = GetText(kPositions);
    if (!beginsWithNumber(positions)) {
        QVWizardMessage(kQVEnterInteger);
        return false;
    }
    qv_device::SetConfig(Device(), qvDevConfigMinPosition, com::Variant(int32_t{1}));
    qv_device::SetConfig(Device(), qvDevConfigMaxPosition, com::Variant(QVFieldInt(positions)));
    return true;
}
