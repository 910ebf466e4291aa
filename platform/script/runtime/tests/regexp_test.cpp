#include "platform/script/runtime/regexp_object.h"

#include <gtest/gtest.h>

namespace kestrola::script::runtime {
namespace {

RegExp makeRegExp(std::u16string pattern, bool global = false, bool ignoreCase = false,
                  bool multiline = false) {
    RegExp re;
    re.setPattern(std::move(pattern));
    re.setGlobal(global);
    re.setIgnoreCase(ignoreCase);
    re.setMultiline(multiline);
    return re;
}

TEST(RegExp, TestCoversTheSyntax) {
    struct Case {
        const char16_t* pattern;
        const char16_t* text;
        bool expected;
    } cases[] = {
        {u"abc", u"xxabcxx", true},
        {u"^abc$", u"abc", true},
        {u"^abc$", u"abcd", false},
        {u"a.c", u"a\nc", false},
        {u"a[^x]c", u"a\nc", true},
        {u"\\d{3}-\\d{4}", u"call 555-1234 now", true},
        {u"\\d{3,}", u"12", false},
        {u"colou?r", u"color", true},
        {u"(cat|dog)s?\\b", u"dogs", true},
        {u"\\bcat\\b", u"concatenate", false},
        {u"\\Bcat\\B", u"concatenate", true},
        {u"(\\w+) \\1", u"hello hello", true},
        {u"(\\w+) \\1", u"hello world", false},
        {u"a(?=b)", u"ac ab", true},
        {u"a(?!b)c", u"abc", false},
        {u"[a-c]+z", u"xxbcaz", true},
        {u"[\\d-]+$", u"12-3", true},
        {u"\\x41\\u0042", u"AB", true},
        {u"\\s+", u"a\u00A0b", false},
        {u"a.c", u"a\rc", true},
        {u"\\101\\x42", u"AB", true},  // octal with no groups
        {u"(a)\\1\\2", u"aa\x02", true},
        {u"\\8", u"8", true},
        {u"[\\101]", u"A", true},
        {u"\\S\\W", u"a!", true},
        {u"a{2}", u"a{2}", false},
        {u"a{,2}", u"a{,2}", true},  // not a quantifier, so literal braces
        {u"^$", u"", true},
        {u"x*", u"", true},
        {u"(a*)*b", u"aaab", true},
        {u"(a|ab)(c|bcd)(d*)", u"abcd", true},
        {u"[]a]", u"]", false},
        {u"\\u00e9", u"\u00E9", true},
    };
    for (const auto& c : cases) {
        RegExp re = makeRegExp(c.pattern);
        auto result = re.Test(c.text);
        ASSERT_TRUE(result.ok()) << std::string(
            c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern));
        EXPECT_EQ(result.value(), c.expected)
            << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern));
    }
}

TEST(RegExp, InvalidPatternsGiveSyntaxError) {
    for (const char16_t* pattern : {u"(", u"a)", u"[abc", u"*a", u"a**", u"a{3,1}", u"(?<x)", u"\\",
                                    u"[z-a]", u"^*", u"a|*"}) {
        RegExp re = makeRegExp(pattern);
        EXPECT_EQ(re.Test(u"abc").errorNumber(), 5017);
        EXPECT_EQ(re.Execute(u"abc").errorNumber(), 5017);
        EXPECT_EQ(re.Replace(u"abc", u"x").errorNumber(), 5017);
    }
}

TEST(RegExp, ExecuteGivesIndexesValuesAndSubMatches) {
    RegExp re = makeRegExp(u"(\\w+)@(\\w+)\\.com", true);
    auto matches = re.Execute(u"mail bob@example.com or amy@test.com").value();
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].firstIndex, 5);
    EXPECT_EQ(matches[0].length, 15);
    EXPECT_EQ(matches[0].value, u"bob@example.com");
    ASSERT_EQ(matches[0].subMatches.size(), 2u);
    EXPECT_EQ(matches[0].subMatches[0], u"bob");
    EXPECT_EQ(matches[0].subMatches[1], u"example");
    EXPECT_EQ(matches[1].firstIndex, 24);
    EXPECT_EQ(matches[1].subMatches[0], u"amy");

    re.setGlobal(false);
    EXPECT_EQ(re.Execute(u"bob@a.com amy@b.com").value().size(), 1u);
}

TEST(RegExp, UnmatchedGroupsAreEmptyAndRepeatsResetThem) {
    RegExp re = makeRegExp(u"(a)|(b)");
    auto m = re.Execute(u"b").value();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_FALSE(m[0].subMatches[0].has_value());
    EXPECT_EQ(m[0].subMatches[1], u"b");

    RegExp loop = makeRegExp(u"(?:(a)|b)+");
    auto last = loop.Execute(u"ab").value();
    EXPECT_FALSE(last[0].subMatches[0].has_value());
}

TEST(RegExp, GreedyLazyAndEmptyMatches) {
    RegExp greedy = makeRegExp(u"<.+>");
    EXPECT_EQ(greedy.Execute(u"<a><b>").value()[0].value, u"<a><b>");
    RegExp lazy = makeRegExp(u"<.+?>");
    EXPECT_EQ(lazy.Execute(u"<a><b>").value()[0].value, u"<a>");
    RegExp lazyGroup = makeRegExp(u"(ab)+?");
    EXPECT_EQ(lazyGroup.Execute(u"abab").value()[0].value, u"ab");
    RegExp lazyEnd = makeRegExp(u"a(bc)*?");
    EXPECT_EQ(lazyEnd.Execute(u"abcbc").value()[0].value, u"a");

    RegExp empty = makeRegExp(u"x*", true);
    auto matches = empty.Execute(u"axb").value();
    ASSERT_EQ(matches.size(), 4u);  // "" at 0, "x" at 1, "" at 2, "" at 3
    EXPECT_EQ(matches[1].firstIndex, 1);
    EXPECT_EQ(matches[1].length, 1);
    EXPECT_EQ(matches[3].firstIndex, 3);
}

