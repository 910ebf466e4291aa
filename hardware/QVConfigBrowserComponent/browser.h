#pragma once
// CQVBrowser: the engine of one configuration browser object. Load copies
// HKEY_LOCAL_MACHINE\Software\Tarvek Ulmen into a tree of CQVBrowserNode and
// keeps three flat lists into it (configurations, devices, templates); every
// enumeration, the XML export and the support gatherers work on that
// snapshot. Enumerations follow one protocol: GetFirst positions a cursor,
// GetNext moves it, and the end (and every miss) is empty outputs. The
// cursors are shared by the enumerations that walk the same list, so a
// caller finishes one walk before starting another on the same cursor. The
// look-ups of one device by its name or ID (GetDevIdFromDevName, and the
// device of each entry GetFirst/NextDeviceByConfig answer) leave the device
// cursor and the devices' value cursors alone, so a device walk may call
// them.
//
// No locking: one engine belongs to one COM object, called by one thread at
// a time.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hardware/QVConfigBrowserComponent/browser_node.h"
#include "hardware/support/qv_logger.h"
#include "platform/os/registry.h"

struct _xmlNode;

namespace kestrola::browser {

// A device or configuration as the enumerations answer it.
struct NameAndId {
    std::u16string name, id;
    bool operator==(const NameAndId&) const = default;
};

// One file of the component inventory.
struct ComponentEntry {
    std::u16string version;  // "a.b.c.d", or empty
    std::u16string date;     // the last-write time as text, or empty
};

// One row of an inventory enumeration (all three empty at the end).
struct ComponentRow {
    std::u16string name, date, version;
};

class CQVBrowser {
public:
    CQVBrowser();
    virtual ~CQVBrowser();
    CQVBrowser(const CQVBrowser&) = delete;
    CQVBrowser& operator=(const CQVBrowser&) = delete;

    // Tree (browser_load.cpp).
    void Load();
    // 1 when there was no tree, else 0.
    int32_t Unload();
    CQVBrowserNode* Root() const { return m_Root.get(); }
    bool Loaded() const { return m_Root != nullptr; }

    // Configurations and devices (browser_enumerations.cpp).
    NameAndId GetFirstConfig();
    NameAndId GetNextConfig();
    NameAndId GetFirstDeviceByConfig(const char16_t* configID);
    NameAndId GetNextDeviceByConfig(const char16_t* configID);
    NameAndId GetFirstDevice();
    NameAndId GetNextDevice();

    // The device-list filters: one pair per test on the device node's name.
    enum class DeviceFilter {
        detector, ccd, scd, mono, filterWheel, polarizer, temperatureControl, lightSource,
        tcspcData, tcspc, stirrer, sampleChanger, focusMount, hvController, laser
    };
    NameAndId GetFirstFiltered(DeviceFilter filter);
    NameAndId GetNextFiltered(DeviceFilter filter);
    NameAndId GetFirstAccessory(int32_t accType);
    NameAndId GetNextAccessory(int32_t accType);

    // The configuration filters: a test on the IDs of one configuration.
    enum class ConfigFilter { mono, scd, ccd, accessory, sampleChanger, temperatureController, xyStage };
    NameAndId GetFirstByConfig(ConfigFilter filter, const char16_t* configID);
    NameAndId GetNextByConfig(ConfigFilter filter, const char16_t* configID);

    // Values and sub-nodes of one device, found by a part of its name.
    std::u16string GetFirstDevValue(const char16_t* devID, com::Variant* value);
    std::u16string GetNextDevValue(const char16_t* devID, com::Variant* value);
    std::u16string GetFirstDevNode(const char16_t* devID);
    std::u16string GetNextDevNode(const char16_t* devID);
    // Values (as text) and children of any node found by its exact name.
    std::u16string GetFirstNodeValue(const char16_t* nodeName, com::Variant* value);
    std::u16string GetNextNodeValue(const char16_t* nodeName, com::Variant* value);
    std::u16string GetFirstDevNodeChild(const char16_t* nodeName);
    std::u16string GetNextDevNodeChild(const char16_t* nodeName);
    // A device ID not yet in use; none for a class outside 0 to 9.
    std::optional<std::u16string> GetNextAvailableID(int32_t devClass, int32_t devType);

    // Look-ups and deletion (browser_lookup.cpp).
    std::u16string GetDevIdFromDevName(const char16_t* devName);
    std::u16string GetDevIdByConfig(const char16_t* configID, int32_t cdc, int32_t devClass);
    // True when the device's registry key was deleted.
    bool DeleteDeviceById(const char16_t* devID);
    // System configuration defaults, read from the registry at the call.
    std::u16string GetDefaultConfig();
    void GetDataExperimentPathsByConfig(const char16_t* configID, std::u16string* pathData,
                                        std::u16string* pathExp);
    int32_t GetDefaultApplicationType();

