/*
 * Turns lines of numbers into a spectrum or a map, and writes a matrix as tab-separated text. In
 * ReadText the first line alone decides the layout; each later line passes through ReadLine and
 * Numbers and becomes a row, while the matrix grows in steps. WriteText prints rows until GetRow
 * fails and adds axis values when bit 0 of m_nMode is set. The Load and Save shared by the
 * text-stream filters open the file, call these two methods and pass on the result.
 */
#include "formats/ZMBOrvelleFile/text_filter.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRowsPerStep = 64;

// One line without its end, however long: the filter reads back whatever it
// writes, and a map's row of many points is one line. False at the end of
// the file.
bool ReadLine(std::FILE* file, std::string& line) {
    char* text = nullptr;
    size_t capacity = 0;
    const ssize_t length = ::getline(&text, &capacity, file);
    if (length >= 0) line.assign(text, static_cast<size_t>(length));
    // getline may allocate even when it fails, so the buffer is freed before the result is looked
    // at.
    std::free(text);
    if (length < 0) return false;
    const size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos) line.resize(end);
    return true;
}

// The numbers of a line, left to right, separators (tab, semicolon, colon,
// comma) read as spaces and text that is no number skipped to the next space.
std::vector<float> Numbers(std::string line) {
    // A comma separates, so "1,5" gives the two numbers 1 and 5. Zero bytes become spaces too,
    // because the scan over c_str() below would otherwise end at the first one.
    for (char& c : line)
        if (c == '\t' || c == ';' || c == ':' || c == ',' || c == '\0') c = ' ';
    std::vector<float> numbers;
    const char* p = line.c_str();
    while (*p) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        // "12abc 3" gives 12 and 3: strtod stops at the letter, the next try there finds no
        // number, and the rest of the word is skipped.
        if (end != p) {
            numbers.push_back(static_cast<float>(v));
            p = end;
        } else {
            while (*p && *p != ' ') ++p;
        }
    }
    return numbers;
}

}  // namespace

CZMBTextFilter::CZMBTextFilter(IZMBRoot* root) : CZMBTextStreamFilter(root) {
    // The host gets the address of m_nMode, so the property and the option box work on the same
    // field that WriteText reads.
    if (m_pRoot) m_pRoot->AddProperty(this, "Mode", &m_nMode, 3, 1);
}

HRESULT CZMBTextFilter::GetStrings(const char** openFilter, const char** saveFilter,
                                   const char** extension, IZMBObject**, int32_t count, int32_t,
                                   int32_t) {
    if (openFilter) *openFilter = "Text (*.txt)|*.txt";
    if (saveFilter && count == 1) *saveFilter = "Text (*.txt)|*.txt";
    if (extension) *extension = ".txt";
    return S_OK;
}

HRESULT CZMBTextFilter::ReadText(std::FILE* file, const char* path, int32_t*) {
    std::string line;
    if (!ReadLine(file, line)) return E_FAIL;  // an empty file holds nothing
    const bool tabbed = !line.empty() && line[0] == '\t';
    const std::vector<float> header = Numbers(line);
    const int32_t n = static_cast<int32_t>(header.size());
    enum class Layout { xTable, xy, column, rows } layout;
    // A leading tab makes the line the header of a table whose rows start with X. Without one,
    // "400 12" means X and value pairs, three or more numbers mean map rows without X, and a
    // single number or plain text means one value per line.
    if (tabbed) layout = Layout::xTable;
    else if (n == 2) layout = Layout::xy;
    else if (n < 2) layout = Layout::column;
    else layout = Layout::rows;
    const bool map = (layout == Layout::xTable && n >= 2) || layout == Layout::rows;
    const bool withX = layout == Layout::xTable || layout == Layout::xy;
    const int32_t columns = map ? n : 1;

    HRESULT status = S_OK;
    IZMBDataMatrix* m = ZMBCreateMatrix(m_pRoot, map ? "Map" : "Spectrum", path, this, &status);
    if (!m) return FAILED(status) ? status : E_FAIL;
    const int32_t sizes[2] = {kRowsPerStep, columns};
    if (FAILED(m->Allocate(map ? 2 : 1, sizes, ZMB_FLOAT, -1))) return E_FAIL;
    int32_t allocated = kRowsPerStep, rows = 0;
    std::vector<float> xs;

    // Row r from numbers (the first is X when the layout has X values).
    const auto store = [&](const std::vector<float>& numbers) -> bool {
        if (numbers.empty()) return true;  // a line without numbers adds no row
        // The room is checked before it is needed. With 1000000 columns the matrix may grow to
        // 2112 rows (2112000000 values), while the step to 2176 rows would pass INT32_MAX and
        // fails the load.
        if (rows == allocated) {
            // Every value keeps a 32-bit index.
            if ((int64_t{allocated} + kRowsPerStep) * columns > INT32_MAX) return false;
            if (FAILED(m->Grow(kRowsPerStep))) return false;
            allocated += kRowsPerStep;
        }
        size_t next = 0;
        if (withX) xs.push_back(numbers[next++]);
        for (int32_t c = 0; c < columns; ++c) {
            // A short line is filled up with zeros and surplus numbers are ignored, so each row
            // has exactly columns values.
            const float v = next < numbers.size() ? numbers[next++] : 0.0f;
            m->SetValue(static_cast<uint32_t>(rows) * static_cast<uint32_t>(columns) + static_cast<uint32_t>(c), &v,
                        ZMB_FLOAT);
        }
        ++rows;
        return true;
    };
    // Except in a table with an X header, the first line is data as well and becomes row 0.
    if (layout != Layout::xTable && !store(header)) return E_FAIL;
    while (ReadLine(file, line))
        if (!store(Numbers(line))) return E_FAIL;
    if (rows == 0) return E_FAIL;
    // Room was taken 64 rows at a time, so the matrix is compacted once the last row is in. xs has
    // one entry for each stored row.
    m->Compact();
    if (!xs.empty()) m->SetAxis(0, xs.data(), static_cast<int32_t>(xs.size()), nullptr, nullptr, nullptr, 0, 8);
    // The header of a table with X values is axis 1's, also when it holds
    // one number and the table is a spectrum.
    if (layout == Layout::xTable && n > 0)
        m->SetAxis(1, header.data(), n, nullptr, nullptr, nullptr, 0, 8);
    m_Objects.assign(1, m);
    return S_OK;
}

