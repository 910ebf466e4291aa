/*
 * Builds the controls of each configuration page and carries values between them and the
 * configuration component. Initialisation clears and rebuilds a page's control list and, except on
 * the plain CMonoConfigPage, reads the stored values into it. Control ids tie the two sides
 * together, through a table or by arithmetic on the id, and the same id can stand for different
 * settings on different pages. Handlers write a change at once, and many edits then read the item
 * back to show what was kept. Without a component the pages still build their controls but neither
 * read nor write.
 */
#include "hardware/QVHardware/config/config_pages.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwctype>

#include "hardware/PortLink/crt_text.h"
#include "hardware/QVHardware/config/config_lists.h"
#include "hardware/QVSystemLib/qv_device_enums.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

// Widens byte by byte, so it is right only for ASCII text, such as formatted numbers.
std::u16string ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::u16string numberText(int32_t value) {
    return ascii(std::to_string(value));
}

// A VARIANT as the text an edit shows.
std::u16string variantText(const Variant& value) {
    std::u16string text;
    // An empty variant skips the conversion and gives an empty text.
    if (!value.isEmpty()) value.toText(&text);
    return text;
}

// The decimal value of the leading digits (an optional sign first); 0 when
// there are none; held at the 32-bit ends.
int32_t leadingNumber(const std::u16string& text) {
    return kestrola::hw::crtAtoi(std::u16string_view(text));
}

}  // namespace

// --- General ------------------------------------------------------------------

CGeneralConfigPage::CGeneralConfigPage(std::u16string title)
    : CControllerConfigPage(std::move(title), 107) {}

void CGeneralConfigPage::OnInitDialog() {
    m_Controls.clear();
    // The version goes into the label's text and the caption is set afterwards on the returned
    // control, because AddLabel leaves the caption empty.
    AddLabel(246, m_strBootVersion).label = u"Boot Version:";
    AddLabel(247, m_strMainVersion).label = u"Main Version:";
    AddEdit(216, u"IEEE 488 Address:");
    // An address that cannot be read is shown as 0; nothing is written to the component here.
    if (!ShowAddress()) SetText(216, numberText(0));
}

void CGeneralConfigPage::OnEditKillFocus(int32_t id, const std::u16string& text) {
    // An emptied edit is not taken as 0: nothing is written and the stored address stays.
    if (id != 216 || text.empty() || !m_pComponent) return;
    m_pComponent->SetItem(qvDevConfigIEEE488Addr, 0, 0, EditValue(text));
    // The edit shows the address the component holds now: a text it refused
    // or a number it held at its end is not left standing as if stored.
    ShowAddress();
}

// Returns false and leaves the edit alone when there is no component or the read fails.
// Initialisation then fills in 0, while OnEditKillFocus ignores the result, so there the typed
// text stays.
bool CGeneralConfigPage::ShowAddress() {
    uint8_t address = 0;
    if (!m_pComponent || FAILED(m_pComponent->GetByte(qvDevConfigIEEE488Addr, 0, 0, &address)))
        return false;
    SetText(216, numberText(address));
    return true;
}

// --- Accessories ----------------------------------------------------------------

namespace {
// Check box -> (item, index).
const std::map<int32_t, std::pair<int32_t, int32_t>> kAccessoryChecks = {
    {245, {qvDevConfigSysAccsyInst, 0}},    {246, {qvDevConfigSysAccsyInst, 1}},
    {247, {qvDevConfigSysAccsyInst, 2}},    {248, {qvDevConfigSysAccsyInst, 3}},
    {249, {qvDevConfigSysAccsyInst, 4}},    {252, {qvDevConfigAcqModuleInst, 0}},
    {253, {qvDevConfigHighVoltageInst, 0}}, {254, {qvDevConfigHighVoltageInst, 1}},
};
}  // namespace

CAccessoriesConfigPage::CAccessoriesConfigPage(std::u16string title)
    : CControllerConfigPage(std::move(title), 205) {}

