#include "app/core/tree/tree_object.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>

#include "app/core/tree/tree_child_index.h"
#include "app/core/tree/tree_path_cache.h"
#include "app/core/tree/tree_state.h"

namespace {

const int32_t kDatasKey = static_cast<int32_t>(GetHash("Datas"));

bool isCreatingCode(int32_t code) {
    switch (code) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 6:
        case 9:
        case 12:
        case 13:
        case 19:
        case 20:
        case 22:
        case 23:
        case 25:
        case 26:
        case 27:
        case 28:
        case 30:
        case 34:
        case 37:
        case 38:
        case 40:
        case 41:
        case 43:
            return true;
        default:
            return false;
    }
}

bool isValueCode(int32_t code) {
    switch (code) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
        case 33:
        case 34:
            return true;
        default:
            return false;
    }
}

bool isBlockCode(int32_t code) {
    return (code >= 11 && code <= 13) || (code >= 36 && code <= 42);
}

// Codes 0 and 5 on an int or a double node, answered as NodeAsInt and
// NodeAsDouble answer; the number is read as an atomic (value readers).
[[gnu::always_inline]] inline int32_t readNumber(VQNodeRecord& node, int32_t code, void* inOut) {
    if (node.nKind == VQ_INT) {
        const int32_t number = std::atomic_ref(node.v.nValue).load(std::memory_order_relaxed);
        if (code == VQT_GET_DOUBLE) {
            if (inOut) *static_cast<double*>(inOut) = number;
            return 0;
        }
        if (inOut) *static_cast<int32_t*>(inOut) = number;
        return number;
    }
    const double number = std::atomic_ref(node.v.dValue).load(std::memory_order_relaxed);
    if (code == VQT_GET_DOUBLE) {
        if (inOut) *static_cast<double*>(inOut) = number;
        return 0;
    }
    const int32_t truncated = TruncatedToInt(number);
    if (inOut) *static_cast<int32_t*>(inOut) = truncated;
    return truncated;
}

enum class NumberStore { kOtherKind, kSame, kChanged };

// A plain set of a number over a number of the same kind, written as an
// atomic (value readers read it meanwhile); any other kind is left alone.
[[gnu::always_inline]] inline NumberStore storeNumber(VQNodeRecord& node, int32_t code,
                                                      const void* value) {
    if (code == VQT_SET_INT && node.nKind == VQ_INT) {
        const int32_t number = *static_cast<const int32_t*>(value);
        if (node.v.nValue == number) return NumberStore::kSame;
        std::atomic_ref(node.v.nValue).store(number, std::memory_order_relaxed);
        return NumberStore::kChanged;
    }
    if (code == VQT_SET_DOUBLE && node.nKind == VQ_DOUBLE) {
        if (std::memcmp(&node.v.dValue, value, sizeof(double)) == 0) return NumberStore::kSame;
        std::atomic_ref(node.v.dValue)
            .store(*static_cast<const double*>(value), std::memory_order_relaxed);
        return NumberStore::kChanged;
    }
    return NumberStore::kOtherKind;
}

// Writers make every level private; most levels already are.
bool isPrivateBranch(const VQNodeRecord& node) {
    if (node.nKind != (VQ_BRANCH | VQ_BLOCK_FLAG) || !node.v.block.pElements) return false;
    const VQBlockHeader* header = BlockHeaderOf(node.v.block.pElements);
    return header->nShare == 0 && header->nAccess == 0;
}

// Reads that change nothing, not even a stamp or an access count: they share
// the tree lock with each other.
bool isPureReadCode(int32_t code) {
    switch (code) {
        case VQT_GET_INT:
        case VQT_GET_DOUBLE:
        case VQT_GET_COUNT:
        case VQT_EXISTS:
        case VQT_GET_KEY:
        case VQT_GET_TYPE:
        case VQT_GET_PAIR:
        case VQT_GET_BLOCK_SIZE:
            return true;
        default:
            return false;
    }
}

bool isFileCode(int32_t code) {
    return (code >= 28 && code <= 31) || code == 43 || code == 44;
}

