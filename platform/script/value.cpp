/*
 * Builds, shares and frees the heap-backed kinds of script value, and holds the size and index
 * arithmetic of arrays. Copying a Value raises a count on shared data; release lowers it, and the
 * last release of an object, array or iterator goes through Disposal, which bounds how deep such
 * releases nest. Arrays are shared until uniqueArray is asked for a writable one, and the lock
 * count kept by element references tells it which references are not real sharers. detachedFrom
 * keeps an array from being stored inside itself.
 */
#include "platform/script/value.h"

#include <deque>
#include <new>
#include <unordered_map>

#include "platform/script/script_error.h"

namespace kestrola::script {

// Releasing the last reference to an object or an array releases what it holds
// in turn, so a long chain (each object's field holding the next, arrays inside
// arrays) would nest one call per link. Past a few levels the rest waits in a
// queue that the outermost release empties one item at a time; a chain keeps
// its order, since each link queues the next.
struct Disposal {
    enum class Kind : uint8_t { Object, Array, Iterator };
    struct Item {
        Kind kind;
        void* p;
    };
    static constexpr int32_t kInlineDepth = 64;

    // Number of destroy calls now nested on this thread; 0 when no release is under way.
    int32_t depth = 0;
    std::deque<Item> pending;

    // One per thread, so depth and pending need no lock and a thread empties its own queue.
    static Disposal& current() {
        thread_local Disposal d;
        return d;
    }

    static void destroy(Item it) {
        switch (it.kind) {
            case Kind::Object:
                // finalRelease decides what becomes of the object; an override may leave the
                // memory alone.
                static_cast<ScriptObject*>(it.p)->finalRelease();
                break;
            case Kind::Array:
                delete static_cast<ArrayData*>(it.p);
                break;
            case Kind::Iterator:
                delete static_cast<IteratorData*>(it.p);
                break;
        }
    }

