#pragma once
// The "Installed Components" dialog's content and work, apart from its
// window: the two lists read from Components.xml (the first entry always
// goes to the own-components list, then "Component" there and
// "Related-Component" to the outside list), sorted as the list controls
// sort (ascending, letter case aside), the inventory text file, and the
// support archive of the "Zip Info" button.

#include <filesystem>
#include <string>
#include <vector>

#include "hardware/support/component_dialog.h"

namespace kestrola::browser {

inline constexpr char16_t kInstalledComponentsDialog[] =
    u"QVConfigBrowserComponent.InstalledComponents";

struct InstalledComponentRow {
    std::u16string name, version, date;
};

class CInstalledComponentsDlg {
public:
    explicit CInstalledComponentsDlg(std::filesystem::path componentsXml)
        : m_ComponentsXml(std::move(componentsXml)) {}

    // True when the file was read to its end (rows read before a failure stay).
    bool FillFromComponentsXml();
    const std::vector<InstalledComponentRow>& Components() const { return m_Components; }
    const std::vector<InstalledComponentRow>& ThirdParty() const { return m_ThirdParty; }

    // The inventory as single-byte text with CR LF line ends; false when the
    // file cannot be written.
    bool SaveToFile(const std::filesystem::path& file) const;
    // Packs the support archive into `folder`: the status text to show, or
    // empty when packing failed (the failure was shown through the prompt).
    std::u16string ZipInfo(const std::u16string& folder) const;

    // The request the prompt shows: tables "components" and "thirdParty"
    // (name, version, date), text "folder" (the folder the directory choice
    // starts in), actions "SaveToFile" and "ZipInfo".
    QVComponentDialogRequest Request() const;

private:
    std::filesystem::path m_ComponentsXml;
    std::vector<InstalledComponentRow> m_Components, m_ThirdParty;
};

}  // namespace kestrola::browser