// One level down a walk of readers: the child at `position` becomes the node
// of `level`, with its parent and position in out; false past the last child.
bool StepDown(VQNodeRecord*& node, VQNodeRecord* children, int32_t count, int32_t position,
              int32_t level, VQResolution& out) {
    if (position >= count) return false;
    out.pParent = node;
    out.nPosition = position;
    node = &children[position];
    out.aLevels[level] = node;
    return true;
}

}  // namespace

CVQTree::CVQTree()
    : m_nSkipKey(static_cast<int32_t>(GetHash("Temp"))),
      m_nStopKey(static_cast<int32_t>(GetHash("Stamp"))) {
    RegisterTree(this);
}

CVQTree::~CVQTree() {
    {
        std::lock_guard guard(TreeLock());
        Clear(m_Root);
    }
    UnregisterTree(this);
}

void CVQTree::Assign(CVQTree& other) {
    std::lock_guard guard(TreeLock());
    if (&other == this) return;
    Clear(m_Root);
    m_Root = other.m_Root;
    AddRef(m_Root, 0);
}

bool CVQTree::resolveComponent(VQNodeRecord*& node, int32_t component, bool create, bool mayCreate,
                               int32_t level, VQResolution& out) {
    if (create && (node->IsBranch() || mayCreate) && !isPrivateBranch(*node)) {
        if (!AllocateBlock(*node, VQ_BRANCH, -1, 0)) return false;
    }
    if (!node->IsBranch() && node->Kind() != VQ_EMPTY) return false;
    VQNodeRecord* children = node->Children();
    const int32_t count = node->ChildCount();
    int32_t position = component;
    if (static_cast<uint32_t>(component) >= static_cast<uint32_t>(VQ_FIRST_KEY))
        position = count ? FindChild(*node, component) : 0;
    out.pParent = node;
    out.nPosition = position;
    if (position < count) {
        node = &children[position];
        return true;
    }
    const bool isPosition = static_cast<uint32_t>(component) < static_cast<uint32_t>(VQ_FIRST_KEY);
    if (!create || !mayCreate || (isPosition && level <= 1)) return false;
    if (!GrowBranch(*node, position + 1)) return false;
    children = node->Children();
    children[position].nKey = component;
    NoteChildAppended(*node);
    out.bCreated = true;
    node = &children[position];
    return true;
}

bool CVQTree::Resolve(const CVQVar& path, bool create, int32_t code, VQResolution& out) {
    const int32_t n = path.m_nCount;
    if (n < 0 || n > VQ_MAX_PATH) return false;
    bool dataPath = false;
    if (code != VQT_GET_KEY && n >= 2 && path.m_aKeys[0] == kDatasKey) {
        if (static_cast<uint32_t>(path.m_aKeys[1]) <= 4096u && create) return false;
        dataPath = true;
    }
    for (int32_t j = 0; j < n; ++j)
        if (path.m_aKeys[j] == -1) return false;
    const bool guarded = dataPath && n > 2 && MainTree() == this;
    VQNodeRecord* node = &m_Root;
    out.pParent = nullptr;
    out.nPosition = 0;
    if (!create) return find(path, out);
    for (int32_t j = 0; j < n; ++j) {
        const bool mayCreate = create && !(guarded && j <= 1);
        if (!resolveComponent(node, path.m_aKeys[j], create, mayCreate, j, out)) return false;
        out.aLevels[j] = node;
    }
    out.pNode = node;
    return true;
}

// Resolution of readers: nothing is made, so it is a plain walk.
bool CVQTree::find(const CVQVar& path, VQResolution& out) {
    VQNodeRecord* node = &m_Root;
    for (int32_t j = 0; j < path.m_nCount; ++j) {
        if (!node->IsBranch() || !node->v.block.pElements || !(node->nKind & VQ_BLOCK_FLAG))
            return false;
        VQNodeRecord* children = reinterpret_cast<VQNodeRecord*>(node->v.block.pElements);
        const int32_t count = node->v.block.nCount;
        const int32_t component = path.m_aKeys[j];
        int32_t position = component;
        if (static_cast<uint32_t>(component) >= static_cast<uint32_t>(VQ_FIRST_KEY))
            position = FindChild(*node, component);
        if (!StepDown(node, children, count, position, j, out)) return false;
    }
    out.pNode = node;
    return true;
}