// The check boxes' ids must match the keys of kAccessoryChecks, which serves both this reading and
// the writing in OnCheckClicked. Each high voltage has a check box for its presence (253, 254) and
// an edit for its limit (255, 256).
void CAccessoriesConfigPage::OnInitDialog() {
    m_Controls.clear();
    AddGroup(u"System Accessories");
    for (int32_t i = 0; i < 5; ++i) AddCheck(245 + i, u"Accessory " + numberText(i + 1));
    AddGroup(u"Modules", 1);
    AddCheck(252, u"Data Acquisition Module", 1);
    AddCheck(253, u"High Voltage 1", 1);
    AddEdit(255, u"High Voltage 1", 1);
    AddCheck(254, u"High Voltage 2", 1);
    AddEdit(256, u"High Voltage 2", 1);
    if (!m_pComponent) return;
    for (const auto& [id, item] : kAccessoryChecks) {
        // Declared inside the loop so that each box starts from false and takes nothing over from
        // the one before.
        bool flag = false;
        m_pComponent->GetBool(item.first, item.second, 0, &flag);
        SetChecked(id, flag);
    }
    for (int32_t i = 0; i < 2; ++i)
        if (!ShowLimit(i)) SetText(255 + i, numberText(0));
}

// Index 0 belongs to edit 255 and index 1 to edit 256. On false the edit is unchanged, and the
// caller decides what to show.
bool CAccessoriesConfigPage::ShowLimit(int32_t index) {
    int32_t limit = 0;
    if (!m_pComponent ||
        FAILED(m_pComponent->GetLong(qvDevConfigHighVoltageLimit, index, 0, &limit)))
        return false;
    SetText(255 + index, numberText(limit));
    return true;
}

void CAccessoriesConfigPage::OnCheckClicked(int32_t id, bool checked) {
    const auto it = kAccessoryChecks.find(id);
    if (it == kAccessoryChecks.end() || !m_pComponent) return;
    m_pComponent->SetBool(it->second.first, it->second.second, 0, ToBool(checked));
}

void CAccessoriesConfigPage::OnEditKillFocus(int32_t id, const std::u16string& text) {
    // The id test comes first because id - 255 is used as the item's index below and must be 0 or
    // 1. As an example of the conversion, "40000" is written as 32767, "12abc" as 12, and a text
    // without leading digits as 0.
    if ((id != 255 && id != 256) || text.empty() || !m_pComponent) return;
    // A 16-bit item: a number beyond it is held at its end, not wrapped.
    m_pComponent->SetShort(qvDevConfigHighVoltageLimit, id - 255, 0,
                           static_cast<int16_t>(std::clamp<int32_t>(leadingNumber(text),
                                                                    INT16_MIN, INT16_MAX)));
    // The edit shows the limit the component holds now, not the letters or
    // the digits beyond the word that it never stored.
    ShowLimit(id - 255);
}

// --- monochromator pages --------------------------------------------------------

CMonoPageBase::CMonoPageBase(std::u16string title, int32_t resource, int32_t monoIndex)
    : CControllerConfigPage(std::move(title), resource), m_nMonoIndex(monoIndex) {}

