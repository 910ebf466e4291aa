// Random texts through every reader: none may crash, hang or read out of
// bounds (the sanitizer build checks the last), and each either parses or
// gives its documented error.
#include <gtest/gtest.h>

#include <random>

#include "platform/script/runtime/date_calendar.h"
#include "platform/script/runtime/date_text.h"
#include "platform/script/runtime/escape_functions.h"
#include "platform/script/runtime/number_text.h"
#include "platform/script/runtime/regexp_object.h"

namespace kestrola::script::runtime {
namespace {

std::u16string randomText(std::mt19937& rng, std::u16string_view alphabet, size_t maxLength) {
    std::uniform_int_distribution<size_t> length(0, maxLength);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::u16string out;
    for (size_t n = length(rng); n > 0; --n) out += alphabet[pick(rng)];
    return out;
}

TEST(ParserRobustness, NumberAndDateReadersAnswerEveryText) {
    std::mt19937 rng(1234);
    constexpr std::u16string_view kAlphabet = u"0123456789 ,.-+/:$()&HhOoEeDdAPMamp\t\u00A0Dec";
    for (int i = 0; i < 20000; ++i) {
        std::u16string text = randomText(rng, kAlphabet, 16);
        auto number = parseNumber(text);
        EXPECT_TRUE(number.ok() || number.errorNumber() == 13 || number.errorNumber() == 6);
        auto date = CDate(text);
        EXPECT_TRUE(date.ok() || date.errorNumber() == 13);
        if (date.ok()) {
            EXPECT_GT(date.value(), kDateBelowRange);
            EXPECT_LT(date.value(), kDateAboveRange);
        }
        EXPECT_EQ(Unescape(Escape(text)), text);
    }
}

TEST(ParserRobustness, PatternsCompileOrFailCleanly) {
    std::mt19937 rng(99);
    constexpr std::u16string_view kAlphabet = u"ab()[]{}^$.*+?|\\-,0123dwsbBux:=!";
    for (int i = 0; i < 20000; ++i) {
        RegExp re;
        re.setPattern(randomText(rng, kAlphabet, 10));
        re.setGlobal(i % 2 == 0);
        re.setIgnoreCase(i % 3 == 0);
        auto matches = re.Execute(u"ab(a)[b]{1}a1-2 dwx");
        ASSERT_TRUE(matches.ok() || matches.errorNumber() == 5017);
        for (const auto& m : matches.value()) {
            EXPECT_GE(m.firstIndex, 0);
            EXPECT_LE(m.firstIndex + m.length, 19);
        }
        auto replaced = re.Replace(u"aab", u"$1$&$`$'$$");
        EXPECT_EQ(replaced.ok(), matches.ok());
    }
}

}  // namespace
}  // namespace kestrola::script::runtime
