#include "app/core/settings/settings.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <system_error>
#include <unordered_set>

#include "app/core/messages/user_prompt.h"
#include "app/core/root.h"
#include "app/core/root_runner.h"
#include "app/core/root_services.h"
#include "app/core/settings/protected_store.h"
#include "app/core/tree/tree_files.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/log.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "sdk/vq_instrument_codes.h"
#include "sdk/module_utils.h"
#include "sdk/vq_int_range.h"

namespace fs = std::filesystem;
namespace os = kestrola::os;

namespace {

constexpr int32_t kSaveIniModeBits = VQCM_LEVEL_A | VQCM_LEVEL_B;
constexpr int32_t kMaxWidgetDepth = 11;
constexpr size_t kMaxValue = 2047;

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

fs::path ReadPath(const std::u16string& name) {
    return os::mapPath(name, os::PathAccess::read);
}
fs::path WritePath(const std::u16string& name) {
    return os::mapPath(name, os::PathAccess::write);
}

bool IsNonEmptyFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && fs::file_size(path, error) > 0 && !error;
}

// A child's key of 4096 or more (as unsigned: half of all name keys have the
// top bit) names it; a smaller one is its position.
bool IsNameKey(int32_t key) {
    return static_cast<uint32_t>(key) >= static_cast<uint32_t>(VQ_FIRST_KEY);
}

int32_t Component(const CVQVar& path, int32_t i) {
    return path.m_aKeys[i];
}

std::u16string SectionOf(const CVQVar& path) {
    std::u16string section = u"Sect";
    for (int32_t i = 0; i + 1 < path.m_nCount; ++i)
        section += os::formatW(u"_%i", Component(path, i));
    return section;
}

std::u16string IniValue(const std::u16string& section, const std::u16string& key,
                        const std::u16string& file) {
    std::u16string buffer(kMaxValue + 1, u'\0');
    const uint32_t length =
        os::getPrivateProfileString(section.c_str(), key.c_str(), u"", buffer.data(),
                                    static_cast<uint32_t>(buffer.size()), file.c_str());
    buffer.resize(length);
    return buffer;
}

// Same year, month and day in universal time.
bool SameUtcDay(std::time_t a, std::time_t b) {
    std::tm ta{}, tb{};
    gmtime_r(&a, &ta);
    gmtime_r(&b, &tb);
    return ta.tm_year == tb.tm_year && ta.tm_mon == tb.tm_mon && ta.tm_mday == tb.tm_mday;
}

bool ModifiedAt(const fs::path& path, std::time_t& when) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    when = info.st_mtime;
    return true;
}

bool SameBytes(const fs::path& a, const fs::path& b) {
    std::string first, second;
    return os::readWholeFile(a, first).ok() && os::readWholeFile(b, second).ok() && first == second;
}

bool CopyOver(const fs::path& from, const fs::path& to) {
    std::string bytes;
    return os::readWholeFile(from, bytes).ok() && os::writeWholeFile(to, bytes).ok();
}

// The ini codes take the file name in place and no second argument (a second
// path would limit the write to that node).
void IniFileCall(const CVQVar& node, int32_t code, const std::u16string& file) {
    node.m_pTree->TreeCall(&node, code, const_cast<char16_t*>(file.c_str()), nullptr, nullptr);
}

}  // namespace

void MakeValidFileName(std::u16string& name) {
    std::u16string valid;
    valid.reserve(name.size());
    bool colonSeen = false;
    for (char16_t c : name) {
        if (c == u'\\' && !valid.empty() && valid.back() == u'\\') continue;
        if (c == u':') {
            valid += colonSeen ? u'_' : u':';
            colonSeen = true;
            continue;
        }
        const bool bad = c < 32 || c == u'*' || c == u'?' || c == u'<' || c == u'>' || c == u'"' ||
                         c == u'|' || c == u'/';
        valid += bad ? u'_' : c;
    }
    name = std::move(valid);
}

void MakeValidFileName(char16_t* name) {
    if (!name) return;
    std::u16string text(name);
    MakeValidFileName(text);
    std::char_traits<char16_t>::copy(name, text.c_str(), text.size() + 1);  // never longer
}

