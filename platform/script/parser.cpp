#include "platform/script/parser.h"

#include "platform/script/operators.h"
#include "platform/script/script_error.h"

namespace kestrola::script {
namespace {

class Parser {
public:
    explicit Parser(std::u16string_view text) : toks_(tokenize(text)) {}

    Program program() {
        Program p;
        skipNewLines();
        while (!at(Tok::End)) {
            topLevel(p);
            skipNewLines();
        }
        return p;
    }

    ExprPtr expressionOnly() {
        skipNewLines();
        ExprPtr e = expression();
        skipNewLines();
        if (!at(Tok::End)) fail(kErrExpectedEndOfStatement);
        return e;
    }

private:
    // ---- token helpers
    const Token& cur() const { return toks_[pos_]; }
    const Token& peek(size_t n = 1) const { return toks_[std::min(pos_ + n, toks_.size() - 1)]; }
    bool at(Tok k) const { return cur().kind == k; }
    bool atOp(std::u16string_view op) const { return cur().kind == Tok::Op && cur().text == op; }
    // A keyword or a contextual word (step, each, in, preserve, property ...).
    bool atWord(std::u16string_view w) const { return isWord(cur(), w); }
    bool peekWord(size_t n, std::u16string_view w) const { return isWord(peek(n), w); }
    static bool isWord(const Token& t, std::u16string_view w) {
        return (t.kind == Tok::Keyword || (t.kind == Tok::Name && !t.bracketed)) && t.lower == w;
    }
    bool atEndOfStatement() const {
        return at(Tok::NewLine) || at(Tok::End) || atSingleLineIfEnd();
    }
    // Inside a one-line If, Else and a closing "End If" end a statement too.
    bool atSingleLineIfEnd() const {
        return singleLineIf_ > 0 && (atWord(u"else") || (atWord(u"end") && peekWord(1, u"if")));
    }
    [[noreturn]] void fail(int32_t number) { throw CompileError{number, cur().line, cur().column}; }
    void next() {
        if (pos_ + 1 < toks_.size()) ++pos_;
    }
    void expectWord(std::u16string_view w, int32_t err) {
        if (!atWord(w)) fail(err);
        next();
    }
    void expectOp(std::u16string_view op, int32_t err) {
        if (!atOp(op)) fail(err);
        next();
    }
    void skipNewLines() {
        while (at(Tok::NewLine)) next();
    }
    // The end of a line that opens a block (a Case label, a Sub or Function
    // header): a colon or the line end, or none when a statement follows on
    // the same line ("Case 1 x = 2").
    void endOfBlockHeader() {
        if (at(Tok::NewLine)) next();
    }

    // "End <word>" closing a block: `missingEnd` without the End, `missingWord` without the word.
    void endOfBlock(std::u16string_view word, int32_t missingWord,
                    int32_t missingEnd = kErrExpectedEnd) {
        if (!atWord(u"end")) fail(missingEnd);
        next();
        expectWord(word, missingWord);
        endOfStatement();
    }

    void endOfStatement() {
        if (at(Tok::End)) return;
        if (atSingleLineIfEnd()) return;
        if (!at(Tok::NewLine)) fail(kErrExpectedEndOfStatement);
        next();
    }
    // A name for a variable, procedure or parameter.
    Token identifier() {
        if (!at(Tok::Name)) fail(kErrExpectedIdentifier);
        Token t = cur();
        next();
        return t;
    }
    // After a dot any word is a member name, reserved or not.
    Token memberName() {
        if (!at(Tok::Name) && !at(Tok::Keyword)) fail(kErrExpectedIdentifier);
        Token t = cur();
        next();
        return t;
    }

    // ---- program structure
    void topLevel(Program& p) {
        if (atWord(u"option")) {
            next();
            expectWord(u"explicit", kErrExpectedStatement);
            p.optionExplicit = true;
            endOfStatement();
            return;
        }
        if (atWord(u"class")) {
            p.classes.push_back(classDecl());
            return;
        }
        size_t save = pos_;
        bool isPublic = true, isDefault = false, hasScope = false;
        if (atWord(u"public") || atWord(u"private")) {
            isPublic = atWord(u"public");
            hasScope = true;
            next();
            if (atWord(u"default")) {
                isDefault = true;
                next();
            }
        }
        if (atWord(u"sub") || atWord(u"function") || atWord(u"property")) {
            if (isDefault) fail(kErrDefaultOnProperty);
            ProcDecl d = procDecl(false);
            d.isPublic = isPublic;
            p.procs.push_back(std::move(d));
            return;
        }
        if (hasScope) {
            if (atWord(u"const")) {
                p.body.push_back(constStmt());
                return;
            }
            // Public/Private at script level declare variables, as Dim does.
            auto s = std::make_unique<Stmt>();
            s->kind = StmtKind::Dim;
            s->line = toks_[save].line;
            s->column = toks_[save].column;
            dimList(*s, false);
            endOfStatement();
            p.body.push_back(std::move(s));
            return;
        }
        pos_ = save;
        if (StmtPtr s = statement()) p.body.push_back(std::move(s));
    }

