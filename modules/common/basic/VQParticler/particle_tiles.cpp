// Particle tables from mosaic tiles: a tile's particles beyond its limits are
// dropped (the neighbouring tile counts them), the rest join the sample's
// table, and each new particle keeps a grey clip cut from its tile so the
// particle view can show it without the tile images.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "particler.h"
#include "sdk/vq_block.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_image_kind.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

namespace {

// Upper bound on rows in a sample's table, counting the rows already there.
constexpr int32_t kMostParticles = 10000;
// Clip sides in pixels. The lower bound must stay above 1, because the resampling divides by the
// side minus one.
constexpr int32_t kSmallestClip = 6, kLargestClip = 64;

// A block of the given kind, read whole; false when missing or of another kind.
template <typename T>
bool ReadBlock(const CVQVar& node, int32_t kind, std::vector<T>* out) {
    out->clear();
    void* block = nullptr;
    int32_t got = 0;
    const int32_t count = node.Call(0, &block, 0, VQT_GET_BLOCK, &got);
    // An empty block of the right kind still gives true with an empty vector, so callers that need
    // data test for that themselves.
    const bool ok = block && (got & VQ_KIND_MASK) == kind;
    if (ok && count > 0) out->assign(static_cast<T*>(block), static_cast<T*>(block) + count);
    if (block) node.Release(block, VQT_GET_BLOCK);
    return ok;
}

// The element count of a block of the given kind, without copying it; -1
// when missing or of another kind.
int32_t BlockCount(const CVQVar& node, int32_t kind) {
    void* block = nullptr;
    int32_t got = 0;
    const int32_t count = node.Call(0, &block, 0, VQT_GET_BLOCK, &got);
    const bool ok = block && (got & VQ_KIND_MASK) == kind;
    if (block) node.Release(block, VQT_GET_BLOCK);
    // Zero means an empty block of the right kind. Both callers treat zero and -1 alike, as a
    // failure.
    return ok ? std::max(count, 0) : -1;
}

// Resizes a block (leading elements kept) and hands it to fill; false on failure.
template <typename T, typename Fill>
bool Resize(const CVQVar& node, int32_t kind, int32_t count, Fill fill) {
    void* block = nullptr;
    if (node.Call(kind, &block, count, VQT_NEW_BLOCK) != count || !block) {
        if (block) node.Release(block, VQT_NEW_BLOCK);
        return false;
    }
    // fill gets the start of the whole block, not of the newly added part, so callers add their
    // own offset.
    fill(static_cast<T*>(block));
    node.Release(block, VQT_NEW_BLOCK);
    return true;
}

// Tests only the corner in columns 10 and 11. A corner exactly on a limit is inside, and a NaN
// coordinate fails the comparison and counts as outside.
bool Within(const float* record, double limitX, double limitY) {
    return record[10] <= limitX && record[11] <= limitY;
}

// The source index span of a clip along one axis.
struct Span {
    int32_t first = 0, last = 0, size = kSmallestClip;
    float firstValue = 0, lastValue = 0;
};

// Widens the box by 5 % of its side plus one axis point at each end. With centre 50, side 20 and
// an axis 0..99 in steps of 1, the nearest points to 39 and 61 give first 38, last 62 and size 25.
bool ClipSpan(IVQRoot* root, const CVQVar& axisValues, double centre, double side, Span* span) {
    std::vector<float> axis;
    if (!ReadBlock(axisValues, VQ_FLOAT, &axis) || axis.empty()) return false;
    const int32_t m = static_cast<int32_t>(axis.size());
    double lo = centre - side / 2, hi = centre + side / 2;
    if (lo > hi) std::swap(lo, hi);
    const double margin = 0.05 * side;
    int32_t a = root->FindNearest(axis.data(), m, lo - margin);
    int32_t b = root->FindNearest(axis.data(), m, hi + margin);
    // On a descending axis the lower value has the higher index. After the swap, firstValue can be
    // larger than lastValue.
    if (a > b) std::swap(a, b);
    int32_t first = std::max(a - 1, 0);
    const int32_t last = std::min(std::max(b + 1, first + 2), m - 1);
    // At the far end of the axis the span grows backwards to keep three points where the axis has
    // them: with a = b = 99 of 100 points, last is 99 and first moves from 98 to 97.
    first = std::max(std::min(first, last - 2), 0);
    span->first = first;
    span->last = last;
    span->size = std::clamp(last - first + 1, kSmallestClip, kLargestClip);
    span->firstValue = axis[static_cast<size_t>(first)];
    span->lastValue = axis[static_cast<size_t>(last)];
    return true;
}

}  // namespace

