// CQVDevice: the device's settings in its registry key (Load, Save), its
// database information and its overload parameters.

#include <filesystem>
#include <iterator>

#include "hardware/devicebase/qv_device.h"
#include "hardware/devicebase/qv_source_names.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"

namespace {

constexpr const char16_t* kUndefinedPath = u"<Undefined>";
constexpr const char16_t* kOverloadKey = u"DefaultOverloads";

constexpr const char16_t* kMonoProperties[] = {
    u"szLinearDispersion",         u"szFocalPlaneAngleAxial", u"szFocalPlaneAngleLateral",
    u"szInputEbertAngle",          u"szOutputEbertAngle",     u"szOutputFocalLengthAxial",
    u"szOutputFocalLengthLateral",
};

uint32_t low16(uint32_t value) {
    return value & 0xFFFFu;
}

std::u16string join(std::u16string_view a, std::u16string_view b) {
    std::u16string path(a);
    path += u'\\';
    path += b;
    return path;
}

// The class folders that hold the database file values, by class.
const char16_t* databaseFolder(qvDeviceClass deviceClass) {
    constexpr const char16_t* kFolders[] = {nullptr,        u"Detectors",     u"Monos",
                                            u"Accessories", u"Light Sources", u"Lifetimes",
                                            u"DSPs",        u"Synthesizers",  u"TCSPCdatas"};
    if (deviceClass < 0 || deviceClass >= static_cast<int32_t>(std::size(kFolders))) return nullptr;
    return kFolders[deviceClass];
}

bool pathExists(std::u16string_view path) {
    std::error_code ec;
    return std::filesystem::exists(os::mapPath(path), ec);
}

}  // namespace

std::string QVComponentKeyMessage(std::u16string_view uniqueId) {
    return os::formatA("Failed to get registry key for component [%S]\n",
                       std::u16string(uniqueId).c_str());
}

void CQVDevice::OpenComponentKeyOrReport(CQVRegKey& key, const char* function) {
    HRESULT found = E_FAIL;
    try {
        found = GetComponentRegistryKey(key.Put());
    } catch (const _com_error&) {
        found = E_FAIL;
    }
    if (FAILED(found) || !key) ReportError(E_FAIL, QVComponentKeyMessage(m_UniqueId).c_str(), function);
}

void CQVDevice::ReportSaveFailure(LSTATUS failed, const char* function) {
    if (failed == ERROR_SUCCESS) return;
    ReportError(HRESULT_FROM_WIN32(static_cast<uint32_t>(failed)),
                os::formatA("Failed to save the settings of component [%S]\n", m_UniqueId.c_str())
                    .c_str(),
                function);
}

// ---- Load and Save ----

HRESULT CQVDevice::Load() {
    if (m_UniqueId == u"Unknown")
        ReportError(E_FAIL, "Attempt to CQVDevice::Load without m_uniqueId set", "CQVDevice::Load");
    Reporting("CQVDevice::Load", [&] {
        LoadStaticConfiguration();
        LoadDBInfo();
        SetDefaultDBInfo();
        LoadDeviceProperties();
        LoadDefaultWorkingUnits();
    });
    return S_OK;
}

HRESULT CQVDevice::Save() {
    if (m_UniqueId == u"Unknown")
        ReportError(E_FAIL, "Attempt to CQVDevice::Save without m_uniqueId set", "CQVDevice::Save");
    Reporting("CQVDevice::Save", [&] {
        SaveStaticConfiguration();
        SaveDefaultWorkingUnits();
        SaveDBInfo();
    });
    return S_OK;
}

