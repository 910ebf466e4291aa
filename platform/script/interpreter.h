// The bytecode interpreter and the engine's global state: globals,
// procedures, classes, named items, the Err object and the value stack.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/script/program.h"
#include "platform/script/runtime/random_generator.h"
#include "platform/script/script_error.h"
#include "platform/script/value.h"

namespace kestrola::script {

class ClassInstance;
class ErrObject;
class ScriptHost;

struct NamedItem {
    std::u16string name, lower;
    Value object;
    bool globalMembers = false;
};

struct SourceText {
    std::u16string text;
    int32_t startLine = 0;
};

// Variables that Execute creates inside a procedure: local to the procedure's
// frame, so the rest of the procedure finds them by name.
using DynamicLocals = std::unordered_map<std::u16string, Value>;

struct Frame {
    Procedure* proc = nullptr;
    Value* locals = nullptr;
    ClassInstance* me = nullptr;
    Value* stackBase = nullptr;
    int32_t stmt = -1;
    bool resumeNext = false;
    DynamicLocals* dynamics =
        nullptr;  // this frame's, or the procedure's it runs Execute'd code of
    std::unique_ptr<DynamicLocals> ownDynamics;
};

// The globals: blocks of a fixed size, so that a global stays where it is as
// more are added and is reached by its index in a shift and a mask.
class GlobalStore {
public:
    size_t size() const { return size_; }
    Value& operator[](size_t i) { return blocks_[i >> kShift][i & kMask]; }
    const Value& operator[](size_t i) const { return blocks_[i >> kShift][i & kMask]; }
    Value& back() { return (*this)[size_ - 1]; }
    Value& emplace_back(Value v = Value()) {
        if ((size_ >> kShift) == blocks_.size())
            blocks_.push_back(std::make_unique<Value[]>(size_t{1} << kShift));
        Value& slot = (*this)[size_++];
        slot = std::move(v);
        return slot;
    }
    void push_back(Value v) { emplace_back(std::move(v)); }
    // Clears each global, first to last, then lets them go.
    void clear() {
        for (size_t i = 0; i < size_; ++i) (*this)[i].clear();
        size_ = 0;
        blocks_.clear();
    }

private:
    static constexpr size_t kShift = 8;
    static constexpr size_t kMask = (size_t{1} << kShift) - 1;
    std::vector<std::unique_ptr<Value[]>> blocks_;
    size_t size_ = 0;
};

// The value stack: room for a fixed number of values, built (as Empty) as
// frames reach into it, since most scripts use a small part of it.
class ValueStack {
public:
    explicit ValueStack(size_t size);
    ~ValueStack();
    ValueStack(const ValueStack&) = delete;
    ValueStack& operator=(const ValueStack&) = delete;
    Value* begin() const { return data_; }
    Value* end() const { return end_; }
    // Builds the values below `to` (at most end()) that are not built yet.
    void reach(Value* to) {
        if (to > built_) grow(to);
    }

private:
    void grow(Value* to);
    Value* data_;
    Value* built_;
    Value* end_;
};

// What a name looked up when the code runs stands for.
struct NameBinding {
    Value* variable = nullptr;
    Procedure* proc = nullptr;
    ScriptObject* owner = nullptr;  // a named item whose members are global names
    int32_t memberId = 0;
};

class Interpreter {
public:
    Interpreter();
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Ends the objects the globals hold as the end of a script does: their
    // Class_Terminate runs (the destructor does this too, if nobody did).
    void releaseGlobals();

    // ---- global namespace
    GlobalStore globals;  // references to globals stay valid as it grows
    std::vector<std::u16string> globalNames;
    std::vector<uint8_t> globalConst;  // bytes: read on every store to a global
    std::unordered_map<std::u16string, int32_t> globalIndex;
    std::unordered_map<std::u16string, Value> constants;
    std::vector<Procedure*> procTable;
    std::unordered_map<std::u16string, int32_t> procIndex;
    std::vector<std::unique_ptr<Procedure>> procedures;
    std::unordered_map<std::u16string, ClassInfo*> classes;
    std::vector<std::unique_ptr<ClassInfo>> classStore;
    std::vector<NamedItem> items;
    // Named items replaced while a script ran, kept for the engine's life: a
    // call on one may be under way, reached through its variable alone.
    std::vector<Value> retiredItems;
    std::vector<SourceText> sources;

    ScriptHost* host = nullptr;
    std::atomic<bool> stopRequested{false};

    // Attaches a compiled chunk and returns its main procedure.
    Procedure* commit(struct Chunk&& chunk);
    int32_t addSource(std::u16string text, int32_t startLine);

