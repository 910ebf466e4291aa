/*
 * Turns a chosen device class and type into a created, edited and stored device component, using
 * modal dialogs and wizard sheets. A pass takes the selection, forms a unique id, creates the
 * component, runs a sheet of pages on it and, on Finish, adds it to m_Configured and saves it.
 * RunSession repeats such passes, while DoCCDConfig and DoEmission1MonoConfig fix the selection
 * and make one. The selection, current id and start index are shared state that the helpers read
 * directly, so they must be set before an id is formed. A cancelled sheet clears the selection and
 * the id.
 */
#include "hardware/QVDeviceConfig/dev_config_controller.h"

#include <algorithm>

#include "hardware/QVDeviceConfig/config_engine.h"
#include "hardware/QVDeviceConfig/dev_type_dialogs.h"
#include "hardware/QVDeviceConfig/device_kinds.h"
#include "hardware/QVDeviceConfig/pages/accessory_pages.h"
#include "hardware/QVDeviceConfig/pages/ccd_tab_file_page.h"
#include "hardware/QVDeviceConfig/pages/comm_params_page.h"
#include "hardware/QVDeviceConfig/pages/device_pages.h"
#include "hardware/QVDeviceConfig/pages/fw_info_page.h"
#include "hardware/QVDeviceConfig/pages/gen_info_pages.h"
#include "hardware/QVDeviceConfig/pages/mono_pages.h"
#include "hardware/QVDeviceConfig/pages/scd_info_page.h"
#include "hardware/QVDeviceConfig/wizard/browser_link.h"
#include "hardware/QVDeviceConfig/wizard/property_sheet.h"
#include "hardware/QVDeviceConfig/wizard/wizard_modal.h"
#include "hardware/QVMono/database/mono_database.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/os/log.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

using namespace QVSYSTEMLIBLib;
namespace com = kestrola::com;

namespace {

// Database ids of the double monochromators.
bool IsDoubleMono(int32_t id) {
    // The range has gaps: 69 and 71 give true, 70 and 72 give false. True makes ConfigureMono
    // store a second, child device beside the parent.
    return (id >= 64 && id <= 69) || id == 71 || id == 73;
}

// The number after a kind's prefix in an id ("FW4" gives 4), 0 without one.
int32_t IdNumber(std::u16string_view id, std::u16string_view prefix) {
    // Only the lengths are compared, so the id has to be one of this kind. An empty id gives 0,
    // and RunSession's std::max then keeps the start it derived from the count.
    if (id.size() <= prefix.size()) return 0;
    return QVFieldInt(std::u16string(id.substr(prefix.size())));
}

}  // namespace

CDevConfigController::CDevConfigController() {
    // The order is not that of the class numbers: in this file 1 is a detector, 2 a monochromator,
    // 3 an accessory and 4 a light source. A position in this list therefore cannot be used as
    // m_DeviceClass.
    m_ClassNames = {u"Monochromator", u"Detector", u"Accessory", u"Light Source"};
    ClearFilters();
    ResetSelection();
}

CDevConfigController::~CDevConfigController() { m_Configured.clear(); }

// The product line is cleared to 0 while the other two filters are cleared to -1. These match the
// member defaults in the class, so both places have to change together.
void CDevConfigController::ClearFilters() {
    m_ProductLineFilter = 0;
    m_CommTypeFilter = -1;
    m_DeviceTypeFilter = -1;
}

// Class 0 stands for "nothing chosen" and makes RunSession show its type dialog. The id is emptied
// too, which is how ConfigureExcitationSources recognises that the monochromator's sheet was
// cancelled.
void CDevConfigController::ResetSelection() {
    m_DeviceClass = 0;
    m_DeviceType = 0;
    m_CurrentUniqueId.clear();
}

