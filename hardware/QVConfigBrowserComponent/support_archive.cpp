// The support archive: the staging folder packed into qvsupportinfo.zip.

#include <fcntl.h>
#include <minizip/ioapi.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <vector>

#include "hardware/QVConfigBrowserComponent/browser.h"
#include "hardware/QVConfigBrowserComponent/support_staging.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

namespace kestrola::browser {

namespace fs = std::filesystem;

namespace {

constexpr char16_t kFolderError[] = u"Error: Cannot create specified directory for zip file";
constexpr char16_t kZipError[] = u"Error in creation of zip file!";

// The files below `folder`, by their paths relative to it, in a stable order;
// false when a folder below it cannot be read (its files would be left out).
// A missing `folder` holds no files.
bool filesBelow(const fs::path& folder, std::vector<fs::path>* files) {
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error), end;
    if (error) return error == std::errc::no_such_file_or_directory;
    while (it != end) {
        std::error_code entry;
        // Links are not followed.
        if (!it->is_symlink(entry) && !entry && it->is_regular_file(entry))
            files->push_back(fs::relative(it->path(), folder, entry));
        if (entry) return false;
        it.increment(error);
        if (error) return false;
    }
    std::sort(files->begin(), files->end());
    return true;
}

// Streams the file into the archive a piece at a time: a file of any size,
// 4 GiB and beyond included (a zip64 entry), without holding it in memory.
bool addFile(zipFile zip, const fs::path& source, const std::string& name) {
    std::ifstream in(source, std::ios::binary);
    if (!in) return false;
    std::error_code error;
    const uintmax_t size = fs::file_size(source, error);
    if (error) return false;
    zip_fileinfo info{};
    struct stat st {};
    if (::stat(source.c_str(), &st) == 0) {
        std::tm local{};
        localtime_r(&st.st_mtime, &local);
        info.tmz_date = {static_cast<uInt>(local.tm_sec),  static_cast<uInt>(local.tm_min),
                         static_cast<uInt>(local.tm_hour), static_cast<uInt>(local.tm_mday),
                         static_cast<uInt>(local.tm_mon),  static_cast<uInt>(local.tm_year + 1900)};
    }
    if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, size >= 0xFFFFFFFFu) != ZIP_OK)
        return false;
    constexpr size_t kPiece = 1 << 20;
    std::vector<char> piece(kPiece);
    bool written = true;
    while (written && in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto count = static_cast<unsigned>(in.gcount());
        if (count > 0) written = zipWriteInFileInZip(zip, piece.data(), count) == ZIP_OK;
    }
    written = written && in.eof() && !in.bad();
    return zipCloseFileInZip(zip) == ZIP_OK && written;
}

// The archive's stream is the file opened beside it; minizip takes it as
// given instead of opening a name.
voidpf ZCALLBACK openGiven(voidpf opaque, const void*, int) {
    return opaque;
}

// A new file beside `archive` under a name of its own, made here (never one
// that someone could have placed a link at); its path in `*path`, null when
// none could be made.
FILE* openPartial(const fs::path& archive, fs::path* path) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        *path = archive.string() + ".partial-" + suffix;
        const int fd =
            ::open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return nullptr;
        if (FILE* file = ::fdopen(fd, "wb")) return file;
        ::close(fd);
        ::unlink(path->c_str());
        return nullptr;
    }
    return nullptr;
}

// Writes the archive beside its target and renames it into place, so a
// failure leaves no half archive.
bool writeArchive(const fs::path& staging, const fs::path& archive) {
    fs::path partial;
    FILE* stream = openPartial(archive, &partial);
    if (!stream) return false;
    zlib_filefunc64_def io;
    fill_fopen64_filefunc(&io);
    io.zopen64_file = openGiven;
    io.opaque = stream;
    // On a failure minizip has closed the stream it was given.
    zipFile zip = zipOpen2_64(partial.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
    std::error_code error;
    if (!zip) {
        fs::remove(partial, error);
        return false;
    }
    std::vector<fs::path> files;
    bool ok = filesBelow(staging, &files);
    for (const fs::path& file : files)
        ok = ok && addFile(zip, staging / file, file.generic_string());
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    if (ok) fs::rename(partial, archive, error);
    if (!ok || error) {
        fs::remove(partial, error);
        return false;
    }
    return true;
}

std::u16string failure(const char16_t* text) {
    QVErrorPrompt().Ask({text, u"QVConfigBrowserComponent", MB_OK | MB_ICONEXCLAMATION});
    return text;
}

// A drive's root cannot be made (access is denied); only "C:\\" exactly as
// written is taken as the folder that is there already.
bool refusedDriveRoot(const std::u16string& folder) {
    const bool root = folder.size() == 3 && folder[1] == u':' &&
                      (folder[2] == u'\\' || folder[2] == u'/') &&
                      ((folder[0] >= u'A' && folder[0] <= u'Z') ||
                       (folder[0] >= u'a' && folder[0] <= u'z'));
    return root && folder != u"C:\\";
}

}  // namespace

fs::path SupportArchiveFolder(const std::u16string& folder) {
    // The text is mapped whole: a drive's root ("C:\\") stays the root.
    if (folder.empty()) return {};
    return NativePath(folder);
}

std::optional<std::u16string> CQVBrowser::PackageSupportInfo(const std::u16string& folder) {
    const fs::path folderPath = SupportArchiveFolder(folder);
    if (folderPath.empty() || refusedDriveRoot(folder)) return failure(kFolderError);
    if (::mkdir(folderPath.c_str(), 0755) != 0 && errno != EEXIST) return failure(kFolderError);
    std::error_code error;
    if (!fs::is_directory(folderPath, error)) return failure(kFolderError);
    const fs::path staging = StagingFolder();
    if (staging.empty() || !writeArchive(staging, folderPath / "qvsupportinfo.zip")) {
        m_Log.Log(3400, "Error in creation of zip file!\n");
        return failure(kZipError);
    }
    return std::nullopt;
}

}  // namespace kestrola::browser
