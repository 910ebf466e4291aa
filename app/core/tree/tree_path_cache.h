#pragma once
// Each thread's cache of resolved paths: where a walk of a path led (its node
// and the node of every level), so a value read or a write on a tree whose
// shape did not change since skips the walk.
//
// An entry holds only while the shape generation (tree_state.h) is the one it
// was made at; every change that may move or free a branch's children, change
// which child a key or a position leads to, or share a branch changes the
// generation (Clear, AddRef, AllocateBlock and GrowBranch of branches,
// DropChildIndex of a branch, the release of a writing block access). Entries
// are found and made only where no holder may change the shape meanwhile:
// inside a value read or while holding the tree lock. Paths longer than
// VQ_CACHED_PATH_DEPTH are walked every time.

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"

inline constexpr int32_t VQ_CACHED_PATH_DEPTH = 8;
// 1024 entries (128 KB a thread), each path has two places: with a few hundred
// paths in use few wait in their second place
inline constexpr uint32_t VQ_PATH_CACHE_BITS = 10;

// A path of up to four components lies in the first line alone; the second
// holds the components and levels beyond.
struct alignas(64) VQCachedPath {
    static constexpr int32_t kNear = 4;
    const CVQTree* pTree;  // null: free
    uint32_t nShape;       // low word of the shape generation it was made at
    uint16_t nOther;       // the entry's other place in the table
    uint8_t nCount;
    bool bPrivate;  // every branch on the way was private: writers may use it
    int32_t aKeys[kNear];
    VQNodeRecord* aLevels[kNear];  // the node of each level; the last is the path's
    int32_t aFarKeys[VQ_CACHED_PATH_DEPTH - kNear];
    VQNodeRecord* aFarLevels[VQ_CACHED_PATH_DEPTH - kNear];

    int32_t Key(int32_t j) const { return j < kNear ? aKeys[j] : aFarKeys[j - kNear]; }
    VQNodeRecord* Level(int32_t j) const { return j < kNear ? aLevels[j] : aFarLevels[j - kNear]; }
    VQNodeRecord* Node() const { return Level(nCount - 1); }
};

static_assert(offsetof(VQCachedPath, aKeys) % 16 == 0, "the first keys are compared at once");

struct VQPathCacheTable {
    uint32_t nShapeHigh = 0;  // high word of the generation every entry was made under
    VQCachedPath aEntries[1u << VQ_PATH_CACHE_BITS] = {};
};

// This thread's table, made on its first remembered path (null before and
// after the thread's end, or without memory).
extern thread_local constinit VQPathCacheTable* t_pPathCache;
// The entry this thread found or made last (a write usually follows a read of
// the same path); null with the table.
extern thread_local constinit const VQCachedPath* t_pLastPath;

// The two places of a path: the top bits of a sum of its components, each
// multiplied by a factor of its level (the first four are summed without a
// branch: most paths are that short).
inline uint64_t PathCacheHash(const CVQVar& path) {
    static constexpr uint64_t kFactors[VQ_CACHED_PATH_DEPTH] = {
        0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0xD6E8FEB86659FD93ull,
        0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull, 0x94D049BB133111EBull, 0xBF58476D1CE4E5B9ull};
    const int32_t n = path.m_nCount;
    uint64_t h = static_cast<uint64_t>(n) << 40;
    // (a path holds twelve components, so the four are read whatever its count)
#pragma GCC unroll 4
    for (int32_t j = 0; j < VQCachedPath::kNear; ++j) {
        const uint32_t keep = 0u - static_cast<uint32_t>(j < n);
        h += static_cast<uint64_t>(static_cast<uint32_t>(path.m_aKeys[j]) & keep) * kFactors[j];
    }
    for (int32_t j = VQCachedPath::kNear; j < n; ++j)
        h += static_cast<uint64_t>(static_cast<uint32_t>(path.m_aKeys[j])) * kFactors[j];
    return h;
}
inline uint32_t FirstPlace(uint64_t hash) {
    return static_cast<uint32_t>(hash >> (64 - VQ_PATH_CACHE_BITS));
}
inline uint32_t SecondPlace(uint64_t hash) {
    const uint32_t mask = (1u << VQ_PATH_CACHE_BITS) - 1;
    const auto place = static_cast<uint32_t>(hash >> (64 - 2 * VQ_PATH_CACHE_BITS)) & mask;
    return place == FirstPlace(hash) ? place ^ 1u : place;
}

[[gnu::always_inline]] inline bool CachedPathIs(const VQCachedPath& entry, const CVQTree* tree,
                                                uint32_t shape, const CVQVar& path) {
    const int32_t n = path.m_nCount;
    if (entry.pTree != tree || entry.nShape != shape || entry.nCount != n) return false;
#if defined(__SSE2__)
    // the first four components in one comparison (a path holds twelve, so
    // the load stays inside it whatever its count)
    const __m128i given = _mm_loadu_si128(reinterpret_cast<const __m128i*>(path.m_aKeys));
    const __m128i held = _mm_load_si128(reinterpret_cast<const __m128i*>(entry.aKeys));
    const int equal = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(given, held)));
    const int wanted = (1 << (n < VQCachedPath::kNear ? n : VQCachedPath::kNear)) - 1;
    if ((equal & wanted) != wanted) return false;
    for (int32_t j = VQCachedPath::kNear; j < n; ++j)
        if (entry.aFarKeys[j - VQCachedPath::kNear] != path.m_aKeys[j]) return false;
#else
    for (int32_t j = 0; j < n; ++j)
        if (entry.Key(j) != path.m_aKeys[j]) return false;
#endif
    return true;
}

// The entry of the path on tree made at the current generation, or null;
// for a writer only one whose branches were all private.
[[gnu::always_inline]] inline const VQCachedPath* FindCachedPath(const CVQTree* tree,
                                                                 const CVQVar& path, bool writer) {
    VQPathCacheTable* table = t_pPathCache;
    if (!table || path.m_nCount < 1 || path.m_nCount > VQ_CACHED_PATH_DEPTH) return nullptr;
    const uint64_t generation = ShapeGeneration();
    if (table->nShapeHigh != static_cast<uint32_t>(generation >> 32)) return nullptr;
    const auto shape = static_cast<uint32_t>(generation);
    const VQCachedPath* entry = t_pLastPath;
    if (!CachedPathIs(*entry, tree, shape, path)) {
        const uint64_t hash = PathCacheHash(path);
        entry = &table->aEntries[FirstPlace(hash)];
        if (!CachedPathIs(*entry, tree, shape, path)) {
            entry = &table->aEntries[SecondPlace(hash)];
            if (!CachedPathIs(*entry, tree, shape, path)) return nullptr;
        }
        t_pLastPath = entry;
    }
    return !writer || entry->bPrivate ? entry : nullptr;
}

[[gnu::always_inline]] inline VQNodeRecord* VQWritePlace::Level(int32_t level) const {
    return pEntry ? pEntry->Level(level) : pWhere->aLevels[level];
}

// Remembers where a walk of the path on tree led: where holds the node of
// every level (aLevels[0 .. count - 1]).
void RememberPath(const CVQTree* tree, const CVQVar& path, const VQResolution& where,
                  bool isPrivate);

// Test support: with checking on, the tree walks every path it found in the
// cache again and counts the answers that differ (it then goes on with the
// walk's answer); the count covers the whole run.
void SetPathCacheCheckingForTests(bool on);
int32_t PathCacheDisagreementsForTests();
void NotePathCacheDisagreement();
inline bool PathCacheChecking() {
    return g_Shape.bChecking.load(std::memory_order_relaxed);
}
