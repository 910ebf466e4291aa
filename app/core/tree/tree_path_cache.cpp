/*
 * Fills each thread's table of resolved paths, which the inline lookup in the header reads.
 * RememberPath gets the table, created on first use, picks one of the path's two places, and
 * copies in the keys and level nodes under the current shape generation. Entries are not erased
 * when the shape changes: their stored generation stops matching, and their places are reused. The
 * tables need no lock because they are thread-local.
 */
#include "app/core/tree/tree_path_cache.h"

#include <atomic>
#include <new>

thread_local constinit VQPathCacheTable* t_pPathCache = nullptr;
thread_local constinit const VQCachedPath* t_pLastPath = nullptr;

namespace {

thread_local constinit bool t_bPathCacheGone = false;  // the thread's table was given back
std::atomic<int32_t> g_nDisagreements{0};

struct PathCacheRelease {
    ~PathCacheRelease() {
        delete t_pPathCache;
        t_pPathCache = nullptr;
        t_pLastPath = nullptr;
        t_bPathCacheGone = true;
    }
};

VQPathCacheTable* threadTable() {
    // After release this stays null, so a late call during thread exit cannot allocate a table
    // that nothing would delete.
    if (t_pPathCache || t_bPathCacheGone) return t_pPathCache;
    t_pPathCache = new (std::nothrow) VQPathCacheTable();
    if (t_pPathCache) {
        // FindCachedPath dereferences this without a null check, so it must be set whenever the
        // table exists.
        t_pLastPath = &t_pPathCache->aEntries[0];
        thread_local PathCacheRelease release;
        (void)release;
    }
    return t_pPathCache;
}

bool stale(const VQCachedPath& entry, uint32_t shape) {
    return !entry.pTree || entry.nShape != shape;
}

// The place for a new entry: a free or stale one of its two, else the first
// after its holder moved to its own other place if that one is free.
uint32_t placeFor(VQPathCacheTable& table, uint32_t first, uint32_t second, uint32_t shape,
                  const CVQTree* tree, const CVQVar& path) {
    VQCachedPath* entries = table.aEntries;
    for (uint32_t place : {first, second})
        if (stale(entries[place], shape) || CachedPathIs(entries[place], tree, shape, path))
            return place;
    for (uint32_t place : {first, second}) {
        VQCachedPath& holder = entries[place];
        // With places 5 and 9, a holder in 5 whose nOther is 9 moves to 9 and then stores 5, so it
        // can still be found and moved back.
        if (!stale(entries[holder.nOther], shape)) continue;
        entries[holder.nOther] = holder;
        entries[holder.nOther].nOther = static_cast<uint16_t>(place);
        return place;
    }
    // Both holders are current and cannot move; the overwritten path just has to be walked again.
    return first;
}

}  // namespace

void RememberPath(const CVQTree* tree, const CVQVar& path, const VQResolution& where,
                  bool isPrivate) {
    const int32_t n = path.m_nCount;
    if (n < 1 || n > VQ_CACHED_PATH_DEPTH) return;
    VQPathCacheTable* table = threadTable();
    if (!table) return;
    const uint64_t generation = ShapeGeneration();
    const auto high = static_cast<uint32_t>(generation >> 32);
    if (table->nShapeHigh != high) {
        // entries of another high word could match a low word by chance
        for (VQCachedPath& entry : table->aEntries) entry.pTree = nullptr;
        table->nShapeHigh = high;
    }
    const auto shape = static_cast<uint32_t>(generation);
    const uint64_t hash = PathCacheHash(path);
    const uint32_t first = FirstPlace(hash), second = SecondPlace(hash);
    const uint32_t place = placeFor(*table, first, second, shape, tree, path);
    VQCachedPath& entry = table->aEntries[place];
    entry.pTree = tree;
    entry.nShape = shape;
    entry.nOther = static_cast<uint16_t>(place == first ? second : first);
    entry.nCount = static_cast<uint8_t>(n);
    entry.bPrivate = isPrivate;
    for (int32_t j = 0; j < n; ++j) {
        // Component 5 of a longer path goes to index 1 of the far arrays.
        const bool near = j < VQCachedPath::kNear;
        (near ? entry.aKeys[j] : entry.aFarKeys[j - VQCachedPath::kNear]) = path.m_aKeys[j];
        (near ? entry.aLevels[j] : entry.aFarLevels[j - VQCachedPath::kNear]) = where.aLevels[j];
    }
    t_pLastPath = &entry;
}

void SetPathCacheCheckingForTests(bool on) {
    g_Shape.bChecking.store(on);
}

int32_t PathCacheDisagreementsForTests() {
    return g_nDisagreements.load();
}

void NotePathCacheDisagreement() {
    g_nDisagreements.fetch_add(1);
}
