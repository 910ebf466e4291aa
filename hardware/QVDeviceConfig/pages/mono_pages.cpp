/*
 * Lets the user pick a monochromator model from the database and then describe its gratings,
 * slits, mirrors and shutters. The model page stores the chosen database id in the device, and the
 * accessory page reads it back to decide whether there is a second half and which controls are
 * locked. The accessory page first fills its controls from the component, then narrows them by
 * existing ports and by model. On leaving, OnKillActive checks the input, keeps the slit types and
 * second-half mirrors in members, and sends the first half. ApplyToChildMono sends the other half
 * from those members and the controls, so it has to come after that.
 */
#include "hardware/QVDeviceConfig/pages/mono_pages.h"

#include <algorithm>
#include <filesystem>

#include "hardware/QVDeviceConfig/device_database_paths.h"
#include "hardware/QVMono/database/mono_database.h"
#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/com/safe_array.h"
#include "platform/os/ini_file.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"

using namespace QVSYSTEMLIBLib;
namespace com = kestrola::com;

// --- Model ------------------------------------------------------------------------

CMonoTypePage::CMonoTypePage(IQVSystemReqd* mono) : CDevicePage(mono) {
    AddControl(0, QVControlKind::Group, u"Monochromator Type");
    // The tabs separate the three column titles; the rows use tabs in the same way, and SortBy and
    // OnKillActive split them there.
    AddControl(kList, QVControlKind::Table, {}, u"Device Name\tDescription\tProduct Line");
}

bool CMonoTypePage::OnInitDialog() {
    SetTabText(qv_device::Name(Device()));
    CQVMonoDatabase database;
    int32_t id = 0;
    std::u16string name, description, line;
    for (bool more = database.GetFirstMono(&id, &name, &description, &line); more;
         more = database.GetNextMono(&id, &name, &description, &line)) {
        // Models without a product line are not offered.
        if (line.empty()) continue;
        // Each row goes in at the front, so before sorting the rows stand in reverse database
        // order. The stable sort keeps that order among equal names. The item data carries the
        // database id.
        Control(kList).entries.insert(Control(kList).entries.begin(),
                                      {name + u"\t" + description + u"\t" + line, id});
    }
    // Set directly, since OnColumnClick would flip the direction before sorting.
    m_Direction = 1;
    SortBy(0);
    SetCurSel(kList, 0);
    return true;
}

void CMonoTypePage::SortBy(int column) {
    // The texts compare byte by byte, case-sensitively, in the Windows code
    // page the database is written in.
    const auto cell = [column](const QVListEntry& entry) {
        // Cuts one cell out of the row: for column 1 of "A\tB\tC" the loop drops "A\t", leaving
        // "B\tC", and the cut at the next tab gives "B". A row with too few tabs gives an empty
        // cell.
        std::u16string_view text = entry.text;
        for (int c = 0; c < column; ++c) {
            const size_t tab = text.find(u'\t');
            text = tab == std::u16string_view::npos ? std::u16string_view() : text.substr(tab + 1);
        }
        return kestrola::os::utf16ToCp1252(text.substr(0, text.find(u'\t')));
    };
    auto& entries = Control(kList).entries;
    const bool ascending = m_Direction == 1;
    // The selected row stays selected where it moves to.
    const int32_t selected = GetCurSel(kList);
    const bool hasSelection = selected >= 0 && selected < GetCount(kList);
    // A copy, because the sort moves the entries and a reference or index would then point to
    // another row.
    const QVListEntry chosen = hasSelection ? entries[static_cast<size_t>(selected)] : QVListEntry{};
    std::stable_sort(entries.begin(), entries.end(), [&](const QVListEntry& a, const QVListEntry& b) {
        // Descending order swaps the operands instead of negating the result. Equal cells must
        // compare false both ways, or the ordering would be invalid for stable_sort.
        return ascending ? cell(a) < cell(b) : cell(b) < cell(a);
    });
    if (!hasSelection) return;
    // Id and text must both match, so rows that share just one of them are not confused.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].data == chosen.data && entries[i].text == chosen.text) {
            SetCurSel(kList, static_cast<int32_t>(i));
            break;
        }
}

