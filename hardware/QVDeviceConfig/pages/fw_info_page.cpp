/*
 * Keeps the filter wheel's settings in member arrays while the user edits them, and sends them to
 * the wheel when the page is left. Choosing a wheel type goes through ApplyWheelType, which sets
 * the number of positions that the list and the final write both run over. Edits pass from the
 * fields into the arrays through TakeEdits and back through ShowSelectedFilter, with m_Shown
 * remembering which position the fields belong to. The wheel type must be set before the list is
 * filled, since the list's length comes from it.
 */
#include "hardware/QVDeviceConfig/pages/fw_info_page.h"

#include "hardware/QVDeviceConfig/device_database_paths.h"
#include "platform/com/bstr.h"

using namespace QVSYSTEMLIBLib;
namespace com = kestrola::com;

namespace {

struct WheelType {
    const char16_t* text;
    // Stored as the drop list's item data and looked up by TypeOfKind; it is not the row index,
    // which is one lower in this table.
    int32_t kind;
    // At most 6, because the page's arrays hold six entries and are indexed by position - 1.
    int32_t positions;
    bool motor;  // motor number shown, extended info editable
    int32_t manufacturer;
};

// The order matters: FillWheelTypes selects by row, so product 1042 at row 3 gets kind 4 with 4
// positions, and 1043 at row 4 gets kind 5 with 6. The first row is also what TypeOfKind returns
// for an unknown kind.
constexpr WheelType kWheelTypes[] = {
    {u"QV 6 position", 1, 6, false, 1},
    {u"QVSAS 5 Position", 2, 5, true, 4},
    {u"Minivex 5 Position", 3, 5, false, 1},
    {u"QV Quadrel Series 4 Position", 4, 4, false, 1},
    {u"External Quadrel/Varenna 6 Position", 5, 6, false, 1},
};

const WheelType& TypeOfKind(int32_t kind) {
    for (const WheelType& type : kWheelTypes)
        if (type.kind == kind) return type;
    return kWheelTypes[0];
}

}  // namespace

CFWInfoPage::CFWInfoPage(IQVFilterWheelReqd* wheel) : CDevicePage(wheel), m_Wheel(wheel) {
    AddControl(0, QVControlKind::Group, u"Filters on the filter wheel");
    AddControl(kWheelType, QVControlKind::DropList, {}, u"Filter Wheel Type");
    AddControl(kList, QVControlKind::ListBox);
    AddControl(1, QVControlKind::Group, u"Edit Filter Info");
    AddControl(kPosition, QVControlKind::Edit, {}, u"Position").enabled = false;
    AddControl(kDescription, QVControlKind::Edit, {}, u"Description");
    // The unit labels have no identifier of their own.
    AddControl(kMinimum, QVControlKind::Edit, {}, u"Min wavelength");
    AddControl(-1, QVControlKind::Static, u"nm");
    AddControl(kMaximum, QVControlKind::Edit, {}, u"Max wavelength");
    AddControl(-2, QVControlKind::Static, u"nm");
    AddControl(kExtended, QVControlKind::Edit, {}, u"Extended Info");
    AddControl(kMotorLabel, QVControlKind::Static, u"Motor Number");
    AddControl(kMotor, QVControlKind::Edit);
    AddControl(kApply, QVControlKind::Button, u"Apply");
    AddControl(kCancel, QVControlKind::Button, u"Cancel");
    AddControl(kFilterType, QVControlKind::DropList, {}, u"Filter type").visible = false;
}

bool CFWInfoPage::OnInitDialog() {
    FillWheelTypes();
    FillFilterList();
    return true;
}

bool CFWInfoPage::OnSetActive() {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return true;
}

void CFWInfoPage::FillWheelTypes() {
    for (const WheelType& type : kWheelTypes) AddString(kWheelType, type.text, type.kind);
    SetCurSel(kWheelType, 0);
    // The edits show the page's values before a change of type reads them.
    SetText(kMotor, QVDecimal(m_MotorNumber));
    const int32_t productId = qv_device::GetConfigInt(Device(), qvDevConfigProductId, 0);
    if (productId == 1042 || productId == 1043) {
        SetCurSel(kWheelType, productId == 1042 ? 3 : 4);
        OnWheelTypeChange();
    } else {
        // The preselected first type, taken without touching the filters:
        // a 6-position wheel of the system's own make.
        ApplyWheelType(1, false);
    }
}

// Descriptions and wavelength ranges are left alone, so going from 6 positions to 4 hides filters
// 5 and 6, and going back shows them again. The extended values are reset on each call, even those
// already applied.
void CFWInfoPage::ApplyWheelType(int32_t kind, bool showList) {
    const WheelType& type = TypeOfKind(kind);
    m_Kind = type.kind;
    m_Positions = type.positions;
    m_Manufacturer = type.manufacturer;
    if (type.kind == 2) {
        const int32_t extended[] = {100, 500, 1000, 1600, 2300};
        // One value for each of the 5 positions; the sixth array entry keeps what it had and is
        // neither listed nor written while m_Positions is 5.
        for (size_t i = 0; i < 5; ++i) m_Extended[i] = extended[i];
        // Replaces the number OnWheelTypeChange has just taken from the field; the other types
        // keep theirs.
        m_MotorNumber = 1;
    } else {
        m_Extended.fill(0);
    }
    Show(kMotorLabel, type.motor);
    Show(kMotor, type.motor);
    Enable(kExtended, type.motor);
    if (showList) FillFilterList();
}

