// Export: one data document into a legacy data matrix, handed to the file
// filter of the target's extension; a filter that takes lent rows writes a
// document's float lines from the tree's block instead of the matrix.

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "exchanger.h"
#include "sdk/vq_block.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_module.h"
#include "sdk/vq_max_row.h"

namespace {

constexpr int32_t kTextFilter = 0;
constexpr int32_t kGramsFilter = 1;
constexpr int32_t kWriteAscending = 4;

bool HasDot(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// The pixels of a grey or colour block, plane by plane (blue, green, red).
// Bit 1 of reversed: the columns' axis was turned upward, each line goes
// mirrored; bit 2: the rows' axis was, the lines are mirrored within each
// image of width lines. The matrix holds `rows` lines a plane; a block that
// ends before them fills the lines it holds, each in its own plane, and a
// picture still being acquired the lines up to its "MaxRow".
bool CopyPixels(const CVQVar& values, int32_t kind, IZMBDataMatrix* m, int32_t points, int32_t rows,
                uint32_t reversed, int32_t width, int32_t maxRow) {
    void* block = nullptr;
    const int32_t count = values.Call(kind, &block, 0, VQT_GET_BLOCK);
    if (!block) return false;
    const int32_t size = kind == VQ_GRAY ? 1 : kind == VQ_RGB ? 3 : 4;
    const int32_t planes = kind == VQ_GRAY ? 1 : 3;
    const auto* pixels = static_cast<const uint8_t*>(block);
    std::vector<uint8_t> row(static_cast<size_t>(points));
    const int32_t held = VQLinesUpToMaxRow(std::min(rows, count / std::max(points, 1)), maxRow);
    width = std::max(width, 1);
    for (int32_t p = 0; p < planes; ++p)
        for (int32_t r = 0; r < held; ++r) {
            for (int32_t i = 0; i < points; ++i)
                row[(reversed & 2) ? points - 1 - i : i] = pixels[(static_cast<size_t>(r) * points + i) * size + p];
            const int32_t target = (reversed & 4) ? width * (r / width + 1) - (r % width) - 1 : r;
            if (target >= rows) continue;  // a last image that is not whole
            m->SetRow(static_cast<uint32_t>(p * rows + target), row.data(), static_cast<uint32_t>(points), 0,
                      ZMB_UINT8);
        }
    values.Release(block, VQT_GET_BLOCK);
    return true;
}

// A document's float lines lent to a filter's save, which asks for them in
// ascending order. A line served from the block itself lasts until the save
// returns, a buffered one until the next line. As when the lines are copied
// into the matrix, the rows end at the first line that cannot be read.
class CVQLentLines {
public:
    CVQLentLines() = default;
    CVQLentLines(CVQMatrixAccess& access, const CVQVar& data, const float* block, int32_t total,
                 int32_t points, int32_t lines)
        : m_pAccess(&access),
          m_pData(&data),
          m_pBegin(block),
          m_pEnd(block + std::max(total, 0)),
          m_nPoints(points),
          m_nLines(std::max(lines, 0)),
          m_nEnd(static_cast<uint32_t>(std::max(lines, 0))) {}

    ZMBRowSource Source() { return {&CVQLentLines::Row, this}; }

private:
    static const float* Row(void* context, uint32_t row, int32_t* count, bool* lasting) {
        auto* self = static_cast<CVQLentLines*>(context);
        if (row >= self->m_nEnd) return nullptr;
        int32_t lineTotal = self->m_nLines;
        const float* line = self->m_pAccess->GetLine(static_cast<int32_t>(row), nullptr, nullptr,
                                                     self->m_nPoints, &lineTotal, nullptr, nullptr);
        if (!line || !self->m_pData->Exists()) {
            self->m_nEnd = row;
            return nullptr;
        }
        if (count) *count = self->m_nPoints;
        if (lasting) *lasting = line >= self->m_pBegin && line + self->m_nPoints <= self->m_pEnd;
        return line;
    }

    CVQMatrixAccess* m_pAccess = nullptr;
    const CVQVar* m_pData = nullptr;
    const float* m_pBegin = nullptr;
    const float* m_pEnd = nullptr;
    int32_t m_nPoints = 0;
    int32_t m_nLines = 0;
    uint32_t m_nEnd = 0;
};

}  // namespace

int32_t ExportDocument(const std::string& filterName, int32_t index, CVQStatus* ctx, int32_t dataID,
                       std::string path, int32_t options) {
    const CVQVar data = DataNode(ctx, dataID);
    if (!data.Exists()) return E_FAIL;
    IVQRoot* root = ExchangeRoot();
    int32_t lengths[VQ_MAX_AXES] = {};
    int32_t kind = 0;
    CVQVar dataPath = data;
    int32_t dims = root->GetMatrixSize(&dataPath, nullptr, lengths, &kind, nullptr, nullptr);
    if (FAILED(dims)) return dims;
    // One point has no axis longer than 1 (the size is then 0): a spectrum all the same.
    if (dims == 0 && lengths[0] >= 1) dims = 1;
    if (dims < 1) return E_FAIL;
    kind &= VQ_KIND_MASK;

    CVQKestrola& host = Host();
    const size_t rows = host.RowCount();
    struct Trim {
        CVQKestrola& host;
        size_t rows;
        ~Trim() { host.TrimObjects(rows); }
    } trim{host, rows};

    IZMBObject* filterObject = nullptr;
    if (FAILED(host.GetObject(("FileFilter." + filterName).c_str(), nullptr, &filterObject, nullptr,
                              nullptr)) ||
        !filterObject)
        return E_FAIL;
    auto* filter = static_cast<IZMBFileFilter*>(filterObject);
    host.CopyProperties(OptionFilter(filterName, false), filter);
    bool ascending = false;
    if (index == kTextFilter && options == 0) {
        if (auto* mode = static_cast<int32_t*>(host.Property(filter, "Mode"))) *mode = 0;
    } else if (index == kGramsFilter) {
        ascending = (options & kWriteAscending) != 0;
        const int32_t rest = options & ~kWriteAscending;
        if (auto* word = static_cast<int32_t*>(host.Property(filter, "FileType")); word && rest)
            *word = rest;
    }
    const bool image = filterName == "Image";
    const bool colour = kind == VQ_RGB || kind == VQ_PIXEL;

    std::vector<int32_t> sizes;
    if (colour)
        sizes = {3, lengths[1], lengths[0]};
    else
        for (int32_t d = dims; d >= 1; --d) sizes.push_back(lengths[d - 1]);
    const int32_t k = static_cast<int32_t>(sizes.size());
    if (!HasDot(path)) {
        const char* extension = nullptr;
        if (filterName == "Native")
            extension = dims == 1 ? ".zmb" : kind == VQ_RGB ? ".zmv" : ".zmc";
        else
            filter->GetStrings(nullptr, nullptr, &extension, nullptr, 1, dims, dims);
        if (extension) path += extension;
    }

    IZMBObject* object = nullptr;
    const std::string type = TreeText(data["Type"]);
    if (FAILED(host.CreateObject("DataMatrix", type.c_str(), &object, nullptr, nullptr, nullptr,
                                 path.c_str(), filter)) ||
        !object)
        return E_FAIL;
    auto* m = static_cast<IZMBDataMatrix*>(object);
    const bool bytes = kind == VQ_GRAY || colour;
    if (FAILED(m->Allocate(static_cast<uint32_t>(k), sizes.data(), bytes ? ZMB_UINT8 : ZMB_FLOAT, -1)))
        return E_FAIL;

    uint32_t reversed = 0;
    const CVQVar axes = data["Matrix"]["Axis"];
    for (int32_t n = 0; n <= dims; ++n) {
        if (n >= 1) {
            std::vector<float> values = NumbersOf(axes[n]["Values"]);
            if (values.empty()) return E_FAIL;
            if ((image || (ascending && n == 1)) && values.back() < values.front()) {
                std::reverse(values.begin(), values.end());
                reversed |= 1u << n;
            }
            m->SetAxis(k - n, values.data(), static_cast<int32_t>(values.size()), nullptr, nullptr,
                       nullptr, 0, 8);
        }
        ConvertAxisNames(m, data, n, k - n, false, false);
    }

    const int32_t points = static_cast<int32_t>(NumbersOf(axes[1]["Values"]).size());
    if (points <= 0) return E_FAIL;
    const CVQVar values = axes[0]["Values"];
    // Float lines are read while the block is held, which lasts until the
    // save has returned: a filter that takes lent rows writes them from the
    // block itself, with no copy into the matrix.
    std::optional<CVQMatrixAccess> access;
    CVQLentLines lent;
    struct Unlend {
        ZMBRowSource* source = nullptr;
        ~Unlend() {
            if (source) *source = {};
        }
    } unlend;
    if (bytes) {
        // Every line of a grey block (the rows of all its pictures); a
        // colour block is one picture.
        int64_t lines = 1;
        for (int32_t d = 1; d < dims; ++d) lines *= std::max(lengths[d], 1);
        if (!CopyPixels(values, kind, m, points, colour ? lengths[1] : static_cast<int32_t>(std::min<int64_t>(lines, INT32_MAX)),
                        image || ascending ? reversed : 0, lengths[1], data["Temp"]["MaxRow"]))
            return E_FAIL;
    } else {
        void* block = nullptr;
        int32_t valuesKind = 0;
        const int32_t total = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED, &valuesKind);
        if (!block) return E_FAIL;
        // values of another kind hold no float lines
        if ((valuesKind & VQ_KIND_MASK) != VQ_FLOAT) {
            values.Release(block, VQT_GET_BLOCK_PAGED);
            return E_FAIL;
        }
        int32_t spectra = total / points;
        spectra = VQLinesUpToMaxRow(spectra, data["Temp"]["MaxRow"]);
        const CVQVar mask = axes[0]["Mask"], real = axes[0]["Real"], lookUp = axes[0]["LookUp"];
        int32_t linePoints = points;
        access.emplace(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, VQ_FLOAT, &linePoints,
                       &mask, &real, &lookUp);
        // With a look-up table the lines are its entries (positions may
        // share a stored spectrum).
        access->SetLineCount(&values, 1, 0, &spectra);
        // Lines that keep their place and order are lent as they are.
        auto* source = static_cast<ZMBRowSource*>(host.Property(filter, "RowSource"));
        if (source && !((image || ascending) && (reversed & 6))) {
            lent = CVQLentLines(*access, data, static_cast<const float*>(block), total, points, spectra);
            *source = lent.Source();
            unlend.source = source;
        } else {
            const int32_t width = std::max(lengths[1], 1);
            std::vector<float> line(static_cast<size_t>(points));
            for (int32_t r = 0; r < spectra; ++r) {
                int32_t lineTotal = spectra;
                const float* from = access->GetLine(r, nullptr, nullptr, points, &lineTotal, nullptr, nullptr);
                if (!from || !data.Exists()) break;
                int32_t target = r;
                const float* row = from;
                if (image || ascending) {
                    if (reversed & 4) target = width * (r / width + 1) - (r % width) - 1;
                    if (reversed & 2) {
                        std::reverse_copy(from, from + points, line.begin());
                        row = line.data();
                    }
                }
                m->SetRow(static_cast<uint32_t>(target), row, static_cast<uint32_t>(points), 0, ZMB_FLOAT);
            }
        }
    }
    ConvertTables(data, m, false);
    if (filterName == "Native") {
        // The kind of native file (and so its compression) follows the document.
        const char* save = nullptr;
        IZMBObject* one[] = {m};
        filter->GetStrings(nullptr, &save, nullptr, one, 1, dims, dims);
    }
    IZMBObject* one[] = {m};
    // A failure's code says why (platform/os/save_status.h): it is passed on.
    const HRESULT saved = filter->Save(path.c_str(), one, 1);
    if (FAILED(saved)) return saved;
    root->DataOperation(VQD_MARK_SAVED, dataID, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    return S_OK;
}