void ListFolderFiles(const std::u16string& folder, const std::u16string& ext,
                     std::vector<std::u16string>& files) {
    std::error_code error;
    const fs::path root = ReadPath(folder);
    const std::u16string wanted =
        os::toLowerUtf16(ext.empty() || ext[0] == u'.' ? ext : u"." + ext);
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] == '.') {
            if (it->is_directory(error)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(error)) continue;
        const std::u16string extension = os::utf8ToUtf16(it->path().extension().string());
        if (!wanted.empty() && os::toLowerUtf16(extension) != wanted) continue;
        files.push_back(os::utf8ToUtf16(it->path().string()));
    }
}

void RotateConfigBackups(const std::u16string& acqFolder, std::time_t now) {
    const fs::path config = ReadPath(acqFolder + u"VQConfig.ini");
    int32_t target = -1, oldest = -1, newest = -1;
    std::time_t oldestTime = 0, newestTime = 0;
    for (int32_t i = 0; i < 5; ++i) {
        std::time_t when = 0;
        if (!ModifiedAt(ReadPath(os::formatW(u"%sVQConfig%i.ini", acqFolder.c_str(), i)), when)) {
            target = i;
            break;
        }
        if (oldest < 0 || when < oldestTime) oldest = i, oldestTime = when;
        if (newest < 0 || when >= newestTime) newest = i, newestTime = when;
    }
    if (target < 0) target = oldest;
    if (newest >= 0) {
        const fs::path backup =
            ReadPath(os::formatW(u"%sVQConfig%i.ini", acqFolder.c_str(), newest));
        if (SameBytes(config, backup)) return;
        if (!IsNonEmptyFile(config) && IsNonEmptyFile(backup)) {
            CopyOver(backup, WritePath(acqFolder + u"VQConfig.ini"));
            return;
        }
        if (SameUtcDay(newestTime, now)) target = newest;
    }
    if (!IsNonEmptyFile(config)) return;
    const fs::path out = WritePath(os::formatW(u"%sVQConfig%i.ini", acqFolder.c_str(), target));
    if (CopyOver(config, out)) {
        const struct timespec times[2] = {{now, 0}, {now, 0}};
        ::utimensat(AT_FDCWD, out.c_str(), times, 0);
    }
}

std::u16string LevelFileName(int32_t commonMode) {
    if (commonMode & VQCM_LEVEL_B) return u"VQLevelB";
    if (commonMode & VQCM_LEVEL_A) return u"VQLevelA";
    return u"VQLevel";
}

std::u16string GraphFileName(int32_t commonMode) {
    if (commonMode & VQCM_LEVEL_B) return u"VQGraphB";
    if (commonMode & VQCM_LEVEL_A) return u"VQGraphA";
    return u"VQGraph";
}

HRESULT CVQSettings::CreateFolders(const std::u16string& path) {
    std::lock_guard guard(m_Lock);
    m_FolderBuffer = path;
    HRESULT result = S_OK;
    for (size_t i = 0; i < m_FolderBuffer.size(); ++i) {
        if (!IsSeparator(m_FolderBuffer[i]) || i == 0) continue;
        const std::u16string folder = m_FolderBuffer.substr(0, i);
        if (folder.size() == 2 && folder[1] == u':') continue;  // a drive
        std::error_code error;
        const fs::path native = WritePath(folder);
        fs::create_directory(native, error);
        result = fs::is_directory(native, error) ? S_OK : E_FAIL;
    }
    return result;
}

HRESULT CVQSettings::SaveIni(const CVQVar& node, const std::u16string& name,
                             const std::u16string& folder) {
    const std::u16string twin = os::formatW(u"%s%s.ino", folder.c_str(), name.c_str());
    const std::u16string target = os::formatW(u"%s%s.ini", folder.c_str(), name.c_str());
    std::error_code error;
    const fs::path twinPath = WritePath(twin);
    fs::remove(twinPath, error);
    IniFileCall(node, VQT_WRITE_INI, twin);
    HRESULT result = E_FAIL;
    if (IsNonEmptyFile(twinPath)) {
        // rename replaces the old file in one step: a crash leaves one or the other
        fs::rename(twinPath, WritePath(target), error);
        result = error ? E_FAIL : S_OK;
    }
    fs::remove(twinPath, error);
    return result;
}

