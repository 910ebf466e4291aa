#include "platform/script/compiler.h"

#include <algorithm>
#include <unordered_set>

#include "platform/script/builtins.h"
#include "platform/script/interpreter.h"
#include "platform/script/lexer.h"
#include "platform/script/operators.h"
#include "platform/script/script_error.h"

namespace kestrola::script {
namespace {

[[noreturn]] void failAt(int32_t number, int32_t line, int32_t column) {
    throw CompileError{number, line, column};
}

// Names a block declares (Dim, Const, ReDim) and assigns (implicit variables).
void collectNames(const Block& b, std::vector<const DimVar*>& declared,
                  std::vector<std::u16string>& assigned, std::vector<std::u16string>& redimmed) {
    for (const auto& s : b) {
        switch (s->kind) {
            case StmtKind::Dim:
            case StmtKind::Const:
                for (const auto& v : s->vars) declared.push_back(&v);
                break;
            case StmtKind::ReDim:
                // ReDim declares only a name that is not known yet
                for (const auto& v : s->vars) redimmed.push_back(v.lower);
                break;
            case StmtKind::Assign:
            case StmtKind::Set:
            case StmtKind::For:
            case StmtKind::ForEach:
                if (s->target->kind == ExprKind::Name) assigned.push_back(s->target->lower);
                break;
            default:
                break;
        }
        for (const auto& blk : s->blocks) collectNames(blk, declared, assigned, redimmed);
        collectNames(s->elseBlock, declared, assigned, redimmed);
        collectNames(s->body, declared, assigned, redimmed);
        for (const auto& c : s->cases) collectNames(c.body, declared, assigned, redimmed);
    }
}

// A constant's value when it is known while compiling (literals and operators on them).
bool constantValue(const Expr& e, const std::unordered_map<std::u16string, Value>* known,
                   Value& out) {
    try {
        switch (e.kind) {
            case ExprKind::Literal:
                out = e.literal;
                return true;
            case ExprKind::Unary: {
                Value v;
                if (!constantValue(*e.left, known, v)) return false;
                out = negate(v);
                return true;
            }
            case ExprKind::Not: {
                Value v;
                if (!constantValue(*e.left, known, v)) return false;
                out = logicalNot(v);
                return true;
            }
            case ExprKind::Binary: {
                Value a, b;
                if (!constantValue(*e.left, known, a) || !constantValue(*e.right, known, b))
                    return false;
                out = binaryOp(BinaryOp(e.op), a, b);
                return true;
            }
            case ExprKind::Name: {
                if (e.hasArgs || !known) return false;
                auto it = known->find(e.lower);
                if (it == known->end()) return findBuiltinConstant(e.lower, out);
                out = it->second;
                return true;
            }
            default:
                return false;
        }
    } catch (const ScriptError&) {
        return false;
    }
}

// Name redefined (1041) at the second declaration of a name among `declared`,
// or at the first declaration of a name that `taken` already holds.
void refuseRedeclared(const std::vector<const DimVar*>& declared,
                      std::unordered_set<std::u16string> taken) {
    for (const DimVar* v : declared)
        if (!taken.insert(v->lower).second) failAt(kErrNameRedefined, v->line, v->column);
}

struct Resolved {
    enum Kind { Local, Global, Field, Member, Proc, Builtin, Const, Dynamic } kind = Dynamic;
    int32_t index = -1;
    Value constant;
};

class ChunkCompiler;

class ProcCompiler {
public:
    ProcCompiler(ChunkCompiler& chunk, Procedure& p, ClassInfo* cls, const Procedure* scope)
        : chunk_(chunk), p_(p), cls_(cls), scope_(scope) {}

    void declareParams(const std::vector<ParamDecl>& params) {
        for (const auto& pd : params) {
            if (locals_.count(pd.lower)) failAt(kErrNameRedefined, p_.line, 0);
            addLocal(pd.lower);
            p_.byVal.push_back(pd.byVal);
        }
        p_.paramCount = int32_t(params.size());
    }

    void declareResult() { p_.resultSlot = addLocal(p_.lower); }

    // Locals of the enclosing procedure seen by Execute'd code: slots hold references.
    void declareScope() {
        if (!scope_) return;
        for (const auto& n : scope_->localNames) addLocal(n);
    }

    void declareBody(const Block& body, bool implicitLocals);
    void compileBody(const Block& body) {
        for (const auto& s : body) statement(*s);
        emit(OpReturn);
        p_.localCount = int32_t(p_.localNames.size());
    }
    void compileReturnExpression(Expr& e) {
        p_.resultSlot = allocTemp();
        int32_t idx = beginStatement(e.line, e.column);
        expr(e);
        emit(OpStoreLocal, p_.resultSlot, kStoreRaw);
        endStatement(idx);
        emit(OpReturn);
        p_.localCount = int32_t(p_.localNames.size());
    }

private:
    // ---- emission
    int32_t pc() const { return int32_t(p_.code.size()); }
    void emit(int32_t op) { p_.code.push_back(op); }
    void emit(int32_t op, int32_t a) { p_.code.insert(p_.code.end(), {op, a}); }
    void emit(int32_t op, int32_t a, int32_t b) { p_.code.insert(p_.code.end(), {op, a, b}); }
    void emit(int32_t op, int32_t a, int32_t b, int32_t c) {
        p_.code.insert(p_.code.end(), {op, a, b, c});
    }
    int32_t emitJump(int32_t op) {
        emit(op, -1);
        return pc() - 1;
    }
    void patch(int32_t at) { p_.code[size_t(at)] = pc(); }
    int32_t constant(const Value& v) {
        p_.constants.push_back(v);
        return int32_t(p_.constants.size() - 1);
    }
    int32_t name(const std::u16string& n, const std::u16string& spelled = {}) {
        for (size_t i = 0; i < p_.names.size(); ++i)
            if (p_.names[i] == n) return int32_t(i);
        p_.names.push_back(n);
        p_.spelledNames.push_back(spelled.empty() ? n : spelled);
        return int32_t(p_.names.size() - 1);
    }
    int32_t addLocal(const std::u16string& lower) {
        int32_t slot = int32_t(p_.localNames.size());
        p_.localNames.push_back(lower);
        if (!lower.empty()) locals_[lower] = slot;
        return slot;
    }
    int32_t allocTemp() {
        int32_t slot = int32_t(p_.localNames.size());
        p_.localNames.push_back(std::u16string());
        return slot;
    }
    int32_t beginStatement(int32_t line, int32_t column);
    void endStatement(int32_t idx) {
        if (p_.statements[size_t(idx)].resumePc == 0) p_.statements[size_t(idx)].resumePc = pc();
    }
    void resumeHere(int32_t idx) { p_.statements[size_t(idx)].resumePc = pc(); }

