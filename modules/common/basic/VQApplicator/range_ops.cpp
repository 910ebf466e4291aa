// Data range operations: rescale, extract, resize and bin. Old values go to
// a private temporary file, read back with positioned reads, so each line
// job reads its own line without a shared file position.

#include "modules/common/basic/VQApplicator/range_ops.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "modules/common/basic/VQApplicator/data_manager.h"
#include "platform/os/files.h"
#include "sdk/module_request.h"
#include "sdk/module_utils_backup.h"
#include "sdk/module_utils_parallel.h"
#include "sdk/vq_area_lock.h"
#include "sdk/vq_block.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

namespace {

constexpr int32_t kExtract = 71;
constexpr int32_t kResize = 72;
constexpr int32_t kRescale = 73;
constexpr int32_t kBin = 74;

IVQRoot* Root() {
    return ApplicatorRoot();
}

bool SingleThread(CVQStatus* ctx) {
    return Root()->RootCall(VQR_APP_OPTIONS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 1;
}

void Progress(CVQStatus* ctx, int32_t i, int32_t n, const char* text = nullptr) {
    Root()->RootCall(VQR_PROGRESS, ctx, i, n, const_cast<char*>(text), nullptr, nullptr, nullptr);
}

// Progress of a line loop: the bar and the status pane's time left.
void LineProgress(CVQStatus* ctx, int32_t i, int32_t n) {
    Progress(ctx, i, n);
    Root()->RootCall(VQR_PANE_TIMER, ctx, i, n, nullptr, nullptr, nullptr, nullptr);
}

// The floats of an axis; false when the node is missing or not floats.
bool AxisFloats(const CVQVar& node, std::vector<float>& out) {
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t count = node.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
    out.clear();
    const bool floats = block && (kind & VQ_KIND_MASK) == VQ_FLOAT;
    if (floats && count > 0)
        out.assign(static_cast<float*>(block), static_cast<float*>(block) + count);
    if (block) node.Release(block, VQT_GET_BLOCK);
    return floats;
}

bool StoreAxis(const CVQVar& node, const std::vector<float>& values) {
    void* block = nullptr;
    node.Call(VQ_FLOAT, &block, static_cast<int32_t>(values.size()), VQT_NEW_BLOCK);
    if (!block) return false;
    std::copy(values.begin(), values.end(), static_cast<float*>(block));
    node.Release(block, VQT_NEW_BLOCK);
    return true;
}

int32_t LineLimit(const CVQVar& data, int32_t lines) {
    return VQLinesUpToMaxRow(lines, data["Temp"]["MaxRow"]);
}

// Channels of a value kind: pixels are resampled channel by channel, each
// channel a plane of lines of its own. 0 for kinds that hold no values.
int32_t Planes(int32_t kind) {
    switch (kind) {
        case VQ_FLOAT:
        case VQ_GRAY:
            return 1;
        case VQ_RGB:
            return 3;
        case VQ_PIXEL:
            return 4;
        default:
            return 0;
    }
}

// A computed pixel channel: rounded half away from zero into 0 ... 255.
uint8_t ToByte(float value) {
    const float rounded = std::round(value);
    return std::isnan(rounded) ? 0 : static_cast<uint8_t>(std::clamp(rounded, 0.0f, 255.0f));
}

// A private temporary file of old values, removed when it goes.
class StoreFile {
public:
    bool Open() { return kestrola::os::createTempFile("range-", ".bin", m_File).ok(); }
    ~StoreFile() {
        if (m_File.isOpen()) {
            const auto path = m_File.path();
            m_File.close();
            kestrola::os::removeTempFile(path);
        }
    }
    bool Write(uint64_t floatIndex, const float* values, size_t count) {
        return m_File.writeAt(floatIndex * sizeof(float), values, count * sizeof(float)).ok();
    }
    bool Read(uint64_t floatIndex, float* values, size_t count) const {
        size_t done = 0;
        return m_File.readAt(floatIndex * sizeof(float), values, count * sizeof(float), done)
                   .ok() &&
               done == count * sizeof(float);
    }

private:
    kestrola::os::File m_File;
};

// Writes the lines along axis 1 into the store, in line order; the element
// kind of the values goes to *kind. False when the values cannot be read.
bool DumpLines(const CVQVar& data, int32_t points, StoreFile& store, int32_t* kind,
               CVQStatus* ctx) {
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    void* block = nullptr;
    int32_t kindWord = 0;
    const int32_t total = values.Call(0, &block, 0, VQT_GET_BLOCK_PAGED, &kindWord);
    if (!block || points <= 0) {
        if (block) values.Release(block, VQT_GET_BLOCK_PAGED);
        return false;
    }
    *kind = kindWord & VQ_KIND_MASK;
    int32_t lines = LineLimit(data, total / points);
    const CVQVar axis0 = data["Matrix"]["Axis"][0];
    const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    int32_t linePoints = points;
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, *kind,
                           &linePoints, &mask, &real, &lookUp);
    // A look-up table counts the lines (it may name more than are stored).
    access.SetLineCount(nullptr, 1, 0, &lines);
    for (int32_t j = 0; j < lines; ++j) {
        int32_t lineTotal = lines;
        const float* line =
            access.GetLine(j, nullptr, nullptr, points, &lineTotal, nullptr, nullptr);
        if (!line || !data.Exists()) break;
        Progress(ctx, j, lines, "Data preparation.");
        if (!store.Write(static_cast<uint64_t>(j) * points, line, static_cast<size_t>(points)))
            return false;
    }
    return true;
}

// Axes above 1 resample the block as stored, and change its number of lines:
// lines a look-up or stored-line table reorders or skips are first put in
// their places, one per line (absent lines as zeros), and the tables go.
// Pixels keep their kind: their stored bytes are moved whole.
bool PlaceTableLines(const CVQVar& data, int32_t points, int32_t total) {
    const CVQVar axis0 = data["Matrix"]["Axis"][0];
    const CVQVar values = axis0["Values"], mask = axis0["Mask"], real = axis0["Real"],
                 lookUp = axis0["LookUp"];
    if (!real.Exists() && !lookUp.Exists()) return true;
    const int32_t kind = values.GetKind() & VQ_KIND_MASK;
    const auto size = static_cast<size_t>(Planes(kind));  // bytes of a pixel, 1 for floats
    if (size == 0 || points <= 0) return true;
    const bool floats = kind == VQ_FLOAT;
    const size_t lineElements = static_cast<size_t>(points);
    std::vector<float> placed(floats ? static_cast<size_t>(total) : 0, 0.0f);
    std::vector<uint8_t> placedBytes(floats ? 0 : static_cast<size_t>(total) * size, 0);
    {
        void* block = nullptr;
        int32_t kindWord = 0;
        const int32_t count = values.Call(0, &block, 0, VQT_GET_BLOCK_PAGED, &kindWord);
        if (!block) return false;
        int32_t linePoints = points;
        CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, kind,
                               &linePoints, &mask, &real, &lookUp);
        const int32_t lines = total / points;
        for (int32_t j = 0; j < lines; ++j) {
            int32_t lineTotal = lines, stored = j, absent = 0;
            const float* line = access.GetLine(j, nullptr, nullptr, points, &lineTotal, &stored,
                                               floats ? nullptr : &absent);
            if (!line) break;
            const size_t to = static_cast<size_t>(j) * lineElements;
            if (floats) {
                std::copy(line, line + points, placed.begin() + static_cast<int64_t>(to));
            } else if (!(absent & 1) && stored >= 0 &&
                       (static_cast<int64_t>(stored) + 1) * points <= count) {
                const auto* from = static_cast<const uint8_t*>(block) +
                                   static_cast<size_t>(stored) * lineElements * size;
                std::copy(from, from + lineElements * size, placedBytes.begin() +
                                                                static_cast<int64_t>(to * size));
            }
        }
    }
    void* block = nullptr;
    values.Call(kind, &block, total, VQT_NEW_BLOCK);
    if (!block) return false;
    if (floats)
        std::copy(placed.begin(), placed.end(), static_cast<float*>(block));
    else
        std::copy(placedBytes.begin(), placedBytes.end(), static_cast<uint8_t*>(block));
    values.Release(block, VQT_NEW_BLOCK);
    real.Remove(1);
    lookUp.Remove(1);
    return true;
}