VQNodeRecord* CVQTree::lookup(const CVQVar& path) {
    const int32_t n = path.m_nCount;
    if (n < 0 || n > VQ_MAX_PATH) return nullptr;
    VQNodeRecord* node = &m_Root;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t component = path.m_aKeys[j];
        if (component == -1) return nullptr;
        // a branch with its block (kind byte 9 and the block flag)
        if ((node->nKind & (VQ_KIND_MASK | VQ_BLOCK_FLAG)) != (VQ_BRANCH | VQ_BLOCK_FLAG) ||
            !node->v.block.pElements)
            return nullptr;
        VQNodeRecord* children = reinterpret_cast<VQNodeRecord*>(node->v.block.pElements);
        const int32_t count = node->v.block.nCount;
        int32_t position = component;
        if (static_cast<uint32_t>(component) >= static_cast<uint32_t>(VQ_FIRST_KEY))
            position = FindChildIn(children, count, component);
        if (position >= count) return nullptr;
        node = &children[position];
    }
    return node;
}

bool CVQTree::walk(const CVQVar& path, VQResolution& out, bool& isPrivate) {
    const int32_t n = path.m_nCount;
    if (n < 0 || n > VQ_MAX_PATH) return false;
    // writers make data nodes by position only through the general resolution
    isPrivate = !(n >= 2 && path.m_aKeys[0] == kDatasKey &&
                  static_cast<uint32_t>(path.m_aKeys[1]) <= 4096u);
    VQNodeRecord* node = &m_Root;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t component = path.m_aKeys[j];
        if (component == -1) return false;
        if ((node->nKind & (VQ_KIND_MASK | VQ_BLOCK_FLAG)) != (VQ_BRANCH | VQ_BLOCK_FLAG) ||
            !node->v.block.pElements)
            return false;
        isPrivate = isPrivate && isPrivateBranch(*node);
        VQNodeRecord* children = reinterpret_cast<VQNodeRecord*>(node->v.block.pElements);
        const int32_t count = node->v.block.nCount;
        int32_t position = component;
        if (static_cast<uint32_t>(component) >= static_cast<uint32_t>(VQ_FIRST_KEY))
            position = FindChildIn(children, count, component);
        if (!StepDown(node, children, count, position, j, out)) return false;
    }
    out.pNode = node;
    return true;
}

// The cache's answer inline (every number read asks it first), the walk
// (and its check) out of line.
[[gnu::always_inline]] inline VQNodeRecord* CVQTree::findForRead(const CVQVar& path) {
    const VQCachedPath* entry = PathCacheChecking() ? nullptr : FindCachedPath(this, path, false);
    return entry ? entry->Node() : walkForRead(path);
}

VQNodeRecord* CVQTree::walkForRead(const CVQVar& path) {
    if (const VQCachedPath* entry =
            PathCacheChecking() ? FindCachedPath(this, path, false) : nullptr) {
        VQNodeRecord* walked = lookup(path);
        if (walked != entry->Node()) NotePathCacheDisagreement();
        return walked;
    }
    VQResolution where;
    bool isPrivate = false;
    if (!walk(path, where, isPrivate)) return nullptr;
    RememberPath(this, path, where, isPrivate);
    return where.pNode;
}

bool CVQTree::findPrivate(const CVQVar& path, VQResolution& out) {
    VQWritePlace place;
    if (!findWritePlace(path, out, place)) return false;
    if (place.pEntry) {
        const int32_t n = path.m_nCount;
        out.pNode = place.pNode;
        out.pParent = n >= 2 ? place.Level(n - 2) : &m_Root;
        for (int32_t a = 0; a < n; ++a) out.aLevels[a] = place.Level(a);
    }
    return true;
}

// As findForRead: a hit inline, the walk out of line.
[[gnu::always_inline]] inline bool CVQTree::findWritePlace(const CVQVar& path,
                                                           VQResolution& scratch,
                                                           VQWritePlace& out) {
    if (const VQCachedPath* entry =
            PathCacheChecking() ? nullptr : FindCachedPath(this, path, true)) {
        out.pEntry = entry;
        out.pNode = entry->Node();
        return true;
    }
    return walkWritePlace(path, scratch, out);
}

