#pragma once
// A made-up system tree with mounted volumes, for the searches that look
// for a removable drive: its mount table, block class and label links.

#include <filesystem>
#include <fstream>
#include <string>

struct FakeDrives {
    std::filesystem::path root;

    // Volume `name` (a partition, "sdb1") of disk `disk` ("sdb"), mounted at
    // `mount`, labelled `label` (none when empty).
    void Add(const std::string& disk, const std::string& name, const std::filesystem::path& mount,
             const std::string& label, bool removable) {
        namespace fs = std::filesystem;
        fs::create_directories(root / "dev/disk/by-label");
        fs::create_directories(root / "sys/class/block");
        fs::create_directories(root / "proc/self");
        fs::create_directories(root / "sys/devices" / disk / name);
        fs::create_directories(mount);
        std::ofstream(root / "dev" / name) << "";
        std::ofstream(root / "sys/devices" / disk / "removable") << (removable ? "1\n" : "0\n");
        fs::create_directory_symlink(fs::path("../../devices") / disk / name, root / "sys/class/block" / name);
        if (!label.empty()) fs::create_symlink(fs::path("../..") / name, root / "dev/disk/by-label" / label);
        std::ofstream(root / "proc/self/mounts", std::ios::app)
            << "/dev/" << name << ' ' << mount.string() << " vfat rw 0 0\n";
    }
};
