/*
 * Runs compiled procedures on one shared stack of values and keeps the tables they work with:
 * globals, procedures, classes, constants and named items. commit() moves a compiled chunk into
 * those tables; callProcedure() and runMain() then take room from frameBase(), fill the locals and
 * hand the frame to runFrame(), which calls execute(). Names not resolved to a slot are looked up
 * at run time by lookupName(), and the binding it fills is read or called afterwards. Script
 * failures travel as ScriptError, and handleError() decides frame by frame whether the script
 * resumes or the error moves outward.
 */
#include "platform/script/interpreter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include <pthread.h>

#include "platform/script/builtins.h"
#include "platform/script/compiler.h"
#include "platform/script/convert.h"
#include "platform/script/operators.h"
#include "platform/script/parser.h"
#include "platform/script/regexp_object.h"
#include "platform/script/script_objects.h"

namespace kestrola::script {
namespace {

std::u16string quoted(const std::u16string& base, const std::u16string& name) {
    return base + u": '" + name + u"'";
}

// Leaves a frame in order whichever way it ends: its locals cleared, the stack
// and the frame chain restored.
struct CallGuard {
    Value* locals;
    int32_t count;
    Value*& sp;
    Frame*& frame;
    Frame* saved;
    int32_t& depth;
    ~CallGuard() {
        // Clearing a local can drop the last reference to an instance and run its Class_Terminate,
        // which takes a frame at sp. The locals must therefore be cleared before sp moves back
        // down, or that frame would land on top of them.
        for (int32_t i = count - 1; i >= 0; --i) locals[i].clear();
        sp = locals;
        frame = saved;
        --depth;
    }
};

}  // namespace

// Memory for the full size is reserved at once, but values are constructed on demand: those below
// built_ exist, those above are raw bytes. The destructor accordingly destroys just the first
// part.
ValueStack::ValueStack(size_t size)
    : data_(static_cast<Value*>(::operator new(size * sizeof(Value)))),
      built_(data_),
      end_(data_ + size) {}

ValueStack::~ValueStack() {
    std::destroy(data_, built_);
    ::operator delete(data_);
}

void ValueStack::grow(Value* to) {
    // a few thousand at a time, so that deeper calls rarely build more
    constexpr size_t kStep = 4096;
    // Builds up to the requested place or one step, whichever is further, but not past the end:
    // from an empty stack, a request for 100 values builds 4096 and one for 5000 builds 5000. The
    // caller has to keep the request within end_.
    Value* const last = std::min(end_, std::max(to, built_ + kStep));
    std::uninitialized_default_construct(built_, last);
    built_ = last;
}

Interpreter::Interpreter() {
    sp_ = stack_.begin();
    stackEnd_ = stack_.end();
    err_ = new ErrObject;
    errObject_ = err_;
    // The interpreter keeps this reference for its whole life, so the count cannot drop to zero
    // through scripts; the destructor deletes the object itself.
    errObject_->addRef();
    // Handed to the objects newInstance() makes, and set to false on destruction, so an object
    // that outlives the interpreter can tell that it is gone.
    alive_ = std::make_shared<bool>(true);
}

void Interpreter::releaseGlobals() {
    // named items stay for the terminators to use; one terminator may make
    // globals of its own, or release others
    for (size_t i = 0; i < globals.size(); ++i)
        if (!globalConst[i]) globals[i].clear();
}

Interpreter::~Interpreter() {
    // Terminators need the items, constants and Err object, so they run before alive_ turns false
    // and the tables are emptied.
    releaseGlobals();
    *alive_ = false;
    globals.clear();
    items.clear();
    constants.clear();
    delete err_;
}

int32_t Interpreter::addSource(std::u16string text, int32_t startLine) {
    sources.push_back(SourceText{std::move(text), startLine});
    return int32_t(sources.size() - 1);
}

// New globals are appended in the order the chunk lists them, which fixes their indices. Owned
// objects go into procedures and classStore, while the tables and indexes hold bare pointers to
// them; main keeps its address when its owner is moved.
Procedure* Interpreter::commit(Chunk&& chunk) {
    for (size_t i = 0; i < chunk.newGlobals.size(); ++i) {
        globalIndex[chunk.newGlobals[i]] = int32_t(globals.size());
        globals.emplace_back();
        globalNames.push_back(chunk.newGlobalNames[i]);
        globalConst.push_back(chunk.newGlobalConst[i]);
    }
    for (auto& c : chunk.constants) constants[c.first] = c.second;
    if (int32_t(procTable.size()) < chunk.procTableSize)
        procTable.resize(size_t(chunk.procTableSize), nullptr);
    for (auto& [slot, proc] : chunk.procs) {
        // A redefined procedure takes over its slot, but the earlier one stays owned by
        // procedures, so a frame still running it keeps a valid pointer.
        procTable[size_t(slot)] = proc.get();
        procIndex[proc->lower] = slot;
        procedures.push_back(std::move(proc));
    }
    for (auto& c : chunk.classes) {
        classes[c->lower] = c.get();
        classStore.push_back(std::move(c));
    }
    Procedure* main = chunk.main.get();
    procedures.push_back(std::move(chunk.main));
    return main;
}

// The first match wins, in this order: names made by executed text in the frame, globals,
// procedures, then members of items published with global members. Expects a lower-case name. A
// global therefore hides a member of the same name, and items are asked in the order they were
// added.
bool Interpreter::lookupName(const Frame* f, const std::u16string& lower, NameBinding& found) {
    found = NameBinding{};
    if (f && f->dynamics) {
        if (auto it = f->dynamics->find(lower); it != f->dynamics->end()) {
            found.variable = &it->second;
            return true;
        }
    }
    if (auto it = globalIndex.find(lower); it != globalIndex.end()) {
        found.variable = &globals[size_t(it->second)];
        return true;
    }
    if (auto it = procIndex.find(lower); it != procIndex.end()) {
        found.proc = procTable[size_t(it->second)];
        return true;
    }
    for (auto& item : items) {
        if (!item.globalMembers || !item.object.asObject()) continue;
        int32_t id = item.object.asObject()->memberId(lower);
        if (id != ScriptObject::kUnknownMember) {
            found.owner = item.object.asObject();
            found.memberId = id;
            return true;
        }
    }
    return false;
}

// Needs a binding that lookupName() reported as found: with neither a variable nor a procedure
// set, owner is used without a test. Naming a procedure here calls it with no arguments.
void Interpreter::readBinding(const NameBinding& b, Value& result) {
    if (b.variable)
        result = *b.variable;
    else if (b.proc)
        callProcedure(b.proc, nullptr, {}, result);
    else
        b.owner->invoke(b.memberId, InvokeKind::MethodOrGet, {}, result);
}

void Interpreter::callBinding(const NameBinding& b, std::span<Value> args, bool want,
                              Value& result) {
    if (b.variable)
        callValue(*b.variable, args, want, result);
    else if (b.proc)
        callProcedure(b.proc, nullptr, args, result);
    else
        b.owner->invoke(b.memberId, want ? InvokeKind::MethodOrGet : InvokeKind::Method, args,
                        result);
}

// The new value is worked out completely before dest is written, so an error in a default property
// or a missing object leaves the old value in place. Let stores what an object stands for; Set
// insists on an object.
void Interpreter::assignTo(Value& dest, Value&& v, int32_t mode) {
    if (mode == kStoreLet) {
        if (v.isObject()) {
            v = defaultValueOf(v);
        } else if (v.isRef()) {
            v = Value(v.target());
        }
    } else if (mode == kStoreSet) {
        if (!v.target().isObject()) throw ScriptError(kErrObjectRequired);
        if (v.isRef()) v = Value(v.target());
    }
    dest = std::move(v);
}

Value* Interpreter::variable(Frame& f, int32_t kind, int32_t index) {
    switch (kind) {
        case kVarLocal:
            // target() follows a reference, so writing to a by-reference parameter reaches the
            // caller's variable.
            return &f.locals[index].target();
        case kVarGlobal:
            return &globals[size_t(index)];
        case kVarField:
            return &f.me->fields()[size_t(index)];
        default: {
            const std::u16string& n = f.proc->names[size_t(index)];
            const std::u16string& spelled = f.proc->spelledNames[size_t(index)];
            NameBinding b;
            // The name exists but may belong to a procedure or an item's member, which has no
            // storage to point at, hence the error.
            if (lookupName(&f, n, b)) {
                if (b.variable) return b.variable;
                throw ScriptError(kErrIllegalAssignment,
                                  quoted(errorMessage(kErrIllegalAssignment), spelled));
            }
            if (f.proc->optionExplicit)
                throw ScriptError(kErrUndefinedVariable,
                                  quoted(errorMessage(kErrUndefinedVariable), spelled));
            // Without Option Explicit an unknown name becomes a global on first use, even from
            // inside a procedure, and later lookups find it there.
            globalIndex[n] = int32_t(globals.size());
            globals.emplace_back();
            globalNames.push_back(n);
            globalConst.push_back(false);
            return &globals.back();
        }
    }
}

static std::vector<int32_t> indicesOf(std::span<Value> args) {
    std::vector<int32_t> idx(args.size());
    // toLong rounds halves to even, so index 2.5 selects element 2 and 3.5 selects element 4.
    for (size_t i = 0; i < args.size(); ++i) idx[i] = toLong(args[i]);
    return idx;
}

// With no arguments the value is copied as it is, an object included, without asking for its
// default member. Arguments index an array or go to an object's default member; on other values
// they are a type mismatch.
void Interpreter::callValue(Value& target, std::span<Value> args, bool want, Value& result) {
    Value& t = target.target();
    if (args.empty()) {
        result = t;
        return;
    }
    if (t.isArray()) {
        ArrayData* a = t.asArray();
        std::vector<int32_t> idx = indicesOf(args);
        int64_t off = a->offset(idx);
        if (off < 0) throw ScriptError(kErrSubscript);
        result = a->items[size_t(off)];
        return;
    }
    if (t.isObject()) {
        if (!t.asObject()) throw ScriptError(kErrObjectNotSet);
        // Holds the object through the call, since the script it runs may assign something else to
        // the variable it came from.
        Value keep = t;
        keep.asObject()->invoke(ScriptObject::kDefaultMember,
                                want ? InvokeKind::MethodOrGet : InvokeKind::Method, args, result);
        return;
    }
    if (args.empty()) {
        result = t;
        return;
    }
    throw ScriptError(kErrTypeMismatch);
}

static std::vector<ArrayBound> boundsOf(std::span<Value> dims) {
    std::vector<ArrayBound> b;
    for (auto& d : dims) b.push_back(boundsUpTo(toLong(d)));
    return b;
}

void Interpreter::dimArray(Value& var, std::span<Value> dims) {
    ArrayData* a = ArrayData::create(boundsOf(dims));
    // An array declared with sizes refuses a later redim(); one declared with empty parentheses
    // can still be given a size.
    a->fixed = !dims.empty();
    var = Value::array(a);
}

void Interpreter::redim(Value& var, std::span<Value> dims, bool preserve) {
    std::vector<ArrayBound> b = boundsOf(dims);
    if (var.isArray()) {
        ArrayData* old = var.asArray();
        if (old->fixed || old->locks > 0) throw ScriptError(kErrArrayLocked);
    }
    // Without Preserve, or with no elements to preserve, a new array simply replaces the value.
    if (!preserve || !var.isArray() || var.asArray()->bounds.empty()) {
        var = Value::array(ArrayData::create(std::move(b)));
        return;
    }
    ArrayData* old = var.asArray();
    if (old->bounds.size() != b.size()) throw ScriptError(kErrSubscript);
    // Dimensions before the last must keep their counts: 3 by 4 may become 3 by 6, but not 4 by 4.
    // The variable is assigned at the very end, so a refusal leaves the old array intact.
    for (size_t i = 0; i + 1 < b.size(); ++i)
        if (old->bounds[i].count != b[i].count) throw ScriptError(kErrSubscript);
    ArrayData* a = ArrayData::create(b);
    // only the last dimension changes, so the leading elements keep their offsets
    size_t keep = std::min(a->items.size(), old->items.size());
    for (size_t i = 0; i < keep; ++i) a->items[i] = old->items[i];
    var = Value::array(a);
}

Value Interpreter::newInstance(const std::u16string& lower) {
    // Tested before the class table, so the built-in object wins over a script class of the same
    // name.
    if (lower == u"regexp") return createRegExpObject(&stopRequested, alive_);
    auto it = classes.find(lower);
    if (it == classes.end())
        throw ScriptError(kErrClassNotDefined, quoted(errorMessage(kErrClassNotDefined), lower));
    auto* obj = new ClassInstance(*this, alive_, it->second);
    // This reference exists before Class_Initialize runs, so code there that sets and drops Me
    // cannot destroy the half-made object.
    Value v = Value::object(obj);
    if (it->second->initialize) {
        Value r;
        callProcedure(it->second->initialize, obj, {}, r);
    }
    return v;
}

void Interpreter::terminateInstance(ClassInstance* obj) {
    Value r;
    // Class_Terminate runs with its own error state: the caller's Err stays as it was
    int32_t number = err_->number_;
    std::u16string description = err_->description_, source = err_->source_;
    try {
        // A ScriptError ends here, so a failing terminator does not fail the statement that
        // happened to drop the last reference. Other exceptions pass through. The class must have
        // a terminate procedure.
        callProcedure(obj->info()->terminate, obj, {}, r);
    } catch (const ScriptError&) {
    }
    err_->set(number, std::move(description), std::move(source));
}

void Interpreter::invokeMember(ClassInstance* me, ScriptObject* obj, const std::u16string& name,
                               const std::u16string& spelled, InvokeKind kind,
                               std::span<Value> args, Value& result) {
    // Access through Me may reach private members, which is what the final true grants. The test
    // compares instances, not classes, so a second object of the same class takes the general path
    // below.
    if (me && obj == me) {
        const int32_t id = me->info()->memberId(name);
        if (id <= 0)
            throw ScriptError(kErrNoSuchMember, quoted(errorMessage(kErrNoSuchMember), spelled));
        invokeClassMember(me, id, kind, args, result, true);
        return;
    }
    const int32_t id = obj->memberId(name);
    if (id == ScriptObject::kUnknownMember)
        throw ScriptError(kErrNoSuchMember, quoted(errorMessage(kErrNoSuchMember), spelled));
    obj->invoke(id, kind, args, result);
}

void Interpreter::invokeClassMember(ClassInstance* obj, int32_t id, InvokeKind kind,
                                    std::span<Value> args, Value& result, bool inside) {
    ClassInfo* cls = obj->info();
    if (id == ScriptObject::kDefaultMember) {
        // Member ids are one-based positions in members, so id 1 is members[0]; a default id of
        // zero or less means the class has no default member.
        id = cls->defaultId;
        if (id <= 0) throw ScriptError(kErrNoSuchMember);
    }
    if (id < 1 || size_t(id) > cls->members.size()) throw ScriptError(kErrNoSuchMember);
    const ClassMember& m = cls->members[size_t(id - 1)];
    if (!m.isPublic && !inside)
        throw ScriptError(kErrNoSuchMember, quoted(errorMessage(kErrNoSuchMember), m.name));
    // Keeps the instance alive while its own code runs, even if that code drops the last outside
    // reference.
    Value keep = Value::object(obj);
    if (m.field >= 0) {
        Value& field = obj->fields()[size_t(m.field)];
        if (kind == InvokeKind::PropertyPut || kind == InvokeKind::PropertyPutRef) {
            if (args.empty()) throw ScriptError(kErrWrongArgs);
            // The new value comes last and indices precede it: obj.Grid(1, 2) = 5 arrives as 1, 2,
            // 5.
            Value v = args.back().target();
            if (args.size() > 1) {
                if (!field.isArray()) throw ScriptError(kErrTypeMismatch);
                ArrayData* a = field.uniqueArray();
                int64_t off = a->offset(indicesOf(args.subspan(0, args.size() - 1)));
                if (off < 0) throw ScriptError(kErrSubscript);
                assignTo(a->items[size_t(off)], std::move(v),
                         kind == InvokeKind::PropertyPutRef ? kStoreSet : kStoreLet);
                return;
            }
            assignTo(field, std::move(v),
                     kind == InvokeKind::PropertyPutRef ? kStoreSet : kStoreLet);
            return;
        }
        callValue(field, args, true, result);
        return;
    }
    Procedure* p = nullptr;
    std::span<Value> callArgs = args;
    switch (kind) {
        case InvokeKind::PropertyPut:
            // A plain assignment falls back to Property Set when there is no Let, but just for an
            // object value; otherwise the member counts as missing.
            p = m.let ? m.let : m.set;
            if (p == m.set && p && !args.back().target().isObject()) p = nullptr;
            break;
        case InvokeKind::PropertyPutRef:
            p = m.set ? m.set : m.let;
            break;
        case InvokeKind::Method:
            // The fallback lets a statement that merely names a property run its getter; the
            // default case below prefers the getter instead.
            p = m.method ? m.method : m.get;
            break;
        default:
            p = m.get ? m.get : m.method;
            break;
    }
    if (!p) throw ScriptError(kErrNoSuchMember, quoted(errorMessage(kErrNoSuchMember), m.name));
    // Applies to a getter without parameters. One that declares parameters gets the arguments
    // itself, and callProcedure() checks their number.
    if (p->kind == ProcKind::PropertyGet && int32_t(args.size()) > p->paramCount &&
        p->paramCount == 0) {
        // obj.Items(2): index the value the property returns
        Value v;
        callProcedure(p, obj, {}, v);
        callValue(v, args, true, result);
        return;
    }
    callProcedure(p, obj, callArgs, result);
}

// Deep recursion ends with "Out of stack space" before the thread's own stack runs out.
void Interpreter::checkNativeStack() {
    char* here = static_cast<char*>(__builtin_frame_address(0));
    // The outermost call measures the thread it runs on: what is left below this point, less 256
    // KB in reserve. 8 MB of room gives a budget of 7.75 MB, 200 KB gives 100 KB, and 512 KB
    // stands in when the thread cannot be queried.
    if (depth_ == 0) {
        nativeTop_ = here;
        nativeBudget_ = 512 * 1024;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* low = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &low, &size) == 0 && here > static_cast<char*>(low)) {
                size_t room = size_t(here - static_cast<char*>(low));
                nativeBudget_ = room > 256 * 1024 ? room - 256 * 1024 : room / 2;
            }
            pthread_attr_destroy(&attr);
        }
        return;
    }
    // The native stack grows downward, so the difference is the number of bytes used since the
    // outermost call.
    if (nativeTop_ - here > std::ptrdiff_t(nativeBudget_)) throw ScriptError(kErrOutOfStack);
}