bool CVQTree::walkWritePlace(const CVQVar& path, VQResolution& scratch, VQWritePlace& out) {
    const VQCachedPath* entry = PathCacheChecking() ? FindCachedPath(this, path, true) : nullptr;
    bool isPrivate = false;
    if (!walk(path, scratch, isPrivate)) return false;
    if (entry) {
        bool same = isPrivate && scratch.pNode == entry->Node();
        for (int32_t a = 0; a < path.m_nCount; ++a)
            same = same && scratch.aLevels[a] == entry->Level(a);
        if (!same) NotePathCacheDisagreement();
    } else {
        RememberPath(this, path, scratch, isPrivate);
    }
    out.pWhere = &scratch;
    out.pNode = scratch.pNode;
    return isPrivate;
}

void CVQTree::RenewStamps(const CVQVar& path, const VQResolution& where, int32_t levels) {
    renewStamps(
        path, [&where](int32_t a) { return where.aLevels[a]; }, levels);
}

template <class LevelOf>
void CVQTree::renewStamps(const CVQVar& path, LevelOf levelOf, int32_t levels) {
    // one read and one write of the counter for the whole path (under the tree lock)
    auto& counters = TreeCounters();
    int32_t stamp = counters.nStamp.load(std::memory_order_relaxed);
    if (stamp <= std::numeric_limits<int32_t>::max() - levels - 1) {
        // the counter does not wrap on the way
        for (int32_t a = levels - 1; a >= 0; --a) {
            if (VQNodeRecord* level = levelOf(a)) level->nStamp = ++stamp;
            if (path.m_aKeys[a] == m_nStopKey) break;
        }
        m_Root.nStamp = ++stamp;
        counters.nStamp.store(stamp, std::memory_order_relaxed);
        return;
    }
    auto next = [&] {
        if (stamp >= std::numeric_limits<int32_t>::max()) {
            stamp = 1;
            counters.bWrapped = true;
        } else {
            ++stamp;
        }
        return stamp;
    };
    for (int32_t a = levels - 1; a >= 0; --a) {
        if (VQNodeRecord* level = levelOf(a)) level->nStamp = next();
        if (path.m_aKeys[a] == m_nStopKey) break;
    }
    m_Root.nStamp = next();
    counters.nStamp.store(stamp, std::memory_order_relaxed);
}

// Each kind of call goes on in a function of its own (a jump): this one
// keeps no frame, so none of them pays for another's.
int32_t CVQTree::TreeCall(const CVQVar* path, int32_t code, void* inOut, void* options,
                          void* second) {
    if (!path) return 0;
    if (code == VQT_GET_INT || code == VQT_GET_DOUBLE)
        return readNumberCall(*path, code, inOut, options, second);
    if ((code == VQT_SET_INT || code == VQT_SET_DOUBLE) && !options && inOut)
        return setNumberCall(*path, code, inOut, options, second);
    return call(*path, code, inOut, options, second);
}

// A number read of a path in this thread's cache, answered without a call.
int32_t CVQTree::readNumberCall(const CVQVar& path, int32_t code, void* inOut, void* options,
                                void* second) {
    VQTreeLock& lock = TreeLock();
    if (lock.EnterValueReadInOwnSlot()) {
        const VQCachedPath* entry =
            PathCacheChecking() ? nullptr : FindCachedPath(this, path, false);
        VQNodeRecord* node = entry ? entry->Node() : nullptr;
        // a double read as an integer is truncated out of line
        if (node &&
            (node->nKind == VQ_INT || (node->nKind == VQ_DOUBLE && code == VQT_GET_DOUBLE))) {
            const int32_t result = readNumber(*node, code, inOut);
            lock.LeaveValueRead();
            return result;
        }
        lock.LeaveValueRead();
    }
    return getNumber(path, code, inOut, options, second);
}

