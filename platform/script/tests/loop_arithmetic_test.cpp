// Arithmetic and counting on local variables, which run on a fast path of
// their own: each result (value and subtype) must be what the general
// operators give, at every edge where a subtype widens or a loop ends.
#include <gtest/gtest.h>

#include "platform/script/tests/script_test_support.h"

namespace kestrola::script {
namespace {

using Case = testing::TranscriptCase;

// Each parameter pairs a whole script with the exact transcript it must give, so the fixture needs
// no state of its own. Most of the arithmetic stands inside a Sub, which is what makes the
// variables local; moved to the top level of a script, the same statements would work on globals
// and no longer test the path for locals.
class LoopArithmeticTest : public ::testing::TestWithParam<Case> {};

// The general operators are not run for comparison: their results are written out as literal text
// in the case list. The transcript is compared as one string, so a wrong subtype name, a missing
// line or a different error line fails the case even when every number is right.
TEST_P(LoopArithmeticTest, GivesWhatTheGeneralOperatorsGive) {
    EXPECT_EQ(testing::runTranscript(GetParam().script), GetParam().transcript);
}

// Operands go through variables so that the addition or product works on locals. An Integer result
// past 32767 becomes Long (200 * 200 gives 40000 Long) and a Long result past 2147483647 becomes
// Double; 65536 * 65536 would be 0 if it wrapped in 32 bits. Nothing narrows again: 40000 + -39999
// is 1 but stays Long, while 100 * -100 still fits and stays Integer. The last pair stores into
// its own operand, and the zero keeps the subtype Long.
const char* const kIntegerAndLongWidenOnOverflow =
    "Sub T()\n"
    "  a = 2147483647 : b = 1 : c = a + b\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  a = -2147483647 : b = 2 : c = a - b\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  a = 65536 : b = 65536 : c = a * b\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  a = 2147483647 : b = 2147483647 : c = a * b\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  a = 32767 : b = 1 : c = a + b\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  a = -32767 : b = 2 : c = a - b\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  a = 200 : b = 200 : c = a * b\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  a = 100 : b = -100 : c = a * b\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  a = 32767 : b = -32767 : c = a + b\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  a = 40000 : b = -39999 : c = a + b\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  a = 2147483647 : b = -2147483647 : c = a + b\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  a = a + b : a = a + a\n"
    "  WScript.Echo a, TypeName(a)\n"
    "End Sub\n"
    "T\n";

// `e` is never assigned, so it is Empty and counts as 0 without changing the other side's subtype:
// e + 7 is 7 Integer, and e + e is 0 Integer. True counts as -1, so True + 1 is 0. Storing a sum
// over the Noisy object must release it, hence "released" comes before "5 Integer". The sum in Acc
// turns Long at i = 256 (32896) and Double at i = 65536 (2147516416). An overflowing store must
// leave its target alone: after each of the three errors `c` is still 7.
const char* const kDoubleIntegerLongAndEmptyMixes =
    "Class Noisy\n"
    "  Sub Class_Terminate() : WScript.Echo \"released\" : End Sub\n"
    "End Class\n"
    "Sub Acc(ByRef t, n)\n"
    "  t = t + n\n"
    "End Sub\n"
    "Sub T()\n"
    "  Dim e, c\n"
    "  a = 1.5 : b = 2 : c = a + b\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  a = 3 : b = 2.5 : c = a - b\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  a = 100000 : b = 0.5 : c = a * b\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  a = 0.1 : b = 0.2 : c = a + b\n"
    "  WScript.Echo c = 0.3, c - 0.3, TypeName(c)\n"
    "  c = e + a\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  a = 7 : c = e + a\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  c = e + e\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  a = 40000 : c = a + e\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  s = \"3\" : a = 1 : c = s + a\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  tr = True : c = tr + a\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  n = Null : c = n + a\n"
    "  WScript.Echo IsNull(c)\n"
    "  y = CByte(200) : c = y + y\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  g = CSng(1.5) : c = g + a\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  c = \"text\" : a = 2 : b = 3 : c = a + b\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  Set c = New Noisy\n"
    "  c = a + b\n"
    "  WScript.Echo c, TypeName(c)\n"
    "  total = 0\n"
    "  For i = 1 To 70000 : Acc total, i : Next\n"
    "  WScript.Echo total, TypeName(total)\n"
    "  a = 1E308 : b = 1E308\n"
    "  On Error Resume Next\n"
    "  c = 7 : c = a + b\n"
    "  WScript.Echo Err.Number, c\n"
    "  Err.Clear\n"
    "  c = a * b\n"
    "  WScript.Echo Err.Number, c\n"
    "  Err.Clear\n"
    "  b = -1E308 : c = a - b\n"
    "  WScript.Echo Err.Number, c\n"
    "End Sub\n"
    "T\n";

// After a loop the counter holds the first value past the limit, in the subtype that value needs:
// 2147483640, 2147483645, then 2147483650 as a Double. Start and step decide the subtype but the
// limit does not, so 1 To 10.5 ends at 11 Integer. A body may change the counter: with i set to 7
// on the second turn, n is 1 + 2 + 8 + 9 + 10 = 30. A loop that never runs still stores its start
// value, as 5 To 1 shows; Step True counts as -1, so 1 To 3 is such a loop too.
const char* const kForLoopsWithNegativeAndFractionalSteps =
    "Sub T()\n"
    "  For i = 1 To 3 : WScript.Echo i, TypeName(i) : Next\n"
    "  n = 0 : For i = 10 To 1 Step -3 : n = n + i : Next\n"
    "  WScript.Echo n, i, TypeName(i)\n"
    "  n = 0 : For x = 0 To 1 Step 0.25 : n = n + x : Next\n"
    "  WScript.Echo n, x, TypeName(x)\n"
    "  n = 0 : For x = 1 To 0 Step -0.5 : n = n + x : Next\n"
    "  WScript.Echo n, x, TypeName(x)\n"
    "  n = 0 : For x = 1.5 To 4 : n = n + x : Next\n"
    "  WScript.Echo n, x, TypeName(x)\n"
    "  For i = 1 To 10.5 : Next\n"
    "  WScript.Echo i, TypeName(i)\n"
    "  For i = 32760 To 32770 Step 5 : Next\n"
    "  WScript.Echo i, TypeName(i)\n"
    "  For i = -32760 To -32770 Step -5 : Next\n"
    "  WScript.Echo i, TypeName(i)\n"
    "  For i = 2147483640 To 2147483647 Step 5 : Next\n"
    "  WScript.Echo i, TypeName(i)\n"
    "  For i = 5 To 1 : Next\n"
    "  WScript.Echo i, TypeName(i)\n"
    "  n = 0 : For i = 1 To 10 : n = n + i : If i = 2 Then i = 7\n"
    "  Next\n"
    "  WScript.Echo n, i\n"
    "  For i = 1 To 3 : i = i & \"\" : Next\n"
    "  WScript.Echo i, TypeName(i)\n"
    "  n = 0 : For i = 1 To 100000 : n = n + i : Next\n"
    "  WScript.Echo n, TypeName(n), i, TypeName(i)\n"
    "  d = 0 : For i = 1 To 100000 : d = d - i : Next\n"
    "  WScript.Echo d, TypeName(d)\n"
    "  p = 1 : For i = 1 To 20 : p = p * i : Next\n"
    "  WScript.Echo p, TypeName(p)\n"
    "  n = 0 : k = 3 : For i = 1 To 5 : n = n + k : k = k + i : Next\n"
    "  WScript.Echo n, k\n"
    "  Dim e : n = 0 : For i = e To 2 : n = n + i : Next\n"
    "  WScript.Echo n, i, TypeName(i)\n"
    "  n = 0 : For i = 1 To 3 Step True : n = n + 1 : If n > 5 Then Exit For\n"
    "  Next\n"
    "  WScript.Echo n, i\n"
    "End Sub\n"
    "T\n"
    "n = 0 : For i = 1 To 100000 : n = n + i : Next\n"
    "WScript.Echo n, TypeName(n), i\n";

const char* const kOverflowInALoopBodyNamesItsLine =
    "Sub T()\n"
    "  a = 1E300\n"
    "  For i = 1 To 5\n"
    "    a = a * a\n"
    "  Next\n"
    "End Sub\n"
    "WScript.Echo \"start\"\n"
    "T\n";

// The same on the tenth turn, when the loop runs on its own.
const char* const kOverflowOnALaterTurnNamesItsLine =
    "Sub T()\n"
    "  a = 2\n"
    "  For i = 1 To 100\n"
    "    a = a * a\n"
    "  Next\n"
    "End Sub\n"
    "WScript.Echo \"start\"\n"
    "T\n";

const char* const kOverflowOfADoubleCounterNamesTheForLine =
    "Sub T()\n"
    "  a = 1E308\n"
    "  For x = 1E308 To 1.7E308 Step 1E308\n"
    "  Next\n"
    "End Sub\n"
    "WScript.Echo \"start\"\n"
    "T\n";

// The counter or sum lives in the caller's variable or array element, so the final value and
// subtype must be visible there. Count overwrites whatever was stored: x starts as 1.5, yet ends
// as 5 Integer after 1, 3, 5. The Long in a(1) restarts at 1 and ends at 100001. In Twice one
// reference is both operands and the target; 20000 doubled becomes 40000 Long.
const char* const kCountersAndSumsThroughByRefParameters =
    "Sub Count(ByRef k, n)\n"
    "  For k = 1 To n Step 2 : Next\n"
    "End Sub\n"
    "Sub Twice(ByRef k)\n"
    "  k = k + k\n"
    "End Sub\n"
    "Sub T()\n"
    "  Count j, 7\n"
    "  WScript.Echo j, TypeName(j)\n"
    "  x = 1.5 : Count x, 4\n"
    "  WScript.Echo x, TypeName(x)\n"
    "  Dim a(1)\n"
    "  a(1) = 40000 : Count a(1), 100000\n"
    "  WScript.Echo a(1), TypeName(a(1))\n"
    "  y = 1.25 : Twice y : z = 20000 : Twice z\n"
    "  WScript.Echo y, TypeName(y), z, TypeName(z)\n"
    "End Sub\n"
    "T\n";

// Loops whose body is one arithmetic statement run turn after turn on their
// own: a body that changes the counter, leaves the fast path and comes back,
// adds through a ByRef parameter, or overflows under On Error Resume Next
// must give what the statement and the Next give one at a time: so must a
// body that makes the counter a Double, a counter that widens, a downward
// product, a ByRef counter and a subtraction.
const char* const kOneStatementLoops =
    "Sub AddTo(ByRef acc, n)\n"
    "  For k = 1 To n : acc = acc + k : Next\n"
    "End Sub\n"
    "Sub SumTo(ByRef k, ByRef s)\n"
    "  For k = 1 To 50 : s = s + k : Next\n"
    "End Sub\n"
    "Sub T()\n"
    "  For i = 1 To 20 : i = i + 2 : Next\n"
    "  WScript.Echo i, TypeName(i)\n"
    "  s = \"5\" : For i = 1 To 4 : s = s + i : Next\n"
    "  WScript.Echo s, TypeName(s)\n"
    "  s = 1 : For i = 1 To 6 : s = s & i : Next\n"
    "  WScript.Echo s, TypeName(s)\n"
    "  tot = 0 : AddTo tot, 70000\n"
    "  WScript.Echo tot, TypeName(tot)\n"
    "  d = 0 : For i = 100 To 1 Step -7 : d = d - i : Next\n"
    "  WScript.Echo d, TypeName(d), i\n"
    "  p = 1 : For x = 1 To 3 Step 0.5 : p = p * x : Next\n"
    "  WScript.Echo p, TypeName(p), x\n"
    "  On Error Resume Next\n"
    "  a = 1E300\n"
    "  For i = 1 To 4 : a = a * a : Next\n"
    "  WScript.Echo Err.Number, i, a\n"
    "  On Error GoTo 0\n"
    "  For i = 1 To 9 : i = i + 0.5 : Next\n"
    "  WScript.Echo i, TypeName(i)\n"
    "  n = 0 : For i = 32760 To 32790 Step 3 : n = n + i : Next\n"
    "  WScript.Echo n, TypeName(n), i, TypeName(i)\n"
    "  p = 1 : For i = 9 To 1 Step -2 : p = p * i : Next\n"
    "  WScript.Echo p, TypeName(p), i, TypeName(i)\n"
    "  tot = 0 : SumTo j, tot\n"
    "  WScript.Echo j, TypeName(j), tot, TypeName(tot)\n"
    "  m = 5 : For i = 1 To 3 : m = i - m : Next\n"
    "  WScript.Echo m, TypeName(m), i\n"
    "End Sub\n"
    "T\n"
    "g = 0 : For i = 1 To 40000 : g = g + i : Next\n"
    "WScript.Echo g, TypeName(g), i, TypeName(i)\n";

// Each WScript.Echo gives one line with its arguments parted by a space, so the order here follows
// the script. Some results of the one-statement loops, traced: i = i + 2 makes the counter go 1,
// 4, 7 up to 19, then 22. Under On Error Resume Next all four products fail, so `a` keeps 1E+300
// while i still reaches 5. m = i - m goes 5, -4, 6, -3. Adding 0.5 to the counter turns it into a
// Double for good, so it ends as 10 Double.
INSTANTIATE_TEST_SUITE_P(
    Locals, LoopArithmeticTest,
    ::testing::Values(
        Case{"IntegerAndLongWidenOnOverflow", kIntegerAndLongWidenOnOverflow,
             "2147483648 Double\n"
             "-2147483649 Double\n"
             "4294967296 Double\n"
             "4.61168601413242E+18 Double\n"
             "32768 Long\n"
             "-32769 Long\n"
             "40000 Long\n"
             "-10000 Integer\n"
             "0 Integer\n"
             "1 Long\n"
             "0 Long\n"
             "0 Long\n"},
        Case{"DoubleIntegerLongAndEmptyMixes", kDoubleIntegerLongAndEmptyMixes,
             "3.5 Double\n"
             "0.5 Double\n"
             "50000 Double\n"
             "False 5.55111512312578E-17 Double\n"
             "0.1 Double\n"
             "7 Integer\n"
             "0 Integer\n"
             "40000 Long\n"
             "4 Double\n"
             "0 Integer\n"
             "True\n"
             "400 Integer\n"
             "2.5 Single\n"
             "5 Integer\n"
             "released\n"
             "5 Integer\n"
             "2450035000 Double\n"
             "6 7\n"
             "6 7\n"
             "6 7\n"},
        Case{"ForLoopsWithNegativeAndFractionalSteps", kForLoopsWithNegativeAndFractionalSteps,
             "1 Integer\n"
             "2 Integer\n"
             "3 Integer\n"
             "22 -2 Integer\n"
             "2.5 1.25 Double\n"
             "1.5 -0.5 Double\n"
             "7.5 4.5 Double\n"
             "11 Integer\n"
             "32775 Long\n"
             "-32775 Long\n"
             "2147483650 Double\n"
             "5 Integer\n"
             "30 11\n"
             "4 Double\n"
             "5000050000 Double 100001 Long\n"
             "-5000050000 Double\n"
             "2.43290200817664E+18 Double\n"
             "35 18\n"
             "3 3 Integer\n"
             "0 1\n"
             "5000050000 Double 100001\n"},
        Case{"OverflowInALoopBodyNamesItsLine", kOverflowInALoopBodyNamesItsLine,
             "start\n"
             "error 6 line 4: Overflow\n"},
        Case{"OverflowOnALaterTurnNamesItsLine", kOverflowOnALaterTurnNamesItsLine,
             "start\n"
             "error 6 line 4: Overflow\n"},
        Case{"OverflowOfADoubleCounterNamesTheForLine", kOverflowOfADoubleCounterNamesTheForLine,
             "start\n"
             "error 6 line 3: Overflow\n"},
        Case{"CountersAndSumsThroughByRefParameters", kCountersAndSumsThroughByRefParameters,
             "9 Integer\n"
             "5 Integer\n"
             "100001 Long\n"
             "2.5 Double 40000 Long\n"},
        Case{"OneStatementLoops", kOneStatementLoops,
             "22 Integer\n"
             "15 Double\n"
             "1123456 String\n"
             "2450035000 Double\n"
             "-765 Integer -5\n"
             "22.5 Double 3.5\n"
             "6 5 1E+300\n"
             "10 Double\n"
             "360525 Long 32793 Long\n"
             "945 Integer -1 Integer\n"
             "51 Integer 1275 Integer\n"
             "-3 Integer 4\n"
             "800020000 Long 40001 Long\n"}),
    testing::transcriptCaseName);

}  // namespace
}  // namespace kestrola::script
