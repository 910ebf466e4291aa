// XML import. The whole file is parsed into a list of values apart from the
// documents; only a file that was read to its end without fault becomes a
// new data. The reader loads no DTD, substitutes no entities and never goes
// to the network; a file that declares a DTD or uses entities is refused.

#include <libxml/xmlreader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "filer_state.h"
#include "load_save.h"
#include "platform/os/files.h"
#include "platform/os/log.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"
#include "xml_format.h"
#include "xml_rows.h"

namespace {

// Path components below the data root: the node path holds 12, two of them
// "Datas" and the ID.
constexpr size_t kMaxComponents = VQ_MAX_PATH - 2;
constexpr int32_t kMaxAxes = 16;
const int32_t kProbeKey = static_cast<int32_t>(GetHash("Probe"));

struct Attributes {
    int32_t format = 0;
    int32_t id = -1;
    int64_t size = 0;
    int32_t index = -1;
    bool idValid = true;
};

struct Item {
    std::vector<int32_t> path;
    int32_t format = 0;
    bool block = false;
    int32_t count = 0;  // elements of a block
    std::vector<double> numbers;
    std::string text;  // UTF-8
};

struct Row {
    int32_t index = 0;
    int64_t size = 0;  // as declared
    std::vector<double> values;
};

struct Parsed {
    std::vector<Item> items;
    bool matrix = false;
    int32_t matrixFormat = 0;
    int64_t matrixSize = 0;
    std::vector<Row> rows;
};

int32_t PerElement(int32_t format) {
    return format == VQ_RGB ? 3 : format == VQ_PIXEL ? 4 : 1;
}

// The most values a text can hold: each takes a character and all but the
// last a separator.
int64_t MostValues(const char* text) {
    return (static_cast<int64_t>(std::strlen(text)) + 1) / 2;
}

// A token's number, as strtod reads its first 31 characters. Most tokens are
// plain decimals that from_chars reads whole, several times faster; any other
// (a sign, hex, a value out of range, trailing text) goes to strtod.
// Plain decimals of up to 15 digits and 22 decimals, the writer's usual
// form, are read exactly: both the digits and the power of ten are exact
// doubles, so their quotient is the correctly rounded value strtod gives.
bool ShortDecimal(const char* p, const char* end, double* value) {
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    uint64_t digits = 0;
    int count = 0, decimals = -1;
    for (; p < end; ++p) {
        if (*p == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        const unsigned digit = static_cast<unsigned char>(*p) - '0';
        if (digit > 9 || ++count > 15) return false;
        digits = digits * 10 + digit;
        if (decimals >= 0) ++decimals;
    }
    if (count == 0 || decimals > 22) return false;
    const double magnitude = static_cast<double>(digits) / kPowersOfTen[std::max(decimals, 0)];
    *value = negative ? -magnitude : magnitude;
    return true;
}

double TokenValue(const char* begin, const char* end) {
    constexpr ptrdiff_t kMostCharacters = 31;
    double quick = 0.0;
    if (ShortDecimal(begin, end, &quick)) return quick;
    if (end - begin <= kMostCharacters) {
        double value = 0.0;
        const auto [last, error] = std::from_chars(begin, end, value);
        if (error == std::errc() && last == end) return value;
    }
    char token[kMostCharacters + 1];
    const size_t length = static_cast<size_t>(std::min(end - begin, kMostCharacters));
    std::memcpy(token, begin, length);
    token[length] = 0;
    return std::strtod(token, nullptr);
}

// Tokens split at NUL, TAB, LF, CR and space; at most 31 characters of each.
std::vector<double> Numbers(const char* text, int64_t expected) {
    std::vector<double> values;
    const char* p = text;
    while (*p && static_cast<int64_t>(values.size()) < expected) {
        while (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ') ++p;
        if (!*p) break;
        const char* end = p;
        while (*end && *end != '\t' && *end != '\n' && *end != '\r' && *end != ' ') ++end;
        values.push_back(TokenValue(p, end));
        p = end;
    }
    return values;
}

int64_t Decimal(const char* text) {
    return std::strtoll(text, nullptr, 10);
}

// An ID is "0x" and one to eight hex digits, as the writer writes it. Any
// other text is refused rather than read as far as it goes: "0x697$61E1" read
// so is 0x697, which turns a name key into a child index.
bool ParseId(const char* text, int32_t* id) {
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    const char* digits = text + 2;
    const char* end = digits + std::strlen(digits);
    if (end == digits || end - digits > 8) return false;
    uint32_t value = 0;
    const auto [last, error] = std::from_chars(digits, end, value, 16);
    if (error != std::errc() || last != end) return false;
    *id = static_cast<int32_t>(value);
    return true;
}

Attributes ReadAttributes(xmlTextReaderPtr reader) {
    Attributes a;
    while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
        const auto* name = reinterpret_cast<const char*>(xmlTextReaderConstName(reader));
        const auto* value = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader));
        if (!name || !value) continue;
        if (kestrola::os::equalsNoCase(name, "Format")) {
            a.format = static_cast<int32_t>(Decimal(value));
        } else if (kestrola::os::equalsNoCase(name, "ID")) {
            a.idValid = ParseId(value, &a.id);
        } else if (kestrola::os::equalsNoCase(name, "Size")) {
            a.size = Decimal(value);
        } else if (kestrola::os::equalsNoCase(name, "Index")) {
            a.index = static_cast<int32_t>(Decimal(value));
        }
    }
    xmlTextReaderMoveToElement(reader);
    return a;
}

