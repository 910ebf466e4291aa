// Instrument configuration files: the "Hardware" branch of the configuration
// tree in ini form, loaded at start-up after the daily backup, and loaded,
// saved and backed up on request through general call 16. A saved file
// replaces the old one atomically, so a failed write keeps the old file.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/instrument/instrument_setup.h"
#include "app/core/root.h"
#include "app/core/settings/settings.h"
#include "app/core/tree/tree_ini.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "platform/os/win_constants.h"

namespace os = kestrola::os;

namespace {

// Whether the file's branch line of this entry lists the child key (a
// branch line is the child count, then a key and a kind byte per child).
bool ListsChild(const VQIniEntries& entries, int32_t childKey, const std::u16string& file) {
    if (entries.size() != 1) return true;  // no branch line to mend
    std::u16string stored(8192, u'\0');
    const uint32_t n = os::getPrivateProfileString(
        entries[0].section.c_str(), entries[0].key.c_str(), u"", stored.data(),
        static_cast<uint32_t>(stored.size()), file.c_str());
    std::istringstream numbers(os::utf16ToUtf8(stored.substr(0, n)));
    int64_t count = 0, key = 0, kind = 0;
    if (!(numbers >> count)) return false;
    while (numbers >> key >> kind)
        if (key == childKey) return true;
    return false;
}

enum ConfigMode : int32_t {
    kLoad = 0,
    kSaveFile = 1,
    kSaveCurrent = 2,
    kWriteEntry = 3,
    kReplaceCurrent = 6,
};

constexpr uint32_t kQuestionStyle = MB_YESNO | MB_ICONWARNING;
constexpr int32_t kOperationAnnounce = 32;

std::u16string FolderWithSeparator(std::u16string folder) {
    if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
    return folder;
}

// The announcement of an operation through general call 78, closed when it ends.
class ConfigSaveAnnouncement {
public:
    ConfigSaveAnnouncement(IVQRoot& root, CVQStatus* ctx) : m_Root(root), m_pCtx(ctx) {
        Send("Start");
    }
    ~ConfigSaveAnnouncement() {
        if (m_nResult != -1) Send(m_pCtx && m_pCtx->IsStopped() ? "Stop" : "OK");
    }

private:
    void Send(const char* phase) {
        m_Root.RootCall(VQR_OPERATION_EVENT, m_pCtx, kOperationAnnounce, 0, &m_nResult,
                        const_cast<char*>("Configuration saved"), nullptr,
                        const_cast<char*>(phase));
    }
    IVQRoot& m_Root;
    CVQStatus* m_pCtx;
    int32_t m_nResult = 0;
};

}  // namespace

void CVQInstrumentSetup::RegisterCalls() {
    CVQGeneralCallTable& calls = m_Root.Calls();
    calls.Register(VQR_CONFIG_FILES, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
        if (c.i1 != kWriteEntry) return false;
        r = WriteOneEntry(c);
        return true;
    });
    calls.Register(VQR_CONFIG_FILES, VQCallLock::Locked, [this](VQGeneralCall& c, int32_t& r) {
        r = ConfigFiles(c);
        return true;
    });
}

int32_t CVQInstrumentSetup::ConfigFiles(VQGeneralCall& call) {
    if (!call.pCtx) call.pCtx = MainContext();
    if (!call.pCtx || !call.pCtx->m_pConfigVars) return 0;
    switch (call.i1) {
        case kWriteEntry:
            return WriteOneEntry(call);
        case kSaveCurrent:
            return SaveCurrentFile(call);
        default:
            return call.i1 < 0 ? 0 : LoadOrSaveFile(call);
    }
}

bool CVQInstrumentSetup::Confirm(const char* question, CVQStatus* ctx) {
    return m_Root.ShowMessage(question, ctx, "Warning", kQuestionStyle, 0, 0, 0, 0) == IDYES;
}

bool CVQInstrumentSetup::WriteHardware(CVQStatus* ctx, const std::u16string& file) {
    const CVQVar hardware = (*ctx->m_pConfigVars)["Hardware"];
    VQIniEntries entries;
    hardware.m_pTree->TreeCall(&hardware, VQT_WRITE_INI, nullptr, &entries, nullptr);
    os::IniDocument doc;
    for (const VQIniEntry& e : entries) doc.setValue(e.section, e.key, e.value);
    const os::IoStatus saved = os::saveIniFile(os::mapPath(file, os::PathAccess::write), doc);
    if (saved.ok()) return true;
    // the old file stays; the user learns that the configuration was not saved
    const std::string why = saved.error > 0 ? std::strerror(saved.error) : saved.message;
    const std::u16string text =
        os::formatW(u"Cannot save <%s>: %s.", file.c_str(), os::utf8ToUtf16(why).c_str());
    m_Root.ShowMessage(text.c_str(), ctx, u"Error", MB_OK | MB_ICONERROR, 0, 0, VQB_WIDE, 0);
    return false;
}

void CVQInstrumentSetup::RenewConfigStamp(CVQStatus* ctx) {
    m_nConfigStamp = static_cast<uint32_t>((*ctx->m_pConfigVars)["Hardware"].GetStamp());
}

