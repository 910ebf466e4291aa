// The text writer: spectra, matrices with their axes, or values only.

#include <algorithm>
#include <vector>

#include "modules/common/basic/VQApplicator/data_manager.h"
#include "modules/common/basic/VQApplicator/number_text.h"
#include "modules/common/basic/VQApplicator/text_files.h"
#include "platform/os/text.h"
#include "sdk/vq_block.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

namespace {

// Threshold for handing text to the sink. It is tested after a whole row, so a piece can be longer
// than this by up to one row.
constexpr size_t kFlushSize = 1 << 20;

// Double intensities of "DoubleData" when newer than the float values; a stale
// copy is removed.
std::vector<double> DoublesOf(const CVQVar& data) {
    // An empty result tells the caller to use the float values; that covers a copy that is absent,
    // stale, of equal stamp or of another kind.
    const CVQVar doubles = data["DoubleData"];
    std::vector<double> out;
    if (!doubles.Exists()) return out;
    const int32_t own = doubles.GetStamp();
    const int32_t values = data["Matrix"]["Axis"][0]["Values"].GetStamp();
    // Stamps are compared by signed difference so a wrapped counter is harmless.
    const int32_t age =
        static_cast<int32_t>(static_cast<uint32_t>(own) - static_cast<uint32_t>(values));
    // With stamps 5 for the copy and 7 for the values the age is -2, so the copy goes. Across a
    // wrap, 1 against 0xFFFFFFFF gives 2, which still counts as newer. Equal stamps leave the copy
    // in place but unused.
    if (age < 0) {
        doubles.Remove(1);
        return out;
    }
    if (age == 0) return out;
    void* block = nullptr;
    const int32_t count = doubles.Call(VQ_DOUBLE, &block, 0, VQT_GET_BLOCK);
    // The block is read as doubles only if the node really holds that kind. It is released below
    // in either case.
    if (block && count > 0 && (doubles.GetKind() & VQ_KIND_MASK) == VQ_DOUBLE) {
        const double* d = static_cast<const double*>(block);
        out.assign(d, d + count);
    }
    if (block) doubles.Release(block, VQT_GET_BLOCK);
    return out;
}

// Gathers cells in memory and passes them to the sink in large pieces. Each cell brings its own
// separator or line end, so callers only say which value is the last of its line.
class Writer {
public:
    Writer(const VQTextSink& sink, const VQTextOptions& options, bool nanHeader)
        : m_Sink(sink), m_bComma(options.decimalComma) {
        m_cSep = options.csv ? ',' : '\t';
        // Both forms load alike: the reader strips "NaN" first, which leaves the bare separators
        // it counts as leading cells.
        m_Empty = nanHeader ? std::string("NaN") + m_cSep : std::string(1, m_cSep);
    }
    void Value(double v, int precision, bool last) {
        AppendNumber(m_Text, v, precision, m_bComma);
        if (last)
            m_Text += "\r\n";
        else
            m_Text += m_cSep;
    }
    // A coordinate: two values of an axis that wrote alike would read back
    // as one, so each is written with the digits that tell it apart.
    void Coordinate(float v) {
        AppendExactFloat(m_Text, v, m_bComma);
        m_Text += m_cSep;
    }
    void EmptyCell() { m_Text += m_Empty; }
    // A refusal by the sink is remembered: every later call returns false without calling it
    // again. Empty text is never sent.
    bool Flush(bool always) {
        if (m_bFailed) return false;
        if (!always && m_Text.size() < kFlushSize) return true;
        if (!m_Text.empty() && !m_Sink(m_Text)) m_bFailed = true;
        m_Text.clear();
        return !m_bFailed;
    }

private:
    // Held by reference, so the sink must outlive the writer.
    const VQTextSink& m_Sink;
    bool m_bComma;
    char m_cSep;
    std::string m_Empty;
    std::string m_Text;
    bool m_bFailed = false;
};

}  // namespace

