// Line access to pixel and float blocks (code 15). Runs without the tree lock:
// the caller holds a block access for the whole time, which keeps the block
// alive; paged tails go through the paging store's positioned I/O.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_paging.h"
#include "app/core/tree/tree_state.h"

namespace {

constexpr int32_t kGroup = 16;  // lines of a point-major matrix that lie together per point

struct LineCache {
    std::vector<float> line;
    int32_t held = -1;  // line in the buffer
    // group of a paged point-major matrix
    std::vector<float> group;  // points x kGroup
    int32_t groupFirst = -1;
    int32_t groupLines = 0;
    uint32_t dirty = 0;  // lines of the group written since loading
};

struct Geometry {
    int32_t kind = 0;
    int32_t points = 0;
    int64_t total = 0;
    int64_t rows = 1;
    int64_t last = 0;
    bool multi = false;
    bool paged = false;
    uint8_t* block = nullptr;
    VQBlockHeader* header = nullptr;
};

Geometry geometryOf(const VQVectorAccess& a) {
    Geometry g;
    g.kind = a.nKind & VQ_KIND_MASK;
    g.points = a.nPoints;
    g.total = a.nTotal;
    g.block = static_cast<uint8_t*>(a.pBlock);
    g.multi = a.nDims > 1;
    const int32_t dims = std::clamp(a.nDims, 1, 16);
    g.last = a.aDims[dims - 1] > 0 ? a.aDims[dims - 1] : a.nPoints;
    for (int32_t d = 0; d + 1 < dims; ++d) g.rows *= std::max(1, a.aDims[d]);
    if (g.block && g.kind == VQ_FLOAT) {
        g.header = BlockHeaderOf(g.block);
        g.paged = VQPagingStore::Instance().IsPaged(g.header);
    }
    return g;
}

// Element index of point i of line L in a float block.
int64_t floatIndex(const Geometry& g, int64_t line, int64_t i) {
    if (!g.multi) return line * g.points + i;
    return (line % g.rows) + g.rows * (line / g.rows) * g.last + g.rows * i;
}

// Byte of point i of line L in a pixel block (only an element's first byte is used).
int64_t pixelByte(const Geometry& g, int64_t line, int64_t i) {
    const int64_t size = GetKindSize(g.kind);
    const int64_t lines = g.total / g.points;
    const int64_t plane = line / lines, l = line % lines;
    if (!g.multi) return plane + size * (l * g.points + i);
    return plane + size * (l + g.rows * i);
}

bool lineInRange(const Geometry& g, int64_t line) {
    if (line < 0 || g.points <= 0 || g.total <= 0) return false;
    if (g.kind == VQ_FLOAT)
        return floatIndex(g, line, g.points - 1) < g.total && floatIndex(g, line, 0) >= 0;
    const int64_t lines = g.total / g.points;
    if (lines <= 0) return false;
    const int64_t size = GetKindSize(g.kind);
    return pixelByte(g, line, g.points - 1) < g.total * size && line / lines < size;
}

float* floats(const Geometry& g) {
    return reinterpret_cast<float*>(g.block);
}

// Floats first..first+n-1 of a paged block: memory below 65,536, the page
// beyond. False when the page file gives a read error.
bool readRun(const Geometry& g, int64_t first, int64_t n, float* out) {
    const int64_t inMemory = std::clamp<int64_t>(VQ_PAGE_ELEMENTS - first, 0, n);
    if (inMemory > 0) std::memcpy(out, floats(g) + first, 4 * static_cast<size_t>(inMemory));
    return n <= inMemory || VQPagingStore::Instance().ReadTail(g.header, first + inMemory,
                                                               n - inMemory, out + inMemory);
}

// False when the tail could not be written (no page file): counted as a short write.
bool writeRun(const Geometry& g, int64_t first, int64_t n, const float* in) {
    const int64_t inMemory = std::clamp<int64_t>(VQ_PAGE_ELEMENTS - first, 0, n);
    if (inMemory > 0) std::memcpy(floats(g) + first, in, 4 * static_cast<size_t>(inMemory));
    if (n <= inMemory ||
        VQPagingStore::Instance().WriteTail(g.header, first + inMemory, n - inMemory,
                                            in + inMemory))
        return true;
    ++TreeCounters().nWriteErrors;
    return false;
}

bool flushGroup(const Geometry& g, LineCache& c) {
    if (c.groupFirst < 0 || c.dirty == 0) return true;
    const uint32_t all = c.groupLines == 32 ? ~0u : ((1u << c.groupLines) - 1);
    bool ok = true;
    for (int32_t i = 0; i < g.points; ++i) {
        const float* run = &c.group[static_cast<size_t>(i) * kGroup];
        if (c.dirty == all) {
            ok = writeRun(g, floatIndex(g, c.groupFirst, i), c.groupLines, run) && ok;
            continue;
        }
        // only the lines written here: other lines may belong to other threads
        for (int32_t k = 0; k < c.groupLines; ++k)
            if (c.dirty & (1u << k))
                ok = writeRun(g, floatIndex(g, c.groupFirst + k, i), 1, run + k) && ok;
    }
    c.dirty = 0;
    return ok;
}

// False when the group left behind could not be written back, or the new one read.
bool loadGroup(const Geometry& g, LineCache& c, int32_t line, bool read) {
    if (c.groupFirst >= 0 && line >= c.groupFirst && line < c.groupFirst + c.groupLines)
        return true;
    const bool flushed = flushGroup(g, c);
    const int64_t inRows = line % g.rows;
    const int64_t first = line - inRows % kGroup;
    c.groupFirst = static_cast<int32_t>(first);
    c.groupLines = static_cast<int32_t>(std::min<int64_t>(kGroup, g.rows - first % g.rows));
    c.group.assign(static_cast<size_t>(g.points) * kGroup, 0.0f);
    c.dirty = 0;
    if (!read) return flushed;
    bool ok = flushed;
    for (int32_t i = 0; i < g.points; ++i)
        ok = readRun(g, floatIndex(g, first, i), c.groupLines,
                     &c.group[static_cast<size_t>(i) * kGroup]) && ok;
    if (!ok) c.groupFirst = -1;  // not kept: the group holds zeros, not the data
    return ok;
}

// False when the line could not be read, or a group written before could
// not be written back on the way.
bool readLine(const Geometry& g, LineCache& c, int32_t line, bool writeOnly) {
    float* out = c.line.data();
    if (g.kind != VQ_FLOAT) {
        for (int32_t i = 0; i < g.points; ++i) out[i] = g.block[pixelByte(g, line, i)];
        return true;
    }
    if (!g.multi) {
        if (writeOnly)
            std::fill(c.line.begin(), c.line.end(), 0.0f);
        else if (g.paged)
            return readRun(g, floatIndex(g, line, 0), g.points, out);
        else
            std::memcpy(out, floats(g) + floatIndex(g, line, 0), 4 * static_cast<size_t>(g.points));
        return true;
    }
    if (g.paged) {
        const bool ok = loadGroup(g, c, line, !writeOnly);
        if (c.groupFirst < 0) return false;
        const int32_t k = line - c.groupFirst;
        for (int32_t i = 0; i < g.points; ++i)
            out[i] = c.group[static_cast<size_t>(i) * kGroup + k];
        return ok;
    }
    for (int32_t i = 0; i < g.points; ++i) out[i] = floats(g)[floatIndex(g, line, i)];
    return true;
}

// False when the line (or the group it leaves) could not be written back.
bool writeLine(const Geometry& g, LineCache& c, int32_t line, bool writeOnly) {
    const float* in = c.line.data();
    if (g.kind != VQ_FLOAT) {
        for (int32_t i = 0; i < g.points; ++i) {
            const float rounded = std::round(in[i]);  // half away from zero
            g.block[pixelByte(g, line, i)] =
                static_cast<uint8_t>(std::isnan(rounded) ? 0 : std::clamp(rounded, 0.0f, 255.0f));
        }
        return true;
    }
    if (!g.multi) {
        if (g.paged) return writeRun(g, floatIndex(g, line, 0), g.points, in);
        std::memcpy(floats(g) + floatIndex(g, line, 0), in, 4 * static_cast<size_t>(g.points));
        return true;
    }
    if (g.paged) {
        const bool ok = loadGroup(g, c, line, !writeOnly);
        if (c.groupFirst < 0) return false;
        const int32_t k = line - c.groupFirst;
        for (int32_t i = 0; i < g.points; ++i) c.group[static_cast<size_t>(i) * kGroup + k] = in[i];
        c.dirty |= 1u << k;
        return ok;
    }
    for (int32_t i = 0; i < g.points; ++i) floats(g)[floatIndex(g, line, i)] = in[i];
    return true;
}

// One-dimensional float lines are handed out in place, unless part of the
// line lies in a page file (a paged block holds only its first page in memory).
bool servedDirectly(const Geometry& g, int32_t line) {
    if (g.kind != VQ_FLOAT || g.multi) return false;
    return !g.paged || floatIndex(g, line, g.points) <= VQ_PAGE_ELEMENTS;
}

}  // namespace

