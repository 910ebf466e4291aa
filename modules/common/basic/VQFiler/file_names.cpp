/*
 * Builds file names from titles, extensions and axis types, and creates output files without
 * overwriting existing ones. CreateFreeBatchFile takes one name after another from BatchCandidate,
 * maps it with NativePath and tries to create it; the first success is closed at once and stays as
 * an empty file that holds the name. BatchCandidate and SplitPartSuffix pass their texts through
 * CleanNamePart, so a separator in a title cannot lead into another folder.
 */
#include "file_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "platform/os/folders.h"
#include "platform/os/outside_name.h"
#include "platform/os/text.h"

namespace {

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}
bool IsControl(char16_t c) {
    return c < 0x20 || c == 0x7F;
}
bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}
bool OnlyDots(std::u16string_view name) {
    return !name.empty() && name.find_first_not_of(u'.') == std::u16string_view::npos;
}

// The width counts the minus sign: Decimal(-5, 3) pads "5" to two digits and gives "-05". Negating
// in unsigned arithmetic keeps the lowest int32_t value defined.
std::u16string Decimal(int32_t value, int32_t width) {
    std::u16string digits;
    const bool negative = value < 0;
    uint32_t v = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
        v /= 10;
    } while (v);
    while (static_cast<int32_t>(digits.size()) < width - (negative ? 1 : 0))
        digits.insert(digits.begin(), u'0');
    if (negative) digits.insert(digits.begin(), u'-');
    return digits;
}

}  // namespace

std::u16string CleanNamePart(std::u16string_view title) {
    size_t begin = 0, end = title.size();
    while (begin < end && IsSpace(title[begin])) ++begin;
    while (end > begin && IsSpace(title[end - 1])) --end;
    std::u16string name(title.substr(begin, end - begin));
    for (char16_t& c : name)
        if (IsSeparator(c) || IsControl(c)) c = u'_';
    // Tested after trimming, so " .. " becomes "__", while "..a" keeps its dots.
    if (OnlyDots(name)) name.assign(name.size(), u'_');
    return name;
}

bool IsPlainName(std::u16string_view name) {
    return kestrola::os::isPlainName(name);
}

std::u16string BatchCandidate(std::u16string_view folder, std::u16string_view title,
                              std::u16string_view extension, int32_t index) {
    const std::u16string clean = CleanNamePart(title);
    // An empty title would give a bare ".ext" here; from index 1 on the name has a number, as in
    // "_0.ext".
    if (index == 0 && clean.empty()) return {};
    std::u16string path(folder);
    if (!path.empty() && !IsSeparator(path.back())) path += u'/';
    path += clean;
    if (index > 0) path += u'_' + Decimal(index - 1, 1);
    path += u'.';
    path += CleanNamePart(extension);
    return path;
}

bool CreateNewFileExclusively(const std::filesystem::path& path) {
    // O_EXCL makes the test and the creation one step; a separate existence check would let
    // another process take the name in between.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::u16string CreateFreeBatchFile(std::u16string_view folder, std::u16string_view title,
                                   std::u16string_view extension, std::u16string* refused) {
    for (int32_t i = 0; i < 65535; ++i) {
        const std::u16string name = BatchCandidate(folder, title, extension, i);
        if (name.empty()) continue;
        const std::filesystem::path native = NativePath(name);
        const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // Only a taken name moves on; a folder that cannot be written ends it.
        if (errno != EEXIST) {
            // Set only on this path: when every candidate is taken, the result is empty too but
            // *refused stays untouched.
            if (refused) *refused = name;
            return {};
        }
    }
    return {};
}

std::u16string SplitPartSuffix(const std::vector<CVQSplitAxis>& axes, int32_t line,
                               bool colourPixels, std::vector<int32_t>* positions) {
    int64_t running = 1;
    for (const CVQSplitAxis& axis : axes) running *= std::max(axis.length, 1);
    int64_t remaining = line;
    if (positions) positions->assign(axes.size(), 0);
    std::u16string suffix;
    for (size_t k = axes.size(); k-- > 0;) {
        const int32_t length = std::max(axes[k].length, 1);
        const int64_t stride = running / length;
        running = stride;
        const int64_t position = remaining / std::max<int64_t>(stride, 1);
        remaining -= stride * position;
        const double scaled = static_cast<double>(length) * (colourPixels ? 3.0 : 1.0);
        // Length 4 gives one digit, but 4 * 3 = 12 for colour pixels gives two, so position 2 is
        // written "02".
        const int32_t width = static_cast<int32_t>(std::log10(scaled)) + 1;
        suffix += u'_' + CleanNamePart(axes[k].type) +
                  Decimal(static_cast<int32_t>(position), width);
        if (positions) (*positions)[k] = static_cast<int32_t>(position);
    }
    return suffix;
}

std::u16string SlashPath(std::u16string_view path) {
    std::u16string out(path);
    for (char16_t& c : out)
        if (c == u'\\') c = u'/';
    return out;
}

std::filesystem::path NativePath(std::u16string_view path) {
    return kestrola::os::mapPath(path, kestrola::os::PathAccess::read);
}

std::u16string WidePath(const std::filesystem::path& path) {
    return kestrola::os::utf8ToUtf16(path.string());
}
