#include "platform/script/script_objects.h"

#include "platform/script/convert.h"
#include "platform/script/interpreter.h"
#include "platform/script/script_error.h"

namespace kestrola::script {

ClassInstance::ClassInstance(Interpreter& in, std::shared_ptr<bool> alive, ClassInfo* cls)
    : in_(in), alive_(std::move(alive)), cls_(cls), fields_(cls->fields.size()) {
    for (size_t i = 0; i < cls->fields.size(); ++i) {
        const FieldInfo& f = cls->fields[i];
        if (!f.isArray) continue;
        std::vector<ArrayBound> b;
        for (int32_t d : f.dims) b.push_back(boundsUpTo(d));
        ArrayData* a = ArrayData::create(std::move(b));
        a->fixed = !f.dims.empty();
        fields_[i] = Value::array(a);
    }
}

int32_t ClassInstance::memberId(std::u16string_view name) {
    int32_t id = cls_->memberId(toLower(name));
    if (id <= 0 || !cls_->members[size_t(id - 1)].isPublic) return kUnknownMember;
    return id;
}

void ClassInstance::invoke(int32_t id, InvokeKind kind, std::span<Value> args, Value& result) {
    if (!*alive_) throw ScriptError(kErrObjectRequired);
    in_.invokeClassMember(this, id, kind, args, result, false);
}

void ClassInstance::finalRelease() {
    if (terminating_) return;  // Me released inside Class_Terminate
    if (!terminated_ && *alive_ && cls_->terminate) {
        terminated_ = true;
        terminating_ = true;
        addRef();
        try {
            in_.terminateInstance(this);
        } catch (...) {
            // an error in Class_Terminate is not reported to whoever released the object
        }
        terminating_ = false;
        release();
        return;  // the release above came back here with terminating_ cleared
    }
    delete this;
}

// ---- Err

namespace {
enum ErrMember {
    kErrNumber = 0,
    kErrDescription,
    kErrSource,
    kErrHelpFile,
    kErrHelpContext,
    kErrRaise,
    kErrClear
};
}

int32_t ErrObject::memberId(std::u16string_view name) {
    static const char16_t* const names[] = {u"number",      u"description", u"source", u"helpfile",
                                            u"helpcontext", u"raise",       u"clear"};
    std::u16string l = toLower(name);
    for (int32_t i = 0; i < 7; ++i)
        if (l == names[i]) return i;
    return kUnknownMember;
}

void ErrObject::clear() {
    number_ = 0;
    description_.clear();
    source_.clear();
    helpFile_.clear();
    helpContext_ = 0;
}

void ErrObject::set(int32_t number, std::u16string description, std::u16string source) {
    number_ = number;
    description_ = std::move(description);
    source_ = std::move(source);
}

void ErrObject::invoke(int32_t id, InvokeKind kind, std::span<Value> args, Value& result) {
    bool put = kind == InvokeKind::PropertyPut;
    auto arg = [&](size_t i) -> const Value& { return args[i].target(); };
    switch (id) {
        case kErrNumber:
            if (put)
                number_ = toLong(arg(args.size() - 1));
            else
                result = Value::longInt(number_);
            return;
        case kErrDescription:
            if (put)
                description_ = toStr(arg(args.size() - 1));
            else
                result = Value::string(description_);
            return;
        case kErrSource:
            if (put)
                source_ = toStr(arg(args.size() - 1));
            else
                result = Value::string(source_);
            return;
        case kErrHelpFile:
            if (put)
                helpFile_ = toStr(arg(args.size() - 1));
            else
                result = Value::string(helpFile_);
            return;
        case kErrHelpContext:
            if (put)
                helpContext_ = toLong(arg(args.size() - 1));
            else
                result = Value::longInt(helpContext_);
            return;
        case kErrRaise: {
            if (args.empty() || args.size() > 5) throw ScriptError(kErrWrongArgs);
            auto given = [&](size_t i) { return i < args.size() && !arg(i).isMissing(); };
            int32_t number = toLong(arg(0));
            if (number == 0) throw ScriptError(kErrInvalidCall);
            number = errorNumberFromHResult(number);
            std::u16string desc = given(2) ? toStr(arg(2)) : std::u16string();
            if (!given(2)) desc = errorMessage(number);
            ScriptError e(number, desc, given(1) ? toStr(arg(1)) : std::u16string());
            if (given(3)) e.helpFile = toStr(arg(3));
            if (given(4)) e.helpContext = toLong(arg(4));
            throw e;
        }
        case kErrClear:
            clear();
            return;
        default:
            throw ScriptError(kErrNoSuchMember);
    }
}

// ---- GetRef

void ProcedureRef::invoke(int32_t id, InvokeKind kind, std::span<Value> args, Value& result) {
    if (!*alive_) throw ScriptError(kErrObjectRequired);
    if (id != kDefaultMember || kind == InvokeKind::PropertyPut ||
        kind == InvokeKind::PropertyPutRef)
        throw ScriptError(kErrNoSuchMember);
    in_.callProcedure(proc_, nullptr, args, result);
}

// ---- collections

int32_t ListObject::memberId(std::u16string_view name) {
    std::u16string l = toLower(name);
    if (l == u"item") return 0;
    if (l == u"count") return 1;
    return kUnknownMember;
}

void ListObject::invoke(int32_t id, InvokeKind kind, std::span<Value> args, Value& result) {
    if (kind == InvokeKind::PropertyPut || kind == InvokeKind::PropertyPutRef)
        throw ScriptError(kErrNoSuchMember);
    if (id == 1) {
        if (!args.empty()) throw ScriptError(kErrWrongArgs);
        result = Value::longInt(int32_t(items_.size()));
        return;
    }
    if (id != 0) throw ScriptError(kErrNoSuchMember);
    if (args.size() != 1) throw ScriptError(kErrWrongArgs);
    int32_t i = toLong(args[0]);
    if (i < 0 || size_t(i) >= items_.size()) throw ScriptError(kErrInvalidCall);
    result = items_[size_t(i)];
}

}  // namespace kestrola::script