int32_t WriteDataText(const VQTextSink& sink, const CVQVar& dataPath, const VQTextOptions& options,
                      CVQStatus* ctx) {
    IVQRoot* root = ApplicatorRoot();
    const CVQVar data = dataPath;
    const CVQVar axes = data["Matrix"]["Axis"];
    const bool nanHeader = (static_cast<int32_t>(CurrentRoot(ctx)["Info"]["AppMode"]) & 0x200) != 0;
    Writer out(sink, options, nanHeader);

    const std::vector<double> doubles = DoublesOf(data);
    const std::vector<float> x = NumbersOf(axes[1]["Values"]);
    const int32_t points = static_cast<int32_t>(x.size());
    const CVQVar values = axes[0]["Values"];
    // Read as the kind the block holds: grey and colour pixels as their numbers.
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t total = values.Call(0, &block, 0, VQT_GET_BLOCK_PAGED, &kind);
    kind &= VQ_KIND_MASK;
    if (!block) return E_FAIL;
    if (points <= 0 || !VQLineAccessKind(kind)) {
        values.Release(block, VQT_GET_BLOCK_PAGED);
        return E_FAIL;
    }
    // Whole rows only: 1030 values at 512 points give 2 rows, and the last 6 values are not
    // written.
    int32_t rows = total / points;
    const int32_t maxRow = data["Temp"]["MaxRow"];
    rows = VQLinesUpToMaxRow(rows, maxRow);
    // Only the two ends of the axis decide the direction. The stored data stays as it is; pointAt
    // mirrors the index, so with 3 points column 0 takes point 2. Axis and intensities must both
    // go through it to stay paired.
    const bool reverse = options.ascending && points > 1 && x[points - 1] < x[0];
    auto pointAt = [&](int32_t i) { return reverse ? points - 1 - i : i; };

    int32_t highest = 1;
    int32_t lengths[VQ_MAX_AXES] = {};
    if (root)
        highest = root->GetMatrixSize(const_cast<CVQVar*>(&dataPath), nullptr, lengths, nullptr,
                                      nullptr, nullptr);
    // Indexed by axis number, so slots 0 and 1 stay empty.
    std::vector<std::vector<float>> axisValues(16);
    for (int32_t a = 2; a <= highest && a < 16; ++a) axisValues[a] = NumbersOf(axes[a]["Values"]);

    const CVQVar mask = axes[0]["Mask"], real = axes[0]["Real"], lookUp = axes[0]["LookUp"];
    int32_t linePoints = points;
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, kind,
                           &linePoints, &mask, &real, &lookUp);
    const bool useDoubles = !doubles.empty();

    if (options.withAxes && highest >= 2) {
        // One empty cell for each coordinate column of the rows below, so the axis values line up
        // with their intensities. The reader takes the number of coordinate axes from this count:
        // two cells for highest = 3.
        for (int32_t a = 0; a < highest - 1; ++a) out.EmptyCell();
        for (int32_t i = 0; i < points; ++i) out.Value(x[pointAt(i)], 6, i == points - 1);
    }
    for (int32_t r = 0; r < rows; ++r) {
        int32_t lineTotal = rows;
        const float* line =
            access.GetLine(r, nullptr, nullptr, points, &lineTotal, nullptr, nullptr);
        if (!line || !data.Exists()) break;
        auto intensity = [&](int32_t i) {
            // Widened before multiplying, so a large matrix does not overflow 32 bits. The index
            // follows the stored order, hence callers pass pointAt(i) and not the column.
            const size_t at = static_cast<size_t>(r) * points + i;
            return useDoubles && at < doubles.size() ? doubles[at] : static_cast<double>(line[i]);
        };
        // 15 digits for a double of the copy, six for a float past its end.
        auto precisionAt = [&](int32_t i) {
            return static_cast<size_t>(r) * points + i < doubles.size() ? 15 : 6;
        };
        if (options.withAxes && highest < 2) {
            // A point line has one form, six digits each, doubles or not.
            for (int32_t i = 0; i < points; ++i) {
                out.Value(x[pointAt(i)], 6, false);
                out.Value(intensity(pointAt(i)), 6, true);
            }
        } else if (options.withAxes) {
            bool exhausted = false;
            // Taken wide and held at 2^31, past any row: the sizes of the lower
            // axes may multiply beyond 32 bits (or to a wrapped 0).
            int64_t product = 1;
            std::vector<float> coordinates(16, 0.0f);
            for (int32_t a = 2; a <= highest && a < 16; ++a) {
                const std::vector<float>& av = axisValues[a];
                const int32_t count = static_cast<int32_t>(av.size());
                // The row number is split like a number with mixed digits, axis 2 running fastest.
                // With 4 values on axis 2 and 3 on axis 3, row 9 gives 9 % 4 = 1 and 9 / 4 = 2,
                // the second and third values.
                const auto step = static_cast<int32_t>(r / product);
                // Lower axes wrap round, but the highest one must not: in the same example row 12
                // gives step 3 of 3 values, and writing ends there.
                if (a == highest && step >= count) exhausted = true;
                coordinates[a] = count > 0 ? av[step % count] : 0.0f;
                // A length of 0 counts as 1, which keeps the divisor of the next step from
                // becoming zero.
                product =
                    std::min<int64_t>(product * std::max(lengths[a - 1], 1), int64_t{1} << 31);
            }
            if (exhausted) break;
            // Highest axis first, the order in which the reader assigns leading columns to axes.
            for (int32_t a = highest; a >= 2; --a) out.Coordinate(coordinates[a]);
            for (int32_t i = 0; i < points; ++i)
                out.Value(intensity(pointAt(i)), precisionAt(pointAt(i)), i == points - 1);
        } else {
            // A single row of floats becomes a column, which the reader recognises as a spectrum
            // by its one-value first line. A row from the double copy stays on one line.
            const bool eachOnItsLine = rows == 1 && !useDoubles;
            for (int32_t i = 0; i < points; ++i)
                out.Value(intensity(pointAt(i)), precisionAt(pointAt(i)),
                          eachOnItsLine || i == points - 1);
        }
        // A refusing sink ends the loop but does not change the return value. A caller that needs
        // to know must record it in the sink, as SaveText does with its write status.
        if (!out.Flush(false)) break;
    }
    out.Flush(true);
    return 0;
}

// The leading '#' lets the reader skip these lines, but only at the start of a text, so they have
// to be written before any numbers.
void WriteParameterTable(std::string& out, const CVQVar& table, bool comma) {
    for (int32_t i = 0; i < table.GetSize(); ++i) {
        const CVQVar entry = table[i];
        out += '#';
        out += entry["Name"].GetString().c_str();
        out += "=\t";
        const CVQVar value = entry["Value"];
        switch (value.GetKind() & VQ_KIND_MASK) {
            case VQ_INT:
                out += std::to_string(static_cast<int32_t>(value));
                break;
            case VQ_DOUBLE:
                AppendNumber(out, static_cast<double>(value), 6, comma);
                break;
            case VQ_WTEXT:
                // Wide text is narrowed to one byte per character; the reader accepts bytes above
                // 0x7F.
                out += kestrola::os::utf16ToCp1252(value.GetWString().c_str());
                break;
            default:
                out += value.GetString().c_str();
                break;
        }
        out += '\n';
    }
}
