/*
 * Writes one branch of the local machine's registry as a registry editor script and stages it
 * beside the engine's own XML file. RegistryScript adds the header and walks the tree from the
 * root key; appendTree recurses, appendKey writes one key with its values, and FormatRegistryValue
 * turns each value's bytes into script text. Everything is gathered in one UTF-16 string, which
 * ExportRegistry turns into bytes and writes in a single step. Keys are opened one at a time and
 * closed before the walk goes deeper.
 */
#include "hardware/QVConfigBrowserComponent/registry_export.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hardware/QVConfigBrowserComponent/browser.h"
#include "hardware/QVConfigBrowserComponent/support_staging.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/files.h"
#include "platform/os/registry.h"
#include "platform/os/win_constants.h"

namespace kestrola::browser {

namespace {

// The same key as kRootKey with the hive name in front: this form is printed in the script, the
// other is used to open the key. The two must be changed together.
constexpr char16_t kRootPath[] = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvek Ulmen";
constexpr char16_t kRootKey[] = u"SOFTWARE\\Tarvek Ulmen";
// Keys deeper than this below the root are left out.
constexpr size_t kMaxLevels = 100;
// The resource-list value types.
constexpr uint32_t kResourceList = 8;
constexpr uint32_t kFullResourceDescriptor = 9;
constexpr uint32_t kResourceRequirementsList = 10;

void appendAscii(std::u16string& out, const char* text) {
    // The cast matters where char is signed: a byte of 0x80 would otherwise widen to 0xFF80.
    for (; *text; ++text) out.push_back(static_cast<unsigned char>(*text));
}

std::u16string byteList(const char* prefix, const std::vector<uint8_t>& data) {
    std::u16string out;
    appendAscii(out, prefix);
    // The index starts at 0, so the first break follows byte 21, the 22nd, and the next follows
    // byte 42. With exactly 22 bytes there is no break, because a continuation mark must have more
    // data after it.
    for (size_t i = 0; i < data.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x,", data[i]);
        appendAscii(out, hex);
        // 22 bytes on the first line, 21 on each further one.
        if (i != 0 && i % 21 == 0 && i + 1 < data.size()) appendAscii(out, "\\\r\n");
    }
    appendAscii(out, "\r\n");
    return out;
}

// Registry text may lack its terminator or hold more after it, so the text ends at the first null
// or at the end of the data. An odd last byte is dropped: 5 bytes give two characters.
std::u16string textOf(const std::vector<uint8_t>& data) {
    if (data.size() < 2) return {};
    std::u16string text(data.size() / 2, u'\0');
    std::memcpy(text.data(), data.data(), text.size() * 2);
    const size_t end = text.find(u'\0');
    return end == std::u16string::npos ? text : text.substr(0, end);
}

void appendKey(std::u16string& out, const std::u16string& path, const std::u16string& fullPath) {
    HKEY key = 0;
    if (os::regOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS) return;
    out += u"\r\n[" + fullPath + u"]\r\n";
    // Registry value names are limited to 16383 characters, so this buffer holds the longest one
    // with its terminator.
    std::vector<char16_t> name(16384);
    for (uint32_t index = 0;; ++index) {
        uint32_t nameLength = static_cast<uint32_t>(name.size()), type = 0, size = 0;
        // The first call passes no data buffer and only learns the size; the second fetches the
        // bytes.
        LSTATUS status = os::regEnumValue(key, index, name.data(), &nameLength, &type, nullptr, &size);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) continue;
        std::vector<uint8_t> data(size);
        // The length is both input and output. The first call has replaced it with the length of
        // the name, so the full capacity must be set again.
        nameLength = static_cast<uint32_t>(name.size());
        status = os::regEnumValue(key, index, name.data(), &nameLength, &type, data.data(), &size);
        if (status != ERROR_SUCCESS) continue;
        // The second call reports how many bytes it delivered, which may be fewer if the value
        // changed in between.
        data.resize(size);
        const std::u16string valueName(name.data(), nameLength);
        // An empty name is the key's default value, which the script format writes as @ without
        // quotes.
        out += valueName.empty() ? u"@ = " : u"\"" + valueName + u"\"=";
        out += FormatRegistryValue(type, data);
    }
    os::regCloseKey(key);
}

void appendTree(std::u16string& out, const std::u16string& path, const std::u16string& fullPath,
                size_t level) {
    appendKey(out, path, fullPath);
    // A key whose sub-keys cannot be listed (it went away, or its name does
    // not lead back to it) says so in its place.
    HKEY key = 0;
    if (os::regOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS) {
        out += u"\r\nError\r\n";
        return;
    }
    os::regCloseKey(key);
    // The root is level 0, and a key is written before this test, so level 100 still appears and
    // its sub-keys do not. The limit also bounds the recursion.
    if (level >= kMaxLevels) return;
    for (const std::u16string& sub : os::regSubkeyNames(HKEY_LOCAL_MACHINE, path))
        appendTree(out, path + u"\\" + sub, fullPath + u"\\" + sub, level + 1);
}

}  // namespace

