// The text reader and the "LoadSave" service. The reader builds the whole
// data apart and creates the data node only when the text was good.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <vector>

#include "modules/common/basic/VQApplicator/data_manager.h"
#include "modules/common/basic/VQApplicator/number_text.h"
#include "modules/common/basic/VQApplicator/text_files.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/log.h"
#include "platform/os/save_status.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"

namespace {

// Leading tabs name the coordinate axes 2.. of a map: the values axis and the
// spectral axis leave VQ_MAX_AXES - 2 of them.
constexpr int32_t kMaxHeaderTabs = VQ_MAX_AXES - 2;
constexpr size_t kMaxTokenChars = 79;

bool IsSeparator(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ':' || c == ';' || c == ' ' || c == ',';
}

// Every "NaN", in any letter case, leaves the text; compacted in place.
void RemoveNaN(std::string& text) {
    auto isN = [](char c) { return (c | 0x20) == 'n'; };
    size_t out = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        if (isN(text[i]) && i + 2 < n && (text[i + 1] | 0x20) == 'a' && isN(text[i + 2])) {
            i += 2;
            continue;
        }
        text[out++] = text[i];
    }
    text.resize(out);
}

// A text table holds printable characters, tabs and line ends only (bytes
// past 0x7F are a code page's letters, as in a unit's name); any other
// control byte marks a binary file, whose digits are no table.
bool IsTableText(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F;
    });
}

struct Token {
    float value;
    bool endsLine;
    bool number;  // the whole token reads as a number (an empty one does not)
};

// Splits the text into tokens; a line end directly after another (an empty
// line) yields no token.
class Scanner {
public:
    Scanner(const std::string& text, size_t start) : m_Text(text), m_nPos(start) {}
    bool Next(Token& token) {
        const size_t n = m_Text.size();
        while (m_nPos < n) {
            while (m_nPos < n && m_Text[m_nPos] == ' ') ++m_nPos;
            if (m_nPos >= n) return false;
            const char c = m_Text[m_nPos];
            if ((c == '\r' || c == '\n') && m_bLineStart) {
                SkipLineEnd();
                continue;
            }
            const size_t begin = m_nPos;
            while (m_nPos < n && !IsSeparator(m_Text[m_nPos])) ++m_nPos;
            const size_t length = std::min(m_nPos - begin, kMaxTokenChars);
            size_t used = 0;
            token.value = static_cast<float>(ParseNumber(m_Text.data() + begin, length, &used));
            token.number = used > 0 && used == m_nPos - begin;
            token.endsLine = m_nPos >= n;
            if (m_nPos < n) {
                const char sep = m_Text[m_nPos];
                if (sep == '\r' || sep == '\n') {
                    SkipLineEnd();
                    token.endsLine = true;
                } else {
                    ++m_nPos;
                }
            }
            m_bLineStart = token.endsLine;
            return true;
        }
        return false;
    }

private:
    void SkipLineEnd() {
        const char c = m_Text[m_nPos++];
        if (c == '\r' && m_nPos < m_Text.size() && m_Text[m_nPos] == '\n') ++m_nPos;
    }
    const std::string& m_Text;
    size_t m_nPos;
    bool m_bLineStart = true;
};

struct CoordinateAxis {
    std::vector<float> values;
    bool closed = false;
    void Offer(float v) {
        if (closed) return;
        const size_t n = values.size();
        if (n >= 2) {
            const double last = values[n - 1] - values[n - 2];
            if (last * (static_cast<double>(v) - values[n - 1]) < 0) {
                closed = true;
                return;
            }
        }
        if (n == 0 || v != values[n - 1]) values.push_back(v);
    }
};

std::vector<float> Ramp(int32_t n) {
    std::vector<float> r(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) r[i] = static_cast<float>(i + 1);
    return r;
}

bool StoreFloats(const CVQVar& node, const std::vector<float>& values) {
    void* block = nullptr;
    node.Call(VQ_FLOAT, &block, static_cast<int32_t>(values.size()), VQT_NEW_BLOCK);
    if (!block) return values.empty();
    std::copy(values.begin(), values.end(), static_cast<float*>(block));
    node.Release(block, VQT_NEW_BLOCK);
    return true;
}

}  // namespace

