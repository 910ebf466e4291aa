// Splits script text into tokens: keywords and names case-insensitively,
// line continuations (" _") joined, comments dropped, ":" and line ends kept
// as statement separators.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script/value.h"

namespace kestrola::script {

enum class Tok : uint8_t {
    End,      // end of text
    NewLine,  // line end or ':'
    Name,     // identifier (text in `text`, `lower` for lookups)
    Keyword,  // reserved word (lower-case text in `lower`)
    Number,   // numeric literal (in `value`)
    String,   // string literal
    Date,     // #date# literal
    Op,       // operator or punctuation (in `text`)
};

struct Token {
    Tok kind = Tok::End;
    std::u16string text;
    std::u16string lower;
    Value value;
    int32_t line = 0;
    int32_t column = 0;
    bool spaceBefore = false;
    bool colon = false;      // a NewLine made by ':'
    bool bracketed = false;  // [name]: a name whatever it spells, never a keyword
};

struct CompileError {
    int32_t number;
    int32_t line;
    int32_t column;
};

// Throws CompileError on a bad character, number, string or date.
std::vector<Token> tokenize(std::u16string_view text);

bool isReservedWord(std::u16string_view lower);

}  // namespace kestrola::script
