#include "platform/script/runtime/string_functions.h"

#include <algorithm>
#include <new>

#include "platform/script/runtime/text_case.h"

namespace kestrola::script::runtime {
namespace {

// Longest text a function builds from a count: the largest string the
// language can hold.
constexpr int64_t kMaxTextUnits = 0x3FFFFFFF;

bool ignoresCase(CompareMode mode) {
    return mode == CompareMode::Text;
}

bool matchesAt(std::u16string_view hay, size_t pos, std::u16string_view needle, bool ignoreCase) {
    for (size_t i = 0; i < needle.size(); ++i) {
        if (!unitsEqual(hay[pos + i], needle[i], ignoreCase)) return false;
    }
    return true;
}

Result<std::u16string> repeated(int32_t count, char16_t c) {
    if (count < 0) return RuntimeError::InvalidCall;
    if (count > kMaxTextUnits) return RuntimeError::OutOfMemory;
    try {
        return std::u16string(static_cast<size_t>(count), c);
    } catch (const std::bad_alloc&) {
        return RuntimeError::OutOfMemory;
    }
}

}  // namespace

size_t findText(std::u16string_view hay, std::u16string_view needle, size_t from, bool ignoreCase) {
    if (!ignoreCase) return hay.find(needle, from);
    if (needle.size() > hay.size()) return std::u16string_view::npos;
    for (size_t pos = from; pos + needle.size() <= hay.size(); ++pos) {
        if (matchesAt(hay, pos, needle, true)) return pos;
    }
    return std::u16string_view::npos;
}

Result<CompareMode> compareModeFromNumber(int32_t value) {
    if (value == 0) return CompareMode::Binary;
    if (value == 1) return CompareMode::Text;
    return RuntimeError::InvalidCall;
}

int32_t Len(std::u16string_view s) {
    return static_cast<int32_t>(s.size());
}

Result<std::u16string> Left(std::u16string_view s, int32_t length) {
    if (length < 0) return RuntimeError::InvalidCall;
    return std::u16string(s.substr(0, static_cast<size_t>(length)));
}

Result<std::u16string> Right(std::u16string_view s, int32_t length) {
    if (length < 0) return RuntimeError::InvalidCall;
    size_t n = std::min(s.size(), static_cast<size_t>(length));
    return std::u16string(s.substr(s.size() - n));
}

Result<std::u16string> Mid(std::u16string_view s, int32_t start, std::optional<int32_t> length) {
    if (start < 1 || (length && *length < 0)) return RuntimeError::InvalidCall;
    size_t from = static_cast<size_t>(start - 1);
    if (from >= s.size()) return std::u16string();
    size_t n = length ? static_cast<size_t>(*length) : std::u16string_view::npos;
    return std::u16string(s.substr(from, n));
}

Result<int32_t> InStr(int32_t start, std::u16string_view s1, std::u16string_view s2,
                      CompareMode mode) {
    if (start < 1) return RuntimeError::InvalidCall;
    if (s1.empty() || static_cast<size_t>(start) > s1.size()) return 0;
    if (s2.empty()) return start;
    size_t pos = findText(s1, s2, static_cast<size_t>(start - 1), ignoresCase(mode));
    return pos == std::u16string_view::npos ? 0 : static_cast<int32_t>(pos + 1);
}

Result<int32_t> InStrRev(std::u16string_view s1, std::u16string_view s2, int32_t start,
                         CompareMode mode) {
    if (start == 0 || start < -1) return RuntimeError::InvalidCall;
    if (s1.empty()) return 0;
    if (start == -1) start = static_cast<int32_t>(s1.size());
    if (static_cast<size_t>(start) > s1.size()) return 0;
    if (s2.empty()) return start;
    if (s2.size() > static_cast<size_t>(start)) return 0;
    for (size_t pos = static_cast<size_t>(start) - s2.size() + 1; pos-- > 0;) {
        if (matchesAt(s1, pos, s2, ignoresCase(mode))) return static_cast<int32_t>(pos + 1);
    }
    return 0;
}

int32_t StrComp(std::u16string_view s1, std::u16string_view s2, CompareMode mode) {
    return compareUnits(s1, s2, ignoresCase(mode));
}

Result<std::u16string> Replace(std::u16string_view s, std::u16string_view find,
                               std::u16string_view replaceWith, int32_t start, int32_t count,
                               CompareMode mode) {
    if (start < 1 || count < -1) return RuntimeError::InvalidCall;
    if (static_cast<size_t>(start) > s.size()) return std::u16string();
    std::u16string_view rest = s.substr(static_cast<size_t>(start - 1));
    if (find.empty() || count == 0) return std::u16string(rest);
    std::u16string out;
    size_t pos = 0;
    for (int32_t done = 0; count == -1 || done < count; ++done) {
        size_t hit = findText(rest, find, pos, ignoresCase(mode));
        if (hit == std::u16string_view::npos) break;
        out.append(rest.substr(pos, hit - pos));
        out.append(replaceWith);
        pos = hit + find.size();
    }
    out.append(rest.substr(pos));
    return out;
}

Result<std::vector<std::u16string>> Split(std::u16string_view s, std::u16string_view delimiter,
                                          int32_t limit, CompareMode mode) {
    if (limit < -1) return RuntimeError::InvalidCall;
    std::vector<std::u16string> items;
    if (s.empty() || limit == 0) return items;
    if (delimiter.empty()) {
        items.emplace_back(s);
        return items;
    }
    size_t pos = 0;
    while (limit == -1 || static_cast<int32_t>(items.size()) < limit - 1) {
        size_t hit = findText(s, delimiter, pos, ignoresCase(mode));
        if (hit == std::u16string_view::npos) break;
        items.emplace_back(s.substr(pos, hit - pos));
        pos = hit + delimiter.size();
    }
    items.emplace_back(s.substr(pos));
    return items;
}

std::u16string Join(const std::vector<std::u16string>& items, std::u16string_view delimiter) {
    std::u16string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.append(delimiter);
        out.append(items[i]);
    }
    return out;
}