int32_t ReadDataText(std::string& text, bool spectral, bool show, bool commaDecimal, bool csv,
                     int32_t* newID, CVQStatus* ctx) {
    if (newID) *newID = 0;
    if (text.empty()) return E_FAIL;
    size_t start = 0;
    while (start < text.size() && text[start] == '#') {
        const size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            start = text.size();
            break;
        }
        start = lf + 1;
        if (start < text.size() && text[start] == '\r') ++start;
    }
    text.erase(0, start);
    if (!text.empty() && text.back() == '\0') text.pop_back();
    if (!IsTableText(text)) return E_FAIL;
    RemoveNaN(text);
    size_t lastDigit = std::string::npos;
    for (size_t i = text.size(); i-- > 0;)
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            lastDigit = i;
            break;
        }
    text.resize(lastDigit == std::string::npos ? 0 : lastDigit + 1);

    // Counted before a decimal comma becomes a point.
    const char headerCell = csv ? ',' : '\t';
    int32_t k = 0;
    while (k < static_cast<int32_t>(text.size()) && text[static_cast<size_t>(k)] == headerCell) {
        if (++k > kMaxHeaderTabs) return E_FAIL;
    }
    if (commaDecimal) std::replace(text.begin(), text.end(), ',', '.');
    // Every value of a text takes two characters at least, so a matrix that
    // claims more values than the text has characters is refused before its
    // memory is taken.
    const size_t maxValues = std::min<size_t>(text.size(), std::numeric_limits<int32_t>::max());

    // First pass: the layout from the first line.
    int32_t m = 0;
    {
        Scanner first(text, static_cast<size_t>(k));
        Token token{};
        while (first.Next(token)) {
            ++m;
            if (token.endsLine) break;
        }
    }
    if (m == 0) return E_FAIL;

    enum class Layout { SpectrumX, SpectrumValues, Matrix, MatrixHeader } layout;
    if (k == 0)
        layout = m == 2 ? Layout::SpectrumX : m == 1 ? Layout::SpectrumValues : Layout::Matrix;
    else
        layout = Layout::MatrixHeader;
    const int32_t h = m;

    // Second pass: the values.
    std::vector<float> x, y;
    std::vector<CoordinateAxis> coordinates(static_cast<size_t>(k));
    int32_t lines = 0;
    bool anyNumber = false;
    {
        Scanner scan(text, static_cast<size_t>(k));
        Token token{};
        int32_t column = 0, index = 0;
        while (scan.Next(token)) {
            anyNumber = anyNumber || token.number;
            switch (layout) {
                case Layout::SpectrumX:
                    (index % 2 == 0 ? x : y).push_back(token.value);
                    ++index;
                    break;
                case Layout::SpectrumValues:
                    y.push_back(token.value);
                    break;
                case Layout::Matrix:
                    if (column < h) {
                        if (static_cast<size_t>(lines + 1) * h > maxValues) return E_FAIL;
                        const size_t at = static_cast<size_t>(lines) * h + column;
                        if (y.size() <= at) y.resize(static_cast<size_t>(lines + 1) * h, 0.0f);
                        y[at] = token.value;
                    }
                    break;
                case Layout::MatrixHeader:
                    if (lines == 0) {
                        if (column < h) x.push_back(token.value);
                    } else if (column < k) {
                        coordinates[static_cast<size_t>(k - 1 - column)].Offer(token.value);
                    } else if (column - k < h) {
                        if (static_cast<size_t>(lines) * h > maxValues) return E_FAIL;
                        const size_t at = static_cast<size_t>(lines - 1) * h + (column - k);
                        if (y.size() <= at) y.resize(static_cast<size_t>(lines) * h, 0.0f);
                        y[at] = token.value;
                    }
                    break;
            }
            ++column;
            if (token.endsLine) {
                ++lines;
                column = 0;
            }
        }
    }

    // Words with digits in them, and not one number, are no table either.
    if (!anyNumber) return E_FAIL;

    // Finishing: the axes of the new data.
    std::vector<std::vector<float>> axes;  // axes[0] intensities, axes[a] axis a
    const char* type = "Spectrum";
    switch (layout) {
        case Layout::SpectrumX: {
            const size_t n = std::min(x.size(), y.size());
            x.resize(n);
            y.resize(n);
            axes = {y, x};
            break;
        }
        case Layout::SpectrumValues:
            axes = {y, Ramp(static_cast<int32_t>(y.size()))};
            break;
        case Layout::Matrix:
            y.resize(static_cast<size_t>(lines) * h, 0.0f);
            axes = {y, Ramp(h), Ramp(lines)};
            type = spectral ? "SpIm" : "Image";
            break;
        case Layout::MatrixHeader: {
            size_t rows = 1;
            axes.push_back({});
            axes.push_back(x);
            // Leading column c holds axis k + 1 - c, so coordinates[j] is axis j + 2.
            for (const CoordinateAxis& axis : coordinates) {
                // checked one factor at a time, so the product cannot wrap
                if (axis.values.empty() || rows > maxValues / axis.values.size()) return E_FAIL;
                rows *= axis.values.size();
                axes.push_back(axis.values);
            }
            if (!x.empty() && rows > maxValues / x.size()) return E_FAIL;
            y.resize(rows * x.size(), 0.0f);
            axes[0] = y;
            type = spectral ? "SpIm" : "Image";
            break;
        }
    }
    if (axes[0].empty()) return E_FAIL;

    IVQRoot* root = ApplicatorRoot();
    if (!root) return E_FAIL;
    CVQVar path;
    int32_t id = 0;
    root->DataOperation(VQD_NEW_ID, 0, ctx, &path, &id, 0, nullptr, nullptr, nullptr);
    if (id <= 0) return E_FAIL;
    const CVQVar data = DataNode(ctx, id);
    if (newID) *newID = id;
    bool stored = true;
    for (size_t a = 0; a < axes.size(); ++a)
        stored = StoreFloats(data["Matrix"]["Axis"][static_cast<int32_t>(a)]["Values"], axes[a]) &&
                 stored;
    data["Type"] = type;

    const int32_t axisCount = static_cast<int32_t>(axes.size()) - 1;
    int32_t next = 1;
    const CVQVar info = CurrentRoot(ctx)["Info"];
    if (spectral || layout == Layout::SpectrumX || layout == Layout::SpectrumValues) {
        const CVQVar axis1 = data["Matrix"]["Axis"][1];
        axis1["Type"] = "Spectr";
        const std::string unit =
            info["NameUnits"][static_cast<int32_t>(info["IndexUnit"])].GetString().c_str();
        axis1["Unit"] = unit.c_str();
        next = 2;
    }
    static const char* const kSpatial[] = {"X", "Y", "Z"};
    char letter[2] = {'A', 0};
    for (int32_t a = next; a <= axisCount; ++a) {
        const CVQVar axis = data["Matrix"]["Axis"][a];
        if (a - next < 3) {
            axis["Type"] = kSpatial[a - next];
            axis["Unit"] = "\xB5m";
        } else {
            axis["Type"] = letter;
            ++letter[0];
        }
    }
    if (!stored) {
        // a reader never leaves half a data behind
        data.Remove(1);
        if (newID) *newID = 0;
        return E_FAIL;
    }
    if (show)
        root->DataOperation(VQD_SHOW_ACTIVE, id, ctx, nullptr, nullptr, 0, nullptr, nullptr,
                            nullptr);
    return 0;
}