// Piece numbers of the points of an axis.
std::vector<int32_t> PieceTable(const CVQVar& axis, int32_t length, std::vector<int32_t>& bounds) {
    const CVQVar pieces = axis["Pieces"];
    bounds.clear();
    if (pieces.Exists()) {
        void* block = nullptr;
        int32_t kind = 0;
        const int32_t count = pieces.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
        if (block && (kind & VQ_KIND_MASK) == VQ_INT)
            bounds.assign(static_cast<int32_t*>(block), static_cast<int32_t*>(block) + count);
        if (block) pieces.Release(block, VQT_GET_BLOCK);
        if (bounds.empty())
            for (int32_t i = 0; i < pieces.GetSize(); ++i)
                bounds.push_back(static_cast<int32_t>(pieces[i]));
    }
    const int32_t j = static_cast<int32_t>(bounds.size());
    std::vector<int32_t> table(static_cast<size_t>(length), 0);
    int32_t counter = 0;
    for (int32_t k = 0; k < length; ++k) {
        if (counter < j && k >= bounds[counter]) ++counter;
        table[k] = counter;
    }
    return table;
}

// The list is written as integer entries, the form the drawer, the painters
// and the other treatments read; no entries leave the list as it was.
void StorePieces(const CVQVar& axis, const std::vector<int32_t>& entries) {
    const CVQVar pieces = axis["Pieces"];
    if (entries.empty()) return;
    pieces.Remove(1);
    for (size_t i = 0; i < entries.size(); ++i) pieces[static_cast<int32_t>(i)] = entries[i];
}

// The shared read-only inputs of one axis' line jobs.
struct ResampleJob {
    bool bin = false;
    const std::vector<float>* newAxis = nullptr;
    const std::vector<float>* oldAxis = nullptr;
    const StoreFile* store = nullptr;
    const std::vector<int32_t>* pieces = nullptr;
    int32_t oldLength = 0;
    int32_t factor = 1;
    mutable std::atomic<int32_t> done{0};
};