void CVQSettings::DefaultDataFolder(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return;
    const CVQVar info = (*ctx->m_pCurrVars)["Info"];
    if (info["DataFolder"].Exists()) return;
    std::error_code error;
    const bool mayCreate = fs::is_directory(os::homeFolder(), error);
    const std::u16string documents = os::utf8ToUtf16(os::documentsFolder().string());
    if (mayCreate) CreateFolders(documents + u"/");
    // The observer may put the data somewhere else.
    const std::u16string folder =
        VQAnnounceFolderDialog(VQGetRoot(), ctx, VQEV_DIALOG_DATA_SAVE, documents) +
        u"/My Spectra";
    if (mayCreate) CreateFolders(folder + u"/");
    info["DataFolder"] = folder.c_str();
    info["DataFolderName"] = u"My Spectra";
}

// "Setup"/"LogLevel" ("error", "warning", "info" or "debug"); KESTROLA_LOG wins.
void CVQSettings::ApplyLogLevel(const CVQVar& setup) {
    const CVQString level = setup["LogLevel"].GetString();
    if (!os::setLogLevelSetting(level.c_str()))
        os::logf(os::LogLevel::warning, "settings", "LogLevel \"%s\" is not a log level",
                 level.c_str());
}

int32_t CVQSettings::CommonMode(CVQStatus* ctx) const {
    if (!ctx || !ctx->m_pConfigVars) return 0;
    int32_t instrument = 0;
    if (IVQRoot* root = VQGetRoot())
        // A damaged stored value names no device rather than an undefined one.
        instrument = VQClampToInt32(root->MoveMotor("Instrument", ctx, 0, nullptr, nullptr));
    return (*ctx->m_pConfigVars)["Hardware"]["Devices"][instrument]["CommonMode"].Get(0);
}

std::u16string CVQSettings::CommonFile(const char16_t* name) const {
    return m_Runner.m_CommonFolder + name;
}

// The widget system starts before the settings are read and may end before
// they are written: it is looked up at each use.
IVQWidgetService* CVQSettings::Widgets() const {
    if (m_pWidgets) return m_pWidgets;
    CVQRoot* root = VQGetRoot();
    return root ? root->Services().pWidgets : nullptr;
}

CVQSettings::CVQSettings(CVQRunner& runner) : m_Runner(runner) {}
CVQSettings::~CVQSettings() = default;

std::string CVQSettings::UseProtectedStore(const VQStorePlace& place, const std::string& helper) {
    std::string problem = VQCheckProtectedStore(place);
    if (!problem.empty()) return problem;
    auto store = std::make_unique<CVQTree>();
    if (!VQReadStoreFile(place.file, *store))
        return "its protected store " + place.file.string() + " does not read";
    m_pStore = std::move(store);
    m_StoreFile = place.file.string();
    m_StoreHelper = helper;
    return {};
}

void CVQSettings::LoadSettings(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pConfigVars) return;
    const CVQVar setup = (*ctx->m_pConfigVars)["Setup"];
    // First, so that a data folder the user chose is kept.
    LoadLastingStates(ctx);
    DefaultDataFolder(ctx);
    const std::u16string file = CommonFile(u"VQSetup.ini");
    if (fs::exists(ReadPath(file))) IniFileCall(setup, VQT_READ_INI, file);
    if (m_pStore) {
        // What governs the user comes from the store, never from the user's file.
        VQTakeGovernedFromStore(setup, m_pStore->Root()[kStoreNodeName]);
        const CVQVar place = (*ctx->m_pConfigVars)["Common"]["Temp"][kStoreNodeName];
        place["File"] = os::utf8ToUtf16(m_StoreFile).c_str();
        place["Helper"] = os::utf8ToUtf16(m_StoreHelper).c_str();
    }
    // A new user starts with the particle finder loaded; clearing the bit keeps it off.
    setup["Modules"]["Mode"]["VQGrainseek"].SetDefault(1);
    // The 3-D view likewise; clearing bit 0 of its mode keeps it off.
    setup["Modules"]["Mode"]["VQ3D"].SetDefault(1);
    ApplyLogLevel(setup);
    ReloadLevelFiles(-1, ctx);
    m_nSetupStamp = setup.GetStamp();
    IVQRoot* root = VQGetRoot();
    if (!m_Runner.m_RegistryNotice.empty() && root)
        root->ReportError("Registry", 0, "Run as Administrator to update.", 0, 0, ctx, 0);
    if (ctx->m_pCurrVars) {
        const CVQVar pane = (*ctx->m_pCurrVars)["Info"]["Pane"][0];
        if (pane.Exists()) pane = "";
    }
    IVQWidgetService* widgets = Widgets();
    if (!widgets) return;
    if (m_Runner.m_AppFlags.load() & VQAF_ADMIN) {
        widgets->SetUserLevel(0, false);
        widgets->SetUserLevel(0, true);
    } else {
        // The level name and the log-in read the level from here.
        (*ctx->m_pConfigVars)["Common"]["Temp"]["User"]["Level"] = widgets->UserLevel();
    }
}