// Adds the controls that the monochromator pages share and binds each to its item. The binding
// table is emptied here, so a derived page must call this before its own Bind calls, or they are
// lost. m_Controls is not cleared here; the derived page does that first.
void CMonoPageBase::AddMonoControls(const std::u16string& autoCalLabel, Entries monoTypes,
                                    Entries slitTypes, Entries filterWheelTypes,
                                    bool oneSlitsGroup) {
    m_Items.clear();
    AddGroup(u"Monochromator");
    AddCheck(220, u"Mono Drive");
    AddList(221, u"Mono Type", std::move(monoTypes));
    AddCheck(222, u"Turret");
    AddCheck(223, autoCalLabel);
    AddCheck(224, u"Filter Wheel");
    AddList(225, u"Filter Wheel Type", std::move(filterWheelTypes));
    AddGroup(u"Mirrors", 1);
    AddCheck(235, u"Swing Exit", 1);
    AddCheck(236, u"Swing Entrance", 1);
    AddGroup(u"Shutters", 1);
    AddCheck(237, u"Front Entrance", 1);
    AddCheck(238, u"Side Entrance", 1);
    // Either one group with two headings inside it or two separate groups; the ids of the slit
    // controls are the same in both layouts, so the bindings below fit either. The headings have
    // id 0 since no code needs to find them again.
    if (oneSlitsGroup) {
        AddGroup(u"Slits", 2);
        AddLabel(0, u"Entrance", 2);
    } else {
        AddGroup(u"Entrance Slits", 2);
    }
    AddCheck(243, u"Front", 2);
    AddList(244, u"", slitTypes, 2);
    AddCheck(245, u"Side", 2);
    AddList(246, u"", slitTypes, 2);
    if (oneSlitsGroup)
        AddLabel(0, u"Exit", 2);
    else
        AddGroup(u"Exit Slits", 2);
    AddCheck(247, u"Front", 2);
    AddList(248, u"", slitTypes, 2);
    AddCheck(249, u"Side", 2);
    // The last of the four slit lists may take the entries by move; the three before it need
    // copies.
    AddList(250, u"", std::move(slitTypes), 2);
    // Check boxes are bound to on/off items and lists to type items. ShowStoredValues picks its
    // read by the control's kind, so a control bound to the wrong sort of item would be read in
    // the wrong way.
    for (auto [id, item] : {std::pair{220, qvDevConfigMonoDriveInst},
                            {221, qvDevConfigMonoType},
                            {222, qvDevConfigMonoTurretInst},
                            {223, qvDevConfigMonoAutoCal},
                            {224, qvDevConfigMonoFilterWheelInst},
                            {225, qvDevConfigMonoFilterWheelType},
                            {235, qvDevConfigMonoMirrorInstEx},
                            {236, qvDevConfigMonoMirrorInstEn},
                            {237, qvDevConfigMonoShutterInstFEn},
                            {238, qvDevConfigMonoShutterInstSEn},
                            {243, qvDevConfigMonoSlitInstFEn},
                            {244, qvDevConfigMonoSlitTypeFEn},
                            {245, qvDevConfigMonoSlitInstSEn},
                            {246, qvDevConfigMonoSlitTypeSEn},
                            {247, qvDevConfigMonoSlitInstFEx},
                            {248, qvDevConfigMonoSlitTypeFEx},
                            {249, qvDevConfigMonoSlitInstSEx},
                            {250, qvDevConfigMonoSlitTypeSEx}})
        Bind(id, item);
}

// Reads each bound item in the form its control needs. It covers just the bindings made so far, so
// a page calls it after its Bind calls, and can keep an item out of the reading by binding it
// later. The sub-index in the binding matters only for edits; check boxes and lists use 0.
void CMonoPageBase::ShowStoredValues() {
    if (!m_pComponent) return;
    for (const auto& [id, binding] : m_Items) {
        QVConfigControl* control = Control(id);
        if (!control) continue;
        if (control->kind == QVConfigControlKind::Check) {
            bool flag = false;
            m_pComponent->GetBool(binding.first, m_nMonoIndex, 0, &flag);
            control->checked = flag;
        } else if (control->kind == QVConfigControlKind::List) {
            // Types are read as bytes, so a type above 255 never shows.
            uint8_t type = 0;
            m_pComponent->GetByte(binding.first, m_nMonoIndex, 0, &type);
            SelectComboItemByData(*control, type);
        } else if (binding.first == qvDevConfigMonoOffset) {
            // Offsets are read as a number, so a failed read shows the preset 0 if the call stores
            // nothing; other edits show the item's own text form.
            int32_t offset = 0;
            m_pComponent->GetLong(binding.first, m_nMonoIndex, binding.second, &offset);
            control->text = numberText(offset);
        } else {
            Variant grating;
            m_pComponent->GetItem(binding.first, m_nMonoIndex, binding.second, grating.put());
            control->text = variantText(grating);
        }
    }
}

// The table gives the item and the page gives the monochromator index, so one handler serves the
// check boxes of all derived pages. An id without a binding is ignored.
void CMonoPageBase::OnCheckClicked(int32_t id, bool checked) {
    const auto it = m_Items.find(id);
    if (it != m_Items.end() && m_pComponent)
        m_pComponent->SetBool(it->second.first, m_nMonoIndex, 0, ToBool(checked));
}

// The entry's item data is written, not its position in the list.
void CMonoPageBase::OnSelectionChanged(int32_t id, int32_t data) {
    const auto it = m_Items.find(id);
    if (it != m_Items.end() && m_pComponent)
        m_pComponent->SetLong(it->second.first, m_nMonoIndex, 0, data);
}