// Compacts the tile's table in place, keeping the order of the remaining rows, then cuts off the
// tail.
int32_t CVQManager::DropParticlesBeyondLimits(int32_t tile, CVQStatus* ctx, double limitX, double limitY) {
    const CVQVar node = (*ctx->m_pCurrVars)["Datas"][tile]["PartTable"];
    int32_t n = 0, kept = 0;
    {
        // The block object lives only in this inner scope, so it is gone before the node is
        // removed or resized below.
        const CVQBlock block(node, VQT_EDIT_BLOCK);
        if (!block.IsFloats()) return E_FAIL;
        float* t = block.Floats();
        n = block.Count() / kColumns;
        for (int32_t i = 0; i < n; ++i) {
            const float* r = t + static_cast<size_t>(i) * kColumns;
            if (!Within(r, limitX, limitY)) continue;
            // kept never exceeds i, so a row only moves towards the front and no unread row is
            // overwritten. If rows 0 and 2 of three stay, row 2 moves to row 1.
            if (kept != i)
                std::memmove(t + static_cast<size_t>(kept) * kColumns, r, kColumns * sizeof(float));
            ++kept;
        }
    }
    if (kept == n) return 0;
    // With no row left the table node itself is removed. A merge of this tile would then return
    // E_FAIL, as it needs at least one record.
    if (kept == 0) {
        node.Remove(1);
        return 0;
    }
    return Resize<float>(node, VQ_FLOAT, kept * kColumns, [](float*) {}) ? 0 : E_FAIL;
}

// Appends the tile's rows after the sample's existing ones. The limits are applied only when
// onlyWithin is not zero; otherwise every row up to the size cap is taken.
int32_t CVQManager::MergeTileParticles(int32_t sample, int32_t tile, CVQStatus* ctx, double limitX, double limitY,
                                       double onlyWithin) {
    const CVQVar datas = (*ctx->m_pCurrVars)["Datas"];
    const CVQVar S = datas[sample], T = datas[tile];
    std::vector<float> incoming;
    if (!ReadBlock(T["PartTable"], VQ_FLOAT, &incoming) || incoming.size() < kColumns) return E_FAIL;
    int32_t n = static_cast<int32_t>(incoming.size()) / kColumns;
    int32_t a = 0;
    if (S["PartTable"].Exists()) {
        const int32_t existing = BlockCount(S["PartTable"], VQ_FLOAT);
        if (existing <= 0) return E_FAIL;
        a = existing / kColumns;
    }
    if (a + n > kMostParticles) {
        // The exchange clears the flag as it reads it, so the message appears once until the flag
        // is set again, not once per tile.
        if (m_bNewMeasurement.exchange(false))
            m_pRoot->ReportError("Grainseek", 0, "Number of particles is bigger then max table size", 0, 0, ctx, 0);
        if (a >= kMostParticles) return 0;
        // Cuts the batch to the free rows: with 9990 rows present and 25 incoming, the first 10
        // are considered.
        n = kMostParticles - a;
    }
    const bool test = onlyWithin != 0.0;
    auto taken = [&](int32_t i) { return !test || Within(&incoming[static_cast<size_t>(i) * kColumns], limitX, limitY); };
    int32_t count = 0;
    // The table first grows for all n candidates, since the number passing the test is known only
    // after the copy. With a = 5, n = 4 and three taken, it grows to 9 rows, fills rows 5 to 7 and
    // is later cut to 8.
    if (!Resize<float>(S["PartTable"], VQ_FLOAT, (a + n) * kColumns, [&](float* t) {
            for (int32_t i = 0; i < n; ++i)
                if (taken(i))
                    std::memcpy(t + static_cast<size_t>(a + count++) * kColumns, &incoming[static_cast<size_t>(i) * kColumns],
                                kColumns * sizeof(float));
        }))
        return E_FAIL;
    // j repeats the count of the copy loop with the same test, so each clip gets the index of its
    // particle's row in the sample's table.
    int32_t j = 0;
    for (int32_t i = 0; i < n; ++i)
        if (taken(i)) AppendParticleClip(S, T, &incoming[static_cast<size_t>(i) * kColumns], a + j++);
    if (count < n) Resize<float>(S["PartTable"], VQ_FLOAT, (a + count) * kColumns, [](float*) {});
    return 0;
}