std::u16string LCase(std::u16string_view s) {
    return toLowerText(s);
}
std::u16string UCase(std::u16string_view s) {
    return toUpperText(s);
}

std::u16string LTrim(std::u16string_view s) {
    size_t first = s.find_first_not_of(u' ');
    return first == std::u16string_view::npos ? std::u16string() : std::u16string(s.substr(first));
}

std::u16string RTrim(std::u16string_view s) {
    size_t last = s.find_last_not_of(u' ');
    return last == std::u16string_view::npos ? std::u16string()
                                             : std::u16string(s.substr(0, last + 1));
}

std::u16string Trim(std::u16string_view s) {
    return LTrim(RTrim(s));
}

Result<std::u16string> Space(int32_t count) {
    return repeated(count, u' ');
}

Result<std::u16string> String(int32_t count, int32_t charCode) {
    if (charCode < 0) return RuntimeError::InvalidCall;
    auto c = Chr(charCode % 256);
    if (!c.ok()) return c.error();
    return repeated(count, c.value()[0]);
}

Result<std::u16string> String(int32_t count, std::u16string_view character) {
    if (character.empty()) return RuntimeError::InvalidCall;
    return repeated(count, character[0]);
}

std::u16string StrReverse(std::u16string_view s) {
    return std::u16string(s.rbegin(), s.rend());
}

Result<int32_t> Asc(std::u16string_view s) {
    if (s.empty()) return RuntimeError::InvalidCall;
    // Units outside the code page take the closest byte as the system's
    // best-fit conversion does: an accented Latin letter its base letter.
    int32_t byte = cp1252FromUnit(s[0]);
    if (byte >= 0) return byte;
    char16_t base = latinBaseLetter(s[0]);
    return base != 0 ? int32_t{base} : int32_t{'?'};
}

Result<int32_t> AscW(std::u16string_view s) {
    if (s.empty()) return RuntimeError::InvalidCall;
    return static_cast<int32_t>(static_cast<int16_t>(s[0]));
}

Result<int32_t> AscB(std::u16string_view s) {
    if (s.empty()) return RuntimeError::InvalidCall;
    return static_cast<int32_t>(s[0] & 0xFF);
}

Result<std::u16string> Chr(int32_t charCode) {
    if (charCode < 0 || charCode > 255) return RuntimeError::InvalidCall;
    return std::u16string(1, unitFromCp1252(static_cast<uint8_t>(charCode)));
}

Result<std::u16string> ChrW(int32_t charCode) {
    if (charCode < -32768 || charCode > 65535) return RuntimeError::InvalidCall;
    return std::u16string(1, static_cast<char16_t>(charCode & 0xFFFF));
}

std::vector<std::u16string> Filter(const std::vector<std::u16string>& items,
                                   std::u16string_view value, bool include, CompareMode mode) {
    std::vector<std::u16string> out;
    for (const auto& item : items) {
        bool found = findText(item, value, 0, ignoresCase(mode)) != std::u16string_view::npos;
        if (found == include) out.push_back(item);
    }
    return out;
}

}  // namespace kestrola::script::runtime
