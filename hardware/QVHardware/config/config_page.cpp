/*
 * Keeps the configuration pages as lists of control records and lets the hardware prompt display
 * them. A showing first initialises the sheet's pages, then copies their controls into a request
 * together with three handlers. A change made in the prompt comes back through a handler, which
 * updates the matching record and then tells the page, and the page talks to the component. The
 * handlers share one lock and an open flag with the dialog; the flag is cleared when the prompt
 * returns, so a late call finds nothing to act on.
 */
#include "hardware/QVHardware/config/config_page.h"

#include <cstdio>

#include "hardware/support/error_prompt.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

using kestrola::com::Variant;

CControllerConfigPage::CControllerConfigPage(std::u16string title, int32_t resourceId)
    : m_strTitle(std::move(title)), m_nResourceId(resourceId) {}

// Groups are skipped because AddGroup gives them id 0 and they hold no value. The pointer leads
// into m_Controls, so adding or clearing controls makes it invalid.
QVConfigControl* CControllerConfigPage::Control(int32_t id) {
    for (QVConfigControl& control : m_Controls)
        if (control.id == id && control.kind != QVConfigControlKind::Group) return &control;
    return nullptr;
}

int32_t CControllerConfigPage::SelectComboItemByData(QVConfigControl& combo, int32_t value) {
    for (size_t i = 0; i < combo.entries.size(); ++i)
        if (combo.entries[i].second == value) {
            combo.selected = static_cast<int32_t>(i);
            return 1;
        }
    return 0;
}

Variant CControllerConfigPage::EditValue(const std::u16string& text) {
    Variant value(text);
    Variant number(text);
    if (SUCCEEDED(number.changeType(VT_I4))) return number;
    return value;
}

// The reference is good only until the next control is added, since the vector may move its
// elements; set further fields on it at once.
QVConfigControl& CControllerConfigPage::AddControl(QVConfigControlKind kind, int32_t id,
                                                   std::u16string label, int32_t column) {
    QVConfigControl& c = m_Controls.emplace_back();
    c.kind = kind;
    c.id = id;
    c.label = std::move(label);
    c.column = column;
    return c;
}

// The text goes into the value field and the caption stays empty, so a caller that wants a caption
// sets label on the returned control.
QVConfigControl& CControllerConfigPage::AddLabel(int32_t id, std::u16string text, int32_t column) {
    QVConfigControl& c = AddControl(QVConfigControlKind::Label, id, u"", column);
    c.text = std::move(text);
    return c;
}

QVConfigControl& CControllerConfigPage::AddCheck(int32_t id, std::u16string label, int32_t column) {
    return AddControl(QVConfigControlKind::Check, id, std::move(label), column);
}

QVConfigControl& CControllerConfigPage::AddList(int32_t id, std::u16string label, Entries entries,
                                                int32_t column) {
    QVConfigControl& c = AddControl(QVConfigControlKind::List, id, std::move(label), column);
    c.entries = std::move(entries);
    return c;
}

QVConfigControl& CControllerConfigPage::AddEdit(int32_t id, std::u16string label, int32_t column) {
    return AddControl(QVConfigControlKind::Edit, id, std::move(label), column);
}

QVConfigControl& CControllerConfigPage::AddGroup(std::u16string title, int32_t column) {
    return AddControl(QVConfigControlKind::Group, 0, std::move(title), column);
}

void CControllerConfigPage::SetChecked(int32_t id, bool checked) {
    if (QVConfigControl* c = Control(id)) c->checked = checked;
}

void CControllerConfigPage::SetText(int32_t id, std::u16string text) {
    if (QVConfigControl* c = Control(id)) c->text = std::move(text);
}

void CControllerConfigPage::Select(int32_t id, int32_t value) {
    if (QVConfigControl* c = Control(id)) SelectComboItemByData(*c, value);
}

// --- the dialog ----------------------------------------------------------------