// Text already in the string is kept. The result is that of the last device asked, and with no
// devices it is S_OK and the string stays as it was.
HRESULT CDevConfigController::ListConfiguredDevices(std::u16string* text) const {
    HRESULT result = S_OK;
    for (const System& device : m_Configured) {
        com::BSTR id = nullptr;
        result = device->get_Uniqueid(&id);
        *text += qv_device::TakeText(id) + u"\n";
    }
    return result;
}

// Counts up from m_DeviceIndexStart until prefix plus number is free. With prefix "FW", start 4
// and FW4 and FW5 in use, the result is FW6. A selection without a known kind has an empty prefix,
// so its id is the bare number. The loop ends because the list of used ids is finite.
void CDevConfigController::MakeUniqueId() {
    const QVDeviceKind* kind = QVFindDeviceKind(m_DeviceClass, m_DeviceType);
    const std::u16string prefix = kind ? kind->prefix : u"";
    // Every id in use: this run's devices and the stored ones.
    std::vector<std::u16string> used = UsedIds();
    CQVBrowserLink browser;
    std::vector<std::u16string> stored = browser.AllDevices();
    used.insert(used.end(), stored.begin(), stored.end());
    for (int64_t n = m_DeviceIndexStart;; ++n) {
        std::u16string candidate = prefix + QVDecimal(n);
        if (!QVContainsId(used, candidate)) {
            m_CurrentUniqueId = std::move(candidate);
            return;
        }
    }
}

// Serves the paths on which RunSession has not computed a start index. The browser's proposal is
// taken as it is; only the fallback counts from m_DeviceIndexStart, which is 100 until someone
// sets it.
void CDevConfigController::AssignBrowserUniqueId() {
    CQVBrowserLink browser;
    std::u16string id = browser.NextAvailableId(m_DeviceClass, m_DeviceType);
    // Without an id from the browser (it is missing, or knows no prefix for
    // the kind), or with one this object has used, the device would be
    // stored under no key or over another: it is numbered as in a session.
    if (id.empty() || QVContainsId(UsedIds(), id)) {
        MakeUniqueId();
        return;
    }
    m_CurrentUniqueId = std::move(id);
}

// Configured devices are asked for their present id each time, so an id changed after Finish is
// seen here. Children are remembered as plain strings because they never enter m_Configured.
std::vector<std::u16string> CDevConfigController::UsedIds() const {
    std::vector<std::u16string> used = m_StoredChildren;
    for (const System& device : m_Configured) used.push_back(qv_device::UniqueId(device.get()));
    return used;
}

// For classes 1 and 3 this also asks for the sub-type, so it has to run before anything that
// depends on m_DeviceType. A cancelled sub-type dialog and an unknown class both give -1, which is
// distinct from 0, the valid count for the first device of a kind.
int32_t CDevConfigController::CountStoredDevices(bool* subTypeCancelled) {
    *subTypeCancelled = false;
    CQVBrowserLink browser;
    switch (m_DeviceClass) {
    case 2: return static_cast<int32_t>(browser.Monos().size());
    case 4: return static_cast<int32_t>(browser.LightSources().size());
    case 1:
    case 3: {
        CDevSubTypeDlg subType(*this);
        if (subType.DoModal() != IDOK) {
            *subTypeCancelled = true;
            return -1;
        }
        int32_t count = 0;
        if (m_DeviceClass == 1) {
            // Detectors of both types come in one list and are told apart by their first three
            // characters. An id shorter than that does not match and is not counted.
            const std::u16string prefix = m_DeviceType == 2 ? u"SCD" : u"CCD";
            for (const std::u16string& id : browser.Detectors())
                if (id.compare(0, 3, prefix) == 0) ++count;
        } else {
            count = static_cast<int32_t>(browser.Accessories(m_DeviceType).size());
        }
        browser.Unload();
        return count;
    }
    default: return -1;
    }
}