void BinLine(const float* old, float* out, int32_t n, const ResampleJob& job) {
    const std::vector<int32_t>& p = *job.pieces;
    for (int32_t k = 0; k < n; ++k) {
        double sum = 0.0, count = 0.0;
        for (int32_t j = 0; j < job.factor; ++j) {
            const int32_t at = std::min(k * job.factor + j, job.oldLength - 1);
            if (j > 0 && p[at] != p[std::min(k * job.factor + j - 1, job.oldLength - 1)]) break;
            sum += old[at];
            count += 1.0;
        }
        out[k] = static_cast<float>(count > 0 ? sum / count : 0.0);
    }
}

// The new line from the stored old line of the same index.
int32_t ResampleLine(const ResampleJob& job, int32_t index, float* line, int32_t n,
                     std::vector<float>& work, CVQStatus*) {
    work.resize(static_cast<size_t>(job.oldLength));
    if (!job.store->Read(static_cast<uint64_t>(index) * job.oldLength, work.data(), work.size()))
        return E_FAIL;
    if (job.bin) {
        BinLine(work.data(), line, n, job);
    } else {
        Root()->Interpolate(job.newAxis->data(), line, n, job.oldAxis->data(), work.data(),
                            job.oldLength, VQ_FLOAT, 0, 0, 0, 1);
    }
    return 0;
}

int32_t ResampleLineProc(void* object, float* line, int32_t points, int32_t* index,
                         CVQStatus* ctx) {
    thread_local std::vector<float> work;
    const ResampleJob& job = *static_cast<const ResampleJob*>(object);
    ++job.done;
    return ResampleLine(job, *index, line, points, work, ctx);
}

// New values along axis 1: in parallel unless the options ask for one thread.
int32_t ResampleAxisOne(const CVQVar& data, const ResampleJob& job, int32_t newLength,
                        int32_t flags, CVQStatus* ctx) {
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    const int32_t total = values.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    const int32_t lines = LineLimit(data, total / newLength);
    if (lines > 1 && !SingleThread(ctx)) {
        VQParallelJob parallel{&data, newLength, ResampleLineProc, const_cast<ResampleJob*>(&job)};
        const int32_t status = VQRunParallel(Root(), ctx, VQT_EDIT_BLOCK_PAGED2, parallel);
        // A program without workers answers without running a line: go on here.
        if (job.done.load() > 0 || FAILED(status)) return status;
    }
    void* block = nullptr;
    values.Call(0, &block, 0, VQT_EDIT_BLOCK_PAGED2);
    if (!block) return E_FAIL;
    int32_t kind = values.GetKind() & VQ_KIND_MASK;
    int32_t linePoints = newLength;
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED2, kind,
                           &linePoints);
    std::vector<float> work;
    for (int32_t i = 0; i < lines; ++i) {
        int32_t lineTotal = lines;
        float* line = access.GetLine(i, nullptr, nullptr, newLength, &lineTotal, nullptr, nullptr);
        if (!line || !data.Exists()) break;
        if ((flags & 1) && ctx && ctx->IsStopped()) break;
        if (lines > 1) LineProgress(ctx, i, lines);
        if (FAILED(ResampleLine(job, i, line, newLength, work, ctx))) return E_FAIL;
    }
    return 0;
}

// Axes above 1, and every axis of pixel values: lines are strided; the whole
// old block goes to the store and the new block is filled line by line. The
// channels of pixels follow one another in the store, a plane of lines each.
int32_t ResampleStrided(const CVQVar& data, const ResampleJob& job, int32_t stride,
                        int32_t newLength, int32_t oldTotal, int32_t flags, CVQStatus* ctx) {
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    void* block = nullptr;
    int32_t kindWord = 0;
    const int32_t total = values.Call(0, &block, 0, VQT_EDIT_BLOCK, &kindWord);
    if (!block) return E_FAIL;
    const int32_t kind = kindWord & VQ_KIND_MASK;
    const int32_t planes = Planes(kind);
    float* out = kind == VQ_FLOAT ? static_cast<float*>(block) : nullptr;
    uint8_t* bytes = static_cast<uint8_t*>(block);
    const int32_t oldLength = job.oldLength;
    const int32_t outer = oldTotal / (stride * oldLength);
    const int64_t planeLines = static_cast<int64_t>(outer) * stride;
    const int64_t lines = planes * planeLines;
    std::vector<float> line(static_cast<size_t>(newLength));
    std::vector<float> work;
    for (int32_t c = 0; c < planes; ++c)
        for (int32_t o = 0; o < outer; ++o) {
            for (int32_t q = 0; q < stride; ++q) {
                const int64_t index = c * planeLines + static_cast<int64_t>(o) * stride + q;
                if ((flags & 1) && ctx && ctx->IsStopped()) {
                    values.Release(block, VQT_EDIT_BLOCK);
                    return 0;
                }
                if (lines > 1)
                    LineProgress(ctx, static_cast<int32_t>(index), static_cast<int32_t>(lines));
                if (FAILED(ResampleLine(job, static_cast<int32_t>(index), line.data(), newLength,
                                        work, ctx))) {
                    values.Release(block, VQT_EDIT_BLOCK);
                    return E_FAIL;
                }
                for (int32_t k = 0; k < newLength; ++k) {
                    const int64_t at = (static_cast<int64_t>(o) * newLength + k) * stride + q;
                    if (at >= total) continue;
                    if (out)
                        out[at] = line[k];
                    else
                        bytes[at * planes + c] = ToByte(line[k]);
                }
            }
        }
    values.Release(block, VQT_EDIT_BLOCK);
    return 0;
}

