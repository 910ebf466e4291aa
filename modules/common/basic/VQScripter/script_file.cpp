/*
 * Converts script bytes to UTF-16 text and back, and holds small text and path helpers for the
 * module's nodes. Decoding reports the encoding it found; a caller that hands the same value back
 * when encoding keeps the form of the file. The two file functions only wrap these conversions in
 * a whole-file read or write. Nothing here keeps state between calls.
 */
#include "script_file.h"

#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace os = kestrola::os;

namespace {

// Walks from lead byte to lead byte and checks that the right number of continuation bytes
// follows. Plain ASCII and empty input count as valid, so they are reported as utf8 rather than
// cp1252.
bool IsValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<uint8_t>(bytes[i]);
        size_t extra = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
        } else {
            return false;
        }
        // The last continuation byte must still lie inside the input. A two-byte lead at index 2
        // of 3 bytes gives 2 + 1 >= 3 and is refused, which also keeps the loop below within
        // bounds.
        if (i + extra >= bytes.size()) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<uint8_t>(bytes[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::u16string DecodeScriptBytes(std::string_view bytes, ScriptEncoding* encoding) {
    if (const size_t zero = bytes.find('\0'); zero != std::string_view::npos)
        bytes = bytes.substr(0, zero);
    ScriptEncoding found = ScriptEncoding::cp1252;
    std::u16string text;
    // Tested before the general check because the mark is itself valid UTF-8; otherwise it would
    // stay in the text and be forgotten on saving.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        found = ScriptEncoding::utf8Bom;
        text = os::utf8ToUtf16(bytes.substr(3));
    } else if (IsValidUtf8(bytes)) {
        found = ScriptEncoding::utf8;
        text = os::utf8ToUtf16(bytes);
    } else {
        text = os::cp1252ToUtf16(bytes);
    }
    if (encoding) *encoding = found;
    return text;
}

std::string EncodeScriptText(std::u16string_view text, ScriptEncoding encoding) {
    if (encoding == ScriptEncoding::cp1252 && os::isCp1252Representable(text))
        return os::utf16ToCp1252(text);
    // Also reached by cp1252 text with a character that code page lacks; it is then written
    // without a mark.
    std::string bytes = encoding == ScriptEncoding::utf8Bom ? "\xEF\xBB\xBF" : "";
    return bytes + os::utf16ToUtf8(text);
}

bool ReadScriptFile(const std::filesystem::path& file, std::u16string& text,
                    ScriptEncoding* encoding) {
    std::string bytes;
    if (!os::readWholeFile(file, bytes)) return false;
    text = DecodeScriptBytes(bytes, encoding);
    return true;
}

bool WriteScriptFile(const std::filesystem::path& file, std::u16string_view text,
                     ScriptEncoding encoding) {
    return os::writeWholeFile(file, EncodeScriptText(text, encoding)).ok();
}

std::filesystem::path NativePath(const std::string& path, os::PathAccess access) {
    // Paths keep their Windows form ("\" separators, any letter case) until
    // they are opened: the folder map turns them into the file system's.
    return os::mapPath(std::u16string_view(os::cp1252ToUtf16(path)), access);
}

std::u16string NodeText(const CVQVar& node) {
    // A wide read of a narrow node gives nothing; a narrow read of a wide one would lose
    // characters.
    std::u16string wide = node.GetWString().c_str();
    if (!wide.empty()) return wide;
    return os::cp1252ToUtf16(node.GetString().c_str());
}

int32_t SplitText(const std::u16string& source, const std::u16string& separator,
                  std::vector<std::u16string>& pieces) {
    pieces.clear();
    // An empty separator would match at the same place for ever in the loop below.
    if (separator.empty()) return 0;
    size_t found = source.find(separator);
    if (found == std::u16string::npos) return 0;
    size_t start = 0;
    while (found != std::u16string::npos) {
        pieces.push_back(source.substr(start, found - start));
        start = found + separator.size();
        found = source.find(separator, start);
    }
    // The rest after the last separator is a piece even when empty: "a,b," split at "," gives "a",
    // "b" and "", so 3.
    pieces.push_back(source.substr(start));
    return static_cast<int32_t>(pieces.size());
}
