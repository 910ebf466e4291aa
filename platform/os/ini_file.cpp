#include "platform/os/ini_file.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "platform/os/file_lock.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace kestrola::os {

namespace fs = std::filesystem;

namespace {

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, st.st_size,
                     int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

struct CacheEntry {
    FileStamp stamp;
    std::shared_ptr<const IniDocument> doc;
};

std::mutex cacheMutex;
std::map<std::string, CacheEntry> cache;
// Serialises read-modify-write cycles so two threads never lose each other's entries.
std::mutex writeMutex;

const std::shared_ptr<const IniDocument>& emptyDocument() {
    static const std::shared_ptr<const IniDocument> doc = std::make_shared<IniDocument>();
    return doc;
}

void remember(const fs::path& path, std::shared_ptr<const IniDocument> doc) {
    const auto stamp = stampOf(path);
    std::lock_guard lock(cacheMutex);
    if (stamp) {
        cache[path.string()] = CacheEntry{*stamp, std::move(doc)};
    } else {
        cache.erase(path.string());
    }
}

// Narrow arguments are in the Windows code page (1252).
std::optional<std::u16string> widen(const char* text) {
    if (text == nullptr) return std::nullopt;
    return cp1252ToUtf16(text);
}

std::optional<std::u16string> widenPath(const char* path) {
    if (path == nullptr) return std::nullopt;
    return narrowPathToUtf16(path);
}

const char16_t* ptr(const std::optional<std::u16string>& s) {
    return s ? s->c_str() : nullptr;
}

template <typename Char>
uint32_t copyValue(std::u16string_view value, Char* buffer, uint32_t size) {
    const size_t n = std::min<size_t>(value.size(), size - 1);
    for (size_t i = 0; i < n; ++i) {
        if constexpr (sizeof(Char) == 1) {
            const int b = unicodeToCp1252(value[i]);
            buffer[i] = b < 0 ? '?' : static_cast<char>(b);
        } else {
            buffer[i] = value[i];
        }
    }
    buffer[n] = 0;
    return static_cast<uint32_t>(n);
}

// Zero-separated list ending with a second zero; cut lists end with two zeros
// and report size - 2.
template <typename Char>
uint32_t copyList(const std::vector<std::u16string>& items, Char* buffer, uint32_t size) {
    std::u16string flat;
    for (const std::u16string& item : items) {
        flat += item;
        flat += char16_t(0);
    }
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    if (flat.size() + 1 <= size) {
        copyValue(flat, buffer, static_cast<uint32_t>(flat.size() + 1));
        buffer[flat.size()] = 0;
        return static_cast<uint32_t>(flat.size());
    }
    copyValue(std::u16string_view(flat).substr(0, size - 2), buffer, size - 1);
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

std::u16string trimTrailingBlanks(std::u16string s) {
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.pop_back();
    return s;
}

std::shared_ptr<const IniDocument> loadMapped(const char16_t* file) {
    if (file == nullptr) return emptyDocument();
    return loadIniFile(mapPath(std::u16string_view(file), PathAccess::read));
}

bool updateMapped(const char16_t* file, const std::function<bool(IniDocument&)>& change) {
    if (file == nullptr) return false;
    const std::u16string_view name(file);
    std::lock_guard lock(writeMutex);
    const fs::path target = mapPath(name, PathAccess::write);
    // Other processes writing the same folder's ini files wait for us, and we
    // re-read the file under the lock, so nobody's entries are lost.
    FileLock folderLock;
    if (!folderLock.lockFolder(target.parent_path())) return false;
    return updateIniFile(mapPath(name, PathAccess::read), target, change).ok();
}

template <typename Char>
uint32_t readString(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
                    Char* buffer, uint32_t size, const char16_t* file) {
    if (buffer == nullptr || size == 0) return 0;
    const auto doc = loadMapped(file);
    if (section == nullptr) return copyList(doc->sectionNames(), buffer, size);
    if (key == nullptr) {
        std::vector<std::u16string> keys;
        for (const auto& entry : doc->entries(section)) keys.push_back(entry.first);
        return copyList(keys, buffer, size);
    }
    if (auto value = doc->value(section, key)) return copyValue(*value, buffer, size);
    return copyValue(trimTrailingBlanks(defaultValue ? defaultValue : u""), buffer, size);
}

template <typename Char>
uint32_t readSection(const char16_t* section, Char* buffer, uint32_t size, const char16_t* file) {
    if (buffer == nullptr || size == 0) return 0;
    if (section == nullptr) {
        buffer[0] = 0;
        return 0;
    }
    std::vector<std::u16string> lines;
    for (const auto& [key, value] : loadMapped(file)->entries(section)) {
        lines.push_back(key + u"=" + value);
    }
    return copyList(lines, buffer, size);
}

int32_t parseProfileInt(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10u + static_cast<uint32_t>(text[i] - u'0');
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

}  // namespace

std::shared_ptr<const IniDocument> loadIniFile(const fs::path& path) {
    const auto stamp = stampOf(path);
    if (!stamp) return emptyDocument();
    {
        std::lock_guard lock(cacheMutex);
        const auto it = cache.find(path.string());
        if (it != cache.end() && it->second.stamp == *stamp) return it->second.doc;
    }
    std::string bytes;
    if (!readWholeFile(path, bytes)) return emptyDocument();
    auto doc = std::make_shared<const IniDocument>(IniDocument::parse(bytes));
    // Only cache what matches the stamp taken before the read.
    if (stampOf(path) == stamp) {
        std::lock_guard lock(cacheMutex);
        cache[path.string()] = CacheEntry{*stamp, doc};
    }
    return doc;
}

IoStatus saveIniFile(const fs::path& path, const IniDocument& doc) {
    IoStatus s = replaceFileAtomically(path, doc.serialize());
    if (s) {
        auto saved = std::make_shared<IniDocument>(doc);
        saved->setEncoding(doc.effectiveEncoding());
        remember(path, std::move(saved));
    } else {
        std::lock_guard lock(cacheMutex);
        cache.erase(path.string());
    }
    return s;
}

IoStatus updateIniFile(const fs::path& source, const fs::path& target,
                       const std::function<bool(IniDocument&)>& change) {
    IniDocument doc = *loadIniFile(source);
    if (!change(doc)) return {};
    return saveIniFile(target, doc);
}

void clearIniCacheForTests() {
    std::lock_guard lock(cacheMutex);
    cache.clear();
}

uint32_t getPrivateProfileString(const char16_t* section, const char16_t* key,
                                 const char16_t* defaultValue, char16_t* buffer, uint32_t size,
                                 const char16_t* file) {
    return readString(section, key, defaultValue, buffer, size, file);
}

uint32_t getPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* file) {
    const auto s = widen(section), k = widen(key), d = widen(defaultValue), f = widenPath(file);
    return readString(ptr(s), ptr(k), ptr(d), buffer, size, ptr(f));
}

int32_t getPrivateProfileInt(const char16_t* section, const char16_t* key, int32_t defaultValue,
                             const char16_t* file) {
    if (section == nullptr || key == nullptr) return defaultValue;
    const auto value = loadMapped(file)->value(section, key);
    if (!value || value->empty()) return defaultValue;
    return parseProfileInt(*value);
}

int32_t getPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                             const char* file) {
    const auto s = widen(section), k = widen(key), f = widenPath(file);
    return getPrivateProfileInt(ptr(s), ptr(k), defaultValue, ptr(f));
}

