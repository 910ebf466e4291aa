// The engine's variant: the VBScript subtypes, tagged with their VARTYPE codes.
// Strings, arrays and objects are reference counted; arrays have value
// semantics (copy on write), objects have reference semantics.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrola::script {

enum : uint16_t {
    kVtEmpty = 0,
    kVtNull = 1,
    kVtInteger = 2,
    kVtLong = 3,
    kVtSingle = 4,
    kVtDouble = 5,
    kVtCurrency = 6,
    kVtDate = 7,
    kVtString = 8,
    kVtObject = 9,
    kVtError = 10,
    kVtBoolean = 11,
    kVtVariant = 12,
    kVtByte = 17,
    kVtArray = 0x2000 | kVtVariant,
    kVtRef = 0x4000 | kVtVariant,    // reference to a variable (ByRef)
    kVtElemRef = 0x4000 | kVtArray,  // reference to an array element (ByRef)
    kVtIterator = 0x7001,            // internal: For Each state
};

// DISP_E_PARAMNOTFOUND carried by a VT_ERROR value marks a missing optional argument.
inline constexpr int32_t kParamNotFound = static_cast<int32_t>(0x80020004u);

class Value;
class ScriptObject;
struct ArrayData;
struct ElemRef;
struct IteratorData;

struct StringData {
    std::atomic<int32_t> refs{1};
    std::u16string text;
};

// How a member is reached: a call, a property read, a property write (Let) or
// an object assignment (Set).
enum class InvokeKind {
    Method = 1,
    PropertyGet = 2,
    MethodOrGet = 3,
    PropertyPut = 4,
    PropertyPutRef = 8
};

class Value {
public:
    Value() : vt_(kVtEmpty) { u_.i8 = 0; }
    ~Value() { clear(); }
    Value(const Value& o) : vt_(o.vt_), u_(o.u_) { retain(); }
    Value(Value&& o) noexcept : vt_(o.vt_), u_(o.u_) { o.vt_ = kVtEmpty; }
    Value& operator=(const Value& o) {
        if (!onHeap() && !o.onHeap()) {
            vt_ = o.vt_;
            u_ = o.u_;
        } else if (this != &o) {
            Value t(o);
            swap(t);
        }
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        if (this != &o) {
            clear();
            vt_ = o.vt_;
            u_ = o.u_;
            o.vt_ = kVtEmpty;
        }
        return *this;
    }
    // A copy of o into this value, which must be Empty (a push onto the
    // operand stack): no release, and no call for texts and objects.
    void copyIntoEmpty(const Value& o) {
        vt_ = o.vt_;
        u_ = o.u_;
        retain();
    }
    // Into a slot known to be Empty (an operand pushed): no clear first.
    void moveIntoEmpty(Value& o) {
        vt_ = o.vt_;
        u_ = o.u_;
        o.vt_ = kVtEmpty;
    }
    void refIntoEmpty(Value* target) {
        vt_ = kVtRef;
        u_.ref = target;
    }
    void swap(Value& o) noexcept {
        std::swap(vt_, o.vt_);
        std::swap(u_, o.u_);
    }

    static Value null() { return Value(kVtNull); }
    static Value integer(int16_t v) {
        Value r(kVtInteger);
        r.setLow32(v);
        return r;
    }
    static Value longInt(int32_t v) {
        Value r(kVtLong);
        r.setLow32(v);
        return r;
    }
    static Value single(float v) {
        Value r(kVtSingle);
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        r.setLow32(bits);
        return r;
    }
    static Value dbl(double v) {
        Value r(kVtDouble);
        r.u_.r8 = v;
        return r;
    }
    static Value currency(int64_t scaled) {
        Value r(kVtCurrency);
        r.u_.i8 = scaled;
        return r;
    }
    static Value date(double v) {
        Value r(kVtDate);
        r.u_.r8 = v;
        return r;
    }
    static Value boolean(bool v) {
        Value r(kVtBoolean);
        r.u_.i8 = v ? 1 : 0;
        return r;
    }
    static Value byte(uint8_t v) {
        Value r(kVtByte);
        r.u_.i8 = v;
        return r;
    }
    static Value error(int32_t code) {
        Value r(kVtError);
        r.setLow32(code);
        return r;
    }
    static Value missing() { return error(kParamNotFound); }
    static Value string(std::u16string s);
    static Value string(std::u16string_view s) { return string(std::u16string(s)); }
    static Value string(const char16_t* s) { return string(std::u16string(s)); }
    static Value object(ScriptObject* o);  // takes a new reference; null is Nothing
    static Value nothing() { return object(nullptr); }
    static Value array(ArrayData* a);  // adopts one reference
    static Value ref(Value* target) {
        Value r(kVtRef);
        r.u_.ref = target;
        return r;
    }
    static Value elemRef(ArrayData* a, size_t index);
    static Value iterator(std::vector<Value> items);

