#include "platform/script/com_bridge.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/process_services.h"
#include "platform/com/safe_array.h"
#include "platform/os/win_constants.h"
#include "platform/script/convert.h"
#include "platform/script/script_error.h"

namespace kestrola::script {
namespace {

using namespace kestrola::com;

// Arrays inside arrays convert one level per call; deeper than any real data
// is refused before the stack runs out.
constexpr int32_t kMaxArrayNesting = 1000;

Value arrayFromVariant(SAFEARRAY* sa, VARTYPE elem, int32_t depth);

int32_t errorForHResult(HRESULT hr) {
    if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME) return kErrNoSuchMember;
    if (hr == DISP_E_BADPARAMCOUNT) return kErrWrongArgs;
    if (hr == DISP_E_TYPEMISMATCH) return kErrTypeMismatch;
    if (hr == DISP_E_PARAMNOTFOUND) return kErrNamedArgs;
    if (hr == DISP_E_PARAMNOTOPTIONAL) return 449;
    if (hr == DISP_E_OVERFLOW) return kErrOverflow;
    if (hr == DISP_E_BADINDEX) return kErrSubscript;
    if (hr == DISP_E_DIVBYZERO) return kErrDivisionByZero;
    if (hr == E_OUTOFMEMORY) return kErrOutOfMemory;
    if (hr == E_INVALIDARG) return kErrInvalidCall;
    return errorNumberFromHResult(hr);
}

// Whether clearing a variant of this type frees or releases anything.
bool holdsResources(VARTYPE vt) {
    return (vt & (VT_ARRAY | VT_BYREF)) || vt == VT_BSTR || vt == VT_DISPATCH || vt == VT_UNKNOWN;
}

// A failed call as the script's error: the callee's own, or the status's.
[[noreturn, gnu::cold, gnu::noinline]] void throwCallError(HRESULT hr, EXCEPINFO& info) {
    if (hr == DISP_E_EXCEPTION) {
        int32_t number = errorNumberFromHResult(info.scode ? info.scode : E_FAIL);
        std::u16string desc = info.bstrDescription
                                  ? std::u16string(bstrView(info.bstrDescription))
                                  : std::u16string();
        std::u16string src =
            info.bstrSource ? std::u16string(bstrView(info.bstrSource)) : std::u16string();
        clearExcepInfo(&info);
        throw ScriptError(number, desc, src);
    }
    throw ScriptError(errorForHResult(hr));
}

// VariantClear, with the common scalars (which own nothing) cleared here:
// every argument and result of a call passes through it.
void clearVariant(VARIANT* v) {
    if (!clearPlainScalar(v)) VariantClear(v);
}

// A variant of type vt with the 8-byte payload (zero-extended), written in
// one store with the reserved words cleared: the callee copies its
// arguments whole, and a copy of a variant just written field by field
// waits until the field stores have drained.
inline void setWhole(VARIANT* out, VARTYPE vt, uint64_t payload) {
    static_assert(sizeof(VARIANT) == 16);
    using Whole = uint64_t __attribute__((vector_size(16)));
    const Whole whole = {vt, payload};
    std::memcpy(static_cast<void*>(out), &whole, sizeof whole);
}

// The variant toVariant makes of a plain number (Integer, Long, Single,
// Double, Boolean), written whole. False for any other value.
bool plainNumberVariant(const Value& v, VARIANT* out) {
    static_assert(sizeof(VARIANT) == 16);
    uint64_t payload = 0;
    VARTYPE vt = VT_EMPTY;
    switch (v.vt()) {
        case kVtInteger:
            vt = VT_I2;
            payload = static_cast<uint16_t>(v.asInteger());
            break;
        case kVtLong:
            vt = VT_I4;
            payload = static_cast<uint32_t>(v.asLong());
            break;
        case kVtSingle: {
            vt = VT_R4;
            const float f = v.asSingle();
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            payload = bits;
            break;
        }
        case kVtDouble: {
            vt = VT_R8;
            const double d = v.asDouble();
            std::memcpy(&payload, &d, sizeof payload);
            break;
        }
        case kVtBoolean:
            vt = VT_BOOL;
            payload = static_cast<uint16_t>(v.asBoolean() ? VARIANT_TRUE : VARIANT_FALSE);
            break;
        default:
            return false;
    }
    setWhole(out, vt, payload);
    return true;
}

// fromVariant, with the plain numbers members most often give back made
// here without the call.
[[gnu::always_inline]] inline Value valueOf(const VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY:
            return Value();
        case VT_I2:
            return Value::integer(v.iVal);
        case VT_I4:
            return Value::longInt(v.lVal);
        case VT_R8:
            return Value::dbl(v.dblVal);
        case VT_BOOL:
            return Value::boolean(v.boolVal != VARIANT_FALSE);
        default:
            return fromVariant(v);
    }
}