    ClassDecl classDecl() {
        ClassDecl c;
        c.line = cur().line;
        c.column = cur().column;
        next();
        Token n = identifier();
        c.name = n.text;
        c.lower = n.lower;
        endOfStatement();
        bool hasDefault = false;
        while (true) {
            skipNewLines();
            if (at(Tok::End)) fail(kErrExpectedEnd);
            if (atWord(u"end")) {
                endOfBlock(u"class", kErrExpectedClass);
                return c;
            }
            bool isPublic = true, isDefault = false, hasScope = false;
            if (atWord(u"public") || atWord(u"private")) {
                isPublic = atWord(u"public");
                hasScope = true;
                next();
                if (atWord(u"default")) {
                    if (!isPublic) fail(kErrDefaultOnProperty);
                    isDefault = true;
                    next();
                }
            } else if (atWord(u"dim")) {
                next();
                hasScope = true;
                if (atWord(u"sub") || atWord(u"function") || atWord(u"property"))
                    fail(kErrExpectedIdentifier);
            }
            if (atWord(u"sub") || atWord(u"function") || atWord(u"property")) {
                ProcDecl d = procDecl(true);
                d.isPublic = isPublic;
                d.isDefault = isDefault;
                if (isDefault) {
                    if (hasDefault) fail(kErrMultipleDefault);
                    if (d.kind == ProcKind::PropertyLet || d.kind == ProcKind::PropertySet)
                        fail(kErrDefaultOnPublic);
                    hasDefault = true;
                }
                c.procs.push_back(std::move(d));
                continue;
            }
            if (!hasScope) fail(kErrExpectedStatement);
            if (isDefault) fail(kErrDefaultOnPublic);
            Stmt tmp;
            dimList(tmp, false);
            for (auto& v : tmp.vars) c.fields.push_back(FieldDecl{std::move(v), isPublic});
            endOfStatement();
        }
    }

    ProcDecl procDecl(bool inClass) {
        ProcDecl d;
        d.line = cur().line;
        d.column = cur().column;
        std::u16string endWord;
        if (atWord(u"sub")) {
            d.kind = ProcKind::Sub;
            endWord = u"sub";
        } else if (atWord(u"function")) {
            d.kind = ProcKind::Function;
            endWord = u"function";
        } else {
            if (!inClass) fail(kErrMustBeInClass);
            next();
            if (atWord(u"get"))
                d.kind = ProcKind::PropertyGet;
            else if (atWord(u"let"))
                d.kind = ProcKind::PropertyLet;
            else if (atWord(u"set"))
                d.kind = ProcKind::PropertySet;
            else
                fail(kErrExpectedLetSetGet);
            endWord = u"property";
        }
        next();
        Token n = identifier();
        d.name = n.text;
        d.lower = n.lower;
        if (atOp(u"(")) {
            next();
            while (!atOp(u")")) {
                ParamDecl pd;
                if (atWord(u"byval")) {
                    pd.byVal = true;
                    next();
                } else if (atWord(u"byref")) {
                    next();
                }
                Token pn = identifier();
                pd.name = pn.text;
                pd.lower = pn.lower;
                if (atOp(u"(")) {
                    next();
                    expectOp(u")", kErrExpectedRParen);
                    pd.isArray = true;
                }
                d.params.push_back(std::move(pd));
                if (atOp(u",")) {
                    next();
                    continue;
                }
                if (!atOp(u")")) fail(kErrExpectedRParen);
            }
            next();
        }
        if ((d.kind == ProcKind::PropertyLet || d.kind == ProcKind::PropertySet) &&
            d.params.empty())
            fail(kErrPropertyArgs);
        if (inClass && (d.lower == u"class_initialize" || d.lower == u"class_terminate") &&
            !d.params.empty())
            fail(kErrClassInitNoArgs);
        endOfBlockHeader();
        d.body = block();
        const int32_t missing = endWord == u"sub"        ? kErrExpectedSub
                                : endWord == u"function" ? kErrExpectedFunction
                                                         : kErrExpectedProperty;
        endOfBlock(endWord, missing, missing);
        return d;
    }