    Resolved resolve(const std::u16string& lower);

    // ---- expressions
    void expr(Expr& e);
    void args(std::vector<ExprPtr>& a, bool byRef);
    void argument(Expr& e);
    void nameExpr(Expr& e, bool want);
    void memberExpr(Expr& e, bool want);
    void callStatement(Expr& e);
    void memberBase(Expr& e);

    // ---- statements
    void statement(Stmt& s);
    void assign(Stmt& s);
    void dim(Stmt& s);
    void ifStmt(Stmt& s);
    void selectStmt(Stmt& s);
    void forStmt(Stmt& s);
    void forEachStmt(Stmt& s);
    void doStmt(Stmt& s);
    void whileStmt(Stmt& s);
    void exitStmt(Stmt& s);
    void withStmt(Stmt& s);
    bool variableOf(const Expr& target, int32_t& kind, int32_t& index);
    bool isSimple(const Expr& e);

    void block(Block& b) {
        for (auto& s : b) statement(*s);
    }

    struct Loop {
        bool isFor;
        std::vector<int32_t> exits;
    };

    ChunkCompiler& chunk_;
    Procedure& p_;
    ClassInfo* cls_;
    const Procedure* scope_;
    std::unordered_map<std::u16string, int32_t> locals_;
    std::unordered_map<std::u16string, Value> localConsts_;
    std::vector<Loop> loops_;
    std::vector<int32_t> withSlots_;
    int32_t stmtPc_ = 0;  // where the statement being compiled starts
    int32_t stmtIdx_ = 0;
};

class ChunkCompiler {
public:
    ChunkCompiler(Interpreter& in, int32_t sourceId, int32_t startLine)
        : in_(in), sourceId_(sourceId), startLine_(startLine) {
        chunk_.procTableSize = int32_t(in.procTable.size());
    }

    Chunk program(Program& prog, const Procedure* scope) {
        explicit_ = prog.optionExplicit || (scope && scope->optionExplicit);
        chunk_.main = newProcedure(u"", ProcKind::Sub, 0);
        chunk_.main->optionExplicit = explicit_;
        // names first, so that every body sees every procedure, class and global
        for (auto& c : prog.classes) declareClass(c);
        for (auto& d : prog.procs) declareProc(d);
        ProcCompiler main(*this, *chunk_.main, scope ? scope->owner : nullptr, scope);
        if (scope) {
            main.declareScope();
            main.declareBody(prog.body, !explicit_);
        } else {
            declareGlobals(prog.body);
        }
        for (size_t i = 0; i < prog.classes.size(); ++i)
            compileClass(prog.classes[i], *chunk_.classes[i]);
        for (size_t i = 0; i < prog.procs.size(); ++i)
            compileProc(prog.procs[i], *chunk_.procs[i].second, nullptr);
        main.compileBody(prog.body);
        return std::move(chunk_);
    }

    Chunk expression(Expr& e, const Procedure* scope) {
        explicit_ = scope && scope->optionExplicit;
        chunk_.main = newProcedure(u"", ProcKind::Function, e.line);
        chunk_.main->optionExplicit = explicit_;
        ProcCompiler main(*this, *chunk_.main, scope ? scope->owner : nullptr, scope);
        main.declareScope();
        main.compileReturnExpression(e);
        return std::move(chunk_);
    }

    // ---- what ProcCompiler asks of the chunk
    bool optionExplicit() const { return explicit_; }
    int32_t line(int32_t l) const { return l + startLine_; }

    bool findGlobal(const std::u16string& lower, int32_t& index) const {
        for (size_t i = 0; i < chunk_.newGlobals.size(); ++i)
            if (chunk_.newGlobals[i] == lower) {
                index = int32_t(in_.globals.size() + i);
                return true;
            }
        auto it = in_.globalIndex.find(lower);
        if (it == in_.globalIndex.end()) return false;
        index = it->second;
        return true;
    }
    bool isConstGlobal(int32_t index) const {
        if (size_t(index) < in_.globals.size()) return in_.globalConst[size_t(index)];
        return chunk_.newGlobalConst[size_t(index) - in_.globals.size()];
    }
    bool findConstant(const std::u16string& lower, Value& v) const {
        for (const auto& c : chunk_.constants)
            if (c.first == lower) {
                v = c.second;
                return true;
            }
        auto it = in_.constants.find(lower);
        if (it == in_.constants.end()) return false;
        v = it->second;
        return true;
    }
    bool findProc(const std::u16string& lower, int32_t& slot) const {
        for (const auto& pr : chunk_.procs)
            if (pr.second->lower == lower) {
                slot = pr.first;
                return true;
            }
        auto it = in_.procIndex.find(lower);
        if (it == in_.procIndex.end()) return false;
        slot = it->second;
        return true;
    }
    // A member of a named item whose members are global names.
    bool isItemMember(const std::u16string& lower) const {
        for (const auto& item : in_.items)
            if (item.globalMembers && item.object.asObject() &&
                item.object.asObject()->memberId(lower) != ScriptObject::kUnknownMember)
                return true;
        return false;
    }
    bool isClass(const std::u16string& lower) const {
        for (const auto& c : chunk_.classes)
            if (c->lower == lower) return true;
        return in_.classes.count(lower) > 0;
    }
    int32_t addGlobal(const std::u16string& lower, const std::u16string& display, bool isConst) {
        int32_t index;
        if (findGlobal(lower, index)) return index;
        chunk_.newGlobals.push_back(lower);
        chunk_.newGlobalNames.push_back(display);
        chunk_.newGlobalConst.push_back(isConst);
        return int32_t(in_.globals.size() + chunk_.newGlobals.size() - 1);
    }
    std::unordered_map<std::u16string, Value> knownConstants() const {
        std::unordered_map<std::u16string, Value> m = in_.constants;
        for (const auto& c : chunk_.constants) m[c.first] = c.second;
        return m;
    }

private:
    std::unique_ptr<Procedure> newProcedure(const std::u16string& nm, ProcKind kind, int32_t ln) {
        auto p = std::make_unique<Procedure>();
        p->name = nm;
        p->lower = toLowerName(nm);
        p->kind = kind;
        p->sourceId = sourceId_;
        p->line = line(ln);
        return p;
    }
    static std::u16string toLowerName(const std::u16string& s) {
        std::u16string r = s;
        for (auto& c : r)
            if (c >= 'A' && c <= 'Z') c += 32;
        return r;
    }