void CMonoTypePage::OnColumnClick(int column) {
    // One direction serves all columns: it flips at each click, even on a different column. After
    // the opening ascending sort, the first click anywhere sorts descending.
    m_Direction = m_Direction == 1 ? 2 : 1;
    SortBy(column);
}

void CMonoTypePage::OnHeaderClick(int32_t id, int32_t column) {
    if (id == kList && column < 3) OnColumnClick(column);
}

bool CMonoTypePage::OnSetActive() {
    SetWizardButtons(PSWIZB_NEXT);
    // Each time the page is shown the top row is selected, whichever row was chosen before.
    SetCurSel(kList, 0);
    return true;
}

// Stores the id and, as the device's name, the first cell of the row: "A\tB\tC" gives "A". With no
// row selected the id falls back to 0.
bool CMonoTypePage::OnKillActive() {
    const std::u16string text = SelectedText(kList);
    m_SelectedId = SelectedData(kList, 0);
    qv_device::SetConfig(Device(), qvDevConfigDBId, com::Variant(m_SelectedId));
    qv_device::PutName(Device(), text.substr(0, text.find(u'\t')));
    return true;
}

// --- Accessories -----------------------------------------------------------------

namespace {

// Indexed by page port: front entrance, front exit, side entrance, side exit, first and second
// intermediate. The install properties, the existence properties and the page's check boxes and
// lists follow the same order, so a change in one must be made in all.
constexpr std::array<qvDeviceConfigProperty, 6> kSlitTypeProperties{
    qvDevConfigMonoSlitTypeFEn, qvDevConfigMonoSlitTypeFEx, qvDevConfigMonoSlitTypeSEn,
    qvDevConfigMonoSlitTypeSEx, qvDevConfigMonoSlitTypeInt1, qvDevConfigMonoSlitTypeInt2};
constexpr std::array<qvDeviceConfigProperty, 6> kSlitInstProperties{
    qvDevConfigMonoSlitInstFEn, qvDevConfigMonoSlitInstFEx, qvDevConfigMonoSlitInstSEn,
    qvDevConfigMonoSlitInstSEx, qvDevConfigMonoSlitInstInt1, qvDevConfigMonoSlitInstInt2};
// Existence of the six ports, then the entrance and exit mirrors.
constexpr std::array<qvDeviceConfigProperty, 8> kExistProperties{
    qvDevConfigMonoSlitExistFEn, qvDevConfigMonoSlitExistFEx, qvDevConfigMonoSlitExistSEn,
    qvDevConfigMonoSlitExistSEx, qvDevConfigMonoSlitExistInt1, qvDevConfigMonoSlitExistInt2,
    qvDevConfigMonoMirrorExistEn, qvDevConfigMonoMirrorExistEx};
// The ports in the component's sub-item order, as page port indexes.
constexpr std::array<std::pair<MonoSubItemType, size_t>, 6> kSlitItems{{
    {Slit_Front_Entrance, 0}, {Slit_Side_Entrance, 2}, {Slit_Front_Exit, 1},
    {Slit_Side_Exit, 3}, {Slit_First_Intermediate, 4}, {Slit_Second_Intermediate, 5}}};

// Turns a one-dimensional array into a vector that counts from 0 whatever the array's lower bound.
// A value that is no array gives an empty vector, and elements other than doubles, strings and
// variants are left out.
std::vector<com::Variant> ArrayItems(const VARIANT& value) {
    std::vector<com::Variant> items;
    if (!(value.vt & VT_ARRAY) || !value.parray) return items;
    const VARTYPE type = value.vt & VT_TYPEMASK;
    // With these start values the loop does not run if neither bound can be read.
    int32_t lower = 0, upper = -1;
    com::SafeArrayGetLBound(value.parray, 1, &lower);
    com::SafeArrayGetUBound(value.parray, 1, &upper);
    for (int32_t i = lower; i <= upper; ++i) {
        if (type == VT_R8) {
            double d = 0;
            com::SafeArrayGetElement(value.parray, &i, &d);
            items.emplace_back(d);
        } else if (type == VT_BSTR) {
            com::BSTR text = nullptr;
            com::SafeArrayGetElement(value.parray, &i, &text);
            items.emplace_back(std::u16string(com::bstrView(text)));
            // SafeArrayGetElement hands out its own copy of a string, which the caller must free;
            // the vector already holds another copy.
            com::SysFreeString(text);
        } else if (type == VT_VARIANT) {
            com::Variant element;
            com::SafeArrayGetElement(value.parray, &i, element.put());
            items.push_back(std::move(element));
        }
    }
    return items;
}

std::u16string TextOf(const com::Variant& value) {
    std::u16string text;
    value.toText(&text);
    return text;
}

}  // namespace