bool CVQInstrumentSetup::ConfigChanged(CVQStatus* ctx) const {
    if (!ctx) ctx = MainContext();
    if (!ctx || !ctx->m_pConfigVars) return false;
    return static_cast<uint32_t>((*ctx->m_pConfigVars)["Hardware"].GetStamp()) != ConfigStamp();
}

int32_t CVQInstrumentSetup::LoadOrSaveFile(VQGeneralCall& call) {
    const std::u16string folder = FolderWithSeparator(m_Root.Runner().m_AcqFolder);
    std::u16string file = call.i2 == 0
                              ? folder + u"VQFactory.ini"
                              : os::formatW(u"%sVQConfig%i.ini", folder.c_str(), call.i2 - 1);
    if (call.p2) file = static_cast<const char16_t*>(call.p2);
    const bool load = call.i1 == kLoad || call.i1 == kReplaceCurrent;
    const char* question = nullptr;
    if (call.i1 == kLoad)
        question = call.i2 == 0 ? "Load factory instrument configuration file?"
                                : "Load backuped instrument configuration file?";
    else if (call.i1 == kReplaceCurrent)
        question = "Replace current instrument configuration?";
    else if (call.i1 == kSaveFile)
        question = "Save factory instrument configuration file?";
    if (question && !Confirm(question, call.pCtx)) return 0;
    if (load) {
        const CVQVar hardware = (*call.pCtx->m_pConfigVars)["Hardware"];
        hardware.m_pTree->TreeCall(&hardware, VQT_READ_INI, file.data(), nullptr, nullptr);
    } else {
        WriteHardware(call.pCtx, file);
    }
    return 0;
}

int32_t CVQInstrumentSetup::SaveCurrentFile(VQGeneralCall& call) {
    if (!Confirm("Save changes to instrument configuration file?", call.pCtx)) return 0;
    ConfigSaveAnnouncement announcement(m_Root, call.pCtx);
    const std::u16string folder = FolderWithSeparator(m_Root.Runner().m_AcqFolder);
    // a configuration that was not written still counts as changed
    if (WriteHardware(call.pCtx, folder + u"VQConfig.ini")) RenewConfigStamp(call.pCtx);
    return 0;
}

int32_t CVQInstrumentSetup::WriteOneEntry(VQGeneralCall& call) {
    if (!call.pCtx) call.pCtx = MainContext();
    const auto* node = static_cast<const CVQVar*>(call.p1);
    if (!node || !call.pCtx || !call.pCtx->m_pConfigVars) return 0;
    std::u16string file;
    // The node's entry, then the branch line of each level above it inside
    // "Hardware" with the key of the child it leads to.
    struct Level {
        VQIniEntries entries;
        int32_t childKey = 0;
    };
    std::vector<Level> levels;
    {
        std::lock_guard guard(m_Root.Runner().m_Lock);
        // A node that is not there would make the writer collect the whole branch.
        if (!node->Exists()) return 0;
        file = FolderWithSeparator(m_Root.Runner().m_AcqFolder) + u"VQConfig.ini";
        const CVQVar hardware = (*call.pCtx->m_pConfigVars)["Hardware"];
        const bool inside =
            node->m_pTree == hardware.m_pTree && node->m_nCount > hardware.m_nCount &&
            std::equal(hardware.m_aKeys, hardware.m_aKeys + hardware.m_nCount, node->m_aKeys);
        CVQVar level = *node;
        for (int32_t childKey = 0;; --level.m_nCount) {
            Level& l = levels.emplace_back();
            l.childKey = childKey;
            hardware.m_pTree->TreeCall(&hardware, VQT_WRITE_INI, nullptr, &l.entries, &level);
            if (!inside || level.m_nCount <= hardware.m_nCount) break;
            childKey = level.GetID();
        }
    }
    bool written = true;
    for (size_t i = 0; i < levels.size(); ++i) {
        // A branch line that lists the child already stays as the file has
        // it: only the levels that do not know the new node are written.
        if (i > 0 && ListsChild(levels[i].entries, levels[i].childKey, file)) break;
        for (const VQIniEntry& e : levels[i].entries)
            written = os::writePrivateProfileString(e.section.c_str(), e.key.c_str(),
                                                    e.value.c_str(), file.c_str()) &&
                      written;
    }
    if (written) return 0;
    // The value stays in memory only: the user learns that the file lacks it.
    const std::u16string text = os::formatW(
        u"Cannot write <%s>: the change is kept until the program ends, not in the file.",
        file.c_str());
    m_Root.ShowMessage(text.c_str(), call.pCtx, u"Error", MB_OK | MB_ICONERROR, 0, 0, VQB_WIDE, 0);
    return E_FAIL;
}

void CVQInstrumentSetup::LoadAtStartUp(CVQStatus* ctx) {
    if (!ctx) ctx = MainContext();
    if ((AppFlags() & VQAF_NO_ACQUISITION) || !ctx || !ctx->m_pConfigVars) return;
    const std::u16string folder = FolderWithSeparator(m_Root.Runner().m_AcqFolder);
    RotateConfigBackups(folder);
    const std::u16string file = folder + u"VQConfig.ini";
    const CVQVar hardware = (*ctx->m_pConfigVars)["Hardware"];
    hardware.m_pTree->TreeCall(&hardware, VQT_READ_INI, const_cast<char16_t*>(file.c_str()),
                               nullptr, nullptr);
    RenewConfigStamp(ctx);
}