void CVQSettings::ReloadLevelFiles(int32_t mode, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pConfigVars) return;
    const int32_t current = mode == -1 ? CommonMode(ctx) : mode;
    if (mode != -1 && m_nLoadedMode >= 0 &&
        (m_nLoadedMode & kSaveIniModeBits) == (mode & kSaveIniModeBits) && !m_bLoggedInByName)
        return;
    m_bLoggedInByName = false;
    m_nLoadedMode = current & kSaveIniModeBits;
    const CVQVar setup = (*ctx->m_pConfigVars)["Setup"];
    const std::u16string level = m_Runner.m_InterfaceFolder + LevelFileName(current) + u".ini";
    const std::u16string graph = m_Runner.m_InterfaceFolder + GraphFileName(current) + u".ini";
    if (fs::exists(ReadPath(level))) IniFileCall(setup["UserGUI"], VQT_READ_INI, level);
    if (fs::exists(ReadPath(graph))) IniFileCall(setup["UserGraph"], VQT_READ_INI, graph);
    if (mode == -1) return;
    if (IVQWidgetService* widgets = Widgets()) widgets->RequestUpdate(0);
}

// What the current tree keeps from one run to the next, each branch in its
// own file beside "VQSetup.ini" in the tree's binary form (the main window's
// placement is a block of bytes, which the ini form does not hold): the
// widgets' states ("Widgets": placement, window positions, folds, choices),
// the modules' parameters ("Params": panel values, the file dialogs' folder
// and filter, the export options) and options ("Locals"), and of "Info" the
// program options and what the user chose or recorded there. "Temp" nodes are
// of one run: the binary form keeps their record only.
namespace {

struct LastingBranch {
    const char* node;
    const char16_t* file;
    std::vector<const char*> children;  // empty: every child
};

const std::vector<LastingBranch>& LastingBranches() {
    static const std::vector<LastingBranch> branches = {
        {"Widgets", u"VQWidgets.bin", {}},
        {"Params", u"VQParams.bin", {}},
        {"Locals", u"VQLocals.bin", {}},
        {"Info",
         u"VQInfo.bin",
         {"AppMode", "Scripts", "Lang", "OutLook", "Methods", "DataFolder", "DataFolderName"}},
    };
    return branches;
}

// The children of a lasting branch that last, by key.
std::vector<int32_t> LastingKeys(const LastingBranch& branch, const CVQVar& node) {
    std::vector<int32_t> keys;
    if (branch.children.empty()) {
        const int32_t size = node.GetSize();
        for (int32_t j = 0; j < size; ++j) keys.push_back(node[j].GetID());
    } else {
        for (const char* child : branch.children)
            keys.push_back(static_cast<int32_t>(GetHash(child)));
    }
    return keys;
}

// Changes whenever one of the lasting children changes, appears or goes.
int64_t LastingStamp(const LastingBranch& branch, const CVQVar& node) {
    if (branch.children.empty()) return node.Exists() ? node.GetStamp() : -1;
    int64_t stamp = 0;
    for (const int32_t key : LastingKeys(branch, node))
        stamp = stamp * 31 + (node[key].Exists() ? node[key].GetStamp() : -1);
    return stamp;
}

// The binary form of a sub-tree in memory: its path record, then the tree.
bool TreeBytes(const CVQVar& node, std::string& bytes) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    if (!out) return false;
    int32_t mode = 0;
    const int32_t errorsBefore = TreeCounters().nWriteErrors.load();
    node.m_pTree->TreeCall(&node, VQT_WRITE_FILE, out, &mode, nullptr);
    const bool written = !std::ferror(out) && TreeCounters().nWriteErrors.load() == errorsBefore;
    const bool closed = std::fclose(out) == 0;
    if (buffer) bytes.assign(buffer, size);
    std::free(buffer);
    return written && closed && !bytes.empty();
}

