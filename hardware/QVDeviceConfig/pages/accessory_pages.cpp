/*
 * Runs the polarizer page with its steps dialog, and the XY stage page. On the polarizer page a
 * chosen type decides which sub types are offered, the sub type fills the position range, and
 * leaving the page writes all of it to the device. The stage page loads plates from a database
 * into editable fields, collects the chosen ones in m_Plates beside the visible list, and sends
 * them with the stage data when Next is pressed. In both, the fields are parsed before the first
 * value is stored, so a bad number leaves the device as it was.
 */
#include "hardware/QVDeviceConfig/pages/accessory_pages.h"

#include <filesystem>

#include "hardware/QVDeviceConfig/device_database_paths.h"
#include "platform/com/bstr.h"
#include "platform/os/case_compare.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"

using namespace QVSYSTEMLIBLib;
namespace com = kestrola::com;

// --- Polarizer --------------------------------------------------------------------

CPolarizerInfoPage::CPolarizerInfoPage(IQVSystemReqd* polarizer) : CDevicePage(polarizer) {
    AddControl(0, QVControlKind::Group, u"Polarizer");
    // Typed text is not read: only a chosen entry counts.
    for (const auto& [id, label] :
         {std::pair{kType, u"Polarizer Type:"}, std::pair{kSubType, u"Polarizer Sub Type:"}}) {
        CWizardControl& list = AddControl(id, QVControlKind::DropList, {}, label);
        list.sorted = true;
        list.editable = true;
    }
    // The user cannot edit these three. OnCommand fills them from the chosen sub type, and
    // OnKillActive parses the minimum and maximum back out of their text.
    for (const auto& [id, label] :
         {std::pair{kPositions, u"Number of Positions:"}, std::pair{kMinimum, u"Minimum Position:"},
          std::pair{kMaximum, u"Maximum Position:"}})
        AddControl(id, QVControlKind::Edit, {}, label).enabled = false;
}

bool CPolarizerInfoPage::OnInitDialog() {
    // The item data, 1 or 2, is the number OnCommand keeps in m_Type and OnKillActive stores as
    // the accessory type, so it must not be renumbered.
    AddString(kType, u"Auto", 1);
    AddString(kType, u"Manual", 2);
    m_Type = m_SubType = 0;
    SetText(kMinimum, u"");
    SetText(kMaximum, u"");
    return true;
}

bool CPolarizerInfoPage::OnSetActive() {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return true;
}

void CPolarizerInfoPage::OnCommand(int32_t id, QVNotify code) {
    if (code != QVNotify::SelChange) return;
    if (id == kType) {
        m_Type = SelectedData(kType, 0);
        // The sub types are rebuilt for each type: automatic offers Continuous and Finite, manual
        // offers Finite alone. With no valid choice SelectedData answers 0 and the list stays as
        // it is.
        if (m_Type == 1 || m_Type == 2) {
            ResetContent(kSubType);
            if (m_Type == 1) AddString(kSubType, u"Continuous", 1);
            AddString(kSubType, u"Finite", 2);
        }
        if (m_Type == 2) {
            SetText(kMinimum, u"");
            SetText(kMaximum, u"");
        }
    } else if (id == kSubType) {
        m_SubType = SelectedData(kSubType, 0);
        // The range follows from the sub type. Finite (2) shows 4 positions from 0 to 90;
        // Continuous (1) leaves the count blank and runs from 0 to 360.
        if (m_SubType == 2 || m_SubType == 1) {
            SetText(kPositions, m_SubType == 2 ? u"4" : u"");
            SetText(kMinimum, u"0");
            SetText(kMaximum, m_SubType == 2 ? u"90" : u"360");
        }
    }
}