TEST(RegExp, IgnoreCaseAndMultiline) {
    RegExp re = makeRegExp(u"STRA\u00DFE [\u00C4-\u00C6]", false, true);
    EXPECT_TRUE(re.Test(u"stra\u00DFe \u00E4").value());
    RegExp backref = makeRegExp(u"(a)\\1", false, true);
    EXPECT_TRUE(backref.Test(u"aA").value());

    RegExp lines = makeRegExp(u"^\\w+$", true, false, true);
    auto matches = lines.Execute(u"one\r\ntwo\nthree").value();
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[2].value, u"three");
    lines.setMultiline(false);
    EXPECT_TRUE(lines.Execute(u"one\ntwo").value().empty());
}

TEST(RegExp, ReplaceWithDollarForms) {
    RegExp re = makeRegExp(u"(\\w+)\\s(\\w+)");
    EXPECT_EQ(re.Replace(u"John Smith", u"$2, $1").value(), u"Smith, John");
    EXPECT_EQ(re.Replace(u"ab cd!", u"[$&]").value(), u"[ab cd]!");
    EXPECT_EQ(re.Replace(u"<ab cd>", u"$`|$'").value(), u"<<|>>");
    EXPECT_EQ(re.Replace(u"ab cd", u"$$1 $3 $").value(), u"$1 $3 $");

    RegExp global = makeRegExp(u"o", true);
    EXPECT_EQ(global.Replace(u"foo boo", u"0").value(), u"f00 b00");
    global.setGlobal(false);
    EXPECT_EQ(global.Replace(u"foo boo", u"0").value(), u"f0o boo");

    RegExp optional = makeRegExp(u"(x)?y", true);
    EXPECT_EQ(optional.Replace(u"y xy", u"[$1]").value(), u"[] [x]");

    RegExp many = makeRegExp(u"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)");
    EXPECT_EQ(many.Replace(u"abcdefghijk", u"$11$10$1").value(), u"kja");

    RegExp empty = makeRegExp(u"", true);
    EXPECT_EQ(empty.Replace(u"ab", u"-").value(), u"-a-b-");
}

TEST(RegExp, LongSubjectsWithSingleUnitRepeatsDoNotRecurse) {
    std::u16string text(200000, u'a');
    text += u'b';
    RegExp re = makeRegExp(u"a*b");
    auto m = re.Execute(text).value();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].length, 200001);
    RegExp dot = makeRegExp(u"^.*$");
    EXPECT_TRUE(dot.Test(text).value());
}

TEST(RegExp, DeeplyRepeatedGroupsStopWithAnErrorInsteadOfCrashing) {
    std::u16string text;
    for (int i = 0; i < 100000; ++i) text += u"ab";
    RegExp re = makeRegExp(u"^(ab)*$");
    EXPECT_EQ(re.Test(text).errorNumber(), 28);
    EXPECT_EQ(re.Execute(text).errorNumber(), 28);
    EXPECT_EQ(re.Replace(text, u"x").errorNumber(), 28);
    // Short inputs of the same shape still match.
    EXPECT_TRUE(re.Test(u"ababab").value());
    std::u16string medium;
    for (int i = 0; i < 100; ++i) medium += u"ab";
    EXPECT_TRUE(re.Test(medium).value());
}

TEST(RegExp, PatternsNestedTooDeepAreRefused) {
    auto nested = [](int depth) {
        return std::u16string(size_t(depth), u'(') + u"a" + std::u16string(size_t(depth), u')');
    };
    EXPECT_TRUE(makeRegExp(nested(CompiledRegex::kMaxGroupNesting)).Test(u"a").value());
    EXPECT_EQ(makeRegExp(nested(CompiledRegex::kMaxGroupNesting + 1)).Test(u"a").errorNumber(), 28);
    EXPECT_EQ(makeRegExp(nested(1000000)).Test(u"a").errorNumber(), 28);
}

TEST(RegExp, BacktrackingEndsAtTheBudgetOrTheStopRequest) {
    std::u16string text(5000, u'a');
    text += u'b';
    RegExp re = makeRegExp(u"(a+)+$");
    RegexLimits small;
    small.stepBudget = 1000;
    re.setLimits(small);
    EXPECT_EQ(re.Test(text).errorNumber(), 28);
    // a stop already asked for ends the search at its first look
    std::atomic<bool> stop{true};
    RegexLimits stopped;
    stopped.stop = &stop;
    stopped.stepBudget = UINT64_MAX / 2;
    re.setLimits(stopped);
    EXPECT_EQ(re.Test(text).error(), RuntimeError::Interrupted);
    EXPECT_EQ(re.Execute(text).error(), RuntimeError::Interrupted);
    // the same search of a text that matches needs few steps
    stop = false;
    re.setLimits(small);
    EXPECT_TRUE(re.Test(u"aaaa").value());
}

TEST(RegExp, ChangingPatternRecompiles) {
    RegExp re = makeRegExp(u"a");
    EXPECT_TRUE(re.Test(u"a").value());
    re.setPattern(u"(");
    EXPECT_EQ(re.Test(u"a").errorNumber(), 5017);
    re.setPattern(u"b");
    EXPECT_FALSE(re.Test(u"a").value());
    EXPECT_EQ(re.pattern(), u"b");
}

}  // namespace
}  // namespace kestrola::script::runtime
