#include "platform/script/lexer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/script/convert.h"
#include "platform/script/runtime/date_text.h"
#include "platform/script/script_error.h"

namespace kestrola::script {
namespace {

const char16_t* const kReserved[] = {
    u"and",   u"byref",  u"byval",    u"call",    u"case",   u"class", u"const",   u"dim",
    u"do",    u"else",   u"elseif",   u"empty",   u"end",    u"eqv",   u"erase",   u"exit",
    u"false", u"for",    u"function", u"goto",    u"if",     u"imp",   u"is",      u"let",
    u"loop",  u"me",     u"mod",      u"new",     u"next",   u"not",   u"nothing", u"null",
    u"on",    u"option", u"or",       u"private", u"public", u"redim", u"rem",     u"select",
    u"set",   u"sub",    u"then",     u"to",      u"true",   u"until", u"wend",    u"while",
    u"with",  u"xor",
};

bool isNameStart(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c < 0x2000);
}
bool isNameChar(char16_t c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '_';
}
bool isSpace(char16_t c) {
    return c == ' ' || c == '\t' || c == 0xA0 || c == 0xFEFF;
}

class Lexer {
public:
    explicit Lexer(std::u16string_view t) : s_(t) {}

    std::vector<Token> run() {
        while (true) {
            bool space = skipSpace();
            if (pos_ >= s_.size()) break;
            Token tok;
            tok.line = line_;
            tok.column = int32_t(pos_ - lineStart_);
            tok.spaceBefore = space;
            char16_t c = s_[pos_];
            if (c == '\r' || c == '\n') {
                newLine();
                tok.kind = Tok::NewLine;
                push(std::move(tok));
                continue;
            }
            if (c == '\'') {
                skipComment();
                continue;
            }
            if (c == ':') {
                ++pos_;
                tok.kind = Tok::NewLine;
                tok.colon = true;
                push(std::move(tok));
                continue;
            }
            if (c == '_' && continuation()) continue;
            if (isNameStart(c)) {
                name(tok);
                if (tok.kind == Tok::Keyword && tok.lower == u"rem") {
                    skipComment();
                    continue;
                }
            } else if (c == '[') {
                bracketName(tok);
            } else if ((c >= '0' && c <= '9') ||
                       (c == '.' && pos_ + 1 < s_.size() && s_[pos_ + 1] >= '0' &&
                        s_[pos_ + 1] <= '9' && (space || !afterOperand()))) {
                // ".5" is a number unless it follows an operand directly (no member
                // name starts with a digit, so "f .5" passes a number)
                number(tok);
            } else if (c == '&' && pos_ + 1 < s_.size() &&
                       (s_[pos_ + 1] == 'h' || s_[pos_ + 1] == 'H' || s_[pos_ + 1] == 'o' ||
                        s_[pos_ + 1] == 'O' || (s_[pos_ + 1] >= '0' && s_[pos_ + 1] <= '7'))) {
                radixNumber(tok);
            } else if (c == '"') {
                string(tok);
            } else if (c == '#') {
                date(tok);
            } else {
                op(tok);
            }
            push(std::move(tok));
        }
        Token end;
        end.kind = Tok::End;
        end.line = line_;
        end.column = int32_t(pos_ - lineStart_);
        out_.push_back(std::move(end));
        return std::move(out_);
    }

private:
    [[noreturn]] void fail(int32_t number, size_t at) {
        throw CompileError{number, line_, int32_t(at - lineStart_)};
    }

    void push(Token t) { out_.push_back(std::move(t)); }

    bool afterOperand() const {
        if (out_.empty()) return false;
        const Token& t = out_.back();
        return t.kind == Tok::Name || (t.kind == Tok::Op && t.text == u")");
    }

    bool skipSpace() {
        bool any = false;
        while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_, any = true;
        return any;
    }

    void newLine() {
        if (s_[pos_] == '\r' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '\n') ++pos_;
        ++pos_;
        ++line_;
        lineStart_ = pos_;
    }

    void skipComment() {
        while (pos_ < s_.size() && s_[pos_] != '\r' && s_[pos_] != '\n') ++pos_;
    }

    // "_" at the end of a line joins the next line to this one. A name swallows
    // its own underscores, so one that starts a token is always a continuation,
    // blank before it or not ("x = 1 +_").
    bool continuation() {
        size_t p = pos_ + 1;
        while (p < s_.size() && isSpace(s_[p])) ++p;
        if (p < s_.size() && s_[p] != '\r' && s_[p] != '\n') return false;
        pos_ = p;
        if (pos_ < s_.size()) newLine();
        return true;
    }

    void name(Token& tok) {
        size_t b = pos_;
        while (pos_ < s_.size() && isNameChar(s_[pos_])) ++pos_;
        tok.text = std::u16string(s_.substr(b, pos_ - b));
        if (tok.text.size() > 255) fail(kErrIdentifierTooLong, b);
        tok.lower = toLower(tok.text);
        tok.kind = isReservedWord(tok.lower) ? Tok::Keyword : Tok::Name;
    }