// Reads the binary form into node of a scratch tree; false when the bytes
// are not a whole, sound sub-tree (the reader then leaves the node alone).
bool ReadTreeBytes(std::string& bytes, const CVQVar& node) {
    if (bytes.size() <= VQ_FILE_PATH_SIZE) return false;
    FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!in) return false;
    const int32_t corruptBefore = TreeCounters().nReadCorruption.load();
    if (std::fseek(in, static_cast<long>(VQ_FILE_PATH_SIZE), SEEK_SET) == 0) {
        int32_t mode = 0;
        node.m_pTree->TreeCall(&node, VQT_READ_FILE, in, &mode, nullptr);
    }
    std::fclose(in);
    return node.Exists() && TreeCounters().nReadCorruption.load() == corruptBefore;
}

// The binary form keeps a "Temp" node's record, empty: of one run, it goes.
void DropTemp(const CVQVar& node) {
    node["Temp"].Remove(1);
    if (node.m_nCount >= VQ_MAX_PATH || (node.GetKind() & VQ_KIND_MASK) != VQ_BRANCH) return;
    for (int32_t j = node.GetSize() - 1; j >= 0; --j) DropTemp(node[j]);
}

// A branch whose children are positions is taken whole; named children are
// put in one by one, so what start-up wrote before stays beside them.
void TakeLasting(const LastingBranch& branch, const CVQVar& from, const CVQVar& to) {
    const std::vector<int32_t> keys = LastingKeys(branch, from);
    for (const int32_t key : keys)
        if (static_cast<uint32_t>(key) < static_cast<uint32_t>(VQ_FIRST_KEY)) {
            to.CopyFrom(from);
            return;
        }
    for (const int32_t key : keys)
        if (from[key].Exists()) to[key].CopyFrom(from[key]);
}

}  // namespace

void CVQSettings::LoadLastingStates(CVQStatus* ctx) {
    m_LastingStamps.assign(LastingBranches().size(), 0);
    if (!ctx->m_pCurrVars) return;
    for (size_t i = 0; i < LastingBranches().size(); ++i) {
        const LastingBranch& branch = LastingBranches()[i];
        const CVQVar target = (*ctx->m_pCurrVars)[branch.node];
        const fs::path path = ReadPath(CommonFile(branch.file));
        std::string bytes;
        CVQTree scratch;
        const CVQVar read = scratch.Root()[branch.node];
        if (fs::exists(path) && os::readWholeFile(path, bytes).ok()) {
            if (ReadTreeBytes(bytes, read)) {
                DropTemp(read);
                TakeLasting(branch, read, target);
            } else {
                os::logf(os::LogLevel::warning, "settings", "%s is damaged; it was not read",
                         path.c_str());
            }
        }
        m_LastingStamps[i] = LastingStamp(branch, target);
    }
}

bool CVQSettings::SaveLastingStatesIfChanged(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return false;
    m_LastingStamps.resize(LastingBranches().size(), 0);
    m_LastingHashes.resize(LastingBranches().size(), 0);
    bool any = false;
    for (size_t i = 0; i < LastingBranches().size(); ++i) {
        const LastingBranch& branch = LastingBranches()[i];
        const CVQVar node = (*ctx->m_pCurrVars)[branch.node];
        const int64_t stamp = LastingStamp(branch, node);
        if (stamp == m_LastingStamps[i] || !node.Exists()) continue;
        CVQTree scratch;
        const CVQVar lasting = scratch.Root()[branch.node];
        if (branch.children.empty()) {
            lasting.CopyFrom(node);
        } else {
            for (const int32_t key : LastingKeys(branch, node))
                if (node[key].Exists()) lasting[key].CopyFrom(node[key]);
        }
        std::string bytes;
        if (!lasting.Exists()) {
            m_LastingStamps[i] = stamp;  // nothing to keep
            continue;
        }
        if (!TreeBytes(lasting, bytes)) continue;
        // Widgets touch their nodes on every pass: the same content is not written again.
        const size_t hash = std::hash<std::string>{}(bytes);
        if (hash == m_LastingHashes[i]) {
            m_LastingStamps[i] = stamp;
            continue;
        }
        const std::u16string file = CommonFile(branch.file);
        CreateFolders(file);
        const fs::path path = WritePath(file);
        if (const os::IoStatus status = os::writeWholeFile(path, bytes); !status) {
            // The stamp stays as it was: the next look writes it again.
            os::logf(os::LogLevel::warning, "settings", "%s", status.message.c_str());
            continue;
        }
        m_LastingStamps[i] = stamp;
        m_LastingHashes[i] = hash;
        any = true;
    }
    return any;
}