// The ids 64 to 69, 71 and 73 have a second half; 70 and 72, which lie between them, do not.
bool CMonoAccPage::IsDoubleMono(int32_t id) { return (id >= 64 && id <= 69) || id == 71 || id == 73; }

CMonoAccPage::CMonoAccPage(IQVSystemReqd* mono) : CDevicePage(mono), m_Mono(mono ? m_Device.as<IQVMonoReqd>() : nullptr) {
    AddControl(0, QVControlKind::Static, u"Accessory information");
    AddControl(kGratingsGroup, QVControlKind::Group, u"Gratings");
    for (size_t k = 0; k < 3; ++k) {
        const std::u16string number = u"Grating #" + QVDecimal(static_cast<int64_t>(k + 1));
        // Grating fields start disabled, and ReadGratings enables them just for the gratings the
        // component reports.
        AddControl(kGrooves[k], QVControlKind::Edit, u"1200", number + u" grooves/mm").enabled = false;
        AddControl(kBlazes[k], QVControlKind::Edit, {}, u"Blaze").enabled = false;
        AddControl(kDescriptions[k], QVControlKind::Edit, {}, u"Description").enabled = false;
    }
    AddControl(1, QVControlKind::Group, u"Shutters");
    AddControl(kFrontShutter, QVControlKind::Check, u"Front Entrance");
    AddControl(kSideShutter, QVControlKind::Check, u"Side Entrance");
    AddControl(2, QVControlKind::Group, u"Slits");
    const char16_t* ports[] = {u"Front Entrance", u"Front Exit", u"Side Entrance", u"Side Exit",
                               u"1st Intermediate", u"2nd Intermediate"};
    for (size_t p = 0; p < 6; ++p) {
        AddControl(kSlitChecks[p], QVControlKind::Check, ports[p]).checked = true;
        CWizardControl& list = AddControl(kSlitLists[p], QVControlKind::DropList);
        list.sorted = true;
        list.enabled = false;
        list.editable = p == 5;  // its typed text is not used
    }
    const char16_t* mirrors[] = {u"Entrance Mirror", u"Exit Mirror", u"Entrance Mirror", u"Exit Mirror"};
    // Indexes 0 and 1 are the entrance and exit mirrors of the first half, 2 and 3 those of the
    // second. The other methods rely on that offset of 2.
    for (size_t m = 0; m < 4; ++m) {
        if (m == 0) AddControl(451, QVControlKind::Group, u"Mirrors");
        if (m == 2) AddControl(kSecondGroup, QVControlKind::Group, u"Mirrors (2nd Half / 2nd Mono)");
        AddControl(kMirrorChecks[m], QVControlKind::Check, mirrors[m]).checked = true;
        CWizardControl& type = AddControl(kMirrorTypes[m], QVControlKind::DropList, {}, u"Type");
        type.sorted = true;
        type.enabled = false;
        CWizardControl& position = AddControl(kMirrorDefaults[m], QVControlKind::DropList, {}, u"Default");
        position.sorted = true;
        position.enabled = false;
    }
}

// Maps slit numbers to names, taking the number from the start of each section name. Without a
// readable file the map is empty, and OnKillActive then lets a ticked port through without a slit
// type.
std::map<int32_t, std::u16string> CMonoAccPage::LoadSlitDatabase(const std::u16string& folder) {
    std::map<int32_t, std::u16string> slits;
    const std::filesystem::path file = kestrola::os::mapPath(folder + u"\\qvAllSlits.ini");
    const auto ini = kestrola::os::loadIniFile(file);
    if (!ini) return slits;
    for (const std::u16string& section : ini->sectionNames()) {
        const int32_t number = QVLeadingInteger(section);
        // A section with no usable number is skipped, and of two sections with the same number the
        // first one counts.
        if (number == -1 || slits.count(number)) continue;
        slits[number] = ini->value(section, u"name").value_or(u"");
    }
    return slits;
}