// Writes the strided lines of axis t into the store in line order, channel
// after channel for pixels; false for kinds that hold no values.
bool DumpStrided(const CVQVar& data, int32_t stride, int32_t length, StoreFile& store,
                 int32_t* kind, CVQStatus* ctx) {
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    void* block = nullptr;
    int32_t kindWord = 0;
    const int32_t total = values.Call(0, &block, 0, VQT_GET_BLOCK, &kindWord);
    if (!block) return false;
    *kind = kindWord & VQ_KIND_MASK;
    const int32_t planes = Planes(*kind);
    bool ok = planes > 0 && stride > 0 && length > 0;
    const float* in = *kind == VQ_FLOAT ? static_cast<const float*>(block) : nullptr;
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    const int32_t outer = ok ? total / (stride * length) : 0;
    const int64_t planeLines = static_cast<int64_t>(outer) * stride;
    std::vector<float> line(static_cast<size_t>(std::max(length, 0)));
    for (int32_t c = 0; ok && c < planes; ++c)
        for (int32_t o = 0; ok && o < outer; ++o)
            for (int32_t q = 0; ok && q < stride; ++q) {
                for (int32_t k = 0; k < length; ++k) {
                    const int64_t at = (static_cast<int64_t>(o) * length + k) * stride + q;
                    line[k] = in ? in[at] : bytes[at * planes + c];
                }
                const int64_t index = c * planeLines + static_cast<int64_t>(o) * stride + q;
                Progress(ctx, static_cast<int32_t>(index),
                         static_cast<int32_t>(planes * planeLines), "Data preparation.");
                ok = store.Write(static_cast<uint64_t>(index) * length, line.data(), line.size());
            }
    values.Release(block, VQT_GET_BLOCK);
    return ok;
}

// The new axis values and piece entries of one axis.
void NewAxis(bool bin, const std::vector<float>& old, int32_t n, int32_t w,
             const std::vector<int32_t>& p, const std::vector<int32_t>& bounds,
             std::vector<float>& out, std::vector<int32_t>& pieces) {
    const int32_t l = static_cast<int32_t>(old.size());
    const int32_t j = static_cast<int32_t>(bounds.size());
    out.assign(static_cast<size_t>(n), 0.0f);
    pieces.clear();
    for (int32_t k = 0; k < n; ++k) {
        if (bin) {
            double sum = 0.0, count = 0.0;
            for (int32_t q = 0; q < w && k * w + q < l; ++q) {
                if (q > 0 && p[k * w + q] != p[k * w + q - 1]) break;
                sum += old[k * w + q];
                count += 1.0;
            }
            out[k] = static_cast<float>(count > 0 ? sum / count : 0.0);
            if (k > 0 && p[k * w] != p[(k - 1) * w]) pieces.push_back(k);
            continue;
        }
        const double x = n > 1 ? static_cast<double>(k) * (l - 1) / (n - 1) : 0.0;
        if (j > 0) {
            const int32_t piece = p[std::min(static_cast<int32_t>(x), l - 1)];
            const int32_t e = std::clamp(piece == 0 ? 0 : bounds[piece - 1], 0, l - 1);
            const int32_t d = std::clamp(piece == j ? l - 1 : bounds[piece] - 1, 0, l - 1);
            const int32_t r = std::max(d - e, 1);
            out[k] = static_cast<float>(old[e] + (x - e) * (old[d] - old[e]) / r);
            if (k > 0) {
                const double xp = static_cast<double>(k - 1) * (l - 1) / (n - 1);
                if (p[std::min(static_cast<int32_t>(xp), l - 1)] != piece) pieces.push_back(k);
            }
        } else if (n < l) {
            const int32_t i = static_cast<int32_t>(x);
            const int32_t f = std::min(i + 1, l - 1);
            out[k] = static_cast<float>(old[i] + (x - i) * (static_cast<double>(old[f]) - old[i]));
        } else {
            out[k] = static_cast<float>(old[0] + static_cast<double>(k) *
                                                     (static_cast<double>(old[l - 1]) - old[0]) /
                                                     (n - 1));
        }
    }
}