void CFWInfoPage::OnWheelTypeChange() {
    // Only the motor number is taken: the list is filled again and shows the
    // stored filters, so a filter edit counts only once applied.
    TakeEdits(0);
    ApplyWheelType(SelectedData(kWheelType, 1), true);
}

void CFWInfoPage::FillFilterList() {
    ResetContent(kList);
    for (int32_t p = 1; p <= m_Positions; ++p) {
        const size_t i = static_cast<size_t>(p - 1);
        AddString(kList,
                  m_Descriptions[i] + u", " + QVVariantNumberText(m_Minimum[i]) + u", " +
                      QVVariantNumberText(m_Maximum[i]),
                  p);
    }
    // Each refill, the one after Apply included, moves the selection back to position 1.
    SetCurSel(kList, 0);
    ShowSelectedFilter();
}

void CFWInfoPage::ShowSelectedFilter() {
    m_Shown = SelectedData(kList, 1);
    const size_t i = static_cast<size_t>(std::clamp(m_Shown, 1, 6) - 1);
    SetText(kPosition, QVDecimal(m_Shown));
    SetText(kDescription, m_Descriptions[i]);
    SetText(kMinimum, QVVariantNumberText(m_Minimum[i]));
    SetText(kMaximum, QVVariantNumberText(m_Maximum[i]));
    SetText(kExtended, QVDecimal(m_Extended[i]));
    SetText(kMotor, QVDecimal(m_MotorNumber));
}

bool CFWInfoPage::TakeEdits(int32_t position) {
    // The number fields are read whole before anything is taken: one that is
    // no number says so and takes nothing.
    int32_t motor = 0, extended = 0;
    double minimum = 0, maximum = 0;
    // The motor number is checked whatever the position, so a bad one also holds back the filter
    // edits.
    if (!QVExchangeInt(GetText(kMotor), &motor)) return false;
    if (position >= 1 && position <= 6 &&
        (!QVExchangeNumber(GetText(kMinimum), &minimum) ||
         !QVExchangeNumber(GetText(kMaximum), &maximum) ||
         !QVExchangeInt(GetText(kExtended), &extended)))
        return false;
    m_MotorNumber = motor;
    if (position < 1 || position > 6) return true;
    const size_t i = static_cast<size_t>(position - 1);
    m_Descriptions[i] = GetText(kDescription);
    m_Minimum[i] = minimum;
    m_Maximum[i] = maximum;
    m_Extended[i] = extended;
    return true;
}

void CFWInfoPage::OnCommand(int32_t id, QVNotify code) {
    if (id == kWheelType && code == QVNotify::SelChange) {
        OnWheelTypeChange();
    } else if (id == kList && code == QVNotify::SelChange) {
        // The edits belong to the position shown before the change; edits
        // that cannot be taken keep that position shown.
        if (!TakeEdits(m_Shown)) {
            // Positions count from 1 and rows from 0, so refused edits of position 3 select row 2
            // again.
            SetCurSel(kList, m_Shown - 1);
            return;
        }
        ShowSelectedFilter();
    } else if (id == kApply && code == QVNotify::Clicked) {
        int32_t position = 0;
        // The disabled position field holds what ShowSelectedFilter last wrote, so the edits go to
        // the position on display.
        if (!QVExchangeInt(GetText(kPosition), &position) || !TakeEdits(position)) return;
        FillFilterList();
    } else if (id == kCancel && code == QVNotify::Clicked) {
        // Refills the fields from the arrays: typed text is dropped, but edits already taken stay.
        ShowSelectedFilter();
    }
}

// Writes the arrays, not the fields, so text that neither Apply nor a change of row has taken is
// not sent. Positions above m_Positions are left out.
bool CFWInfoPage::OnKillActive() {
    for (int32_t p = 1; p <= m_Positions; ++p) {
        const size_t i = static_cast<size_t>(p - 1);
        com::BSTR description = com::allocBstr(m_Descriptions[i]);
        m_Wheel->SetFilterInfo(p, description, m_Minimum[i], m_Maximum[i]);
        // The string from allocBstr belongs to this loop, so it is freed on each pass once the
        // wheel has been called.
        com::SysFreeString(description);
        m_Wheel->SetExtendedPositionInfo(p, com::Variant(m_Extended[i]));
    }
    qv_device::SetConfig(Device(), qvDevConfigMotorIndex, com::Variant(m_MotorNumber));
    qv_device::SetConfig(Device(), qvDevConfigMinPosition, com::Variant(int32_t{1}));
    qv_device::SetConfig(Device(), qvDevConfigMaxPosition, com::Variant(m_Positions));
    qv_device::SetConfig(Device(), qvDevConfigManufacturer, com::Variant(m_Manufacturer));
    if (m_Kind == 5) {
        qv_device::SetConfig(Device(), qvDevConfigDeviceNum, com::Variant(int32_t{1}));
        qv_device::SetConfig(Device(), qvDevConfigDevPrefix, com::Variant(u""));
    }
    return true;
}
