#include "minimodules_templates.h"

#include <errno.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdint>

#include "platform/os/case_compare.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace {

// File systems whose every change passes through this kernel.
bool LocalFileSystem(const std::filesystem::path& folder) {
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) return false;
    switch (static_cast<uint32_t>(fs.f_type)) {
        case 0xEF53u:      // ext2, ext3, ext4
        case 0x01021994u:  // tmpfs
        case 0x858458F6u:  // ramfs
        case 0x58465342u:  // xfs
        case 0x9123683Eu:  // btrfs
        case 0xF2F52010u:  // f2fs
        case 0x794C7630u:  // overlay
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string FoldTemplateName(const std::string& name) {
    return kestrola::os::utf16ToUtf8(kestrola::os::toLowerUtf16(kestrola::os::utf8ToUtf16(name)));
}

CVQTemplateListing::~CVQTemplateListing() {
    Close();
}

const std::unordered_set<std::string>& CVQTemplateListing::Names(
    const std::vector<std::filesystem::path>& bases, const std::u16string& relative) {
    if (m_fd >= 0 && (bases != m_Bases || relative != m_Relative || Changed())) Close();
    if (m_fd >= 0) return m_Names;
    m_Bases = bases;
    m_Relative = relative;
    m_Names.clear();
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    bool watched = m_fd >= 0;
    for (const std::filesystem::path& base : bases) watched = List(base, watched) && watched;
    if (!watched) Close();  // these names serve this call only
    return m_Names;
}

bool CVQTemplateListing::Watch(const std::filesystem::path& folder) {
    constexpr uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR;
    return LocalFileSystem(folder) && ::inotify_add_watch(m_fd, folder.c_str(), mask) >= 0;
}

// Lists the folder below base into the names, watching (while watched holds)
// each folder before its entries are looked at. Returns whether every folder
// read is watched.
bool CVQTemplateListing::List(const std::filesystem::path& base, bool watched) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(base, ec)) return false;
    fs::path folder = base;
    std::u16string part;
    for (size_t i = 0; i <= m_Relative.size(); ++i) {
        if (i < m_Relative.size() && m_Relative[i] != u'\\' && m_Relative[i] != u'/') {
            part += m_Relative[i];
            continue;
        }
        if (part.empty()) continue;
        watched = watched && Watch(folder);
        const fs::path next = kestrola::os::findCaseInsensitive(folder, part);
        if (next.empty()) return watched;  // not there (yet): its parent is watched
        folder = next;
        part.clear();
    }
    watched = watched && Watch(folder);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        m_Names.insert(FoldTemplateName(it->path().filename().string()));
    return watched && !ec;
}

// Whether the kernel reported anything since the listing (or the queue failed).
bool CVQTemplateListing::Changed() {
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            changed = true;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return changed || n == 0 || errno != EAGAIN;
        }
    }
}

void CVQTemplateListing::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}
