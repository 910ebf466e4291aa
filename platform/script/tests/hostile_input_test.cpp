// Scripts written to break the engine: array sizes that overflow, patterns and
// searches without end, structures too deep to release by recursion, and a
// ByRef store that would make an array hold itself. Each gets an error or the
// language's result, never a crash, a hang or a leak (the sanitizer build
// checks the last two).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/script/tests/script_test_support.h"

namespace kestrola::script {
namespace {

using testing::runTranscript;

struct ErrCase {
    const char* text;
    const char* expected;
};

class ArraySizeTest : public ::testing::TestWithParam<ErrCase> {};

TEST_P(ArraySizeTest, GivesOutOfMemoryOrOverflow) {
    std::string script =
        std::string("On Error Resume Next\n") + GetParam().text + "\nWScript.Echo Err.Number\n";
    EXPECT_EQ(runTranscript(script), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, ArraySizeTest,
    ::testing::Values(
        // the element count wraps in 32 and in 64 bits
        ErrCase{"ReDim a(2147483647)", "7\n"}, ErrCase{"Dim a(2147483647)", "7\n"},
        ErrCase{"ReDim a(65535, 65535, 65535)", "7\n"},
        ErrCase{"ReDim a(4294967, 4294967, 4294967, 4294967, 4294967)", "7\n"},
        ErrCase{"ReDim a(2)\nReDim Preserve a(2147483647)\nWScript.Echo UBound(a)", "2\n7\n"},
        ErrCase{"Class C\nDim f(2147483647)\nEnd Class\nSet o = New C", "7\n"},
        // bounds that are no Long, or below -1
        ErrCase{"ReDim a(3e9)", "6\n"}, ErrCase{"ReDim a(-2)", "9\n"},
        ErrCase{"ReDim a(-1)\nWScript.Echo UBound(a)", "-1\n0\n"}));

TEST(HostileInput, DeeplyNestedPatternIsAnError) {
    std::string deep = std::string(100000, '(') + "a" + std::string(100000, ')');
    EXPECT_EQ(runTranscript("Set re = New RegExp\nre.Pattern = \"" + deep +
                            "\"\nOn Error Resume Next\nx = re.Test(\"a\")\nWScript.Echo "
                            "Err.Number\nre.Pattern = String(150, \"(\") & \"a\" & String(150, "
                            "\")\")\nWScript.Echo re.Test(\"a\")\n"),
              "28\nTrue\n");
}

TEST(HostileInput, BacktrackingSearchEndsAtItsStepBudget) {
    EXPECT_EQ(runTranscript(
                  "Set re = New RegExp\nre.Pattern = \"(a+)+$\"\nOn Error Resume "
                  "Next\nx = re.Test(String(60, \"a\") & \"b\")\nWScript.Echo "
                  "Err.Number\nre.Pattern = \"(ab)+$\"\nWScript.Echo re.Test(Replace(Space(200), "
                  "\" \", \"ab\"))\n"),
              "28\nTrue\n");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr auto kStopBound = std::chrono::seconds(10);
#else
constexpr auto kStopBound = std::chrono::seconds(2);
#endif

TEST(HostileInput, BacktrackingSearchSeesTheStopRequest) {
    Engine engine;
    // a text long enough that the budget alone would take seconds
    auto run = std::async(std::launch::async, [&] {
        return engine.parseScriptText(
            u"Set re = New RegExp\nre.Pattern = \"(a+)+$\"\nOn Error Resume Next\n"
            u"x = re.Test(String(2000000, \"a\") & \"b\")\nDo\nLoop");
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!engine.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto asked = std::chrono::steady_clock::now();
    engine.stop();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(run.get());
    // the stop ends the search itself: the loop after it never runs (a stop is not resumed)
    EXPECT_EQ(engine.lastError().number, kErrInterrupted);
    // Well before the budget would have run out: about 4 s in a plain build
    // and ten times that under the address sanitizer.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, kStopBound);
}

TEST(HostileInput, LongChainsAreReleasedWithoutRecursion) {
    // each object's field holds the next; every terminator still runs, in chain order
    EXPECT_EQ(
        runTranscript(
            "Dim terminated, bad\nClass N\nPublic Nx, Id\nSub Class_Terminate()\nterminated = "
            "terminated + 1\nIf Id <> terminated Then bad = True\nEnd Sub\nEnd "
            "Class\nSet head = New N\nhead.Id = 1\nSet c = head\nFor i = 2 To "
            "300000\nSet n = New N\nn.Id = i\nSet c.Nx = n\nSet c = n\nNext\nSet n "
            "= Nothing\nSet c = Nothing\nSet head = Nothing\nWScript.Echo "
            "terminated, IsEmpty(bad)\n"),
        "300000 True\n");
    EXPECT_EQ(runTranscript("a = Array()\nFor i = 1 To 300000\na = Array(a, i)\nNext\nWScript.Echo "
                            "a(1)\na = 0\nReDim b(0)\nSet b(0) = Nothing\nFor i = 1 To 300000\nb = "
                            "Array(b)\nNext\nErase b\nWScript.Echo \"released\"\n"),
              "300000\nreleased\n");
}

TEST(HostileInput, ByRefStoreOfTheArrayIntoItsOwnElementCopiesIt) {
    // as `a(0) = a` does: the element holds a copy, and nothing holds itself, so
    // the object inside is released (and terminated) once the array goes
    EXPECT_EQ(
        runTranscript("Class T\nSub Class_Terminate()\nWScript.Echo \"terminated\"\nEnd "
                      "Sub\nEnd Class\nSub S(ByRef e, ByRef w)\ne = w\nEnd Sub\nDim a(1)\nSet "
                      "a(1) = New T\nS a(0), a\nWScript.Echo TypeName(a(0)), "
                      "IsEmpty(a(0)(0)), TypeName(a(0)(1))\na(0)(0) = 5\nWScript.Echo "
                      "IsArray(a(0))\nSub Deep(ByRef e)\nx = Array(1, Array(a))\ne = x\nEnd "
                      "Sub\nDeep a(0)\nWScript.Echo a(0)(1)(0)(1) Is a(1)\nSub Inner(ByRef "
                      "e, ByRef w)\ne(0) = w\nEnd Sub\na(0) = Array(0)\nInner a(0), "
                      "a\nWScript.Echo IsArray(a(0)(0))\nErase a\nWScript.Echo \"end\"\n"),
        "Variant() True T\nTrue\nTrue\nTrue\nterminated\nend\n");
}

TEST(HostileInput, TwoElementsOfOneArrayPassedByReference) {
    EXPECT_EQ(
        runTranscript("Sub S(ByRef x, ByRef y)\nx = 1\ny = 2\nEnd Sub\nDim a(3)\nS a(0), "
                      "a(1)\nWScript.Echo a(0), a(1)\nb = a\nS b(2), b(3)\nWScript.Echo a(2), "
                      "a(3), b(2), b(3)\n"),
        "1 2\n  1 2\n");
}

}  // namespace
}  // namespace kestrola::script
