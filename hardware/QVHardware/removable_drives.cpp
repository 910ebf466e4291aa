/*
 * Lists the mounted volumes that sit on removable disks, with device, mount point and label, by
 * reading Linux's mount table, sysfs and the label links. Paths are resolved before they are
 * compared, so the same device is recognised under different names. All lookups start at a root
 * directory, normally "/", which a test can replace under a mutex.
 */
#include "hardware/QVHardware/removable_drives.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace qvdrives {

namespace {

// The label of a /dev/disk/by-label entry: "\xHH" escapes decoded.
std::string DecodeLabel(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // The length test comes first so that a cut-off escape is copied as it stands.
        // "MY\x20DISK" becomes "MY DISK"; skipping 3 and the loop's own step pass the four
        // characters.
        const bool escape = name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
                            std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
                            std::isxdigit(static_cast<unsigned char>(name[i + 3]));
        if (escape) {
            out += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

// A device is removable when its disk says so (a partition's disk is its
// parent in the block class).
bool IsRemovable(const fs::path& root, const fs::path& device) {
    std::error_code error;
    // Resolving the link gives a partition's real folder, such as .../sdb/sdb1, whose parent is
    // the disk.
    const fs::path block = fs::canonical(root / "sys/class/block" / device.filename(), error);
    if (error) return false;
    for (const fs::path& folder : {block, block.parent_path()}) {
        std::ifstream flag(folder / "removable");
        int value = 0;
        // The first folder with a readable flag decides; a partition has none and so falls to its
        // disk.
        if (flag >> value) return value == 1;
    }
    return false;
}

// Device (resolved) to label, from the label links.
std::map<fs::path, std::string> Labels(const fs::path& root) {
    std::map<fs::path, std::string> labels;
    std::error_code error;
    // If the folder cannot be opened the loop does not run, and volumes are listed without labels.
    for (const auto& entry : fs::directory_iterator(root / "dev/disk/by-label", error)) {
        std::error_code resolved;
        const fs::path device = fs::canonical(entry.path(), resolved);
        if (!resolved) labels.emplace(device, DecodeLabel(entry.path().filename().string()));
    }
    return labels;
}

// Guards g_systemRoot.
std::mutex g_rootLock;
std::filesystem::path g_systemRoot = "/";

// A mount point as the mount table writes it: a space, tab, new line or
// backslash as an octal escape ("\040").
std::string DecodeMountPoint(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        const bool escape = field[i] == '\\' && i + 3 < field.size() &&
                            std::all_of(field.begin() + static_cast<long>(i) + 1,
                                        field.begin() + static_cast<long>(i) + 4,
                                        [](char c) { return c >= '0' && c <= '7'; });
        if (escape) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::vector<RemovableVolume> RemovableVolumes(const fs::path& root) {
    std::vector<RemovableVolume> volumes;
    const std::map<fs::path, std::string> labels = Labels(root);
    std::ifstream table(root / "proc/self/mounts");
    std::string device, point, rest;
    // Only the first two fields matter; getline drops the rest of the line.
    while (table >> device >> point && std::getline(table, rest)) {
        if (device.rfind("/dev/", 0) != 0) continue;
        std::error_code error;
        // The leading slash has to go, because joining an absolute path would discard root:
        // "/dev/sdb1" under "/tmp/t" becomes "/tmp/t/dev/sdb1".
        const fs::path real = fs::canonical(root / device.substr(1), error);
        if (error || !IsRemovable(root, real)) continue;
        // A device mounted several times is listed once, with its first mount point.
        const bool known = std::any_of(volumes.begin(), volumes.end(),
                                       [&](const RemovableVolume& v) { return v.device == real; });
        if (known) continue;
        const auto label = labels.find(real);
        volumes.push_back({real, DecodeMountPoint(point), label == labels.end() ? std::string() : label->second});
    }
    // Names compare as text, so sdb10 comes before sdb2.
    std::stable_sort(volumes.begin(), volumes.end(), [](const RemovableVolume& a, const RemovableVolume& b) {
        return a.device.filename().string() < b.device.filename().string();
    });
    return volumes;
}

std::vector<RemovableVolume> RemovableVolumes() {
    // The root is copied under the lock and the scan runs without it, so slow disks do not block
    // SetSystemRootForTests().
    fs::path root;
    {
        std::lock_guard guard(g_rootLock);
        root = g_systemRoot;
    }
    return RemovableVolumes(root);
}

void SetSystemRootForTests(fs::path root) {
    std::lock_guard guard(g_rootLock);
    g_systemRoot = root.empty() ? fs::path("/") : std::move(root);
}

}  // namespace qvdrives
