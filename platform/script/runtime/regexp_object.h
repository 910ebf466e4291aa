#pragma once
// The RegExp object's behaviour: the properties Pattern, IgnoreCase, Global
// and Multiline, and the methods Test, Execute and Replace. The engine wraps
// it in the script-visible object and turns RegExpMatch into Match objects.
//
//   Test(s)       true when the pattern occurs in s
//   Execute(s)    all matches when Global, else the first; an empty match moves
//                 the search on by one unit
//   Replace(s, r) replaces all matches when Global, else the first; in r,
//                 $1..$99 are groups ($n with no such group stays as written,
//                 an unmatched group gives ""), $& the match, $` the text
//                 before it, $' the text after it, $$ a dollar sign
// An invalid pattern gives error 5017 from each method, a search that nests
// too deep or runs past its step budget error 28, one that sees the stop
// request of setLimits RuntimeError::Interrupted.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script/runtime/regexp_engine.h"
#include "platform/script/runtime/runtime_result.h"

namespace kestrola::script::runtime {

struct RegExpMatch {
    int32_t firstIndex = 0;  // 0-based
    int32_t length = 0;
    std::u16string value;
    // One entry per group; empty for a group that took no part (Empty to scripts).
    std::vector<std::optional<std::u16string>> subMatches;
};

class RegExp {
public:
    const std::u16string& pattern() const { return pattern_; }
    void setPattern(std::u16string pattern);
    bool ignoreCase() const { return flags_.ignoreCase; }
    void setIgnoreCase(bool value);
    bool global() const { return global_; }
    void setGlobal(bool value) { global_ = value; }
    bool multiline() const { return flags_.multiline; }
    void setMultiline(bool value);
    void setLimits(const RegexLimits& limits) { limits_ = limits; }

    Result<bool> Test(std::u16string_view text);
    Result<std::vector<RegExpMatch>> Execute(std::u16string_view text);
    Result<std::u16string> Replace(std::u16string_view text, std::u16string_view replacement);

private:
    Result<std::shared_ptr<const CompiledRegex>> compiled();

    std::u16string pattern_;
    RegexFlags flags_;
    bool global_ = false;
    RegexLimits limits_;
    std::shared_ptr<const CompiledRegex> compiled_;
};

}  // namespace kestrola::script::runtime