// index must be the next free particle row: the offset and limit blocks are resized to end at it,
// so a lower index would cut off later entries.
int32_t CVQManager::AppendParticleClip(const CVQVar& sample, const CVQVar& tile, const float* record, int32_t index) {
    const double x1 = record[10], y1 = record[11], x2 = record[12], y2 = record[13];
    // The longer side of the box serves both axes, so a 10 by 6 box is cut as 10 by 10 in axis
    // units.
    const double side = std::max(std::fabs(x1 - x2), std::fabs(y1 - y2));
    Span sx, sy;
    const CVQVar axes = tile["Matrix"]["Axis"];
    if (!ClipSpan(m_pRoot, axes[1]["Values"], (x1 + x2) / 2, side, &sx) ||
        !ClipSpan(m_pRoot, axes[2]["Values"], (y1 + y2) / 2, side, &sy))
        return E_FAIL;
    int32_t width = 0, height = 0;
    const int32_t kind = GetMatrixKind(m_pRoot, tile, &width, &height);
    const CVQVar video = sample["PartVideo"];
    int32_t offset = 0;
    if (video.Exists()) {
        // Counted, not copied: the clips of a whole sample grow by one per particle.
        offset = BlockCount(video, VQ_INT);
        if (offset <= 0) return E_FAIL;
    }
    const int32_t Nx = sx.size, Ny = sy.size;
    // Pixels start black and stay so wherever the tile has no matrix, line or column to read from.
    std::vector<uint8_t> pixels(static_cast<size_t>(Nx) * Ny, 0);
    if (kind != 0) {
        const CVQVar values = axes[0]["Values"];
        const int32_t element = values.GetKind() & VQ_KIND_MASK;
        const bool packed = element == VQ_RGB || element == VQ_PIXEL;  // colour pixels of 3 or 4 bytes
        void* block = nullptr;
        const int32_t code = packed ? VQT_GET_BLOCK : VQT_GET_BLOCK_PAGED;
        const int32_t length = values.Call(packed ? 0 : element, &block, 0, code);
        int32_t points = width;
        CVQMatrixAccess reader(&values, packed ? nullptr : static_cast<float*>(block), packed ? VQT_GET_BLOCK_PAGED : code,
                               element, &points);
        // Colour: packed pixels, or three float planes of height lines each.
        const bool colour = packed || (element == VQ_FLOAT && width > 0 && height > 0 && length == 3 * width * height);
        const int32_t planes = colour ? 3 : 1;
        // The lines the block holds: one shorter than its axes say has no more.
        int32_t lines = block && width > 0 ? (packed ? std::min(height, length / width) : length / width) : 0;
        const int32_t maxRow = tile["Temp"]["MaxRow"].Get(0);
        lines = VQLinesUpToMaxRow(lines, maxRow);
        const int32_t bytes = element == VQ_PIXEL ? 4 : 3;
        static constexpr double kWeights[3] = {0.3, 0.59, 0.11};
        std::vector<double> row(static_cast<size_t>(Nx));
        for (int32_t r = 0; r < Ny; ++r) {
            // Picks source lines by integer steps, without averaging. A span of 97 to 99 stretched
            // to 6 lines reads 97, 97, 97, 98, 98, 99, so both ends are always hit.
            const int32_t sourceRow = sy.first + ((sy.last - sy.first) * r) / (Ny - 1);
            std::fill(row.begin(), row.end(), 0.0);
            for (int32_t k = 0; k < planes; ++k) {
                const int32_t lineIndex = packed ? sourceRow : k * height + sourceRow;
                if (!block || lineIndex >= lines) continue;
                const float* line = nullptr;
                if (!packed) {
                    // GetLine takes this count by address, so it gets a copy and lines stays
                    // unchanged for the next rows.
                    int32_t total = lines;
                    line = reader.GetLine(lineIndex, nullptr, nullptr, width, &total, nullptr, nullptr);
                    if (!line) continue;
                }
                const uint8_t* pixel = packed ? static_cast<const uint8_t*>(block) + static_cast<size_t>(lineIndex) * width * bytes : nullptr;
                for (int32_t c = 0; c < Nx; ++c) {
                    const int32_t column = sx.first + ((sx.last - sx.first) * c) / (Nx - 1);
                    if (column < 0 || column >= width) continue;
                    const double v = packed ? pixel[static_cast<size_t>(column) * bytes + k] : line[column];
                    // The weights add up to 1, so colour stays in the range of its components:
                    // 200, 100 and 50 give 60 + 59 + 5.5 = 124.5, stored as 124. Grey values are
                    // taken as they are.
                    row[static_cast<size_t>(c)] = colour ? row[static_cast<size_t>(c)] + kWeights[k] * v : v;
                }
            }
            // A value that is no number (an unmeasured pixel) is black.
            for (int32_t c = 0; c < Nx; ++c) {
                const double v = row[static_cast<size_t>(c)];
                // NaN has to be caught first, because clamp lets it through and converting it to
                // an integer is undefined.
                pixels[static_cast<size_t>(r) * Nx + c] = std::isnan(v) ? 0 : static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
        if (packed && block) values.Release(block, VQT_GET_BLOCK);
    }
    // Size in 32-bit words, with pixel bytes rounded up. A 25 by 25 clip has 625 bytes, so 157
    // words plus 8: two hold the sides and six stay zero behind the pixels.
    const int32_t words = (Nx * Ny + 3) / 4 + 8;
    if (!Resize<int32_t>(video, VQ_INT, offset + words, [&](int32_t* v) {
            int32_t* clip = v + offset;
            std::fill(clip, clip + words, 0);
            clip[0] = Nx;
            clip[1] = Ny;
            std::memcpy(clip + 2, pixels.data(), pixels.size());
        }))
        return E_FAIL;
    // Clips differ in size, so each particle's starting word in PartVideo is stored here.
    if (!Resize<int32_t>(sample["PartVideoShift"], VQ_INT, index + 1, [&](int32_t* v) { v[index] = offset; }))
        return E_FAIL;
    // Four floats per particle, the axis values at the ends of the widened span rather than the
    // particle's own box. Particle 3 uses elements 12 to 15.
    if (!Resize<float>(sample["PartVideoLim"], VQ_FLOAT, 4 * index + 4, [&](float* v) {
            v[4 * index] = sx.firstValue;
            v[4 * index + 1] = sy.firstValue;
            v[4 * index + 2] = sx.lastValue;
            v[4 * index + 3] = sy.lastValue;
        }))
        return E_FAIL;
    return 0;
}

// Returns how many shown particles come before p, which is p itself when neither bit field has
// entries.
int32_t CVQManager::ParticleRank(const CVQVar& data, int32_t p) {
    const CVQVar sel = data["SelMode"], cls = data["ClassMode"];
    if (sel.GetSize() == 0 && cls.GetSize() == 0) return p;
    auto shown = [&](int32_t i) {
        // A bit set in either field hides the particle. Particle 37 is bit 5 of word 1.
        return ((sel[i / 32].Get(0) | cls[i / 32].Get(0)) & (1 << (i % 32))) == 0;
    };
    // Held to the end, so the stamps and the ranks read belong to the same state even when several
    // threads ask.
    std::lock_guard lock(m_RankLock);
    const int32_t stamps[3] = {sel.GetStamp(), cls.GetStamp(), data.GetID()};
    // A change of either bit field or of the data set makes all cached ranks invalid.
    if (!std::equal(stamps, stamps + 3, m_RankStamps)) {
        std::copy(stamps, stamps + 3, m_RankStamps);
        std::fill(std::begin(m_Rank), std::end(m_Rank), 0);
        const int32_t n = std::min(m_nParticleCount.load() + 1, kRankCache);
        int32_t r = 1;
        for (int32_t i = 0; i < n; ++i) {
            // Stored as rank plus one, so that zero can mean not yet computed. With particle 1 of
            // 0..3 hidden, the entries are 1, 2, 2, 3 and the ranks 0, 1, 1, 2.
            m_Rank[i] = r;
            if (shown(i)) ++r;
        }
    }
    if (p >= 0 && p < kRankCache && m_Rank[p] != 0) return std::min(m_Rank[p] - 1, p);
    // Reached when p has no cached rank. The count from the start also fills the cache for the
    // particles below p.
    int32_t count = 0;
    for (int32_t i = 0; i < p; ++i) {
        if (i < kRankCache) m_Rank[i] = count + 1;
        if (shown(i)) ++count;
    }
    return count;
}

bool CVQManager::RowMeasured(int32_t row, CVQStatus* ctx) {
    // Outside a measurement, or with bit 0 of ExpType clear, every row counts as measured.
    if (!m_bMeasuring || !(static_cast<int32_t>(Settings(ctx)["ExpType"]) & 1)) return true;
    // row is relative to the Slv setting, which is added before the particle lookup.
    const int32_t q = ParticleAt(row + static_cast<int32_t>(Settings(ctx)["Slv"]));
    return q < m_nFoundParticles;
}

bool CVQManager::RowHasSpectrum(int32_t row, bool absolute, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const int32_t s = cur["ActDataType"]["SpIm"].Get(-1), g = cur["ActDataType"]["Gradient"].Get(-1);
    const CVQVar spim = cur["Datas"][s];
    const int32_t kS = spim.GetID(), kG = cur["Datas"][g].GetID();
    if (!spim.Exists()) return false;
    const CVQVar links = cur["Depends"][kG]["Particle"];
    bool linked = false;
    // The gradient data must list the spectrum image's ID among its particle links; otherwise its
    // rows have no spectra in that image.
    for (int32_t i = 0, n = links.GetSize(); i < n && !linked; ++i) linked = links[i].Get(-1) == kS;
    if (!linked) return false;
    const int32_t q = ParticleAt(absolute ? row : row + static_cast<int32_t>(Settings(ctx)["Slv"]));
    if ((spim["SelMode"][q / 32].Get(0) | spim["ClassMode"][q / 32].Get(0)) & (1 << (q % 32))) return false;
    if (m_bMeasuring && q >= m_nMeasuredSpectra) return false;
    CVQVar path = spim;
    int32_t lengths[VQ_MAX_AXES] = {}, highest = 0;
    m_pRoot->GetMatrixSize(&path, &highest, lengths, nullptr, nullptr, nullptr);
    // No axis of more than one point: the image holds no spectrum line yet.
    if (highest < 1 || highest > 2) return false;
    const int32_t lines = highest == 1 ? 1 : lengths[1];
    // Lines are matched by rank among the shown particles, not by particle number. With particle 1
    // hidden, particle 3 has rank 2 and needs an image of at least three lines.
    const int32_t rank = ParticleRank(spim, q);
    return rank >= 0 && rank < lines;
}
