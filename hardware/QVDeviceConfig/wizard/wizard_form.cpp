/*
 * Holds the controls of a wizard form as data, found by id through m_Index. The list methods
 * change entries and selection without notifying the form. The methods that act for the user, such
 * as Type, Choose and Click, change the state first and then call OnCommand, so a handler reads
 * the new value.
 */
#include "hardware/QVDeviceConfig/wizard/wizard_form.h"

#include <algorithm>

#include "platform/os/case_compare.h"

CWizardControl& CWizardForm::AddControl(int32_t id, QVControlKind kind, std::u16string text,
                                        std::u16string label) {
    // The size before appending is the position the new control will get. If an id is added twice,
    // lookups find the later control.
    m_Index[id] = m_Controls.size();
    CWizardControl& control = m_Controls.emplace_back();
    control.id = id;
    control.kind = kind;
    control.text = std::move(text);
    control.label = std::move(label);
    return control;
}

CWizardControl& CWizardForm::Control(int32_t id) {
    // An id that was never added makes at() throw, so controls must be added before they are used.
    return m_Controls.at(m_Index.at(id));
}

const CWizardControl& CWizardForm::Control(int32_t id) const {
    return m_Controls.at(m_Index.at(id));
}

void CWizardForm::ResetContent(int32_t id) {
    CWizardControl& control = Control(id);
    control.entries.clear();
    // -1 means no selection; an index kept from the old entries would point at nothing or at a
    // wrong entry.
    control.selected = -1;
}

int32_t CWizardForm::AddString(int32_t id, std::u16string text, int32_t data) {
    CWizardControl& control = Control(id);
    auto at = control.entries.end();
    // A sorted list inserts before the first entry that compares greater, ignoring case, so equal
    // texts keep the order they were added in: "b" put into "a", "b", "c" lands at index 2.
    if (control.sorted)
        at = std::find_if(
            control.entries.begin(), control.entries.end(),
            [&](const QVListEntry& e) { return kestrola::os::compareNoCase(e.text, text) > 0; });
    const auto index = static_cast<int32_t>(at - control.entries.begin());
    control.entries.insert(at, {std::move(text), data});
    // Keeps the same entry selected when the new one lands at or before it: with 1 selected, an
    // insert at 0 moves the selection to 2. A selection of -1 stays, since index is at least 0.
    if (control.selected >= index) ++control.selected;
    return index;
}

void CWizardForm::SetCurSel(int32_t id, int32_t index) {
    CWizardControl& control = Control(id);
    // An index outside the list clears the selection and does not keep the old one.
    control.selected = index >= 0 && index < GetCount(id) ? index : -1;
}

int32_t CWizardForm::GetItemData(int32_t id, int32_t index, int32_t fallback) const {
    const CWizardControl& control = Control(id);
    // The index may be -1, so SelectedData can pass the current selection on unchecked and get the
    // fallback when nothing is selected.
    if (index < 0 || index >= static_cast<int32_t>(control.entries.size())) return fallback;
    return control.entries[static_cast<size_t>(index)].data;
}

int32_t CWizardForm::SelectedData(int32_t id, int32_t fallback) const {
    return GetItemData(id, GetCurSel(id), fallback);
}

std::u16string CWizardForm::GetEntryText(int32_t id, int32_t index) const {
    const CWizardControl& control = Control(id);
    if (index < 0 || index >= static_cast<int32_t>(control.entries.size())) return {};
    return control.entries[static_cast<size_t>(index)].text;
}

std::u16string CWizardForm::SelectedText(int32_t id) const {
    return GetEntryText(id, GetCurSel(id));
}

int32_t CWizardForm::FindStringExact(int32_t id, std::u16string_view text) const {
    const CWizardControl& control = Control(id);
    for (size_t i = 0; i < control.entries.size(); ++i)
        if (kestrola::os::compareNoCase(control.entries[i].text, text) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

bool CWizardForm::HasEntry(int32_t id, std::u16string_view text) const {
    // Case matters here, unlike in FindStringExact: "com1" does not match "COM1".
    for (const QVListEntry& entry : Control(id).entries)
        if (entry.text == text) return true;
    return false;
}

int32_t CWizardForm::SelectString(int32_t id, std::u16string_view prefix) {
    const CWizardControl& control = Control(id);
    for (size_t i = 0; i < control.entries.size(); ++i) {
        const std::u16string& text = control.entries[i].text;
        // Entries shorter than the prefix are skipped. The first match wins, an empty prefix
        // matches the first entry, and without a match the selection stays as it was.
        if (text.size() >= prefix.size() &&
            kestrola::os::compareNoCase(std::u16string_view(text).substr(0, prefix.size()),
                                        prefix) == 0) {
            SetCurSel(id, static_cast<int32_t>(i));
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void CWizardForm::Type(int32_t id, std::u16string text) {
    SetText(id, std::move(text));
    OnCommand(id, QVNotify::Change);
}

void CWizardForm::Leave(int32_t id) {
    // Focus is dropped before the handler runs, so a handler that sets m_nFocus again is not
    // overridden.
    if (m_nFocus == id) m_nFocus = 0;
    OnCommand(id, QVNotify::KillFocus);
}

void CWizardForm::Choose(int32_t id, int32_t index) {
    SetCurSel(id, index);
    OnCommand(id, QVNotify::SelChange);
}

bool CWizardForm::ChooseText(int32_t id, std::u16string_view text) {
    const int32_t index = FindStringExact(id, text);
    // An unknown text neither changes the selection nor notifies the form.
    if (index < 0) return false;
    Choose(id, index);
    return true;
}

void CWizardForm::DoubleClick(int32_t id, int32_t index) {
    SetCurSel(id, index);
    OnCommand(id, QVNotify::DoubleClick);
}

void CWizardForm::ClickHeader(int32_t id, int32_t column) {
    // Clicks on other kinds of control and negative columns are ignored.
    if (Control(id).kind == QVControlKind::Table && column >= 0) OnHeaderClick(id, column);
}

void CWizardForm::Click(int32_t id) {
    CWizardControl& control = Control(id);
    if (control.kind == QVControlKind::Check) {
        control.checked = !control.checked;
    } else if (control.kind == QVControlKind::Radio) {
        // The whole group is cleared, the clicked button included, before that one is checked, so
        // exactly one radio button of the group ends up checked.
        for (CWizardControl& other : m_Controls)
            if (other.kind == QVControlKind::Radio && other.radioGroup == control.radioGroup)
                other.checked = false;
        control.checked = true;
    }
    // Reached for all kinds of control; one that is neither check nor radio only notifies.
    OnCommand(id, QVNotify::Clicked);
}
