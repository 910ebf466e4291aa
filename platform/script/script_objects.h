// Objects the engine itself makes: instances of script classes, the Err
// object and procedure references (GetRef).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/script/program.h"
#include "platform/script/value.h"

namespace kestrola::script {

// Script code reaches these objects through the ScriptObject interface: memberId turns a name into
// an id, and invoke acts on that id with the arguments. Instances and procedure references hold a
// plain reference to the interpreter beside a shared flag, because a reference-counted object can
// be held longer than the engine exists. The flag stays readable then, the interpreter does not,
// so the flag has to be looked at before the reference is used. The error object needs neither, as
// its state lies in its own fields.
class Interpreter;

class ClassInstance : public ScriptObject {
public:
    ClassInstance(Interpreter& in, std::shared_ptr<bool> alive, ClassInfo* cls);

    int32_t memberId(std::u16string_view name) override;
    void invoke(int32_t id, InvokeKind kind, std::span<Value> args, Value& result) override;
    std::u16string typeName() const override { return cls_->name; }

    ClassInfo* info() const { return cls_; }
    // Hands out the storage itself: adding or removing elements can move the fields and leave
    // earlier pointers to them stale.
    std::vector<Value>& fields() { return fields_; }
    Interpreter& interpreter() { return in_; }
    // Readable for as long as the instance lives, since alive_ shares ownership of the flag.
    bool engineAlive() const { return *alive_; }

protected:
    void finalRelease() override;

private:
    Interpreter& in_;
    std::shared_ptr<bool> alive_;
    ClassInfo* cls_;
    std::vector<Value> fields_;
    bool terminated_ = false;
    bool terminating_ = false;
};

class ErrObject : public ScriptObject {
public:
    int32_t memberId(std::u16string_view name) override;
    void invoke(int32_t id, InvokeKind kind, std::span<Value> args, Value& result) override;
    std::u16string typeName() const override { return u"ErrObject"; }

    void clear();
    void set(int32_t number, std::u16string description, std::u16string source);
    int32_t number() const { return number_; }
    const std::u16string& description() const { return description_; }
    const std::u16string& source() const { return source_; }

    int32_t number_ = 0;
    std::u16string description_, source_, helpFile_;
    int32_t helpContext_ = 0;

protected:
    void finalRelease() override {}  // owned by the interpreter
};

class ProcedureRef : public ScriptObject {
public:
    ProcedureRef(Interpreter& in, std::shared_ptr<bool> alive, Procedure* p)
        : in_(in), alive_(std::move(alive)), proc_(p) {}
    // A reference has no named members, so a lookup by name fails whatever the name is.
    int32_t memberId(std::u16string_view) override { return kUnknownMember; }
    void invoke(int32_t id, InvokeKind kind, std::span<Value> args, Value& result) override;

private:
    Interpreter& in_;
    std::shared_ptr<bool> alive_;
    // A plain pointer: holding it does not keep the Procedure alive.
    Procedure* proc_;
};

// A generic collection with Count, Item(i) (default) and For Each: Matches and SubMatches.
class ListObject : public ScriptObject {
public:
    ListObject(std::u16string type, std::vector<Value> items)
        : type_(std::move(type)), items_(std::move(items)) {}
    int32_t memberId(std::u16string_view name) override;
    void invoke(int32_t id, InvokeKind kind, std::span<Value> args, Value& result) override;
    std::u16string typeName() const override { return type_; }
    // Replaces what the caller's vector held with a copy of the list. An empty list returns true
    // as well, so it counts as enumerable with no items.
    bool enumerate(std::vector<Value>& items) override {
        items = items_;
        return true;
    }

private:
    std::u16string type_;
    std::vector<Value> items_;
};

}  // namespace kestrola::script