Value* Interpreter::frameBase(const Procedure& p) {
    if (depth_ >= kMaxDepth) throw ScriptError(kErrOutOfStack);
    checkNativeStack();
    Value* locals = sp_;
    // Operand space is taken from the code length plus 16: 3 locals and 40 code entries ask for 59
    // values. sp_ stays where it is until runFrame(), so a throw before then has nothing to undo.
    Value* const top = locals + p.localCount + p.code.size() + 16;
    if (top > stackEnd_) throw ScriptError(kErrOutOfStack);
    stack_.reach(top);
    return locals;
}

void Interpreter::runFrame(Frame& f, Value* result) {
    // Declared before the guard and so destroyed after it: Me outlives the locals, and if this was
    // its last reference, its terminator runs with the caller's frame and stack restored.
    Value keep = f.me ? Value::object(f.me) : Value();
    sp_ = f.locals + f.proc->localCount;
    f.stackBase = sp_;
    ++depth_;
    // Built after the depth goes up, because it takes one off again, and before frame_ changes,
    // because it saves the caller's frame.
    CallGuard guard{f.locals, f.proc->localCount, sp_, frame_, frame_, depth_};
    frame_ = &f;
    execute(f);
    if (!result) return;
    // Moved out here because the guard clears the locals on return. A procedure without a result
    // slot yields an empty value.
    if (f.proc->resultSlot >= 0)
        *result = std::move(f.locals[f.proc->resultSlot].target());
    else
        result->clear();
}