class CVQXmlParse {
public:
    explicit CVQXmlParse(int64_t fileLength) : m_nLength(fileLength) {}

    bool Run(const std::string& content, Parsed* out) {
        // No network, no DTD, no entity substitution; libxml2's own depth and
        // size limits stay on (no XML_PARSE_HUGE).
        xmlTextReaderPtr reader =
            xmlReaderForMemory(content.data(), static_cast<int>(content.size()), nullptr, nullptr,
                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!reader) return false;
        bool ok = true;
        int status;
        while (ok && (status = xmlTextReaderRead(reader)) == 1) ok = Step(reader, out);
        if (ok && status != 0) ok = false;
        xmlFreeTextReader(reader);
        return ok && m_Elements.empty() && m_bRoot;
    }

private:
    // One entry per open element: whether it added a path component.
    std::vector<bool> m_Elements;
    std::vector<int32_t> m_Path;
    Attributes m_Last;
    std::string m_LastName;
    int64_t m_nLength;
    bool m_bRoot = false;
    // A matrix row opened whose text has not come: a row of zeros is written
    // with no numbers, which the reader hands over as whitespace, not text.
    bool m_bRowOpen = false;
    // A text value of blanks alone comes as whitespace, not text: it is its
    // value when it is all the element holds.
    bool m_bLastOpen = false;  // m_Last is the innermost open element
    bool m_bHadText = false;
    bool m_bBlank = false;
    std::string m_Blank;