// Works in two modes. With no class set it shows the type dialog, configures one device and asks
// again until the dialog is cancelled. With a class set beforehand it makes a single pass. Either
// way the selection and the current id are empty when it returns, and failures of single devices
// do not reach the caller.
HRESULT CDevConfigController::RunSession() {
    bool saveToDisk = false;
    for (;;) {
        bool dialogShown = false;
        int32_t result = IDOK;
        if (m_DeviceClass == 0) {
            CDevTypeDlg typeDialog(*this);
            result = typeDialog.DoModal();
            saveToDisk = typeDialog.SaveToDisk();
            dialogShown = true;
        } else if (m_DeviceClass == 2 || m_DeviceClass == 4) {
            // A preset class of one kind gets the type the dialog gives it.
            m_DeviceType = m_DeviceClass == 2 ? 3 : 12;
        }
        if (result != IDOK) {
            ResetSelection();
            break;
        }
        bool cancelled = false;
        const int32_t count = CountStoredDevices(&cancelled);
        if (count >= 0) {
            // Numbering starts after the highest stored number of the kind.
            int32_t start = count + 1;
            if (const QVDeviceKind* kind = QVFindDeviceKind(m_DeviceClass, m_DeviceType)) {
                CQVBrowserLink browser;
                start = std::max(start, IdNumber(browser.NextAvailableId(m_DeviceClass, m_DeviceType),
                                                 kind->prefix));
            }
            SetDeviceIndexStart(start);
            MakeUniqueId();
            ConfigureNewDevice();
        }
        // The class has to go back to 0 here, or the next pass would take the last choice for a
        // preset and skip the dialog. For a preset pass the check below ends the loop before the
        // cleared class could open that dialog.
        ResetSelection();
        if (!dialogShown) break;
    }
    if (saveToDisk) SaveToDisk();
    return S_OK;
}

// The excitation step finds the monochromator again through m_CurrentUniqueId, so it must follow
// ConfigureMono directly. After a cancel that id is empty and the step does nothing.
HRESULT CDevConfigController::ConfigureNewDevice() {
    if (m_DeviceClass == 2) {
        const HRESULT hr = ConfigureMono();
        ConfigureExcitationSources();
        return hr;
    }
    const QVDeviceKind* kind = QVFindDeviceKind(m_DeviceClass, m_DeviceType);
    if (!kind) return S_OK;  // XYZ stages and choppers have no wizard
    bool finished = false;
    return ConfigureDevice(*kind, &finished);
}

// Delivers two pointers to one component: `type`, through which the id is set and Save is called,
// and `system`, which the pages and property helpers work on. On failure neither is left holding
// the component.
HRESULT CDevConfigController::CreateDevice(const QVDeviceKind& kind, System* type, System* system) {
    void* object = nullptr;
    const HRESULT hr = com::createInstanceByName(kind.progId, kind.typeInterface, &object);
    if (hr < 0 || !object) return hr < 0 ? hr : E_NOINTERFACE;
    // Every type interface derives from the system interface in one line.
    type->attach(static_cast<IQVSystemReqd*>(object));
    const HRESULT query = (*type)->QueryInterface(IQVSystemReqd::iid, system->putVoid());
    if (query < 0) type->reset();
    return query;
}