struct VariantHolder {
    VARIANT v;
    VariantHolder() { setWhole(&v, VT_EMPTY, 0); }  // as VariantInit leaves it
    ~VariantHolder() { clearVariant(&v); }
    VariantHolder(const VariantHolder&) = delete;
    VariantHolder& operator=(const VariantHolder&) = delete;
};

// Text buffers lent as input BSTRs, kept per thread for the next call. A
// call made from inside a callee takes buffers of its own.
class SpareTexts {
public:
    SpareTexts() = default;
    SpareTexts(const SpareTexts&) = delete;
    SpareTexts& operator=(const SpareTexts&) = delete;
    ~SpareTexts() {
        for (size_t i = 0; i < count_; ++i) delete items_[i];
    }
    BstrScratch* take() { return count_ ? items_[--count_] : new BstrScratch; }
    // Large buffers and more than a few dozen spares are let go.
    void giveBack(BstrScratch* text) {
        if (text->capacity() <= kMaxSpareLength && count_ < kMaxSpares)
            items_[count_++] = text;
        else
            delete text;
    }

private:
    static constexpr uint32_t kMaxSpareLength = 4096;
    static constexpr size_t kMaxSpares = 32;
    BstrScratch* items_[kMaxSpares] = {};
    size_t count_ = 0;
};
thread_local SpareTexts spareTexts;

// The variants of one call's arguments: the ones passed, the values they
// hold and the ByRef variants, inline for a few arguments. The ones that
// may own something are noted as they are set and cleared at the end of
// the call; lent texts go back for the next call.
class ArgumentBlock {
public:
    explicit ArgumentBlock(size_t count) {
        if (count > kInline) {
            heap_.resize(count * 3);
            heapOwned_.resize(count * 2);
            rgvarg = heap_.data();
            owned_ = heapOwned_.data();
            lent_ = new BstrScratch*[count];
        } else {
            rgvarg = inline_.v;
            lent_ = inlineLent_;
            owned_ = inlineOwned_;
        }
        holders = rgvarg + count;
        refs = holders + count;
    }
    ~ArgumentBlock() {
        for (size_t i = 0; i < ownedCount_; ++i)
            if (holdsResources(owned_[i]->vt)) VariantClear(owned_[i]);
        if (lentCount_) {
            SpareTexts& spares = spareTexts;
            for (size_t i = 0; i < lentCount_; ++i) spares.giveBack(lent_[i]);
        }
        if (lent_ != inlineLent_) delete[] lent_;
    }
    ArgumentBlock(const ArgumentBlock&) = delete;
    ArgumentBlock& operator=(const ArgumentBlock&) = delete;

    // At most one text per argument.
    BSTR lend(std::u16string_view text) {
        BstrScratch* scratch = spareTexts.take();
        lent_[lentCount_++] = scratch;
        return scratch->fill(text);
    }
    // holders[i] or refs[i], empty, cleared with the block: at most one of
    // each per argument.
    VARIANT* own(VARIANT* v) {
        v->vt = VT_EMPTY;
        owned_[ownedCount_++] = v;
        return v;
    }

    VARIANT* rgvarg = nullptr;
    VARIANT* holders = nullptr;
    VARIANT* refs = nullptr;

