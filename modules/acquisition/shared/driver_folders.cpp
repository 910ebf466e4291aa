/*
 * Builds the ordered folder list for finding an instrument library, reading the registry afresh at
 * each call, and leaves the opening itself to the library object.
 */
#include "modules/acquisition/shared/driver_folders.h"

#include <filesystem>

#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

std::vector<std::string> AcquisitionDriverFolders() {
    std::vector<std::string> folders;
    const auto setting = kestrola::os::regGetString(
        HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink", u"DriverFolder");
    // A missing or empty setting adds no entry, which leaves the install root alone.
    if (setting && !setting->empty()) folders.push_back(kestrola::os::utf16ToUtf8(*setting));
    folders.push_back(kestrola::os::installRoot().string());
    return folders;
}

bool OpenDriverLibrary(kestrola::os::DynamicLibrary& library, std::string_view name) {
    std::vector<std::filesystem::path> folders;
    for (const std::string& folder : AcquisitionDriverFolders()) folders.emplace_back(folder);
    return library.openByName(name, folders);
}