void CMonoPageBase::OnEditKillFocus(int32_t id, const std::u16string& text) {
    const auto it = m_Items.find(id);
    if (it == m_Items.end() || text.empty() || !m_pComponent) return;
    // EditValueFor is the point where a derived page chooses the type for an item;
    // CQuadrelMonoConfigPage uses it for grating densities.
    m_pComponent->SetItem(it->second.first, m_nMonoIndex, it->second.second,
                          EditValueFor(it->second.first, text));
    // The edit shows what the component holds now, so a text it did not
    // take is not left standing as if stored.
    Variant held;
    // Read back as a variant whatever the item, so the text shown follows the type the component
    // returns. If the read fails, the typed text stays.
    if (SUCCEEDED(m_pComponent->GetItem(it->second.first, m_nMonoIndex, it->second.second,
                                        held.put())))
        SetText(id, variantText(held));
}

CMonoConfigPage::CMonoConfigPage(std::u16string title, int32_t monoIndex, int32_t variant)
    : CMonoPageBase(std::move(title), 206, monoIndex), m_nVariant(variant) {}

// The variant chooses which monochromator and slit types are offered. The bindings made here still
// let changes be written, although no value is read at the start.
void CMonoConfigPage::OnInitDialog() {
    m_Controls.clear();
    AddMonoControls(u"Self Calibrating", QVMonoTypeList(m_nVariant), QVSlitTypeList(m_nVariant),
                    QVFilterWheelTypeList(false));
    AddList(256, u"Drive Type", QVDriveTypeList(false));
    AddList(258, u"Limit Type", QVLimitTypeList(false));
    AddGroup(u"Setup", 1);
    AddEdit(227, u"Actual Grating 1", 1);
    AddEdit(229, u"Actual Grating 2", 1);
    AddEdit(228, u"Auto Calib. Offset", 1);
    Bind(256, qvDevConfigMonoDriveType);
    Bind(258, qvDevConfigMonoLimitType);
    Bind(227, qvDevConfigMonoGratingDensity, 0);
    Bind(229, qvDevConfigMonoGratingDensity, 1);
    Bind(228, qvDevConfigMonoOffset, 0);
    // This page shows no stored values: it starts cleared.
}

// The base gets variant 0, for which the type lists would be empty. That does no harm because
// OnInitDialog is overridden and picks variant 1 or 3 itself.
CAshgroveMonoConfigPage::CAshgroveMonoConfigPage(std::u16string title, int32_t monoIndex)
    : CMonoConfigPage(std::move(title), monoIndex, 0) {}

void CAshgroveMonoConfigPage::OnInitDialog() {
    m_Controls.clear();
    // Without a component the firmware counts as not older, so the page offers variant 3. Firmware
    // 3.0 gives variant 1, and 3.1 gives variant 3.
    const bool older = m_pComponent && m_pComponent->IsFirmwareVersionBelow(3, 1);
    const int32_t variant = older ? 1 : 3;
    AddMonoControls(u"Self Calibrating", QVMonoTypeList(variant), QVSlitTypeList(variant),
                    QVFilterWheelTypeList(false));
    AddList(256, u"Drive Type", QVDriveTypeList(true));
    AddList(258, u"Limit Type", QVLimitTypeList(true));
    AddGroup(u"Setup", 1);
    AddEdit(227, u"Actual Grating 1", 1);
    AddEdit(229, u"Actual Grating 2", 1);
    AddEdit(228, u"Auto Calib. Offset", 1);
    Bind(227, qvDevConfigMonoGratingDensity, 0);
    Bind(229, qvDevConfigMonoGratingDensity, 1);
    Bind(228, qvDevConfigMonoOffset, 0);
    if (!older) {
        // The drive and limit types exist from firmware 3.1 on.
        Bind(256, qvDevConfigMonoDriveType);
        Bind(258, qvDevConfigMonoLimitType);
    }
    ShowStoredValues();
    // Bound only after the values were read, so on older firmware these two lists start without a
    // selection, yet a choice made in them is still passed to the component. Moving these calls
    // above ShowStoredValues would make it read the two items.
    if (older) {
        Bind(256, qvDevConfigMonoDriveType);
        Bind(258, qvDevConfigMonoLimitType);
    }
}

// The monochromator index is fixed at 0, so each access of this page goes to the first one.
CQuadrelMonoConfigPage::CQuadrelMonoConfigPage(std::u16string title)
    : CMonoPageBase(std::move(title), 106, 0) {}