    bool Step(xmlTextReaderPtr reader, Parsed* out) {
        switch (xmlTextReaderNodeType(reader)) {
            case XML_READER_TYPE_ELEMENT:
                return Start(reader, out);
            case XML_READER_TYPE_END_ELEMENT:
                return End(out);
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_CDATA: {
                const auto* text = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader));
                return Text(text ? text : "", out);
            }
            case XML_READER_TYPE_WHITESPACE:
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
                Blank(reader);
                return true;
            case XML_READER_TYPE_DOCUMENT_TYPE:
            case XML_READER_TYPE_ENTITY_REFERENCE:
            case XML_READER_TYPE_ENTITY:
                return false;
            default:
                return true;
        }
    }

    bool Start(xmlTextReaderPtr reader, Parsed* out) {
        const auto* name = reinterpret_cast<const char*>(xmlTextReaderConstName(reader));
        m_LastName = name ? name : "";
        const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
        m_Last = ReadAttributes(reader);
        if (!m_Last.idValid) return false;
        if (m_Elements.empty()) {
            if (m_LastName != "KRX_Data") return false;
            m_bRoot = true;
        }
        // The data root of our files carries the name key of "Datas". Another
        // ID (a file written by hand, say) is read as the data root all the
        // same, with a warning in the log.
        if (m_LastName == "KRX_Tree" && m_Elements.size() == 1 &&
            static_cast<uint32_t>(m_Last.id) != GetHash("Datas"))
            kestrola::os::logf(kestrola::os::LogLevel::warning, "XML Reader",
                               "the data root's ID is 0x%X, not that of \"Datas\"; it is read as "
                               "the data root",
                               static_cast<unsigned>(m_Last.id));
        bool pushed = false;
        if (m_LastName == "KRX") {
            if (m_Path.size() < kMaxComponents) {
                m_Path.push_back(m_Last.id);
                pushed = true;
                // A branch is made where it stands, even with nothing in it:
                // the children after it keep their positions.
                if (m_Last.format == VQ_BRANCH) {
                    Item item;
                    item.path = m_Path;
                    item.format = VQ_BRANCH;
                    out->items.push_back(std::move(item));
                }
            }
        } else if (m_LastName == "KRX_Matrix") {
            if (out->matrix || m_Last.format < 1 || m_Last.format > 6 || m_Last.size < 0)
                return false;
            out->matrix = true;
            out->matrixFormat = m_Last.format;
            out->matrixSize = m_Last.size;
        }
        m_bRowOpen = m_LastName == "KRX_Row" && !empty;
        m_bHadText = m_bBlank = false;
        m_bLastOpen = !empty;
        if (!empty) {
            m_Elements.push_back(pushed);
        } else if (pushed) {
            m_Path.pop_back();
        }
        return true;
    }

    bool End(Parsed* out) {
        if (m_Elements.empty()) return false;
        if (m_bRowOpen && !Text("", out)) return false;
        if (m_bBlank && !Text(m_Blank.c_str(), out)) return false;
        if (m_Elements.back()) m_Path.pop_back();
        m_Elements.pop_back();
        m_Last = Attributes();
        m_bLastOpen = false;
        return true;
    }

    // Whitespace of the open text element; it becomes the element's text at its
    // end unless other content came.
    void Blank(xmlTextReaderPtr reader) {
        const bool textValue = m_Last.format == VQ_TEXT || m_Last.format == VQ_WTEXT;
        if (!m_bLastOpen || m_LastName != "KRX" || !textValue || m_Last.size != 0 || m_bHadText)
            return;
        const auto* text = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader));
        m_Blank = text ? text : "";
        m_bBlank = true;
    }

    // Text belongs to the innermost element; one deeper than the path holds
    // is dropped.
    bool Text(const char* text, Parsed* out) {
        if (m_Elements.empty()) return true;
        m_bRowOpen = false;
        m_bHadText = true;
        m_bBlank = false;
        if (m_LastName == "KRX" && !m_Elements.back()) return true;
        const Attributes& a = m_Last;
        if (a.size == 0) {
            if (m_LastName != "KRX" || m_Path.empty()) return true;
            Item item;
            item.path = m_Path;
            item.format = a.format;
            switch (a.format) {
                case VQ_INT:
                case VQ_DOUBLE:
                case VQ_FLOAT:
                    item.numbers = Numbers(text, 1);
                    break;
                case VQ_PAIR:
                    item.numbers = Numbers(text, 2);
                    break;
                case VQ_TEXT:
                case VQ_WTEXT:
                    item.text = text;
                    break;
                default:
                    return true;
            }
            out->items.push_back(std::move(item));
            return true;
        }
        if (a.size < 0) return false;
        if (a.format < 1 || a.format > 6) return true;
        // Every value takes at least one character of the file (a size past
        // the file's length counts as just past it: the product could overflow).
        const int64_t values = a.size > m_nLength ? m_nLength + 1 : a.size * PerElement(a.format);
        if (a.index == -1) {
            if (m_LastName != "KRX" || m_Path.empty()) return true;
            // A block is written whole: its size must fit its own text.
            if (values > m_nLength || a.size > INT32_MAX || values > MostValues(text)) return false;
            Item item;
            item.path = m_Path;
            item.format = a.format;
            item.block = true;
            item.count = static_cast<int32_t>(a.size);
            item.numbers = Numbers(text, values);
            out->items.push_back(std::move(item));
            return true;
        }
        if (m_LastName != "KRX_Row" || !out->matrix || a.index < 0) return true;
        if (a.size > m_nLength) return false;
        out->rows.push_back({a.index, a.size, Numbers(text, a.size)});
        return true;
    }
};

CVQVar PathOf(const CVQVar& data, const std::vector<int32_t>& path) {
    CVQVar node = data;
    for (int32_t component : path) node = node[component];
    return node;
}