// One axis of resize or bin; sizes holds the current sizes, updated.
int32_t ResizeAxis(const CVQVar& data, int32_t t, bool bin, int32_t* requested,
                   std::vector<int32_t>& sizes, StoreFile& store, int32_t flags, CVQStatus* ctx) {
    const int32_t l = sizes[t];
    int32_t n = requested[t];
    int32_t w = 1;
    if (bin) {
        if (n >= l) return 0;
        w = std::max(Round(static_cast<double>(l) / n), 2);
        n = l / w;
        requested[t] = n;
    }
    if (n == l) return 0;
    // Axis sizes come from the file: a product no value block can hold (long
    // axes over a few values) leaves no line to address.
    constexpr int64_t kTooMany = int64_t{INT32_MAX} + 1;
    int64_t oldTotal64 = 1;
    for (size_t a = 1; a < sizes.size(); ++a)
        oldTotal64 = std::min<int64_t>(oldTotal64 * std::max(sizes[a], 1), kTooMany);
    if (oldTotal64 >= kTooMany) return E_FAIL;
    const auto oldTotal = static_cast<int32_t>(oldTotal64);
    int32_t stride = 1;  // bounded by the total: no overflow
    for (int32_t a = 1; a < t; ++a) stride *= sizes[a];

    const CVQVar axes = data["Matrix"]["Axis"];
    if (t != 1) axes[0]["Mask"].Remove(1);
    if (t != 1 && !PlaceTableLines(data, sizes[1], oldTotal)) return E_FAIL;

    // Floats along axis 1 go through the paged line access (in parallel);
    // pixels, converted channel by channel, and the other axes strided.
    const bool lineAccess = t == 1 && (axes[0]["Values"].GetKind() & VQ_KIND_MASK) == VQ_FLOAT;
    int32_t kind = VQ_FLOAT;
    const bool dumped = lineAccess ? DumpLines(data, l, store, &kind, ctx)
                                   : DumpStrided(data, stride, l, store, &kind, ctx);
    if (!dumped || Planes(kind) == 0) return E_FAIL;

    std::vector<float> oldAxis;
    if (!AxisFloats(axes[t]["Values"], oldAxis) || static_cast<int32_t>(oldAxis.size()) != l)
        return E_FAIL;
    std::vector<int32_t> bounds;
    const std::vector<int32_t> p = PieceTable(axes[t], l, bounds);
    // The new sizes must fit the tree's blocks before anything is built for
    // them: the axis block is taken first (the old values are in oldAxis).
    const int64_t newTotal = oldTotal64 / l * n;
    if (newTotal > INT32_MAX) return E_FAIL;
    const CVQVar axisValues = axes[t]["Values"];
    void* axisBlock = nullptr;
    axisValues.Call(VQ_FLOAT, &axisBlock, n, VQT_NEW_BLOCK);
    if (!axisBlock) return E_FAIL;
    std::vector<float> newAxis;
    std::vector<int32_t> pieces;
    NewAxis(bin, oldAxis, n, w, p, bounds, newAxis, pieces);
    std::copy(newAxis.begin(), newAxis.end(), static_cast<float*>(axisBlock));
    axisValues.Release(axisBlock, VQT_NEW_BLOCK);
    if (bin || !bounds.empty()) StorePieces(axes[t], pieces);
    if (lineAccess) {
        // The lines were read through the look-up and stored-line tables and
        // go back one per line, in order: those tables would reorder or skip
        // them again.
        axes[0]["LookUp"].Remove(1);
        axes[0]["Real"].Remove(1);
    }

    // A new block, not the old one resized: lines left unwritten (those not
    // yet acquired) hold zeros rather than pieces of the old lines.
    void* block = nullptr;
    axes[0]["Values"].Call(kind, &block, 0, VQT_NEW_BLOCK_PAGED);
    if (block) axes[0]["Values"].Release(block, VQT_NEW_BLOCK_PAGED);
    block = nullptr;
    axes[0]["Values"].Call(kind, &block, static_cast<int32_t>(newTotal), VQT_NEW_BLOCK_PAGED);
    if (!block) return E_FAIL;
    axes[0]["Values"].Release(block, VQT_NEW_BLOCK_PAGED);
    sizes[t] = n;

    ResampleJob job;
    job.bin = bin;
    job.newAxis = &newAxis;
    job.oldAxis = &oldAxis;
    job.store = &store;
    job.pieces = &p;
    job.oldLength = l;
    job.factor = w;
    if (lineAccess) return ResampleAxisOne(data, job, n, flags, ctx);
    return ResampleStrided(data, job, stride, n, oldTotal, flags, ctx);
}

int32_t MatrixSizes(const CVQVar& data, std::vector<int32_t>& sizes) {
    int32_t lengths[15] = {};
    const int32_t n = Root()->GetMatrixSize(const_cast<CVQVar*>(&data), nullptr, lengths, nullptr,
                                            nullptr, nullptr);
    sizes.assign(static_cast<size_t>(std::max(n, 0) + 1), 0);
    for (int32_t a = 1; a <= n; ++a) sizes[a] = lengths[a - 1];
    return n;
}

struct AxisRange {
    double from = 0, to = 0;
    int32_t size = 0;
    bool takes = false;
};

struct RescaleJob {
    double from, to, low, high;
    mutable std::atomic<int32_t> done{0};
};

void RescaleLine(const RescaleJob& job, float* line, int32_t n) {
    const long double scale = (static_cast<long double>(job.to) - job.from) /
                              (static_cast<long double>(job.high) - job.low);
    for (int32_t i = 0; i < n; ++i)
        line[i] =
            static_cast<float>(job.from + (line[i] - static_cast<long double>(job.low)) * scale);
}

int32_t RescaleLineProc(void* object, float* line, int32_t points, int32_t*, CVQStatus*) {
    const RescaleJob& job = *static_cast<const RescaleJob*>(object);
    ++job.done;
    RescaleLine(job, line, points);
    return 0;
}