void CQuadrelMonoConfigPage::OnInitDialog() {
    m_Controls.clear();
    AddMonoControls(u"Auto Calibration", QVQuadrelMonoTypeList(), QVQuadrelSlitTypeList(),
                    QVFilterWheelTypeList(true), true);
    // Rows "1" to "3" of a grating and its offset, under their two headings.
    AddGroup(u"Setup", 1);
    AddLabel(0, u"Grating", 1);
    AddLabel(0, u"Offset", 1).sameRow = true;
    // The ids alternate between grating and offset: row 0 has 227 and 228, row 1 has 229 and 230,
    // row 2 has 231 and 232. The row number is also the sub-index of both items.
    for (int32_t row = 0; row < 3; ++row) {
        AddEdit(227 + 2 * row, numberText(row + 1), 1);
        AddEdit(228 + 2 * row, u"", 1).sameRow = true;
        Bind(227 + 2 * row, qvDevConfigMonoGratingDensity, row);
        Bind(228 + 2 * row, qvDevConfigMonoOffset, row);
    }
    ShowStoredValues();
}

// A density is tried as a floating-point number first, so that a fraction survives; EditValue
// would try an integer. Text that is no number falls through and is passed on as text, leaving the
// component to take or refuse it.
Variant CQuadrelMonoConfigPage::EditValueFor(int32_t item, const std::u16string& text) {
    if (item == qvDevConfigMonoGratingDensity) {
        Variant density(text);
        if (SUCCEEDED(density.changeType(VT_R4))) return density;
    }
    return EditValue(text);
}

// --- motor ports ----------------------------------------------------------------

CMotorTypesConfigPage::CMotorTypesConfigPage(std::u16string title)
    : CControllerConfigPage(std::move(title), 207) {}

// Ids 258 to 266 are the nine motors and 267 to 273 the seven binary devices; OnSelectionChanged
// depends on these ranges. The drive and limit types have 256 and 257 here, whereas on the
// monochromator pages 258 is the limit type.
void CMotorTypesConfigPage::OnInitDialog() {
    m_Controls.clear();
    AddGroup(u"Stepper Motor Devices");
    for (int32_t i = 0; i < 9; ++i)
        AddList(258 + i, u"Motor " + numberText(i + 1) + u" Type", QVMotorTypeList());
    AddGroup(u"Binary Devices", 1);
    for (int32_t i = 0; i < 7; ++i)
        AddList(267 + i, u"Accessary " + numberText(i + 1) + u" Type", QVBinaryDeviceTypeList(), 1);
    AddGroup(u"Setup", 2);
    AddEdit(227, u"Actual Grating 1", 2);
    AddEdit(229, u"Actual Grating 2", 2);
    AddEdit(230, u"Auto Calib. Offset", 2);
    AddList(256, u"Drive Type", QVDriveTypeList(false), 2);
    AddList(257, u"Limit Type", QVLimitTypeList(false), 2);
    AddCheck(275, u"Self Calibrating Drive", 2);
    // Without a component the lists keep no selection and the edits stay empty.
    if (!m_pComponent) return;
    uint8_t type = 0;
    for (int32_t i = 0; i < 9; ++i) {
        // Types are read as bytes although OnSelectionChanged writes them as longs, so only types
        // from 0 to 255 can be shown.
        m_pComponent->GetByte(qvDevConfigMotorType, i, 0, &type);
        Select(258 + i, type);
    }
    for (int32_t i = 0; i < 7; ++i) {
        m_pComponent->GetByte(qvDevConfigBinaryType, i, 0, &type);
        Select(267 + i, type);
    }
    m_pComponent->GetByte(qvDevConfigMonoDriveType, 0, 0, &type);
    Select(256, type);
    m_pComponent->GetByte(qvDevConfigMonoLimitType, 0, 0, &type);
    Select(257, type);
    bool flag = false;
    m_pComponent->GetBool(qvDevConfigMonoAutoCal, 0, 0, &flag);
    SetChecked(275, flag);
    int32_t offset = 0;
    m_pComponent->GetLong(qvDevConfigMonoOffset, 0, 0, &offset);
    SetText(230, numberText(offset));
    // Grating 1 is index 0 and grating 2 is index 1, both with sub-index 0; OnEditKillFocus has to
    // use the same addressing.
    for (int32_t index = 0; index < 2; ++index) {
        Variant grating;
        m_pComponent->GetItem(qvDevConfigMonoGratingDensity, index, 0, grating.put());
        SetText(index == 0 ? 227 : 229, variantText(grating));
    }
}

