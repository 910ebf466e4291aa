/*
 * Supplies what a file browser needs from the disk: the tree of folders and data files, the
 * pictures for its rows, a move to the desktop's trash and a watch for changes. ReadBrowserFolder
 * calls itself for open folders and asks BrowserImageOf which files to list; the number it gets is
 * a position in the list from BrowserImageFiles, so those two must keep the same order.
 * CVQFolderWatch holds one inotify descriptor with a watch for each folder it could reach, and
 * Fired both empties its queue and extends the watch to new folders.
 */
#include "browser_model.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>

#include "file_names.h"
#include "platform/os/case_compare.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace {

}  // namespace

// The extension is compared without letter case, and -1 keeps a file out of the list. "area.ZMC"
// gives 7, which is "SpIm5" in BrowserImageFiles.
int32_t BrowserImageOf(std::u16string_view name) {
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos) return -1;
    const std::u16string ext = kestrola::os::toLowerAscii(name.substr(dot));
    static const struct {
        const char16_t* ext;
        int32_t image;
    } kImages[] = {{u".k6s", 2}, {u".k6m", 3}, {u".k6v", 4}, {u".k6i", 5}, {u".tsf", 6},
                   {u".spc", 6}, {u".zmb", 6}, {u".zmc", 7}, {u".tvf", 8}, {u".jpg", 8},
                   {u".zmv", 8}};
    for (const auto& entry : kImages)
        if (ext == entry.ext) return entry.image;
    // The other data files the open dialog offers are listed too, with the
    // spectrum's picture.
    static const char16_t* const kOtherData[] = {u".k6ss", u".ms0", u".k6ms", u".rpl", u".k6vs",
                                                 u".k6is", u".tif", u".tiff", u".bmp", u".txt",
                                                 u".csv", u".asc", u".xml"};
    for (const char16_t* other : kOtherData)
        if (ext == other) return 2;
    return -1;
}

// One entry is returned for each name, an empty path if no picture is found, because rows refer to
// the pictures by position.
std::vector<std::filesystem::path> BrowserImageFiles() {
    static const char* const kNames[] = {"FolderCl",  "FolderOp", "Spectrum", "SpIm",   "Image",
                                         "Map",       "Spectrum5", "SpIm5",   "Image5", "Map5"};
    std::vector<std::filesystem::path> files;
    for (const char* name : kNames) {
        std::filesystem::path found;
        for (const char* ext : {".png", ".bmp"}) {
            const std::filesystem::path file =
                kestrola::os::mapPath(std::string("BITMAPS\\") + name + ext);
            std::error_code error;
            if (std::filesystem::is_regular_file(file, error)) {
                found = file;
                break;
            }
        }
        // The last four pictures fall back on the entries four places earlier: a missing
        // "Spectrum5" (6) takes "Spectrum" (2), and a missing "Map5" (9) takes "Map" (5).
        if (found.empty() && files.size() >= 6) found = files[files.size() - 4];
        files.push_back(found);
    }
    return files;
}