int32_t RescaleValues(const CVQVar& data, double from, double to, double low, double high,
                      int32_t flags, CVQStatus* ctx) {
    std::vector<float> x;
    AxisFloats(data["Matrix"]["Axis"][1]["Values"], x);
    const int32_t points = static_cast<int32_t>(x.size());
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    if (points <= 0) return E_FAIL;
    const int32_t total = values.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    const int32_t lines = LineLimit(data, total / points);
    RescaleJob job;
    job.from = from;
    job.to = to;
    job.low = low;
    job.high = high;
    if (lines > 1 && !SingleThread(ctx) && (values.GetKind() & VQ_KIND_MASK) == VQ_FLOAT) {
        VQParallelJob parallel{&data, points, RescaleLineProc, &job};
        const int32_t status = VQRunParallel(Root(), ctx, VQT_EDIT_BLOCK_PAGED, parallel);
        if (job.done.load() > 0 || FAILED(status)) return status;
    }
    void* block = nullptr;
    values.Call(0, &block, 0, VQT_EDIT_BLOCK_PAGED);
    if (!block) return E_FAIL;
    int32_t linePoints = points;
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED,
                           values.GetKind() & VQ_KIND_MASK, &linePoints);
    for (int32_t i = 0; i < lines; ++i) {
        int32_t lineTotal = lines;
        float* line = access.GetLine(i, nullptr, nullptr, points, &lineTotal, nullptr, nullptr);
        if (!line || !data.Exists()) break;
        if ((flags & 1) && ctx && ctx->IsStopped()) break;
        if (lines > 1) LineProgress(ctx, i, lines);
        RescaleLine(job, line, points);
    }
    return 0;
}

// A range change that fails is restored by its backup; the user is told it
// did not happen. A stop is no failure to tell, and an observer that refused
// the change has spoken for itself (the notice begins after that refusal).
class FailureNotice {
public:
    FailureNotice(const char* title, CVQStatus* ctx) : m_pTitle(title), m_pCtx(ctx) {}
    ~FailureNotice() {
        if (succeeded || (m_pCtx && m_pCtx->IsStopped())) return;
        Root()->ShowMessage("Cannot change the data range.", m_pCtx, m_pTitle,
                            MB_OK | MB_ICONERROR, 0, 0, 0, 0);
    }
    FailureNotice(const FailureNotice&) = delete;
    FailureNotice& operator=(const FailureNotice&) = delete;
    bool succeeded = false;

private:
    const char* m_pTitle;
    CVQStatus* m_pCtx;
};

int32_t Rescale(int32_t id, const CVQVar& data, const std::vector<AxisRange>& ranges, int32_t n,
                int32_t flags, CVQStatus* ctx) {
    int32_t announced = id;
    CVQOperationLog log(&announced, "Treatment", "Data Range:Rescale", "Start", flags, ctx);
    if (announced == -1) return E_FAIL;
    FailureNotice notice("Data Range:Rescale", ctx);
    // Marked failed until the end: a failure on the way restores the backup.
    CVQDataBackup backup(id, flags, "Data Range:Rescale", nullptr, ctx, E_FAIL);
    // Values the line access cannot write (doubles, integers) would be left
    // as they are while the axes change: refused before anything changes.
    const int32_t valueKind = data["Matrix"]["Axis"][0]["Values"].GetKind() & VQ_KIND_MASK;
    if (valueKind != 0 && !VQLineAccessKind(valueKind)) return E_FAIL;
    for (int32_t e = 0; e <= n; ++e) {
        double low = 0, high = 0, span = 0;
        Root()->GetLimits(const_cast<CVQVar*>(&data), e, &low, &high, &span, 8);
        const AxisRange& r = ranges[e];
        // An axis without a range of its own keeps its points: its current
        // lowest and highest are not its ends when it runs from high to low.
        if (!r.takes) continue;
        if ((r.from == low && r.to == high) || high == low || r.to == r.from) continue;
        if (e > 0) {
            const CVQBlock block(data["Matrix"]["Axis"][e]["Values"], VQT_EDIT_BLOCK);
            if (!block.IsFloats()) return E_FAIL;
            float* v = block.Floats();
            for (int32_t i = 0; i < block.Count(); ++i)
                v[i] = static_cast<float>(r.from + (v[i] - low) * (r.to - r.from) / (high - low));
        } else if (FAILED(RescaleValues(data, r.from, r.to, low, high, flags, ctx))) {
            return E_FAIL;
        }
    }
    backup.m_hResult = S_OK;
    notice.succeeded = true;
    return S_OK;
}