HRESULT CZMBTextFilter::WriteText(std::FILE* file, IZMBObject* object) {
    auto* m = static_cast<IZMBDataMatrix*>(object);
    int32_t n = 0;
    const int32_t* sizes = nullptr;
    if (!m || FAILED(m->GetShape(&n, &sizes, nullptr, nullptr, nullptr)) || n < 1) return E_FAIL;
    const bool axes = m_nMode & 1;
    if (n > 1 && axes) {
        // One tab for each leading dimension puts the header above the values, as each row starts
        // with that many coordinates. For a map this is the single leading tab by which ReadText
        // knows a table with X values.
        for (int32_t d = 0; d < n - 1; ++d) std::fputc('\t', file);
        for (int32_t i = 0; i < sizes[n - 1]; ++i) {
            float v = static_cast<float>(i);
            m->GetAxisValue(n - 1, i, &v, 0, 8);
            std::fprintf(file, i ? "\t%.8g" : "%.8g", v);
        }
        std::fputc('\n', file);
    }
    void* data = nullptr;
    int32_t count = 0;
    // The number of rows is not computed; the first row that GetRow refuses ends the loop.
    for (uint32_t row = 0; SUCCEEDED(m->GetRow(row, &data, &count, ZMB_FLOAT)); ++row) {
        const auto* values = static_cast<const float*>(data);
        if (n == 1) {
            for (int32_t i = 0; i < count; ++i) {
                if (axes) {
                    float x = 0;
                    if (FAILED(m->GetAxisValue(0, i, &x, 0, 8))) std::fprintf(file, "%i\t", i);
                    else std::fprintf(file, "%.8g\t", x);
                    // Up to fifteen further axis values of the point follow in columns of their
                    // own, ending at the first index that is refused.
                    for (int32_t a = 1; a < 16 && SUCCEEDED(m->GetAxisValue(0, i, &x, a, 8)); ++a)
                        std::fprintf(file, "%.8g\t", x);
                }
                std::fprintf(file, "%.8g\n", values[i]);
            }
            continue;
        }
        if (axes) {
            // The row number split by the leading dimensions, outermost first.
            std::vector<int32_t> at(static_cast<size_t>(n - 1));
            // With sizes {2, 3, 5}, row 4 gives 4 % 3 = 1 for dimension 1, leaves 4 / 3 = 1, and
            // gives 1 % 2 = 1 for dimension 0. A size of 0 counts as 1 to keep the division
            // defined.
            uint32_t rest = row;
            for (int32_t d = n - 2; d >= 0; --d) {
                const uint32_t size = static_cast<uint32_t>(sizes[d] > 0 ? sizes[d] : 1);
                at[static_cast<size_t>(d)] = static_cast<int32_t>(rest % size);
                rest /= size;
            }
            for (int32_t d = 0; d < n - 1; ++d) {
                float v = static_cast<float>(at[static_cast<size_t>(d)]);
                m->GetAxisValue(d, at[static_cast<size_t>(d)], &v, 0, 8);
                std::fprintf(file, "%g\t", v);
            }
        }
        for (int32_t i = 0; i < count; ++i) std::fprintf(file, i ? "\t%g" : "%g", values[i]);
        std::fputc('\n', file);
    }
    return S_OK;
}

HRESULT CZMBTextFilter::ShowOptions(intptr_t parent, int32_t, int32_t) {
    const ZMBOptionBox boxes[] = {{5001, "Save axes", 7, 7, 63, 10, &m_nMode, 0x1}};
    if (m_pRoot) m_pRoot->ShowOptionPanel(this, parent, boxes, 1);
    return S_OK;
}