bool CVQSettings::SaveLastingStatesOnIdle(CVQStatus* ctx) {
    const uint32_t now = os::tickCount();
    if (m_bLastingLooked && os::tickDiff(now, m_nLastingLook) < kLastingPauseMs) return false;
    m_bLastingLooked = true;
    m_nLastingLook = now;
    return SaveLastingStatesIfChanged(ctx);
}

CVQSettings::SaveResult CVQSettings::SaveSettingsIfChanged(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pConfigVars) return SaveResult::unchanged;
    const bool widgets = SaveLastingStatesIfChanged(ctx);
    const CVQVar setup = (*ctx->m_pConfigVars)["Setup"];
    if (setup.GetStamp() == m_nSetupStamp)
        return widgets ? SaveResult::written : SaveResult::unchanged;
    const int32_t mode = m_nLoadedMode < 0 ? 0 : m_nLoadedMode;
    std::vector<std::u16string> failed;
    const auto save = [&](const CVQVar& node, const std::u16string& name,
                          const std::u16string& folder) {
        if (FAILED(SaveIni(node, name, folder))) failed.push_back(folder + name + u".ini");
    };
    if (m_pStore) {
        CVQTree unguarded;
        const CVQVar copy = unguarded.Root()["Setup"];
        copy.CopyFrom(setup);
        VQRemoveGoverned(copy);
        save(copy, u"VQSetup", m_Runner.m_CommonFolder);
    } else {
        save(setup, u"VQSetup", m_Runner.m_CommonFolder);
    }
    if (setup["UserGUI"].Exists())
        save(setup["UserGUI"], LevelFileName(mode), m_Runner.m_InterfaceFolder);
    if (setup["UserGraph"].Exists())
        save(setup["UserGraph"], GraphFileName(mode), m_Runner.m_InterfaceFolder);
    if (!failed.empty()) {
        std::u16string text = u"The settings could not be written to";
        for (const std::u16string& file : failed) text += u"\n" + file;
        os::log(os::LogLevel::error, "Kestrola", os::utf16ToUtf8(text));
        VQPromptRequest request;
        request.text = text;
        request.title = u"Kestrola";
        request.boxType = MB_OK | MB_ICONERROR;
        request.ctx = ctx;
        VQUserPrompt().Ask(request);
        return SaveResult::failed;
    }
    m_nSetupStamp = setup.GetStamp();
    return SaveResult::written;
}

int32_t CVQSettings::SaveWidgetVars(const CVQVar& path, int32_t mode, const char16_t* file,
                                    int32_t kind) {
    if (!file || path.m_nCount <= 1) return 0;
    if (Component(path, 0) == static_cast<int32_t>(GetHash("Widgets"))) return 0;
    if (mode == 2) {
        path.Remove(1);
        return 0;
    }
    if (mode & 1) return WriteWidgetVars(path, kind, file) ? 0 : E_FAIL;
    ReadWidgetVars(path, file);
    return 0;
}

namespace {
// "%g" where its six digits hold the value, more where they do not: a saved
// parameter must come back as it was.
std::u16string DoubleText(double value) {
    for (int32_t digits = 6; digits < 17; ++digits) {
        const std::string text = os::formatA("%.*g", digits, value);
        if (std::strtod(text.c_str(), nullptr) == value) return os::utf8ToUtf16(text);
    }
    return os::utf8ToUtf16(os::formatA("%.17g", value));
}
}  // namespace

