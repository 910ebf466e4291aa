#pragma once
// CDevConfigController: the work behind the wizard's COM class. It runs the
// configuration of one device after the other: chooses the device's unique
// id, creates its component by ProgID, runs the wizard sheet of pages that
// suit the device kind, and on Finish has the component save itself (the
// component writes its own registry key; the controller writes none). It
// counts stored devices and asks for free ids through the configuration
// browser.
//
// Unique ids never take a stored device's id: a candidate is checked against
// the devices configured in this run and against every stored device, and
// the numbering starts no lower than the browser's next available id
// (highest + 1), so a gap left by a deleted device is not reused for a key
// that would overwrite another. Where the browser gives no id of its own (it
// is missing), the id is formed as in a session, clear of every id this
// object has used.
//
// Everything runs on the calling thread; dialogs and sheets are modal.

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "platform/com/com_ptr.h"

class CQVPropertySheet;
class CDevCommParamsPage;
struct QVDeviceKind;

class CDevConfigController {
public:
    CDevConfigController();
    ~CDevConfigController();
    CDevConfigController(const CDevConfigController&) = delete;
    CDevConfigController& operator=(const CDevConfigController&) = delete;

    // The interactive session behind QA; always S_OK.
    HRESULT RunSession();
    // S_OK when the CCD wizard was finished; E_FAIL otherwise.
    HRESULT DoCCDConfig();
    HRESULT DoEmission1MonoConfig(std::u16string name, int32_t databaseId);
    // Chooses a ".qvc" file for the outside configuration engine; S_OK.
    HRESULT LoadFromDisk();
    HRESULT SaveToDisk() { return E_NOTIMPL; }

    void SetDeviceIndexStart(int32_t start) { m_DeviceIndexStart = start; }
    int32_t DeviceIndexStart() const { return m_DeviceIndexStart; }
    int32_t DeviceClass() const { return m_DeviceClass; }
    void SetDeviceClass(int32_t deviceClass) { m_DeviceClass = deviceClass; }
    int32_t DeviceType() const { return m_DeviceType; }
    void SetDeviceType(int32_t deviceType) { m_DeviceType = deviceType; }
    const std::u16string& CurrentUniqueId() const { return m_CurrentUniqueId; }

    void SetProductLineFilter(int32_t value) { m_ProductLineFilter = value; }
    void SetCommunicationTypeFilter(int32_t value) { m_CommTypeFilter = value; }
    void SetDeviceTypeFilter(int32_t value) { m_DeviceTypeFilter = value; }
    void ClearFilters();
    int32_t ProductLineFilter() const { return m_ProductLineFilter; }
    int32_t CommunicationTypeFilter() const { return m_CommTypeFilter; }
    int32_t DeviceTypeFilter() const { return m_DeviceTypeFilter; }

    // Appends each configured device's id and "\n" to `text`.
    HRESULT ListConfiguredDevices(std::u16string* text) const;
    const std::vector<std::u16string>& DeviceClassNames() const { return m_ClassNames; }
    size_t ConfiguredDeviceCount() const { return m_Configured.size(); }

private:
    using System = kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVSystemReqd>;

    void ResetSelection();
    void MakeUniqueId();
    void AssignBrowserUniqueId();
    // The ids of this object's configured devices and of the double
    // monochromators' children it stored.
    std::vector<std::u16string> UsedIds() const;
    // How many stored devices the pass's kind has (-1: none to configure).
    int32_t CountStoredDevices(bool* subTypeCancelled);
    HRESULT ConfigureNewDevice();
    // The standard steps of one device kind; `finished` tells the outcome.
    HRESULT ConfigureDevice(const QVDeviceKind& kind, bool* finished);
    HRESULT CreateDevice(const QVDeviceKind& kind, System* type, System* system);
    // Adds the kind's pages; false when its comm page holds no device.
    bool AddPages(CQVPropertySheet& sheet, const QVDeviceKind& kind, const System& system);
    // Finish keeps the device and has it save itself; anything else drops it.
    bool RunSheet(CQVPropertySheet& sheet, bool usable, const System& system);
    void AfterSingleChannel(const System& type, const System& system);
    HRESULT AfterTemperatureController(const System& system);
    HRESULT ConfigureMono();
    void ConfigureExcitationSources();
    HRESULT SetMonoDatabasePath(QVSYSTEMLIBLib::IQVSystemReqd* mono);

    int32_t m_DeviceClass = 0;
    int32_t m_DeviceType = 0;
    std::u16string m_CurrentUniqueId;
    int32_t m_DeviceIndexStart = 100;
    std::vector<System> m_Configured;
    // Children are stored but not listed as configured devices.
    std::vector<std::u16string> m_StoredChildren;
    std::vector<std::u16string> m_ClassNames;
    bool m_MonoPreset = false;
    std::u16string m_MonoPresetName;
    int32_t m_MonoPresetDatabaseId = 0;
    int32_t m_ProductLineFilter = 0;
    int32_t m_CommTypeFilter = -1;
    int32_t m_DeviceTypeFilter = -1;
};