bool CDevConfigController::AddPages(CQVPropertySheet& sheet, const QVDeviceKind& kind,
                                    const System& device) {
    IQVSystemReqd* d = device.get();
    CDevCommParamsPage* comm = nullptr;
    const auto addComm = [&](bool tellKind) {
        comm = &sheet.Add<CDevCommParamsPage>(d);
        if (tellKind) comm->SetDeviceClassAndType(kind.deviceClass, kind.deviceType);
    };
    const auto general = [&] { sheet.Add<CDevGenInfoPage>(d); };
    // Class and type are folded into one number: class 3, type 4 gives 304. This stays unambiguous
    // as long as types are below 100.
    switch (kind.deviceClass * 100 + kind.deviceType) {
    case 101:
        addComm(false);
        general();
        sheet.Add<CCCDTabFilePage>(d);
        break;
    case 102:
        // The catalogue entry comes first, so that the tokens a controller
        // fixes for its own detectors (stored by the comm page) win.
        if (auto detector = device.as<IQVSCDReqd>()) sheet.Add<CSCDInfoPage>(detector.get());
        addComm(false);
        general();
        break;
    case 304:
        addComm(true);
        general();
        sheet.Add<CFWInfoPage>(device.as<IQVFilterWheelReqd>().get());
        break;
    case 305:
    case 306:
    case 307:
    case 313:
        addComm(true);
        general();
        // Type 6 shares this case but gets no page of its own; its extra work follows in
        // AfterTemperatureController once the device is saved.
        if (kind.deviceType == 5) sheet.Add<CPolarizerInfoPage>(d);
        if (kind.deviceType == 7) sheet.Add<CXYStageInfoPage>(device.as<IQVXYStageReqd>().get());
        if (kind.deviceType == 13) sheet.Add<CTitratorInfoPage>(d);
        break;
    case 309:
        general();
        addComm(true);
        sheet.Add<CSampleChangerInfoPage>(d);
        break;
    case 317:
        general();
        sheet.Add<CMicroscopeConfigPage>(device.as<IQVMicroscopeReqd>().get());
        break;
    case 318:
    case 319:
        general();
        addComm(true);
        break;
    case 320:
        general();
        addComm(true);
        sheet.Add<CStirrerPropPage>(d);
        break;
    case 321:
        general();
        addComm(true);
        sheet.Add<CFocusInfoPage>(d);
        break;
    case 323:
        general();
        sheet.Add<CLaserConfigPage>(d);
        break;
    case 412:
        general();
        addComm(true);
        sheet.Add<CLSInfoPage>(device.as<IQVLightSourceReqd>().get());
        break;
    default: break;
    }
    // The summary is added after the switch so that it closes the sheet for every kind, including
    // one that has no case above.
    sheet.Add<CDevSummaryPage>(d);
    // A detector's comm page whose databases did not load holds no device:
    // the sheet would store a detector with no controller, so it does not
    // run. Accessories and light sources go on without it; their own pages
    // set them up.
    return !comm || kind.deviceClass != 1 || comm->IsUsable();
}

// An unusable sheet is not shown and counts as not finished. On Finish the device enters
// m_Configured before it is saved, so its id is already taken when a follow-up step forms the next
// one. Calling Save is left to the caller.
bool CDevConfigController::RunSheet(CQVPropertySheet& sheet, bool usable, const System& system) {
    sheet.SetWizardMode();
    const bool finished = usable && sheet.DoModal() == ID_WIZFINISH;
    if (finished) m_Configured.push_back(system);
    return finished;
}

// The id must already be in m_CurrentUniqueId. `finished` tells a cancel from a completed wizard,
// since both return the result of the creation; it stays false when the creation fails.
HRESULT CDevConfigController::ConfigureDevice(const QVDeviceKind& kind, bool* finished) {
    const qv_device::RefusedWritesTold told;  // the writes its devices refused, told once
    *finished = false;
    System type, system;
    const HRESULT created = CreateDevice(kind, &type, &system);
    if (created < 0) return created;
    const std::u16string id = m_CurrentUniqueId;
    // A new id has no key yet: the component says so and the steps go on.
    qv_device::PutUniqueId(type.get(), id);
    if (kind.deviceType == 17)
        qv_device::SetConfig(system.get(), qvDevConfigDisplayName, com::Variant(u"Microscope with Stage"));
    if (kind.deviceType == 23)
        qv_device::SetConfig(system.get(), qvDevConfigDisplayName, com::Variant(u"Laser Source"));
    CQVPropertySheet sheet(id);
    const bool usable = AddPages(sheet, kind, system);
    *finished = RunSheet(sheet, usable, system);
    if (!*finished) {
        ResetSelection();
        return created;
    }
    // This comes before Save on purpose. With a second display channel the step stores the first
    // channel itself and leaves the component holding the second one's id and names, and the Save
    // below then stores that. Without one it changes nothing and the Save stores the only channel.
    if (kind.deviceClass == 1 && kind.deviceType == 2) AfterSingleChannel(type, system);
    type->Save();
    if (kind.deviceClass == 3 && kind.deviceType == 6) return AfterTemperatureController(system);
    return created;
}

