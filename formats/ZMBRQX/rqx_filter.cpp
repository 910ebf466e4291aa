#include "formats/ZMBRQX/rqx_filter.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace {

struct CubeHeader {
    long width = 0, height = 0, depth = 0, offset = 0, length = 0;
};

// Skips blanks and line ends, then matches text literally; a blank in text
// matches any run of blanks, also none.
bool Match(const std::string& s, size_t& at, const char* text) {
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
    for (const char* p = text; *p; ++p) {
        if (*p == ' ') {
            while (at < s.size() && s[at] == ' ') ++at;
            continue;
        }
        if (at >= s.size() || s[at] != *p) return false;
        ++at;
    }
    return true;
}

bool Number(const std::string& s, size_t& at, long& value) {
    while (at < s.size() && s[at] == ' ') ++at;
    char* end = nullptr;
    value = std::strtol(s.c_str() + at, &end, 10);
    if (end == s.c_str() + at) return false;
    at = static_cast<size_t>(end - s.c_str());
    return true;
}

bool Item(const std::string& s, size_t& at, const char* name, long& value) {
    const size_t start = at;
    if (Match(s, at, name) && Number(s, at, value) && Match(s, at, " )")) return true;
    at = start;
    return false;
}

// The data file beside the header: its name with the extension ".raw", in
// whatever letter case it was written (the analysers' files often come as
// "NAME.RPL" and "NAME.RAW").
std::filesystem::path DataFileOf(const char* header) {
    std::filesystem::path raw(header);
    raw.replace_extension(".raw");
    const std::filesystem::path folder = raw.has_parent_path() ? raw.parent_path() : ".";
    const std::filesystem::path found =
        kestrola::os::findCaseInsensitive(folder, kestrola::os::utf8ToUtf16(raw.filename().string()));
    return found.empty() ? raw : found;
}

// The start of the header file, where its six lines stand; whatever a
// longer file holds past them is never read.
bool ReadHeaderStart(const char* path, std::string& text) {
    constexpr size_t kHeaderStart = 1 << 16;
    std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return false;
    text.resize(kHeaderStart);
    const size_t read = std::fread(text.data(), 1, text.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    text.resize(read);
    return !failed;
}

}  // namespace

HRESULT CZMBRQXFilter::GetStrings(const char** openFilter, const char**, const char** extension,
                                  IZMBObject**, int32_t, int32_t, int32_t) {
    if (openFilter) *openFilter = "RQX (*.rpl)|*.rpl";
    if (extension) *extension = ".rpl";
    return S_OK;
}

HRESULT CZMBRQXFilter::Load(const char* path, int32_t* reserved, IZMBObject*** objects,
                            int32_t* count) {
    StartLoad(objects, count, reserved);
    std::string text;
    if (!ReadHeaderStart(path, text)) return E_FAIL;
    CubeHeader h;
    size_t at = 0;
    // The width, height and depth lines are required; offset and length may be missing.
    if (!Match(text, at, "(") || !Item(text, at, "(MLX::WIDTH", h.width) ||
        !Item(text, at, "(MLX::HEIGHT", h.height) || !Item(text, at, "(MLX::DEPTH", h.depth))
        return E_FAIL;
    Item(text, at, "(MLX::OFFSET", h.offset);
    Item(text, at, "(MLX::DATA-LENGTH", h.length);
    // Each size must fit the matrix's 32-bit sizes (a larger one would wrap
    // the pixel count below).
    constexpr long kMaxSize = 0x7FFFFFFF;
    if (h.width <= 0 || h.height <= 0 || h.depth <= 0 || h.width > kMaxSize || h.height > kMaxSize ||
        h.depth > kMaxSize || h.offset < 0 || (h.length != 1 && h.length != 2 && h.length != 4))
        return E_FAIL;
    // Counted step by step so that no product wraps.
    constexpr uint64_t kMostValues = 1ull << 31;
    const uint64_t pixels = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height);
    if (pixels > kMostValues || pixels * static_cast<uint64_t>(h.depth) > kMostValues)
        return E_FAIL;
    const uint64_t values = pixels * static_cast<uint64_t>(h.depth);
    const uint64_t cubeBytes = values * static_cast<uint64_t>(h.length);
    // Only the cube is read, from the offset on. It must lie in the data
    // file (a shorter file would leave zeros: here it is refused, as a
    // damaged cube).
    const std::filesystem::path raw = DataFileOf(path);
    std::error_code error;
    const uint64_t rawSize =
        std::filesystem::is_regular_file(raw, error) ? std::filesystem::file_size(raw, error) : 0;
    if (error || static_cast<uint64_t>(h.offset) > rawSize ||
        cubeBytes > rawSize - static_cast<uint64_t>(h.offset))
        return E_FAIL;
    std::vector<uint8_t> data;
    std::FILE* file = std::fopen(raw.c_str(), "rb");
    if (!file) return E_FAIL;
    bool read = ::fseeko(file, static_cast<off_t>(h.offset), SEEK_SET) == 0;
    if (read) {
        // A cube larger than the memory there is cannot be read.
        try {
            data.resize(static_cast<size_t>(cubeBytes));
        } catch (const std::bad_alloc&) {
            read = false;
        }
        read = read && std::fread(data.data(), 1, data.size(), file) == data.size();
    }
    std::fclose(file);
    if (!read) return E_FAIL;

    HRESULT status = S_OK;
    IZMBDataMatrix* m = ZMBCreateMatrix(m_pRoot, "SpIm", path, this, &status);
    if (!m) return status;
    const int32_t sizes[] = {static_cast<int32_t>(h.height), static_cast<int32_t>(h.width),
                             static_cast<int32_t>(h.depth)};
    if (FAILED(m->Allocate(3, sizes, ZMB_FLOAT, -1))) return E_FAIL;
    // Values of one or two bytes are unsigned integers, four-byte values floats.
    const int32_t type = h.length == 1 ? ZMB_UINT8 : h.length == 2 ? ZMB_UINT16 : ZMB_FLOAT;
    std::vector<uint8_t> spectrum(static_cast<size_t>(h.depth * h.length));
    for (uint64_t p = 0; p < pixels; ++p) {
        for (long c = 0; c < h.depth; ++c)
            std::memcpy(&spectrum[static_cast<size_t>(c * h.length)],
                        &data[static_cast<size_t>(h.length * (c * pixels + p))],
                        static_cast<size_t>(h.length));
        m->SetRow(static_cast<uint32_t>(p), spectrum.data(), static_cast<uint32_t>(h.depth), 0, type);
    }
    m->SetAxis(0, nullptr, 0, nullptr, "Y", nullptr, 0, 8);
    m->SetAxis(1, nullptr, 0, nullptr, "X", nullptr, 0, 8);
    m->SetAxis(2, nullptr, 0, nullptr, "Spectr", nullptr, 0, 8);
    m_Objects.assign(1, m);
    HandOut(objects, count);
    return S_OK;
}