// Returns the given previous value when there is no monochromator interface or the query fails.
// The callers pass the last item's answer along, starting from true, so a failed query repeats the
// answer before it.
bool CMonoAccPage::Installed(int32_t item, bool previous) {
    VariantBool installed{previous ? VARIANT_TRUE : VARIANT_FALSE};
    if (!m_Mono || m_Mono->IsSubItemInstalled(static_cast<MonoSubItemType>(item), &installed) < 0)
        return previous;
    return installed.value != VARIANT_FALSE;
}

bool CMonoAccPage::OnInitDialog() {
    SetTabText(qv_device::Name(Device()));
    m_DatabaseId = qv_device::GetConfigInt(Device(), qvDevConfigDBId);
    m_Double = IsDoubleMono(m_DatabaseId);
    // The child is created once and kept, so a second initialisation does not replace it. It gets
    // its own database id before ReadMirrorsAndShutters reads its mirror settings.
    if (m_Double && !m_Child) {
        CQVMonoDatabase database;
        std::u16string name, line, description;
        int32_t childId = -1;
        if (database.GetChildMono(m_DatabaseId, &name, &line, &description, &childId) &&
            com::createInstance(u"QVMono.Monochromator", &m_Child) >= 0 && m_Child)
            qv_device::SetConfig(m_Child.get(), qvDevConfigDBId, com::Variant(childId));
    }
    // The order counts: the reading steps enable controls, ApplyPortExistence takes away ports the
    // model lacks, and LockFixedEquipment comes last so that nothing enables a locked control
    // again.
    ReadGratings();
    ReadSlits();
    ReadMirrorsAndShutters();
    ApplyPortExistence();
    LockFixedEquipment();
    return true;
}

bool CMonoAccPage::OnSetActive() {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return true;
}

void CMonoAccPage::ReadGratings() {
    if (!m_Mono) return;
    double current = 0;
    com::Variant densities, blazes, descriptions;
    m_Mono->GetCurrentGratingWithDetails(&current, densities.put(), blazes.put(), descriptions.put());
    const std::vector<com::Variant> d = ArrayItems(densities), b = ArrayItems(blazes),
                                    t = ArrayItems(descriptions);
    // The page has room for three gratings, so further ones are ignored. Blazes and descriptions
    // are checked against their own lengths, since those arrays may be shorter.
    for (size_t k = 0; k < std::min<size_t>(d.size(), 3); ++k) {
        for (int32_t id : {kGrooves[k], kBlazes[k], kDescriptions[k]}) Enable(id, true);
        double density = 1200;
        d[k].toDouble(&density);
        // Kept so that ValidateGrooveDensity can put this value back after a bad entry. It is 1200
        // when the component's value is no number.
        m_ReadDensities[k] = density;
        SetText(kGrooves[k], QVVariantNumberText(density));
        if (k < b.size()) SetText(kBlazes[k], TextOf(b[k]));
        if (k < t.size()) SetText(kDescriptions[k], TextOf(t[k]));
    }
}

void CMonoAccPage::ReadSlits() {
    bool installed = true;
    for (const auto& [item, port] : kSlitItems) {
        installed = Installed(item, installed);
        SetCheck(kSlitChecks[port], installed);
        Enable(kSlitLists[port], installed);
    }
    std::array<int32_t, 6> types{};
    for (size_t p = 0; p < 6; ++p) types[p] = qv_device::GetConfigInt(Device(), kSlitTypeProperties[p]);
    m_Slits = LoadSlitDatabase(qv_device::GetConfigText(Device(), qvDevConfigMonoDBFilePath));
    for (size_t p = 0; p < 6; ++p) {
        ResetContent(kSlitLists[p]);
        for (const auto& [number, name] : m_Slits) {
            // Slits without a name are left out of the list. If the stored type is one of them or
            // is unknown, no row is selected here, and OnKillActive asks for a choice if the port
            // is ticked.
            if (name.empty()) continue;
            const int32_t index = AddString(kSlitLists[p], name, number);
            if (number == types[p]) SetCurSel(kSlitLists[p], index);
        }
    }
}