HRESULT CQVDevice::LoadStaticConfiguration() {
    CQVRegKey key;
    try {
        GetComponentRegistryKey(key.Put());
    } catch (const _com_error&) {
        ReportError(E_FAIL, QVComponentKeyMessage(m_UniqueId).c_str(),
                    "CQVDevice::LoadStaticConfiguration");
    }
    const HKEY k = key.Get();

    if (auto v = QueryRegistryDword(k, u"dwCommType"))
        m_commParams.commType = static_cast<qvCommType>(low16(*v));
    if (auto v = QueryRegistryDword(k, u"dwPort")) m_commParams.portNum = static_cast<int32_t>(*v);
    if (auto v = QueryRegistryWideText(k, u"szName")) m_Name = *v;
    m_commParams.bRate = static_cast<int32_t>(QueryRegistryDword(k, u"dwBaudRate").value_or(19200));
    m_commParams.parityBits =
        static_cast<int32_t>(QueryRegistryDword(k, u"dwParityBits").value_or(0));
    m_commParams.stopBits = static_cast<int32_t>(QueryRegistryDword(k, u"dwStopBits").value_or(0));
    m_commParams.databits = static_cast<int32_t>(QueryRegistryDword(k, u"dwDataBits").value_or(8));
    m_commParams.flowCtrl = static_cast<int32_t>(QueryRegistryDword(k, u"dwFlowCtrl").value_or(0));
    if (auto v = QueryRegistryWideText(k, u"szUniqueId")) m_UniqueId = *v;

    m_LoggingLevel = 0;
    if (auto v = QueryRegistryDword(k, u"dwLoggingLevel"))
        m_LoggingLevel = static_cast<int32_t>(low16(*v));
    m_Log.SetLogLevel(EffectiveLogLevel());
    m_LoggingEnabled = -1;
    if (auto v = QueryRegistryDword(k, u"dwLoggingEnabled"))
        m_LoggingEnabled = static_cast<int16_t>(low16(*v));
    m_Log.SetEnabled(m_LoggingEnabled);

    if (auto v = QueryRegistryDword(k, u"dwDevNum"))
        m_DeviceNumber = static_cast<int32_t>(low16(*v));
    if (auto v = QueryRegistryDword(k, u"dwMonoNum"))
        m_MonoNumber = static_cast<int32_t>(low16(*v));
    if (auto v = QueryRegistryWideText(k, u"szDeviceName")) {
        com::VariantClear(&m_commParams.deviceName);
        m_commParams.deviceName.vt = VT_BSTR;
        m_commParams.deviceName.bstrVal = com::allocBstr(*v);
    }
    if (auto v = QueryRegistryWideText(k, u"szProgId")) m_ProgId = *v;

    const auto supportPath = QueryRegistryWideText(k, u"szConfigFilesPath");
    m_SupportFilesPath = supportPath.value_or(kUndefinedPath);
    const auto helpPath = QueryRegistryWideText(k, u"szHelpFilesPath");
    m_HelpPath = helpPath ? os::utf16ToCp1252(*helpPath) : m_DefaultHelpPath;
    m_ManufacturerId =
        static_cast<int32_t>(QueryRegistryDword(k, u"dwManufacturerId").value_or(qvKMTarvekUlmen));
    m_ControllerType = static_cast<int32_t>(QueryRegistryDword(k, u"dwControllerType").value_or(0));
    m_SpyEnabled = static_cast<int16_t>(low16(QueryRegistryDword(k, u"dwSpyEnabled").value_or(0)));
    m_MotorNumber = static_cast<int32_t>(QueryRegistryDword(k, u"dwMotorNumber").value_or(0));
    m_SerialNum = QueryRegistryWideText(k, u"szSerialNum").value_or(u"");
    m_DevPrefix = QueryRegistryWideText(k, u"szDevPrefix").value_or(u"");

    // A missing folder is said, and the path kept all the same.
    if (supportPath && !supportPath->empty() && !pathExists(*supportPath)) {
        const std::u16string text = os::formatW(
            u"Path [%s] doesn't exist. Please Check Configuration.", supportPath->c_str());
        QVErrorPrompt().Ask({text, u"Configuration Error", MB_OK | MB_ICONERROR});
    }
    return S_OK;
}

