// The dispatch loop. Operand stack slots above the top are always Empty, so a
// push is an assignment into an empty slot and a pop a move out of it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/script/builtins.h"
#include "platform/script/convert.h"
#include "platform/script/interpreter.h"
#include "platform/script/operators.h"
#include "platform/script/script_objects.h"

namespace kestrola::script {
namespace {

std::u16string quoted(const std::u16string& base, const std::u16string& name) {
    return base + u": '" + name + u"'";
}

bool truth(const Value& v) {
    const Value& t = v.target();
    if (t.vt() == kVtBoolean) return t.asBoolean();
    if (t.isNull()) return false;
    return toBool(t);
}

// Integer and Long operands of + - * without leaving the fast path.
inline bool smallInts(const Value& a, const Value& b, int64_t& x, int64_t& y, bool& longRank) {
    uint16_t ta = a.vt(), tb = b.vt();
    if ((ta != kVtInteger && ta != kVtLong) || (tb != kVtInteger && tb != kVtLong)) return false;
    x = ta == kVtInteger ? a.asInteger() : a.asLong();
    y = tb == kVtInteger ? b.asInteger() : b.asLong();
    longRank = ta == kVtLong || tb == kVtLong;
    return true;
}

// Writes the result in place: building a temporary and moving it costs more than the addition.
inline void storeInt(Value& dst, int64_t r, bool longRank) {
    if (!longRank && r >= -32768 && r <= 32767)
        dst.setInteger(int16_t(r));
    else if (r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())
        dst.setLong(int32_t(r));
    else
        dst.setDouble(double(r));
}

// Double with Integer, Long or Double operands (at least one Double).
inline bool doubles(const Value& a, const Value& b, double& x, double& y) {
    uint16_t ta = a.vt(), tb = b.vt();
    if (ta != kVtDouble && tb != kVtDouble) return false;
    auto get = [](const Value& v, uint16_t t, double& out) {
        if (t == kVtDouble)
            out = v.asDouble();
        else if (t == kVtLong)
            out = v.asLong();
        else if (t == kVtInteger)
            out = v.asInteger();
        else
            return false;
        return true;
    };
    return get(a, ta, x) && get(b, tb, y);
}

bool forDone(const Value& counter, const Value& limit, const Value& step) {
    int64_t c, l;
    bool lr;
    bool up;
    const Value& st = step;
    if (st.vt() == kVtInteger)
        up = st.asInteger() >= 0;
    else if (st.vt() == kVtLong)
        up = st.asLong() >= 0;
    else
        up = toDouble(st) >= 0;
    if (smallInts(counter, limit, c, l, lr)) return up ? c > l : c < l;
    int r = compareValues(counter, limit);
    return up ? r > 0 : r < 0;
}

}  // namespace

// The handler lives outside the loop so that the loop's variables stay in registers.
void Interpreter::execute(Frame& f) {
    int32_t pc = 0;
    for (;;) {
        try {
            runLoop(f, pc);
            return;
        } catch (ScriptError& e) {
            pc = handleError(f, e);
        } catch (...) {
            clearOperands(f);
            throw;
        }
    }
}

void Interpreter::clearOperands(Frame& f) {
    // no operand stack is deeper than its procedure has instruction words
    Value* end = std::min(f.stackBase + f.proc->code.size(), stackEnd_);
    for (Value* v = f.stackBase; v < end; ++v) v->clear();
    sp_ = f.stackBase;
}

void Interpreter::runLoop(Frame& f, int32_t startPc) {
    Procedure* const p = f.proc;
    const int32_t* const code = p->code.data();
    const Value* const consts = p->constants.data();
    Value* const locals = f.locals;
    Value* sp = f.stackBase;
    const int32_t* ip = code + startPc;
    auto popArgs = [&](int32_t argc) {
        for (int32_t i = 0; i < argc; ++i) (--sp)->clear();
    };
    auto checkStop = [&]() {
        if (stopRequested.load(std::memory_order_relaxed)) throw ScriptAbort();
    };
    for (;;) {
        {
            {
                // Nearly every instruction may run script code (a default property, a
                // Class_Terminate when a value is released): whatever runs then must
                // place its frame above this one's operands, the ones in use included.
                sp_ = sp;
                switch (*ip) {
                    case OpStmt:
                        f.stmt = ip[1];
                        ip += 2;
                        checkStop();
                        break;
                    case OpPushConst:
                        *sp++ = consts[ip[1]];
                        ip += 2;
                        break;
                    case OpPushEmpty:
                        ++sp;
                        ip += 1;
                        break;
                    case OpPushMissing:
                        *sp++ = Value::missing();
                        ip += 1;
                        break;
                    case OpPushMe:
                        *sp++ = Value::object(f.me);
                        ip += 1;
                        break;
                    case OpPop:
                        (--sp)->clear();
                        ip += 1;
                        break;
                    case OpLoadLocal:
                        *sp++ = locals[ip[1]].target();
                        ip += 2;
                        break;
                    case OpLoadGlobal:
                        *sp++ = globals[size_t(ip[1])];
                        ip += 2;
                        break;
                    case OpLoadField:
                        *sp++ = f.me->fields()[size_t(ip[1])];
                        ip += 2;
                        break;
                    case OpLoadName: {
                        NameBinding b;
                        Value r;
                        if (lookupName(&f, p->names[size_t(ip[1])], b))
                            readBinding(b, r);
                        else if (p->optionExplicit)
                            throw ScriptError(kErrUndefinedVariable,
                                              quoted(errorMessage(kErrUndefinedVariable),
                                                     p->spelledNames[size_t(ip[1])]));
                        *sp++ = std::move(r);
                        ip += 2;
                        break;
                    }
                    case OpStoreLocal: {
                        Value& v = *--sp;
                        Value& slot = locals[ip[1]];
                        Value& dest = slot.target();
                        // a Let of a plain value needs none of the checks
                        if (ip[2] == kStoreLet && (v.vt() < kVtString || v.vt() == kVtBoolean)) {
                            dest = std::move(v);
                        } else {
                            if (slot.vt() == kVtElemRef && v.target().isArray())
                                v = detachedFrom(v.target(), slot.asElemRef()->array);
                            assignTo(dest, std::move(v), ip[2]);
                        }
                        ip += 3;
                        break;
                    }
                    case OpStoreGlobal: {
                        size_t g = size_t(ip[1]);
                        if (globalConst[g]) throw ScriptError(kErrIllegalAssignment);
                        assignTo(globals[g], std::move(*--sp), ip[2]);
                        ip += 3;
                        break;
                    }
                    case OpStoreField:
                        assignTo(f.me->fields()[size_t(ip[1])], std::move(*--sp), ip[2]);
                        ip += 3;
                        break;
                    case OpStoreName: {
                        const std::u16string& n = p->names[size_t(ip[1])];
                        NameBinding b;
                        if (lookupName(&f, n, b) && !b.variable) {
                            if (!b.owner)
                                throw ScriptError(kErrIllegalAssignment,
                                                  quoted(errorMessage(kErrIllegalAssignment),
                                                         p->spelledNames[size_t(ip[1])]));
                            Value r;
                            b.owner->invoke(b.memberId,
                                            ip[2] == kStoreSet ? InvokeKind::PropertyPutRef
                                                               : InvokeKind::PropertyPut,
                                            std::span<Value>(sp - 1, 1), r);
                            (--sp)->clear();
                        } else {
                            Value* dest = variable(f, kVarName, ip[1]);
                            auto it = globalIndex.find(n);
                            if (it != globalIndex.end() && globalConst[size_t(it->second)])
                                throw ScriptError(kErrIllegalAssignment);
                            assignTo(*dest, std::move(*--sp), ip[2]);
                        }
                        ip += 3;
                        break;
                    }
                    case OpRefLocal:
                        // an element reference passes on as itself, so its array stays known
                        if (locals[ip[1]].vt() == kVtElemRef)
                            *sp++ = locals[ip[1]];
                        else
                            *sp++ = Value::ref(&locals[ip[1]].target());
                        ip += 2;
                        break;
                    case OpRefGlobal:
                        *sp++ = Value::ref(&globals[size_t(ip[1])]);
                        ip += 2;
                        break;
                    case OpRefField:
                        *sp++ = Value::ref(&f.me->fields()[size_t(ip[1])]);
                        ip += 2;
                        break;
                    case OpRefName: {
                        NameBinding b;
                        if (lookupName(&f, p->names[size_t(ip[1])], b) && !b.variable) {
                            Value r;
                            readBinding(b, r);
                            *sp++ = std::move(r);
                        } else {
                            *sp++ = Value::ref(variable(f, kVarName, ip[1]));
                        }
                        ip += 2;
                        break;
                    }
                    case OpRefIndex: {
                        int32_t argc = ip[1];
                        Value* base = sp - argc - 1;
                        Value& t = base->target();
                        Value r;
                        if (t.isArray()) {
                            std::vector<int32_t> idx(static_cast<size_t>(argc));
                            for (int32_t i = 0; i < argc; ++i) idx[size_t(i)] = toLong(base[1 + i]);
                            ArrayData* a = t.uniqueArray();
                            int64_t off = a->offset(idx);
                            if (off < 0) throw ScriptError(kErrSubscript);
                            r = Value::elemRef(a, size_t(off));
                        } else {
                            callValue(t, std::span<Value>(base + 1, size_t(argc)), true, r);
                        }
                        popArgs(argc + 1);
                        *sp++ = std::move(r);
                        ip += 2;
                        break;
                    }
                    case OpCallProc: {
                        int32_t argc = ip[2];
                        Procedure* proc = procTable[size_t(ip[1])];
                        Value r;
                        callProcedure(proc, nullptr, std::span<Value>(sp - argc, size_t(argc)), r);
                        popArgs(argc);
                        if (ip[3]) *sp++ = std::move(r);
                        ip += 4;
                        break;
                    }
                    case OpCallBuiltin: {
                        int32_t argc = ip[2];
                        Value r;
                        builtinAt(ip[1]).fn(*this, std::span<Value>(sp - argc, size_t(argc)), r);
                        popArgs(argc);
                        if (ip[3]) *sp++ = std::move(r);
                        ip += 4;
                        break;
                    }
                    case OpCallName: {
                        const std::u16string& n = p->names[size_t(ip[1])];
                        const std::u16string& spelled = p->spelledNames[size_t(ip[1])];
                        int32_t argc = ip[2];
                        bool want = ip[3] != 0;
                        std::span<Value> args(sp - argc, size_t(argc));
                        NameBinding b;
                        Value r;
                        if (!lookupName(&f, n, b))
                            throw ScriptError(kErrTypeMismatch,
                                              quoted(errorMessage(kErrTypeMismatch), spelled));
                        callBinding(b, args, want, r);
                        popArgs(argc);
                        if (want) *sp++ = std::move(r);
                        ip += 4;
                        break;
                    }
                    case OpCallMethod: {
                        int32_t argc = ip[2];
                        bool want = ip[3] != 0;
                        Value r;
                        invokeClassMember(f.me, ip[1],
                                          want ? InvokeKind::MethodOrGet : InvokeKind::Method,
                                          std::span<Value>(sp - argc, size_t(argc)), r, true);
                        popArgs(argc);
                        if (want) *sp++ = std::move(r);
                        ip += 4;
                        break;
                    }
                    case OpIndex: {
                        int32_t argc = ip[1];
                        bool want = ip[2] != 0;
                        Value* base = sp - argc - 1;
                        Value r;
                        callValue(*base, std::span<Value>(base + 1, size_t(argc)), want, r);
                        popArgs(argc + 1);
                        if (want) *sp++ = std::move(r);
                        ip += 3;
                        break;
                    }
                    case OpMember: {
                        const std::u16string& n = p->names[size_t(ip[1])];
                        const std::u16string& spelled = p->spelledNames[size_t(ip[1])];
                        int32_t argc = ip[2];
                        bool want = ip[3] != 0;
                        Value* base = sp - argc - 1;
                        Value obj = base->target();
                        if (!obj.isObject() || !obj.asObject())
                            throw ScriptError(kErrObjectRequired,
                                              quoted(errorMessage(kErrObjectRequired), spelled));
                        ScriptObject* o = obj.asObject();
                        Value r;
                        std::span<Value> args(base + 1, size_t(argc));
                        InvokeKind kind = want ? InvokeKind::MethodOrGet : InvokeKind::Method;
                        invokeMember(f.me, o, n, spelled, kind, args, r);
                        popArgs(argc + 1);
                        if (want) *sp++ = std::move(r);
                        ip += 4;
                        break;
                    }
                    case OpAssignIndex: {
                        int32_t argc = ip[1];
                        int32_t mode = ip[2];
                        Value* base = sp - argc - 2;
                        Value& t = base->target();
                        if (t.isArray()) {
                            std::vector<int32_t> idx(static_cast<size_t>(argc));
                            for (int32_t i = 0; i < argc; ++i) idx[size_t(i)] = toLong(base[1 + i]);
                            if (base->vt() == kVtElemRef && sp[-1].target().isArray())
                                sp[-1] = detachedFrom(sp[-1].target(), base->asElemRef()->array);
                            ArrayData* a = t.uniqueArray();
                            int64_t off = a->offset(idx);
                            if (off < 0) throw ScriptError(kErrSubscript);
                            assignTo(a->items[size_t(off)], std::move(sp[-1]), mode);
                        } else if (t.isObject() && t.asObject()) {
                            Value obj = t;
                            Value r;
                            obj.asObject()->invoke(ScriptObject::kDefaultMember,
                                                   mode == kStoreSet ? InvokeKind::PropertyPutRef
                                                                     : InvokeKind::PropertyPut,
                                                   std::span<Value>(base + 1, size_t(argc + 1)), r);
                        } else if (t.isObject()) {
                            throw ScriptError(kErrObjectNotSet);
                        } else {
                            throw ScriptError(kErrTypeMismatch);
                        }
                        popArgs(argc + 2);
                        ip += 3;
                        break;
                    }
                    case OpAssignMember: {
                        const std::u16string& n = p->names[size_t(ip[1])];
                        const std::u16string& spelled = p->spelledNames[size_t(ip[1])];
                        int32_t argc = ip[2];
                        int32_t mode = ip[3];
                        Value* base = sp - argc - 2;
                        Value obj = base->target();
                        if (!obj.isObject() || !obj.asObject())
                            throw ScriptError(kErrObjectRequired,
                                              quoted(errorMessage(kErrObjectRequired), spelled));
                        if (mode == kStoreSet && !sp[-1].target().isObject())
                            throw ScriptError(kErrObjectRequired);
                        if (mode == kStoreLet && sp[-1].isObject()) {
                            // a Let of an object passes its value unless the property takes objects
                        }
                        ScriptObject* o = obj.asObject();
                        InvokeKind kind = mode == kStoreSet ? InvokeKind::PropertyPutRef
                                                            : InvokeKind::PropertyPut;
                        Value r;
                        std::span<Value> args(base + 1, size_t(argc + 1));
                        invokeMember(f.me, o, n, spelled, kind, args, r);
                        popArgs(argc + 2);
                        ip += 4;
                        break;
                    }
                    case OpBinary: {
                        Value& a = sp[-2];
                        Value& b = sp[-1];
                        int32_t op = ip[1];
                        int64_t x, y;
                        bool lr;
                        double dx, dy;
                        if (op <= int32_t(BinaryOp::Mul) && smallInts(a, b, x, y, lr)) {
                            int64_t v = op == int32_t(BinaryOp::Add)   ? x + y
                                        : op == int32_t(BinaryOp::Sub) ? x - y
                                                                       : x * y;
                            storeInt(a, v, lr);
                        } else if (op <= int32_t(BinaryOp::Div) && doubles(a, b, dx, dy)) {
                            double d;
                            if (op == int32_t(BinaryOp::Div)) {
                                if (dy == 0)
                                    throw ScriptError(dx == 0 ? kErrOverflow : kErrDivisionByZero);
                                d = dx / dy;
                            } else {
                                d = op == int32_t(BinaryOp::Add)   ? dx + dy
                                    : op == int32_t(BinaryOp::Sub) ? dx - dy
                                                                   : dx * dy;
                            }
                            if (!std::isfinite(d)) throw ScriptError(kErrOverflow);
                            a.setDouble(d);
                        } else if (op == int32_t(BinaryOp::Concat) && a.isString()) {
                            // a text built by the concatenation before grows in place
                            concatInto(a, std::span<const Value>(&b, 1));
                        } else {
                            a = binaryOp(BinaryOp(op), a, b);
                        }
                        (--sp)->clear();
                        ip += 2;
                        break;
                    }
                    case OpCompare: {
                        Value& a = sp[-2];
                        Value& b = sp[-1];
                        int64_t x, y;
                        bool lr;
                        CompareOp op = CompareOp(ip[1]);
                        if (smallInts(a, b, x, y, lr)) {
                            bool r = false;
                            switch (op) {
                                case CompareOp::Eq:
                                    r = x == y;
                                    break;
                                case CompareOp::Ne:
                                    r = x != y;
                                    break;
                                case CompareOp::Lt:
                                    r = x < y;
                                    break;
                                case CompareOp::Le:
                                    r = x <= y;
                                    break;
                                case CompareOp::Gt:
                                    r = x > y;
                                    break;
                                case CompareOp::Ge:
                                    r = x >= y;
                                    break;
                            }
                            a.setBoolean(r);
                        } else {
                            a = compareOp(op, a, b, ip[2]);
                        }
                        (--sp)->clear();
                        ip += 3;
                        break;
                    }
                    case OpIs: {
                        bool r = sameObject(sp[-2], sp[-1]);
                        (--sp)->clear();
                        sp[-1] = Value::boolean(r);
                        ip += 1;
                        break;
                    }
                    case OpNot:
                        sp[-1] = logicalNot(sp[-1]);
                        ip += 1;
                        break;
                    case OpNeg:
                        sp[-1] = negate(sp[-1]);
                        ip += 1;
                        break;
                    case OpJump: {
                        int32_t target = ip[1];
                        if (target <= int32_t(ip - code)) checkStop();
                        ip = code + target;
                        break;
                    }
                    case OpJumpFalse: {
                        bool t = truth(sp[-1]);
                        (--sp)->clear();
                        ip = t ? ip + 2 : code + ip[1];
                        break;
                    }
                    case OpJumpTrue: {
                        bool t = truth(sp[-1]);
                        (--sp)->clear();
                        ip = t ? code + ip[1] : ip + 2;
                        break;
                    }
                    case OpForFirst: {
                        Value* var = variable(f, ip[1], ip[2]);
                        ip = forDone(*var, locals[ip[3]], locals[ip[4]]) ? code + ip[5] : ip + 6;
                        break;
                    }
                    case OpForNext: {
                        checkStop();
                        Value* var = ip[1] == kVarLocal ? &locals[ip[2]].target()
                                                        : variable(f, ip[1], ip[2]);
                        const Value& step = locals[ip[4]];
                        const Value& limit = locals[ip[3]];
                        int64_t x, y;
                        bool lr;
                        if (smallInts(*var, step, x, y, lr)) {
                            int64_t next = x + y;
                            storeInt(*var, next, lr);
                            if (limit.vt() == kVtLong || limit.vt() == kVtInteger) {
                                int64_t l =
                                    limit.vt() == kVtLong ? limit.asLong() : limit.asInteger();
                                bool done = y >= 0 ? next > l : next < l;
                                ip = done ? ip + 6 : code + ip[5];
                                break;
                            }
                        } else {
                            *var = binaryOp(BinaryOp::Add, *var, step);
                        }
                        ip = forDone(*var, limit, step) ? ip + 6 : code + ip[5];
                        break;
                    }
                    case OpForEachInit: {
                        Value c = std::move(*--sp);
                        const Value& t = c.target();
                        std::vector<Value> items;
                        if (t.isArray()) {
                            items = t.asArray()->items;
                        } else if (t.isObject() && t.asObject()) {
                            if (!t.asObject()->enumerate(items))
                                throw ScriptError(kErrNotCollection);
                        } else if (t.isObject()) {
                            throw ScriptError(kErrObjectRequired);
                        } else {
                            throw ScriptError(kErrNotCollection);
                        }
                        locals[ip[1]] = Value::iterator(std::move(items));
                        ip += 2;
                        break;
                    }
                    case OpForEachNext: {
                        checkStop();
                        IteratorData* it = locals[ip[1]].asIterator();
                        if (it->next < it->items.size()) {
                            *sp++ = it->items[it->next++];
                            ip += 3;
                        } else {
                            ip = code + ip[2];
                        }
                        break;
                    }
                    case OpDimArray: {
                        int32_t n = ip[3];
                        Value* var = variable(f, ip[1], ip[2]);
                        dimArray(*var, std::span<Value>(sp - n, size_t(n)));
                        popArgs(n);
                        ip += 4;
                        break;
                    }
                    case OpReDim: {
                        int32_t n = ip[3];
                        Value* var = variable(f, ip[1], ip[2]);
                        redim(*var, std::span<Value>(sp - n, size_t(n)), ip[4] != 0);
                        popArgs(n);
                        ip += 5;
                        break;
                    }
                    case OpErase: {
                        Value* var = variable(f, ip[1], ip[2]);
                        if (!var->isArray()) throw ScriptError(kErrTypeMismatch);
                        ArrayData* a = var->asArray();
                        if (a->locks > 0) throw ScriptError(kErrArrayLocked);
                        if (a->fixed) {
                            a = var->uniqueArray();
                            for (auto& item : a->items) item.clear();
                        } else {
                            *var = Value::array(ArrayData::create({}));
                        }
                        ip += 3;
                        break;
                    }
                    case OpNew:
                        *sp++ = newInstance(p->names[size_t(ip[1])]);
                        ip += 2;
                        break;
                    case OpOnError:
                        f.resumeNext = ip[1] != 0;
                        err_->clear();
                        ip += 2;
                        break;
                    case OpClearErr:
                        err_->clear();
                        ip += 1;
                        break;
                    case OpReturn:
                        while (sp > f.stackBase) (--sp)->clear();
                        return;
                    case OpStmtArithLocals:
                        f.stmt = ip[1];
                        ++ip;
                        [[fallthrough]];
                    case OpArithLocals: {
                        const Value& a = locals[ip[1]].target();
                        const Value& b = locals[ip[2]].target();
                        Value& c = locals[ip[4]].target();
                        int32_t op = ip[3];
                        int64_t x, y;
                        bool lr;
                        double dx, dy;
                        if (smallInts(a, b, x, y, lr)) {
                            int64_t v = op == int32_t(BinaryOp::Add)   ? x + y
                                        : op == int32_t(BinaryOp::Sub) ? x - y
                                                                       : x * y;
                            storeInt(c, v, lr);
                        } else if (doubles(a, b, dx, dy)) {
                            double d = op == int32_t(BinaryOp::Add)   ? dx + dy
                                       : op == int32_t(BinaryOp::Sub) ? dx - dy
                                                                      : dx * dy;
                            if (!std::isfinite(d)) throw ScriptError(kErrOverflow);
                            c.setDouble(d);
                        } else {
                            Value r = binaryOp(BinaryOp(op), a, b);
                            assignTo(c, std::move(r), kStoreLet);
                        }
                        ip += 5;
                        break;
                    }
                    case OpAppend: {
                        int32_t n = ip[3];
                        concatInto(*variable(f, ip[1], ip[2]),
                                   std::span<const Value>(sp - n, size_t(n)));
                        popArgs(n);
                        ip += 4;
                        break;
                    }
                    case OpToNumber: {
                        if (sp[-1].target().isNull()) throw ScriptError(kErrInvalidNull);
                        sp[-1] = toNumeric(sp[-1]);
                        ip += 1;
                        break;
                    }
                    default:
                        // the compiler emits only the instructions above
                        __builtin_unreachable();
                }
            }
        }
    }
}

}  // namespace kestrola::script