    // Statements up to a word that closes the block (End, Else, Case, Loop, Next, Wend).
    Block block() {
        Block b;
        while (true) {
            skipNewLines();
            if (at(Tok::End)) return b;
            if (atWord(u"end") || atWord(u"else") || atWord(u"elseif") || atWord(u"case") ||
                atWord(u"loop") || atWord(u"next") || atWord(u"wend"))
                return b;
            if (atWord(u"sub") || atWord(u"function") || atWord(u"class") ||
                ((atWord(u"public") || atWord(u"private")) &&
                 (peekWord(1, u"sub") || peekWord(1, u"function") || peekWord(1, u"default"))))
                fail(kErrExpectedStatement);
            if (StmtPtr s = statement()) b.push_back(std::move(s));
        }
    }

    // ---- statements
    StmtPtr make(StmtKind k) {
        auto s = std::make_unique<Stmt>();
        s->kind = k;
        s->line = cur().line;
        s->column = cur().column;
        return s;
    }

    StmtPtr statement() {
        Nesting guard(*this);
        return simpleOrCompound();
    }

    StmtPtr simpleOrCompound() {
        const Token& t = cur();
        if (t.kind == Tok::Keyword || (t.kind == Tok::Name && !t.bracketed)) {
            const std::u16string& w = t.lower;
            if (w == u"dim") {
                auto s = make(StmtKind::Dim);
                next();
                dimList(*s, false);
                endOfStatement();
                return s;
            }
            if (w == u"redim") return redimStmt();
            if (w == u"const") return constStmt();
            if (w == u"if") return ifStmt();
            if (w == u"for") return forStmt();
            if (w == u"do") return doStmt();
            if (w == u"while") return whileStmt();
            if (w == u"select") return selectStmt();
            if (w == u"with") return withStmt();
            if (w == u"exit") return exitStmt();
            if (w == u"set") return assignStmt(StmtKind::Set);
            if (w == u"let") return assignStmt(StmtKind::Assign);
            if (w == u"call") return callStmt();
            if (w == u"erase") return eraseStmt();
            if (w == u"on" && peekWord(1, u"error")) return onErrorStmt();
            if (w == u"public" || w == u"private") {
                // Public/Private variables inside a procedure are not allowed.
                fail(kErrExpectedStatement);
            }
            if (w == u"loop") fail(kErrLoopWithoutDo);
            if (w == u"next") fail(kErrUnexpectedNext);
            if (w == u"wend") fail(kErrExpectedStatement);
            if (w == u"option") fail(kErrMustBeFirst);
        }
        if (t.kind == Tok::Name || atWord(u"me") || (t.kind == Tok::Op && t.text == u"."))
            return callOrAssign();
        fail(kErrExpectedStatement);
    }

    // The name a Dim / ReDim / Const list declares next, placed where it stands.
    DimVar declaredName() {
        DimVar v;
        v.line = cur().line;
        v.column = cur().column;
        Token n = identifier();
        v.name = std::move(n.text);
        v.lower = std::move(n.lower);
        return v;
    }

    // The variables after Dim / ReDim / Public / Private (already read).
    void dimList(Stmt& s, bool redim) {
        if (redim && atWord(u"preserve")) {
            s.preserve = true;
            next();
        }
        while (true) {
            DimVar v = declaredName();
            if (atOp(u"(")) {
                next();
                v.isArray = true;
                while (!atOp(u")")) {
                    v.dims.push_back(expression());
                    if (atOp(u","))
                        next();
                    else if (!atOp(u")"))
                        fail(kErrExpectedRParen);
                }
                next();
                if (!redim)
                    for (auto& d : v.dims)
                        if (d->kind != ExprKind::Literal &&
                            !(d->kind == ExprKind::Name && !d->hasArgs))
                            throw CompileError{kErrExpectedInteger, d->line, d->column};
            }
            if (redim && v.dims.empty()) fail(kErrExpectedLParen);
            s.vars.push_back(std::move(v));
            if (!atOp(u",")) break;
            next();
        }
    }

    StmtPtr redimStmt() {
        auto s = make(StmtKind::ReDim);
        next();
        dimList(*s, true);
        endOfStatement();
        return s;
    }

