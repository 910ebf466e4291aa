#include "hardware/PortLink/portlink_settings.h"

#include <cstdlib>

#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace kestrola::hw {

namespace {

std::u16string key(std::u16string_view sub = {}) {
    std::u16string path = kPortLinkSettingsKey;
    if (!sub.empty()) path.append(u"\\").append(sub);
    return path;
}

std::string setting(std::u16string_view sub, std::u16string_view name) {
    const auto value = os::regGetString(HKEY_LOCAL_MACHINE, key(sub), name);
    return value ? os::utf16ToUtf8(*value) : std::string();
}

}  // namespace

std::string defaultNetworkHost() {
    std::string host = setting({}, u"DefaultHost");
    return host.empty() ? "localhost" : host;
}

std::vector<std::filesystem::path> driverFolders() {
    std::vector<std::filesystem::path> folders;
    const std::string folder = setting({}, u"DriverFolder");
    if (!folder.empty()) folders.emplace_back(folder);
    folders.push_back(os::installRoot());
    return folders;
}

std::vector<uint16_t> usbVendorIds() {
    std::string list = setting({}, u"UsbVendorIds");
    if (list.empty()) list = "04B4";
    std::vector<uint16_t> ids;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string field = list.substr(start, end - start);
        char* stop = nullptr;
        const unsigned long id = std::strtoul(field.c_str(), &stop, 16);
        if (stop != field.c_str() && id <= 0xFFFF) ids.push_back(static_cast<uint16_t>(id));
        start = end + 1;
    }
    return ids;
}

}  // namespace kestrola::hw