uint32_t getPrivateProfileSection(const char16_t* section, char16_t* buffer, uint32_t size,
                                  const char16_t* file) {
    return readSection(section, buffer, size, file);
}

uint32_t getPrivateProfileSection(const char* section, char* buffer, uint32_t size,
                                  const char* file) {
    const auto s = widen(section), f = widenPath(file);
    return readSection(ptr(s), buffer, size, ptr(f));
}

uint32_t getPrivateProfileSectionNames(char16_t* buffer, uint32_t size, const char16_t* file) {
    return readString<char16_t>(nullptr, nullptr, nullptr, buffer, size, file);
}

uint32_t getPrivateProfileSectionNames(char* buffer, uint32_t size, const char* file) {
    const auto f = widenPath(file);
    return readString<char>(nullptr, nullptr, nullptr, buffer, size, ptr(f));
}

bool writePrivateProfileString(const char16_t* section, const char16_t* key, const char16_t* value,
                               const char16_t* file) {
    if (section == nullptr) return true;  // a flush request: writes are never held back
    return updateMapped(file, [&](IniDocument& doc) {
        if (key == nullptr) return doc.removeSection(section);
        if (value == nullptr) return doc.removeKey(section, key);
        if (doc.value(section, key) == std::u16string_view(value) && !doc.empty()) {
            return false;
        }
        doc.setValue(section, key, value);
        return true;
    });
}

bool writePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
    const auto s = widen(section), k = widen(key), v = widen(value), f = widenPath(file);
    return writePrivateProfileString(ptr(s), ptr(k), ptr(v), ptr(f));
}

bool getPrivateProfileStruct(const char16_t* section, const char16_t* key, void* data,
                             uint32_t size, const char16_t* file) {
    if (section == nullptr || key == nullptr || (data == nullptr && size > 0)) return false;
    const auto value = loadMapped(file)->value(section, key);
    if (!value || value->size() != 2 * (size_t{size} + 1)) return false;
    std::vector<uint8_t> bytes(size + 1);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int hi = hexDigit((*value)[2 * i]), lo = hexDigit((*value)[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    uint8_t sum = 0;
    for (uint32_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    if (sum != bytes[size]) return false;
    std::copy(bytes.begin(), bytes.begin() + size, static_cast<uint8_t*>(data));
    return true;
}

bool getPrivateProfileStruct(const char* section, const char* key, void* data, uint32_t size,
                             const char* file) {
    const auto s = widen(section), k = widen(key), f = widenPath(file);
    return getPrivateProfileStruct(ptr(s), ptr(k), data, size, ptr(f));
}

bool writePrivateProfileStruct(const char16_t* section, const char16_t* key, const void* data,
                               uint32_t size, const char16_t* file) {
    if (section == nullptr) return true;
    if (key == nullptr || data == nullptr)
        return writePrivateProfileString(section, key, nullptr, file);
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string text;
    uint8_t sum = 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i <= size; ++i) {
        const uint8_t b = i < size ? bytes[i] : sum;
        sum = static_cast<uint8_t>(sum + b);
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return writePrivateProfileString(section, key, text.c_str(), file);
}

bool writePrivateProfileStruct(const char* section, const char* key, const void* data,
                               uint32_t size, const char* file) {
    const auto s = widen(section), k = widen(key), f = widenPath(file);
    return writePrivateProfileStruct(ptr(s), ptr(k), data, size, ptr(f));
}

}  // namespace kestrola::os