// A file's number as an integer: clamped to the range, NaN as 0 (a cast of
// a number out of range would be undefined).
int32_t ClampedInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The low byte of a whole number; 0 for numbers beyond any integer.
uint8_t LowByte(double v) {
    if (!(std::fabs(v) < 9.2e18)) return 0;
    return static_cast<uint8_t>(static_cast<int64_t>(v) & 0xFF);
}

template <typename T>
T Converted(double v) {
    if constexpr (std::is_same_v<T, int32_t>)
        return ClampedInt(v);
    else
        return static_cast<T>(v);
}

template <typename T>
void Fill(void* block, const std::vector<double>& numbers) {
    auto* target = static_cast<T*>(block);
    for (size_t i = 0; i < numbers.size(); ++i) target[i] = Converted<T>(numbers[i]);
}

void FillBytes(void* block, const std::vector<double>& numbers) {
    auto* target = static_cast<uint8_t*>(block);
    for (size_t i = 0; i < numbers.size(); ++i) target[i] = LowByte(numbers[i]);
}

bool Apply(const Item& item, const CVQVar& data) {
    const CVQVar node = PathOf(data, item.path);
    if (item.block) {
        void* block = nullptr;
        const int32_t n = node.Call(item.format, &block, item.count, VQT_NEW_BLOCK);
        if (!block || n != item.count) {
            if (block) node.Release(block, VQT_NEW_BLOCK);
            return false;
        }
        switch (item.format) {
            case VQ_INT:
                Fill<int32_t>(block, item.numbers);
                break;
            case VQ_DOUBLE:
                Fill<double>(block, item.numbers);
                break;
            case VQ_FLOAT:
                Fill<float>(block, item.numbers);
                break;
            default:
                FillBytes(block, item.numbers);
                break;
        }
        node.Release(block, VQT_NEW_BLOCK);
        return true;
    }
    const auto number = [&](size_t i) { return i < item.numbers.size() ? item.numbers[i] : 0.0; };
    switch (item.format) {
        case VQ_INT:
            node = ClampedInt(number(0));
            break;
        case VQ_DOUBLE:
            node = number(0);
            break;
        case VQ_FLOAT:
            node = static_cast<double>(static_cast<float>(number(0)));
            break;
        case VQ_PAIR:
            node.SetPoint({static_cast<float>(number(0)), static_cast<float>(number(1))});
            break;
        case VQ_TEXT:
            node = kestrola::os::utf8ToCp1252(item.text).c_str();
            break;
        case VQ_WTEXT:
            node = kestrola::os::utf8ToUtf16(item.text).c_str();
            break;
        case VQ_BRANCH:
            // A child made and taken away again leaves an empty branch; a node
            // of another kind stays as it is.
            if (!node.Exists() || (node.GetKind() & VQ_KIND_MASK) == VQ_EMPTY) {
                node[kProbeKey] = 0;
                node[kProbeKey].Remove(1);
            }
            break;
        default:
            break;
    }
    return true;
}

// The rows read into the values block, each element in the block's own kind
// (integers saturated, bytes their low byte, as every number list is read).
template <typename T>
bool FillRows(const Parsed& parsed, const CVQVar& data, const CVQVar& values, int32_t length) {
    constexpr int32_t kind = std::is_same_v<T, float>     ? VQ_FLOAT
                             : std::is_same_v<T, double>  ? VQ_DOUBLE
                             : std::is_same_v<T, int32_t> ? VQ_INT
                                                          : VQ_GRAY;
    void* block = nullptr;
    const int32_t n = values.Call(kind, &block, 0, VQT_EDIT_BLOCK);
    if (!block) return false;
    auto* rows = static_cast<T*>(block);
    const CVQRowMap map(data, n / length);
    for (const Row& row : parsed.rows) {
        if (row.index >= map.Rows()) continue;
        const int32_t stored = map.StoredRow(row.index);
        if (stored < 0) continue;
        T* target = rows + static_cast<int64_t>(stored) * length;
        for (size_t j = 0; j < row.values.size() && j < static_cast<size_t>(length); ++j) {
            if constexpr (std::is_same_v<T, uint8_t>)
                target[j] = LowByte(row.values[j]);
            else
                target[j] = Converted<T>(row.values[j]);
        }
    }
    values.Release(block, VQT_EDIT_BLOCK);
    return true;
}

