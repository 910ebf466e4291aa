// Builds the syntax tree of a script text; throws CompileError.
#pragma once

#include <string_view>

#include "platform/script/ast.h"
#include "platform/script/lexer.h"

namespace kestrola::script {

Program parseProgram(std::u16string_view text);
// An expression alone (Eval and the host's expression evaluation).
ExprPtr parseExpression(std::u16string_view text);

}  // namespace kestrola::script