    uint16_t vt() const { return vt_; }
    bool isEmpty() const { return vt_ == kVtEmpty; }
    bool isNull() const { return vt_ == kVtNull; }
    bool isString() const { return vt_ == kVtString; }
    bool isObject() const { return vt_ == kVtObject; }
    bool isArray() const { return vt_ == kVtArray; }
    bool isMissing() const { return vt_ == kVtError && u_.i4 == kParamNotFound; }
    bool isRef() const { return vt_ == kVtRef || vt_ == kVtElemRef; }
    bool isNumeric() const;  // a number, Boolean, Date or Empty (not a string)

    int16_t asInteger() const { return int16_t(u_.i4); }
    int32_t asLong() const { return u_.i4; }
    // An Integer or a Long as a Long: an Integer is held widened, so the
    // arithmetic on both needs no test of which it is.
    int32_t asIntegerOrLong() const { return u_.i4; }
    float asSingle() const { return u_.r4; }
    double asDouble() const { return u_.r8; }
    int64_t asCurrency() const { return u_.i8; }
    double asDate() const { return u_.r8; }
    bool asBoolean() const { return u_.b; }
    uint8_t asByte() const { return u_.ui1; }
    int32_t asError() const { return u_.i4; }
    const std::u16string& asString() const { return u_.str->text; }
    ScriptObject* asObject() const { return u_.obj; }
    ArrayData* asArray() const { return u_.arr; }
    IteratorData* asIterator() const { return u_.iter; }
    ElemRef* asElemRef() const { return u_.eref; }

    // The variable a reference points at (itself when it is no reference).
    Value& target() { return (vt_ & 0x4000) ? targetSlow() : *this; }
    const Value& target() const { return const_cast<Value*>(this)->target(); }

    // The array behind this value, copied first when shared, so writes stay local.
    ArrayData* uniqueArray();

    void setInteger(int16_t v) {
        clear();
        vt_ = kVtInteger;
        u_.i4 = v;
    }
    void setLong(int32_t v) {
        clear();
        vt_ = kVtLong;
        u_.i4 = v;
    }
    // The text of a string this value alone holds, to change in place; null otherwise.
    std::u16string* ownText() {
        if (vt_ != kVtString || u_.str->refs.load(std::memory_order_acquire) != 1) return nullptr;
        return &u_.str->text;
    }
    void setDouble(double v) {
        clear();
        vt_ = kVtDouble;
        u_.r8 = v;
    }
    void setBoolean(bool v) {
        clear();
        vt_ = kVtBoolean;
        u_.b = v;
    }

