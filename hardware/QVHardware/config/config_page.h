#pragma once
// The "Controller Configuration" dialog's model and the base of its pages.
// A page is a list of controls (QVConfigControl) that its initialisation
// fills from the configuration component, and handlers that pass every
// change to the component at once; the dialog runs the pages through the
// hardware prompt, whose front end draws them. Cancel does not undo changes
// already passed; Apply writes the component's state to the controller.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/QVHardware/config/config_component_base.h"
#include "hardware/support/controller_config_request.h"

class CControllerConfigPage {
public:
    CControllerConfigPage(std::u16string title, int32_t resourceId);
    virtual ~CControllerConfigPage() = default;

    void SetConfigComponent(CQVConfigComponentBase* component) { m_pComponent = component; }
    CQVConfigComponentBase* ConfigComponent() const { return m_pComponent; }
    const std::u16string& Title() const { return m_strTitle; }
    int32_t ResourceId() const { return m_nResourceId; }

    // Builds the controls and shows the component's values (once per
    // showing).
    virtual void OnInitDialog() = 0;
    // A check box clicked (its new state), a list's new selection (the
    // entry's item data), an edit that lost the focus (its text).
    virtual void OnCheckClicked(int32_t /*id*/, bool /*checked*/) {}
    virtual void OnSelectionChanged(int32_t /*id*/, int32_t /*data*/) {}
    virtual void OnEditKillFocus(int32_t /*id*/, const std::u16string& /*text*/) {}

    const std::vector<QVConfigControl>& Controls() const { return m_Controls; }
    QVConfigControl* Control(int32_t id);

    // Selects the first entry whose item data is `value`: 1; 0 and nothing
    // changed when none has it.
    static int32_t SelectComboItemByData(QVConfigControl& combo, int32_t value);
    static int32_t ToBool(int32_t flag) { return flag ? 1 : 0; }
    // Placeholders a page may fill; no page does and this system never calls
    // them.
    virtual HRESULT ReservedPageOperation1(int32_t, int32_t, int32_t) { return E_INVALIDARG; }
    virtual HRESULT ReservedPageOperation2(int32_t, int32_t, int32_t) { return E_INVALIDARG; }
    virtual HRESULT ReservedPageOperation3(int32_t, int32_t, int32_t) { return E_INVALIDARG; }
    virtual HRESULT ReservedPageOperation4(int32_t, int32_t, int32_t) { return E_INVALIDARG; }
    virtual HRESULT ReservedPageOperation5(int32_t, int32_t, int32_t) { return E_INVALIDARG; }
    virtual HRESULT ReservedPageOperation6(int32_t, int32_t, int32_t) { return E_INVALIDARG; }
    virtual HRESULT ReservedPageOperation7(int32_t, int32_t, int32_t) { return E_INVALIDARG; }
    virtual HRESULT ReservedPageOperation8(int32_t, int32_t, int32_t) { return E_INVALIDARG; }
    virtual HRESULT ReservedPageOperation9(int32_t, int32_t, int32_t) { return E_INVALIDARG; }
    virtual HRESULT ReservedPageOperation10(int32_t, int32_t, int32_t) { return E_INVALIDARG; }
    // An edit's text as the components take it: converted to VT_I4 when it
    // is a number, else the text itself.
    static kestrola::com::Variant EditValue(const std::u16string& text);

protected:
    using Entries = std::vector<std::pair<std::u16string, int32_t>>;
    QVConfigControl& AddControl(QVConfigControlKind kind, int32_t id, std::u16string label,
                                int32_t column);
    QVConfigControl& AddLabel(int32_t id, std::u16string text, int32_t column = 0);
    QVConfigControl& AddCheck(int32_t id, std::u16string label, int32_t column = 0);
    QVConfigControl& AddList(int32_t id, std::u16string label, Entries entries, int32_t column = 0);
    QVConfigControl& AddEdit(int32_t id, std::u16string label, int32_t column = 0);
    QVConfigControl& AddGroup(std::u16string title, int32_t column = 0);
    void SetChecked(int32_t id, bool checked);
    void SetText(int32_t id, std::u16string text);
    void Select(int32_t id, int32_t value);

    CQVConfigComponentBase* m_pComponent = nullptr;
    std::vector<QVConfigControl> m_Controls;

private:
    std::u16string m_strTitle;
    int32_t m_nResourceId;
};

// The pages of one showing, in tab order (not owned).
class CQVPropertySheet {
public:
    void AddPage(CControllerConfigPage* page) { m_Pages.push_back(page); }
    const std::vector<CControllerConfigPage*>& Pages() const { return m_Pages; }
    int32_t ActivePage() const { return m_nActive; }
    void SetActivePage(int32_t index) { m_nActive = index; }

private:
    std::vector<CControllerConfigPage*> m_Pages;
    int32_t m_nActive = 0;
};

class CControllerConfigDlg {
public:
    explicit CControllerConfigDlg(CQVConfigComponentBase* component);
    // E_FAIL for a null sheet (the dialog keeps none).
    HRESULT SetPropertySheet(CQVPropertySheet* sheet);
    // Initialises every page, then runs the dialog through the hardware
    // prompt: IDOK or IDCANCEL.
    int32_t DoModal();
    // Every page's initialisation, from the first to the last.
    void OnInitDialog();
    // OK, Cancel and Apply disabled around one WriteToController; a write
    // that fails is told to the user.
    void OnApply();
    bool ButtonsEnabled() const { return m_bButtonsEnabled; }
    // What the prompt is handed: the pages as they stand and the handlers.
    QVControllerConfigRequest BuildRequest();

private:
    // Handlers may come from the GUI thread after an abandoned wait: they
    // reach the pages only while the showing lasts.
    struct Showing {
        std::mutex lock;
        bool open = true;
    };

    CQVConfigComponentBase* m_pComponent;
    CQVPropertySheet* m_pSheet = nullptr;
    bool m_bButtonsEnabled = true;
    std::shared_ptr<Showing> m_pShowing = std::make_shared<Showing>();
};