int32_t RunVectorAccess(VQVectorAccess* a) {
    if (!a) return 0;
    const Geometry g = geometryOf(*a);
    if (g.kind != VQ_GRAY && g.kind != VQ_RGB && g.kind != VQ_PIXEL && g.kind != VQ_FLOAT) return 0;
    if (!g.block || g.points <= 0) return 0;
    auto* cache = static_cast<LineCache*>(a->pCache);
    const bool writing = IsWritingAccess(a->nAccess);
    const bool writeOnly = a->nAccess == VQT_EDIT_BLOCK_PAGED2 && g.paged;
    bool written = true;
    if (cache && cache->held >= 0 && writing && a->pBuffer == cache->line.data())
        written = writeLine(g, *cache, cache->held, writeOnly);
    if (a->nFlags & VQV_END) {
        if (cache && writing) written = flushGroup(g, *cache) && written;
        delete cache;
        a->pCache = nullptr;
        a->pBuffer = nullptr;
        a->nFlags &= ~VQV_BUFFER;
        return written ? g.points : 0;
    }
    const int32_t line = a->nLine;
    if (!written || !lineInRange(g, line)) {
        a->pBuffer = nullptr;
        if (cache) cache->held = -1;
        return 0;
    }
    a->nCurrLine = line;
    if (servedDirectly(g, line)) {
        a->pBuffer = floats(g) + floatIndex(g, line, 0);
        if (cache) cache->held = -1;
        return g.points;
    }
    if (!cache) {
        cache = new LineCache;
        a->pCache = cache;
    }
    cache->line.assign(static_cast<size_t>(g.points), 0.0f);
    a->nFlags |= VQV_BUFFER;
    if (!readLine(g, *cache, line, writeOnly)) {
        a->pBuffer = nullptr;
        cache->held = -1;
        return 0;
    }
    cache->held = line;
    a->pBuffer = cache->line.data();
    return g.points;
}
