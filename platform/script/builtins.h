// The table of built-in functions and constants the compiler binds names to.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/script/value.h"

namespace kestrola::script {

class Interpreter;

using BuiltinFn = void (*)(Interpreter& in, std::span<Value> args, Value& result);

struct Builtin {
    const char16_t* name;
    BuiltinFn fn;
    int8_t minArgs;
    int8_t maxArgs;
};

// Index of a built-in function (lower-case name), or -1.
int32_t findBuiltin(const std::u16string& lower);
const Builtin& builtinAt(int32_t index);
// How many built-in functions there are (indexes 0 to count - 1).
int32_t builtinCount();
// A built-in constant (vbCrLf, vbYesNo ...); false when there is none of that name.
bool findBuiltinConstant(const std::u16string& lower, Value& out);
// The lower-case names of every built-in constant.
std::vector<std::u16string> builtinConstantNames();

}  // namespace kestrola::script