void Interpreter::callProcedure(Procedure* p, ClassInstance* me, std::span<Value> args,
                                Value& result) {
    Value* locals = frameBase(*p);
    if (int32_t(args.size()) != p->paramCount)
        throw ScriptError(kErrWrongArgs, quoted(errorMessage(kErrWrongArgs), p->name));
    for (int32_t i = 0; i < p->paramCount; ++i) {
        Value& a = args[size_t(i)];
        // A skipped argument leaves its local as the previous frame's guard left it, cleared.
        if (a.isMissing()) continue;
        // By-value parameters, and arguments that are not references, are copied; otherwise the
        // local holds the reference itself and assignments reach the caller's variable.
        if (p->byVal[size_t(i)] || !a.isRef())
            locals[i] = a.target();
        else
            locals[i] = a;
    }
    Frame f;
    f.proc = p;
    f.locals = locals;
    f.me = me;
    runFrame(f, &result);
}

// With a scope, the text runs as if inside that procedure. Its first locals become references to
// the scope's, which relies on the compiler giving both the same leading slots; without a scope it
// sees just the globals.
void Interpreter::runMain(Procedure* main, Frame* scope, Value* result) {
    Value* locals = frameBase(*main);
    Frame f;
    if (scope) {
        int32_t shared = int32_t(scope->proc->localNames.size());
        for (int32_t i = 0; i < shared; ++i) locals[i] = Value::ref(&scope->locals[i].target());
        if (!scope->dynamics) {
            // Made on first need and owned by the calling frame, so these names end with it;
            // handing the pointer on lets nested texts share them.
            scope->ownDynamics = std::make_unique<DynamicLocals>();
            scope->dynamics = scope->ownDynamics.get();
        }
        // what the text declares or assigns of its own lives on in the procedure
        for (int32_t i = shared; i < int32_t(main->localNames.size()); ++i)
            if (!main->localNames[size_t(i)].empty())
                locals[i] = Value::ref(&(*scope->dynamics)[main->localNames[size_t(i)]]);
        f.dynamics = scope->dynamics;
    }
    f.proc = main;
    f.locals = locals;
    f.me = scope ? scope->me : nullptr;
    runFrame(f, result);
}