void CDevConfigController::AfterSingleChannel(const System& type, const System& system) {
    const std::u16string secondary = qv_device::GetConfigText(system.get(), qvDevConfigSecondaryDisplayName);
    if (secondary.empty()) return;
    // A second display channel is stored as a device of its own.
    const std::u16string first = m_CurrentUniqueId;
    // One component serves both channels, so the first must be stored before its properties are
    // overwritten. If it was SCD3 and SCD4 is free, this Save is for SCD3 and the caller's is for
    // SCD4.
    type->Save();
    // Read now because the secondary index is set to -1 a few lines further on.
    const int32_t index = qv_device::GetConfigInt(system.get(), qvDevConfigSecondaryDisplayIndex);
    qv_device::SetConfig(system.get(), qvDevConfigDisplayName, com::Variant(secondary));
    qv_device::SetConfig(system.get(), qvDevConfigSecondaryDisplayName, com::Variant(u""));
    qv_device::SetConfig(system.get(), qvDevConfigDisplayIndex, com::Variant(index));
    qv_device::SetConfig(system.get(), qvDevConfigSecondaryDisplayIndex, com::Variant(int32_t{-1}));
    MakeUniqueId();
    qv_device::PutUniqueId(type.get(), m_CurrentUniqueId);
    m_Configured.push_back(system);
    // The caller goes on with the first channel's id as the current one.
    m_CurrentUniqueId = first;
}

// Runs after the temperature controller has been saved, so cancelling the changer's sheet, or
// failing to create it, leaves that controller stored. Any controller type but 46 ends here with
// S_OK.
HRESULT CDevConfigController::AfterTemperatureController(const System& controller) {
    if (qv_device::GetConfigInt(controller.get(), qvDevConfigControllerType) != 46) return S_OK;
    // A bath with a built-in sample changer: the changer on the same line.
    m_DeviceClass = 3;
    m_DeviceType = 9;
    MakeUniqueId();
    const QVDeviceKind& kind = *QVFindDeviceKind(3, 9);
    System type, changer;
    const HRESULT created = CreateDevice(kind, &type, &changer);
    if (created < 0) return created;
    qv_device::PutUniqueId(type.get(), m_CurrentUniqueId);
    // The changer's sheet has no communication page, so its line settings come from the
    // controller, field by field. The loop relies on the enumerators from qvCPTCommType to
    // qvCPTStopbits being consecutive.
    for (int32_t field = qvCPTCommType; field <= qvCPTStopbits; ++field) {
        com::Variant value;
        controller->ReadCommSetting(static_cast<qvCommParamType>(field), value.put());
        changer->UpdateCommSetting(static_cast<qvCommParamType>(field), value);
    }
    qv_device::SetConfig(changer.get(), qvDevConfigControllerType, com::Variant(int32_t{46}));
    for (qvDeviceConfigProperty property : {qvDevConfigDeviceNum, qvDevConfigSerialNum, qvDevConfigManufacturer})
        qv_device::SetConfig(changer.get(), property, qv_device::GetConfig(controller.get(), property));
    CQVPropertySheet sheet(m_CurrentUniqueId);
    sheet.Add<CDevGenInfoPage>(changer.get());
    sheet.Add<CSampleChangerInfoPage>(changer.get());
    sheet.Add<CDevSummaryPage>(changer.get());
    if (RunSheet(sheet, true, changer)) {
        type->Save();
    } else {
        ResetSelection();
    }
    return created;
}

