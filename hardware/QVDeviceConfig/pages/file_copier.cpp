#include "hardware/QVDeviceConfig/pages/file_copier.h"

#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A failure of the copy: the system's message and code.
struct CFExeption {
    std::string message;
    int32_t code;
};

[[noreturn]] void Fail(const std::error_code& error, const fs::path& path) {
    throw CFExeption{path.string() + ": " + error.message(), error.value()};
}

size_t Depth(const fs::path& path) {
    size_t depth = 0;
    for (const auto& part : path.relative_path()) {
        if (!part.empty()) ++depth;
    }
    return depth;
}

// The folder a path names, absolute, with links and "." / ".." resolved as
// far as the folders exist.
fs::path Resolved(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error) resolved = fs::absolute(path, error).lexically_normal();
    // A trailing separator leaves an empty last name.
    if (!resolved.empty() && !resolved.has_filename()) resolved = resolved.parent_path();
    return resolved;
}

// True when `path` is `folder` or lies below it.
bool IsWithin(const fs::path& path, const fs::path& folder) {
    auto inner = path.begin();
    for (auto outer = folder.begin(); outer != folder.end(); ++outer, ++inner)
        if (inner == path.end() || *inner != *outer) return false;
    return true;
}

}  // namespace

bool CFileCopier::CopyFolder(const fs::path& source, const fs::path& destination) {
    m_Error.clear();
    m_ErrorCode = 0;
    m_Budget = -1;
    const fs::path from = source.lexically_normal();
    const fs::path to = destination.lexically_normal();
    const std::string fromText = from.string();
    // Whether the destination lies inside the source is judged on the
    // folders themselves (links and "." / ".." resolved), one name at a
    // time: "tables2" is not inside "tables".
    if (IsWithin(Resolved(to), Resolved(from)))
        m_Budget = static_cast<int32_t>(Depth(Resolved(to)) - Depth(Resolved(from)));
    bool done = true;
    try {
        // A folder that exists lists itself ("." and ".."), so an empty one
        // is found and copies nothing; only a source that is no folder is
        // not found.
        std::error_code error;
        if (!fs::is_directory(from, error)) {
            if (!error) error = std::make_error_code(std::errc::no_such_file_or_directory);
            throw CFExeption{fromText + " not found", error.value()};
        }
        CopyContents(from, to);
    } catch (const CFExeption& failure) {
        m_Error = failure.message;
        m_ErrorCode = failure.code;
        done = false;
    }
    m_Budget = -1;
    return done;
}

void CFileCopier::CopyContents(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    // The entries first: the destination may lie inside the source.
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    if (error) Fail(error, source);
    for (const fs::directory_entry& entry : entries) {
        const fs::file_status status = entry.symlink_status(error);
        if (error) Fail(error, entry.path());
        if (fs::is_symlink(status)) continue;
        const fs::path target = destination / entry.path().filename();
        if (fs::is_regular_file(status)) {
            CopyFile(entry.path(), target);
        } else if (fs::is_directory(status) && m_Budget != 0) {
            if (!fs::is_directory(target, error)) {
                fs::create_directory(target, error);
                if (error) Fail(error, target);
            }
            if (m_Budget > 0) --m_Budget;
            CopyContents(entry.path(), target);
        }
    }
}

void CFileCopier::CopyFile(const fs::path& source, const fs::path& target) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(target, error))) {
        // A read-only target is made writable, as the copy overwrites it.
        fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, error);
    }
    const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".copying");
    fs::remove(temporary, error);
    if (!fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error)) {
        fs::remove(temporary, error);
        Fail(error ? error : std::make_error_code(std::errc::io_error), source);
    }
    fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        Fail(error, target);
    }
}
