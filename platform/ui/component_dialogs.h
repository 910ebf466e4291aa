#pragma once
// The dialogs of the configuration browser component: "Installed Components"
// (the inventory of own and outside components, saved as text or packed with
// the support archive) and "Select Directory". GUI thread only; the component
// reaches them through the hardware prompt.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrola::ui {

struct InstalledComponentsContent {
    using Row = std::array<std::u16string, 3>;  // name, version, date
    std::vector<Row> components, thirdParty;    // in the order shown
    std::u16string initialFolder;               // where the folder choice starts
    // "SaveToFile" with the chosen file, "ZipInfo" with the chosen folder; the
    // answer is the status text to show (empty: none).
    std::function<std::u16string(const std::u16string& action, const std::u16string& argument)> act;
};

// Modal; 1 (OK) when closed.
int32_t RunInstalledComponents(const InstalledComponentsContent& content);
// The folder in the edit field after OK; none for Cancel.
std::optional<std::u16string> RunSelectDirectory(const std::u16string& initialFolder);

}  // namespace kestrola::ui