// Skips the type and sub-type dialogs. After Finish the selection and id are kept, so the caller
// can still read the id. E_FAIL covers a cancelled sheet as well as a component that could not be
// created.
HRESULT CDevConfigController::DoCCDConfig() {
    m_DeviceClass = 1;
    m_DeviceType = 1;
    AssignBrowserUniqueId();
    bool finished = false;
    ConfigureDevice(*QVFindDeviceKind(1, 1), &finished);
    return finished ? S_OK : E_FAIL;
}

// The preset makes ConfigureMono leave out the type page and take name and database id from here.
// A cancelled sheet still returns the success of the creation; what shows the cancel is the
// emptied current id.
HRESULT CDevConfigController::DoEmission1MonoConfig(std::u16string name, int32_t databaseId) {
    m_MonoPreset = true;
    m_MonoPresetName = std::move(name);
    m_MonoPresetDatabaseId = databaseId;
    m_DeviceClass = 2;
    m_DeviceType = 3;
    AssignBrowserUniqueId();
    return ConfigureMono();
}

// A path the component already has is left alone. The key is opened only to learn whether it
// exists; the value is read separately. Trailing separators are stripped so that a root ending in
// a backslash does not give a doubled one when the subfolder is appended.
HRESULT CDevConfigController::SetMonoDatabasePath(IQVSystemReqd* mono) {
    if (!qv_device::GetConfigText(mono, qvDevConfigMonoDBFilePath).empty()) return S_OK;
    HKEY key = 0;
    if (kestrola::os::regOpenKey(HKEY_LOCAL_MACHINE, u"Software\\Tarvek Ulmen", &key) != ERROR_SUCCESS)
        return E_FAIL;
    kestrola::os::regCloseKey(key);
    std::u16string root =
        kestrola::os::regGetString(HKEY_LOCAL_MACHINE, u"Software\\Tarvek Ulmen", u"szPellwinRootDir")
            .value_or(u"");
    while (!root.empty() && (root.back() == u'\\' || root.back() == u'/')) root.pop_back();
    if (m_DeviceClass == 2)
        qv_device::SetConfig(mono, qvDevConfigMonoDBFilePath,
                             com::Variant(root + u"\\Common\\QV Components\\Monos\\QVMono"));
    return S_OK;
}

