/*
 * Saves a whole settings tree to a binary file or loads one back, with an event observer able to
 * change the request on the way. ReadWriteSettingsFile holds the tree lock throughout, announces
 * the request, lets ChooseFile pick the path and then calls Write or Read. Both must agree on the
 * layout: tag, flags word, optional observer field, then the tree's own binary form. A save goes
 * to a twin file that replaces the real one only after it was written and closed without error.
 */
#include "app/core/settings/user_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "app/core/root.h"
#include "app/core/root_runner.h"
#include "app/core/settings/settings.h"
#include "app/core/tree/tree_files.h"
#include "app/core/tree/tree_state.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"

namespace fs = std::filesystem;
namespace os = kestrola::os;

namespace {

constexpr size_t kTagSize = 16;

// Passes p1 to p3 as raw pointers, so a handler can change the caller's variables in place.
// Without a root nothing is called and they keep their values.
int32_t Announce(int32_t event, int32_t tree, void* p1, void* p2, void* p3, CVQStatus* ctx) {
    IVQRoot* root = VQGetRoot();
    return root ? root->RootCall(VQR_OPERATION_EVENT, ctx, event, tree, p1, p2, p3, nullptr) : 0;
}

// Text that is not wide is taken as code page 1252, so the result is UTF-16 either way.
std::u16string TextOf(const CVQVar& node) {
    if ((node.GetKind() & VQ_KIND_MASK) == VQ_WTEXT) return node.GetWString().c_str();
    return os::cp1252ToUtf16(node.GetString().c_str());
}

// A colon anywhere counts, so "C:\x.bin" is used as it stands, with no folder or ".bin" added.
bool IsFullPath(std::u16string_view name) {
    return name.find(u':') != std::u16string_view::npos || (!name.empty() && name[0] == u'/');
}

// Shifts fix the byte order as little-endian on any machine: 0x102 is stored as 02 01 00 00.
bool WriteWord(FILE* file, uint32_t word) {
    const uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                              uint8_t(word >> 24)};
    return std::fwrite(bytes, 1, 4, file) == 4;
}

bool ReadWord(FILE* file, uint32_t& word) {
    uint8_t bytes[4];
    if (std::fread(bytes, 1, 4, file) != 4) return false;
    word = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

// Flushes and syncs before the twin replaces the old file.
bool CloseSynced(FILE* file) {
    bool ok = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0 && !std::ferror(file);
    // fclose stands first so that the file is closed even when the flush or sync failed.
    return std::fclose(file) == 0 && ok;
}

}  // namespace

std::u16string UserFileName(std::u16string name) {
    // Separators go first, so "a\b" becomes "a_b" and cannot name a subfolder.
    for (char16_t& c : name)
        if (c == u'\\' || c == u':') c = u'_';
    MakeValidFileName(name);
    return name;
}

std::string CVQUserFiles::ChooseFile(const SettingsFileRequest& request, bool& userRule,
                                     bool forWrite) {
    const std::u16string& common = m_Runner.m_CommonFolder;
    // The rule needs tree 0 and a context with configuration variables; any other request falls
    // through to the plain name below.
    if (userRule && request.tree == 0 && request.ctx && request.ctx->m_pConfigVars) {
        const CVQVar temp = (*request.ctx->m_pConfigVars)["Common"]["Temp"];
        const bool profile = (m_Runner.m_AppFlags.load() & VQAF_PROFILE) != 0;
        const CVQVar nameNode = profile ? temp["Profile"]["Name"] : temp["User"]["Name"];
        const std::u16string name = nameNode.Exists() ? UserFileName(TextOf(nameNode)) : u"";
        if (!name.empty()) {
            const std::u16string path = os::formatW(
                profile ? u"%sPROFILES\\%s.bin" : u"%sUSERS\\%s.bin", common.c_str(), name.c_str());
            const fs::path native =
                os::mapPath(path, forWrite ? os::PathAccess::write : os::PathAccess::read);
            std::error_code error;
            // A save may create the file, but a read needs an existing one and otherwise falls
            // back to default.bin.
            if (forWrite || fs::exists(native, error)) return native.string();
        }
        if (!forWrite) return os::mapPath(common + u"default.bin").string();
        // A profile without a name has no file; with nobody logged in the
        // session's settings go to the file of the default name.
        if (profile) return {};
    }
    // Tells the caller that the file was not chosen by user or profile.
    userRule = false;
    std::u16string name = request.name ? std::u16string(request.name) : m_DefaultName;
    const std::u16string path =
        IsFullPath(name) ? name : os::formatW(u"%s%s.bin", common.c_str(), name.c_str());
    return os::mapPath(path, forWrite ? os::PathAccess::write : os::PathAccess::read).string();
}