// A plain number set of a path in this thread's cache, answered without a call.
int32_t CVQTree::setNumberCall(const CVQVar& path, int32_t code, void* inOut, void* options,
                               void* second) {
    VQTreeLock& lock = TreeLock();
    if (!PathCacheChecking() && lock.TryLockNumber()) {
        const VQCachedPath* entry = FindCachedPath(this, path, true);
        const bool set = entry && setCachedNumber(path, *entry, code, inOut);
        lock.UnlockNumber();
        if (set) return 0;
    }
    return setNumber(path, code, inOut, options, second);
}

// A number read past this thread's cache: walked as a value reader; other
// kinds are converted under the shared lock.
int32_t CVQTree::getNumber(const CVQVar& path, int32_t code, void* inOut, void* options,
                           void* second) {
    {
        VQValueReadGuard inside(TreeLock());
        if (inside) {
            VQNodeRecord* node = findForRead(path);
            if (!node) return 0;
            if (node->nKind == VQ_INT || node->nKind == VQ_DOUBLE)
                return readNumber(*node, code, inOut);
        }
    }
    return call(path, code, inOut, options, second);
}

// A plain number set past this thread's cache: walked under the number
// writer's word (VQTreeLock::TryLockNumber) when it is free and the node is
// a number of the same kind on a private path, else the general call.
int32_t CVQTree::setNumber(const CVQVar& path, int32_t code, void* inOut, void* options,
                           void* second) {
    VQTreeLock& lock = TreeLock();
    if (lock.TryLockNumber()) {
        VQResolution scratch;
        VQWritePlace place;
        const bool set =
            findWritePlace(path, scratch, place) && setNumberInPlace(path, place, code, inOut);
        lock.UnlockNumber();
        if (set) return 0;
    }
    return call(path, code, inOut, options, second);
}

int32_t CVQTree::call(const CVQVar& path, int32_t code, void* inOut, void* options, void* second) {
    if (code == VQT_EDIT_BLOCK_PAGED_NOLIMIT) code = VQT_EDIT_BLOCK_PAGED;
    if (code == VQT_GET_KEY && path.m_nCount >= 1 && path.m_nCount <= VQ_MAX_PATH &&
        static_cast<uint32_t>(path.m_aKeys[path.m_nCount - 1]) >= 4096u)
        return path.m_aKeys[path.m_nCount - 1];
    if (code == VQT_READ_VECTOR) return RunVectorAccess(static_cast<VQVectorAccess*>(inOut));
    if (isPureReadCode(code)) {
        VQTreeReadGuard guard(TreeLock());
        VQResolution where;
        where.pNode = findForRead(path);
        if (!where.pNode) return 0;
        // the commonest reads answered here (the same answers as the operation's)
        if (code == VQT_GET_INT && where.pNode->nKind == VQ_INT) {
            if (inOut) *static_cast<int32_t*>(inOut) = where.pNode->v.nValue;
            return where.pNode->v.nValue;
        }
        if (code == VQT_GET_DOUBLE && where.pNode->nKind == VQ_DOUBLE) {
            if (inOut) *static_cast<double*>(inOut) = where.pNode->v.dValue;
            return 0;
        }
        VQOpContext op{*this, path, where, code, inOut, options, second};
        return code == VQT_GET_BLOCK_SIZE ? RunBlockAccess(op) : RunValueOperation(op);
    }
    VQTreeLock& lock = TreeLock();
    const bool plainNumber = (code == VQT_SET_INT || code == VQT_SET_DOUBLE) && !options && inOut;
    if (!plainNumber) {
        lock.lock();
    } else if (!lock.TryLockValues()) {
        // others hold the lock: the node is found meanwhile, so the hold is short
        if (setNumberWhileWaiting(path, code, inOut)) return 0;
        lock.LockValues();
    }
    std::lock_guard guard(lock, std::adopt_lock);
    if (plainNumber) {
        VQResolution scratch;
        VQWritePlace place;
        if (findWritePlace(path, scratch, place) && setNumberInPlace(path, place, code, inOut))
            return 0;
    }
    lock.RaiseStructure();
    if (code == VQT_RELEASE_BLOCK) {
        const int32_t access = options ? *static_cast<int32_t*>(options) : 0;
        return ReleaseBlock(*this, path, inOut, access);
    }
    if (isValueCode(code) && isCreatingCode(code)) {
        // the usual write: the node exists on a path that is private already
        VQResolution where;
        if (findPrivate(path, where)) {
            VQOpContext op{*this, path, where, code, inOut, options, second};
            const int32_t result = RunValueOperation(op);
            if (op.changed) RenewStamps(path, where, path.m_nCount);
            return result;
        }
    } else if (isBlockCode(code) && isCreatingCode(code)) {
        // a new or edited block on a private path: the walk that makes
        // levels private and children missing would find the same node
        VQResolution where;
        if (findPrivate(path, where)) {
            VQOpContext op{*this, path, where, code, inOut, options, second};
            const int32_t result = RunBlockAccess(op);
            if (op.changed) RenewStamps(path, where, path.m_nCount);
            return result;
        }
    }
    return dispatch(path, code, inOut, options, second);
}