    static constexpr size_t kInline = 6;

private:
    // Left unset: the variants in use are set before they are read.
    union Inline {
        Inline() {}
        VARIANT v[kInline * 3];
    } inline_;
    std::vector<VARIANT> heap_;
    BstrScratch* inlineLent_[kInline];
    BstrScratch** lent_;
    size_t lentCount_ = 0;
    std::vector<VARIANT*> heapOwned_;
    VARIANT* inlineOwned_[kInline * 2];
    VARIANT** owned_;
    size_t ownedCount_ = 0;
};

class DispatchObject : public ScriptObject {
public:
    explicit DispatchObject(IDispatch* d) : d_(d) { d_->AddRef(); }
    ~DispatchObject() override { d_->Release(); }
    IDispatch* dispatch() const { return d_; }

    const void* identity() const override {
        // the object's IUnknown is its identity, whichever interface we were handed
        IUnknown* unknown = nullptr;
        if (FAILED(d_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown))) ||
            !unknown)
            return d_;
        unknown->Release();
        return unknown;
    }

    int32_t memberId(std::u16string_view name) override {
        // An object's dispatch ids do not change while it lives: each name is
        // asked once, then found here by its spelling.
        for (const auto& [known, id] : ids_)
            if (known == name) return id;
        std::u16string n(name);
        const char16_t* names[] = {n.c_str()};
        DISPID id = DISPID_UNKNOWN;
        if (FAILED(d_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)))
            return kUnknownMember;
        if (ids_.size() < kMaxCachedIds) ids_.emplace_back(std::move(n), id);
        return id;
    }

    void invoke(int32_t id, InvokeKind kind, std::span<Value> args, Value& result) override {
        // automation passes the arguments last first
        const bool isPut = kind == InvokeKind::PropertyPut || kind == InvokeKind::PropertyPutRef;
        if (!isPut) {
            if (const MemberInfo* member = directMember(id, uint16_t(kind));
                member && args.size() <= member->paramCount &&
                args.size() + member->optionalCount >= member->paramCount &&
                member->paramCount <= ArgumentBlock::kInline) {
                callDirect(*member, args, result);
                return;
            }
        }
        // Most calls take a handful of arguments: their variants stay off
        // the heap, and text given by value is lent from reused buffers.
        ArgumentBlock block(args.size());
        const uint64_t byRef = fillArguments(block, args, isPut, true);
        DISPPARAMS params;
        params.rgvarg = block.rgvarg;
        params.cArgs = uint32_t(args.size());
        DISPID putId = DISPID_PROPERTYPUT;
        uint16_t flags = uint16_t(kind);
        if (isPut) {
            params.rgdispidNamedArgs = &putId;
            params.cNamedArgs = 1;
        }
        VariantHolder out;
        EXCEPINFO info;
        uint32_t argErr = 0;
        HRESULT hr =
            d_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &out.v, &info, &argErr);
        finishCall(hr, info, block, byRef, args, true, out.v, result);
    }

protected:
    void finalRelease() override { delete this; }

