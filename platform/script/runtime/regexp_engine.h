#pragma once
// The pattern matcher behind the RegExp object: ECMAScript-3 syntax over
// UTF-16 text (alternation, greedy and lazy quantifiers with {n,m}, groups,
// (?:), (?=), (?!), back references \1.. (an escape with more digits than
// there are groups is octal), classes with ranges, \d \w \s \b and their
// negations, \xHH \uHHHH \cX escapes). As in the language's own expressions,
// '.' matches all but \n, \s is [ \f\n\r\t\v], and with Multiline ^ and $
// also match after and before \n or \r. IgnoreCase folds Latin, Greek and
// Cyrillic letters. Matching backtracks: single characters and classes repeat
// in a loop, while each pass of a repeated group nests the search deeper; past
// 2 MB of stack the search stops with error 28 "Out of stack space" (callers
// run it on threads with the usual 8 MB stack). Patterns nest groups at most
// kMaxGroupNesting deep (deeper: error 28). A search counts its steps: it
// looks at the caller's stop request every few thousand and gives up with
// error 28 past its step budget, so a pattern that backtracks exponentially
// ((a+)+$ on a long run of "a") neither hangs nor ignores a stop.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script/runtime/runtime_result.h"

namespace kestrola::script::runtime {

struct RegexFlags {
    bool ignoreCase = false;
    bool multiline = false;
};

// What bounds one search: a stop request set from another thread (a search
// that sees it ends with RuntimeError::Interrupted) and the number of steps
// it may take, besides 64 steps per unit of the text searched.
struct RegexLimits {
    const std::atomic<bool>* stop = nullptr;
    uint64_t stepBudget = kDefaultStepBudget;
    // Far beyond what a pattern without nested repeats needs.
    static constexpr uint64_t kDefaultStepBudget = 20'000'000;
};

// Where a match and its groups lie: group 0 is the whole match; a group that
// took no part has start -1.
struct RegexSpan {
    int32_t start = -1;
    int32_t end = -1;
};

class CompiledRegex {
public:
    // Invalid syntax: error 5017.
    static Result<std::shared_ptr<const CompiledRegex>> compile(std::u16string_view pattern,
                                                                RegexFlags flags);
    ~CompiledRegex();

    // The first match that starts at or after `from`, or nothing; error 28
    // when the search nests too deep (a group repeated thousands of times).
    Result<std::optional<std::vector<RegexSpan>>> search(std::u16string_view text, size_t from,
                                                         const RegexLimits& limits = {}) const;
    int32_t groupCount() const { return groupCount_; }

    static constexpr int32_t kMaxGroupNesting = 200;

    struct Node;

private:
    CompiledRegex() = default;

    std::unique_ptr<Node> root_;
    int32_t groupCount_ = 0;
    RegexFlags flags_;
};

}  // namespace kestrola::script::runtime