    StmtPtr constStmt() {
        auto s = make(StmtKind::Const);
        next();
        while (true) {
            DimVar v = declaredName();
            expectOp(u"=", kErrExpectedEqual);
            v.init = expression();
            s->vars.push_back(std::move(v));
            if (!atOp(u",")) break;
            next();
        }
        endOfStatement();
        return s;
    }

    StmtPtr eraseStmt() {
        auto s = make(StmtKind::Erase);
        next();
        s->target = designator(false);
        endOfStatement();
        return s;
    }

    StmtPtr onErrorStmt() {
        auto s = make(StmtKind::OnErrorResumeNext);
        next();
        next();
        if (atWord(u"resume")) {
            next();
            expectWord(u"next", kErrSyntax);
        } else if (atWord(u"goto")) {
            next();
            if (!at(Tok::Number) || toks_[pos_].text != u"0") fail(kErrSyntax);
            next();
            s->kind = StmtKind::OnErrorGoto0;
        } else {
            fail(kErrSyntax);
        }
        endOfStatement();
        return s;
    }

    StmtPtr exitStmt() {
        auto s = make(StmtKind::Exit);
        next();
        if (atWord(u"sub"))
            s->exit = ExitKind::Sub;
        else if (atWord(u"function"))
            s->exit = ExitKind::Function;
        else if (atWord(u"property"))
            s->exit = ExitKind::Property;
        else if (atWord(u"for"))
            s->exit = ExitKind::For;
        else if (atWord(u"do"))
            s->exit = ExitKind::Do;
        else
            fail(kErrInvalidExit);
        next();
        endOfStatement();
        return s;
    }

    StmtPtr assignStmt(StmtKind kind) {
        auto s = make(kind);
        next();
        s->target = designator(false);
        expectOp(u"=", kErrExpectedEqual);
        s->value = expression();
        endOfStatement();
        return s;
    }

    StmtPtr callStmt() {
        auto s = make(StmtKind::Call);
        next();
        s->target = designator(false);
        if (s->target->kind != ExprKind::Name && s->target->kind != ExprKind::Member &&
            s->target->kind != ExprKind::Index)
            fail(kErrExpectedIdentifier);
        endOfStatement();
        return s;
    }

    StmtPtr callOrAssign() {
        auto s = make(StmtKind::Call);
        ExprPtr d = designator(true);
        if (atOp(u"=")) {
            next();
            s->kind = StmtKind::Assign;
            s->target = std::move(d);
            s->value = expression();
            endOfStatement();
            return s;
        }
        if (!atEndOfStatement()) {
            // name arg1, arg2 ...: the arguments belong to the last part.
            if (d->hasArgs || d->kind == ExprKind::Index) fail(kErrExpectedEndOfStatement);
            d->hasArgs = true;
            argumentList(d->args, true);
        } else if (d->hasArgs) {
            // name(a): one argument in parentheses, passed by value.
            if (d->args.size() > 1) throw CompileError{kErrCantUseParens, s->line, s->column};
            if (d->args.size() == 1) d->args[0]->parenthesized = true;
        }
        s->target = std::move(d);
        endOfStatement();
        return s;
    }

    void argumentList(std::vector<ExprPtr>& args, bool allowMissing) {
        while (true) {
            if (allowMissing && (atOp(u",") || atOp(u")") || atEndOfStatement())) {
                auto m = std::make_unique<Expr>();
                m->kind = ExprKind::Missing;
                m->line = cur().line;
                m->column = cur().column;
                args.push_back(std::move(m));
            } else {
                args.push_back(expression());
            }
            if (!atOp(u",")) break;
            next();
        }
        // a lone missing argument means no arguments at all
        if (args.size() == 1 && args[0]->kind == ExprKind::Missing) args.clear();
    }

    StmtPtr ifStmt() {
        auto s = make(StmtKind::If);
        next();
        s->conds.push_back(expression());
        expectWord(u"then", kErrExpectedThen);
        if (!at(Tok::NewLine) && !at(Tok::End)) return singleLineIf(std::move(s));
        if (at(Tok::NewLine) && cur().colon) {
            // If c Then: stmt ...  on one line is still the single-line form
            next();
            if (!at(Tok::NewLine) && !at(Tok::End)) return singleLineIf(std::move(s));
        }
        endOfStatement();
        s->blocks.push_back(block());
        while (true) {
            if (atWord(u"elseif")) {
                next();
                s->conds.push_back(expression());
                expectWord(u"then", kErrExpectedThen);
                s->blocks.push_back(branchBody());
                continue;
            }
            if (atWord(u"else")) {
                next();
                s->elseBlock = branchBody();
                s->conds.push_back(nullptr);  // marks that Else is present
            }
            break;
        }
        endOfBlock(u"if", kErrExpectedIf);
        if (!s->conds.back()) s->conds.pop_back();
        return s;
    }