    void declareProc(ProcDecl& d) {
        for (const auto& pr : chunk_.procs)
            if (pr.second->lower == d.lower) failAt(kErrNameRedefined, d.line, d.column);
        int32_t slot;
        auto it = in_.procIndex.find(d.lower);
        if (it != in_.procIndex.end())
            slot = it->second;
        else
            slot = chunk_.procTableSize++;
        auto p = newProcedure(d.name, d.kind, d.line);
        p->isPublic = d.isPublic;
        chunk_.procs.emplace_back(slot, std::move(p));
    }

    void declareClass(ClassDecl& c) {
        for (const auto& k : chunk_.classes)
            if (k->lower == c.lower) failAt(kErrNameRedefined, c.line, c.column);
        auto info = std::make_unique<ClassInfo>();
        info->name = c.name;
        info->lower = c.lower;
        auto addMember = [&](const std::u16string& lower,
                             const std::u16string& display) -> ClassMember& {
            auto it = info->memberIds.find(lower);
            if (it != info->memberIds.end()) return info->members[size_t(it->second - 1)];
            info->members.push_back(ClassMember{display});
            info->memberIds[lower] = int32_t(info->members.size());
            return info->members.back();
        };
        std::unordered_map<std::u16string, Value> known = knownConstants();
        for (auto& f : c.fields) {
            if (info->memberIds.count(f.var.lower))
                failAt(kErrNameRedefined, f.var.line, f.var.column);
            FieldInfo fi{f.var.name, f.var.lower, {}, f.var.isArray, f.isPublic};
            for (auto& d : f.var.dims) {
                Value v;
                if (!constantValue(*d, &known, v)) failAt(kErrExpectedInteger, d->line, d->column);
                fi.dims.push_back(toLongChecked(v, *d));
            }
            info->fields.push_back(std::move(fi));
            ClassMember& m = addMember(f.var.lower, f.var.name);
            m.field = int32_t(info->fields.size() - 1);
            m.isPublic = f.isPublic;
        }
        for (auto& d : c.procs) {
            auto p = newProcedure(d.name, d.kind, d.line);
            p->isPublic = d.isPublic;
            p->isDefault = d.isDefault;
            p->owner = info.get();
            ClassMember& m = addMember(d.lower, d.name);
            Procedure*& place = d.kind == ProcKind::PropertyGet   ? m.get
                                : d.kind == ProcKind::PropertyLet ? m.let
                                : d.kind == ProcKind::PropertySet ? m.set
                                                                  : m.method;
            if (place || m.field >= 0 ||
                (m.method && d.kind != ProcKind::Sub && d.kind != ProcKind::Function) ||
                ((d.kind == ProcKind::Sub || d.kind == ProcKind::Function) &&
                 (m.get || m.let || m.set)))
                failAt(kErrNameRedefined, d.line, d.column);
            place = p.get();
            m.isPublic = d.isPublic;
            if (d.isDefault) info->defaultId = info->memberIds[d.lower];
            if (d.lower == u"class_initialize") info->initialize = p.get();
            if (d.lower == u"class_terminate") info->terminate = p.get();
            info->procedures.push_back(std::move(p));
        }
        chunk_.classes.push_back(std::move(info));
    }

    static int32_t toLongChecked(const Value& v, const Expr& at) {
        if (v.vt() != kVtInteger && v.vt() != kVtLong && v.vt() != kVtByte)
            failAt(kErrExpectedInteger, at.line, at.column);
        return v.vt() == kVtInteger ? v.asInteger() : v.vt() == kVtByte ? v.asByte() : v.asLong();
    }

    void declareGlobals(const Block& body) {
        std::vector<const DimVar*> declared;
        std::vector<std::u16string> assigned, redimmed;
        collectNames(body, declared, assigned, redimmed);
        // a name declared twice in one text is refused before any of it runs
        refuseRedeclared(declared, {});
        for (const auto& s : body) {
            if (s->kind != StmtKind::Const) continue;
            for (const auto& v : s->vars) {
                Value cv;
                std::unordered_map<std::u16string, Value> known = knownConstants();
                if (constantValue(*v.init, &known, cv)) {
                    bool dup = false;
                    for (auto& c : chunk_.constants)
                        if (c.first == v.lower) dup = true;
                    if (dup) failAt(kErrNameRedefined, v.line, v.column);
                    chunk_.constants.emplace_back(v.lower, cv);
                }
            }
        }
        for (const DimVar* v : declared) {
            Value cv;
            if (findConstant(v->lower, cv)) continue;
            int32_t slot;
            if (findProc(v->lower, slot) || isClass(v->lower))
                failAt(kErrNameRedefined, v->line, v->column);
            addGlobal(v->lower, v->name, false);
        }
        if (explicit_) assigned.clear();
        assigned.insert(assigned.end(), redimmed.begin(), redimmed.end());
        for (const auto& a : assigned) {
            Value cv;
            int32_t slot;
            if (findConstant(a, cv) || findProc(a, slot) || isItemMember(a)) continue;
            if (findBuiltin(a) >= 0 || findBuiltinConstant(a, cv)) continue;
            addGlobal(a, a, false);
        }
    }