void CMonoAccPage::ReadMirrorsAndShutters() {
    bool installed = true;
    for (const auto& [item, id] : {std::pair{Mirror_Entrance, kMirrorChecks[0]}, std::pair{Mirror_Exit, kMirrorChecks[1]},
                                   std::pair{Front_Shutter, kFrontShutter}, std::pair{Side_Shutter, kSideShutter}}) {
        installed = Installed(item, installed);
        SetCheck(id, installed);
    }
    Enable(kMirrorTypes[0], GetCheck(kMirrorChecks[0]));
    Enable(kMirrorTypes[1], GetCheck(kMirrorChecks[1]));
    const std::array<qvDeviceConfigProperty, 2> types{qvDevConfigMonoMirrorTypeEn, qvDevConfigMonoMirrorTypeEx};
    const std::array<qvDeviceConfigProperty, 2> defaults{qvDevConfigMonoMirrorDefaultLocationEn,
                                                         qvDevConfigMonoMirrorDefaultLocationEx};
    for (size_t m = 0; m < 2; ++m) {
        // Here list picks the control and m the property: the second half uses lists 2 and 3 but
        // the same entrance and exit properties, read from the child.
        const auto fill = [&](size_t list, bool isType, IQVSystemReqd* from) {
            const int32_t id = isType ? kMirrorTypes[list] : kMirrorDefaults[list];
            ResetContent(id);
            if (isType) {
                AddString(id, u"Controllable", 2);
                AddString(id, u"Fixed Lateral", 1);
            } else {
                AddString(id, u"Axial", 2);
                AddString(id, u"Lateral", 3);
            }
            // Without a child the type stays unselected, while the default position still gets
            // "Axial" from the value 0.
            if (!from && isType) return;
            const int32_t value = from ? qv_device::GetConfigInt(from, isType ? types[m] : defaults[m]) : 0;
            // Values other than the one tested fall to the second text: any type but 1 shows as
            // "Controllable", and any position but 3 as "Axial".
            const char16_t* chosen = isType ? (value == 1 ? u"Fixed Lateral" : u"Controllable")
                                            : (value == 3 ? u"Lateral" : u"Axial");
            SetCurSel(id, FindStringExact(id, chosen));
        };
        fill(m, true, Device());
        fill(m, false, Device());
        if (m_Double) {
            fill(m + 2, true, m_Child.get());
            fill(m + 2, false, m_Child.get());
        }
    }
    if (!m_Double)
        for (int32_t id : {kSecondGroup, kMirrorChecks[2], kMirrorChecks[3], kMirrorTypes[2], kMirrorDefaults[2],
                           kMirrorTypes[3], kMirrorDefaults[3]})
            Show(id, false);
    // Brings each position list in line with its box and type once all lists are filled; run
    // earlier, it would find no type selected.
    for (size_t m = 0; m < 4; ++m) OnMirrorCheck(m);
}

void CMonoAccPage::ApplyPortExistence() {
    for (size_t item = 0; item < 8; ++item) {
        // Items 0 to 5 are slit ports, 6 and 7 the first half's mirrors, so item 7 uses mirror
        // index 1.
        const bool mirror = item >= 6;
        const int32_t check = mirror ? kMirrorChecks[item - 6] : kSlitChecks[item];
        const int32_t list = mirror ? kMirrorTypes[item - 6] : kSlitLists[item];
        // A property that cannot be read as a boolean counts as a missing port.
        bool exists = false;
        qv_device::GetConfig(Device(), kExistProperties[item]).toBool(&exists);
        if (exists) {
            if (GetCheck(check)) Enable(list, true);
            continue;
        }
        Enable(check, false);
        SetCheck(check, false);
        Enable(list, false);
        // For a mirror the cleared list makes SendSettings send type -1; an unticked slit goes as
        // 0.
        SetCurSel(list, -1);
    }
}