private:
    static constexpr size_t kMaxCachedIds = 64;

    // A member of our own classes is called through its table, without
    // Invoke's reordering and checks of the arguments: null for other
    // objects, for a member the table lacks (Invoke answers that) and for
    // property writes.
    const MemberInfo* directMember(int32_t id, uint16_t flags) {
        if (!triedTable_) {
            triedTable_ = true;
            if (auto* owner = dynamic_cast<MemberTableOwner*>(d_)) target_ = owner->memberTarget();
        }
        if (!target_.table) return nullptr;
        if (lastMember_ && lastId_ == id && lastFlags_ == flags) return lastMember_;
        const MemberInfo* member = findMember(*target_.table, id, flags);
        if (member && !(member->kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))) {
            lastMember_ = member;
            lastId_ = id;
            lastFlags_ = flags;
            return member;
        }
        return nullptr;
    }

    // With the count of arguments checked as Invoke checks it.
    void callDirect(const MemberInfo& member, std::span<Value> args, Value& result) {
        ArgumentBlock block(member.paramCount);
        const uint64_t byRef = fillArguments(block, args, false, false);
        VariantHolder out;
        EXCEPINFO info;
        uint32_t argErr = 0;
        HRESULT hr = callMember(member, target_.self, block.rgvarg, uint32_t(args.size()), &out.v,
                                &info, &argErr);
        finishCall(hr, info, block, byRef, args, false, out.v, result);
    }

    // The variants of the arguments, last first for Invoke (`reversed`) or in
    // their own order; gives the arguments passed ByRef, to copy back after
    // the call (bit i for argument i; calls with more arguments than bits
    // look at each one).
    [[gnu::always_inline]] static uint64_t fillArguments(ArgumentBlock& block,
                                                         std::span<Value> args, bool isPut,
                                                         bool reversed) {
        VARIANT* const rgvarg = block.rgvarg;
        VARIANT* const holders = block.holders;
        VARIANT* const refs = block.refs;
        uint64_t byRef = 0;
        for (size_t i = 0; i < args.size(); ++i) {
            const size_t slot = reversed ? args.size() - 1 - i : i;
            const Value& a = args[i].target();
            if (a.isMissing()) {
                setWhole(&rgvarg[slot], VT_ERROR, static_cast<uint32_t>(DISP_E_PARAMNOTFOUND));
                continue;
            }
            if (args[i].isRef() && !(isPut && i + 1 == args.size())) {
                // ByRef: the callee writes into a variant we copy back afterwards
                VARIANT* const ref = block.own(&refs[i]);
                if (!plainNumberVariant(a, ref)) toVariant(a, ref);
                setWhole(&rgvarg[slot], VT_BYREF | VT_VARIANT, reinterpret_cast<uintptr_t>(ref));
                if (i < 64) byRef |= uint64_t{1} << i;
            } else if (a.vt() == kVtString) {
                BSTR text = block.lend(a.asString());
                if (!text) throw ScriptError(kErrOutOfMemory);
                setWhole(&rgvarg[slot], VT_BSTR, reinterpret_cast<uintptr_t>(text));
            } else if (!plainNumberVariant(a, &rgvarg[slot])) {
                toVariant(a, block.own(&holders[i]));
                rgvarg[slot] = holders[i];
            }
        }
        return byRef;
    }

    // A failure becomes the script's error; else the ByRef arguments and
    // the result are copied back.
    [[gnu::always_inline]] static void finishCall(HRESULT hr, EXCEPINFO& info,
                                                  ArgumentBlock& block, uint64_t byRef,
                                                  std::span<Value> args, bool reversed,
                                                  const VARIANT& out, Value& result) {
        if (FAILED(hr)) [[unlikely]]
            throwCallError(hr, info);
        VARIANT* const refs = block.refs;
        if (args.size() <= 64) {
            for (; byRef; byRef &= byRef - 1) {
                const size_t i = size_t(__builtin_ctzll(byRef));
                args[i].target() = valueOf(refs[i]);
            }
        } else {
            for (size_t i = 0; i < args.size(); ++i) {
                const size_t slot = reversed ? args.size() - 1 - i : i;
                if (block.rgvarg[slot].vt == (VT_BYREF | VT_VARIANT))
                    args[i].target() = valueOf(refs[i]);
            }
        }
        result = valueOf(out);
    }

    IDispatch* d_;
    std::vector<std::pair<std::u16string, DISPID>> ids_;
    MemberTarget target_;
    const MemberInfo* lastMember_ = nullptr;
    int32_t lastId_ = 0;
    uint16_t lastFlags_ = 0;
    bool triedTable_ = false;
};