void CMotorTypesConfigPage::OnCheckClicked(int32_t id, bool checked) {
    if (id == 275 && m_pComponent)
        m_pComponent->SetBool(qvDevConfigMonoAutoCal, 0, 0, ToBool(checked));
}

// The distance from the first id of a range is the item's index: id 262 writes motor type 4, and
// id 267 writes binary type 0.
void CMotorTypesConfigPage::OnSelectionChanged(int32_t id, int32_t data) {
    if (!m_pComponent) return;
    if (id >= 258 && id <= 266)
        m_pComponent->SetLong(qvDevConfigMotorType, id - 258, 0, data);
    else if (id >= 267 && id <= 273)
        m_pComponent->SetLong(qvDevConfigBinaryType, id - 267, 0, data);
    else if (id == 256)
        m_pComponent->SetLong(qvDevConfigMonoDriveType, 0, 0, data);
    else if (id == 257)
        m_pComponent->SetLong(qvDevConfigMonoLimitType, 0, 0, data);
}

void CMotorTypesConfigPage::OnEditKillFocus(int32_t id, const std::u16string& text) {
    if (text.empty() || !m_pComponent) return;
    const bool grating = id == 227 || id == 229;
    // An id other than the two gratings and the offset is dropped here, so the choices below need
    // to tell only these three apart.
    if (!grating && id != 230) return;
    // The gratings are addressed by index here, not by sub-index.
    const int32_t index = id == 229 ? 1 : 0;
    const int32_t item = grating ? qvDevConfigMonoGratingDensity : qvDevConfigMonoOffset;
    // The number goes as typed: the component holds what its words cannot
    // keep at their ends.
    m_pComponent->SetItem(item, index, 0, EditValue(text));
    // The edit shows what the component holds now, so a text it did not
    // take is not left standing as if stored.
    if (grating) {
        Variant held;
        if (SUCCEEDED(m_pComponent->GetItem(item, index, 0, held.put())))
            SetText(id, variantText(held));
    } else {
        // The offset is read back as a number, as in OnInitDialog, while a grating keeps the text
        // form of its variant.
        int32_t offset = 0;
        if (SUCCEEDED(m_pComponent->GetLong(item, index, 0, &offset)))
            SetText(id, numberText(offset));
    }
}

// --- data-acquisition controllers -------------------------------------------------

CAcqGeneralConfigPage::CAcqGeneralConfigPage(std::u16string title)
    : CControllerConfigPage(std::move(title), 209) {}

void CAcqGeneralConfigPage::OnInitDialog() {
    m_Controls.clear();
    AddLabel(246, m_strBootVersion).label = u"Boot Version:";
    AddLabel(247, m_strMainVersion).label = u"Main Version:";
    AddList(279, u"Chopper", QVChopperList(), 1);
    AddList(280, u"Phosphorimeter", QVPhosphorimeterList(), 1);
    AddList(282, u"Lifetime", QVLifetimeList(), 1);
    if (!m_pComponent) return;
    // Pairs each list with its item; OnSelectionChanged repeats the same pairs for writing, so a
    // new list has to be added in both places.
    for (auto [id, item] : {std::pair{279, qvDevConfigChopperType},
                            {280, qvDevConfigPhosType},
                            {282, qvDevConfigInstLifetime}}) {
        int32_t value = 0;
        m_pComponent->GetLong(item, 0, 0, &value);
        Select(id, value);
    }
}

// A choice goes to the component like every other page's, so that the
// write that follows keeps it.
void CAcqGeneralConfigPage::OnSelectionChanged(int32_t id, int32_t data) {
    if (!m_pComponent) return;
    const int32_t item = id == 279   ? qvDevConfigChopperType
                         : id == 280 ? qvDevConfigPhosType
                         : id == 282 ? qvDevConfigInstLifetime
                                     : -1;
    // An id that belongs to none of the three lists gives -1 and writes nothing.
    if (item >= 0) m_pComponent->SetLong(item, 0, 0, data);
}

CAcqModuleConfigPage::CAcqModuleConfigPage(std::u16string title)
    : CControllerConfigPage(std::move(title), 210) {}