// Float rows go into the values block line by line through the paged line
// access, so a large map's tail stays in its page file as it is written.
bool FillPagedRows(const Parsed& parsed, const CVQVar& data, const CVQVar& values,
                   int32_t length) {
    void* block = nullptr;
    const int32_t n = values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED);
    if (!block) return false;
    int32_t points = length;
    // The access releases the block when it goes.
    CVQMatrixAccess lines(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT,
                          &points);
    const int32_t stored = n / length;
    const CVQRowMap map(data, stored);
    for (const Row& row : parsed.rows) {
        if (row.index >= map.Rows()) continue;
        const int32_t at = map.StoredRow(row.index);
        if (at < 0) continue;
        int32_t total = stored;
        float* target = lines.GetLine(at, nullptr, nullptr, length, &total, nullptr, nullptr);
        if (!target) return false;
        for (size_t j = 0; j < row.values.size() && j < static_cast<size_t>(length); ++j)
            target[j] = static_cast<float>(row.values[j]);
    }
    return true;
}

// Colour pixels are written a plane per line, as the line access reads them:
// line s of a block of R rows is colour plane s / R of row s % R (the byte of
// that plane in each element). The row map counts these lines.
bool FillColourRows(const Parsed& parsed, const CVQVar& data, const CVQVar& values,
                    int32_t length) {
    const int32_t kind = values.GetKind() & VQ_KIND_MASK;
    const int32_t planes = PerElement(kind);
    void* block = nullptr;
    const int32_t n = values.Call(kind, &block, 0, VQT_EDIT_BLOCK);
    if (!block) return false;
    auto* bytes = static_cast<uint8_t*>(block);
    const int32_t rows = n / length;
    const CVQRowMap map(data, rows * planes);
    for (const Row& row : parsed.rows) {
        if (row.index >= map.Rows()) continue;
        const int32_t stored = map.StoredRow(row.index);
        if (stored < 0) continue;
        const int64_t plane = stored / rows, line = stored % rows;
        for (size_t j = 0; j < row.values.size() && j < static_cast<size_t>(length); ++j)
            bytes[plane + planes * (line * length + static_cast<int64_t>(j))] =
                LowByte(row.values[j]);
    }
    values.Release(block, VQT_EDIT_BLOCK);
    return true;
}

bool ApplyMatrix(const Parsed& parsed, const CVQVar& data) {
    // A data without values is no data file: no matrix, or one of size 0
    // (its Size missing, say), is refused, as a written data always has one.
    if (!parsed.matrix || parsed.matrixSize == 0) return false;
    const CVQVar axis1 = data["Matrix"]["Axis"][1]["Values"];
    // The spectral axis is floats: the rows are as long as it, and the writer
    // writes rows only along a float axis.
    if ((axis1.GetKind() & VQ_KIND_MASK) != VQ_FLOAT) return false;
    float* columns = nullptr;
    const int32_t length = axis1.Call(VQ_FLOAT, &columns, 0, VQT_GET_BLOCK);
    if (columns) axis1.Release(columns, VQT_GET_BLOCK);
    if (!columns || length <= 0) return false;
    // Before anything is allocated the size must agree with the data's own
    // axes: whole rows of the spectral axis's length, no more rows than the
    // map axes have positions (or than the file holds rows, for data without
    // map axes); every row written as long as the spectral axis.
    if (parsed.matrixSize % length != 0 || parsed.matrixSize > INT32_MAX) return false;
    const int64_t rowsDeclared = parsed.matrixSize / length;
    int64_t positions = 1;
    for (int32_t k = 2; k < kMaxAxes && positions <= INT32_MAX; ++k) {
        const CVQVar axis = data["Matrix"]["Axis"][k]["Values"];
        if (!axis.Exists()) break;
        positions *= std::max<int32_t>(1, axis.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE));
    }
    for (const Row& row : parsed.rows)
        if (row.size != length) return false;
    // Rows count once however often the file lists them (the writer writes each
    // once), and only those inside the matrix: a row past its end is never read.
    std::vector<int32_t> indexes;
    indexes.reserve(parsed.rows.size());
    for (const Row& row : parsed.rows)
        if (row.index < rowsDeclared) indexes.push_back(row.index);
    std::sort(indexes.begin(), indexes.end());
    const auto rowsWritten = static_cast<int64_t>(
        std::unique(indexes.begin(), indexes.end()) - indexes.begin());
    if (rowsDeclared > std::max(positions, rowsWritten)) return false;
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    void* block = nullptr;
    const auto size = static_cast<int32_t>(parsed.matrixSize);
    // Floats are allocated as a data file's matrix is: a large one is paged.
    const int32_t allocation = parsed.matrixFormat == VQ_FLOAT ? VQT_NEW_BLOCK_PAGED : VQT_NEW_BLOCK;
    if (values.Call(parsed.matrixFormat, &block, size, allocation) != size || !block) {
        if (block) values.Release(block, allocation);
        return false;
    }
    values.Release(block, allocation);
    switch (parsed.matrixFormat) {
        case VQ_FLOAT:
            return FillPagedRows(parsed, data, values, length);
        case VQ_DOUBLE:
            return FillRows<double>(parsed, data, values, length);
        case VQ_INT:
            return FillRows<int32_t>(parsed, data, values, length);
        case VQ_GRAY:
            return FillRows<uint8_t>(parsed, data, values, length);
        case VQ_RGB:
        case VQ_PIXEL:
            return FillColourRows(parsed, data, values, length);
        default:
            return true;
    }
}

}  // namespace

