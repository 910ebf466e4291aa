#include "platform/os/registry_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/os/file_lock.h"
#include "platform/os/files.h"
#include "platform/os/log.h"
#include "platform/os/text.h"

namespace kestrola::os {

namespace fs = std::filesystem;

namespace {

// The user's keys hold log-on texts some instruments need in the clear
// (an FTP password), so their folder is the user's alone.
void makePrivateFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    ::mkdir(folder.c_str(), 0700);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0)
        ::chmod(folder.c_str(), st.st_mode & 0700);
}

constexpr std::string_view kHeader = "KESTROLA-REGISTRY 1";

std::u16string fold(std::u16string_view s) {
    return toLowerUtf16(s);
}

std::string fileStamp(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "missing";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
           std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

void appendHex2(std::string& out, unsigned v) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += kHex[(v >> 4) & 15];
    out += kHex[v & 15];
}

std::string escape(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out += utf16ToUtf8(text.substr(i, 2));
            ++i;
        } else if (high || low) {
            out += "\\u";
            appendHex2(out, u >> 8);
            appendHex2(out, u & 0xFF);
        } else if (u == u'\\') {
            out += "\\\\";
        } else if (u == u'\t') {
            out += "\\t";
        } else if (u == u'\n') {
            out += "\\n";
        } else if (u == u'\r') {
            out += "\\r";
        } else if (u == 0) {
            out += "\\0";
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            appendHex2(out, u);
        } else {
            out += utf16ToUtf8(text.substr(i, 1));
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool parseHex(std::string_view s, size_t digits, uint32_t& value) {
    if (s.size() < digits) return false;
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int h = hexValue(s[i]);
        if (h < 0) return false;
        value = value * 16 + static_cast<uint32_t>(h);
    }
    return true;
}

std::optional<std::u16string> unescape(std::string_view text) {
    std::u16string out;
    size_t plainStart = 0;
    auto flush = [&](size_t end) { out += utf8ToUtf16(text.substr(plainStart, end - plainStart)); };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') continue;
        flush(i);
        if (i + 1 >= text.size()) return std::nullopt;
        const char c = text[++i];
        uint32_t v = 0;
        switch (c) {
            case '\\':
                out += u'\\';
                break;
            case 't':
                out += u'\t';
                break;
            case 'n':
                out += u'\n';
                break;
            case 'r':
                out += u'\r';
                break;
            case '0':
                out += char16_t(0);
                break;
            case 'x':
                if (!parseHex(text.substr(i + 1), 2, v)) return std::nullopt;
                out += static_cast<char16_t>(v);
                i += 2;
                break;
            case 'u':
                if (!parseHex(text.substr(i + 1), 4, v)) return std::nullopt;
                out += static_cast<char16_t>(v);
                i += 4;
                break;
            default:
                return std::nullopt;
        }
        plainStart = i + 1;
    }
    flush(text.size());
    return out;
}

std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return fields;
}

bool isTextType(uint32_t type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ || type == REG_LINK;
}

std::string encodeData(const RegValue& v) {
    const auto& d = v.data;
    if (v.type == REG_DWORD && d.size() == 4) {
        return "d:" + std::to_string(uint32_t{d[0]} | uint32_t{d[1]} << 8 | uint32_t{d[2]} << 16 |
                                     uint32_t{d[3]} << 24);
    }
    if (v.type == REG_QWORD && d.size() == 8) {
        uint64_t q = 0;
        for (int i = 7; i >= 0; --i) q = (q << 8) | d[static_cast<size_t>(i)];
        return "q:" + std::to_string(q);
    }
    if (isTextType(v.type) && d.size() >= 2 && d.size() % 2 == 0 && d[d.size() - 1] == 0 &&
        d[d.size() - 2] == 0) {
        std::u16string text;
        for (size_t i = 0; i + 2 < d.size(); i += 2)
            text += static_cast<char16_t>(d[i] | d[i + 1] << 8);
        return "s:" + escape(text);
    }
    std::string out = "x:";
    for (uint8_t b : d) appendHex2(out, b);
    return out;
}