void CAcqModuleConfigPage::OnInitDialog() {
    m_Controls.clear();
    // Module i has list 280 + i, the first four in the left column and the rest in the next. The
    // value is preset to 0, so without a component the entry for 0 is selected if the list has
    // one.
    for (int32_t i = 0; i < 8; ++i) {
        AddList(280 + i, numberText(i + 1), QVAcqModuleTypeList(), i < 4 ? 0 : 1);
        int32_t value = 0;
        if (m_pComponent) m_pComponent->GetLong(qvDevConfigAcqModuleType, i, 0, &value);
        Select(280 + i, value);
    }
}

// The range test keeps the index between 0 and 7: id 287 writes module 7.
void CAcqModuleConfigPage::OnSelectionChanged(int32_t id, int32_t data) {
    if (!m_pComponent || id < 280 || id > 287) return;
    m_pComponent->SetLong(qvDevConfigAcqModuleType, id - 280, 0, data);
}

CAcqMonoConfigPage::CAcqMonoConfigPage(std::u16string title, int32_t port)
    : CControllerConfigPage(std::move(title), 208), m_nPort(port) {}

// The port is the index of each item read or written on this page. Row "01" is list 279 alone; the
// rows "02" to "16" are slots 1 to 15, each with a device list at 279 + s and an index list at 295
// + s, which gives 280 to 294 and 296 to 310. The handlers work back from these ids to the slot.
void CAcqMonoConfigPage::OnInitDialog() {
    m_Controls.clear();
    const int32_t m = m_nPort;
    AddGroup(u"Monochromator");
    AddList(277, u"Mono Port", QVAcqMonoPortList());
    AddList(221, u"Mono Model", QVAcqMonoModelList());
    AddEdit(278, u"HW Address").digitsOnly = true;
    AddList(222, u"Axis", QVAcqAxisList());
    AddGroup(u"Setup");
    for (int32_t g = 0; g < 3; ++g) AddEdit(227 + 2 * g, u"Grating " + numberText(g + 1));
    AddGroup(u"Devices", 1);
    AddList(279, u"01", QVAcqControllerList(), 1);
    for (int32_t s = 1; s <= 15; ++s) {
        char row[16];
        // The row number is one above the slot, as row "01" is already taken: slot 1 shows "02"
        // and slot 15 shows "16".
        std::snprintf(row, sizeof row, "%02d", s + 1);
        AddList(279 + s, ascii(row), QVAcqSlotDeviceList(), 1);
        AddList(295 + s, u"", QVAcqSlotIndexList(), 1).sameRow = true;
    }
    if (!m_pComponent) return;
    int32_t value = 0;
    // Sub-indexes 0, 1 and 3 belong to the lists; sub-index 2 is the address, read further down
    // because it goes into an edit.
    for (auto [id, sub] : {std::pair{277, 0}, {221, 1}, {222, 3}}) {
        m_pComponent->GetLong(qvDevConfigSaqMonoDirect_1, m, sub, &value);
        Select(id, value);
    }
    m_pComponent->GetLong(qvDevConfigSaqMonoDirect_2, m, 0, &value);
    // Only the low byte is compared with the list's item data; higher bits would keep any entry
    // from matching.
    Select(279, value & 0xFF);
    for (int32_t s = 1; s <= 15; ++s) {
        // A slot's two parts are read separately: its index under sub-index s * 256 and its device
        // under s. Slot 3 is read with 768 and then with 3.
        m_pComponent->GetLong(qvDevConfigSaqMonoDirect_2, m, s * 256, &value);
        Select(295 + s, value);
        m_pComponent->GetLong(qvDevConfigSaqMonoDirect_2, m, s, &value);
        Select(279 + s, value);
    }
    m_pComponent->GetLong(qvDevConfigSaqMonoDirect_1, m, 2, &value);
    char address[16];
    // At least four digits are shown, so 16 becomes "0x0010". A full 32-bit value takes eight
    // digits, ten characters in all, which is the longest form OnEditKillFocus takes back.
    std::snprintf(address, sizeof address, "0x%04X", static_cast<unsigned>(value));
    SetText(278, ascii(address));
    for (int32_t g = 0; g < 3; ++g) {
        float density = 0;
        m_pComponent->GetFloat(qvDevConfigMonoGratingDensity, m, g, &density);
        char text[32];
        // Two decimals in a field of at least seven characters: 1200 gives "1200.00", and 600 gets
        // a leading blank. OnEditKillFocus uses the same format, so an edit looks the same after a
        // change.
        std::snprintf(text, sizeof text, "%7.2f", static_cast<double>(density));
        SetText(227 + 2 * g, ascii(text));
    }
}

