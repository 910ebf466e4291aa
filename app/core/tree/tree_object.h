#pragma once
// CVQTree: one data tree. Every operation is one TreeCall with a code
// (sdk/vq_tree.h); all trees share one lock (tree_state.h), held for the whole
// call except line access (code 15), the fast key read (code 17) and the
// reads of an int or a double node (codes 0 and 5), which only mark their
// presence (VQTreeLock::EnterValueRead). Reads and writes of a path a thread
// resolved before skip the walk while the tree's shape holds (tree_path_cache.h).

#include <cstdint>

#include "app/core/tree/tree_node.h"
#include "sdk/vq_tree.h"

// Where a path led: the node, its parent and position, the nodes of each level.
struct VQResolution {
    VQNodeRecord* pNode = nullptr;
    VQNodeRecord* pParent = nullptr;
    int32_t nPosition = 0;
    bool bCreated = false;
    VQNodeRecord* aLevels[VQ_MAX_PATH];  // set for every level a resolution passed
};

struct VQCachedPath;

// Where a writer's walk led: an entry of this thread's path cache
// (tree_path_cache.h) or a resolution.
struct VQWritePlace {
    VQNodeRecord* pNode = nullptr;
    const VQCachedPath* pEntry = nullptr;  // else pWhere
    const VQResolution* pWhere = nullptr;
    VQNodeRecord* Level(int32_t level) const;
};

class CVQTree final : public IVQTree {
public:
    CVQTree();
    ~CVQTree();
    CVQTree(const CVQTree&) = delete;
    CVQTree& operator=(const CVQTree&) = delete;

    int32_t TreeCall(const CVQVar* path, int32_t code, void* inOut, void* options,
                     void* second) override;

    // This tree becomes a copy of the other (both share their content until one writes).
    void Assign(CVQTree& other);

    // A path on this tree with no components (the root).
    CVQVar Root() { return CVQVar(this); }

    // The node of a path, or null; with create, missing branches are made and
    // every level on the way is made private (copy on write).
    bool Resolve(const CVQVar& path, bool create, int32_t code, VQResolution& out);
    // Renews the stamps of the first levels recorded and of the root.
    void RenewStamps(const CVQVar& path, const VQResolution& where, int32_t levels);

    VQNodeRecord& RootNode() { return m_Root; }
    int32_t SkipKey() const { return m_nSkipKey; }

private:
    bool find(const CVQVar& path, VQResolution& out);
    // The node of a path for a pure read, or null; records no levels.
    VQNodeRecord* lookup(const CVQVar& path);
    // The same walk recording every level. isPrivate: every level is a
    // private branch and the path is no data node by position, so a writer
    // may use what it found as it is (nothing needs making).
    bool walk(const CVQVar& path, VQResolution& out, bool& isPrivate);
    // Both walks through this thread's path cache (tree_path_cache.h), only
    // inside a value read or a hold of the tree lock: the node for a read, or
    // null; a writer's walk, false (nothing changed) when the path is not
    // private and the general resolution has to decide.
    VQNodeRecord* findForRead(const CVQVar& path);
    bool findPrivate(const CVQVar& path, VQResolution& out);
    // findPrivate without copying a cached entry: out points at the entry or
    // at scratch, which the walk filled.
    bool findWritePlace(const CVQVar& path, VQResolution& scratch, VQWritePlace& out);
    // Their parts past a miss of the cache (or with checking on).
    VQNodeRecord* walkForRead(const CVQVar& path);
    bool walkWritePlace(const CVQVar& path, VQResolution& scratch, VQWritePlace& out);
    template <class LevelOf>
    void renewStamps(const CVQVar& path, LevelOf levelOf, int32_t levels);
    bool setNumberInPlace(const CVQVar& path, const VQWritePlace& place, int32_t code,
                          const void* value);
    bool setNumberWhileWaiting(const CVQVar& path, int32_t code, const void* value);
    bool setCachedNumber(const CVQVar& path, const VQCachedPath& entry, int32_t code,
                         const void* value);
    // The calls TreeCall passes on: number reads and plain number sets (of a
    // path in this thread's cache, then past it), and every other call.
    [[gnu::noinline]] int32_t readNumberCall(const CVQVar& path, int32_t code, void* inOut,
                                             void* options, void* second);
    [[gnu::noinline]] int32_t setNumberCall(const CVQVar& path, int32_t code, void* inOut,
                                            void* options, void* second);
    [[gnu::noinline]] int32_t getNumber(const CVQVar& path, int32_t code, void* inOut,
                                        void* options, void* second);
    [[gnu::noinline]] int32_t setNumber(const CVQVar& path, int32_t code, void* inOut,
                                        void* options, void* second);
    [[gnu::noinline]] int32_t call(const CVQVar& path, int32_t code, void* inOut, void* options,
                                   void* second);
    int32_t dispatch(const CVQVar& path, int32_t code, void* inOut, void* options, void* second);
    bool resolveComponent(VQNodeRecord*& node, int32_t component, bool create, bool mayCreate,
                          int32_t level, VQResolution& out);

    VQNodeRecord m_Root;
    int32_t m_nSkipKey;
    int32_t m_nStopKey;
};

// The operations, by group (tree_ops_*.cpp); each runs under the tree lock
// and returns the call's result; *changed says whether stamps are renewed.
struct VQOpContext {
    CVQTree& tree;
    const CVQVar& path;
    VQResolution& where;
    int32_t code;
    void* inOut;
    void* options;
    void* second;
    bool changed = false;
};

int32_t RunValueOperation(VQOpContext& op);      // numbers, texts, pairs, keys, kinds
int32_t RunStructureOperation(VQOpContext& op);  // copy, remove, move, set key
int32_t RunBlockAccess(VQOpContext& op);         // 11-13, 36-38, 40-42
int32_t ReleaseBlock(CVQTree& tree, const CVQVar& path, void* block, int32_t accessCode);
int32_t RunVectorAccess(VQVectorAccess* access);  // 15, without the tree lock
int32_t RunFileOperation(VQOpContext& op);        // 29-31, 44
// 28 and 43: the target is only made once the whole sub-tree was read.
int32_t ReadSubTreeOperation(CVQTree& tree, const CVQVar& path, int32_t code, void* inOut,
                             void* options, void* second);

// A double as an integer: truncated, NaN as 0, clamped to the int32 range.
int32_t TruncatedToInt(double value);
// Numbers of a node: integers, doubles truncated, texts as their name keys.
int32_t NodeAsInt(const VQNodeRecord& node);
bool NodeAsDouble(const VQNodeRecord& node, double& out);