bool CPolarizerInfoPage::OnKillActive() {
    int32_t minimum = 0, maximum = 0;
    // Both limits are parsed before the first SetConfig, so returning false here stores none of
    // the four values.
    if (!QVExchangeInt(GetText(kMinimum), &minimum) || !QVExchangeInt(GetText(kMaximum), &maximum))
        return false;
    qv_device::SetConfig(Device(), qvDevConfigAccType, com::Variant(m_Type));
    qv_device::SetConfig(Device(), qvDevConfigAccSubType, com::Variant(m_SubType));
    qv_device::SetConfig(Device(), qvDevConfigMinPosition, com::Variant(minimum));
    qv_device::SetConfig(Device(), qvDevConfigMaxPosition, com::Variant(maximum));
    // The accessory hub's polarizer turns a stepper motor.
    if (qv_device::GetConfigInt(Device(), qvDevConfigControllerType) == 33) {
        // The dialog stores its own values in OnOK and its result is not looked at: cancelling
        // keeps the device's step settings and the page is left all the same.
        CPolarizerStepsDlg steps(Device());
        steps.DoModal();
    }
    return true;
}

// The polarizer pointer is borrowed. The dialog lives on the stack of OnKillActive, within the
// lifetime of the page that holds the device.
CPolarizerStepsDlg::CPolarizerStepsDlg(IQVSystemReqd* polarizer)
    : CWizardDialog(u"Device Configuration", u"Polarizer", {}, true), m_Polarizer(polarizer) {
    AddControl(kStepsPerRev, QVControlKind::Edit, u"2400", u"Number of steps / rev:");
    AddControl(kBacklash, QVControlKind::Edit, u"33", u"Number of backlash steps:");
}

void CPolarizerStepsDlg::OnOK() {
    // The backlash field first, each with its range, as the exchange runs them.
    int32_t backlash = 0, steps = 0;
    // Each early return leaves the dialog open. Nothing is stored until both fields have passed,
    // so a bad step count cannot leave a new backlash stored on its own.
    if (!QVExchangeInt(GetText(kBacklash), 0, 5000, &backlash)) return;
    if (!QVExchangeInt(GetText(kStepsPerRev), 0, 4800, &steps)) return;
    qv_device::SetConfig(m_Polarizer, qvDevConfigPolStepsPerRev, com::Variant(steps));
    qv_device::SetConfig(m_Polarizer, qvDevConfigPolBacklashSteps, com::Variant(backlash));
    EndDialog(1);
}

// --- XY stage ------------------------------------------------------------------------

CXYStageInfoPage::CXYStageInfoPage(IQVXYStageReqd* stage)
    : CDevicePage(stage, u"XY Device Configuration"), m_Stage(stage) {
    AddControl(kStageName, QVControlKind::Edit, {}, u"XY Stage Name");
    AddControl(0, QVControlKind::Group, u"Edit Plate Info");
    AddControl(kPlateType, QVControlKind::DropList, {}, u"Plate Type");
    AddControl(kPlateName, QVControlKind::Edit, {}, u"Plate Name");
    AddControl(kRows, QVControlKind::Edit, {}, u"Row Count");
    AddControl(kColumns, QVControlKind::Edit, {}, u"Column Count");
    AddControl(kOriginX, QVControlKind::Edit, {}, u"X Origin (inches)");
    AddControl(kOriginY, QVControlKind::Edit, {}, u"Y Origin (inches)");
    AddControl(kSizeX, QVControlKind::Edit, {}, u"X Size (inches)");
    AddControl(kSizeY, QVControlKind::Edit, {}, u"Y Size (inches)");
    AddControl(kAdd, QVControlKind::Button, u"Add >>");
    AddControl(kRemove, QVControlKind::Button, u"<< Remove");
    AddControl(kPlates, QVControlKind::ListBox, {}, u"Plates");
}