bool CVQSettings::WriteWidgetVars(const CVQVar& path, int32_t kind, const std::u16string& file) {
    const int32_t own = path.GetKind() & VQ_KIND_MASK;
    if (own != VQ_EMPTY) kind = own;
    const int32_t c = Component(path, path.m_nCount - 1);
    const std::u16string section = SectionOf(path);
    const std::u16string key = os::formatW(u"Var[%i]", c);
    std::u16string value;
    switch (kind) {
        case VQ_INT:
            value = os::formatW(u"(i)%i", path.Get(0));
            break;
        case VQ_DOUBLE:
            value = u"(d)" + DoubleText(path.Get(0.0));
            break;
        case VQ_TEXT:
            value = u"(c)" + os::cp1252ToUtf16(path.GetString().c_str());
            break;
        case VQ_WTEXT:
            value = u"(w)" + std::u16string(path.GetWString().c_str());
            break;
        case VQ_BRANCH: {
            const int32_t size = path.GetSize();
            bool written = os::writePrivateProfileString(
                section.c_str(), os::formatW(u"Var_Size[%i]", c).c_str(),
                os::formatW(u"%i", size).c_str(), file.c_str());
            for (int32_t j = 0; j < size && written; ++j) {
                const int32_t childKey = path[j].GetID();
                written = os::writePrivateProfileString(
                    section.c_str(), os::formatW(u"Var_ID[%i][%i]", c, j).c_str(),
                    os::formatW(u"%i", childKey).c_str(), file.c_str());
                if (written && path.m_nCount < kMaxWidgetDepth)
                    written = WriteWidgetVars(path[IsNameKey(childKey) ? childKey : j],
                                              VQ_EMPTY, file);
            }
            return written;
        }
        default:
            return true;
    }
    return os::writePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), file.c_str());
}

void CVQSettings::ReadWidgetVars(const CVQVar& path, const std::u16string& file) {
    const int32_t c = Component(path, path.m_nCount - 1);
    const std::u16string section = SectionOf(path);
    const int32_t size = os::getPrivateProfileInt(
        section.c_str(), os::formatW(u"Var_Size[%i]", c).c_str(), 0, file.c_str());
    if (size != 0) {
        // The list ends at its first missing entry: a count from the file is
        // no promise (a damaged count of billions held the reader for hours).
        // A child named twice is read once: a damaged file that repeats one
        // name at every level would otherwise cost its count to the power of
        // the tree's depth.
        constexpr int32_t kMissing = INT32_MIN;
        // A count without a single entry is a damaged file: the branch keeps
        // what it holds instead of being emptied.
        if (os::getPrivateProfileInt(section.c_str(), os::formatW(u"Var_ID[%i][0]", c).c_str(),
                                     kMissing, file.c_str()) == kMissing)
            return;
        path.Remove(1);
        std::unordered_set<int32_t> read;
        for (int32_t j = 0; j < size && path.m_nCount < VQ_MAX_PATH; ++j) {
            const int32_t child = os::getPrivateProfileInt(
                section.c_str(), os::formatW(u"Var_ID[%i][%i]", c, j).c_str(), kMissing,
                file.c_str());
            if (child == kMissing) break;
            const int32_t component = IsNameKey(child) ? child : j;
            if (read.insert(component).second) ReadWidgetVars(path[component], file);
        }
        return;
    }
    const std::u16string value = IniValue(section, os::formatW(u"Var[%i]", c), file);
    if (value.size() < 3 || value[0] != u'(') return;
    int32_t kind = path.GetKind() & VQ_KIND_MASK;
    if (kind == VQ_EMPTY || kind == VQ_BRANCH) {
        switch (value[1]) {
            case u'c':
                kind = VQ_TEXT;
                break;
            case u'd':
                kind = VQ_DOUBLE;
                break;
            case u'i':
                kind = VQ_INT;
                break;
            case u'w':
                kind = VQ_WTEXT;
                break;
            default:
                return;
        }
    }
    const std::u16string text = value.substr(3);
    const std::string narrow = os::utf16ToCp1252(text);
    switch (kind) {
        case VQ_INT:
            path = static_cast<int32_t>(std::strtol(narrow.c_str(), nullptr, 10));
            break;
        case VQ_DOUBLE:
            path = std::strtod(narrow.c_str(), nullptr);
            break;
        case VQ_TEXT:
            path = narrow.c_str();
            break;
        case VQ_WTEXT:
            path = text.c_str();
            break;
        default:
            break;
    }
}