void arrayToVariant(const ArrayData* a, VARIANT* out, int32_t depth) {
    std::vector<SAFEARRAYBOUND> b;
    for (const auto& d : a->bounds) b.push_back(SAFEARRAYBOUND{uint32_t(d.count), d.lower});
    SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, uint32_t(b.size()), b.data());
    if (!sa) throw ScriptError(kErrOutOfMemory);
    std::vector<int32_t> idx(b.size());
    for (size_t k = 0; k < a->items.size(); ++k) {
        size_t rest = k;
        for (size_t d = 0; d < b.size(); ++d) {
            idx[d] = a->bounds[d].lower + int32_t(rest % size_t(a->bounds[d].count));
            rest /= size_t(a->bounds[d].count);
        }
        VariantHolder e;
        try {
            toVariant(a->items[k], &e.v, depth + 1);
        } catch (...) {
            SafeArrayDestroy(sa);
            throw;
        }
        SafeArrayPutElement(sa, idx.data(), &e.v);
    }
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = sa;
}

Value arrayFromVariant(SAFEARRAY* sa, VARTYPE elem, int32_t depth) {
    uint32_t dims = SafeArrayGetDim(sa);
    std::vector<ArrayBound> bounds;
    for (const SAFEARRAYBOUND& b : sa->bounds) {
        // a count past what a script array holds, or an upper bound past the Long range
        if (b.cElements > uint64_t(ArrayData::kMaxElements)) throw ScriptError(kErrOutOfMemory);
        if (int64_t(b.lLbound) + int64_t(b.cElements) - 1 > INT32_MAX)
            throw ScriptError(kErrOverflow);
        bounds.push_back(ArrayBound{b.lLbound, int32_t(b.cElements)});
    }
    ArrayData* a = ArrayData::create(bounds);
    Value result = Value::array(a);
    std::vector<int32_t> idx(dims);
    for (size_t k = 0; k < a->items.size(); ++k) {
        size_t rest = k;
        for (size_t d = 0; d < dims; ++d) {
            idx[d] = bounds[d].lower + int32_t(rest % size_t(bounds[d].count));
            rest /= size_t(bounds[d].count);
        }
        void* p = nullptr;
        if (FAILED(SafeArrayPtrOfIndex(sa, idx.data(), &p))) continue;
        if (elem == VT_VARIANT) {
            a->items[k] = fromVariant(*static_cast<VARIANT*>(p), depth + 1);
        } else {
            // an element of a typed array seen as a variant of that type
            VARIANT v;
            VariantInit(&v);
            v.vt = VARTYPE(elem | VT_BYREF);
            v.byref = p;
            a->items[k] = fromVariant(v, depth + 1);
        }
    }
    return result;
}

}  // namespace

Value wrapDispatch(IDispatch* dispatch) {
    if (!dispatch) return Value::nothing();
    return Value::object(new DispatchObject(dispatch));
}

IDispatch* dispatchOf(const Value& v) {
    const Value& t = v.target();
    if (!t.isObject() || !t.asObject()) return nullptr;
    auto* d = dynamic_cast<DispatchObject*>(t.asObject());
    return d ? d->dispatch() : nullptr;
}

void toVariant(const Value& in, VARIANT* out, int32_t depth) {
    clearVariant(out);
    if (depth > kMaxArrayNesting) throw ScriptError(kErrOutOfStack);
    const Value& v = in.target();
    switch (v.vt()) {
        case kVtEmpty:
            return;
        case kVtNull:
            out->vt = VT_NULL;
            return;
        case kVtInteger:
            out->vt = VT_I2;
            out->iVal = v.asInteger();
            return;
        case kVtLong:
            out->vt = VT_I4;
            out->lVal = v.asLong();
            return;
        case kVtSingle:
            out->vt = VT_R4;
            out->fltVal = v.asSingle();
            return;
        case kVtDouble:
            out->vt = VT_R8;
            out->dblVal = v.asDouble();
            return;
        case kVtCurrency:
            out->vt = VT_CY;
            out->cyVal.int64 = v.asCurrency();
            return;
        case kVtDate:
            out->vt = VT_DATE;
            out->date = v.asDate();
            return;
        case kVtBoolean:
            out->vt = VT_BOOL;
            out->boolVal = v.asBoolean() ? VARIANT_TRUE : VARIANT_FALSE;
            return;
        case kVtByte:
            out->vt = VT_UI1;
            out->bVal = v.asByte();
            return;
        case kVtError:
            out->vt = VT_ERROR;
            out->scode = v.asError();
            return;
        case kVtString:
            out->vt = VT_BSTR;
            out->bstrVal = allocBstr(v.asString());
            return;
        case kVtArray:
            arrayToVariant(v.asArray(), out, depth);
            return;
        case kVtObject: {
            if (!v.asObject()) {
                out->vt = VT_DISPATCH;
                out->pdispVal = nullptr;
                return;
            }
            IDispatch* d = dispatchOf(v);
            if (!d) throw ScriptError(kErrTypeMismatch);
            d->AddRef();
            out->vt = VT_DISPATCH;
            out->pdispVal = d;
            return;
        }
        default:
            throw ScriptError(kErrTypeMismatch);
    }
}