    // Runs a chunk's main procedure; `scope` gives the locals Execute sees.
    void runMain(Procedure* main, Frame* scope, Value* result = nullptr);
    // Calls a procedure with arguments (references for ByRef).
    void callProcedure(Procedure* p, ClassInstance* me, std::span<Value> args, Value& result);
    // A member of a script class instance; `inside` allows private members.
    void invokeClassMember(ClassInstance* obj, int32_t id, InvokeKind kind, std::span<Value> args,
                           Value& result, bool inside);
    // Member `name` of an object; inside its own class (me) private members count too.
    void invokeMember(ClassInstance* me, ScriptObject* obj, const std::u16string& name,
                      const std::u16string& spelled, InvokeKind kind, std::span<Value> args,
                      Value& result);
    Value newInstance(const std::u16string& lowerName);
    void terminateInstance(ClassInstance* obj);

    // Execute / ExecuteGlobal / Eval from a running script.
    void executeText(const std::u16string& text, bool global);
    Value evalText(const std::u16string& text);

    ErrObject& err() { return *err_; }
    runtime::RandomGenerator& random() { return random_; }
    Frame* currentFrame() { return frame_; }
    int32_t depth() const { return depth_; }

    // Creates objects for CreateObject and GetObject; absent, both fail with 429.
    std::function<Value(const std::u16string& progId, const std::u16string& location)> createObject;
    std::function<Value(const std::u16string& path, const std::u16string& progId)> getObject;

    // Names resolved when run: variables Execute made in the frame's procedure,
    // globals added since the code compiled, procedures, and the global members
    // of named items. False when the name stands for nothing.
    bool lookupName(const Frame* f, const std::u16string& lower, NameBinding& found);

private:
    // Where a new frame for `p` starts, once it is sure the stacks have room.
    Value* frameBase(const Procedure& p);
    // Runs a frame whose locals are in place; whichever way it ends, they are
    // cleared and the stack and frame chain restored. The result slot goes to `result`.
    void runFrame(Frame& f, Value* result);
    void execute(Frame& f);
    // Clears the frame's stack; gives where On Error Resume Next goes on, else rethrows.
    int32_t handleError(Frame& f, ScriptError& e);
    void runLoop(Frame& f, int32_t pc);
    // Instructions run out of the dispatch loop (interpreter_loop.cpp).
    void loadName(Frame& f, const int32_t* ip, Value*& sp);
    void storeName(Frame& f, const int32_t* ip, Value*& sp);
    void refName(Frame& f, const int32_t* ip, Value*& sp);
    void refIndex(Frame& f, const int32_t* ip, Value*& sp);
    void callName(Frame& f, const int32_t* ip, Value*& sp);
    void memberCall(Frame& f, const int32_t* ip, Value*& sp);
    void memberCallOn(Frame& f, const int32_t* ip, Value*& sp, const Value& obj);
    void assignIndex(Frame& f, const int32_t* ip, Value*& sp);
    void assignMember(Frame& f, const int32_t* ip, Value*& sp);
    void forEachInit(Frame& f, const int32_t* ip, Value*& sp);
    void eraseArray(Frame& f, const int32_t* ip, Value*& sp);
    void callProc(Frame& f, const int32_t* ip, Value*& sp);
    void callBuiltin(Frame& f, const int32_t* ip, Value*& sp);
    void callMethod(Frame& f, const int32_t* ip, Value*& sp);
    void indexValue(Frame& f, const int32_t* ip, Value*& sp);
    void dimArrayAt(Frame& f, const int32_t* ip, Value*& sp);
    void redimAt(Frame& f, const int32_t* ip, Value*& sp);
    static void popOperands(Value*& sp, int32_t argc);
    // The instructions of tight loops on their common operand types; gives the
    // first instruction left to runLoop.
    const int32_t* runHot(Frame& f, const int32_t* ip);
    const int32_t* enterLoop(Frame& f, const int32_t* start);
    void clearOperands(Frame& f);
    void checkNativeStack();
    void callValue(Value& target, std::span<Value> args, bool want, Value& result);
    // The value of a name that is no variable: a call without arguments.
    void readBinding(const NameBinding& b, Value& result);
    void callBinding(const NameBinding& b, std::span<Value> args, bool want, Value& result);
    Value* variable(Frame& f, int32_t kind, int32_t index);
    void assignTo(Value& dest, Value&& v, int32_t mode);
    void redim(Value& var, std::span<Value> dims, bool preserve);
    void dimArray(Value& var, std::span<Value> dims);

    static constexpr size_t kStackSize = 1 << 18;
    static constexpr int32_t kMaxDepth = 2500;
    ValueStack stack_{kStackSize};
    Value* sp_ = nullptr;
    Value* stackEnd_ = nullptr;
    Frame* frame_ = nullptr;
    int32_t depth_ = 0;
    char* nativeTop_ = nullptr;
    size_t nativeBudget_ = 0;
    ScriptObject* errObject_ = nullptr;
    ErrObject* err_ = nullptr;
    runtime::RandomGenerator random_;
    std::shared_ptr<bool>
        alive_;  // false once the engine is gone: objects held outside stop calling in

public:
    const std::shared_ptr<bool>& alive() const { return alive_; }

    friend class VmAccess;
};

}  // namespace kestrola::script