// depth is 0 for the folder the tree starts from and grows by one per level. projectPath tells
// whether this folder lies on the way to the project, and is handed down as the bold state of each
// folder.
std::vector<CVQBrowserItem> ReadBrowserFolder(const std::u16string& folder, int32_t depth,
                                              const CVQFolderReadOptions& options,
                                              bool projectPath) {
    std::u16string base = SlashPath(folder);
    while (base.size() > 1 && base.back() == u'/') base.pop_back();
    std::vector<std::pair<std::string, bool>> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(NativePath(base), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        // A separate error code, so an entry whose type cannot be read is taken as a file and does
        // not end the loop.
        std::error_code kind;
        entries.emplace_back(name, it->is_directory(kind));
    }
    // Name order as people read it: letter case does not split the list.
    struct Entry {
        std::u16string lower;
        std::string name;
        bool folder;
    };
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    // Braced values are evaluated from left to right, so the lower-case key is made before the
    // name is moved away.
    for (auto& [name, isFolder] : entries)
        sorted.push_back({kestrola::os::toLowerAscii(kestrola::os::utf8ToUtf16(name)),
                          std::move(name), isFolder});
    std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
        // Names that differ only in case fall back on the exact name, which keeps their order
        // fixed.
        return a.lower != b.lower ? a.lower < b.lower : a.name < b.name;
    });
    entries.clear();
    for (Entry& e : sorted) entries.emplace_back(std::move(e.name), e.folder);
    // The project's folder name at this depth; beyond the project's last level it is empty and no
    // folder is marked.
    const std::u16string level =
        static_cast<size_t>(depth) < options.project.size()
            ? kestrola::os::toLowerAscii(options.project[static_cast<size_t>(depth)])
            : std::u16string();
    std::vector<CVQBrowserItem> items;
    // The first pass takes the folders and the second the files, so folders come first and each
    // group keeps its sorted order.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [name, isFolder] : entries) {
            if (isFolder != (pass == 0)) continue;
            const std::u16string wide = kestrola::os::utf8ToUtf16(name);
            CVQBrowserItem item;
            item.path = base + u"/" + wide;
            if (isFolder) {
                item.folder = true;
                item.text = wide;
                item.image = 0;
                // With project {"A", "B"}, folder "a" at depth 0 is bold and so is "b" inside it,
                // but a "b" inside another folder is not.
                item.bold =
                    projectPath && !level.empty() && kestrola::os::toLowerAscii(wide) == level;
                item.expanded = options.expanded && options.expanded(item.path);
                // Folders at depth 0 are read even when closed, but show the open picture only
                // when expanded.
                if (item.expanded || depth == 0) {
                    item.children = ReadBrowserFolder(item.path, depth + 1, options, item.bold);
                    if (item.expanded) item.image = 1;
                } else {
                    // A closed folder below that is not read from disk; it gets one marked child
                    // in place of its contents.
                    CVQBrowserItem placeholder;
                    placeholder.text.push_back(u'Z');  // (a literal here trips a false GCC warning)
                    placeholder.placeholder = true;
                    item.children.push_back(std::move(placeholder));
                }
            } else {
                const int32_t image = BrowserImageOf(wide);
                if (image < 0) continue;
                const size_t dot = wide.rfind(u'.');
                // The row shows the name without its extension, while path keeps the full name.
                item.text = wide.substr(0, dot);
                item.image = image;
                // Files directly in the starting folder are never bold, whatever the caller passed
                // for projectPath.
                item.bold = projectPath && depth > 0 && !options.project.empty();
                item.checked = options.loaded && options.loaded(item.path);
            }
            items.push_back(std::move(item));
        }
    }
    return items;
}

std::filesystem::path TrashFilesFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // An empty variable counts as unset.
    const std::filesystem::path home = data && *data ? std::filesystem::path(data)
                                                     : kestrola::os::homeFolder() / ".local/share";
    return home / "Trash" / "files";
}

namespace {

// The bytes are taken as unsigned, so those of UTF-8 letters give two proper hex digits. Slashes
// stay as they are: "/a b" becomes "/a%20b".
std::string PercentEncoded(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The source is removed only after the whole copy has succeeded; a copy that broke off is cleared
// away and the source stays.
bool CopyThenRemove(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, error);
    if (error) {
        std::filesystem::remove_all(to, error);
        return false;
    }
    std::filesystem::remove_all(from, error);
    return !error;
}

}  // namespace

