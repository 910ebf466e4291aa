// The enumerations over the loaded tree: configurations, the devices of one
// configuration, all devices and the devices of one kind, the values and
// sub-nodes of a device or of any node, and free device IDs.

#include <string_view>

#include "hardware/QVConfigBrowserComponent/browser.h"

namespace kestrola::browser {

namespace {

bool contains(std::u16string_view text, std::u16string_view part) {
    return text.find(part) != std::u16string_view::npos;
}

bool isMainDevice(std::u16string_view name) {
    return contains(name, u"SCD") || contains(name, u"CCD") || contains(name, u"Mono");
}

bool passes(CQVBrowser::DeviceFilter filter, std::u16string_view n) {
    using F = CQVBrowser::DeviceFilter;
    switch (filter) {
    case F::detector: return contains(n, u"CCD") || contains(n, u"SCD");
    case F::ccd: return contains(n, u"CCD");
    case F::scd: return contains(n, u"SCD");
    case F::mono: return contains(n, u"Mono");
    case F::filterWheel: return contains(n, u"FW");
    case F::polarizer: return contains(n, u"Pol");
    case F::temperatureControl: return contains(n, u"TC") && !contains(n, u"TCSPC");
    case F::lightSource: return contains(n, u"LS");
    case F::tcspcData: return contains(n, u"TCSPCdata");
    case F::tcspc: return contains(n, u"TCSPC") && !contains(n, u"TCSPCdata");
    case F::stirrer: return contains(n, u"Stir");
    case F::sampleChanger: return contains(n, u"SCH");
    case F::focusMount: return contains(n, u"Focus");
    case F::hvController: return contains(n, u"HV");
    case F::laser: return contains(n, u"Laser");
    }
    return false;
}

bool passes(CQVBrowser::ConfigFilter filter, std::u16string_view id) {
    using F = CQVBrowser::ConfigFilter;
    switch (filter) {
    case F::mono: return contains(id, u"Mono");
    case F::scd: return contains(id, u"SCD");
    case F::ccd: return contains(id, u"CCD");
    case F::accessory: return !isMainDevice(id);
    case F::sampleChanger: return contains(id, u"SC") && !contains(id, u"SCD");
    case F::temperatureController: return contains(id, u"TC") && !contains(id, u"TCSPC");
    case F::xyStage: return contains(id, u"XYS");
    }
    return false;
}

// The text an accessory type looks for; null for "any accessory".
const char16_t* accessoryText(int32_t accType) {
    switch (accType) {
    case 4: return u"FW";
    case 5: return u"Pol";
    case 6: return u"TC";
    case 7: return u"XYS";
    case 9: return u"SCH";
    case 10: return u"Chopper";
    case 13: return u"Titr";
    case 17: return u"Microscope";
    case 18: return u"HV";
    case 19: return u"TCSPC";
    case 20: return u"Stir";
    case 21: return u"Focus";
    case 23: return u"Laser";
    default: return nullptr;
    }
}

bool passesAccessory(int32_t accType, std::u16string_view name) {
    const char16_t* text = accessoryText(accType);
    return (!text || contains(name, text)) && !isMainDevice(name);
}

// The decimal number at the start of `text`, as the C runtime's wtoi reads it.
int32_t leadingNumber(std::u16string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == u' ' || (text[at] >= u'\t' && text[at] <= u'\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
    int64_t value = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
        value = std::min<int64_t>(value * 10 + (text[at] - u'0'), INT32_MAX);
    return static_cast<int32_t>(negative ? -value : value);
}

std::optional<std::u16string> idPrefix(int32_t devClass, int32_t devType) {
    switch (devClass) {
    case 0: return u"";
    case 1: return devType == 1 ? u"CCD" : (devType == 2 || devType == 11) ? u"SCD" : u"";
    case 2: return devType == 3 ? u"Mono" : u"";
    case 3:
        switch (devType) {
        case 4: return u"FW";
        case 5: return u"Polarizer";
        case 6: return u"TC";
        case 7: return u"XYS";
        case 8: return u"XYZ";
        case 9: return u"SCH";
        case 10: return u"CH";
        case 13: return u"Titr";
        case 17: return u"Microscope";
        case 18: return u"HV";
        case 19: return u"TCSPC";
        case 20: return u"Stir";
        case 21: return u"Focus";
        case 23: return u"Laser";
        default: return u"";
        }
    case 4: return u"LS";
    case 5: return devType == 16 ? u"LT" : u"";
    case 6: return devType == 14 ? u"DSP" : u"";
    case 7: return devType == 15 ? u"Synth" : u"";
    case 8: return u"TCSPCdata";
    case 9: return u"DEV";
    default: return std::nullopt;
    }
}

}  // namespace

// The ID is read first and the name after it, so the device's value cursor
// rests on "szName" for a value walk that goes on from here.
NameAndId CQVBrowser::answerOf(CQVBrowserNode* device) {
    NameAndId answer;
    answer.id = device->ValueText(u"szUniqueId");
    answer.name = device->ValueText(u"szName");
    return answer;
}

NameAndId CQVBrowser::firstMatching(const DevicePredicate& accepts) {
    m_DeviceCursor.reset();
    for (size_t at = 0; at < m_Devices.size(); ++at) {
        if (!accepts(m_Devices[at]->Name())) continue;
        m_DeviceCursor = at;
        return answerOf(m_Devices[at]);
    }
    return {};
}

NameAndId CQVBrowser::nextMatching(const DevicePredicate& accepts) {
    if (!m_DeviceCursor) return {};
    for (size_t at = *m_DeviceCursor + 1; at < m_Devices.size(); ++at) {
        if (!accepts(m_Devices[at]->Name())) continue;
        m_DeviceCursor = at;
        return answerOf(m_Devices[at]);
    }
    m_DeviceCursor.reset();
    return {};
}

NameAndId CQVBrowser::GetFirstFiltered(DeviceFilter filter) {
    return firstMatching([filter](const std::u16string& n) { return passes(filter, n); });
}

NameAndId CQVBrowser::GetNextFiltered(DeviceFilter filter) {
    return nextMatching([filter](const std::u16string& n) { return passes(filter, n); });
}

NameAndId CQVBrowser::GetFirstAccessory(int32_t accType) {
    if (accType == 0) return {};
    return firstMatching([accType](const std::u16string& n) { return passesAccessory(accType, n); });
}

NameAndId CQVBrowser::GetNextAccessory(int32_t accType) {
    if (accType == 0) return {};
    return nextMatching([accType](const std::u16string& n) { return passesAccessory(accType, n); });
}

namespace {

// A device of the device walk: its ID, the value named exactly "szUniqueId",
// then its name.
NameAndId walkedDevice(CQVBrowserNode* device) {
    NameAndId answer;
    com::Variant id;
    if (device->ScanForValue(u"szUniqueId", &id)) answer.id = VariantText(id);
    answer.name = device->ValueText(u"szName");
    return answer;
}

}  // namespace

NameAndId CQVBrowser::GetFirstDevice() {
    m_DeviceCursor.reset();
    if (m_Devices.empty()) return {};
    m_DeviceCursor = 0;
    return walkedDevice(m_Devices.front());
}

NameAndId CQVBrowser::GetNextDevice() {
    if (!m_DeviceCursor) return {};
    if (++*m_DeviceCursor >= m_Devices.size()) {
        m_DeviceCursor.reset();
        return {};
    }
    return walkedDevice(m_Devices[*m_DeviceCursor]);
}

namespace {

bool isGlobalProperties(const CQVBrowserNode* config) {
    return config->Name().find(u"GlobalSystemProperties") != std::u16string::npos;
}

}  // namespace

NameAndId CQVBrowser::GetFirstConfig() {
    m_ConfigCursor.reset();
    if (m_Configs.empty()) return {};
    size_t at = 0;
    if (isGlobalProperties(m_Configs[at]) && ++at >= m_Configs.size()) return {};
    m_ConfigCursor = at;
    CQVBrowserNode* config = m_Configs[at];
    com::Variant name;
    config->ScanForValue(u"szConfigDisplayName", &name);
    return {VariantText(name), config->Name()};
}

NameAndId CQVBrowser::GetNextConfig() {
    if (!m_ConfigCursor) return {};
    size_t at = *m_ConfigCursor + 1;
    if (at < m_Configs.size() && isGlobalProperties(m_Configs[at])) ++at;
    m_ConfigCursor.reset();
    if (at >= m_Configs.size()) return {};
    com::Variant name;
    // A configuration without a display name ends the enumeration.
    if (!m_Configs[at]->ScanForValue(u"szConfigDisplayName", &name)) return {};
    m_ConfigCursor = at;
    return {VariantText(name), m_Configs[at]->Name()};
}

CQVBrowserNode* CQVBrowser::findConfig(const char16_t* configID) {
    m_ConfigCursor.reset();
    if (!configID) return nullptr;
    for (size_t at = 0; at < m_Configs.size(); ++at) {
        if (m_Configs[at]->Name() != configID) continue;
        m_ConfigCursor = at;
        return m_Configs[at];
    }
    return nullptr;
}

CQVBrowserNode* CQVBrowser::devicesNodeOf(CQVBrowserNode* config) {
    for (CQVBrowserNode* child = config->GetFirstChild(); child; child = config->GetNextChild())
        if (child->Name() == u"Devices") return child;
    return nullptr;
}

NameAndId CQVBrowser::findDevice(const std::function<bool(const NameAndId&)>& wanted) const {
    // The devices in the order of the walk, which ends at the first without
    // an ID; read without the device and value cursors, which belong to the
    // caller's own walk.
    for (const CQVBrowserNode* device : m_Devices) {
        NameAndId answer{device->PeekValueText(u"szName"), device->PeekExactText(u"szUniqueId")};
        if (answer.id.empty()) break;
        if (wanted(answer)) return answer;
    }
    return {};
}

NameAndId CQVBrowser::deviceNamed(const std::u16string& id) const {
    return findDevice([&id](const NameAndId& device) { return device.id == id; });
}

NameAndId CQVBrowser::GetFirstDeviceByConfig(const char16_t* configID) {
    CQVBrowserNode* config = findConfig(configID);
    if (!config) return {};
    CQVBrowserNode* devices = devicesNodeOf(config);
    CQVBrowserNode* entry = devices ? devices->GetFirstChild() : nullptr;
    return entry ? deviceNamed(entry->Name()) : NameAndId{};
}

NameAndId CQVBrowser::GetNextDeviceByConfig(const char16_t* configID) {
    if (m_Configs.empty() || !configID || !m_ConfigCursor) {
        m_ConfigCursor.reset();
        return {};
    }
    CQVBrowserNode* config = findConfig(configID);
    if (!config) return {};
    CQVBrowserNode* devices = devicesNodeOf(config);
    if (!devices) return {};
    CQVBrowserNode* entry = devices->GetNextChild();
    if (!entry) {
        m_ConfigCursor.reset();
        return {};
    }
    return deviceNamed(entry->Name());
}

NameAndId CQVBrowser::GetFirstByConfig(ConfigFilter filter, const char16_t* configID) {
    for (NameAndId device = GetFirstDeviceByConfig(configID);;
         device = GetNextDeviceByConfig(configID)) {
        if (device.name.empty() || device.id.empty()) return {};
        if (passes(filter, device.id)) return device;
    }
}

NameAndId CQVBrowser::GetNextByConfig(ConfigFilter filter, const char16_t* configID) {
    for (NameAndId device = GetNextDeviceByConfig(configID);;
         device = GetNextDeviceByConfig(configID)) {
        if (device.name.empty() || device.id.empty()) return {};
        if (passes(filter, device.id)) return device;
    }
}

CQVBrowserNode* CQVBrowser::findDeviceContaining(const char16_t* devID) {
    m_DeviceCursor.reset();
    if (!devID) return nullptr;
    for (size_t at = 0; at < m_Devices.size(); ++at) {
        if (!contains(m_Devices[at]->Name(), devID)) continue;
        m_DeviceCursor = at;
        return m_Devices[at];
    }
    return nullptr;
}

std::u16string CQVBrowser::GetFirstDevValue(const char16_t* devID, com::Variant* value) {
    CQVBrowserNode* device = findDeviceContaining(devID);
    if (!device) return {};
    com::Variant first;
    const std::u16string name = device->GetFirstValue(&first);
    if (value) *value = name.empty() ? com::Variant() : first;
    return name;
}

std::u16string CQVBrowser::GetNextDevValue(const char16_t* devID, com::Variant* value) {
    if (!m_DeviceCursor || !devID) return {};
    com::Variant next;
    const std::u16string name = m_Devices[*m_DeviceCursor]->GetNextValue(&next);
    if (name.empty()) {
        m_DeviceCursor.reset();
        return {};
    }
    if (value) *value = com::Variant(VariantText(next));
    return name;
}

std::u16string CQVBrowser::GetFirstDevNode(const char16_t* devID) {
    CQVBrowserNode* device = findDeviceContaining(devID);
    CQVBrowserNode* child = device ? device->GetFirstChild() : nullptr;
    return child ? child->Name() : std::u16string();
}

std::u16string CQVBrowser::GetNextDevNode(const char16_t* devID) {
    if (m_Devices.empty() || !devID || !m_DeviceCursor) {
        m_DeviceCursor.reset();
        return {};
    }
    CQVBrowserNode* device = findDeviceContaining(devID);
    if (!device) return {};
    if (CQVBrowserNode* child = device->GetNextChild()) return child->Name();
    m_DeviceCursor.reset();
    return {};
}

std::u16string CQVBrowser::GetFirstNodeValue(const char16_t* nodeName, com::Variant* value) {
    CQVBrowserNode* node = m_Root ? m_Root->FindNode(nodeName ? nodeName : u"") : nullptr;
    if (!node) return {};
    com::Variant first;
    const std::u16string name = node->GetFirstValue(&first);
    if (value && !name.empty()) *value = com::Variant(VariantText(first));
    return name;
}

std::u16string CQVBrowser::GetNextNodeValue(const char16_t* nodeName, com::Variant* value) {
    CQVBrowserNode* node = m_Root ? m_Root->FindNode(nodeName ? nodeName : u"") : nullptr;
    if (!node) return {};
    com::Variant next;
    const std::u16string name = node->GetNextValue(&next);
    if (value && !name.empty()) *value = com::Variant(VariantText(next));
    return name;
}

std::u16string CQVBrowser::GetFirstDevNodeChild(const char16_t* nodeName) {
    CQVBrowserNode* node = m_Root && nodeName ? m_Root->FindNode(nodeName) : nullptr;
    CQVBrowserNode* child = node ? node->GetFirstChild() : nullptr;
    return child ? child->Name() : std::u16string();
}

std::u16string CQVBrowser::GetNextDevNodeChild(const char16_t* nodeName) {
    CQVBrowserNode* node = m_Root && nodeName ? m_Root->FindNode(nodeName) : nullptr;
    CQVBrowserNode* child = node ? node->GetNextChild() : nullptr;
    return child ? child->Name() : std::u16string();
}

std::optional<std::u16string> CQVBrowser::GetNextAvailableID(int32_t devClass, int32_t devType) {
    const std::optional<std::u16string> prefix = idPrefix(devClass, devType);
    if (!prefix) return std::nullopt;
    int32_t highest = 0;
    for (NameAndId device = GetFirstDevice(); !device.id.empty(); device = GetNextDevice()) {
        if (!contains(device.id, *prefix)) continue;
        const int32_t number =
            leadingNumber(std::u16string_view(device.id).substr(prefix->size()));
        if (highest == 0 || highest < number) highest = number;
    }
    std::u16string id = *prefix;
    for (char c : std::to_string(static_cast<int64_t>(highest) + 1)) id.push_back(char16_t(c));
    return id;
}

}  // namespace kestrola::browser