    // A statement inside a single-line If: ends at ':', Else or the line end.
    StmtPtr simpleOrCompoundSingle() {
        size_t before = pos_;
        StmtPtr st = simpleOrCompound();
        // endOfStatement consumed a colon or the line end; give the line end back
        if (pos_ > before && toks_[pos_ - 1].kind == Tok::NewLine) {
            --pos_;
        }
        return st;
    }

    // The statements of an ElseIf or Else branch; the first may stand on the same line.
    Block branchBody() {
        Block b;
        if (at(Tok::NewLine) || at(Tok::End))
            endOfStatement();
        else if (StmtPtr first = statement())
            b.push_back(std::move(first));
        for (auto& rest : block()) b.push_back(std::move(rest));
        return b;
    }

    StmtPtr singleLineIf(StmtPtr s) {
        ++singleLineIf_;
        s->blocks.push_back(singleLineBlock());
        if (atWord(u"else")) {
            next();
            s->elseBlock = singleLineBlock();
        }
        --singleLineIf_;
        if (atWord(u"end") && peekWord(1, u"if")) {  // tolerated trailing End If
            next();
            next();
        }
        if (at(Tok::NewLine)) next();
        return s;
    }

    Block singleLineBlock() {
        Block b;
        while (true) {
            while (at(Tok::NewLine) && cur().colon) next();
            if (at(Tok::End) || at(Tok::NewLine) || atWord(u"else")) break;
            if (atWord(u"end") && peekWord(1, u"if")) break;
            b.push_back(simpleOrCompoundSingle());
            if (at(Tok::NewLine) && !cur().colon) break;
        }
        return b;
    }

    StmtPtr forStmt() {
        next();
        if (atWord(u"each")) {
            auto s = make(StmtKind::ForEach);
            next();
            s->target = designator(false);
            if (s->target->kind != ExprKind::Name || s->target->hasArgs) fail(kErrInvalidForVar);
            expectWord(u"in", kErrExpectedIn);
            s->value = expression();
            endOfStatement();
            s->body = block();
            nextClause();
            return s;
        }
        auto s = make(StmtKind::For);
        s->target = designator(false);
        if (s->target->kind != ExprKind::Name || s->target->hasArgs) fail(kErrInvalidForVar);
        expectOp(u"=", kErrExpectedEqual);
        s->value = expression();
        expectWord(u"to", kErrExpectedTo);
        s->to = expression();
        if (atWord(u"step")) {
            next();
            s->step = expression();
        }
        endOfStatement();
        s->body = block();
        nextClause();
        return s;
    }

    void nextClause() {
        if (!atWord(u"next")) fail(kErrExpectedNext);
        next();
        if (at(Tok::Name)) next();  // Next i
        endOfStatement();
    }

    StmtPtr doStmt() {
        auto s = make(StmtKind::Do);
        next();
        if (atWord(u"while") || atWord(u"until")) {
            s->test = atWord(u"while") ? LoopTest::WhileTop : LoopTest::UntilTop;
            next();
            s->value = expression();
        } else if (!at(Tok::NewLine)) {
            fail(kErrExpectedWhileUntilEnd);
        }
        endOfStatement();
        s->body = block();
        if (!atWord(u"loop")) fail(kErrExpectedLoop);
        next();
        if (atWord(u"while") || atWord(u"until")) {
            if (s->test != LoopTest::None) fail(kErrExpectedEndOfStatement);
            s->test = atWord(u"while") ? LoopTest::WhileBottom : LoopTest::UntilBottom;
            next();
            s->value = expression();
        }
        endOfStatement();
        return s;
    }

    // A statement of a keyword, an expression and a block (While, With); the caller closes it.
    StmtPtr expressionAndBlock(StmtKind kind) {
        auto s = make(kind);
        next();
        s->value = expression();
        endOfStatement();
        s->body = block();
        return s;
    }

    StmtPtr whileStmt() {
        auto s = expressionAndBlock(StmtKind::While);
        expectWord(u"wend", kErrExpectedWend);
        endOfStatement();
        return s;
    }

