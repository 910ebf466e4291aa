// Compiled code: procedures with their bytecode, and script classes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/script/ast.h"
#include "platform/script/value.h"

namespace kestrola::script {

// Each instruction is one word followed by its operands.
enum Op : int32_t {
    OpStmt,       // statement index: marks a statement start, checks for a stop request
    OpPushConst,  // constant index
    OpPushEmpty,
    OpPushMissing,
    OpPushMe,
    OpPop,
    OpLoadLocal,    // slot
    OpLoadGlobal,   // global index
    OpLoadField,    // field index of Me
    OpLoadName,     // name index: looked up when run
    OpStoreLocal,   // slot, mode (StoreMode)
    OpStoreGlobal,  // global, mode
    OpStoreField,   // field, mode
    OpStoreName,    // name, mode
    OpRefLocal,     // slot: a reference for a ByRef argument
    OpRefGlobal,
    OpRefField,
    OpRefName,
    OpRefIndex,      // argc: reference to an array element (else the value)
    OpCallProc,      // procedure table index, argc, want result
    OpCallBuiltin,   // builtin index, argc, want result
    OpCallName,      // name, argc, want: name(args) resolved when run
    OpCallMethod,    // member id of Me's class, argc, want
    OpIndex,         // argc, want: value(args): array element or default member
    OpMember,        // name, argc, flags (MemberFlags): object.name(args)
    OpAssignIndex,   // argc, mode: ref(args) = value
    OpAssignMember,  // name, argc, mode: object.name(args) = value
    OpBinary,        // BinaryOp
    OpCompare,       // CompareOp, hints
    OpIs,
    OpNot,
    OpNeg,
    OpJump,         // target
    OpJumpFalse,    // target
    OpJumpTrue,     // target
    OpCaseEq,       // target: compare tos with tos-1 (kept), jump when equal
    OpForFirst,     // var kind, var, limit slot, step slot, target: jump when not done
    OpForNext,      // var kind, var, limit slot, step slot, target (body): var not a local
    OpForEachInit,  // iterator slot
    OpForEachNext,  // iterator slot, target (after the loop)
    OpDimArray,     // var kind, var, ndims
    OpReDim,        // var kind, var, ndims, preserve
    OpErase,        // var kind, var
    OpNew,          // class name index
    OpOnError,      // 1 resume next, 0 off
    OpClearErr,     // Exit Sub, Exit Function and Exit Property clear Err
    OpReturn,
    OpToNumber,  // makes tos a number (For bounds)
    OpAppend,    // var kind, var, n: var = var & the n values on top, in place when the text is not
                 // shared
    OpArithLocals,      // offset a, offset b, BinaryOp, offset c: c = a op b for + - * on locals
    OpStmtArithLocals,  // statement index, then as OpArithLocals: a whole statement in one
    OpForNextLocal,     // var offset, limit offset, step offset, target (body): OpForNext on a
                        // local
    OpCount             // the number of instructions, not one itself
};

// The operands of the instructions of loops name locals by their place in
// bytes, which saves the hot paths a multiplication per operand.
constexpr int32_t localOffset(int32_t slot) {
    return slot * int32_t(sizeof(Value));
}
inline Value& localAt(Value* locals, int32_t offset) {
    return *reinterpret_cast<Value*>(reinterpret_cast<char*>(locals) + offset);
}

// The flags of OpMember: the result is wanted; the object is a reference to
// a constant global (a named item), which holds it for the call.
enum MemberFlags : int32_t { kMemberWant = 1, kMemberOfConstant = 2 };

enum StoreMode : int32_t { kStoreLet = 0, kStoreSet = 1, kStoreRaw = 2 };
enum VarKind : int32_t { kVarLocal = 0, kVarGlobal = 1, kVarField = 2, kVarName = 3 };

struct StatementInfo {
    int32_t pc = 0;
    int32_t resumePc = 0;  // where On Error Resume Next goes on
    int32_t line = 0;
    int32_t column = 0;
};

struct ClassInfo;

// The member id a call site found last, and on which object.
struct MemberSite {
    uint64_t serial = 0;  // ScriptObject::serial(), 0: none yet
    int32_t id = 0;
};

struct Procedure {
    std::u16string name, lower;
    ProcKind kind = ProcKind::Sub;
    std::vector<bool> byVal;
    int32_t paramCount = 0;
    int32_t localCount = 0;
    int32_t resultSlot = -1;
    std::vector<int32_t> code;
    std::vector<Value> constants;
    std::vector<std::u16string> names;         // lower-case names of dynamic lookups and members
    std::vector<std::u16string> spelledNames;  // the same as written, for messages
    // Per name: the member a call on an outside object found (one thread runs
    // an engine, and an object's member ids do not change while it lives).
    mutable std::vector<MemberSite> memberSites;
    std::vector<std::u16string> localNames;  // slot -> lower-case name (empty for temporaries)
    std::vector<StatementInfo> statements;
    ClassInfo* owner = nullptr;
    bool isPublic = true;
    bool isDefault = false;
    bool optionExplicit = false;
    int32_t sourceId = -1;
    int32_t line = 0;
};

// One member of a script class as it is reached from outside: a field, or
// the procedures behind a name.
struct ClassMember {
    std::u16string name;
    int32_t field = -1;
    Procedure* method = nullptr;  // Sub or Function
    Procedure* get = nullptr;
    Procedure* let = nullptr;
    Procedure* set = nullptr;
    bool isPublic = true;
};

struct FieldInfo {
    std::u16string name, lower;
    std::vector<int32_t> dims;  // Dim a(3): fixed bounds, created with the instance
    bool isArray = false;
    bool isPublic = true;
};

struct ClassInfo {
    std::u16string name, lower;
    std::vector<FieldInfo> fields;
    std::vector<ClassMember> members;  // member id = index + 1
    std::unordered_map<std::u16string, int32_t> memberIds;
    int32_t defaultId = -1;
    Procedure* initialize = nullptr;
    Procedure* terminate = nullptr;
    std::vector<std::unique_ptr<Procedure>> procedures;

    int32_t memberId(const std::u16string& lower) const {
        auto it = memberIds.find(lower);
        return it == memberIds.end() ? -1 : it->second;
    }
};

}  // namespace kestrola::script
