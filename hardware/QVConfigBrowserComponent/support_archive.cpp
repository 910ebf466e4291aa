// The support archive: the staging folder packed into qvsupportinfo.zip.

#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstring>
#include <cstdint>
#include <fstream>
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

// The files below `folder`, by their paths relative to it, in a stable order.
std::vector<fs::path> filesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        if (it->is_regular_file(error) && !it->is_symlink(error))
            files.push_back(fs::relative(it->path(), folder, error));
    std::sort(files.begin(), files.end());
    return files;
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

// Writes the archive beside its target and renames it into place, so a
// failure leaves no half archive.
bool writeArchive(const fs::path& staging, const fs::path& archive) {
    const fs::path partial = archive.string() + ".partial-" + std::to_string(::getpid());
    zipFile zip = zipOpen64(partial.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const fs::path& file : filesBelow(staging))
        ok = addFile(zip, staging / file, file.generic_string()) && ok;
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    std::error_code error;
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

}  // namespace

std::optional<std::u16string> CQVBrowser::PackageSupportInfo(const std::u16string& folder) {
    std::u16string target = folder;
    while (target.size() > 1 && (target.back() == u'\\' || target.back() == u'/')) target.pop_back();
    const fs::path folderPath = NativePath(target);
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