bool CXYStageInfoPage::OnInitDialog() {
    ResetContent(kPlateType);
    // The fields start from an empty plate: no name, no positions.
    SetText(kPlateName, u"");
    // Zeros instead of blanks give ReadFields numbers to parse even when no plate gets shown.
    for (int32_t id : {kRows, kColumns}) SetText(id, QVDecimal(0));
    for (int32_t id : {kOriginX, kOriginY, kSizeX, kSizeY}) SetText(id, QVVariantNumberText(0));
    const std::filesystem::path xml = CXYStageDatabase::DefaultXmlPath();
    const std::filesystem::path stylesheet = CXYStageDatabase::DefaultStylesheetPath();
    if (!m_Database.LoadFile(xml, stylesheet))
        QVWizardMessage(
            kestrola::os::formatW(
                u"The XY stage database cannot be read:\n%s\n%s\nNo plate type can be chosen.",
                kestrola::os::utf8ToUtf16(xml.string()).c_str(),
                kestrola::os::utf8ToUtf16(stylesheet.string()).c_str()),
            u"XY Device Configuration", MB_ICONWARNING);
    // The token travels as the entry's item data; ShowPlate looks the plate up by it. The listing
    // ends at the first token that is zero or below.
    for (const auto& [token, name] : m_Database.Plates()) {
        if (token <= 0) break;
        AddString(kPlateType, name, token);
    }
    // A plate matching "96" is preselected, otherwise the first entry. With an empty list
    // SelectedData gives -1, and ShowPlate then finds no plate.
    if (SelectString(kPlateType, u"96") < 0) SetCurSel(kPlateType, 0);
    ShowPlate(SelectedData(kPlateType, -1));
    SetText(kStageName, qv_device::GetConfigText(Device(), qvDevConfigDisplayName));
    return true;
}

void CXYStageInfoPage::ShowPlate(int32_t token) {
    // A plate is custom when the selection is the first entry whose text starts with "Custom", in
    // either case. The lambda answers -1 when there is no such entry, so the test for a selection
    // at or above 0 is needed: without it, no selection and no custom entry would compare equal.
    const bool custom = GetCurSel(kPlateType) >= 0 && GetCurSel(kPlateType) == [&] {
        const CWizardControl& list = Control(kPlateType);
        for (size_t i = 0; i < list.entries.size(); ++i)
            if (kestrola::os::startsWithNoCaseAscii(
                    kestrola::os::utf16ToCp1252(list.entries[i].text), "Custom"))
                return static_cast<int32_t>(i);
        return -1;
    }();
    // The origin fields are left out of this list, so they stay editable for standard plates too.
    for (int32_t id : {kSizeX, kSizeY, kColumns, kRows, kPlateName}) Enable(id, custom);
    // An unknown token leaves the field texts as they were.
    const std::optional<XYPlateRecord> plate = m_Database.FindPlateInfo(token);
    if (!plate) return;
    SetText(kPlateName, plate->name);
    SetText(kColumns, QVDecimal(plate->columnCount));
    SetText(kRows, QVDecimal(plate->rowCount));
    SetText(kSizeX, QVVariantNumberText(plate->sizeX));
    SetText(kSizeY, QVVariantNumberText(plate->sizeY));
    SetText(kOriginX, QVVariantNumberText(plate->originX));
    SetText(kOriginY, QVVariantNumberText(plate->originY));
}

void CXYStageInfoPage::OnCommand(int32_t id, QVNotify code) {
    if (id == kPlateType && code == QVNotify::SelChange) ShowPlate(SelectedData(kPlateType, -1));
    if (id == kAdd && code == QVNotify::Clicked) OnAddPlate();
    if (id == kRemove && code == QVNotify::Clicked) OnRemovePlate();
    if (id == kStageName && code == QVNotify::KillFocus)
        qv_device::SetConfig(Device(), qvDevConfigDisplayName, com::Variant(GetText(kStageName)));
}

bool CXYStageInfoPage::ReadFields(XYPlateRecord* plate) const {
    plate->name = GetText(kPlateName);
    // The chain stops at the first field that fails, leaving the record partly filled; callers
    // must drop it on false.
    return QVExchangeInt(GetText(kRows), &plate->rowCount) &&
           QVExchangeInt(GetText(kColumns), &plate->columnCount) &&
           QVExchangeNumber(GetText(kOriginX), &plate->originX) &&
           QVExchangeNumber(GetText(kOriginY), &plate->originY) &&
           QVExchangeNumber(GetText(kSizeX), &plate->sizeX) &&
           QVExchangeNumber(GetText(kSizeY), &plate->sizeY);
}