// Affects the ids 70 to 76 and just disables controls; their values are still sent on leaving. For
// 70 to 73 the slits are locked too, while 74 to 76 keep their slits open and lock the first
// entrance mirror's default position instead.
void CMonoAccPage::LockFixedEquipment() {
    const int32_t id = m_DatabaseId;
    if (id < 70 || id > 76) return;
    Enable(kGratingsGroup, false);
    for (size_t k = 0; k < 3; ++k)
        for (int32_t edit : {kGrooves[k], kBlazes[k], kDescriptions[k]}) Enable(edit, false);
    if (id <= 73)
        for (size_t p = 0; p < 6; ++p) {
            Enable(kSlitLists[p], false);
            Enable(kSlitChecks[p], false);
        }
    for (int32_t control : {kMirrorTypes[1], kMirrorTypes[0], kMirrorTypes[3], kMirrorTypes[2], kMirrorChecks[0],
                            kMirrorChecks[1], kMirrorChecks[2], kMirrorChecks[3], kMirrorDefaults[1],
                            kMirrorDefaults[3], kFrontShutter, kSideShutter})
        Enable(control, false);
    if (id >= 74) Enable(kMirrorDefaults[0], false);
}

// An absent mirror gets "Axial" as its position but keeps its type selection, so ticking the box
// again restores the rule for that type.
void CMonoAccPage::OnMirrorCheck(size_t mirror) {
    const bool installed = GetCheck(kMirrorChecks[mirror]);
    Enable(kMirrorTypes[mirror], installed);
    Enable(kMirrorDefaults[mirror], installed);
    if (installed) {
        OnMirrorTypeChange(mirror);
    } else {
        SetCurSel(kMirrorDefaults[mirror], FindStringExact(kMirrorDefaults[mirror], u"Axial"));
    }
}

// The default position is a free choice just for a controllable mirror (type 2). A fixed lateral
// one (type 1) is forced to "Lateral", and no type at all to "Axial", both with the list disabled.
void CMonoAccPage::OnMirrorTypeChange(size_t mirror) {
    const int32_t type = SelectedData(kMirrorTypes[mirror], -1);
    if (type == 2) {
        Enable(kMirrorDefaults[mirror], true);
        return;
    }
    SetCurSel(kMirrorDefaults[mirror], FindStringExact(kMirrorDefaults[mirror], type == 1 ? u"Lateral" : u"Axial"));
    Enable(kMirrorDefaults[mirror], false);
}

void CMonoAccPage::ValidateGrooveDensity(size_t grating) {
    const std::u16string text = GetText(kGrooves[grating]);
    double value = 0;
    const bool number = com::Variant(text).toDouble(&value) >= 0;
    // Both limits are allowed: 1 and 10000 pass, while 0.5 and 10001 bring the message and the
    // earlier value.
    if (number && value >= 1.0 && value <= 10000.0) return;
    QVWizardMessage(kestrola::os::formatW(u"Mono Grating#%d has been set to an invalid value (%s)",
                                          static_cast<int>(grating + 1), text.c_str()),
                    u"Mono Grating", MB_ICONERROR);
    SetText(kGrooves[grating], QVVariantNumberText(m_ReadDensities[grating]));
    SetFocus(kGrooves[grating]);  // the user corrects the density where it was typed
}

void CMonoAccPage::OnCommand(int32_t id, QVNotify code) {
    for (size_t p = 0; p < 6; ++p)
        if (id == kSlitChecks[p] && code == QVNotify::Clicked) Enable(kSlitLists[p], GetCheck(id));
    for (size_t m = 0; m < 4; ++m) {
        if (id == kMirrorChecks[m] && code == QVNotify::Clicked) OnMirrorCheck(m);
        if (id == kMirrorTypes[m] && code == QVNotify::SelChange) OnMirrorTypeChange(m);
    }
    for (size_t k = 0; k < 3; ++k)
        if (id == kGrooves[k] && code == QVNotify::KillFocus) ValidateGrooveDensity(k);
}