int32_t XmlImport(int32_t mode, int32_t* dataID, const char16_t* fileName, CVQStatus* ctx) {
    IVQRoot* root = Filer().Root();
    *dataID = -1;
    // The report names the file and the reason, also in the log.
    const auto fail = [&](const char* why) {
        const std::string text = "Cannot open XML file <" +
                                 kestrola::os::utf16ToUtf8(fileName ? fileName : u"") +
                                 ">: " + why + ".";
        kestrola::os::log(kestrola::os::LogLevel::warning, "XML Reader", text);
        root->ReportError("XML Reader", 0, text.c_str(), 0, 0, ctx, 0);
        // An open the user sees says why it failed, as every other open does.
        if (!(mode & VQLS_HIDDEN)) {
            const std::u16string shown = kestrola::os::utf8ToUtf16(text);
            root->ShowMessage(shown.c_str(), ctx, u"Error", MB_OK | MB_ICONERROR, 0, 0, VQB_WIDE,
                              0);
        }
        return E_FAIL;
    };
    std::string content;
    if (!kestrola::os::readWholeFile(kestrola::os::utf16ToUtf8(fileName ? fileName : u""), content)
             .ok())
        return fail("the file cannot be read");
    if (content.size() > static_cast<size_t>(INT32_MAX)) return fail("the file is too large");
    Parsed parsed;
    const int64_t length = static_cast<int64_t>(content.size());
    if (!CVQXmlParse(length).Run(content, &parsed))
        return fail("it is no well-formed data file in XML");
    if (parsed.items.empty()) return fail("it holds no data");

    int32_t id = -1;
    if (FAILED(
            root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr)) ||
        id < VQ_FIRST_DATA_ID)
        return fail("no new data could be made");
    const CVQVar data = (*ctx->m_pCurrVars)["Datas"][id];
    bool ok = true;
    for (const Item& item : parsed.items) ok = ok && Apply(item, data);
    ok = ok && ApplyMatrix(parsed, data);
    CVQVar path = data;
    int32_t lengths[VQ_MAX_AXES] = {};
    // A spectrum of one point has no axis longer than 1 (the size is then 0):
    // it is data all the same.
    ok = ok && data.GetSize() > 0 &&
         root->GetMatrixSize(&path, nullptr, lengths, nullptr, nullptr, nullptr) >= 0 &&
         lengths[0] >= 1;
    if (!ok) {
        data.Remove(1);
        return fail("its values do not fit its axes");
    }
    data["Title"] = TitleOf(fileName).c_str();
    data["File"] = fileName;
    if ((mode & VQLS_HIDDEN) == 0)
        root->DataOperation(VQD_SHOW, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    // Just read, the data is what its file holds: closing it asks nothing.
    root->DataOperation(VQD_MARK_SAVED, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    *dataID = id;
    return S_OK;
}