int32_t Extract(int32_t id, const CVQVar& data, const std::vector<AxisRange>& ranges,
                const std::vector<int32_t>& sizes, int32_t n, int32_t flags, CVQStatus* ctx) {
    StoreFile store;
    if (!store.Open()) {
        FailureNotice notice("Data Range:Extract", ctx);
        return E_FAIL;
    }
    int32_t announced = id;
    CVQOperationLog log(&announced, "Treatment", "Data Range:Extract", "Start", flags, ctx);
    if (announced == -1) return E_FAIL;
    FailureNotice notice("Data Range:Extract", ctx);
    CVQDataBackup backup(id, flags, "Data Range:Extract", nullptr, ctx, E_FAIL);
    const CVQVar axes = data["Matrix"]["Axis"];
    // Pixels go to the store channel after channel (a plane of lines each).
    const bool pixels = (axes[0]["Values"].GetKind() & VQ_KIND_MASK) != VQ_FLOAT;
    int64_t oldTotal = 1;
    for (int32_t e = 1; e <= n; ++e) oldTotal = std::min<int64_t>(oldTotal * sizes[e], int64_t{INT32_MAX} + 1);
    if (oldTotal > INT32_MAX) return E_FAIL;
    // Pixels are dumped as stored: lines their look-up or stored-line table
    // reorders or skips are put in their places first, and the tables go.
    if (pixels && !PlaceTableLines(data, sizes[1], static_cast<int32_t>(oldTotal))) return E_FAIL;
    int32_t kind = VQ_FLOAT;
    if (!(pixels ? DumpStrided(data, 1, sizes[1], store, &kind, ctx)
                 : DumpLines(data, sizes[1], store, &kind, ctx)))
        return E_FAIL;

    std::vector<int32_t> start(static_cast<size_t>(n + 1), 0), newSize(sizes);
    int64_t total = 1;
    for (int32_t e = 1; e <= n; ++e) {
        if (e > 1) axes[0]["Mask"].Remove(1);
        const int32_t l = sizes[e];
        if (!ranges[e].takes) {
            total *= l;
            continue;
        }
        std::vector<float> v;
        if (!AxisFloats(axes[e]["Values"], v) || v.empty()) return E_FAIL;
        double from = ranges[e].from, to = ranges[e].to;
        int32_t s = Root()->FindNearest(v.data(), l, from);
        int32_t last = Root()->FindNearest(v.data(), l, to);
        if (s > last) std::swap(s, last);
        std::vector<int32_t> bounds;
        PieceTable(axes[e], l, bounds);
        if (!bounds.empty()) {
            if (from > to) std::swap(from, to);
            while (s < l - 2 && v[s] < from) ++s;
            while (last > s + 1 && v[last] > to) --last;
        }
        const int32_t end = last + 1;
        if (end - s >= 1 && end - s != l) {
            if (!StoreAxis(axes[e]["Values"], std::vector<float>(v.begin() + s, v.begin() + end)))
                return E_FAIL;
            if (!bounds.empty()) {
                std::vector<int32_t> kept;
                for (int32_t b : bounds) {
                    const int32_t moved = b - s;
                    if (moved < 0) continue;
                    if (moved >= end - s) break;
                    kept.push_back(moved);
                }
                axes[e]["Pieces"].Remove(1);
                StorePieces(axes[e], kept);
            }
        }
        newSize[e] = std::max(end - s, 0);
        start[e] = s;
        total *= newSize[e];
    }
    if (total <= 0 || total > INT32_MAX) return E_FAIL;
    void* block = nullptr;
    axes[0]["Values"].Call(kind, &block, static_cast<int32_t>(total), VQT_NEW_BLOCK_PAGED);
    if (!block) return E_FAIL;
    axes[0]["Values"].Release(block, VQT_NEW_BLOCK_PAGED);

    const int32_t points = newSize[1];
    // The store position of the first kept value of each new line.
    std::vector<int32_t> counter(static_cast<size_t>(n + 1), 0);
    auto source = [&]() {
        int64_t at = start[1], product = sizes[1];
        for (int32_t k = 2; k <= n; ++k) {
            at += (counter[k] + start[k]) * product;
            product *= sizes[k];
        }
        for (int32_t k = 2; k <= n; ++k) {
            if (++counter[k] < newSize[k]) break;
            counter[k] = 0;
        }
        return at;
    };
    if (pixels) {
        const int32_t planes = Planes(kind);
        block = nullptr;
        const int32_t count = axes[0]["Values"].Call(0, &block, 0, VQT_EDIT_BLOCK);
        if (!block) return E_FAIL;
        auto* bytes = static_cast<uint8_t*>(block);
        const int32_t lines = static_cast<int32_t>(total / points);
        std::vector<float> line(static_cast<size_t>(points));
        bool read = true;
        for (int32_t c = 0; read && c < planes; ++c) {
            std::fill(counter.begin(), counter.end(), 0);
            for (int32_t j = 0; read && j < lines; ++j) {
                if ((flags & 1) && ctx && ctx->IsStopped()) break;
                if (lines > 1) LineProgress(ctx, c * lines + j, planes * lines);
                read = store.Read(static_cast<uint64_t>(c * oldTotal + source()), line.data(),
                                  line.size());
                for (int32_t k = 0; read && k < points; ++k) {
                    const int64_t at = static_cast<int64_t>(j) * points + k;
                    if (at < count) bytes[at * planes + c] = ToByte(line[k]);
                }
            }
        }
        axes[0]["Values"].Release(block, VQT_EDIT_BLOCK);
        if (!read) return E_FAIL;
        backup.m_hResult = S_OK;
        notice.succeeded = true;
        return S_OK;
    }
    // The lines were read through the old block's look-up and stored-line
    // tables and go back one per line, in order: those tables would reorder
    // or skip them again.
    axes[0]["LookUp"].Remove(1);
    axes[0]["Real"].Remove(1);
    block = nullptr;
    axes[0]["Values"].Call(0, &block, 0, VQT_EDIT_BLOCK_PAGED);
    if (!block) return E_FAIL;
    const int32_t lines = LineLimit(data, static_cast<int32_t>(total / points));
    int32_t linePoints = points;
    const CVQVar newValues = axes[0]["Values"];
    CVQMatrixAccess access(&newValues, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, kind,
                           &linePoints);
    for (int32_t j = 0; j < lines; ++j) {
        int32_t lineTotal = lines;
        float* line = access.GetLine(j, nullptr, nullptr, points, &lineTotal, nullptr, nullptr);
        if (!line || !data.Exists()) break;
        if ((flags & 1) && ctx && ctx->IsStopped()) break;
        if (lines > 1) LineProgress(ctx, j, lines);
        if (!store.Read(static_cast<uint64_t>(source()), line, static_cast<size_t>(points)))
            return E_FAIL;
    }
    backup.m_hResult = S_OK;
    notice.succeeded = true;
    return S_OK;
}

}  // namespace

