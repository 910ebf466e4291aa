// The registry load of the configuration tree and its unload.

#include <cstring>

#include "hardware/QVConfigBrowserComponent/browser.h"
#include "hardware/QVConfigBrowserComponent/support_staging.h"

namespace kestrola::browser {

namespace {

constexpr char16_t kRootKey[] = u"Software\\Tarvek Ulmen";
constexpr uint32_t kValueNameChars = 1024;
constexpr uint32_t kValueDataBytes = 1024;
constexpr uint32_t kKeyNameChars = 260;

std::u16string textOf(const uint8_t* data, uint32_t size) {
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

// Multi-strings as their strings on separate lines.
std::u16string multiTextOf(const uint8_t* data, uint32_t size) {
    std::u16string text = textOf(data, size);
    for (char16_t& c : text)
        if (c == u'\0') c = u'\n';
    return text;
}

// The registry types the components store, as the tree holds them: texts
// unexpanded, numbers as 32-bit integers, binaries as the double of their
// first eight bytes (zero-filled).
com::Variant valueOf(uint32_t type, const uint8_t* data, uint32_t size) {
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return com::Variant(textOf(data, size));
    case REG_MULTI_SZ:
        return com::Variant(multiTextOf(data, size));
    case REG_DWORD: {
        int32_t number = 0;
        std::memcpy(&number, data, std::min<uint32_t>(size, 4));
        return com::Variant(number);
    }
    case REG_BINARY: {
        uint8_t bytes[8] = {};
        std::memcpy(bytes, data, std::min<uint32_t>(size, 8));
        double number = 0;
        std::memcpy(&number, bytes, 8);
        return com::Variant(number);
    }
    case REG_QWORD: {
        int64_t number = 0;
        std::memcpy(&number, data, std::min<uint32_t>(size, 8));
        return com::Variant(number);
    }
    default:
        return com::Variant();
    }
}

}  // namespace

LSTATUS WalkRegistryKey(HKEY key, const std::function<LSTATUS(uint32_t)>& read, LSTATUS alsoEnds) {
    for (uint32_t index = 0;; ++index) {
        const LSTATUS status = read(index);
        if (status == ERROR_SUCCESS) continue;
        if (status == ERROR_NO_MORE_ITEMS || (alsoEnds != ERROR_SUCCESS && status == alsoEnds))
            return status;
        // One entry that cannot be read is passed over; a key that no longer
        // answers would fail at every index up to the last one a 32-bit index
        // reaches.
        if (const LSTATUS keyStatus = os::regQueryInfoKey(key, nullptr, nullptr);
            keyStatus != ERROR_SUCCESS)
            return keyStatus;
    }
}

const std::vector<std::u16string>& DeviceClassKeys() {
    static const std::vector<std::u16string> keys{
        u"FilterWheels", u"Detectors",   u"Monos",         u"Lifetimes",    u"Polarizers",
        u"SampleChangers", u"XYStages",  u"LightSources",  u"TemperatureControls", u"DSPs",
        u"Synthesizers", u"Titrators",   u"Microscopes",   u"TCSPCdata",    u"TCSPCs",
        u"FocusMounts",  u"HVControllers", u"Stirrers",    u"Lasers"};
    return keys;
}

CQVBrowser::CQVBrowser() {
    m_Log.Initialize("[CQVBrowser]");
}

CQVBrowser::~CQVBrowser() {
    Unload();
}

NodeKind CQVBrowser::childKindOf(const CQVBrowserNode* parent) const {
    for (const std::u16string& key : DeviceClassKeys())
        if (parent->Name() == key) return NodeKind::device;
    if (parent->Name() == u"SystemConfigurations") return NodeKind::configuration;
    if (parent->Kind() != NodeKind::plain) return NodeKind::subNode;
    return NodeKind::plain;
}

std::unique_ptr<CQVBrowserNode> CQVBrowser::newNode(const std::u16string& name, NodeKind kind) {
    auto node = std::make_unique<CQVBrowserNode>(name, kind);
    if (kind == NodeKind::device) m_Devices.push_back(node.get());
    if (kind == NodeKind::configuration) m_Configs.push_back(node.get());
    return node;
}

void CQVBrowser::clearLists() {
    m_Configs.clear();
    m_Devices.clear();
    m_Templates.clear();
    m_ConfigCursor.reset();
    m_DeviceCursor.reset();
    m_TemplateCursor.reset();
    m_TemplateOfInfo.clear();
}

void CQVBrowser::Load() {
    clearLists();
    m_Root = std::make_unique<CQVBrowserNode>(u"QVConfigBrowser", NodeKind::plain);
    readKeyValues(HKEY_LOCAL_MACHINE, kRootKey, m_Root.get());
    readSubKeys(kRootKey, HKEY_LOCAL_MACHINE, m_Root.get());
}

// A key deleted while the load reads it ends its walks: its node keeps what
// was read before, as a key gone before the load gives a node without values
// or children, and the load goes on with the keys beside it.
void CQVBrowser::readKeyValues(HKEY parent, const std::u16string& subKey, CQVBrowserNode* node) {
    HKEY key = 0;
    if (os::regOpenKey(parent, subKey.c_str(), &key) != ERROR_SUCCESS) return;
    std::vector<char16_t> name(kValueNameChars);
    std::vector<uint8_t> data(kValueDataBytes);
    // A value too large for the buffers ends the key's values.
    WalkRegistryKey(
        key,
        [&](uint32_t index) {
            uint32_t nameLength = kValueNameChars, size = kValueDataBytes, type = 0;
            const LSTATUS status =
                os::regEnumValue(key, index, name.data(), &nameLength, &type, data.data(), &size);
            if (status == ERROR_SUCCESS)
                node->AddValue(std::u16string(name.data(), nameLength),
                               valueOf(type, data.data(), size));
            return status;
        },
        ERROR_MORE_DATA);
    os::regCloseKey(key);
}

void CQVBrowser::readSubKeys(const std::u16string& subKey, HKEY parent, CQVBrowserNode* node) {
    HKEY key = 0;
    if (os::regOpenKey(parent, subKey.c_str(), &key) != ERROR_SUCCESS) return;
    std::vector<char16_t> name(kKeyNameChars);
    WalkRegistryKey(key, [&](uint32_t index) {
        uint32_t nameLength = kKeyNameChars;
        const LSTATUS status = os::regEnumKey(key, index, name.data(), &nameLength);
        if (status != ERROR_SUCCESS) return status;
        const std::u16string childName(name.data(), nameLength);
        CQVBrowserNode* target = node->AddChild(newNode(childName, childKindOf(node)));
        // A TemplateInfo key describes the device above it: its content goes
        // to a template node named after that device, kept apart from the tree.
        if (childName == u"TemplateInfo") {
            m_Templates.push_back(std::make_unique<CQVBrowserNode>(node->Name(), NodeKind::templ));
            m_TemplateOfInfo[target] = m_Templates.size() - 1;
            target = m_Templates.back().get();
        }
        readKeyValues(key, childName, target);
        readSubKeys(childName, key, target);
        return status;
    });
    os::regCloseKey(key);
}

int32_t CQVBrowser::Unload() {
    if (!m_Root) return 1;
    m_Root.reset();
    m_Components.clear();
    m_RelatedComponents.clear();
    m_ComponentCursor.reset();
    m_RelatedCursor.reset();
    clearLists();
    RemoveStagingFolder();
    return 0;
}

}  // namespace kestrola::browser