    // Texts, the values released most often, without a call; inlined
    // everywhere, since each operand popped passes through it. A reference
    // to a variable (a ByRef argument) owns nothing.
    [[gnu::always_inline]] void clear() {
        if (vt_ == kVtString) {
            if (u_.str->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete u_.str;
        } else if (onHeap() && vt_ != kVtRef) {
            release();
        }
        vt_ = kVtEmpty;
    }

    // Whether the value owns nothing (no text, array, object or reference),
    // so the overwrite functions below may replace it without a release.
    bool plain() const { return !onHeap(); }
    void overwriteInteger(int16_t v) {
        vt_ = kVtInteger;
        u_.i4 = v;
    }
    void overwriteLong(int32_t v) {
        vt_ = kVtLong;
        u_.i4 = v;
    }
    void overwriteDouble(double v) {
        vt_ = kVtDouble;
        u_.r8 = v;
    }

private:
    explicit Value(uint16_t vt) : vt_(vt) { u_.i8 = 0; }
    // The low four bytes, the others zero, in one store: a value copied
    // right after it is made would otherwise wait for two stores to merge.
    void setLow32(int32_t bits) { u_.i8 = static_cast<int64_t>(static_cast<uint32_t>(bits)); }
    void setLow32(uint32_t bits) { u_.i8 = static_cast<int64_t>(bits); }
    // Texts and objects, the values copied most often, without a call.
    void retain() const;
    bool onHeap() const { return vt_ == kVtString || vt_ == kVtObject || vt_ > 0x1000; }
    void retainSlow() const;
    Value& targetSlow();
    void release();

    uint16_t vt_;
    union {
        int32_t i4;  // Integer (widened) and Long
        float r4;
        double r8;
        int64_t i8;
        bool b;
        uint8_t ui1;
        StringData* str;
        ArrayData* arr;
        ScriptObject* obj;
        Value* ref;
        ElemRef* eref;
        IteratorData* iter;
    } u_;
};

struct ArrayBound {
    int32_t lower = 0;
    int32_t count = 0;
};

// The bounds 0 To upper of one dimension, as Dim and ReDim give them: an
// upper bound below -1 is Subscript out of range.
ArrayBound boundsUpTo(int32_t upper);

// A safe-array of variants; the first dimension varies fastest, as in a SAFEARRAY.
struct ArrayData {
    // No more elements than a 32-bit process could hold (2 GB of variants),
    // so sizes and offsets never overflow and a hostile ReDim cannot exhaust memory.
    static constexpr int64_t kMaxElements = int64_t(1) << 27;

    std::atomic<int32_t> refs{1};
    int32_t locks = 0;   // element references held (ByRef), each holding one of `refs`
    bool fixed = false;  // declared with bounds by Dim: ReDim is refused
    std::vector<ArrayBound> bounds;
    std::vector<Value> items;

    // Out of memory (7) when the element count passes kMaxElements.
    static ArrayData* create(std::vector<ArrayBound> bounds);
    // A new array with the same bounds and elements (the elements shared, as values are).
    static ArrayData* copyOf(const ArrayData& a);
    // Offset of an element, or -1 when an index is out of range.
    int64_t offset(std::span<const int32_t> indices) const;
};

struct ElemRef {
    std::atomic<int32_t> refs{1};
    ArrayData* array;  // holds a reference and a lock
    size_t index;
};

// `v` made fit to be stored inside `container`: when v is an array that holds
// the container (itself, or through arrays inside arrays), a copy in which the
// container's place holds a copy of its present elements. Storing through an
// element reference cannot copy the container first, as a direct assignment
// does, so without this the array would hold itself.
Value detachedFrom(const Value& v, const ArrayData* container);

struct IteratorData {
    std::atomic<int32_t> refs{1};
    std::vector<Value> items;
    size_t next = 0;
};

// An object reached by late binding. Member ids are looked up by name once and
// then used for calls; id 0 is the default member.
class ScriptObject {
public:
    ScriptObject() : serial_(nextSerial()) {}
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;
    virtual ~ScriptObject() = default;
    // Unique over the process's life: an object made where another lay
    // has another serial.
    uint64_t serial() const { return serial_; }
    void addRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) releaseLast();
    }

    static constexpr int32_t kUnknownMember = -1;
    static constexpr int32_t kDefaultMember = 0;

    // The id of a member named (case-insensitively), or kUnknownMember.
    virtual int32_t memberId(std::u16string_view name) = 0;
    // Calls a member; args are in source order and may hold references (ByRef).
    // Failures throw ScriptError.
    virtual void invoke(int32_t id, InvokeKind kind, std::span<Value> args, Value& result) = 0;
    // The name TypeName gives.
    virtual std::u16string typeName() const { return u"Object"; }
    // Fills the items For Each visits; false when the object is no collection.
    virtual bool enumerate(std::vector<Value>& /*items*/) { return false; }
    // What `Is` compares: two wrappers of one outside object are the same object.
    virtual const void* identity() const { return this; }

protected:
    // Called when the last reference goes; script classes run Class_Terminate here.
    virtual void finalRelease() { delete this; }

private:
    friend struct Disposal;
    void releaseLast();
    static uint64_t nextSerial();
    std::atomic<int32_t> refs_{0};
    const uint64_t serial_;
};

inline void Value::retain() const {
    if (vt_ == kVtString) {
        u_.str->refs.fetch_add(1, std::memory_order_relaxed);
    } else if (vt_ == kVtObject) {
        if (u_.obj) u_.obj->addRef();
    } else if (onHeap()) {
        retainSlow();
    }
}

}  // namespace kestrola::script