int32_t ResizeOrBin(int32_t id, bool bin, int32_t* requested, int32_t flags, CVQStatus* ctx) {
    if (!Root() || !requested) return E_FAIL;
    const CVQVar data = DataNode(ctx, id);
    std::vector<int32_t> sizes;
    const int32_t n = MatrixSizes(data, sizes);
    if (n < 1) return E_FAIL;
    const char* title = bin ? "Data Range:Bin" : "Data Range:Resize";
    // One store for every axis, rewritten from its start for each.
    StoreFile store;
    if (!store.Open()) {
        FailureNotice notice(title, ctx);
        return E_FAIL;
    }
    for (int32_t a = 1; a <= n; ++a)
        if (requested[a] < 2) return S_OK;
    int32_t announced = id;
    CVQOperationLog log(&announced, "Treatment", title, "Start", flags, ctx);
    if (announced == -1) return E_FAIL;
    FailureNotice notice(title, ctx);
    CVQDataBackup backup(id, flags, title, nullptr, ctx, E_FAIL);
    for (int32_t t = 1; t <= n; ++t) {
        const int32_t status = ResizeAxis(data, t, bin, requested, sizes, store, flags, ctx);
        if (FAILED(status)) return status;
    }
    backup.m_hResult = S_OK;
    notice.succeeded = true;
    return S_OK;
}

int32_t ResizeService(int32_t dataID, int32_t type, const int32_t* newSizes, int32_t flag,
                      CVQStatus* ctx) {
    if (!newSizes) return E_FAIL;
    return ResizeOrBin(dataID, type != 0, const_cast<int32_t*>(newSizes), flag, ctx);
}

int32_t RangeOperation(int32_t dataID, int32_t code, int32_t redirect, CVQStatus* ctx) {
    if (!Root()) return E_FAIL;
    int32_t id = dataID;
    CVQVar data = DataNode(ctx, id);
    const int32_t parent = data["Parent"];
    int32_t pt = 0;
    const int32_t flags = 3;
    if (IntOrTextKey(data["Type"]) != static_cast<int32_t>(GetHash("SpIm")) && parent != 0 &&
        redirect) {
        pt = data["ParentType"];
        if (pt < 0) {
            const int32_t own = RangeOperation(dataID, code, 0, ctx);
            // A source closed since: the data's own change is all there is to do.
            if (code != kExtract || !DataNode(ctx, parent).Exists()) return own;
            pt = -pt;
        }
        id = parent;
        data = DataNode(ctx, id);
    }
    CVQAreaLock lock(Root(), 0);
    std::vector<int32_t> sizes;
    const int32_t n = MatrixSizes(data, sizes);
    if (n < 1) {
        // Nothing to work on (a source closed since the data was derived):
        // the user is told rather than left with a button that did nothing.
        const char* title = code == kRescale  ? "Data Range:Rescale"
                            : code == kResize ? "Data Range:Resize"
                            : code == kBin    ? "Data Range:Bin"
                                              : "Data Range:Extract";
        FailureNotice notice(title, ctx);
        return E_FAIL;
    }
    const CVQVar params = ModuleParams(ctx)["Sizes"];
    std::vector<AxisRange> ranges(static_cast<size_t>(n + 1));
    std::vector<int32_t> requested(static_cast<size_t>(n + 1), 0);
    for (int32_t e = 0; e <= n; ++e) {
        const int32_t row = pt == 2 ? e - 1 : e;
        AxisRange& r = ranges[e];
        r.takes = pt == 0 || e == 0 || (pt == 1 && e == 1) || (pt == 2 && e > 1);
        if (r.takes) {
            // Row -1 does not exist: that axis reads zeros.
            const CVQVar entry = row >= 0 ? params[row] : CVQVar();
            r.from = entry[1];
            r.to = entry[2];
            r.size = entry[0];
        } else {
            double span = 0;
            Root()->GetLimits(&data, e, &r.from, &r.to, &span, 0);
            r.size = e > 0 ? sizes[e] : 0;
        }
        requested[e] = r.size;
    }
    switch (code) {
        case kRescale:
            return Rescale(id, data, ranges, n, flags, ctx);
        case kResize:
        case kBin:
            // The real status, so a failed resize is not reported as done.
            return ResizeOrBin(id, code == kBin, requested.data(), flags, ctx);
        default:
            return Extract(id, data, ranges, sizes, n, flags, ctx);
    }
}
