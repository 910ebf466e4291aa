#pragma once
// The pages of the "Controller Configuration" dialog: the general page
// (versions and IEEE-488 address), the system accessories, the
// monochromator pages of the serial spectrometer controllers (standard,
// with current values, and the single-monochromator form), the motor-port
// page of the extended view, and the three pages of the data-acquisition
// controllers. Each page forwards every change to its component at once.

#include <map>
#include <string>
#include <utility>

#include "hardware/QVHardware/config/config_page.h"

class CGeneralConfigPage : public CControllerConfigPage {
public:
    explicit CGeneralConfigPage(std::u16string title = u"General");
    void OnInitDialog() override;
    void OnEditKillFocus(int32_t id, const std::u16string& text) override;
    std::u16string m_strBootVersion, m_strMainVersion;

private:
    // The component's address into the edit; false when it has none.
    bool ShowAddress();
};

class CAccessoriesConfigPage : public CControllerConfigPage {
public:
    explicit CAccessoriesConfigPage(std::u16string title);
    void OnInitDialog() override;
    void OnCheckClicked(int32_t id, bool checked) override;
    void OnEditKillFocus(int32_t id, const std::u16string& text) override;

private:
    // High-voltage limit `index` as the component holds it into its edit;
    // false when it has none.
    bool ShowLimit(int32_t index);
};

// Check boxes, lists and edits of a monochromator page and the item each
// edits: (item, sub-index).
class CMonoPageBase : public CControllerConfigPage {
public:
    CMonoPageBase(std::u16string title, int32_t resource, int32_t monoIndex);
    void OnCheckClicked(int32_t id, bool checked) override;
    void OnSelectionChanged(int32_t id, int32_t data) override;
    void OnEditKillFocus(int32_t id, const std::u16string& text) override;

protected:
    // The shared controls: drive, turret, filter wheel, mirrors, shutters,
    // slits with their type lists; the slits in two groups of their own, or
    // as "Entrance" and "Exit" inside one group "Slits".
    void AddMonoControls(const std::u16string& autoCalLabel, Entries monoTypes, Entries slitTypes,
                         Entries filterWheelTypes, bool oneSlitsGroup = false);
    // Reads the flags and types of the shared controls.
    void ShowStoredValues();
    void Bind(int32_t id, int32_t item, int32_t sub = 0) { m_Items[id] = {item, sub}; }
    // What an edit's text is handed to the component as for `item`.
    virtual kestrola::com::Variant EditValueFor(int32_t /*item*/, const std::u16string& text) {
        return EditValue(text);
    }

    int32_t m_nMonoIndex;
    std::map<int32_t, std::pair<int32_t, int32_t>> m_Items;
};

class CMonoConfigPage : public CMonoPageBase {
public:
    // `variant` 1, 2 or 3 chooses the type lists; 0 fills none of them.
    CMonoConfigPage(std::u16string title, int32_t monoIndex, int32_t variant);
    void OnInitDialog() override;

protected:
    int32_t m_nVariant;
};

// Shows the stored values too; its lists follow the firmware version.
class CAshgroveMonoConfigPage : public CMonoConfigPage {
public:
    CAshgroveMonoConfigPage(std::u16string title, int32_t monoIndex);
    void OnInitDialog() override;
};

class CQuadrelMonoConfigPage : public CMonoPageBase {
public:
    explicit CQuadrelMonoConfigPage(std::u16string title);
    void OnInitDialog() override;

protected:
    // The densities go as single-precision numbers, the form the Quadrel
    // component stores them in; other edits as on every page.
    kestrola::com::Variant EditValueFor(int32_t item, const std::u16string& text) override;
};

class CMotorTypesConfigPage : public CControllerConfigPage {
public:
    explicit CMotorTypesConfigPage(std::u16string title);
    void OnInitDialog() override;
    void OnCheckClicked(int32_t id, bool checked) override;
    void OnSelectionChanged(int32_t id, int32_t data) override;
    void OnEditKillFocus(int32_t id, const std::u16string& text) override;
};

class CAcqGeneralConfigPage : public CControllerConfigPage {
public:
    explicit CAcqGeneralConfigPage(std::u16string title);
    void OnInitDialog() override;
    void OnSelectionChanged(int32_t id, int32_t data) override;
    std::u16string m_strBootVersion, m_strMainVersion;
};

class CAcqModuleConfigPage : public CControllerConfigPage {
public:
    explicit CAcqModuleConfigPage(std::u16string title);
    void OnInitDialog() override;
    void OnSelectionChanged(int32_t id, int32_t data) override;
};

class CAcqMonoConfigPage : public CControllerConfigPage {
public:
    CAcqMonoConfigPage(std::u16string title, int32_t port);
    void OnInitDialog() override;
    void OnSelectionChanged(int32_t id, int32_t data) override;
    void OnEditKillFocus(int32_t id, const std::u16string& text) override;

private:
    int32_t m_nPort;
};