void Interpreter::executeText(const std::u16string& text, bool global) {
    Frame* scope = global ? nullptr : frame_;
    // top-level code has no procedure scope of its own: it sees the globals
    if (scope && scope->proc->lower.empty() && !scope->me && scope->proc->owner == nullptr &&
        std::all_of(scope->proc->localNames.begin(), scope->proc->localNames.end(),
                    [](const std::u16string& n) { return n.empty(); }))
        scope = nullptr;
    Program prog;
    int32_t source = addSource(text, 0);
    try {
        prog = parseProgram(text);
        Chunk chunk = compileProgram(*this, prog, source, 0, scope ? scope->proc : nullptr);
        Procedure* main = commit(std::move(chunk));
        runMain(main, scope);
    } catch (const CompileError& ce) {
        // Becomes a run-time error of the statement that executed the text, so On Error Resume
        // Next can catch it. The number is carried over; the line and column inside the text are
        // not.
        ScriptError e(ce.number);
        throw e;
    }
}

Value Interpreter::evalText(const std::u16string& text) {
    Frame* scope = frame_;
    int32_t source = addSource(text, 0);
    try {
        // Parsed as an expression, so "x = 5" compares and does not assign.
        ExprPtr e = parseExpression(text);
        Chunk chunk = compileExpression(*this, *e, source, 0, scope ? scope->proc : nullptr);
        Procedure* main = commit(std::move(chunk));
        Value r;
        runMain(main, scope, &r);
        return r;
    } catch (const CompileError& ce) {
        throw ScriptError(ce.number);
    }
}

// Must be called from a catch block with the caught object itself: the bare throw below passes
// that object on, along with the location filled in here.
int32_t Interpreter::handleError(Frame& f, ScriptError& e) {
    clearOperands(f);
    // The innermost frame sets the place, and frames further out leave it alone as the error
    // passes through them.
    if (!e.located && f.stmt >= 0) {
        const StatementInfo& s = f.proc->statements[size_t(f.stmt)];
        e.located = true;
        e.line = s.line;
        e.column = s.column;
        e.sourceId = f.proc->sourceId;
    }
    // A negative stmt means no statement had begun, so there is nowhere to resume and the error
    // goes to the caller.
    if (!f.resumeNext || f.stmt < 0) throw;
    err_->set(e.number, e.description,
              e.source.empty() ? std::u16string(kRuntimeErrorSource) : e.source);
    err_->helpFile_ = e.helpFile;
    err_->helpContext_ = e.helpContext;
    return f.proc->statements[size_t(f.stmt)].resumePc;
}

}  // namespace kestrola::script