    void bracketName(Token& tok) {
        size_t b = ++pos_;
        while (pos_ < s_.size() && s_[pos_] != ']' && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
        if (pos_ >= s_.size() || s_[pos_] != ']') fail(kErrExpectedRBracket, pos_);
        tok.text = std::u16string(s_.substr(b, pos_ - b));
        tok.lower = toLower(tok.text);
        tok.kind = Tok::Name;
        tok.bracketed = true;
        ++pos_;
    }

    void number(Token& tok) {
        size_t b = pos_;
        bool isFloat = false;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            isFloat = true;
            ++pos_;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            size_t p = pos_ + 1;
            if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) ++p;
            if (p < s_.size() && s_[p] >= '0' && s_[p] <= '9') {
                isFloat = true;
                pos_ = p;
                while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
            } else {
                fail(kErrInvalidNumber, b);
            }
        }
        std::string digits = utf16ToAscii(s_.substr(b, pos_ - b));
        double d = std::strtod(digits.c_str(), nullptr);
        if (!std::isfinite(d)) fail(kErrInvalidNumber, b);
        tok.kind = Tok::Number;
        tok.text = std::u16string(s_.substr(b, pos_ - b));
        if (pos_ < s_.size() && isNameStart(s_[pos_])) fail(kErrExpectedEndOfStatement, pos_);
        if (!isFloat && d <= 32767)
            tok.value = Value::integer(int16_t(d));
        else if (!isFloat && d <= 2147483647.0)
            tok.value = Value::longInt(int32_t(d));
        else
            tok.value = Value::dbl(d);
    }

    void radixNumber(Token& tok) {
        size_t b = pos_;
        ++pos_;
        int base = 8;
        if (s_[pos_] == 'h' || s_[pos_] == 'H')
            base = 16, ++pos_;
        else if (s_[pos_] == 'o' || s_[pos_] == 'O')
            ++pos_;
        uint64_t v = 0;
        size_t digits = 0;
        while (pos_ < s_.size()) {
            char16_t c = s_[pos_];
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : 99;
            if (d >= base) break;
            v = v * base + d;
            if (v > 0xFFFFFFFFull) fail(kErrInvalidNumber, b);
            ++pos_, ++digits;
        }
        if (!digits) fail(kErrSyntax, b);
        if (pos_ < s_.size() && s_[pos_] == '&') ++pos_;  // Long type suffix
        tok.kind = Tok::Number;
        tok.text = std::u16string(s_.substr(b, pos_ - b));
        if (v <= 0xFFFF)
            tok.value = Value::integer(int16_t(uint16_t(v)));
        else
            tok.value = Value::longInt(int32_t(uint32_t(v)));
    }

    void string(Token& tok) {
        size_t b = pos_++;
        std::u16string text;
        while (true) {
            if (pos_ >= s_.size() || s_[pos_] == '\n' || s_[pos_] == '\r')
                fail(kErrUnterminatedString, b);
            char16_t c = s_[pos_++];
            if (c == '"') {
                if (pos_ < s_.size() && s_[pos_] == '"') {
                    text.push_back('"');
                    ++pos_;
                    continue;
                }
                break;
            }
            text.push_back(c);
        }
        tok.kind = Tok::String;
        tok.value = Value::string(std::move(text));
    }

    void date(Token& tok) {
        size_t b = pos_++;
        size_t e = pos_;
        while (e < s_.size() && s_[e] != '#' && s_[e] != '\n' && s_[e] != '\r') ++e;
        if (e >= s_.size() || s_[e] != '#') fail(kErrSyntax, b);
        auto d = runtime::CDate(s_.substr(pos_, e - pos_));
        if (!d.ok()) fail(kErrSyntax, b);
        pos_ = e + 1;
        tok.kind = Tok::Date;
        tok.value = Value::date(d.value());
    }

    void op(Token& tok) {
        static const char16_t* const two[] = {u"<>", u"<=", u">=", u"=<", u"=>", u"><"};
        for (const char16_t* t : two) {
            if (s_.substr(pos_, 2) == t) {
                pos_ += 2;
                tok.kind = Tok::Op;
                std::u16string x(t);
                if (x == u"=<") x = u"<=";
                if (x == u"=>") x = u">=";
                if (x == u"><") x = u"<>";
                tok.text = x;
                return;
            }
        }
        char16_t c = s_[pos_];
        if (std::u16string_view(u"+-*/\\^&=<>(),.").find(c) == std::u16string_view::npos)
            fail(kErrInvalidCharacter, pos_);
        ++pos_;
        tok.kind = Tok::Op;
        tok.text = std::u16string(1, c);
    }

    std::u16string_view s_;
    size_t pos_ = 0;
    size_t lineStart_ = 0;
    int32_t line_ = 0;
    std::vector<Token> out_;
};

}  // namespace

bool isReservedWord(std::u16string_view lower) {
    return std::binary_search(std::begin(kReserved), std::end(kReserved), lower,
                              [](std::u16string_view a, std::u16string_view b) { return a < b; });
}

std::vector<Token> tokenize(std::u16string_view text) {
    return Lexer(text).run();
}

}  // namespace kestrola::script