    // XML export and import (browser_xml.cpp).
    bool WriteToFile(const std::filesystem::path& file);
    bool LoadFromFile(const std::filesystem::path& file);

    // Support information (support_*.cpp, registry_export.cpp).
    void GatherOriginInfo();
    void GatherCCDInfo();
    void GatherDatabaseInfo();
    void GatherLogInfo();
    void GatherRegistryInfo();
    void GatherVersionInfo();
    // Packs the staging folder into <folder>/qvsupportinfo.zip; the failure
    // text when no archive was made (also shown through the prompt).
    std::optional<std::u16string> PackageSupportInfo(const std::u16string& folder);
    // Reloads, gathers everything, shows the "Installed Components" dialog,
    // unloads.
    void DisplayCurrentConfiguration();

    // Component inventory (component_inventory.cpp).
    ComponentRow GetFirstComponent();
    ComponentRow GetNextComponent();
    ComponentRow GetFirstRelatedComponent();
    ComponentRow GetNextRelatedComponent();
    const std::filesystem::path& ComponentsXmlPath() const { return m_ComponentsXml; }

    // The installation root: "szPellwinRootDir" of the root node, else the
    // install tree; empty without a tree.
    std::optional<std::u16string> InstallationRoot();

    CQVLogger& Log() { return m_Log; }

private:
    using DevicePredicate = std::function<bool(const std::u16string&)>;
    NameAndId firstMatching(const DevicePredicate& accepts);
    NameAndId nextMatching(const DevicePredicate& accepts);
    NameAndId answerOf(CQVBrowserNode* device);
    CQVBrowserNode* findConfig(const char16_t* configID);
    CQVBrowserNode* devicesNodeOf(CQVBrowserNode* config);
    // The first device of the walk's order that `wanted` accepts; moves no cursor.
    NameAndId findDevice(const std::function<bool(const NameAndId&)>& wanted) const;
    NameAndId deviceNamed(const std::u16string& id) const;
    CQVBrowserNode* findDeviceContaining(const char16_t* devID);
    void readKeyValues(HKEY parent, const std::u16string& subKey, CQVBrowserNode* node);
    void readSubKeys(const std::u16string& subKey, HKEY parent, CQVBrowserNode* node);
    void readElementChildren(::_xmlNode* element, CQVBrowserNode* parent);
    NodeKind childKindOf(const CQVBrowserNode* parent) const;
    std::unique_ptr<CQVBrowserNode> newNode(const std::u16string& name, NodeKind kind);
    void clearLists();
    void scanComponentFolder(const std::filesystem::path& folder);

    std::vector<CQVBrowserNode*> m_Configs;
    std::vector<CQVBrowserNode*> m_Devices;
    std::optional<size_t> m_ConfigCursor;
    std::optional<size_t> m_DeviceCursor;
    std::vector<std::unique_ptr<CQVBrowserNode>> m_Templates;
    std::optional<size_t> m_TemplateCursor;
    // The template node that holds the content of each TemplateInfo node of
    // the tree, so that a device entry reads its own place in its template.
    std::map<const CQVBrowserNode*, size_t> m_TemplateOfInfo;
    std::unique_ptr<CQVBrowserNode> m_Root;

    // Inventory: by byte-wise name order.
    std::map<std::u16string, ComponentEntry> m_Components;
    std::map<std::u16string, ComponentEntry> m_RelatedComponents;
    std::optional<std::map<std::u16string, ComponentEntry>::iterator> m_ComponentCursor;
    std::optional<std::map<std::u16string, ComponentEntry>::iterator> m_RelatedCursor;
    std::filesystem::path m_LStepPath;
    std::filesystem::path m_ComponentsXml;

    CQVLogger m_Log;
};

// One walk over the entries of the open registry key `key`: `read` reads the
// entry at index 0, 1, 2 ... and answers the registry's status for it. The
// walk ends at the end of the list (ERROR_NO_MORE_ITEMS) and at `alsoEnds`
// (unless that is ERROR_SUCCESS); an entry that cannot be read is passed over
// while the key itself can still be read, and a key that can no longer be
// read (deleted during the walk, or its handle gone) ends the walk with that
// key's status. Answers the status that ended the walk.
LSTATUS WalkRegistryKey(HKEY key, const std::function<LSTATUS(uint32_t index)>& read,
                        LSTATUS alsoEnds = ERROR_SUCCESS);

// The device-class key names whose sub-keys are devices, in the order tested.
const std::vector<std::u16string>& DeviceClassKeys();

}  // namespace kestrola::browser
