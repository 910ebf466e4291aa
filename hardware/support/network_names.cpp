#include "hardware/support/network_names.h"

#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/folders.h"

namespace os = kestrola::os;

namespace {

constexpr const char* kBlanks = " \t\r";

// The entries of the file as (address, name) pairs.
std::vector<std::pair<std::string, std::string>> readEntries() {
    std::vector<std::pair<std::string, std::string>> entries;
    std::string bytes;
    if (!os::readWholeFile(QVNetworkNamesFile(), bytes).ok()) return entries;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) {
        const size_t address = line.find_first_not_of(kBlanks);
        if (address == std::string::npos) continue;
        const size_t gap = line.find_first_of(kBlanks, address);
        if (gap == std::string::npos) continue;
        const size_t name = line.find_first_not_of(kBlanks, gap);
        if (name == std::string::npos) continue;
        const size_t end = line.find_last_not_of(kBlanks);
        entries.emplace_back(line.substr(address, gap - address), line.substr(name, end + 1 - name));
    }
    return entries;
}

// A name the file can hold on one line.
bool isStorableName(const std::string& name) {
    return !name.empty() && name.find_first_of("\r\n") == std::string::npos &&
           name.find_first_not_of(" \t") != std::string::npos;
}

}  // namespace

std::filesystem::path QVNetworkNamesFile() {
    return os::userDataFolder() / "ccd_addresses";
}

std::optional<std::string> QVStoredNetworkAddress(const std::string& name) {
    if (!isStorableName(name)) return std::nullopt;
    for (const auto& [address, entry] : readEntries())
        if (entry == name) return address;
    return std::nullopt;
}

bool QVStoreNetworkAddress(const std::string& name, const std::string& address) {
    if (!isStorableName(name) || address.empty() ||
        address.find_first_of(" \t\r\n") != std::string::npos)
        return false;
    std::string bytes;
    for (const auto& [stored, entry] : readEntries())
        if (entry != name) bytes += stored + "  " + entry + "\n";
    bytes += address + "  " + name + "\n";
    std::error_code error;
    std::filesystem::create_directories(QVNetworkNamesFile().parent_path(), error);
    return os::replaceFileAtomically(QVNetworkNamesFile(), bytes).ok();
}