// Configures a monochromator and, for a double one, a linked child stored under its own id. A
// preset child is created before the sheet, because the accessory page needs it; otherwise the
// choice is known only after Finish and the child is created then. S_FALSE means the parent was
// stored but the database names no child for it.
HRESULT CDevConfigController::ConfigureMono() {
    const qv_device::RefusedWritesTold told;  // the writes its devices refused, told once
    CQVMonoDatabase database;
    const QVDeviceKind& kind = *QVFindDeviceKind(2, 3);
    System type, system;
    const HRESULT created = CreateDevice(kind, &type, &system);
    if (created < 0) return created;
    const std::u16string id = m_CurrentUniqueId;
    qv_device::PutUniqueId(type.get(), id);
    SetMonoDatabasePath(system.get());

    CQVPropertySheet sheet(id);
    System child, childType;
    CMonoTypePage* typePage = nullptr;
    bool childFromPreset = false;
    if (m_MonoPreset) {
        qv_device::SetConfig(system.get(), qvDevConfigDBId, com::Variant(m_MonoPresetDatabaseId));
        qv_device::PutName(system.get(), m_MonoPresetName);
        std::u16string childName, line, description;
        int32_t childId = -1;
        if (database.GetChildMono(m_MonoPresetDatabaseId, &childName, &line, &description, &childId)) {
            const HRESULT hr = CreateDevice(kind, &childType, &child);
            if (hr < 0) return hr;
            qv_device::SetConfig(child.get(), qvDevConfigDBId, com::Variant(childId));
            childFromPreset = true;
        }
    } else {
        typePage = &sheet.Add<CMonoTypePage>(system.get());
    }
    CDevCommParamsPage& comm = sheet.Add<CDevCommParamsPage>(system.get());
    comm.SetDeviceClassAndType(2, 3);
    sheet.Add<CDevGenInfoPage>(system.get());
    CMonoAccPage& accessories = sheet.Add<CMonoAccPage>(system.get());
    if (child) accessories.SetChildMono(child.get());
    sheet.Add<CDevSummaryPage>(system.get());
    if (!RunSheet(sheet, comm.IsUsable(), system)) {
        ResetSelection();
        return created;
    }
    // typePage is null for a preset, so the id must be picked in this order. The page is still
    // alive because the sheet lives until the method returns; the accessory page used further down
    // depends on the same.
    const int32_t databaseId = m_MonoPreset ? m_MonoPresetDatabaseId : typePage->GetSelectedDBId();
    if (!IsDoubleMono(databaseId)) {
        type->Save();
        return created;
    }
    type->Save();
    // The child gets an id of its own once the parent is stored.
    m_DeviceClass = 2;
    m_DeviceType = 3;
    AssignBrowserUniqueId();
    const std::u16string childId = m_CurrentUniqueId;
    // The child's id was formed through the shared member, so the parent's goes back at once.
    // ConfigureExcitationSources and the caller expect to find the parent there.
    m_CurrentUniqueId = id;
    if (!child) {
        const HRESULT hr = CreateDevice(kind, &childType, &child);
        if (hr < 0) return hr;
    }
    std::u16string childName, line, description;
    int32_t childDatabaseId = -1;
    const bool named = childFromPreset || database.GetChildMono(databaseId, &childName, &line, &description,
                                                             &childDatabaseId);
    if (!named) return S_FALSE;
    qv_device::PutUniqueId(childType.get(), childId);
    qv_device::SetConfig(system.get(), qvDevConfigMonoDoubleMonoChild, com::Variant(childId));
    qv_device::SetConfig(child.get(), qvDevConfigMonoDoubleMonoParent, com::Variant(id));
    qv_device::UpdateComm(child.get(), qvCPTCommType, com::Variant(qv_device::ReadCommInt(system.get(), qvCPTCommType)));
    for (qvDeviceConfigProperty property : {qvDevConfigControllerType, qvDevConfigDevPrefix, qvDevConfigManufacturer})
        qv_device::SetConfig(child.get(), property, qv_device::GetConfig(system.get(), property));
    // For database ids 71 and 73 the child sits one port above the parent; the other double
    // monochromators share the number. A parent on port 5 gives a child on 6 with id 71, but on 5
    // with id 66. With a preset the product id takes the place of the port as the starting number.
    const int32_t step = databaseId == 71 || databaseId == 73 ? 1 : 0;
    if (m_MonoPreset) {
        const int32_t productId = qv_device::GetConfigInt(system.get(), qvDevConfigProductId) + step;
        qv_device::SetConfig(child.get(), qvDevConfigProductId, com::Variant(productId));
        qv_device::UpdateComm(child.get(), qvCPTPortNum, com::Variant(productId));
    } else {
        const int32_t port = qv_device::ReadCommInt(system.get(), qvCPTPortNum) + step;
        qv_device::UpdateComm(child.get(), qvCPTPortNum, com::Variant(port));
        // Starts at qvCPTDeviceName because communication type and port number were set on their
        // own above.
        for (int32_t field = qvCPTDeviceName; field <= qvCPTStopbits; ++field) {
            com::Variant value;
            system->ReadCommSetting(static_cast<qvCommParamType>(field), value.put());
            child->UpdateCommSetting(static_cast<qvCommParamType>(field), value);
        }
        for (qvDeviceConfigProperty property : {qvDevConfigMotorIndex, qvDevConfigMonoDefaultWavelengthInNm})
            qv_device::SetConfig(child.get(), property, qv_device::GetConfig(system.get(), property));
    }
    accessories.ApplyToChildMono(child.get());
    const std::u16string name = qv_device::Name(system.get()) + u" (Child)";
    qv_device::PutName(child.get(), name);
    qv_device::SetConfig(child.get(), qvDevConfigDisplayName, com::Variant(name));
    // The parent is saved a second time because its link to the child was written after the first
    // Save.
    type->Save();
    childType->Save();
    m_StoredChildren.push_back(childId);
    return created;
}

