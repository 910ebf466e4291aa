#include "platform/script/runtime/regexp_engine.h"

#include <climits>
#include <cstdint>
#include <utility>

#include "platform/script/runtime/text_case.h"

namespace kestrola::script::runtime {

namespace {

enum class NodeKind {
    Empty,
    Char,
    Any,
    Class,
    LineStart,
    LineEnd,
    WordBoundary,
    NotWordBoundary,
    Sequence,
    Alternation,
    Group,
    LookAhead,
    NegativeLookAhead,
    BackReference,
    Repeat,
};

struct ClassRange {
    char16_t low;
    char16_t high;
};

// \d \D \w \W \s \S inside or outside brackets.
enum class ClassEscape : char {
    Digit = 'd',
    NotDigit = 'D',
    Word = 'w',
    NotWord = 'W',
    Space = 's',
    NotSpace = 'S'
};

// The language's expressions treat only LF and CR as line breaks, and '.'
// stops at LF alone.
bool isLineBreak(char16_t c) {
    return c == u'\n' || c == u'\r';
}

bool isWordUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_';
}

// \s is [ \f\n\r\t\v].
bool isSpaceUnit(char16_t c) {
    return c == u' ' || c == u'\f' || c == u'\n' || c == u'\r' || c == u'\t' || c == u'\v';
}

bool matchesEscape(ClassEscape e, char16_t c) {
    switch (e) {
        case ClassEscape::Digit:
            return c >= u'0' && c <= u'9';
        case ClassEscape::NotDigit:
            return !(c >= u'0' && c <= u'9');
        case ClassEscape::Word:
            return isWordUnit(c);
        case ClassEscape::NotWord:
            return !isWordUnit(c);
        case ClassEscape::Space:
            return isSpaceUnit(c);
        case ClassEscape::NotSpace:
            return !isSpaceUnit(c);
    }
    return false;
}

struct SyntaxError {};
struct TooDeep {};

}  // namespace

struct CompiledRegex::Node {
    NodeKind kind = NodeKind::Empty;
    char16_t unit = 0;
    std::vector<ClassRange> ranges;
    std::vector<ClassEscape> escapes;
    bool negated = false;
    int32_t group = 0;  // capture number, or back-reference number
    int32_t min = 0;
    int32_t max = 0;
    bool greedy = true;
    int32_t firstInnerGroup = 0;  // captures inside a repeat: [first, last)
    int32_t lastInnerGroup = 0;
    std::vector<std::unique_ptr<Node>> children;

    bool classContains(char16_t c) const {
        bool found = false;
        for (const auto& r : ranges) found = found || (c >= r.low && c <= r.high);
        for (auto e : escapes) found = found || matchesEscape(e, c);
        return found;
    }
};

namespace {

using Node = CompiledRegex::Node;

std::unique_ptr<Node> makeNode(NodeKind kind) {
    auto node = std::make_unique<Node>();
    node->kind = kind;
    return node;
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

int32_t countCaptures(std::u16string_view p) {
    int32_t count = 0;
    bool inClass = false;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] == u'\\') {
            ++i;
        } else if (inClass) {
            inClass = p[i] != u']';
        } else if (p[i] == u'[') {
            inClass = true;
        } else if (p[i] == u'(' && !(i + 1 < p.size() && p[i + 1] == u'?')) {
            ++count;
        }
    }
    return count;
}

class PatternParser {
public:
    explicit PatternParser(std::u16string_view pattern)
        : p_(pattern), totalGroups_(countCaptures(pattern)) {}

    std::unique_ptr<Node> parseAll() {
        auto node = parseDisjunction();
        if (pos_ != p_.size()) throw SyntaxError{};  // an unmatched ')'
        return node;
    }

