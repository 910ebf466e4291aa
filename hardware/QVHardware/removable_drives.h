#pragma once

// The mounted volumes of removable disks, as the board tests that need a
// USB storage device look for one.

#include <filesystem>
#include <string>
#include <vector>

namespace qvdrives {

struct RemovableVolume {
    std::filesystem::path device;  // the block device, its links resolved
    std::filesystem::path mount;   // where it is mounted (its first mount point)
    std::string label;             // the volume label, empty when it has none
};

// The mounted volumes of removable disks in device order (sda1 before sdb1,
// as drive letters go), read from the mount table, the block class and the
// label links of the system under `root`.
std::vector<RemovableVolume> RemovableVolumes(const std::filesystem::path& root);
// The same for the running system ("/"), or for the tree a test gave.
std::vector<RemovableVolume> RemovableVolumes();
// A made-up system tree for the searches; empty: the running system again.
void SetSystemRootForTests(std::filesystem::path root);

// `text` in upper case (ASCII letters).
std::string Upper(std::string text);

}  // namespace qvdrives
