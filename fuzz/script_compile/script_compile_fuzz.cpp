// Script files and macro libraries come from users and other sites: any text
// parses and compiles or fails with a compile error, never worse. Nothing is
// run (a script may loop on purpose).

#include <cstdint>
#include <string>

#include "platform/script/compiler.h"
#include "platform/script/interpreter.h"
#include "platform/script/lexer.h"
#include "platform/script/parser.h"
#include "platform/script/script_error.h"

using namespace kestrola::script;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each byte one character: every keyword and operator is reachable.
    const std::u16string text(data, data + size);
    Interpreter interpreter;
    try {
        const int32_t source = interpreter.addSource(text, 0);
        Program program = parseProgram(text);
        compileProgram(interpreter, program, source, 0, nullptr);
    } catch (const CompileError&) {
    } catch (const ScriptError&) {
    }
    return 0;
}