    int32_t groups() const { return groupsSeen_; }

private:
    bool atEnd() const { return pos_ >= p_.size(); }
    char16_t peek() const { return atEnd() ? u'\0' : p_[pos_]; }
    bool take(char16_t c) {
        if (atEnd() || p_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    char16_t next() {
        if (atEnd()) throw SyntaxError{};
        return p_[pos_++];
    }

    std::unique_ptr<Node> parseDisjunction() {
        auto first = parseAlternative();
        if (peek() != u'|') return first;
        auto alt = makeNode(NodeKind::Alternation);
        alt->children.push_back(std::move(first));
        while (take(u'|')) alt->children.push_back(parseAlternative());
        return alt;
    }

    std::unique_ptr<Node> parseAlternative() {
        auto seq = makeNode(NodeKind::Sequence);
        while (!atEnd() && peek() != u'|' && peek() != u')') seq->children.push_back(parseTerm());
        return seq;
    }

    std::unique_ptr<Node> parseTerm() {
        int32_t groupsBefore = groupsSeen_;
        bool quantifiable = true;
        auto atom = parseAtom(quantifiable);
        auto quantified = parseQuantifier(std::move(atom), quantifiable);
        if (quantified->kind == NodeKind::Repeat) {
            quantified->firstInnerGroup = groupsBefore + 1;
            quantified->lastInnerGroup = groupsSeen_ + 1;
        }
        return quantified;
    }

    // {n}, {n,}, {n,m}; anything else after '{' is a literal brace.
    bool parseBraces(int32_t& min, int32_t& max) {
        size_t mark = pos_;
        auto number = [&](int32_t& out) {
            size_t start = pos_;
            int64_t value = 0;
            while (!atEnd() && peek() >= u'0' && peek() <= u'9') {
                value = value * 10 + (next() - u'0');
                if (value > INT32_MAX) value = INT32_MAX;
            }
            if (pos_ == start) return false;
            out = static_cast<int32_t>(value);
            return true;
        };
        ++pos_;
        if (number(min)) {
            max = min;
            if (take(u',')) {
                max = INT32_MAX;
                number(max);
            }
            if (take(u'}')) return true;
        }
        pos_ = mark;
        return false;
    }

    std::unique_ptr<Node> parseQuantifier(std::unique_ptr<Node> atom, bool quantifiable) {
        int32_t min = 0;
        int32_t max = 0;
        char16_t c = peek();
        if (c == u'*') {
            max = INT32_MAX;
        } else if (c == u'+') {
            min = 1;
            max = INT32_MAX;
        } else if (c == u'?') {
            max = 1;
        } else if (c == u'{' && parseBraces(min, max)) {
            if (min > max) throw SyntaxError{};
            --pos_;  // leave the closing brace for the common step below
        } else {
            return atom;
        }
        ++pos_;
        if (!quantifiable) throw SyntaxError{};
        auto repeat = makeNode(NodeKind::Repeat);
        repeat->min = min;
        repeat->max = max;
        repeat->greedy = !take(u'?');
        repeat->children.push_back(std::move(atom));
        char16_t after = peek();
        if (after == u'*' || after == u'+' || after == u'?') throw SyntaxError{};
        return repeat;
    }

    std::unique_ptr<Node> parseAtom(bool& quantifiable) {
        char16_t c = next();
        switch (c) {
            case u'^':
                quantifiable = false;
                return makeNode(NodeKind::LineStart);
            case u'$':
                quantifiable = false;
                return makeNode(NodeKind::LineEnd);
            case u'.':
                return makeNode(NodeKind::Any);
            case u'(':
                return parseGroup(quantifiable);
            case u'[':
                return parseClass();
            case u'\\':
                return parseAtomEscape(quantifiable);
            case u'*':
            case u'+':
            case u'?':
            case u')':
                throw SyntaxError{};
            default:
                break;
        }
        auto node = makeNode(NodeKind::Char);
        node->unit = c;
        return node;
    }

    std::unique_ptr<Node> parseGroup(bool& quantifiable) {
        // each group nests the parse (and later the match) one level deeper
        struct Nesting {
            int32_t& depth;
            explicit Nesting(int32_t& d) : depth(d) {
                if (++depth > CompiledRegex::kMaxGroupNesting) throw TooDeep{};
            }
            ~Nesting() { --depth; }
        } nesting(depth_);
        std::unique_ptr<Node> node;
        if (take(u'?')) {
            char16_t kind = next();
            if (kind == u':') {
                node = parseDisjunction();
            } else if (kind == u'=' || kind == u'!') {
                node = makeNode(kind == u'=' ? NodeKind::LookAhead : NodeKind::NegativeLookAhead);
                node->children.push_back(parseDisjunction());
                quantifiable = false;
            } else {
                throw SyntaxError{};
            }
        } else {
            node = makeNode(NodeKind::Group);
            node->group = ++groupsSeen_;
            node->children.push_back(parseDisjunction());
        }
        if (!take(u')')) throw SyntaxError{};
        return node;
    }

    // Escapes that stand for one unit, shared by atoms and classes.
    char16_t parseUnitEscape(char16_t c) {
        switch (c) {
            case u'n':
                return u'\n';
            case u'r':
                return u'\r';
            case u't':
                return u'\t';
            case u'v':
                return u'\v';
            case u'f':
                return u'\f';
            case u'0':
                return octalEscape(0, 2);
            case u'c': {
                char16_t letter = peek();
                if ((letter >= u'a' && letter <= u'z') || (letter >= u'A' && letter <= u'Z')) {
                    ++pos_;
                    return static_cast<char16_t>(letter % 32);
                }
                return u'c';
            }
            case u'x':
                return hexEscape(2, u'x');
            case u'u':
                return hexEscape(4, u'u');
            default:
                return c;
        }
    }

    // Up to `more` further octal digits after the first, at most 0377.
    char16_t octalEscape(int32_t value, int32_t more) {
        while (more-- > 0 && !atEnd() && peek() >= u'0' && peek() <= u'7' &&
               value * 8 + (peek() - u'0') <= 0377) {
            value = value * 8 + (next() - u'0');
        }
        return static_cast<char16_t>(value);
    }

    char16_t hexEscape(size_t digits, char16_t fallback) {
        if (pos_ + digits > p_.size()) return fallback;
        int value = 0;
        for (size_t i = 0; i < digits; ++i) {
            int d = hexDigit(p_[pos_ + i]);
            if (d < 0) return fallback;
            value = value * 16 + d;
        }
        pos_ += digits;
        return static_cast<char16_t>(value);
    }

    static bool isClassEscape(char16_t c) {
        return c == u'd' || c == u'D' || c == u'w' || c == u'W' || c == u's' || c == u'S';
    }

    std::unique_ptr<Node> parseAtomEscape(bool& quantifiable) {
        char16_t c = next();
        if (c == u'b' || c == u'B') {
            quantifiable = false;
            return makeNode(c == u'b' ? NodeKind::WordBoundary : NodeKind::NotWordBoundary);
        }
        if (isClassEscape(c)) {
            auto node = makeNode(NodeKind::Class);
            node->escapes.push_back(static_cast<ClassEscape>(c));
            return node;
        }
        if (c >= u'1' && c <= u'9') {
            size_t digitsStart = pos_;
            int32_t number = c - u'0';
            while (!atEnd() && peek() >= u'0' && peek() <= u'9' &&
                   number * 10 + (peek() - u'0') <= totalGroups_) {
                number = number * 10 + (next() - u'0');
            }
            if (number <= totalGroups_) {
                auto node = makeNode(NodeKind::BackReference);
                node->group = number;
                return node;
            }
            // No such group: an octal escape, or the digit itself.
            pos_ = digitsStart;
            if (c <= u'7') {
                auto node = makeNode(NodeKind::Char);
                node->unit = octalEscape(c - u'0', 2);
                return node;
            }
        }
        auto node = makeNode(NodeKind::Char);
        node->unit = parseUnitEscape(c);
        return node;
    }

    // One class member: a unit, or a class escape (returned through `escape`).
    char16_t parseClassAtom(std::optional<ClassEscape>& escape) {
        char16_t c = next();
        if (c != u'\\') return c;
        char16_t e = next();
        if (isClassEscape(e)) {
            escape = static_cast<ClassEscape>(e);
            return 0;
        }
        if (e == u'b') return u'\b';
        if (e >= u'1' && e <= u'7') return octalEscape(e - u'0', 2);
        return parseUnitEscape(e);
    }

    std::unique_ptr<Node> parseClass() {
        auto node = makeNode(NodeKind::Class);
        node->negated = take(u'^');
        while (!take(u']')) {
            std::optional<ClassEscape> firstEscape;
            char16_t low = parseClassAtom(firstEscape);
            if (firstEscape) {
                node->escapes.push_back(*firstEscape);
                continue;
            }
            if (peek() == u'-' && pos_ + 1 < p_.size() && p_[pos_ + 1] != u']') {
                ++pos_;
                std::optional<ClassEscape> secondEscape;
                char16_t high = parseClassAtom(secondEscape);
                if (secondEscape) {
                    // [a-\d]: the dash is a plain member.
                    node->ranges.push_back({low, low});
                    node->ranges.push_back({u'-', u'-'});
                    node->escapes.push_back(*secondEscape);
                    continue;
                }
                if (high < low) throw SyntaxError{};
                node->ranges.push_back({low, high});
            } else {
                node->ranges.push_back({low, low});
            }
        }
        return node;
    }

    std::u16string_view p_;
    size_t pos_ = 0;
    int32_t totalGroups_ = 0;
    int32_t groupsSeen_ = 0;
    int32_t depth_ = 0;
};

// A non-owning callable taking the position reached; keeps the matcher free
// of allocations.
class Continuation {
public:
    template <class F>
    explicit Continuation(F& f)
        : object_(&f), call_([](void* o, size_t pos) { return (*static_cast<F*>(o))(pos); }) {}
    bool operator()(size_t pos) const { return call_(object_, pos); }

private:
    void* object_;
    bool (*call_)(void*, size_t);
};

class Matcher {
public:
    enum class Stop { None, Stack, Budget, Requested };

    Matcher(std::u16string_view text, RegexFlags flags, int32_t groups, const RegexLimits& limits)
        : text_(text),
          flags_(flags),
          captures_(static_cast<size_t>(groups + 1)),
          stopRequest_(limits.stop),
          // a long text earns steps of its own: one pass over it is never cut short
          budget_(limits.stepBudget + kStepsPerUnit * text.size()) {}

    bool matchAt(const Node& root, size_t start, size_t& end) {
        stackBase_ = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        for (auto& c : captures_) c = RegexSpan{};
        auto finish = [&](size_t pos) {
            end = pos;
            return true;
        };
        return match(root, start, Continuation(finish));
    }

    const std::vector<RegexSpan>& captures() const { return captures_; }
    bool exhausted() const { return stop_ != Stop::None; }
    Stop stopReason() const { return stop_; }

private:
    bool unitEquals(char16_t a, char16_t b) const {
        return a == b || (flags_.ignoreCase &&
                          (toLowerUnit(a) == toLowerUnit(b) || toUpperUnit(a) == toUpperUnit(b)));
    }

    bool classMatches(const Node& n, char16_t c) const {
        bool found = n.classContains(c);
        if (!found && flags_.ignoreCase) {
            found = n.classContains(toLowerUnit(c)) || n.classContains(toUpperUnit(c));
        }
        return found != n.negated;
    }

    bool singleMatches(const Node& n, size_t pos) const {
        if (pos >= text_.size()) return false;
        char16_t c = text_[pos];
        switch (n.kind) {
            case NodeKind::Char:
                return unitEquals(c, n.unit);
            case NodeKind::Any:
                return c != u'\n';
            case NodeKind::Class:
                return classMatches(n, c);
            default:
                return false;
        }
    }

    static bool isSingle(const Node& n) {
        return n.kind == NodeKind::Char || n.kind == NodeKind::Any || n.kind == NodeKind::Class;
    }

    bool wordAt(size_t pos) const { return pos < text_.size() && isWordUnit(text_[pos]); }

    bool atBoundary(size_t pos) const { return (pos > 0 && wordAt(pos - 1)) != wordAt(pos); }

    // Every step of the backtracking search nests one call deeper; past a
    // fixed amount of stack, past the step budget or on a stop request the
    // search gives up.
    bool match(const Node& n, size_t pos, Continuation k) {
        if (stop_ != Stop::None) return false;
        if (++steps_ > budget_) {
            stop_ = Stop::Budget;
            return false;
        }
        if ((steps_ & kStopCheckMask) == 0 && stopRequest_ &&
            stopRequest_->load(std::memory_order_relaxed)) {
            stop_ = Stop::Requested;
            return false;
        }
        if (stackUsed() > kStackBudget) {
            stop_ = Stop::Stack;
            return false;
        }
        return matchNode(n, pos, k) && stop_ == Stop::None;
    }

    size_t stackUsed() const {
        auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        return here > stackBase_ ? here - stackBase_ : stackBase_ - here;
    }

    bool matchNode(const Node& n, size_t pos, Continuation k) {
        switch (n.kind) {
            case NodeKind::Empty:
                return k(pos);
            case NodeKind::Char:
            case NodeKind::Any:
            case NodeKind::Class:
                return singleMatches(n, pos) && k(pos + 1);
            case NodeKind::LineStart:
                return (pos == 0 || (flags_.multiline && isLineBreak(text_[pos - 1]))) && k(pos);
            case NodeKind::LineEnd:
                return (pos == text_.size() || (flags_.multiline && isLineBreak(text_[pos]))) &&
                       k(pos);
            case NodeKind::WordBoundary:
                return atBoundary(pos) && k(pos);
            case NodeKind::NotWordBoundary:
                return !atBoundary(pos) && k(pos);
            case NodeKind::Sequence:
                return matchSequence(n, 0, pos, k);
            case NodeKind::Alternation:
                for (const auto& child : n.children) {
                    if (match(*child, pos, k)) return true;
                }
                return false;
            case NodeKind::Group:
                return matchGroup(n, pos, k);
            case NodeKind::LookAhead:
            case NodeKind::NegativeLookAhead:
                return matchLookAhead(n, pos, k);
            case NodeKind::BackReference:
                return matchBackReference(n, pos, k);
            case NodeKind::Repeat:
                if (isSingle(*n.children[0])) return matchSingleRepeat(n, pos, k);
                return matchRepeat(n, 0, pos, k);
        }
        return false;
    }

    bool matchSequence(const Node& n, size_t index, size_t pos, Continuation k) {
        if (index == n.children.size()) return k(pos);
        auto rest = [&](size_t p) { return matchSequence(n, index + 1, p, k); };
        return match(*n.children[index], pos, Continuation(rest));
    }

    bool matchGroup(const Node& n, size_t pos, Continuation k) {
        auto& slot = captures_[static_cast<size_t>(n.group)];
        auto close = [&](size_t end) {
            RegexSpan saved = slot;
            slot = {static_cast<int32_t>(pos), static_cast<int32_t>(end)};
            if (k(end)) return true;
            slot = saved;
            return false;
        };
        return match(*n.children[0], pos, Continuation(close));
    }

    bool matchLookAhead(const Node& n, size_t pos, Continuation k) {
        std::vector<RegexSpan> saved = captures_;
        auto accept = [](size_t) { return true; };
        bool found = match(*n.children[0], pos, Continuation(accept));
        if (n.kind == NodeKind::NegativeLookAhead) {
            captures_ = saved;
            return !found && k(pos);
        }
        if (found && k(pos)) return true;
        captures_ = saved;
        return false;
    }

    bool matchBackReference(const Node& n, size_t pos, Continuation k) {
        const RegexSpan& span = captures_[static_cast<size_t>(n.group)];
        if (span.start < 0) return k(pos);
        size_t length = static_cast<size_t>(span.end - span.start);
        if (pos + length > text_.size()) return false;
        for (size_t i = 0; i < length; ++i) {
            if (!unitEquals(text_[static_cast<size_t>(span.start) + i], text_[pos + i]))
                return false;
        }
        return k(pos + length);
    }

    bool matchSingleRepeat(const Node& n, size_t pos, Continuation k) {
        const Node& unit = *n.children[0];
        size_t count = 0;
        const size_t limit = static_cast<size_t>(n.max);
        const size_t least = static_cast<size_t>(n.min);
        if (n.greedy) {
            while (count < limit && singleMatches(unit, pos + count)) ++count;
            for (size_t c = count + 1; c-- > least;) {
                if (k(pos + c)) return true;
            }
            return false;
        }
        while (count < least) {
            if (!singleMatches(unit, pos + count)) return false;
            ++count;
        }
        for (;;) {
            if (k(pos + count)) return true;
            if (count >= limit || !singleMatches(unit, pos + count)) return false;
            ++count;
        }
    }

    bool matchRepeat(const Node& n, int32_t count, size_t pos, Continuation k) {
        auto iterate = [&]() {
            if (count >= n.max) return false;
            auto first = captures_.begin() + n.firstInnerGroup;
            auto last = captures_.begin() + n.lastInnerGroup;
            std::vector<RegexSpan> saved(first, last);
            for (auto it = first; it != last; ++it) *it = RegexSpan{};
            auto again = [&](size_t p) {
                if (p == pos && count >= n.min) return false;  // an empty pass ends the loop
                return matchRepeat(n, count + 1, p, k);
            };
            if (match(*n.children[0], pos, Continuation(again))) return true;
            std::copy(saved.begin(), saved.end(), captures_.begin() + n.firstInnerGroup);
            return false;
        };
        if (count < n.min) return iterate();
        if (n.greedy) return iterate() || k(pos);
        return k(pos) || iterate();
    }

    static constexpr size_t kStackBudget = 2 * 1024 * 1024;
    static constexpr uint64_t kStopCheckMask = 4095;
    static constexpr uint64_t kStepsPerUnit = 64;

    std::u16string_view text_;
    RegexFlags flags_;
    std::vector<RegexSpan> captures_;
    uintptr_t stackBase_ = 0;
    const std::atomic<bool>* stopRequest_;
    uint64_t budget_;
    uint64_t steps_ = 0;
    Stop stop_ = Stop::None;
};

}  // namespace

CompiledRegex::~CompiledRegex() = default;

Result<std::shared_ptr<const CompiledRegex>> CompiledRegex::compile(std::u16string_view pattern,
                                                                    RegexFlags flags) {
    std::shared_ptr<CompiledRegex> regex(new CompiledRegex());
    try {
        PatternParser parser(pattern);
        regex->root_ = parser.parseAll();
        regex->groupCount_ = parser.groups();
    } catch (const SyntaxError&) {
        return RuntimeError::RegexSyntax;
    } catch (const TooDeep&) {
        return RuntimeError::OutOfStack;
    }
    regex->flags_ = flags;
    return std::shared_ptr<const CompiledRegex>(std::move(regex));
}

Result<std::optional<std::vector<RegexSpan>>> CompiledRegex::search(
    std::u16string_view text, size_t from, const RegexLimits& limits) const {
    Matcher matcher(text, flags_, groupCount_, limits);
    for (size_t start = from; start <= text.size(); ++start) {
        size_t end = 0;
        if (matcher.matchAt(*root_, start, end)) {
            std::vector<RegexSpan> spans = matcher.captures();
            spans[0] = {static_cast<int32_t>(start), static_cast<int32_t>(end)};
            return std::optional<std::vector<RegexSpan>>(std::move(spans));
        }
        if (matcher.exhausted())
            return matcher.stopReason() == Matcher::Stop::Requested ? RuntimeError::Interrupted
                                                                    : RuntimeError::OutOfStack;
    }
    return std::optional<std::vector<RegexSpan>>();
}

}  // namespace kestrola::script::runtime