namespace {

bool EndsWithCsv(const std::u16string& name) {
    if (name.size() < 4) return false;
    std::u16string ext = name.substr(name.size() - 4);
    for (char16_t& c : ext)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return ext == u".csv";
}

int32_t SaveText(int32_t mode, int32_t dataID, const std::u16string& fileName, CVQStatus* ctx) {
    using kestrola::os::saveFailureCode;
    // By its ID: a small number would name a data by its place in "Datas".
    const CVQVar data = DataNode(ctx, VQDataKey(dataID));
    kestrola::os::AtomicFileWriter file;
    // Names keep their Windows form ('\\' separators) until here.
    if (const kestrola::os::IoStatus opened =
            file.open(kestrola::os::mapPath(fileName, kestrola::os::PathAccess::write));
        !opened)
        return saveFailureCode(opened);
    if (mode & kTextParameters) {
        std::string lines;
        for (const char* table : {"Acq", "Custom", "History"})
            WriteParameterTable(lines, data["Tables"][table], (mode & kTextDecimalComma) != 0);
        if (const kestrola::os::IoStatus written = file.write(lines); !written)
            return saveFailureCode(written);
    }
    VQTextOptions options;
    options.withAxes = (mode & kTextWithAxes) != 0;
    options.ascending = (mode & kTextAscending) != 0;
    options.decimalComma = (mode & kTextDecimalComma) != 0;
    options.csv = EndsWithCsv(fileName);
    kestrola::os::IoStatus written;
    const int32_t status =
        WriteDataText([&](const std::string& piece) { return (written = file.write(piece)).ok(); },
                      data, options, ctx);
    // The caller tells the user why the save failed: the code carries it.
    if (!written) return saveFailureCode(written);
    if (FAILED(status)) return E_FAIL;
    const HRESULT committed = saveFailureCode(file.commit());
    return SUCCEEDED(committed) ? 0 : committed;
}

// The file the user asked for is named, and why nothing opened; the log keeps it too.
void ReportNoTable(const std::u16string& fileName, CVQStatus* ctx) {
    const std::u16string text =
        u"Cannot open <" + fileName + u">: it is not a text table of numbers.";
    kestrola::os::log(kestrola::os::LogLevel::warning, "text files",
                      kestrola::os::utf16ToUtf8(text));
    if (IVQRoot* root = ApplicatorRoot())
        root->ShowMessage(text.c_str(), ctx, u"Error", MB_OK | MB_ICONERROR, 0, 0, VQB_WIDE, 0);
}

int32_t LoadText(int32_t mode, int32_t* dataID, const std::u16string& fileName, CVQStatus* ctx) {
    std::string text;
    // Names keep their Windows form until here, as for a save.
    const std::filesystem::path native = kestrola::os::mapPath(fileName, kestrola::os::PathAccess::read);
    if (!kestrola::os::readWholeFile(native, text)) return E_FAIL;
    RemoveNaN(text);
    if (text.empty() || text.back() != '\n') text += '\n';
    int32_t local = 0;
    int32_t* id = dataID ? dataID : &local;
    const int32_t status = ReadDataText(text, (mode & kTextAscending) != 0, false,
                                        (mode & kTextParameters) != 0, EndsWithCsv(fileName), id,
                                        ctx);
    if (FAILED(status) || *id <= 0) {
        ReportNoTable(fileName, ctx);
        return E_FAIL;
    }

    IVQRoot* root = ApplicatorRoot();
    const CVQVar data = DataNode(ctx, *id);
    data["Title"] = kestrola::os::utf8ToUtf16(native.stem().string()).c_str();
    data["File"] = fileName.c_str();
    const int32_t d = root->GetMatrixSize(const_cast<CVQVar*>(&data), nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    data["Type"] = d == 2 && !(mode & kTextAscending) ? "Image" : d > 1 ? "SpIm" : "Spectrum";
    root->DataOperation(VQD_MARK_SAVED, *id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    if (!(mode & kTextWithAxes))
        root->DataOperation(VQD_SHOW_ACTIVE, *id, ctx, nullptr, nullptr, 0, nullptr, nullptr,
                            nullptr);
    return 0;
}

}  // namespace

int32_t LoadSaveText(int32_t mode, int32_t* dataID, const char16_t* fileName, CVQStatus* ctx) {
    if (!fileName || !*fileName) return E_FAIL;
    const std::u16string name = fileName;
    if (mode & kTextSave) return SaveText(mode, dataID ? *dataID : 0, name, ctx);
    return LoadText(mode, dataID, name, ctx);
}
