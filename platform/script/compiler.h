// Turns a syntax tree into procedures of bytecode, resolving each name once:
// to a local slot, a class member, a global, a procedure, a built-in, or (when
// nothing is known of it yet) a lookup by name when the code runs.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/script/ast.h"
#include "platform/script/program.h"

namespace kestrola::script {

class Interpreter;

// What a compiled text adds to the engine; attached only when all of it compiled.
struct Chunk {
    std::unique_ptr<Procedure> main;
    std::vector<std::pair<int32_t, std::unique_ptr<Procedure>>> procs;  // procedure table slot
    std::vector<std::unique_ptr<ClassInfo>> classes;
    std::vector<std::u16string> newGlobals;  // lower-case, slots from the current global count
    std::vector<std::u16string> newGlobalNames;
    std::vector<bool> newGlobalConst;
    std::vector<std::pair<std::u16string, Value>> constants;
    int32_t procTableSize = 0;  // size of the procedure table after commit
};

// Compiles a program; `scope` is the procedure whose locals the code sees
// (Execute inside a procedure), or null for the global level. Throws CompileError.
Chunk compileProgram(Interpreter& in, Program& program, int32_t sourceId, int32_t startLine,
                     const Procedure* scope);
// Compiles an expression into a function of no arguments that returns its value.
Chunk compileExpression(Interpreter& in, Expr& expr, int32_t sourceId, int32_t startLine,
                        const Procedure* scope);

}  // namespace kestrola::script