// A plain set of a number over a number of the same kind on a private path
// (where the walk led): only the value and the stamps change, so value
// readers may go on meanwhile (the value is written as an atomic). False,
// with nothing changed, for any other kind.
bool CVQTree::setNumberInPlace(const CVQVar& path, const VQWritePlace& place, int32_t code,
                               const void* value) {
    const NumberStore stored = storeNumber(*place.pNode, code, value);
    if (stored == NumberStore::kChanged)
        renewStamps(
            path, [&place](int32_t a) { return place.Level(a); }, path.m_nCount);
    return stored != NumberStore::kOtherKind;
}

// setNumberInPlace on a cached entry while the stamp counter is far from
// wrapping, inline and without a call; false, with nothing changed, otherwise.
[[gnu::always_inline]] inline bool CVQTree::setCachedNumber(const CVQVar& path,
                                                            const VQCachedPath& entry, int32_t code,
                                                            const void* value) {
    const int32_t n = path.m_nCount;
    auto& counters = TreeCounters();
    int32_t stamp = counters.nStamp.load(std::memory_order_relaxed);
    if (stamp > std::numeric_limits<int32_t>::max() - n - 1) return false;
    const NumberStore stored = storeNumber(*entry.Node(), code, value);
    if (stored != NumberStore::kChanged) return stored == NumberStore::kSame;
    for (int32_t a = n - 1; a >= 0; --a) {
        entry.Level(a)->nStamp = ++stamp;
        if (path.m_aKeys[a] == m_nStopKey) break;
    }
    m_Root.nStamp = ++stamp;
    counters.nStamp.store(stamp, std::memory_order_relaxed);
    return true;
}

// The same with the lock held by others: the path is walked as a value
// reader (the shape holds), so the lock is then held only for the writes.
// False, with nothing changed, when the general path has to decide.
bool CVQTree::setNumberWhileWaiting(const CVQVar& path, int32_t code, const void* value) {
    VQTreeLock& lock = TreeLock();
    VQValueReadGuard inside(lock);
    if (!inside) return false;
    VQResolution scratch;
    VQWritePlace place;
    if (!findWritePlace(path, scratch, place)) return false;
    const int32_t kind = code == VQT_SET_INT ? VQ_INT : VQ_DOUBLE;
    if (place.pNode->nKind != kind || !lock.LockValuesInsideRead()) return false;
    std::lock_guard guard(lock, std::adopt_lock);
    return setNumberInPlace(path, place, code, value);
}

int32_t CVQTree::dispatch(const CVQVar& path, int32_t code, void* inOut, void* options,
                          void* second) {
    if (code == VQT_READ_FILE || code == VQT_READ_STORE)
        return ReadSubTreeOperation(*this, path, code, inOut, options, second);
    const bool create = isCreatingCode(code);
    VQResolution where;
    if (!Resolve(path, create, code, where)) return 0;
    VQOpContext op{*this, path, where, code, inOut, options, second};
    int32_t result = 0;
    if (isValueCode(code))
        result = RunValueOperation(op);
    else if (isBlockCode(code))
        result = RunBlockAccess(op);
    else if (isFileCode(code))
        result = RunFileOperation(op);
    else if (code == 9 || code == 10 || code == 32 || code == 35)
        result = RunStructureOperation(op);
    if (op.changed)
        RenewStamps(path, where, code == VQT_REMOVE ? path.m_nCount - 1 : path.m_nCount);
    return result;
}
