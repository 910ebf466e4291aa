#include "app/core/instrument_config_backups.h"

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/wide_format.h"

namespace fs = std::filesystem;
namespace os = kestrola::os;

namespace {

constexpr int32_t kBackups = 5;

struct Backup {
    std::u16string name;
    fs::file_time_type written;
};

bool ReadBytes(const std::u16string& name, std::string& bytes) {
    const fs::path path = os::mapPath(name, os::PathAccess::read);
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return false;
    return os::readWholeFile(path, bytes).ok();
}

std::optional<fs::file_time_type> WriteTime(const std::u16string& name) {
    const fs::path path = os::mapPath(name, os::PathAccess::read);
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    const fs::file_time_type written = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    return written;
}

bool WrittenToday(fs::file_time_type written) {
    using namespace std::chrono;
    const auto day = floor<days>(file_clock::to_sys(written));
    return day == floor<days>(system_clock::now());
}

void CopyWithNewTime(const std::string& bytes, const std::u16string& target) {
    const fs::path path = os::mapPath(target, os::PathAccess::write);
    if (!os::writeWholeFile(path, bytes).ok()) return;
    std::error_code ignored;
    fs::last_write_time(path, fs::file_time_type::clock::now(), ignored);
}

}  // namespace

void VQRotateConfigBackups(const std::u16string& folder) {
    const std::u16string current = folder + u"VQConfig.ini";
    std::u16string target;
    std::optional<Backup> oldest;
    std::optional<Backup> newest;
    for (int32_t i = 0; i < kBackups; ++i) {
        const std::u16string name = os::formatW(u"%sVQConfig%i.ini", folder.c_str(), i);
        const auto written = WriteTime(name);
        if (!written) {
            target = name;
            break;
        }
        if (!oldest || *written < oldest->written) oldest = Backup{name, *written};
        if (!newest || *written > newest->written) newest = Backup{name, *written};
    }
    if (target.empty() && oldest) target = oldest->name;

    std::string currentBytes;
    const bool haveCurrent = ReadBytes(current, currentBytes);
    if (newest) {
        std::string backupBytes;
        ReadBytes(newest->name, backupBytes);
        if (haveCurrent && currentBytes == backupBytes) return;
        if (currentBytes.empty() && !backupBytes.empty()) {
            os::writeWholeFile(os::mapPath(current, os::PathAccess::write), backupBytes);
            return;
        }
        if (WrittenToday(newest->written)) target = newest->name;
    }
    if (!haveCurrent || target.empty()) return;
    CopyWithNewTime(currentBytes, target);
}
