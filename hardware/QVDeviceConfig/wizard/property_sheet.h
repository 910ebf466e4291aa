#pragma once
// CQVPropertySheet: the wizard sheet that hosts one device's pages, and
// CQVPropertyPage, the base of every page. The sheet keeps the pages in the
// order they were added and runs them as a wizard:
//   Next    the page's OnWizardNext (-1 keeps it), then OnKillActive (false
//           keeps it), then the next page's OnSetActive (OnInitDialog before
//           its first showing)
//   Back    OnWizardBack, OnKillActive, then the previous page as above
//   Finish  OnWizardFinish (false keeps the page); the sheet ends with
//           ID_WIZFINISH
//   Cancel  ends the sheet with IDCANCEL
// A page chooses the sheet's buttons (PSWIZB_ flags) in OnSetActive and may
// name its tab; a page that sets no buttons keeps those of the page before.
// Next and Back work only when the page offered them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hardware/QVDeviceConfig/wizard/wizard_modal.h"
#include "platform/os/win_constants.h"

class CQVPropertySheet;

class CQVPropertyPage : public CWizardForm {
public:
    // The dialog template's caption names the page until the page renames it.
    explicit CQVPropertyPage(std::u16string title) : m_Title(std::move(title)) {}

    virtual bool OnInitDialog() { return true; }
    virtual bool OnSetActive() { return true; }
    virtual bool OnKillActive() { return true; }
    // -1 keeps the page.
    virtual int32_t OnWizardNext() { return 0; }
    virtual int32_t OnWizardBack() { return 0; }
    virtual bool OnWizardFinish() { return true; }

    const std::u16string& Title() const { return m_Title; }
    bool Initialised() const { return m_Initialised; }

protected:
    CQVPropertySheet* Sheet() const { return m_Sheet; }
    // PSM_SETWIZBUTTONS.
    void SetWizardButtons(uint32_t flags);
    // The tab item of the sheet's active page (PSM_GETTABCONTROL, TCM_SETITEM).
    void SetTabText(std::u16string text);

private:
    friend class CQVPropertySheet;
    CQVPropertySheet* m_Sheet = nullptr;
    std::u16string m_Title;
    bool m_Initialised = false;
};

class CQVPropertySheet final : public CWizardModal {
public:
    // The caption is the device's unique id.
    explicit CQVPropertySheet(std::u16string caption) : m_Caption(std::move(caption)) {}

    template <class Page, class... Args>
    Page& Add(Args&&... args) {
        auto page = std::make_unique<Page>(std::forward<Args>(args)...);
        Page& added = *page;
        AddPage(std::move(page));
        return added;
    }
    void AddPage(std::unique_ptr<CQVPropertyPage> page);
    // PSH_WIZARD; a sheet not in wizard mode does not run.
    void SetWizardMode() { m_Wizard = true; }

    const std::u16string& Caption() const { return m_Caption; }
    size_t PageCount() const { return m_Pages.size(); }
    CQVPropertyPage& Page(size_t index) const { return *m_Pages.at(index); }
    int32_t ActiveIndex() const { return m_Active; }
    CQVPropertyPage& ActivePage() const { return *m_Pages.at(static_cast<size_t>(m_Active)); }
    uint32_t Buttons() const { return m_Buttons; }

    CWizardForm& ActiveForm() override { return ActivePage(); }
    bool Press(const std::u16string& button) override;
    bool Next();
    bool Back();
    bool Finish();
    void Cancel() { EndDialog(IDCANCEL); }

    void SetWizardButtons(uint32_t flags) { m_Buttons = flags; }
    void SetTabText(std::u16string text);

private:
    void OnShow() override;
    void Describe(QVComponentDialogRequest& request) const override;
    void Activate(int32_t index);

    std::u16string m_Caption;
    std::vector<std::unique_ptr<CQVPropertyPage>> m_Pages;
    std::vector<std::u16string> m_Tabs;
    int32_t m_Active = 0;
    uint32_t m_Buttons = 0;
    bool m_Wizard = false;
};