    StmtPtr selectStmt() {
        auto s = make(StmtKind::Select);
        next();
        expectWord(u"case", kErrExpectedCase);
        s->value = expression();
        endOfStatement();
        skipNewLines();
        while (atWord(u"case")) {
            next();
            CaseClause c;
            if (atWord(u"else")) {
                next();
                endOfBlockHeader();
                c.body = block();
                s->cases.push_back(std::move(c));
                s->conds.push_back(nullptr);
                break;
            }
            while (true) {
                c.values.push_back(expression());
                if (!atOp(u",")) break;
                next();
            }
            endOfBlockHeader();
            c.body = block();
            s->cases.push_back(std::move(c));
        }
        skipNewLines();
        endOfBlock(u"select", kErrExpectedSelect);
        return s;
    }

    StmtPtr withStmt() {
        auto s = expressionAndBlock(StmtKind::With);
        endOfBlock(u"with", kErrExpectedWith);
        return s;
    }

    // ---- expressions
    ExprPtr node(ExprKind k, const Token& at) {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        e->line = at.line;
        e->column = at.column;
        return e;
    }

    // name, name(args), a.b.c(args), .member (With), Me.x; statementLevel stops at
    // "name (" so the parenthesis starts the first argument.
    ExprPtr designator(bool statementLevel) {
        ExprPtr e;
        const Token t = cur();
        if (atOp(u".")) {
            next();
            Token m = memberName();
            e = node(ExprKind::Member, t);
            e->name = m.text;
            e->lower = m.lower;
        } else if (atWord(u"me")) {
            next();
            e = node(ExprKind::Me, t);
        } else {
            Token n = identifier();
            e = node(ExprKind::Name, t);
            e->name = n.text;
            e->lower = n.lower;
        }
        return postfix(std::move(e), statementLevel);
    }

    ExprPtr postfix(ExprPtr e, bool statementLevel) {
        while (true) {
            if (atOp(u".") && !cur().spaceBefore) {
                const Token t = cur();
                next();
                Token m = memberName();
                auto mem = node(ExprKind::Member, t);
                mem->name = m.text;
                mem->lower = m.lower;
                mem->base = std::move(e);
                e = measured(std::move(mem));
                continue;
            }
            if (atOp(u"(")) {
                if (statementLevel && cur().spaceBefore && !e->hasArgs) {
                    // "name (x)" as a statement: the parenthesis belongs to the argument
                    // unless what follows the ")" ends the statement or assigns
                    if (!parenGroupIsWholeTail()) return e;
                }
                const Token t = cur();
                next();
                std::vector<ExprPtr> args;
                if (!atOp(u")")) argumentList(args, true);
                expectOp(u")", kErrExpectedRParen);
                if ((e->kind == ExprKind::Name || e->kind == ExprKind::Member) && !e->hasArgs &&
                    !e->parenthesized) {
                    e->hasArgs = true;
                    e->args = std::move(args);
                    e = measured(std::move(e));
                } else {
                    auto ix = node(ExprKind::Index, t);
                    ix->base = std::move(e);
                    ix->hasArgs = true;
                    ix->args = std::move(args);
                    e = measured(std::move(ix));
                }
                continue;
            }
            return e;
        }
    }

    // True when the parenthesised group at the cursor is followed by the end of
    // the statement, "=", "." or another "(": then it is the argument list.
    bool parenGroupIsWholeTail() const {
        size_t p = pos_;
        int depth = 0;
        for (; p < toks_.size(); ++p) {
            const Token& t = toks_[p];
            if (t.kind == Tok::End || t.kind == Tok::NewLine) return true;
            if (t.kind == Tok::Op && t.text == u"(") ++depth;
            if (t.kind == Tok::Op && t.text == u")" && --depth == 0) break;
        }
        const Token& after = toks_[std::min(p + 1, toks_.size() - 1)];
        if (after.kind == Tok::End || after.kind == Tok::NewLine) {
            return true;
        }
        if (singleLineIf_ > 0 && after.kind == Tok::Keyword &&
            (after.lower == u"else" || (after.lower == u"end" && peekWordAt(p + 2, u"if"))))
            return true;
        if (after.kind == Tok::Op && after.text == u"=") return true;
        if (after.kind == Tok::Op && (after.text == u"." || after.text == u"(")) {
            // "a (1).b = 2" assigns to what the group indexes; "f (x).y" and
            // "f (o)(2)" pass the whole expression as f's argument
            depth = 0;
            for (size_t q = p + 1; q < toks_.size(); ++q) {
                const Token& t = toks_[q];
                if (t.kind == Tok::End || t.kind == Tok::NewLine) break;
                if (t.kind != Tok::Op) continue;
                if (t.text == u"(") ++depth;
                if (t.text == u")") --depth;
                if (depth == 0 && t.text == u",") return false;
                if (depth == 0 && t.text == u"=") return true;
            }
            return false;
        }
        return false;
    }
    bool peekWordAt(size_t p, std::u16string_view w) const {
        return isWord(toks_[std::min(p, toks_.size() - 1)], w);
    }

