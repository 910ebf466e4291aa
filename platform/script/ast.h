// The syntax tree the parser builds and the compiler turns into bytecode.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/script/value.h"

namespace kestrola::script {

enum class ExprKind {
    Literal,
    Name,    // name, name(args)
    Member,  // base.name, base.name(args); no base: .name inside With
    Index,   // expr(args) where expr is not a name or member
    Unary,   // - expr
    Not,
    Binary,   // op in `op` (BinaryOp)
    Compare,  // op in `op` (CompareOp)
    Is,
    New,  // New ClassName
    Me,
    Missing,  // an argument left out: f a, , c
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    ExprKind kind;
    int32_t line = 0, column = 0;
    Value literal;
    std::u16string name, lower;
    int op = 0;
    int32_t depth = 1;  // height of the tree below, bounded so no pass over it runs out of stack
    ExprPtr base, left, right;
    std::vector<ExprPtr> args;
    bool hasArgs = false;        // written with parentheses
    bool parenthesized = false;  // wrapped in parentheses: passed ByVal
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

struct DimVar {
    std::u16string name, lower;
    std::vector<ExprPtr> dims;  // bounds of Dim a(3, 4) / ReDim a(n)
    bool isArray = false;       // written with parentheses, even empty
    ExprPtr init;               // Const value
    int32_t line = 0, column = 0;
};

enum class StmtKind {
    Assign,
    Set,
    Call,
    Dim,
    ReDim,
    Const,
    If,
    Select,
    For,
    ForEach,
    Do,
    While,
    Exit,
    With,
    OnErrorResumeNext,
    OnErrorGoto0,
    Erase,
};

enum class ExitKind { Sub, Function, Property, For, Do };
enum class LoopTest { None, WhileTop, UntilTop, WhileBottom, UntilBottom };

struct CaseClause {
    std::vector<ExprPtr> values;  // empty for Case Else
    Block body;
};

struct Stmt {
    StmtKind kind;
    int32_t line = 0, column = 0;
    ExprPtr target, value, to, step;
    std::vector<DimVar> vars;
    bool preserve = false;
    std::vector<ExprPtr> conds;
    std::vector<Block> blocks;
    Block elseBlock;
    std::vector<CaseClause> cases;
    Block body;
    LoopTest test = LoopTest::None;
    ExitKind exit = ExitKind::Sub;
};

enum class ProcKind { Sub, Function, PropertyGet, PropertyLet, PropertySet };

struct ParamDecl {
    std::u16string name, lower;
    bool byVal = false;
    bool isArray = false;
};

struct ProcDecl {
    ProcKind kind = ProcKind::Sub;
    std::u16string name, lower;
    std::vector<ParamDecl> params;
    Block body;
    bool isPublic = true;
    bool isDefault = false;
    int32_t line = 0, column = 0;
};

struct FieldDecl {
    DimVar var;
    bool isPublic = true;
};

struct ClassDecl {
    std::u16string name, lower;
    std::vector<FieldDecl> fields;
    std::vector<ProcDecl> procs;
    int32_t line = 0, column = 0;
};

struct Program {
    Block body;
    std::vector<ProcDecl> procs;
    std::vector<ClassDecl> classes;
    bool optionExplicit = false;
};

}  // namespace kestrola::script
