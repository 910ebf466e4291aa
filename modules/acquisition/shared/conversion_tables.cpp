#include "conversion_tables.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>

#include "platform/os/case_compare.h"
#include "sdk/vq_codes.h"

namespace {

// As "%f" reads: blanks skipped, an optional sign, then the number.
std::optional<float> ReadNumber(std::string_view& text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) return std::nullopt;  // "--1"
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return negative ? -value : value;
}

// One of "%f,%f", "%f;%f", "%f=%f" (separator given) or "%f%f" (none).
std::optional<CVQConversionTable::Pair> ReadPair(std::string_view text, char separator) {
    const std::optional<float> x = ReadNumber(text);
    if (!x) return std::nullopt;
    if (separator) {
        if (text.empty() || text.front() != separator) return std::nullopt;
        text.remove_prefix(1);
    }
    const std::optional<float> y = ReadNumber(text);
    if (!y) return std::nullopt;
    // "nan" and "inf" read as numbers but place no point: such a line is
    // skipped like one without numbers (a NaN x has no place in the order).
    if (!std::isfinite(*x) || !std::isfinite(*y)) return std::nullopt;
    return CVQConversionTable::Pair{*x, *y};
}

// A line is read up to 63 characters; the rest of it is not looked at.
constexpr size_t kLineChars = 63;

std::optional<CVQConversionTable::Pair> ReadLine(std::string_view line) {
    line = line.substr(0, kLineChars);
    for (char separator : {',', ';', '=', '\0'})
        if (auto pair = ReadPair(line, separator)) return pair;
    return std::nullopt;
}

// A folder reached a second time (through a link back to it or above it)
// is not walked again: the walk would repeat itself down to the system's
// link limit, reading every file above the folder once per level.
void ListFolder(const std::filesystem::path& folder, const std::string& extension,
                std::vector<std::filesystem::path>& list, std::set<std::filesystem::path>& walked) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(folder, error);
    if (error || !walked.insert(real).second) return;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::directory_entry& entry = *entries;
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code kind;
        if (entry.is_directory(kind)) {
            ListFolder(entry.path(), extension, list, walked);
            continue;
        }
        const std::string ext = entry.path().extension().string();
        if (extension.empty() ||
            (!ext.empty() && kestrola::os::equalsNoCaseAscii(ext.substr(1), extension)))
            list.push_back(entry.path());
    }
}

}  // namespace

void ListFiles(const std::filesystem::path& folder, const std::string& extension,
               std::vector<std::filesystem::path>& list) {
    std::set<std::filesystem::path> walked;
    ListFolder(folder, extension, list, walked);
}

int32_t CVQConversionTable::Read(std::istream& in) {
    m_Pairs.clear();
    std::vector<Pair> pairs;
    for (std::string line; std::getline(in, line);)
        if (const auto pair = ReadLine(line)) pairs.push_back(*pair);
    if (pairs.empty()) return E_FAIL;
    if (pairs.size() == 1) {
        // One point: the straight line through the origin and that point.
        if (pairs[0].x == 0.0f || pairs[0].y == 0.0f) return E_FAIL;
        pairs.push_back({0.0f, 0.0f});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.x < b.x; });
    // Pairs of one x merge into the previous one, its y the mean of the two.
    std::vector<Pair> merged{pairs[0]};
    for (size_t i = 1; i < pairs.size(); ++i) {
        if (pairs[i].x == merged.back().x)
            merged.back().y = (merged.back().y + pairs[i].y) / 2.0f;
        else
            merged.push_back(pairs[i]);
    }
    if (merged.size() < 2) return E_FAIL;
    m_Pairs = std::move(merged);
    return S_OK;
}

float CVQConversionTable::Lookup(float x) const {
    if (m_Pairs.size() < 2) return x;
    // The segment: the highest pair below the last with x at or above it;
    // below the table the first segment extrapolates.
    size_t k = m_Pairs.size() - 2;
    while (k > 0 && m_Pairs[k].x > x) --k;
    const Pair& a = m_Pairs[k];
    const Pair& b = m_Pairs[k + 1];
    return (b.y - a.y) * (x - a.x) / (b.x - a.x) + a.y;
}

void CVQConversionTables::Load(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    ListFiles(folder, {}, files);
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.native().size() > b.native().size();
    });
    Clear();
    for (const auto& file : files) {
        std::ifstream in(file);
        if (in) Add(file.stem().string(), in);
    }
}

int32_t CVQConversionTables::Add(const std::string& name, std::istream& in) {
    CVQConversionTable table;
    if (table.Read(in) != S_OK) return E_FAIL;
    m_Tables.push_back(std::move(table));
    m_Names.push_back(name);
    return S_OK;
}