    ExprPtr expression() {
        Nesting guard(*this);
        return impExpr();
    }

    ExprPtr binary(ExprPtr l, BinaryOp op, ExprPtr r, const Token& t) {
        auto e = node(ExprKind::Binary, t);
        e->op = int(op);
        e->left = std::move(l);
        e->right = std::move(r);
        return measured(std::move(e));
    }

    // Records a node's height; a text nested deeper than any real script is refused.
    ExprPtr measured(ExprPtr e) {
        int32_t d = 0;
        for (const Expr* c : {e->base.get(), e->left.get(), e->right.get()})
            if (c) d = std::max(d, c->depth);
        for (const auto& a : e->args) d = std::max(d, a->depth);
        e->depth = d + 1;
        if (e->depth > kMaxDepth) throw CompileError{kErrOutOfStack, e->line, e->column};
        return e;
    }

    struct Nesting {
        Parser& p;
        explicit Nesting(Parser& parser) : p(parser) {
            if (++p.nesting_ > kMaxNesting) p.fail(kErrOutOfStack);
        }
        ~Nesting() { --p.nesting_; }
    };
    static constexpr int32_t kMaxDepth = 1000;
    static constexpr int32_t kMaxNesting = 300;

    // An operator of one left-associative level: a keyword or a symbol.
    struct LevelOp {
        std::u16string_view text;
        BinaryOp op;
        bool keyword;
    };
    // One left-associative level: operands from the next level, joined while
    // the current token is one of the level's operators.
    ExprPtr leftAssociative(ExprPtr (Parser::*operand)(), std::initializer_list<LevelOp> ops) {
        ExprPtr l = (this->*operand)();
        for (;;) {
            const LevelOp* found = nullptr;
            for (const LevelOp& o : ops)
                if (o.keyword ? atWord(o.text) : atOp(o.text)) {
                    found = &o;
                    break;
                }
            if (!found) return l;
            Token t = cur();
            next();
            l = binary(std::move(l), found->op, (this->*operand)(), t);
        }
    }
    ExprPtr impExpr() { return leftAssociative(&Parser::eqvExpr, {{u"imp", BinaryOp::Imp, true}}); }
    ExprPtr eqvExpr() { return leftAssociative(&Parser::xorExpr, {{u"eqv", BinaryOp::Eqv, true}}); }
    ExprPtr xorExpr() { return leftAssociative(&Parser::orExpr, {{u"xor", BinaryOp::Xor, true}}); }
    ExprPtr orExpr() { return leftAssociative(&Parser::andExpr, {{u"or", BinaryOp::Or, true}}); }
    ExprPtr andExpr() { return leftAssociative(&Parser::notExpr, {{u"and", BinaryOp::And, true}}); }
    ExprPtr notExpr() {
        Nesting guard(*this);
        if (atWord(u"not")) {
            Token t = cur();
            next();
            auto e = node(ExprKind::Not, t);
            e->left = notExpr();
            return measured(std::move(e));
        }
        return compareExpr();
    }
    ExprPtr compareExpr() {
        ExprPtr l = concatExpr();
        while (true) {
            Token t = cur();
            int op = -1;
            if (t.kind == Tok::Op) {
                if (t.text == u"=")
                    op = int(CompareOp::Eq);
                else if (t.text == u"<>")
                    op = int(CompareOp::Ne);
                else if (t.text == u"<")
                    op = int(CompareOp::Lt);
                else if (t.text == u"<=")
                    op = int(CompareOp::Le);
                else if (t.text == u">")
                    op = int(CompareOp::Gt);
                else if (t.text == u">=")
                    op = int(CompareOp::Ge);
            }
            if (op < 0 && atWord(u"is")) {
                next();
                auto e = node(ExprKind::Is, t);
                e->left = std::move(l);
                e->right = concatExpr();
                l = measured(std::move(e));
                continue;
            }
            if (op < 0) return l;
            next();
            auto e = node(ExprKind::Compare, t);
            e->op = op;
            e->left = std::move(l);
            e->right = concatExpr();
            l = measured(std::move(e));
        }
    }
    ExprPtr concatExpr() {
        return leftAssociative(&Parser::addExpr, {{u"&", BinaryOp::Concat, false}});
    }
    ExprPtr addExpr() {
        return leftAssociative(&Parser::modExpr,
                               {{u"+", BinaryOp::Add, false}, {u"-", BinaryOp::Sub, false}});
    }
    ExprPtr modExpr() {
        return leftAssociative(&Parser::intDivExpr, {{u"mod", BinaryOp::Mod, true}});
    }
    ExprPtr intDivExpr() {
        return leftAssociative(&Parser::mulExpr, {{u"\\", BinaryOp::IntDiv, false}});
    }
    ExprPtr mulExpr() {
        return leftAssociative(&Parser::unaryExpr,
                               {{u"*", BinaryOp::Mul, false}, {u"/", BinaryOp::Div, false}});
    }
    ExprPtr unaryExpr() {
        Nesting guard(*this);
        if (atOp(u"-")) {
            Token t = cur();
            next();
            ExprPtr operand = unaryExpr();
            if (operand->kind == ExprKind::Literal && !operand->parenthesized) {
                Value v = operand->literal;
                if (v.vt() == kVtInteger || v.vt() == kVtLong || v.vt() == kVtDouble) {
                    operand->literal = negate(v);
                    // -32768 is an Integer literal
                    if (v.vt() == kVtLong && v.asLong() == 32768)
                        operand->literal = Value::integer(-32768);
                    if (v.vt() == kVtDouble && v.asDouble() == 2147483648.0)
                        operand->literal = Value::longInt(INT32_MIN);
                    operand->line = t.line;
                    operand->column = t.column;
                    return operand;
                }
            }
            auto e = node(ExprKind::Unary, t);
            e->left = std::move(operand);
            return measured(std::move(e));
        }
        if (atOp(u"+")) {
            next();
            return unaryExpr();
        }
        return powExpr();
    }
    ExprPtr powExpr() {
        ExprPtr l = primary();
        while (atOp(u"^")) {
            Token t = cur();
            next();
            ExprPtr r;
            if (atOp(u"-") || atOp(u"+"))
                r = unaryExpr();
            else
                r = primary();
            l = binary(std::move(l), BinaryOp::Pow, std::move(r), t);
        }
        return l;
    }

