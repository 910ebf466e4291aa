// Device look-ups by name and by role in a configuration, device deletion
// and the defaults stored for the system configurations as a whole.

#include <cstring>

#include "hardware/QVConfigBrowserComponent/browser.h"
#include "platform/os/case_compare.h"
#include "platform/os/text.h"

namespace kestrola::browser {

namespace {

constexpr char16_t kComponentsKey[] = u"SOFTWARE\\Tarvek Ulmen\\Components";
constexpr char16_t kConfigurationsKey[] = u"SOFTWARE\\Tarvek Ulmen\\SystemConfigurations";
// Texts are read into 260 bytes: 129 characters and the final zero.
constexpr uint32_t kTextBytes = 260;

// qvConfigDeviceClassification values.
enum : int32_t {
    kNoRole = 0,
    kExcitation1 = 1,
    kEmission1 = 5,
    kEmission2 = 6,
    kS1 = 9,
    kS2 = 10,
    kS3 = 11,
    kR1 = 13,
    kT1 = 17,
    kT2 = 18,
    kT3 = 19,
    kA1 = 21,
};

// The role of a device of class `devClass` at `index` in a template.
int32_t roleOf(int32_t devClass, int32_t templateType, int32_t index) {
    if (devClass == 2) {
        switch (index) {
        case 1: return kExcitation1;
        case 2: return kEmission1;
        case 3: return kEmission2;
        default: return kNoRole;
        }
    }
    if (devClass != 1 || templateType <= 0 || templateType > 17) return kNoRole;
    if (index == 17) return kR1;
    if (index == 18) return kA1;
    // The signal detectors the template has, then the transmission ones.
    int32_t signals = 0;
    switch (templateType) {
    case 1: case 2: case 3: case 4: case 8: case 9: case 12: signals = 1; break;
    case 5: case 6: case 10: case 11: case 13: case 14: signals = 2; break;
    case 7: case 15: signals = 3; break;
    default: signals = 3; break;  // 16, 17: three signal and three transmission detectors
    }
    const int32_t transmissions = templateType == 16 || templateType == 17 ? 3 : 2;
    if (index < 1) return kNoRole;
    if (index <= signals) return kS1 + index - 1;
    // In the single-signal templates index 2 and 3 both are the first
    // transmission detector.
    if (signals == 1) {
        if (index == 2 || index == 3) return kT1;
        if (index == 4) return kT2;
        return kNoRole;
    }
    const int32_t t = index - signals;
    return t <= transmissions ? kT1 + t - 1 : kNoRole;
}

std::optional<std::u16string> readText(HKEY key, const char16_t* name) {
    uint8_t buffer[kTextBytes] = {};
    uint32_t size = kTextBytes, type = 0;
    if (os::regQueryValue(key, name, &type, buffer, &size) != ERROR_SUCCESS) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), buffer, text.size() * 2);
    // The text ends at its terminator; stored without one, it must still
    // leave room for it.
    const size_t end = text.find(u'\0');
    if (end == std::u16string::npos && text.size() >= kTextBytes / 2) return std::nullopt;
    if (end != std::u16string::npos) text.resize(end);
    return text;
}

std::optional<std::u16string> readText(const std::u16string& path, const char16_t* name) {
    HKEY key = 0;
    if (os::regOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::optional<std::u16string> text = readText(key, name);
    os::regCloseKey(key);
    return text;
}

// The key directly above the device key `devID` somewhere below `path`
// (letter case aside), or none.
std::optional<std::u16string> findKeyBelow(const std::u16string& path, const std::u16string& devID,
                                           int depth = 0) {
    if (depth > 64) return std::nullopt;
    for (const std::u16string& name : os::regSubkeyNames(HKEY_LOCAL_MACHINE, path)) {
        if (os::compareNoCase(name, devID) == 0) return path;
        if (auto found = findKeyBelow(path + u"\\" + name, devID, depth + 1)) return found;
    }
    return std::nullopt;
}

std::optional<std::u16string> findDeviceParentKey(const std::u16string& devID) {
    for (const char16_t* classKey : {u"\\Detectors", u"\\Monos", u"\\Lifetimes"}) {
        const std::u16string parent = std::u16string(kComponentsKey) + classKey;
        HKEY key = 0;
        if (os::regOpenKey(HKEY_LOCAL_MACHINE, (parent + u"\\" + devID).c_str(), &key) ==
            ERROR_SUCCESS) {
            os::regCloseKey(key);
            return parent;
        }
    }
    return findKeyBelow(std::u16string(kComponentsKey) + u"\\Accessories", devID);
}

}  // namespace

std::u16string CQVBrowser::GetDevIdFromDevName(const char16_t* devName) {
    const std::string wanted = os::utf16ToCp1252(devName ? devName : u"");
    const auto named = [&wanted](const NameAndId& device) {
        return os::utf16ToCp1252(device.name) == wanted;
    };
    return findDevice(named).id;
}