bool decodeData(std::string_view field, RegValue& v) {
    if (field.size() < 2 || field[1] != ':') return false;
    const std::string_view body = field.substr(2);
    v.data.clear();
    switch (field[0]) {
        case 'd':
        case 'q': {
            if (body.empty() || body.size() > 20) return false;
            uint64_t n = 0;
            for (char c : body) {
                if (c < '0' || c > '9') return false;
                n = n * 10 + static_cast<uint64_t>(c - '0');
            }
            const size_t bytes = field[0] == 'd' ? 4 : 8;
            if (bytes == 4 && n > 0xFFFFFFFFu) return false;
            for (size_t i = 0; i < bytes; ++i) v.data.push_back(static_cast<uint8_t>(n >> (8 * i)));
            return true;
        }
        case 's': {
            const auto text = unescape(body);
            if (!text) return false;
            for (char16_t u : *text) {
                v.data.push_back(static_cast<uint8_t>(u & 0xFF));
                v.data.push_back(static_cast<uint8_t>(u >> 8));
            }
            v.data.push_back(0);
            v.data.push_back(0);
            return true;
        }
        case 'x': {
            if (body.size() % 2 != 0) return false;
            for (size_t i = 0; i < body.size(); i += 2) {
                uint32_t b = 0;
                if (!parseHex(body.substr(i), 2, b)) return false;
                v.data.push_back(static_cast<uint8_t>(b));
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

const char* regRootName(RegRoot root) {
    switch (root) {
        case RegRoot::classesRoot:
            return "HKEY_CLASSES_ROOT";
        case RegRoot::currentUser:
            return "HKEY_CURRENT_USER";
        case RegRoot::localMachine:
            return "HKEY_LOCAL_MACHINE";
        case RegRoot::users:
            return "HKEY_USERS";
    }
    return "HKEY_UNKNOWN";
}

RegPath splitRegPath(std::u16string_view path) {
    RegPath parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

RegistryStore::Key::Key(const Key& other) : name(other.name), values(other.values) {
    std::vector<std::pair<const Key*, Key*>> pending{{&other, this}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        for (const auto& [folded, child] : from->subkeys) {
            Key& copy = to->subkeys.emplace_hint(to->subkeys.end(), folded, Key())->second;
            copy.name = child.name;
            copy.values = child.values;
            pending.emplace_back(&child, &copy);
        }
    }
}

RegistryStore::Key& RegistryStore::Key::operator=(const Key& other) {
    if (this != &other) *this = Key(other);
    return *this;
}

RegistryStore::Key::~Key() {
    // Each level's keys are destroyed only once their own subkeys were taken
    // away, so no destructor recurses.
    if (subkeys.empty()) return;
    std::vector<std::map<std::u16string, Key>> pending;
    pending.push_back(std::exchange(subkeys, {}));
    while (!pending.empty()) {
        std::map<std::u16string, Key> level = std::move(pending.back());
        pending.pop_back();
        for (auto& [folded, child] : level)
            if (!child.subkeys.empty()) pending.push_back(std::exchange(child.subkeys, {}));
    }
}

RegistryStore::RegistryStore(fs::path userFolder, fs::path manifestFolder)
    : userFolder_(std::move(userFolder)), manifestFolder_(std::move(manifestFolder)) {}

fs::path RegistryStore::userFile(RegRoot root) const {
    return userFolder_ / (std::string(regRootName(root)) + ".txt");
}

const RegistryStore::Key* RegistryStore::find(const Key& top, const RegPath& path) {
    const Key* k = &top;
    for (const std::u16string& part : path) {
        const auto it = k->subkeys.find(fold(part));
        if (it == k->subkeys.end()) return nullptr;
        k = &it->second;
    }
    return k;
}

RegistryStore::Key* RegistryStore::find(Key& top, const RegPath& path) {
    return const_cast<Key*>(find(static_cast<const Key&>(top), path));
}

RegistryStore::Key& RegistryStore::ensure(Key& top, const RegPath& path) {
    Key* k = &top;
    for (const std::u16string& part : path) {
        Key& child = k->subkeys[fold(part)];
        if (child.name.empty()) child.name = part;
        k = &child;
    }
    return *k;
}

std::string RegistryStore::serialize(const Key& top) {
    std::string out = std::string(kHeader) + "\n";
    // Depth first in name order, with an explicit stack; path holds the
    // escaped names from the root down to the key being written.
    struct Visit {
        const Key* key;
        size_t depth;
    };
    std::vector<Visit> pending{{&top, 0}};
    std::vector<std::string> path;
    while (!pending.empty()) {
        const Visit visit = pending.back();
        pending.pop_back();
        const Key& key = *visit.key;
        path.resize(visit.depth > 0 ? visit.depth - 1 : 0);
        if (visit.depth > 0) path.push_back(escape(key.name));
        if (!key.values.empty() || key.subkeys.empty()) {
            out += "K";
            for (const std::string& part : path) out += "\t" + part;
            out += "\n";
        }
        for (const auto& [folded, entry] : key.values) {
            out += "V\t" + escape(entry.first) + "\t" + std::to_string(entry.second.type) + "\t" +
                   encodeData(entry.second) + "\n";
        }
        for (auto child = key.subkeys.rbegin(); child != key.subkeys.rend(); ++child)
            pending.push_back({&child->second, visit.depth + 1});
    }
    return out;
}

bool RegistryStore::parse(std::string_view text, Key& top) {
    bool clean = true;
    Key orphans;  // values below a damaged key line go nowhere
    Key* current = &top;
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            first = false;
            if (line == kHeader) continue;
            clean = false;
        }
        if (line.empty() || line[0] == ';') continue;
        const auto fields = splitTabs(line);
        if (fields[0] == "K") {
            RegPath path;
            bool ok = fields.size() - 1 <= kMaxKeyDepth;
            for (size_t i = 1; i < fields.size() && ok; ++i) {
                auto part = unescape(fields[i]);
                ok = part && !part->empty();
                if (ok) path.push_back(*part);
            }
            current = ok ? &ensure(top, path) : &orphans;
            if (ok) continue;
        } else if (fields[0] == "V" && fields.size() == 4) {
            const auto name = unescape(fields[1]);
            RegValue v;
            char* endp = nullptr;
            const std::string typeText(fields[2]);
            const unsigned long type = std::strtoul(typeText.c_str(), &endp, 10);
            if (name && !typeText.empty() && *endp == 0 && type <= 0xFFFFFFFFu &&
                decodeData(fields[3], v)) {
                v.type = static_cast<uint32_t>(type);
                current->values[fold(*name)] = {*name, std::move(v)};
                continue;
            }
        }
        clean = false;
    }
    return clean;
}

void RegistryStore::refresh(RegRoot root) {
    RootState& state = roots_[static_cast<int>(root)];
    if (!state.manifestLoaded) {
        state.manifestLoaded = true;
        std::string bytes;
        const fs::path manifest = manifestFolder_ / (std::string(regRootName(root)) + ".txt");
        if (!manifestFolder_.empty() && readWholeFile(manifest, bytes))
            parse(bytes, state.manifest);
    }
    const fs::path file = userFile(root);
    const std::string stamp = fileStamp(file);
    if (stamp == state.stamp) return;
    std::string bytes;
    Key fresh;
    if (readWholeFile(file, bytes) && !parse(bytes, fresh)) {
        // Keep the damaged original before anything rewrites it without the bad lines.
        const fs::path keep = file.string() + ".damaged";
        replaceFileAtomically(keep, bytes);
        logf(LogLevel::warning, "registry", "damaged lines in %s skipped; original kept as %s",
             file.c_str(), keep.c_str());
    }
    state.user = std::move(fresh);
    state.stamp = stamp;
}

template <typename Change>
LSTATUS RegistryStore::mutate(RegRoot root, Change change) {
    std::lock_guard guard(mutex_);
    makePrivateFolder(userFolder_);
    FileLock lock;
    if (!lock.lock(userFolder_ / "registry.lock")) return ERROR_ACCESS_DENIED;
    refresh(root);
    RootState& state = roots_[static_cast<int>(root)];
    Key working = state.user;
    bool changed = false;
    const LSTATUS result = change(working, state.manifest, changed);
    if (!changed) return result;
    if (!replaceFileAtomically(userFile(root), serialize(working))) return ERROR_CANTWRITE;
    state.user = std::move(working);
    state.stamp = fileStamp(userFile(root));
    return result;
}

bool RegistryStore::keyExists(RegRoot root, const RegPath& path) {
    std::lock_guard guard(mutex_);
    refresh(root);
    const RootState& s = roots_[static_cast<int>(root)];
    return find(s.user, path) || find(s.manifest, path);
}

LSTATUS RegistryStore::createKey(RegRoot root, const RegPath& path) {
    // The reader refuses deeper keys, so the writer never makes them.
    if (path.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    return mutate(root, [&](Key& user, const Key&, bool& changed) {
        if (!find(user, path)) {
            ensure(user, path);
            changed = true;
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS RegistryStore::deleteKey(RegRoot root, const RegPath& path, bool recursive) {
    return mutate(root, [&](Key& user, const Key& manifest, bool& changed) -> LSTATUS {
        Key* own = find(user, path);
        const Key* fixed = find(manifest, path);
        if (!own && !fixed) return ERROR_FILE_NOT_FOUND;
        const bool hasChildren =
            (own && !own->subkeys.empty()) || (fixed && !fixed->subkeys.empty());
        if (!recursive && hasChildren) return ERROR_ACCESS_DENIED;
        if (own) {
            if (path.empty()) {
                *own = Key{};
            } else {
                RegPath parent(path.begin(), path.end() - 1);
                find(user, parent)->subkeys.erase(fold(path.back()));
            }
            changed = true;
        }
        return fixed ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
    });
}

std::optional<RegValue> RegistryStore::value(RegRoot root, const RegPath& path,
                                             std::u16string_view name) {
    std::lock_guard guard(mutex_);
    refresh(root);
    const RootState& s = roots_[static_cast<int>(root)];
    for (const Key* top : {&s.user, &s.manifest}) {
        if (const Key* k = find(*top, path)) {
            const auto it = k->values.find(fold(name));
            if (it != k->values.end()) return it->second.second;
        }
    }
    return std::nullopt;
}

LSTATUS RegistryStore::setValue(RegRoot root, const RegPath& path, std::u16string_view name,
                                RegValue value) {
    return mutate(root, [&](Key& user, const Key& manifest, bool& changed) -> LSTATUS {
        if (!find(user, path) && !find(manifest, path)) return ERROR_KEY_DELETED;
        Key& key = ensure(user, path);
        auto& slot = key.values[fold(name)];
        if (slot.first.empty()) slot.first = std::u16string(name);
        slot.second = std::move(value);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegistryStore::deleteValue(RegRoot root, const RegPath& path, std::u16string_view name) {
    return mutate(root, [&](Key& user, const Key& manifest, bool& changed) -> LSTATUS {
        Key* own = find(user, path);
        if (own && own->values.erase(fold(name)) > 0) {
            changed = true;
            return ERROR_SUCCESS;
        }
        const Key* fixed = find(manifest, path);
        if (fixed && fixed->values.count(fold(name))) return ERROR_ACCESS_DENIED;
        return own || fixed ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    });
}

template <typename Names>
std::optional<std::vector<std::u16string>> RegistryStore::mergedNames(RegRoot root,
                                                                      const RegPath& path,
                                                                      Names names) {
    std::lock_guard guard(mutex_);
    refresh(root);
    const RootState& s = roots_[static_cast<int>(root)];
    const Key* own = find(s.user, path);
    const Key* fixed = find(s.manifest, path);
    if (!own && !fixed) return std::nullopt;
    // By folded name; the user's spelling wins over the manifest's.
    std::map<std::u16string, std::u16string> merged;
    for (const Key* k : {fixed, own})
        if (k) names(*k, merged);
    std::vector<std::u16string> sorted;
    for (auto& [folded, name] : merged) sorted.push_back(name);
    return sorted;
}

std::optional<std::vector<std::u16string>> RegistryStore::subkeyNames(RegRoot root,
                                                                      const RegPath& path) {
    return mergedNames(root, path, [](const Key& key, auto& merged) {
        for (const auto& [folded, child] : key.subkeys) merged[folded] = child.name;
    });
}

std::optional<std::vector<std::u16string>> RegistryStore::valueNames(RegRoot root,
                                                                     const RegPath& path) {
    return mergedNames(root, path, [](const Key& key, auto& merged) {
        for (const auto& [folded, entry] : key.values) merged[folded] = entry.first;
    });
}

std::string RegistryStore::serializeForTests(RegRoot root, RegistryStore& store) {
    std::lock_guard guard(store.mutex_);
    store.refresh(root);
    return serialize(store.roots_[static_cast<int>(root)].user);
}

}  // namespace kestrola::os