HRESULT CQVDevice::SaveStaticConfiguration() {
    CQVRegKey key;
    try {
        GetComponentRegistryKey(key.Put());
    } catch (const _com_error&) {
        // A device saved for the first time gets its key here.
        const HRESULT created = CreateComponentRegistryKey(key.Put());
        if (FAILED(created))
            ReportError(created, QVComponentKeyMessage(m_UniqueId).c_str(),
                        "CQVDevice::SaveStaticConfiguration");
    }
    const HKEY k = key.Get();
    // Every value is written; the first that the store could not keep is said
    // once all have been tried.
    LSTATUS failed = ERROR_SUCCESS;
    const auto note = [&failed](LSTATUS written) {
        if (written != ERROR_SUCCESS && failed == ERROR_SUCCESS) failed = written;
    };

    note(WriteRegistryDword(k, u"dwCommType", static_cast<uint32_t>(m_commParams.commType)));
    note(WriteRegistryDword(k, u"dwPort", static_cast<uint32_t>(m_commParams.portNum)));
    note(WriteRegistryDword(k, u"dwLoggingLevel", static_cast<uint32_t>(m_LoggingLevel)));
    note(WriteRegistryDword(k, u"dwLoggingEnabled", m_LoggingEnabled != 0 ? 1 : 0));
    note(WriteRegistryDword(k, u"dwDevNum", static_cast<uint32_t>(m_DeviceNumber)));
    if (m_commParams.commType == qvSerial) {
        note(WriteRegistryDword(k, u"dwBaudRate", static_cast<uint32_t>(m_commParams.bRate)));
        note(
            WriteRegistryDword(k, u"dwParityBits", static_cast<uint32_t>(m_commParams.parityBits)));
        note(WriteRegistryDword(k, u"dwStopBits", static_cast<uint32_t>(m_commParams.stopBits)));
        note(WriteRegistryDword(k, u"dwDataBits", static_cast<uint32_t>(m_commParams.databits)));
        note(WriteRegistryDword(k, u"dwFlowCtrl", static_cast<uint32_t>(m_commParams.flowCtrl)));
    }
    if (m_commParams.commType == qvUSB) {
        note(WriteRegistryWideText(k, u"szSerialNum", m_SerialNum));
        note(WriteRegistryWideText(k, u"szDevPrefix", m_DevPrefix));
    }
    if (!m_SupportFilesPath.empty() && m_SupportFilesPath != kUndefinedPath)
        note(WriteRegistryWideText(k, u"szConfigFilesPath", m_SupportFilesPath));
    note(WriteRegistryWideText(k, u"szName", m_Name));
    note(WriteRegistryWideText(k, u"szUniqueId", m_UniqueId));
    note(WriteRegistryWideText(k, u"szProgId", m_ProgId));
    note(WriteRegistryDword(k, u"dwControllerType", static_cast<uint32_t>(m_ControllerType)));
    note(WriteRegistryDword(k, u"dwSpyEnabled",
                            static_cast<uint32_t>(static_cast<uint16_t>(m_SpyEnabled))));
    note(WriteRegistryDword(k, u"dwMotorNumber", static_cast<uint32_t>(m_MotorNumber)));
    note(WriteRegistryDword(k, u"dwManufacturerId", static_cast<uint32_t>(m_ManufacturerId)));
    if (m_commParams.deviceName.vt != VT_EMPTY && m_commParams.deviceName.vt != VT_NULL) {
        Variant text(m_commParams.deviceName);
        if (SUCCEEDED(text.changeType(VT_BSTR)))
            note(WriteRegistryWideText(k, u"szDeviceName", com::bstrView(text.bstrVal)));
    }
    ReportSaveFailure(failed, "CQVDevice::SaveStaticConfiguration");
    return S_OK;
}

// ---- database information ----

HRESULT CQVDevice::SetDBId(int32_t id) {
    m_DBId = id;
    return S_OK;
}

HRESULT CQVDevice::LoadDBInfo() {
    CQVRegKey key;
    try {
        GetComponentRegistryKey(key.Put());
    } catch (const _com_error&) {
        ReportError(E_FAIL, QVComponentKeyMessage(m_UniqueId).c_str(), "CQVDevice::LoadDBInfo");
    }
    if (auto id = QueryRegistryDword(key.Get(), u"dwDBId"))
        m_DBId = static_cast<int32_t>(low16(*id));

    const char16_t* folder = databaseFolder(m_DeviceClass);
    if (!folder) return E_FAIL;
    CQVRegKey classKey;
    const std::u16string classPath = join(kQVComponentsRoot, folder);
    if (os::regOpenKey(HKEY_LOCAL_MACHINE, classPath.c_str(), classKey.Put()) != ERROR_SUCCESS) {
        m_DBFileName.clear();
        m_DBFilePath.clear();
        return E_FAIL;
    }
    const auto readNames = [this](HKEY from) {
        m_DBFileName = QueryRegistryWideText(from, u"szDBFileName").value_or(u"");
        m_DBFilePath = QueryRegistryWideText(from, u"szDBFilePath").value_or(u"");
    };
    switch (m_DeviceClass) {
        case qvDevClassDetector:
        case qvDevClassMono:
        case qvDevClassLightSource:
            readNames(classKey.Get());
            break;
        case qvDevClassAccessory: {
            // A type without its own folder reads "Accessories" itself.
            const char16_t* typeFolder = QVAccessoryTypeFolder(m_DeviceType);
            CQVRegKey typeKey;
            const std::u16string typePath = typeFolder ? join(classPath, typeFolder) : classPath;
            if (os::regOpenKey(HKEY_LOCAL_MACHINE, typePath.c_str(), typeKey.Put()) !=
                ERROR_SUCCESS) {
                m_DBFileName.clear();
                m_DBFilePath.clear();
                return E_FAIL;
            }
            readNames(typeKey.Get());
            break;
        }
        default:
            break;
    }
    return S_OK;
}