bool CMonoAccPage::OnKillActive() {
    // A ticked port needs its slit type while there are types to choose;
    // without a slit database it goes as type -1, "none chosen".
    for (size_t p = 0; p < 6; ++p) {
        if (GetCheck(kSlitChecks[p]) && GetCurSel(kSlitLists[p]) < 0 && GetCount(kSlitLists[p]) > 0) {
            QVWizardMessage(u"Choose a slit type for every slit that is installed, or clear its box.",
                            u"Device Configuration", MB_ICONWARNING);
            return false;
        }
    }
    // Every check comes before the first write, so a refused page leaves the device unchanged.
    // This one asks for a number and does not test the range, which is done when the field loses
    // focus.
    for (size_t k = 0; k < 3; ++k) {
        double value = 0;
        if (com::Variant(GetText(kGrooves[k])).toDouble(&value) < 0) {
            QVWizardMessage(u"Please enter a number.");
            return false;
        }
    }
    for (size_t p = 0; p < 6; ++p)
        m_StoredSlitTypes[p] = GetCheck(kSlitChecks[p]) ? SelectedData(kSlitLists[p], -1) : 0;
    SendSettings(Device(), false);
    // Laid out as entrance type, exit type, entrance position, exit position, the order in which
    // SendSettings reads its mirror array.
    for (size_t m = 0; m < 2; ++m) {
        m_SecondHalf[m] = SelectedData(kMirrorTypes[m + 2], -1);
        m_SecondHalf[m + 2] = SelectedData(kMirrorDefaults[m + 2], -1);
    }
    return true;
}

// Both halves get the same gratings, slits and shutters from this page; just the mirror settings
// differ. Slit types come from m_StoredSlitTypes and the second half's mirror choices from
// m_SecondHalf, which OnKillActive must have filled.
void CMonoAccPage::SendSettings(IQVSystemReqd* target, bool child) {
    for (int32_t k = 0; k < 3; ++k) {
        // Stays at 1200 if the field's text does not convert.
        double grooves = 1200;
        com::Variant(GetText(kGrooves[static_cast<size_t>(k)])).toDouble(&grooves);
        target->SetDeviceConfigProperty(qvDevConfigMonoGratingDensity, com::Variant(k), com::Variant(grooves),
                                        com::Variant(GetText(kBlazes[static_cast<size_t>(k)])),
                                        com::Variant(GetText(kDescriptions[static_cast<size_t>(k)])));
    }
    for (size_t p = 0; p < 6; ++p)
        qv_device::SetConfig(target, kSlitTypeProperties[p], com::Variant(m_StoredSlitTypes[p]));
    // The braces turn the check box's bool into the integer 0 or 1, so the property is stored as a
    // number.
    for (size_t p = 0; p < 6; ++p)
        qv_device::SetConfig(target, kSlitInstProperties[p], com::Variant(int32_t{GetCheck(kSlitChecks[p])}));
    qv_device::SetConfig(target, qvDevConfigMonoShutterInstFEn, com::Variant(int32_t{GetCheck(kFrontShutter)}));
    qv_device::SetConfig(target, qvDevConfigMonoShutterInstSEn, com::Variant(int32_t{GetCheck(kSideShutter)}));
    // Picks the mirror boxes: 0 and 1 for the first half, 2 and 3 for the child.
    const size_t group = child ? 2 : 0;
    qv_device::SetConfig(target, qvDevConfigMonoMirrorInstEn, com::Variant(int32_t{GetCheck(kMirrorChecks[group])}));
    qv_device::SetConfig(target, qvDevConfigMonoMirrorInstEx, com::Variant(int32_t{GetCheck(kMirrorChecks[group + 1])}));
    const std::array<int32_t, 4> mirrors =
        child ? m_SecondHalf
              : std::array<int32_t, 4>{SelectedData(kMirrorTypes[0], -1), SelectedData(kMirrorTypes[1], -1),
                                       SelectedData(kMirrorDefaults[0], -1), SelectedData(kMirrorDefaults[1], -1)};
    qv_device::SetConfig(target, qvDevConfigMonoMirrorTypeEn, com::Variant(mirrors[0]));
    qv_device::SetConfig(target, qvDevConfigMonoMirrorTypeEx, com::Variant(mirrors[1]));
    qv_device::SetConfig(target, qvDevConfigMonoMirrorDefaultLocationEn, com::Variant(mirrors[2]));
    qv_device::SetConfig(target, qvDevConfigMonoMirrorDefaultLocationEx, com::Variant(mirrors[3]));
}

// Does nothing for a null child, so it can be called for a model without a second half.
void CMonoAccPage::ApplyToChildMono(IQVSystemReqd* child) {
    if (child) SendSettings(child, true);
}
