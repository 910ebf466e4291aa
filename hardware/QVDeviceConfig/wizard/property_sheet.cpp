/*
 * Runs the pages of a wizard one at a time and moves m_Active only after the current page has
 * agreed to be left. Button names enter through Press, and successful moves end in Activate. Pages
 * reach back through m_Sheet, set in AddPage, to change buttons and tab text. The tab texts sit in
 * a vector parallel to the pages, so both must grow together.
 */
#include "hardware/QVDeviceConfig/wizard/property_sheet.h"

#include "hardware/QVDeviceConfig/wizard/device_calls.h"
#include "platform/os/win_constants.h"

void CQVPropertyPage::SetWizardButtons(uint32_t flags) {
    // Has no effect before AddPage has linked the page to its sheet, for example in a page's
    // constructor.
    if (m_Sheet) m_Sheet->SetWizardButtons(flags);
}

void CQVPropertyPage::SetTabText(std::u16string text) {
    if (m_Sheet) m_Sheet->SetTabText(std::move(text));
}

void CQVPropertySheet::AddPage(std::unique_ptr<CQVPropertyPage> page) {
    page->m_Sheet = this;
    // The title is copied first because page is null once it has been moved into m_Pages.
    m_Tabs.push_back(page->Title());
    m_Pages.push_back(std::move(page));
}

void CQVPropertySheet::SetTabText(std::u16string text) {
    // Renames the tab of whichever page is active, which need not be the page that made the call.
    if (m_Active >= 0 && static_cast<size_t>(m_Active) < m_Tabs.size())
        m_Tabs[static_cast<size_t>(m_Active)] = std::move(text);
}

void CQVPropertySheet::OnShow() {
    if (!m_Wizard || m_Pages.empty()) {
        EndDialog(IDCANCEL);
        return;
    }
    // Set before Activate so that the first page's OnSetActive can replace these defaults.
    m_Buttons = PSWIZB_BACK | PSWIZB_NEXT;
    Activate(0);
}

void CQVPropertySheet::Activate(int32_t index) {
    // Must change before the page's handlers run, since a SetTabText call from them writes to the
    // tab at m_Active.
    m_Active = index;
    CQVPropertyPage& page = ActivePage();
    if (!page.m_Initialised) {
        page.m_Initialised = true;
        page.OnInitDialog();
    }
    page.OnSetActive();
}

bool CQVPropertySheet::Next() {
    // The last page has no next one: with three pages, index 2 is refused even if the button is
    // offered.
    if (Ended() || !(m_Buttons & PSWIZB_NEXT) || m_Active + 1 >= static_cast<int32_t>(m_Pages.size()))
        return false;
    CQVPropertyPage& page = ActivePage();
    // Destroyed on each return path below, so refusals are told even when the page stays, and
    // those made while the next page is activated are included.
    const qv_device::RefusedWritesTold told;  // what the page wrote and its device refused
    if (page.OnWizardNext() == -1) return false;
    if (!page.OnKillActive()) return false;
    Activate(m_Active + 1);
    return true;
}

bool CQVPropertySheet::Back() {
    if (Ended() || !(m_Buttons & PSWIZB_BACK) || m_Active == 0) return false;
    CQVPropertyPage& page = ActivePage();
    const qv_device::RefusedWritesTold told;
    if (page.OnWizardBack() == -1) return false;
    if (!page.OnKillActive()) return false;
    Activate(m_Active - 1);
    return true;
}

bool CQVPropertySheet::Finish() {
    if (Ended() || !(m_Buttons & PSWIZB_FINISH)) return false;
    const qv_device::RefusedWritesTold told;
    // OnKillActive is not called on this path, so what a page must do on finishing belongs in
    // OnWizardFinish.
    if (!ActivePage().OnWizardFinish()) return false;
    EndDialog(ID_WIZFINISH);
    return true;
}

bool CQVPropertySheet::Press(const std::u16string& button) {
    if (button == u"next") return Next();
    if (button == u"back") return Back();
    if (button == u"finish") return Finish();
    if (button == u"cancel") {
        Cancel();
        return true;
    }
    return false;
}

void CQVPropertySheet::Describe(QVComponentDialogRequest& request) const {
    request.texts[u"kind"] = u"sheet";
    request.texts[u"caption"] = m_Caption;
    const std::string buttons = std::to_string(m_Buttons);
    request.texts[u"buttons"] = std::u16string(buttons.begin(), buttons.end());
    const std::string page = std::to_string(m_Active);
    request.texts[u"page"] = std::u16string(page.begin(), page.end());
    for (const std::u16string& tab : m_Tabs) request.tables[u"tabs"].push_back({tab});
}