    void compileProc(ProcDecl& d, Procedure& p, ClassInfo* cls) {
        ProcCompiler pc(*this, p, cls, nullptr);
        pc.declareParams(d.params);
        if (d.kind == ProcKind::Function || d.kind == ProcKind::PropertyGet) pc.declareResult();
        p.optionExplicit = explicit_;
        pc.declareBody(d.body, !explicit_);
        pc.compileBody(d.body);
    }

    void compileClass(ClassDecl& c, ClassInfo& info) {
        size_t k = 0;
        for (auto& d : c.procs) compileProc(d, *info.procedures[k++], &info);
    }

    Interpreter& in_;
    int32_t sourceId_;
    int32_t startLine_;
    bool explicit_ = false;
    Chunk chunk_;
};

void ProcCompiler::declareBody(const Block& body, bool implicitLocals) {
    std::vector<const DimVar*> declared;
    std::vector<std::u16string> assigned, redimmed;
    collectNames(body, declared, assigned, redimmed);
    // in a procedure its parameters and its own name are taken as well; text run
    // by Execute may declare again what the procedure around it has
    std::unordered_set<std::u16string> taken;
    if (!scope_)
        for (const auto& n : p_.localNames)
            if (!n.empty()) taken.insert(n);
    refuseRedeclared(declared, std::move(taken));
    std::unordered_map<std::u16string, Value> known = chunk_.knownConstants();
    for (auto& c : localConsts_) known[c.first] = c.second;
    for (const DimVar* v : declared) {
        if (v->init) {
            Value cv;
            if (constantValue(*v->init, &known, cv)) {
                localConsts_[v->lower] = cv;
                known[v->lower] = cv;
                continue;
            }
        }
        if (!locals_.count(v->lower)) addLocal(v->lower);
    }
    if (!implicitLocals) assigned.clear();
    assigned.insert(assigned.end(), redimmed.begin(), redimmed.end());
    for (const auto& a : assigned) {
        if (locals_.count(a) || localConsts_.count(a)) continue;
        Resolved r = resolve(a);
        if (r.kind == Resolved::Dynamic && !chunk_.isItemMember(a)) addLocal(a);
    }
}

int32_t ProcCompiler::beginStatement(int32_t line, int32_t column) {
    int32_t idx = int32_t(p_.statements.size());
    emit(OpStmt, idx);
    p_.statements.push_back(StatementInfo{pc(), 0, chunk_.line(line), column});
    return idx;
}

Resolved ProcCompiler::resolve(const std::u16string& lower) {
    Resolved r;
    if (auto c = localConsts_.find(lower); c != localConsts_.end()) {
        r.kind = Resolved::Const;
        r.constant = c->second;
        return r;
    }
    if (auto l = locals_.find(lower); l != locals_.end()) {
        r.kind = Resolved::Local;
        r.index = l->second;
        return r;
    }
    if (cls_) {
        int32_t id = cls_->memberId(lower);
        if (id > 0) {
            const ClassMember& m = cls_->members[size_t(id - 1)];
            r.kind = m.field >= 0 ? Resolved::Field : Resolved::Member;
            r.index = m.field >= 0 ? m.field : id;
            return r;
        }
    }
    if (chunk_.findConstant(lower, r.constant)) {
        r.kind = Resolved::Const;
        return r;
    }
    if (chunk_.findGlobal(lower, r.index)) {
        r.kind = Resolved::Global;
        return r;
    }
    if (chunk_.findProc(lower, r.index)) {
        r.kind = Resolved::Proc;
        return r;
    }
    if (findBuiltinConstant(lower, r.constant)) {
        r.kind = Resolved::Const;
        return r;
    }
    r.index = findBuiltin(lower);
    if (r.index >= 0) {
        r.kind = Resolved::Builtin;
        return r;
    }
    r.kind = Resolved::Dynamic;
    return r;
}

// ---- expressions

void ProcCompiler::args(std::vector<ExprPtr>& a, bool byRef) {
    for (auto& e : a) {
        if (byRef)
            argument(*e);
        else
            expr(*e);
    }
}

// An argument that may be passed by reference: a variable or an array element.
void ProcCompiler::argument(Expr& e) {
    if (e.kind == ExprKind::Name && !e.parenthesized) {
        Resolved r = resolve(e.lower);
        int32_t refOp = -1;
        switch (r.kind) {
            case Resolved::Local:
                refOp = OpRefLocal;
                break;
            case Resolved::Global:
                if (!chunk_.isConstGlobal(r.index)) refOp = OpRefGlobal;
                break;
            case Resolved::Field:
                refOp = OpRefField;
                break;
            case Resolved::Dynamic:
                // an unknown name with arguments is a call: its result is passed
                if (!e.hasArgs) {
                    refOp = OpRefName;
                    r.index = name(e.lower, e.name);
                }
                break;
            default:
                break;
        }
        if (r.kind == Resolved::Local && r.index == p_.resultSlot && e.hasArgs) refOp = -1;
        if (refOp >= 0) {
            emit(refOp, r.index);
            if (e.hasArgs) {
                args(e.args, false);
                emit(OpRefIndex, int32_t(e.args.size()));
            }
            return;
        }
    }
    expr(e);
}

void ProcCompiler::expr(Expr& e) {
    switch (e.kind) {
        case ExprKind::Literal:
            emit(OpPushConst, constant(e.literal));
            return;
        case ExprKind::Name:
            nameExpr(e, true);
            return;
        case ExprKind::Member:
            memberExpr(e, true);
            return;
        case ExprKind::Index:
            expr(*e.base);
            args(e.args, false);
            emit(OpIndex, int32_t(e.args.size()), 1);
            return;
        case ExprKind::Unary:
            expr(*e.left);
            emit(OpNeg);
            return;
        case ExprKind::Not:
            expr(*e.left);
            emit(OpNot);
            return;
        case ExprKind::Binary:
            expr(*e.left);
            expr(*e.right);
            emit(OpBinary, e.op);
            return;
        case ExprKind::Compare: {
            int hints = 0;
            auto hintOf = [](const Expr& x, int num, int str) {
                if (x.kind != ExprKind::Literal) return 0;
                if (x.literal.isString()) return str;
                if (x.literal.vt() == kVtBoolean || x.literal.isNumeric()) return num;
                return 0;
            };
            hints |= hintOf(*e.left, kLeftNumberLiteral, kLeftStringLiteral);
            hints |= hintOf(*e.right, kRightNumberLiteral, kRightStringLiteral);
            expr(*e.left);
            expr(*e.right);
            emit(OpCompare, e.op, hints);
            return;
        }
        case ExprKind::Is:
            expr(*e.left);
            expr(*e.right);
            emit(OpIs);
            return;
        case ExprKind::New:
            emit(OpNew, name(e.lower, e.name));
            return;
        case ExprKind::Me:
            if (!cls_) failAt(kErrInvalidUseOfMe, e.line, e.column);
            emit(OpPushMe);
            return;
        case ExprKind::Missing:
            emit(OpPushMissing);
            return;
    }
}

void ProcCompiler::nameExpr(Expr& e, bool want) {
    Resolved r = resolve(e.lower);
    int32_t argc = int32_t(e.args.size());
    switch (r.kind) {
        case Resolved::Const:
            if (e.hasArgs && argc) failAt(kErrTypeMismatch, e.line, e.column);
            if (want) emit(OpPushConst, constant(r.constant));
            return;
        case Resolved::Local:
            if (r.index == p_.resultSlot && e.hasArgs) {
                // Name(args) inside the function calls it again
                int32_t slot;
                int32_t id = cls_ ? cls_->memberId(p_.lower) : -1;
                if (id > 0) {
                    args(e.args, true);
                    emit(OpCallMethod, id, argc, want ? 1 : 0);
                    return;
                }
                if (chunk_.findProc(p_.lower, slot)) {
                    args(e.args, true);
                    emit(OpCallProc, slot, argc, want ? 1 : 0);
                    return;
                }
            }
            [[fallthrough]];
        case Resolved::Global:
        case Resolved::Field: {
            int32_t op = r.kind == Resolved::Local    ? OpLoadLocal
                         : r.kind == Resolved::Global ? OpLoadGlobal
                                                      : OpLoadField;
            emit(op, r.index);
            if (e.hasArgs && argc) {
                args(e.args, false);
                emit(OpIndex, argc, want ? 1 : 0);
            } else if (!want) {
                emit(OpPop);
            }
            return;
        }
        case Resolved::Member:
            args(e.args, true);
            emit(OpCallMethod, r.index, argc, want ? 1 : 0);
            return;
        case Resolved::Proc:
            args(e.args, true);
            emit(OpCallProc, r.index, argc, want ? 1 : 0);
            return;
        case Resolved::Builtin: {
            const Builtin& b = builtinAt(r.index);
            if (argc < b.minArgs || argc > b.maxArgs) failAt(kErrWrongArgs, e.line, e.column);
            args(e.args, false);
            emit(OpCallBuiltin, r.index, argc, want ? 1 : 0);
            return;
        }
        case Resolved::Dynamic:
            if (e.hasArgs || !want) {
                args(e.args, true);
                emit(OpCallName, name(e.lower, e.name), argc, want ? 1 : 0);
            } else {
                emit(OpLoadName, name(e.lower, e.name));
            }
            return;
    }
}

void ProcCompiler::memberBase(Expr& e) {
    if (e.base) {
        expr(*e.base);
        return;
    }
    if (withSlots_.empty()) failAt(kErrSyntax, e.line, e.column);
    emit(OpLoadLocal, withSlots_.back());
}

void ProcCompiler::memberExpr(Expr& e, bool want) {
    // Me.member inside the class reaches private members directly.
    if (e.base && e.base->kind == ExprKind::Me && cls_) {
        int32_t id = cls_->memberId(e.lower);
        if (id > 0) {
            const ClassMember& m = cls_->members[size_t(id - 1)];
            if (m.field >= 0) {
                emit(OpLoadField, m.field);
                if (e.hasArgs && !e.args.empty()) {
                    args(e.args, false);
                    emit(OpIndex, int32_t(e.args.size()), want ? 1 : 0);
                } else if (!want) {
                    emit(OpPop);
                }
                return;
            }
            args(e.args, true);
            emit(OpCallMethod, id, int32_t(e.args.size()), want ? 1 : 0);
            return;
        }
    }
    // A named item is a constant the script cannot assign: its object is
    // reached through the variable, which holds it for the call, instead
    // of through a copy.
    int32_t flags = want ? kMemberWant : 0;
    if (e.base && e.base->kind == ExprKind::Name && !e.base->hasArgs && !e.base->parenthesized) {
        const Resolved r = resolve(e.base->lower);
        if (r.kind == Resolved::Global && chunk_.isConstGlobal(r.index)) {
            emit(OpRefGlobal, r.index);
            flags |= kMemberOfConstant;
        }
    }
    if (!(flags & kMemberOfConstant)) memberBase(e);
    args(e.args, true);
    emit(OpMember, name(e.lower, e.name), int32_t(e.args.size()), flags);
}

void ProcCompiler::callStatement(Expr& e) {
    switch (e.kind) {
        case ExprKind::Name:
            nameExpr(e, false);
            return;
        case ExprKind::Member:
            memberExpr(e, false);
            return;
        case ExprKind::Index:
            expr(*e.base);
            args(e.args, false);
            emit(OpIndex, int32_t(e.args.size()), 0);
            return;
        default:
            failAt(kErrExpectedStatement, e.line, e.column);
    }
}

// ---- statements

bool ProcCompiler::variableOf(const Expr& target, int32_t& kind, int32_t& index) {
    Resolved r = resolve(target.lower);
    switch (r.kind) {
        case Resolved::Local:
            kind = kVarLocal;
            index = r.index;
            return true;
        case Resolved::Global:
            if (chunk_.isConstGlobal(r.index)) return false;
            kind = kVarGlobal;
            index = r.index;
            return true;
        case Resolved::Field:
            kind = kVarField;
            index = r.index;
            return true;
        case Resolved::Dynamic:
            kind = kVarName;
            index = name(target.lower, target.name);
            return true;
        default:
            return false;
    }
}

void ProcCompiler::statement(Stmt& s) {
    int32_t startPc = pc();
    int32_t idx = beginStatement(s.line, s.column);
    int32_t outerPc = stmtPc_, outerIdx = stmtIdx_;
    stmtPc_ = startPc;
    stmtIdx_ = idx;
    switch (s.kind) {
        case StmtKind::Assign:
        case StmtKind::Set:
            assign(s);
            break;
        case StmtKind::Call:
            callStatement(*s.target);
            break;
        case StmtKind::Dim:
        case StmtKind::ReDim:
            dim(s);
            break;
        case StmtKind::Const:
            for (auto& v : s.vars) {
                if (localConsts_.count(v.lower)) continue;
                Value cv;
                if (chunk_.findConstant(v.lower, cv) && !locals_.count(v.lower)) continue;
                expr(*v.init);
                int32_t kind, index;
                Expr t;
                t.kind = ExprKind::Name;
                t.lower = v.lower;
                if (!variableOf(t, kind, index)) failAt(kErrIllegalAssignment, v.line, v.column);
                emit(kind == kVarLocal    ? OpStoreLocal
                     : kind == kVarGlobal ? OpStoreGlobal
                     : kind == kVarField  ? OpStoreField
                                          : OpStoreName,
                     index, kStoreLet);
            }
            break;
        case StmtKind::If:
            ifStmt(s);
            break;
        case StmtKind::Select:
            selectStmt(s);
            break;
        case StmtKind::For:
            forStmt(s);
            break;
        case StmtKind::ForEach:
            forEachStmt(s);
            break;
        case StmtKind::Do:
            doStmt(s);
            break;
        case StmtKind::While:
            whileStmt(s);
            break;
        case StmtKind::Exit:
            exitStmt(s);
            break;
        case StmtKind::With:
            withStmt(s);
            break;
        case StmtKind::OnErrorResumeNext:
            emit(OpOnError, 1);
            break;
        case StmtKind::OnErrorGoto0:
            emit(OpOnError, 0);
            break;
        case StmtKind::Erase: {
            int32_t kind, index;
            if (s.target->kind != ExprKind::Name || s.target->hasArgs ||
                !variableOf(*s.target, kind, index))
                failAt(kErrTypeMismatch, s.line, s.column);
            emit(OpErase, kind, index);
            break;
        }
    }
    endStatement(idx);
    stmtPc_ = outerPc;
    stmtIdx_ = outerIdx;
}

// True when a name of `lower` occurs in an expression isSimple accepts.
static bool names(const Expr& e, const std::u16string& lower) {
    if (e.kind == ExprKind::Name && e.lower == lower) return true;
    for (const Expr* c : {e.base.get(), e.left.get(), e.right.get()})
        if (c && names(*c, lower)) return true;
    for (const auto& a : e.args)
        if (names(*a, lower)) return true;
    return false;
}

// An expression that calls no script code, so it cannot change a variable.
bool ProcCompiler::isSimple(const Expr& e) {
    switch (e.kind) {
        case ExprKind::Literal:
            return true;
        case ExprKind::Unary:
        case ExprKind::Not:
            return isSimple(*e.left);
        case ExprKind::Binary:
        case ExprKind::Compare:
            return isSimple(*e.left) && isSimple(*e.right);
        case ExprKind::Name: {
            Resolved r = resolve(e.lower);
            if (r.kind == Resolved::Builtin) {
                if (e.lower == u"eval" || e.lower == u"execute" || e.lower == u"executeglobal")
                    return false;
                for (const auto& a : e.args)
                    if (!isSimple(*a)) return false;
                return true;
            }
            return !e.hasArgs && (r.kind == Resolved::Local || r.kind == Resolved::Global ||
                                  r.kind == Resolved::Field || r.kind == Resolved::Const);
        }
        default:
            return false;
    }
}

void ProcCompiler::assign(Stmt& s) {
    int32_t mode = s.kind == StmtKind::Set ? kStoreSet : kStoreLet;
    Expr& t = *s.target;
    // c = a + b on locals in one instruction: the common loop body
    if (mode == kStoreLet && t.kind == ExprKind::Name && !t.hasArgs &&
        s.value->kind == ExprKind::Binary && s.value->op <= int(BinaryOp::Mul)) {
        auto localOf = [&](const Expr& x) {
            if (x.kind != ExprKind::Name || x.hasArgs) return -1;
            Resolved r = resolve(x.lower);
            return r.kind == Resolved::Local ? r.index : -1;
        };
        int32_t a = localOf(*s.value->left), b = localOf(*s.value->right), c = localOf(t);
        if (a >= 0 && b >= 0 && c >= 0) {
            if (pc() == stmtPc_ + 2 && p_.code[size_t(stmtPc_)] == OpStmt) {
                // the statement is this one instruction: it marks itself
                p_.code.resize(size_t(stmtPc_));
                p_.code.insert(p_.code.end(), {OpStmtArithLocals, stmtIdx_, localOffset(a),
                                               localOffset(b), s.value->op, localOffset(c)});
                return;
            }
            p_.code.insert(p_.code.end(), {OpArithLocals, localOffset(a), localOffset(b),
                                           s.value->op, localOffset(c)});
            return;
        }
    }
    // v = v & x & y ... appends to v's text in place, when nothing after the
    // first v can see v change (no code of the script runs, v is not named again)
    if (mode == kStoreLet && t.kind == ExprKind::Name && !t.hasArgs &&
        s.value->kind == ExprKind::Binary && s.value->op == int(BinaryOp::Concat)) {
        std::vector<Expr*> pieces;
        Expr* first = s.value.get();
        while (first->kind == ExprKind::Binary && first->op == int(BinaryOp::Concat)) {
            pieces.push_back(first->right.get());
            first = first->left.get();
        }
        bool appendable =
            first->kind == ExprKind::Name && !first->hasArgs && first->lower == t.lower &&
            std::all_of(pieces.begin(), pieces.end(),
                        [&](const Expr* e) { return isSimple(*e) && !names(*e, t.lower); });
        int32_t kind, index;
        Resolved r = resolve(t.lower);
        if (appendable &&
            (r.kind == Resolved::Local || r.kind == Resolved::Global ||
             r.kind == Resolved::Field) &&
            variableOf(t, kind, index)) {
            for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) expr(**it);
            p_.code.insert(p_.code.end(), {OpAppend, kind, index, int32_t(pieces.size())});
            return;
        }
    }
    if (t.kind == ExprKind::Name) {
        Resolved r = resolve(t.lower);
        if (r.kind == Resolved::Const) failAt(kErrIllegalAssignment, t.line, t.column);
        if (r.kind == Resolved::Member) {
            emit(OpPushMe);
            args(t.args, false);
            expr(*s.value);
            emit(OpAssignMember, name(t.lower, t.name), int32_t(t.args.size()), mode);
            return;
        }
        int32_t kind, index;
        if (!variableOf(t, kind, index)) {
            // a procedure or built-in name: refused when run, as the language does
            kind = kVarName;
            index = name(t.lower, t.name);
        }
        if (t.hasArgs && !t.args.empty()) {
            int32_t refOp = kind == kVarLocal    ? OpRefLocal
                            : kind == kVarGlobal ? OpRefGlobal
                            : kind == kVarField  ? OpRefField
                                                 : OpRefName;
            emit(refOp, index);
            args(t.args, false);
            expr(*s.value);
            emit(OpAssignIndex, int32_t(t.args.size()), mode);
            return;
        }
        expr(*s.value);
        int32_t op = kind == kVarLocal    ? OpStoreLocal
                     : kind == kVarGlobal ? OpStoreGlobal
                     : kind == kVarField  ? OpStoreField
                                          : OpStoreName;
        emit(op, index, mode);
        return;
    }
    if (t.kind == ExprKind::Member) {
        if (t.base && t.base->kind == ExprKind::Me && cls_) {
            int32_t id = cls_->memberId(t.lower);
            if (id > 0 && cls_->members[size_t(id - 1)].field >= 0) {
                int32_t field = cls_->members[size_t(id - 1)].field;
                if (t.hasArgs && !t.args.empty()) {
                    emit(OpRefField, field);
                    args(t.args, false);
                    expr(*s.value);
                    emit(OpAssignIndex, int32_t(t.args.size()), mode);
                } else {
                    expr(*s.value);
                    emit(OpStoreField, field, mode);
                }
                return;
            }
        }
        memberBase(t);
        args(t.args, false);
        expr(*s.value);
        emit(OpAssignMember, name(t.lower, t.name), int32_t(t.args.size()), mode);
        return;
    }
    if (t.kind == ExprKind::Index) {
        expr(*t.base);
        args(t.args, false);
        expr(*s.value);
        emit(OpAssignIndex, int32_t(t.args.size()), mode);
        return;
    }
    failAt(kErrIllegalAssignment, t.line, t.column);
}

void ProcCompiler::dim(Stmt& s) {
    for (auto& v : s.vars) {
        if (!v.isArray) continue;
        Expr t;
        t.kind = ExprKind::Name;
        t.lower = v.lower;
        int32_t kind, index;
        if (!variableOf(t, kind, index)) failAt(kErrNameRedefined, v.line, v.column);
        for (auto& d : v.dims) expr(*d);
        if (s.kind == StmtKind::ReDim) {
            p_.code.insert(p_.code.end(),
                           {OpReDim, kind, index, int32_t(v.dims.size()), s.preserve ? 1 : 0});
        } else {
            p_.code.insert(p_.code.end(), {OpDimArray, kind, index, int32_t(v.dims.size())});
        }
    }
}

void ProcCompiler::ifStmt(Stmt& s) {
    std::vector<int32_t> ends;
    for (size_t i = 0; i < s.conds.size(); ++i) {
        expr(*s.conds[i]);
        int32_t skip = emitJump(OpJumpFalse);
        // On Error Resume Next after a failed condition goes into the first branch
        if (i == 0) resumeHere(stmtIdx_);
        block(s.blocks[i]);
        if (i + 1 < s.conds.size() || !s.elseBlock.empty()) ends.push_back(emitJump(OpJump));
        patch(skip);
    }
    block(s.elseBlock);
    for (int32_t e : ends) patch(e);
}

void ProcCompiler::selectStmt(Stmt& s) {
    int32_t subject = allocTemp();
    expr(*s.value);
    emit(OpStoreLocal, subject, kStoreRaw);
    std::vector<int32_t> ends;
    for (auto& c : s.cases) {
        if (c.values.empty()) {
            block(c.body);
            break;
        }
        std::vector<int32_t> matches;
        for (auto& v : c.values) {
            emit(OpLoadLocal, subject);
            expr(*v);
            int hints = 0;
            if (v->kind == ExprKind::Literal)
                hints = v->literal.isString() ? kRightStringLiteral : kRightNumberLiteral;
            emit(OpCompare, int32_t(CompareOp::Eq), hints);
            matches.push_back(emitJump(OpJumpTrue));
        }
        int32_t skip = emitJump(OpJump);
        for (int32_t m : matches) patch(m);
        block(c.body);
        ends.push_back(emitJump(OpJump));
        patch(skip);
    }
    for (int32_t e : ends) patch(e);
    emit(OpPushEmpty);
    emit(OpStoreLocal, subject, kStoreRaw);
}

void ProcCompiler::forStmt(Stmt& s) {
    int32_t kind, index;
    if (!variableOf(*s.target, kind, index))
        failAt(kErrInvalidForVar, s.target->line, s.target->column);
    int32_t limit = allocTemp(), step = allocTemp();
    expr(*s.value);
    emit(OpToNumber);
    int32_t storeOp = kind == kVarLocal    ? OpStoreLocal
                      : kind == kVarGlobal ? OpStoreGlobal
                      : kind == kVarField  ? OpStoreField
                                           : OpStoreName;
    expr(*s.to);
    emit(OpToNumber);
    emit(OpStoreLocal, limit, kStoreRaw);
    if (s.step)
        expr(*s.step);
    else
        emit(OpPushConst, constant(Value::integer(1)));
    emit(OpToNumber);
    emit(OpStoreLocal, step, kStoreRaw);
    emit(storeOp, index, kStoreLet);  // the start value was left below
    p_.code.insert(p_.code.end(), {OpForFirst, kind, index, limit, step, -1});
    int32_t exitJump = pc() - 1;
    int32_t body = pc();
    loops_.push_back(Loop{true, {}});
    block(s.body);
    if (kind == kVarLocal)
        p_.code.insert(p_.code.end(), {OpForNextLocal, localOffset(index), localOffset(limit),
                                       localOffset(step), body});
    else
        p_.code.insert(p_.code.end(), {OpForNext, kind, index, limit, step, body});
    patch(exitJump);
    for (int32_t e : loops_.back().exits) patch(e);
    loops_.pop_back();
}

void ProcCompiler::forEachStmt(Stmt& s) {
    int32_t kind, index;
    if (!variableOf(*s.target, kind, index))
        failAt(kErrInvalidForVar, s.target->line, s.target->column);
    int32_t iter = allocTemp();
    expr(*s.value);
    emit(OpForEachInit, iter);
    int32_t top = pc();
    emit(OpForEachNext, iter, -1);
    int32_t exitJump = pc() - 1;
    int32_t storeOp = kind == kVarLocal    ? OpStoreLocal
                      : kind == kVarGlobal ? OpStoreGlobal
                      : kind == kVarField  ? OpStoreField
                                           : OpStoreName;
    emit(storeOp, index, kStoreRaw);
    loops_.push_back(Loop{true, {}});
    block(s.body);
    emit(OpJump, top);
    patch(exitJump);
    for (int32_t e : loops_.back().exits) patch(e);
    loops_.pop_back();
    emit(OpPushEmpty);
    emit(OpStoreLocal, iter, kStoreRaw);
}

void ProcCompiler::doStmt(Stmt& s) {
    // jumping back to the statement mark checks for a stop request on every turn
    int32_t top = stmtPc_;
    int32_t idx = stmtIdx_;
    int32_t exitJump = -1;
    if (s.test == LoopTest::WhileTop || s.test == LoopTest::UntilTop) {
        expr(*s.value);
        exitJump = emitJump(s.test == LoopTest::WhileTop ? OpJumpFalse : OpJumpTrue);
    }
    loops_.push_back(Loop{false, {}});
    block(s.body);
    if (s.test == LoopTest::WhileBottom || s.test == LoopTest::UntilBottom) {
        emit(OpStmt, idx);
        expr(*s.value);
        emit(s.test == LoopTest::WhileBottom ? OpJumpTrue : OpJumpFalse, top);
    } else {
        emit(OpJump, top);
    }
    if (exitJump >= 0) patch(exitJump);
    for (int32_t e : loops_.back().exits) patch(e);
    loops_.pop_back();
}

void ProcCompiler::whileStmt(Stmt& s) {
    int32_t top = stmtPc_;
    expr(*s.value);
    int32_t exitJump = emitJump(OpJumpFalse);
    block(s.body);
    emit(OpJump, top);
    patch(exitJump);
}

void ProcCompiler::exitStmt(Stmt& s) {
    switch (s.exit) {
        case ExitKind::For:
        case ExitKind::Do: {
            bool isFor = s.exit == ExitKind::For;
            for (auto it = loops_.rbegin(); it != loops_.rend(); ++it)
                if (it->isFor == isFor) {
                    it->exits.push_back(emitJump(OpJump));
                    return;
                }
            failAt(kErrInvalidExit, s.line, s.column);
        }
        case ExitKind::Sub:
            if (p_.kind != ProcKind::Sub || p_.lower.empty())
                failAt(kErrInvalidExit, s.line, s.column);
            break;
        case ExitKind::Function:
            if (p_.kind != ProcKind::Function || p_.lower.empty())
                failAt(kErrInvalidExit, s.line, s.column);
            break;
        case ExitKind::Property:
            if (p_.kind != ProcKind::PropertyGet && p_.kind != ProcKind::PropertyLet &&
                p_.kind != ProcKind::PropertySet)
                failAt(kErrInvalidExit, s.line, s.column);
            break;
    }
    // leaving a procedure by Exit clears Err, as On Error Resume Next does
    emit(OpClearErr);
    emit(OpReturn);
}

void ProcCompiler::withStmt(Stmt& s) {
    int32_t slot = allocTemp();
    expr(*s.value);
    emit(OpStoreLocal, slot, kStoreRaw);
    withSlots_.push_back(slot);
    block(s.body);
    withSlots_.pop_back();
    emit(OpPushEmpty);
    emit(OpStoreLocal, slot, kStoreRaw);
}

}  // namespace

Chunk compileProgram(Interpreter& in, Program& program, int32_t sourceId, int32_t startLine,
                     const Procedure* scope) {
    return ChunkCompiler(in, sourceId, startLine).program(program, scope);
}

Chunk compileExpression(Interpreter& in, Expr& expr, int32_t sourceId, int32_t startLine,
                        const Procedure* scope) {
    return ChunkCompiler(in, sourceId, startLine).expression(expr, scope);
}

}  // namespace kestrola::script