void CAcqMonoConfigPage::OnSelectionChanged(int32_t id, int32_t data) {
    if (!m_pComponent) return;
    const int32_t m = m_nPort;
    if (id == 277 || id == 221 || id == 222) {
        m_pComponent->SetLong(qvDevConfigSaqMonoDirect_1, m,
                              id == 277   ? 0
                              : id == 221 ? 1
                                          : 3,
                              data);
        return;
    }
    if (id == 279) {
        m_pComponent->SetLong(qvDevConfigSaqMonoDirect_2, m, 0, data);
        return;
    }
    // A slot's device (280-294) or index (296-310): both lists of that slot.
    const int32_t slot = id >= 296 ? id - 295 : id - 279;
    if (slot < 1 || slot > 15) return;
    // Reads the page's model, which the dialog has already updated with the new selection before
    // calling this handler. A list without a selection counts as 0.
    const auto dataOf = [this](int32_t list) {
        const QVConfigControl* c = Control(list);
        return c && c->selected >= 0 ? c->entries[static_cast<size_t>(c->selected)].second : 0;
    };
    const int32_t device = dataOf(279 + slot), index = dataOf(295 + slot);
    // Device and index are written together under the slot's number, so changing one list sends
    // the other's current choice again. Device 5 with index 2 is written as 2 * 256 + 5 = 517; the
    // mask keeps a device from spilling into the index part.
    m_pComponent->SetLong(qvDevConfigSaqMonoDirect_2, m, slot, index * 256 + (device & 0xFF));
}

void CAcqMonoConfigPage::OnEditKillFocus(int32_t id, const std::u16string& text) {
    if (text.empty() || !m_pComponent) return;
    const int32_t m = m_nPort;
    if (id == 227 || id == 229 || id == 231) {
        // The grating ids are two apart, so 227, 229 and 231 give sub-indexes 0, 1 and 2.
        const int32_t grating = (id - 227) / 2;
        m_pComponent->SetItem(qvDevConfigMonoGratingDensity, m, grating, EditValue(text));
        // The edit shows what the component holds now: a text it refused
        // is not left standing as if stored.
        float density = 0;
        if (SUCCEEDED(m_pComponent->GetFloat(qvDevConfigMonoGratingDensity, m, grating, &density))) {
            char shown[32];
            std::snprintf(shown, sizeof shown, "%7.2f", static_cast<double>(density));
            SetText(id, ascii(shown));
        }
        return;
    }
    if (id != 278) return;
    // The address edit also takes back its own display form "0x....".
    const Variant value = EditValue(text);
    // Text that converts to an integer is written directly; the hexadecimal parsing below is for
    // what the conversion did not take.
    if (value.vt == VT_I4) {
        m_pComponent->SetLong(qvDevConfigSaqMonoDirect_1, m, 2, value.lVal);
        return;
    }
    // One to eight hexadecimal digits, nothing else: a longer number would
    // be cut to its low 32 bits.
    if (text.size() < 3 || text.size() > 10 || text[0] != u'0' ||
        (text[1] != u'x' && text[1] != u'X'))
        return;
    // Unsigned, so that eight digits can fill the top bit without overflowing a signed number.
    // "0x01F0" runs through 0, 1, 0x1F and ends at 0x1F0, which is 496.
    uint32_t parsed = 0;
    for (size_t at = 2; at < text.size(); ++at) {
        const char16_t c = text[at];
        const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                          : c >= u'a' && c <= u'f' ? c - u'a' + 10
                          : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                   : -1;
        // One wrong character rejects the whole entry, and the component keeps its address.
        if (digit < 0) return;
        parsed = parsed << 4 | static_cast<uint32_t>(digit);
    }
    // An address from 0x80000000 up is passed as a negative number; the cast to unsigned in
    // OnInitDialog turns it back for display.
    m_pComponent->SetLong(qvDevConfigSaqMonoDirect_1, m, 2, static_cast<int32_t>(parsed));
}