HRESULT CQVDevice::SaveDBInfo() {
    CQVRegKey key;
    try {
        GetComponentRegistryKey(key.Put());
    } catch (const _com_error&) {
        if (FAILED(CreateComponentRegistryKey(key.Put())))
            ReportError(E_FAIL, QVComponentKeyMessage(m_UniqueId).c_str(), "CQVDevice::SaveDBInfo");
    }
    // As the static settings: a value the store did not keep fails the save.
    const LSTATUS idWritten =
        WriteRegistryDword(key.Get(), u"dwDBId", static_cast<uint32_t>(m_DBId));
    ReportSaveFailure(idWritten, "CQVDevice::SaveDBInfo");

    const char16_t* folder = databaseFolder(m_DeviceClass);
    if (!folder) return E_FAIL;
    CQVRegKey classKey;
    const std::u16string classPath = join(kQVComponentsRoot, folder);
    if (os::regOpenKey(HKEY_LOCAL_MACHINE, classPath.c_str(), classKey.Put()) != ERROR_SUCCESS) {
        m_Log.Log(kQVTraceLevel, "Component [%s] can't be open for persistence.", m_UniqueId);
        return S_OK;
    }
    LSTATUS failed = ERROR_SUCCESS;
    if (!m_DBFileName.empty())
        failed = WriteRegistryWideText(classKey.Get(), u"szDBFileName", m_DBFileName);
    if (!m_DBFilePath.empty()) {
        const LSTATUS written =
            WriteRegistryWideText(classKey.Get(), u"szDBFilePath", m_DBFilePath);
        if (failed == ERROR_SUCCESS) failed = written;
    }
    ReportSaveFailure(failed, "CQVDevice::SaveDBInfo");
    return S_OK;
}

// ---- overload parameters ----

HRESULT CQVDevice::AddOverloadParameter(const CQVOverloadEntry& entry) {
    // Replacing in place keeps the iteration cursor valid.
    m_OverloadParameters.insert_or_assign(entry.name, std::make_unique<CQVOverloadEntry>(entry));
    return S_OK;
}

HRESULT CQVDevice::ClearOverloadParameters() {
    m_OverloadParameters.clear();
    m_OverloadCursor = m_OverloadParameters.end();
    return S_OK;
}

namespace {

int32_t handOut(const CQVOverloadEntry& entry, std::u16string* name, int32_t* type,
                VARIANT* value) {
    if (name) *name = entry.name;
    if (type) *type = entry.registryType;
    if (value) com::VariantCopy(value, &entry.value);
    return 1;
}

}  // namespace

int32_t CQVDevice::GetFirstOverloadParameter(std::u16string* name, int32_t* type, VARIANT* value) {
    m_OverloadCursor = m_OverloadParameters.begin();
    if (m_OverloadCursor == m_OverloadParameters.end()) return 0;
    return handOut(*m_OverloadCursor->second, name, type, value);
}

int32_t CQVDevice::GetNextOverloadParameter(std::u16string* name, int32_t* type, VARIANT* value) {
    if (m_OverloadCursor == m_OverloadParameters.end()) return 0;
    if (++m_OverloadCursor == m_OverloadParameters.end()) return 0;
    return handOut(*m_OverloadCursor->second, name, type, value);
}

HRESULT CQVDevice::ReadOverloadParameters(HKEY) {
    return S_OK;
}

HRESULT CQVDevice::WriteOverloadParameters(HKEY key) {
    os::regDeleteTree(key, kOverloadKey);
    if (m_OverloadParameters.empty()) return S_OK;
    CQVRegKey overloads;
    const LSTATUS created = os::regCreateKey(key, kOverloadKey, overloads.Put());
    if (created != ERROR_SUCCESS) {
        m_Log.Log(kQVTraceLevel, "[%s] Unable to create overload key Error[%ld]", m_Name, created);
        return S_OK;
    }
    for (auto& [name, entry] : m_OverloadParameters) {
        Variant& value = entry->value;
        if (entry->registryType == static_cast<int32_t>(REG_SZ)) {
            if (FAILED(value.changeType(VT_BSTR))) continue;
            if (entry->decimalPoint) FromLocalDecimal(&value);
            WriteRegistryWideText(overloads.Get(), name.c_str(), com::bstrView(value.bstrVal));
        } else if (entry->registryType == static_cast<int32_t>(REG_DWORD)) {
            // A value that is no number is left out rather than written wrong.
            if (FAILED(value.changeType(VT_I4))) continue;
            WriteRegistryDword(overloads.Get(), name.c_str(), static_cast<uint32_t>(value.lVal));
        } else {
            os::regSetValue(overloads.Get(), name.c_str(),
                            static_cast<uint32_t>(entry->registryType), nullptr, 0);
        }
    }
    return S_OK;
}

bool CQVDevice::IsMonoProperty(std::u16string_view name) {
    for (const char16_t* property : kMonoProperties)
        if (name.find(property) != std::u16string_view::npos) return true;
    return false;
}