// Adds three light sources to a monochromator with database id 71, one for each port, without
// running a sheet for them. Class, type and start index are borrowed for the numbering and put
// back at the end.
void CDevConfigController::ConfigureExcitationSources() {
    const qv_device::RefusedWritesTold told;  // the writes its devices refused, told once
    const std::u16string id = m_CurrentUniqueId;
    const auto found = std::find_if(m_Configured.begin(), m_Configured.end(), [&](const System& device) {
        return qv_device::UniqueId(device.get()) == id;
    });
    if (id.empty() || found == m_Configured.end()) return;
    if (qv_device::GetConfigInt(found->get(), qvDevConfigDBId) != 71) return;
    CExcitationSourceDlg dialog;
    if (dialog.DoModal() != IDOK) return;
    CQVBrowserLink browser;
    const int32_t stored = static_cast<int32_t>(browser.LightSources().size());
    const int32_t start = m_DeviceIndexStart;
    // With two light sources stored, numbering starts at 3 and the new ones get 3, 4 and 5 if
    // those are free.
    m_DeviceIndexStart = stored + 1;
    const QVDeviceKind& kind = *QVFindDeviceKind(4, 12);
    for (int port = 1; port <= 3; ++port) {
        m_DeviceClass = 4;
        m_DeviceType = 12;
        MakeUniqueId();
        System type, source;
        // Leaves the loop instead of the method, so that the shared state below is still restored.
        // Sources made in earlier rounds stay stored.
        if (CreateDevice(kind, &type, &source) < 0) break;
        qv_device::PutUniqueId(type.get(), m_CurrentUniqueId);
        qv_device::SetConfig(source.get(), qvDevConfigDisplayName, com::Variant(dialog.PortName(port)));
        qv_device::UpdateComm(source.get(), qvCPTCommType, com::Variant(int32_t{6}));
        qv_device::UpdateComm(source.get(), qvCPTPortNum, com::Variant(int32_t{0}));
        // Keeping the source here is what makes the next round's id differ. It may also move the
        // vector's elements, so `found` must not be used from here on.
        m_Configured.push_back(source);
        type->Save();
    }
    m_DeviceIndexStart = start;
    m_DeviceClass = 2;
    m_DeviceType = 3;
}

// Every outcome is S_OK: a cancelled file dialog, a missing engine and a load the engine refused.
// A caller cannot tell from the result whether anything was loaded.
HRESULT CDevConfigController::LoadFromDisk() {
    QVOpenFileRequest request{u"Select a File", u"QVC Files (*.qvc)|*.qvc|All Files (*.*)|*.*", {}, {}};
    std::u16string path;
    if (!QVErrorPrompt().AskOpenFile(request, &path) || path.empty()) return S_OK;
    com::ComPtr<IQVConfigEngine> engine;
    const HRESULT hr = com::createInstanceByName(u"Configure.ConfigEngine", IQVConfigEngine::iid, engine.putVoid());
    if (hr < 0 || !engine) {
        kestrola::os::logf(kestrola::os::LogLevel::warning, "QVDeviceConfig",
                           "LoadFromDisk: no configuration engine \"Configure.ConfigEngine\", \"%s\" not loaded",
                           kestrola::os::utf16ToUtf8(path).c_str());
        // The user chose a file: that it was not loaded is said, not only logged.
        QVWizardMessage(u"The configuration engine is not installed: \"" + path + u"\" was not loaded.",
                        u"Load Configuration", MB_OK | MB_ICONEXCLAMATION);
        return S_OK;
    }
    // The engine reports its own errors; its answer is not looked at.
    const com::BStr file(path);
    engine->LoadConfigurationFile(file.get());
    return S_OK;
}