    // Destroys at once while fewer than 64 levels are open, otherwise queues. In a chain of 100
    // objects the first 64 nest, the 65th is queued, and the outermost call takes it up once the
    // nest has unwound.
    static void run(Item it) {
        Disposal& d = current();
        if (d.depth >= kInlineDepth) {
            d.pending.push_back(it);
            return;
        }
        struct Level {
            Disposal& d;
            explicit Level(Disposal& x) : d(x) { ++d.depth; }
            ~Level() { --d.depth; }
        } level(d);
        destroy(it);
        // Inner levels leave the queue to the outermost one. It drains at depth 1, so each queued
        // item may nest 63 further levels before queueing again.
        if (d.depth != 1) return;
        while (!d.pending.empty()) {
            Item next = d.pending.front();
            // Taken off before it is destroyed, since destroying it can queue more items.
            d.pending.pop_front();
            destroy(next);
        }
    }
};

uint64_t ScriptObject::nextSerial() {
    static std::atomic<uint64_t> last{0};
    // Serials start at 1. Relaxed order is enough, as only their being distinct matters.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void ScriptObject::releaseLast() {
    Disposal::run({Disposal::Kind::Object, this});
}

Value Value::string(std::u16string s) {
    Value r(kVtString);
    r.u_.str = new StringData;
    r.u_.str->text = std::move(s);
    return r;
}

Value Value::object(ScriptObject* o) {
    Value r(kVtObject);
    r.u_.obj = o;
    // A new object's count is 0, so the first Value to hold it brings it to 1.
    if (o) o->addRef();
    return r;
}

Value Value::array(ArrayData* a) {
    Value r(kVtArray);
    // The count is not raised: an array fresh from create or copyOf has a count of 1, which this
    // value takes over.
    r.u_.arr = a;
    return r;
}

Value Value::elemRef(ArrayData* a, size_t index) {
    Value r(kVtElemRef);
    a->refs.fetch_add(1, std::memory_order_relaxed);
    // Paired with the reference just taken, so uniqueArray can subtract it; release undoes both.
    ++a->locks;
    r.u_.eref = new ElemRef{{1}, a, index};
    return r;
}

Value Value::iterator(std::vector<Value> items) {
    Value r(kVtIterator);
    r.u_.iter = new IteratorData;
    r.u_.iter->items = std::move(items);
    return r;
}

// Judges this value's own tag, so a reference to a number gives false; call it on target().
bool Value::isNumeric() const {
    switch (vt_) {
        case kVtEmpty:
        case kVtInteger:
        case kVtLong:
        case kVtSingle:
        case kVtDouble:
        case kVtCurrency:
        case kVtDate:
        case kVtBoolean:
        case kVtByte:
            return true;
        default:
            return false;
    }
}

Value& Value::targetSlow() {
    // Goes on through target(), so a reference to a reference ends at the variable itself.
    if (vt_ == kVtRef) return u_.ref->target();
    if (vt_ == kVtElemRef) return u_.eref->array->items[u_.eref->index];
    return *this;
}

// The value must hold an array. With refs 3 and locks 2 there is one real holder, so it is written
// in place; with refs 2 and locks 0 it is copied first.
ArrayData* Value::uniqueArray() {
    ArrayData* a = u_.arr;
    // the references element references hold are this array's own, not copies of it
    if (a->refs.load(std::memory_order_acquire) - a->locks <= 1) return a;
    ArrayData* copy = ArrayData::copyOf(*a);
    // Dropped only after the copy is made, since this may free the old array. The tag stays
    // kVtArray, so only the pointer needs replacing.
    release();
    u_.arr = copy;
    return copy;
}

// Relaxed order suffices, since the value being copied already keeps the data alive. A kVtRef owns
// nothing and falls to the default.
void Value::retainSlow() const {
    switch (vt_) {
        case kVtString:
            u_.str->refs.fetch_add(1, std::memory_order_relaxed);
            break;
        case kVtObject:
            if (u_.obj) u_.obj->addRef();
            break;
        case kVtArray:
            u_.arr->refs.fetch_add(1, std::memory_order_relaxed);
            break;
        case kVtElemRef:
            u_.eref->refs.fetch_add(1, std::memory_order_relaxed);
            break;
        case kVtIterator:
            u_.iter->refs.fetch_add(1, std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

static void releaseArray(ArrayData* a) {
    if (a->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Disposal::run({Disposal::Kind::Array, a});
}

// Gives up what the value owns but, except for objects, leaves the tag; the caller must then reset
// the tag or store a new pointer.
void Value::release() {
    switch (vt_) {
        case kVtString:
            if (u_.str->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete u_.str;
            break;
        case kVtObject:
            if (u_.obj) {
                // Kept in a local, since code run by the release may change this variable.
                ScriptObject* o = u_.obj;
                vt_ = kVtEmpty;  // a terminator that looks at this variable sees it cleared
                o->release();
            }
            break;
        case kVtArray:
            releaseArray(u_.arr);
            break;
        case kVtElemRef:
            if (u_.eref->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                // The lock goes first, because releaseArray may delete the array that holds it.
                --u_.eref->array->locks;
                releaseArray(u_.eref->array);
                delete u_.eref;
            }
            break;
        case kVtIterator:
            if (u_.iter->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
                Disposal::run({Disposal::Kind::Iterator, u_.iter});
            break;
        default:
            break;
    }
}

ArrayBound boundsUpTo(int32_t upper) {
    // An upper bound of -1 is allowed and gives a count of 0; 4 gives a count of 5.
    if (upper < -1) throw ScriptError(kErrSubscript);
    // Widened before adding 1, so the largest int32_t does not overflow.
    if (int64_t(upper) + 1 > ArrayData::kMaxElements) throw ScriptError(kErrOutOfMemory);
    return ArrayBound{0, upper + 1};
}

ArrayData* ArrayData::create(std::vector<ArrayBound> b) {
    // No dimensions means no elements; otherwise the product starts at 1.
    int64_t n = b.empty() ? 0 : 1;
    for (const auto& d : b) {
        // checked per factor: the product of a few large bounds must not wrap
        if (d.count < 0 || d.count > kMaxElements) throw ScriptError(kErrOutOfMemory);
        // Both factors are at most 2^27 here, so the product stays within 2^54 and fits.
        n *= d.count;
        if (n > kMaxElements) throw ScriptError(kErrOutOfMemory);
    }
    auto* a = new ArrayData;
    a->bounds = std::move(b);
    try {
        a->items.resize(size_t(n));
    } catch (const std::bad_alloc&) {
        // No Value owns the array yet, so it is deleted here before the script error is thrown.
        delete a;
        throw ScriptError(kErrOutOfMemory);
    }
    return a;
}

ArrayData* ArrayData::copyOf(const ArrayData& a) {
    auto* copy = new ArrayData;
    copy->bounds = a.bounds;
    // Copying the items raises their counts; inner arrays stay shared until one side is written.
    // The copy starts with one reference and no locks.
    copy->items = a.items;
    copy->fixed = a.fixed;
    return copy;
}

// With container C and v = [1, C], C maps to a copy C2 and the result is a new [1, C2]; v itself
// is unchanged. If C is not reached, v comes back still shared.
Value detachedFrom(const Value& v, const ArrayData* container) {
    if (!v.isArray()) return v;
    // Depth first without recursion (arrays may nest deeply): each array maps to
    // its replacement, or to Empty when it does not reach the container.
    std::unordered_map<const ArrayData*, Value> done;
    struct Visit {
        const ArrayData* array;
        size_t next;
    };
    std::vector<Visit> stack{{v.asArray(), 0}};
    done.emplace(v.asArray(), Value());
    while (!stack.empty()) {
        const ArrayData* a = stack.back().array;
        // The search stops at the container: its copy takes the present elements as they are.
        if (a == container) {
            done[a] = Value::array(ArrayData::copyOf(*a));
            stack.pop_back();
            continue;
        }
        // Refers into the stack, so it is advanced before the push below, which may move the
        // stack's storage.
        size_t& next = stack.back().next;
        if (next < a->items.size()) {
            const Value& item = a->items[next++];
            // an array already seen (or being visited) is not entered again
            if (item.isArray() && done.emplace(item.asArray(), Value()).second)
                stack.push_back({item.asArray(), 0});
            continue;
        }
        // Reached once all items have been looked at, so the inner arrays entered from here
        // already have their result in done.
        ArrayData* copy = nullptr;
        for (size_t i = 0; i < a->items.size(); ++i) {
            const Value& item = a->items[i];
            if (!item.isArray()) continue;
            const Value& replaced = done[item.asArray()];
            if (replaced.isEmpty()) continue;
            // Copied at the first replaced item only, so arrays that do not lead to the container
            // stay shared.
            if (!copy) copy = ArrayData::copyOf(*a);
            copy->items[i] = replaced;
        }
        if (copy) done[a] = Value::array(copy);
        stack.pop_back();
    }
    const Value& root = done[v.asArray()];
    return root.isEmpty() ? v : root;
}

// With lower bounds 0 and counts 3 and 4, indices (2, 1) give 2 + 1 * 3 = 5. A wrong number of
// indices also gives -1.
int64_t ArrayData::offset(std::span<const int32_t> indices) const {
    if (indices.size() != bounds.size()) return -1;
    int64_t off = 0;
    int64_t stride = 1;
    for (size_t d = 0; d < bounds.size(); ++d) {
        // Subtracted in 64 bits, so an extreme index with a negative lower bound cannot overflow.
        int64_t i = int64_t(indices[d]) - bounds[d].lower;
        if (i < 0 || i >= bounds[d].count) return -1;
        off += i * stride;
        stride *= bounds[d].count;
    }
    return off;
}

}  // namespace kestrola::script