// The record is written before the file moves, so the trash does not receive a file without one.
// When a step before the move fails, the record is taken back and the file stays where it was.
bool MoveToTrash(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path source = std::filesystem::absolute(path, error);
    // The link itself is tested, not its target, so a dangling link can be moved to the trash too.
    if (error || !std::filesystem::exists(std::filesystem::symlink_status(source, error))) return false;
    const std::filesystem::path files = TrashFilesFolder();
    const std::filesystem::path info = files.parent_path() / "info";
    std::filesystem::create_directories(files, error);
    std::filesystem::create_directories(info, error);
    const std::string stem = source.filename().string();
    // Taken names get a number at the end: "a.spc", then "a.spc.1", "a.spc.2" and so on.
    for (int n = 0; n < 10000; ++n) {
        const std::string name = n == 0 ? stem : stem + "." + std::to_string(n);
        // The info record claims the name; it is made exclusively.
        const std::filesystem::path record = info / (name + ".trashinfo");
        // With O_EXCL, testing for the name and taking it are one step, so two programs cannot
        // claim the same one. Only a taken name leads to another try.
        const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        char date[32] = {};
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
        const std::string text = "[Trash Info]\nPath=" + PercentEncoded(source.string()) +
                                 "\nDeletionDate=" + date + "\n";
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        const std::filesystem::path target = files / name;
        if (written && std::filesystem::exists(std::filesystem::symlink_status(target, error))) {
            // A file the trash holds without a record still owns its name.
            std::filesystem::remove(record, error);
            continue;
        }
        if (written) {
            // A rename cannot cross file systems, and that error alone leads to copying.
            std::filesystem::rename(source, target, error);
            if (!error || (error == std::errc::cross_device_link && CopyThenRemove(source, target)))
                return true;
        }
        std::filesystem::remove(record, error);
        return false;
    }
    return false;
}

struct CVQFolderWatch::State {
    int fd = -1;
    // Events carry only a watch number and a bare name; this map gives the folder needed to build
    // the full path.
    std::map<int, std::filesystem::path> watches;

    void Add(const std::filesystem::path& folder) {
        const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR;
        // The watch is set before the folder is listed, so a sub-folder made in between is
        // reported as an event and not missed. Adding a folder twice yields the same number and
        // just renews its entry.
        const int wd = inotify_add_watch(fd, folder.c_str(), mask);
        if (wd < 0) return;
        watches[wd] = folder;
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code kind;
            // Links to folders are not followed, which keeps the recursion inside the tree and
            // free of loops.
            if (it->is_directory(kind) && !it->is_symlink(kind)) Add(it->path());
        }
    }
};

CVQFolderWatch::CVQFolderWatch() : m_p(std::make_unique<State>()) {}
CVQFolderWatch::~CVQFolderWatch() {
    Close();
}

// A former watch is given up first, even if the new folder then turns out not to exist.
bool CVQFolderWatch::Watch(const std::filesystem::path& folder) {
    Close();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return false;
    m_p->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_p->fd < 0) return false;
    m_p->Add(folder);
    return !m_p->watches.empty();
}

void CVQFolderWatch::Close() {
    // Closing the descriptor also ends all its watches in the system. Close may be called again at
    // no harm, as the destructor does.
    if (m_p->fd >= 0) ::close(m_p->fd);
    m_p->fd = -1;
    m_p->watches.clear();
}

bool CVQFolderWatch::IsOpen() const {
    return m_p->fd >= 0;
}

// Does not wait. However many events have gathered, they give a single true, and the next call
// starts from an empty queue.
bool CVQFolderWatch::Fired() {
    if (m_p->fd < 0) return false;
    bool fired = false;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(m_p->fd, buffer, sizeof buffer);
        // The descriptor is non-blocking, so an empty queue ends the loop with an error from read
        // and does not hang the caller.
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            fired = true;
            // A folder made or moved in gets its own watch, with those below it; inotify does not
            // cover sub-folders by itself.
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
                event->len > 0) {
                const auto it = m_p->watches.find(event->wd);
                if (it != m_p->watches.end()) m_p->Add(it->second / event->name);
            }
            // Events differ in length: len covers the name with its padding and is 0 for an event
            // without one.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return fired;
}