Value fromVariant(const VARIANT& in, int32_t depth) {
    if (depth > kMaxArrayNesting) throw ScriptError(kErrOutOfStack);
    if (in.vt & VT_BYREF) {
        if (in.vt == (VT_BYREF | VT_VARIANT))
            return in.pvarVal ? fromVariant(*in.pvarVal, depth + 1) : Value();
        VariantHolder copy;
        if (FAILED(VariantCopyInd(&copy.v, &in))) throw ScriptError(kErrTypeMismatch);
        return fromVariant(copy.v, depth);
    }
    const VARIANT* v = &in;
    if (v->vt & VT_ARRAY) {
        if (!v->parray) return Value();
        return arrayFromVariant(v->parray, VARTYPE(v->vt & VT_TYPEMASK), depth);
    }
    switch (v->vt) {
        case VT_EMPTY:
            return Value();
        case VT_NULL:
            return Value::null();
        case VT_I2:
            return Value::integer(v->iVal);
        case VT_I4:
            return Value::longInt(v->lVal);
        case VT_R4:
            return Value::single(v->fltVal);
        case VT_R8:
            return Value::dbl(v->dblVal);
        case VT_CY:
            return Value::currency(v->cyVal.int64);
        case VT_DATE:
            return Value::date(v->date);
        case VT_BOOL:
            return Value::boolean(v->boolVal != VARIANT_FALSE);
        case VT_UI1:
            return Value::byte(v->bVal);
        case VT_ERROR:
            return Value::error(v->scode);
        case VT_BSTR:
            return Value::string(std::u16string(bstrView(v->bstrVal)));
        case VT_DISPATCH:
            return wrapDispatch(v->pdispVal);
        case VT_UNKNOWN: {
            if (!v->punkVal) return Value::nothing();
            IDispatch* d = nullptr;
            if (FAILED(v->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))) ||
                !d)
                throw ScriptError(kErrNoAutomation);
            Value r = wrapDispatch(d);
            d->Release();
            return r;
        }
        default: {
            // other integer and decimal types arrive as Long or Double
            VariantHolder conv;
            if (SUCCEEDED(VariantChangeType(&conv.v, v, 0, VT_I4)))
                return Value::longInt(conv.v.lVal);
            if (SUCCEEDED(VariantChangeType(&conv.v, v, 0, VT_R8)))
                return Value::dbl(conv.v.dblVal);
            throw ScriptError(458);
        }
    }
}

Value createComObject(const std::u16string& progId) {
    CLSID clsid;
    std::u16string quotedName = errorMessage(kErrCantCreate) + u": '" + progId + u"'";
    if (FAILED(processServices().clsidFromProgId(progId.c_str(), &clsid)))
        throw ScriptError(kErrCantCreate, quotedName);
    IDispatch* d = nullptr;
    HRESULT hr = processServices().createInstance(clsid, nullptr, IID_IDispatch,
                                                  reinterpret_cast<void**>(&d));
    if (hr == E_NOINTERFACE) throw ScriptError(kErrNoAutomation);
    if (FAILED(hr) || !d) throw ScriptError(kErrCantCreate, quotedName);
    Value r = wrapDispatch(d);
    d->Release();
    return r;
}

}  // namespace kestrola::script