    ExprPtr primary() {
        const Token t = cur();
        switch (t.kind) {
            case Tok::Number:
            case Tok::String:
            case Tok::Date: {
                next();
                auto e = node(ExprKind::Literal, t);
                e->literal = t.value;
                if (t.kind == Tok::String) e->op = 1;  // string literal
                return e;
            }
            case Tok::Op:
                if (t.text == u"(") {
                    next();
                    ExprPtr e = expression();
                    expectOp(u")", kErrExpectedRParen);
                    e->parenthesized = true;
                    // (New C)(2), (a).b: what follows applies to the value in parentheses
                    return postfix(std::move(e), false);
                }
                if (t.text == u".") return designator(false);
                fail(kErrExpectedExpression);
            case Tok::Keyword: {
                const std::u16string& w = t.lower;
                auto lit = [&](Value v) {
                    next();
                    auto e = node(ExprKind::Literal, t);
                    e->literal = std::move(v);
                    return e;
                };
                if (w == u"true") return lit(Value::boolean(true));
                if (w == u"false") return lit(Value::boolean(false));
                if (w == u"empty") return lit(Value());
                if (w == u"null") return lit(Value::null());
                if (w == u"nothing") return lit(Value::nothing());
                if (w == u"me") return designator(false);
                if (w == u"new") {
                    next();
                    Token n = identifier();
                    auto e = node(ExprKind::New, t);
                    e->name = n.text;
                    e->lower = n.lower;
                    return e;
                }
                fail(kErrExpectedExpression);
            }
            case Tok::Name:
                return designator(false);
            default:
                fail(kErrExpectedExpression);
        }
    }

    std::vector<Token> toks_;
    size_t pos_ = 0;
    int singleLineIf_ = 0;
    int32_t nesting_ = 0;
};

}  // namespace

Program parseProgram(std::u16string_view text) {
    return Parser(text).program();
}

ExprPtr parseExpression(std::u16string_view text) {
    return Parser(text).expressionOnly();
}

}  // namespace kestrola::script
