// CQVDevice: the component's registry key (found by class folder and unique
// id, accessories anywhere below "Accessories"), its creation, and the check
// that the device is configured.

#include <iterator>
#include <utility>

#include "hardware/devicebase/qv_device.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"

using namespace QVSYSTEMLIBLib;

namespace os = kestrola::os;

namespace {

// Folders that hold device keys directly, in the order they are searched.
constexpr const char16_t* kDeviceKeyFolders[] = {
    u"Detectors", u"Monos", u"LightSources", u"Lifetimes", u"DSPs", u"Synthesizers", u"TCSPCdata",
};

std::u16string join(std::u16string_view a, std::u16string_view b) {
    std::u16string path(a);
    path += u'\\';
    path += b;
    return path;
}

}  // namespace

const char16_t* QVAccessoryTypeFolder(qvDeviceType type) {
    static constexpr std::pair<qvDeviceType, const char16_t*> kFolders[] = {
        {qvDevTypeFW, u"FilterWheels"},
        {qvDevTypePolarizer, u"Polarizers"},
        {qvDevTypeTempControl, u"TemperatureControls"},
        {qvDevTypeXY, u"XYStages"},
        {qvDevTypeSC, u"SampleChangers"},
        {qvDevTypeTitrator, u"Titrators"},
        {qvDevTypeMicroscope, u"Microscopes"},
        {qvDevTypeHVController, u"HVControllers"},
        {qvDevTypeTCSPC, u"TCSPCs"},
        {qvDevTypeStirrer, u"Stirrers"},
        {qvDevTypeFocusMount, u"FocusMounts"},
        {qvDevTypeLaser, u"Lasers"},
    };
    for (const auto& [listed, folder] : kFolders)
        if (listed == type) return folder;
    return nullptr;
}

int32_t CQVDevice::RecursiveRegKeyFind(std::u16string_view path, std::u16string_view name,
                                       HKEY* key) {
    const std::u16string pathText(path);
    CQVRegKey parent;
    if (os::regOpenKey(HKEY_LOCAL_MACHINE, pathText.c_str(), parent.Put()) != ERROR_SUCCESS)
        return 0;
    for (uint32_t index = 0;; ++index) {
        char16_t subkey[261] = {};
        uint32_t length = 261;
        if (os::regEnumKey(parent.Get(), index, subkey, &length) != ERROR_SUCCESS) break;
        const std::u16string_view found(subkey, length);
        if (os::equalsNoCase(found, name)) {
            if (os::regOpenKey(parent.Get(), subkey, key) == ERROR_SUCCESS) return 1;
            QVErrorPrompt().Ask({u"Unable to open located key", u"ERROR", MB_OK});
            *key = 0;
            continue;
        }
        if (RecursiveRegKeyFind(join(path, found), name, key)) return 1;
    }
    return 0;
}

HRESULT CQVDevice::GetComponentRegistryKey(HKEY* key) {
    // An empty id would name the class folder itself.
    if (!m_UniqueId.empty()) {
        for (const char16_t* folder : kDeviceKeyFolders) {
            const std::u16string path = join(join(kQVComponentsRoot, folder), m_UniqueId);
            if (os::regOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), key) == ERROR_SUCCESS) return S_OK;
        }
        if (RecursiveRegKeyFind(join(kQVComponentsRoot, u"Accessories"), m_UniqueId, key))
            return S_OK;
    }
    const std::string message =
        os::formatA("***Didn't find component [%S] anywhere....***\n", m_UniqueId.c_str());
    ReportError(E_FAIL, message.c_str(), "CQVDevice:GetComponentRegistryKey");
}

HRESULT CQVDevice::CreateComponentRegistryKey(HKEY* key) {
    // By class; the lifetime class and classes above the table keep no key.
    constexpr const char16_t* kFolders[] = {nullptr,        u"Detectors",    u"Monos",
                                            u"Accessories", u"LightSources", nullptr,
                                            u"DSPs",        u"Synthesizers", u"TCSPCdata"};
    if (m_DeviceClass <= qvDevClassUndefined) return E_FAIL;
    if (m_DeviceClass >= static_cast<int32_t>(std::size(kFolders)) || !kFolders[m_DeviceClass])
        return S_OK;
    if (m_UniqueId.empty()) return E_FAIL;
    std::u16string path = join(kQVComponentsRoot, kFolders[m_DeviceClass]);
    if (m_DeviceClass == qvDevClassAccessory)
        if (const char16_t* typeFolder = QVAccessoryTypeFolder(m_DeviceType))
            path = join(path, typeFolder);
    path = join(path, m_UniqueId);
    if (os::regCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), key) != ERROR_SUCCESS) *key = 0;
    return S_OK;
}

// A missing key answers false with the lookup's own error record (logged and
// left as the call's error information), and no message box: the wizard
// gives every new device its id before its key exists, and a device that is
// simply new is no configuration error.
bool CQVDevice::VerifyConfiguration() {
    CQVRegKey key;
    try {
        GetComponentRegistryKey(key.Put());
        return true;
    } catch (const _com_error&) {
        return false;
    }
}