CControllerConfigDlg::CControllerConfigDlg(CQVConfigComponentBase* component)
    : m_pComponent(component) {}

HRESULT CControllerConfigDlg::SetPropertySheet(CQVPropertySheet* sheet) {
    if (!sheet) return E_FAIL;
    m_pSheet = sheet;
    return S_OK;
}

void CControllerConfigDlg::OnInitDialog() {
    if (!m_pSheet) return;
    for (CControllerConfigPage* page : m_pSheet->Pages()) {
        page->OnInitDialog();
    }
}

// A missing component counts as a failed write, with E_POINTER as the code shown to the user.
void CControllerConfigDlg::OnApply() {
    m_bButtonsEnabled = false;
    const HRESULT written = m_pComponent ? m_pComponent->WriteToController() : E_POINTER;
    m_bButtonsEnabled = true;
    // The components only log why a write failed: the user is told here.
    if (FAILED(written)) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "The configuration could not be written to the controller (error 0x%08X).",
                      static_cast<unsigned>(written));
        QVErrorPrompt().Ask({kestrola::os::cp1252ToUtf16(text), u"Controller Configuration",
                             MB_OK | MB_ICONEXCLAMATION});
    }
}

// The request gets copies of the controls, so later changes to the pages do not reach it; only
// editDone hands a value back.
QVControllerConfigRequest CControllerConfigDlg::BuildRequest() {
    QVControllerConfigRequest request;
    std::vector<CControllerConfigPage*> pages;
    if (m_pSheet) pages = m_pSheet->Pages();
    for (CControllerConfigPage* page : pages)
        request.pages.push_back({page->Title(), page->Controls()});
    const std::shared_ptr<Showing> showing = m_pShowing;
    request.changed = [showing, pages](size_t index, int32_t id, int32_t value) {
        // The lock stays held through the page's handler, so DoModal cannot end the showing
        // halfway through one. The mutex is not recursive: a page handler must not call back into
        // these functions.
        std::lock_guard guard(showing->lock);
        if (!showing->open || index >= pages.size()) return;
        CControllerConfigPage* page = pages[index];
        QVConfigControl* control = page->Control(id);
        if (!control) return;
        if (control->kind == QVConfigControlKind::Check) {
            control->checked = value != 0;
            page->OnCheckClicked(id, value != 0);
        } else {
            // The model changes before the page is told, because a page may read its lists back:
            // CAcqMonoConfigPage combines two selections into one value. A value without an entry
            // leaves the selection as it was but is still passed on.
            CControllerConfigPage::SelectComboItemByData(*control, value);
            page->OnSelectionChanged(id, value);
        }
    };
    request.editDone = [showing, pages](size_t index, int32_t id, const std::u16string& text) {
        std::lock_guard guard(showing->lock);
        if (!showing->open || index >= pages.size()) return text;
        CControllerConfigPage* page = pages[index];
        QVConfigControl* control = page->Control(id);
        // The model mirrors the edit; the handler may show what the
        // component holds instead.
        if (control) control->text = text;
        page->OnEditKillFocus(id, text);
        return control ? control->text : text;
    };
    // Captures the dialog itself, so the open flag has to be tested before the pointer is used.
    request.apply = [showing, this] {
        std::lock_guard guard(showing->lock);
        if (showing->open) OnApply();
    };
    return request;
}

int32_t CControllerConfigDlg::DoModal() {
    OnInitDialog();
    const int32_t result = QVErrorPrompt().RunControllerConfiguration(BuildRequest());
    {
        // Waits for a handler in progress, then shuts out later ones. The block frees the lock
        // before m_pShowing is replaced, since dropping the last reference would destroy the
        // mutex.
        std::lock_guard guard(m_pShowing->lock);
        m_pShowing->open = false;
    }
    // A fresh, open state lets the dialog be shown again, while handlers of the ended showing keep
    // the closed one.
    m_pShowing = std::make_shared<Showing>();
    return result;
}