std::u16string FormatRegistryValue(uint32_t type, const std::vector<uint8_t>& data) {
    std::u16string out;
    switch (type) {
    case REG_SZ: {
        // The closing quote and line end are added before the doubling below, which leaves them
        // alone as they hold no backslash. C:\Data comes out as "C:\\Data".
        out = u"\"" + textOf(data) + u"\"\r\n";
        std::u16string doubled;
        for (char16_t c : out) {
            doubled.push_back(c);
            if (c == u'\\') doubled.push_back(c);
        }
        return doubled;
    }
    case REG_BINARY:
        return byteList("hex:", data);
    case REG_DWORD: {
        appendAscii(out, "dword:");
        if (!data.empty()) {
            // A value shorter than four bytes reads as its bytes followed
            // by zeros, as the value buffer is cleared before each read.
            uint32_t number = 0;
            // At most four bytes are copied, so longer data cannot overrun the number. On a
            // little-endian machine the bytes 01 02 give dword:00000201.
            std::memcpy(&number, data.data(), std::min<size_t>(data.size(), 4));
            char hex[12];
            std::snprintf(hex, sizeof hex, "%08x", number);
            appendAscii(out, hex);
        }
        appendAscii(out, "\r\n");
        return out;
    }
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ:
    case kResourceList:
    case kFullResourceDescriptor:
    case kResourceRequirementsList: {
        // Expandable and multi-strings and resource lists: the type number
        // in decimal.
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "hex(%u):", type);
        return byteList(prefix, data);
    }
    default: {
        // The types the script has no short form for (none, big-endian,
        // link, 64-bit) as the registry editor writes them.
        char prefix[16];
        // The type number is in hexadecimal here, unlike the case above: a 64-bit value, type 11,
        // becomes hex(b):.
        std::snprintf(prefix, sizeof prefix, "hex(%x):", type);
        return byteList(prefix, data);
    }
    }
}

std::u16string RegistryScript() {
    // The byte order mark must stay the first character, as it tells a reader of the file that
    // UTF-16 follows.
    std::u16string out = u"\xFEFF";
    out += u"Windows Registry Editor Version 5.00\r\n";
    HKEY root = 0;
    // Opening the parent separately lets the script say which of the two keys could not be opened.
    // Either failure still yields a valid text, so the export file is written with the message in
    // it.
    if (os::regOpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE", &root) != ERROR_SUCCESS) {
        out += u"\r\nError opening key [HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n";
        return out;
    }
    os::regCloseKey(root);
    if (os::regOpenKey(HKEY_LOCAL_MACHINE, kRootKey, &root) != ERROR_SUCCESS) {
        out += std::u16string(u"\r\nError opening key [") + kRootPath + u"]\r\n";
        return out;
    }
    os::regCloseKey(root);
    appendTree(out, kRootKey, kRootPath, 0);
    return out;
}

bool ExportRegistry(const std::filesystem::path& file) {
    const std::u16string script = RegistryScript();
    std::string bytes;
    bytes.reserve(script.size() * 2);
    for (char16_t unit : script) {
        // The low byte goes first, giving UTF-16 little-endian on any machine: the mark FEFF
        // becomes FF FE, and "[" becomes 5B 00.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    if (os::replaceFileAtomically(file, bytes).ok()) return true;
    QVErrorPrompt().Ask({u"Error while creating the file", u"Registry export", MB_OK});
    return false;
}

void CQVBrowser::GatherRegistryInfo() {
    const std::filesystem::path folder = PrepareStagingSubFolder("RegistryInfo");
    // An empty path means the staging folder could not be prepared; going on would write both
    // files relative to the current directory.
    if (folder.empty()) return;
    WriteToFile(folder / "Registry.xml");
    ExportRegistry(folder / "Registry.reg");
}

}  // namespace kestrola::browser
