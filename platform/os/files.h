#pragma once
// Files as the rest of the system needs them: settings and data are replaced
// atomically (a crash never leaves half a file), temporary files live in a
// private per-user folder, and a File class offers 64-bit positioned I/O with
// readable errors.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrola::os {

// Outcome of a file operation: errno and a message naming the operation and path.
struct IoStatus {
    int error = 0;
    std::string message;

    bool ok() const { return error == 0; }
    explicit operator bool() const { return ok(); }

    static IoStatus success() { return {}; }
    static IoStatus fromErrno(int err, std::string_view operation,
                              const std::filesystem::path& path);
};

// Streams a file into a temporary twin in the target's folder and renames it over
// the target on commit (after fsync of the file and then of the folder). Until
// commit the old target is untouched; on any failure, or when the writer is
// dropped uncommitted, the temporary file is removed. An existing target's
// permission bits are kept; a symbolic link is written through to its target.
// The twin is locked while it is written: open removes the twins of the same
// target that no writer holds, left by a process that was killed. A target
// that is a device or a pipe is written directly.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    IoStatus open(const std::filesystem::path& target);
    IoStatus write(std::string_view bytes);
    IoStatus commit();
    void abandon();

    bool isOpen() const { return fd_ >= 0; }
    const std::filesystem::path& temporaryPath() const { return temp_; }
    // For writers that need vectored or positioned writes; the writer keeps it.
    int descriptor() const { return fd_; }

private:
    IoStatus openDevice();

    int fd_ = -1;
    bool direct_ = false;
    std::filesystem::path target_;
    std::filesystem::path temp_;
    IoStatus failed_;
};

IoStatus replaceFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Test hook: makes the next commits of AtomicFileWriter fail before the rename,
// as a full disk would, so callers can check the old file survives.
void injectAtomicCommitFailuresForTests(int count);

IoStatus readWholeFile(const std::filesystem::path& path, std::string& bytes);
// Atomic: the old content stays when the write fails.
IoStatus writeWholeFile(const std::filesystem::path& path, std::string_view bytes);

enum class OpenMode : unsigned {
    read = 0x1,
    readWrite = 0x2,
    create = 0x4,     // create when missing
    truncate = 0x8,   // empty an existing file
    exclusive = 0x10  // fail when the file exists (with create)
};
constexpr OpenMode operator|(OpenMode a, OpenMode b) {
    return static_cast<OpenMode>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool hasMode(OpenMode set, OpenMode bit) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(bit)) != 0;
}

// An open file with 64-bit positioned reads and writes (pread/pwrite). Move-only.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    IoStatus open(const std::filesystem::path& path, OpenMode mode);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }
    int descriptor() const { return fd_; }

    // Reads up to size bytes at offset; done gets the count (less only at the end).
    IoStatus readAt(uint64_t offset, void* data, size_t size, size_t& done) const;
    // Writes all bytes at offset.
    IoStatus writeAt(uint64_t offset, const void* data, size_t size);
    IoStatus size(uint64_t& bytes) const;
    IoStatus truncate(uint64_t bytes);
    IoStatus sync();

    // Takes ownership of an open descriptor.
    static File adopt(int fd, std::filesystem::path path);

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// The user's private temporary folder: <TMPDIR or /tmp>/kestrola-<uid>, mode 0700,
// created when missing. Throws std::runtime_error when the folder exists but is
// not a real folder owned by us or is open to others.
std::filesystem::path privateTempFolder();
// The program's temporary folder: privateTempFolder()/Kestrola6, mode 0700,
// created when missing; the program empties it at start-up (files left by an
// earlier run). Throws as privateTempFolder does.
std::filesystem::path applicationTempFolder();
// Test hook: base folder in place of $TMPDIR (empty path restores the default).
void setTempBaseForTests(const std::filesystem::path& base);

// Creates a new file <prefix><random><suffix> in the private folder with O_EXCL
// and mode 0600, and remembers it as ours.
IoStatus createTempFile(std::string_view prefix, std::string_view suffix, File& file);
// Deletes a temporary file only when this process created it.
bool removeTempFile(const std::filesystem::path& path);
// Deletes every temporary file this process created and still holds.
void removeAllTempFiles();

}  // namespace kestrola::os