void CXYStageInfoPage::OnAddPlate() {
    // The fields are read whole; one that is no number adds nothing.
    XYPlateRecord plate;
    if (!ReadFields(&plate)) return;
    // Names are compared without regard to case, so "Plate A" blocks "plate a".
    for (const QVListEntry& entry : Control(kPlates).entries) {
        if (kestrola::os::equalsNoCase(entry.text, plate.name)) {
            QVWizardMessage(
                u"A Duplicate Plate Name has already been added.\nEither Remove duplicate plate or "
                u"Add a new Custom plate.",
                u"Duplicate Plate Name", MB_ICONWARNING);
            return;
        }
    }
    if (plate.rowCount == 0 || plate.columnCount == 0) {
        QVWizardMessage(
            u"Zero (0) is an invalid Row/Column Count value.\nPlease select the proper value of "
            u"this plate.",
            u"Invalid Row/Column Count", MB_ICONWARNING);
        return;
    }
    // The entry's data is the index the plate is about to get in m_Plates, so the size is taken
    // before push_back. The name must also be copied to the list before the move empties the
    // record.
    AddString(kPlates, plate.name, static_cast<int32_t>(m_Plates.size()));
    m_Plates.push_back(std::move(plate));
}

void CXYStageInfoPage::OnRemovePlate() {
    const int32_t at = GetCurSel(kPlates);
    if (at < 0) return;
    auto& entries = Control(kPlates).entries;
    // Entry i of the list stands for m_Plates[i]. Both lose the same index, and the item data
    // behind it is renumbered to match.
    m_Plates.erase(m_Plates.begin() + at);
    entries.erase(entries.begin() + at);
    for (size_t i = 0; i < entries.size(); ++i) entries[i].data = static_cast<int32_t>(i);
    if (entries.empty()) {
        SetCurSel(kPlates, -1);
        return;
    }
    const int32_t count = GetCount(kPlates);
    // The selection stays at the same index unless that was 1 or lay at the end. Of three plates,
    // removing index 0 selects 0, removing 1 selects 0, and removing 2 selects 1. The empty list
    // was handled above, so the result cannot fall below 0.
    SetCurSel(kPlates, at >= count || at == 1 ? at - 1 : at);
}

int32_t CXYStageInfoPage::OnWizardNext() {
    // A field that is no number keeps the page and sends nothing.
    XYPlateRecord edited;
    // The fields are checked even when plates are already listed; the record read here is
    // otherwise unused. Returning -1 keeps the page.
    if (!ReadFields(&edited)) return -1;
    std::optional<XYStageRecord> stage;
    if (!m_Database.Stages().empty())
        stage = m_Database.FindStageInfo(m_Database.Stages().begin()->first);
    // With nothing added by hand, the plate in the fields is taken as if Add had been clicked,
    // with the same checks.
    if (m_Plates.empty()) OnAddPlate();
    if (m_Plates.empty()) {
        QVWizardMessage(u"No plate configuration selected\nPlease select one configuration",
                        u"Plate Info", MB_ICONWARNING);
        return 0;
    }
    int32_t token = 1;
    // Plates go out last added first, with tokens counting from 1: for A, B, C the stage receives
    // C as 1, B as 2 and A as 3. Each name is allocated for its call and freed right after it.
    for (auto plate = m_Plates.rbegin(); plate != m_Plates.rend(); ++plate, ++token) {
        com::BSTR name = com::allocBstr(plate->name);
        m_Stage->SetPlateInfo(name, plate->rowCount, plate->columnCount, plate->originX,
                              plate->originY, plate->sizeX, plate->sizeY, token);
        com::SysFreeString(name);
    }
    // Calibration, steps and home position come from the first stage in the database, but the name
    // from the page's field. Without a stage in the database just the plates are sent.
    if (stage) {
        com::BSTR name = com::allocBstr(GetText(kStageName));
        m_Stage->SetStageInfo(name, stage->calibrationType, stage->stepsPerInch, stage->homeX,
                              stage->homeY);
        com::SysFreeString(name);
    }
    return 0;
}
