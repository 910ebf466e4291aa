#include "platform/script/value.h"

namespace kestrola::script {

Value Value::string(std::u16string s) {
    Value r(kVtString);
    r.u_.str = new StringData;
    r.u_.str->text = std::move(s);
    return r;
}

Value Value::object(ScriptObject* o) {
    Value r(kVtObject);
    r.u_.obj = o;
    if (o) o->addRef();
    return r;
}

Value Value::array(ArrayData* a) {
    Value r(kVtArray);
    r.u_.arr = a;
    return r;
}

Value Value::elemRef(ArrayData* a, size_t index) {
    Value r(kVtElemRef);
    a->refs.fetch_add(1, std::memory_order_relaxed);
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
    if (vt_ == kVtRef) return u_.ref->target();
    if (vt_ == kVtElemRef) return u_.eref->array->items[u_.eref->index];
    return *this;
}

ArrayData* Value::uniqueArray() {
    ArrayData* a = u_.arr;
    if (a->refs.load(std::memory_order_acquire) == 1) return a;
    auto* copy = new ArrayData;
    copy->bounds = a->bounds;
    copy->items = a->items;
    copy->fixed = a->fixed;
    release();
    u_.arr = copy;
    return copy;
}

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
    if (a->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete a;
}

void Value::release() {
    switch (vt_) {
        case kVtString:
            if (u_.str->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete u_.str;
            break;
        case kVtObject:
            if (u_.obj) {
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
                --u_.eref->array->locks;
                releaseArray(u_.eref->array);
                delete u_.eref;
            }
            break;
        case kVtIterator:
            if (u_.iter->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete u_.iter;
            break;
        default:
            break;
    }
}

ArrayData* ArrayData::create(std::vector<ArrayBound> b) {
    auto* a = new ArrayData;
    size_t n = 1;
    for (const auto& d : b) n *= static_cast<size_t>(d.count < 0 ? 0 : d.count);
    a->bounds = std::move(b);
    a->items.resize(n);
    return a;
}

int64_t ArrayData::offset(std::span<const int32_t> indices) const {
    if (indices.size() != bounds.size()) return -1;
    int64_t off = 0;
    int64_t stride = 1;
    for (size_t d = 0; d < bounds.size(); ++d) {
        int64_t i = int64_t(indices[d]) - bounds[d].lower;
        if (i < 0 || i >= bounds[d].count) return -1;
        off += i * stride;
        stride *= bounds[d].count;
    }
    return off;
}

}  // namespace kestrola::script