bool CVQUserFiles::ReadWriteSettingsFile(const SettingsFileRequest& request) {
    if (request.tree < 0 || request.tree > 6 || !m_TreeRoot) return false;
    std::lock_guard guard(TreeLock());
    // A copy, because the observer may switch the user rule on or off through the pointer.
    int32_t userWord = request.user;
    Announce(VQEV_SETTINGS_USER, request.tree, &userWord, nullptr, nullptr, request.ctx);
    SettingsFileRequest effective = request;
    int32_t saveWord = request.save, observerWord = request.observer;
    std::u16string name = request.name ? request.name : u"";
    char16_t nameBuffer[1024] = {};
    if (!userWord) {
        // At most 1023 units are copied into the zeroed buffer, so a terminator always remains.
        std::char_traits<char16_t>::copy(nameBuffer, name.c_str(),
                                         std::min<size_t>(name.size(), 1023));
        Announce(VQEV_SETTINGS_OPEN, request.tree, nameBuffer, &saveWord, &observerWord,
                 request.ctx);
        // Handlers may have filled the whole buffer, so it is terminated again before use as a
        // string.
        nameBuffer[1023] = 0;
        // Stays null only when neither caller nor observer gave a name; ChooseFile then takes the
        // default name.
        effective.name = request.name || nameBuffer[0] ? nameBuffer : nullptr;
        // Reduced to 0 or 1 because the field has 8 bits: a word of 256 would otherwise be cut to
        // 0 and turn a save into a read.
        effective.save = saveWord ? 1 : 0;
    }
    bool userRule = userWord != 0;
    const std::string file = ChooseFile(effective, userRule, effective.save != 0);
    if (file.empty()) return false;
    const CVQVar root = m_TreeRoot(request.tree);
    if (effective.save) {
        std::error_code error;
        // The error is not checked here: if the folder is still missing, opening the twin fails.
        fs::create_directories(fs::path(file).parent_path(), error);
        // The twin lies in the same folder, so the rename stays within one file system and swaps
        // the file in one step.
        const std::string twin = file + ".new";
        FILE* out = std::fopen(twin.c_str(), "wb");
        if (!out) return false;
        const bool written = Write(out, file, root, effective, observerWord != 0);
        if (!CloseSynced(out) || !written) {
            std::remove(twin.c_str());
            return false;
        }
        fs::rename(twin, file, error);
        if (error) std::remove(twin.c_str());
        return !error;
    }
    FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return false;
    const bool read = Read(in, file, root, effective);
    std::fclose(in);
    // Runs only after a successful read and still under the tree lock.
    if (read && m_AfterRead) m_AfterRead(request.tree, request.ctx);
    return read;
}

bool CVQUserFiles::Write(FILE* file, const std::string& name, const CVQVar& root,
                         const SettingsFileRequest& request, bool observer) {
    char tag[kTagSize] = {};
    // Copies the 10 characters of the tag without their terminator; the other 6 bytes stay zero.
    std::memcpy(tag, kSettingsFileTag, sizeof kSettingsFileTag - 1);
    if (std::fwrite(tag, 1, kTagSize, file) != kTagSize) return false;
    uint32_t flags = 0;
    if (observer)
        Announce(VQEV_SETTINGS_FLAGS_WRITE, request.tree, &flags, nullptr, nullptr, request.ctx);
    if (!WriteWord(file, flags)) return false;
    if (observer) Announce(VQEV_SETTINGS_FIELD, request.tree, file, nullptr, nullptr, request.ctx);
    // Mode bit 0 keeps large float arrays in part files named after the file
    // as it will stay, not after the twin written here.
    int32_t mode = (observer ? 3 : 1) | request.extra;
    const std::u16string mainName = os::utf8ToUtf16(name);
    // The counter is shared and keeps growing, so only a change during this call marks a failed
    // write.
    const int32_t errorsBefore = TreeCounters().nWriteErrors.load();
    root.m_pTree->TreeCall(&root, VQT_WRITE_FILE, file, &mode,
                           const_cast<char16_t*>(mainName.c_str()));
    return !std::ferror(file) && TreeCounters().nWriteErrors.load() == errorsBefore;
}

bool CVQUserFiles::Read(FILE* file, const std::string& name, const CVQVar& root,
                        const SettingsFileRequest& request) {
    // The extra zero byte ends the string even if all 16 bytes read are nonzero, which strcmp
    // relies on.
    char tag[kTagSize + 1] = {};
    if (std::fread(tag, 1, kTagSize, file) != kTagSize) return false;
    if (std::strcmp(tag, kSettingsFileTag) != 0) return false;
    uint32_t flags = 0;
    if (!ReadWord(file, flags)) return false;
    // The observer gets the flags by pointer, so the tests below use whatever value it leaves
    // there.
    Announce(VQEV_SETTINGS_FLAGS_READ, request.tree, &flags, file, nullptr, request.ctx);
    if ((flags & VQSETF_OBSERVER_FIELD) && std::fseek(file, 4, SEEK_CUR) != 0) return false;
    // The tree's binary form begins with the path record it was written from.
    if (std::fseek(file, static_cast<long>(VQ_FILE_PATH_SIZE), SEEK_CUR) != 0) return false;
    const int32_t corruptBefore = TreeCounters().nReadCorruption.load();
    // Bit 1 follows the flags word of the file, not the request's observer setting, since the file
    // decides how its tree is read.
    int32_t mode = ((flags & VQSETF_OBSERVED_TREE) ? 2 : 0) | request.extra;
    const std::u16string mainName = os::utf8ToUtf16(name);
    root.m_pTree->TreeCall(&root, VQT_READ_FILE, file, &mode,
                           const_cast<char16_t*>(mainName.c_str()));
    return TreeCounters().nReadCorruption.load() == corruptBefore;
}

void CVQUserFiles::ReadSharedSettings(bool useDefault, CVQStatus* ctx) {
    SettingsFileRequest tree0;
    tree0.name = useDefault ? u"Default" : nullptr;
    tree0.observer = 1;
    tree0.ctx = ctx;
    // The result is not used, so a missing file for tree 0 does not keep tree 2 from being read.
    ReadWriteSettingsFile(tree0);
    // The copy carries over the observer setting and the context; only name and tree differ.
    SettingsFileRequest tree2 = tree0;
    tree2.name = u"VQShare";
    tree2.tree = 2;
    ReadWriteSettingsFile(tree2);
}