std::u16string CQVBrowser::GetDevIdByConfig(const char16_t* configID, int32_t cdc,
                                            int32_t devClass) {
    if (m_Configs.empty() || !configID) return {};
    CQVBrowserNode* config = findConfig(configID);
    if (!config || config->ChildCount() == 0) return {};
    com::Variant templateValue;
    config->FindValue(u"dwQVTemplateType", nullptr, &templateValue);
    int32_t templateType = 0;
    templateValue.toInt32(&templateType);
    CQVBrowserNode* devices = devicesNodeOf(config);
    if (!devices) return {};
    for (CQVBrowserNode* entry = devices->GetFirstChild(); entry;
         entry = devices->GetNextChild()) {
        // An entry without its TemplateInfo ends the search.
        if (entry->ChildCount() == 0 || entry->Children().front()->Name().empty()) return {};
        // The entry's own TemplateInfo: a device ID used by two
        // configurations has a template node for each.
        std::optional<size_t> own;
        for (const auto& child : entry->Children()) {
            const auto it = m_TemplateOfInfo.find(child.get());
            if (it != m_TemplateOfInfo.end()) {
                own = it->second;
                break;
            }
        }
        if (!own) {
            m_TemplateCursor.reset();
            return {};
        }
        const size_t templateAt = *own;
        m_TemplateCursor = templateAt;
        CQVBrowserNode* info = m_Templates[templateAt].get();
        com::Variant classValue, indexValue;
        int32_t entryClass = -1, index = 0;
        if (info->FindValue(u"dwQVDeviceClass", nullptr, &classValue)) classValue.toInt32(&entryClass);
        if (entryClass != devClass) continue;
        if (info->FindValue(u"dwQVDeviceIndex", nullptr, &indexValue)) indexValue.toInt32(&index);
        if (roleOf(devClass, templateType, index) == cdc) return entry->Name();
    }
    return {};
}

bool CQVBrowser::DeleteDeviceById(const char16_t* devID) {
    if (!devID || !*devID) return false;
    const std::optional<std::u16string> parent = findDeviceParentKey(devID);
    if (!parent) return false;
    // The key as the registry spells it (the accessory search ignores case).
    for (const std::u16string& name : os::regSubkeyNames(HKEY_LOCAL_MACHINE, *parent))
        if (os::compareNoCase(name, devID) == 0)
            return os::regDeleteTree(HKEY_LOCAL_MACHINE, (*parent + u"\\" + name).c_str()) ==
                   ERROR_SUCCESS;
    return false;
}

std::u16string CQVBrowser::GetDefaultConfig() {
    if (m_Configs.empty()) {
        m_ConfigCursor.reset();
        return {};
    }
    if (auto text = readText(kConfigurationsKey, u"szDefaultConfig")) return *text;
    m_Log.Log(3400, "%s | Failed to get registry value [%s]...\n", "CQVBrowser::GetDefaultConfig",
              "szDefaultConfig");
    return {};
}

void CQVBrowser::GetDataExperimentPathsByConfig(const char16_t* configID, std::u16string* pathData,
                                                std::u16string* pathExp) {
    if (pathData) pathData->clear();
    if (pathExp) pathExp->clear();
    if (!configID || !*configID) return;
    const std::u16string base =
        std::u16string(kConfigurationsKey) + u"\\" + configID + u"\\SystemProperties\\";
    // A folder key that cannot be opened answers empty without a trace; a
    // value that cannot be read from an opened key is traced.
    auto read = [&](const char16_t* sub, const char16_t* name, std::u16string* out) {
        if (!out) return;
        HKEY key = 0;
        if (os::regOpenKey(HKEY_LOCAL_MACHINE, (base + sub).c_str(), &key) != ERROR_SUCCESS)
            return;
        std::optional<std::u16string> text = readText(key, name);
        os::regCloseKey(key);
        if (text) *out = *text;
        else
            m_Log.Log(3400, "%s | Failed to get registry value [%s]...\n",
                      "CQVBrowser::GetDataExperimentPathsByConfig", name);
    };
    read(u"Data", u"szDefaultDataDir", pathData);
    read(u"Experiment", u"szDefaultExpDir", pathExp);
}

int32_t CQVBrowser::GetDefaultApplicationType() {
    HKEY configurations = 0;
    if (os::regOpenKey(HKEY_LOCAL_MACHINE, kConfigurationsKey, &configurations) != ERROR_SUCCESS)
        return 1;
    // The global properties are made when missing (where the caller may
    // create keys), so whoever sets the type later finds their key.
    HKEY global = 0;
    const LSTATUS made = os::regCreateKey(configurations, u"GlobalSystemProperties", &global);
    os::regCloseKey(configurations);
    if (made != ERROR_SUCCESS) return 1;
    os::regCloseKey(global);
    const std::optional<uint32_t> type = os::regGetDword(
        HKEY_LOCAL_MACHINE, std::u16string(kConfigurationsKey) + u"\\GlobalSystemProperties",
        u"dwInitBMPID");
    return type ? static_cast<int32_t>(*type) : 1;
}

}  // namespace kestrola::browser
