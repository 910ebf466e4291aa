// Forms of the language that scripts in use rely on, each with the transcript
// the language's rules give.
#include <gtest/gtest.h>

#include "platform/script/tests/script_test_support.h"

namespace kestrola::script {
namespace {

using Case = testing::TranscriptCase;

// Runs small scripts and compares all they print with a transcript written out by hand. A case
// joins a test name, a script and its expected text, and the one test body is run for each case in
// the list at the end. Longer scripts are put together beforehand, some with shared classes in
// front, and handed to their case as C strings. A script that stops with an error is expected to
// give a line with the error's number, line and text, so failures are tested in the same way as
// output.
class ConformanceTest : public ::testing::TestWithParam<Case> {};

TEST_P(ConformanceTest, PrintsWhatTheLanguageGives) {
    // One comparison of the complete text, so a missing line, an extra one or a changed order
    // fails the case just as a wrong value does.
    EXPECT_EQ(testing::runTranscript(GetParam().script), GetParam().transcript);
}

// Label's default member takes no argument, so the bare object can stand for its text. Doubler's
// needs one, so d(4) has to call it with 4 and can't be read as an array index.
const char* const kDefaultMemberClass =
    "Class Label\n"
    "  Public Text\n"
    "  Public Default Property Get Value()\n"
    "    Value = Text\n"
    "  End Property\n"
    "End Class\n"
    "Class Doubler\n"
    "  Public Default Function Twice(x)\n"
    "    Twice = 2 * x\n"
    "  End Function\n"
    "End Class\n";

std::string withClasses(const char* body) {
    return std::string(kDefaultMemberClass) + body;
}

// Assigning without Set stores the default member's value: v becomes a String while l remains a
// Label. Once Text is the number 20, the same member takes part in arithmetic, giving 21, 40 and
// -20. The parentheses in (New Doubler)(5) and (d)(6) check that a call works on an expression's
// result as well as on a name, giving 10 and 12.
const std::string kDefaultMembers = withClasses(
    "Set l = New Label\n"
    "l.Text = \"dv\"\n"
    "WScript.Echo l, \"a\" & l, l & \"b\", \"x\" & l & \"y\", l = \"dv\", Len(l), UCase(l)\n"
    "s = \"<\"\n"
    "s = s & l\n"
    "v = l\n"
    "WScript.Echo s, TypeName(v), TypeName(l)\n"
    "l.Text = 20\n"
    "WScript.Echo l + 1, l * 2, l > 5, -l\n"
    "Set d = New Doubler\n"
    "WScript.Echo d(4), (New Doubler)(5), (d)(6)\n"
    "x = (New Doubler)(21)\n"
    "WScript.Echo x\n");

// N numbers the objects, so the transcript tells which one ended and when. Erase ends 3 and then
// 4, in index order. Assigning 0 to b drops the whole array and with it object 5. Object 6 ends as
// P returns and its local goes away. Object 7 is still held by a global when "end" is printed, so
// its line comes last.
const std::string kLifetime =
    "Class T\n"
    "  Public N\n"
    "  Sub Class_Initialize() : WScript.Echo \"init\" : End Sub\n"
    "  Sub Class_Terminate() : WScript.Echo \"term\", N : End Sub\n"
    "End Class\n"
    "Set a = New T : a.N = 1\n"
    "Set a = New T : a.N = 2\n"
    "WScript.Echo \"reassigned\"\n"
    "Set a = Nothing\n"
    "WScript.Echo \"nothing\"\n"
    "Dim arr(1)\n"
    "Set arr(0) = New T : arr(0).N = 3\n"
    "Set arr(1) = New T : arr(1).N = 4\n"
    "Erase arr\n"
    "WScript.Echo \"erased\"\n"
    "ReDim b(0)\n"
    "Set b(0) = New T : b(0).N = 5\n"
    "b = 0\n"
    "WScript.Echo \"replaced\"\n"
    "Sub P()\n"
    "  Dim l\n"
    "  Set l = New T : l.N = 6\n"
    "End Sub\n"
    "P\n"
    "Set g = New T : g.N = 7\n"
    "WScript.Echo \"end\"\n";

// Texts grown in place must give what the chain of & gives: the old value
// where a piece names the target again, Null rules, a default property that
// changes the target on the way, and a target left alone by a failing piece.
const std::string kAppendChains = withClasses(
    "Dim g\n"
    "Class Meddler\n"
    "  Public Default Property Get V()\n"
    "    g = \"changed\"\n"
    "    V = \"m\"\n"
    "  End Property\n"
    "End Class\n"
    "s = \"a\"\n"
    "For i = 1 To 3 : s = s & \"-\" & i : Next\n"
    "s = s & \"|\" & s\n"
    "WScript.Echo s\n"
    "n = Null\n"
    "n = n & Null & Null\n"
    "WScript.Echo IsNull(n)\n"
    "n = n & Null & \"x\" & 1.5 & True & Empty & #1/2/2003#\n"
    "WScript.Echo n\n"
    "t = 5\n"
    "t = t & 6 & 7\n"
    "WScript.Echo t, TypeName(t)\n"
    "g = \"g\"\n"
    "Set m = New Meddler\n"
    "g = g & \"+\" & m\n"
    "WScript.Echo g\n"
    "Set l = New Label\n"
    "l.Text = \"L\"\n"
    "Set o = l\n"
    "o = o & \"!\"\n"
    "WScript.Echo o, TypeName(o)\n"
    "On Error Resume Next\n"
    "k = \"keep\"\n"
    "k = k & \"1\" & Array(1) & \"2\"\n"
    "WScript.Echo Err.Number, k\n"
    "Sub Grow(ByRef v)\n"
    "  v = v & \"<\" & \">\"\n"
    "End Sub\n"
    "w = \"w\"\n"
    "Grow w\n"
    "c = w\n"
    "w = w & \"*\" & \"*\"\n"
    "WScript.Echo w, c\n");

// Some transcripts prove a point by what they leave out or repeat. The redefinition cases lack
// "ran", so the names are checked before the first statement runs. In AppendChains the piece
// Array(1) fails with 13 and k is still "keep", without the "1" joined before it.
// ExecuteInsideAProcedure calls P twice and gets 5 and 10 both times, with made and other Empty
// outside, so names created by Execute belong to that one call. In DivisionOfASingle a Single
// divided by an Integer stays a Single, but by a Long it becomes a Double.
INSTANTIATE_TEST_SUITE_P(
    Language, ConformanceTest,
    ::testing::Values(
        Case{"NumbersStartingWithAPoint",
             "WScript.Echo .5, -.25, 1 + .5, 2*.5\nx = Array(.5, .75)\nWScript.Echo x(1)\n",
             "0.5 -0.25 1.5 1\n0.75\n"},
        Case{"DefaultMembersUsedImplicitly", kDefaultMembers.c_str(),
             "dv adv dvb xdvy True 2 DV\n<dv String Label\n21 40 True -20\n8 10 12\n42\n"},
        // the new object starts before the old one ends; globals end with the script
        Case{"ClassTerminateOrder", kLifetime.c_str(),
             "init\ninit\nterm 1\nreassigned\nterm 2\nnothing\ninit\ninit\nterm 3\nterm "
             "4\nerased\ninit\nterm 5\nreplaced\ninit\nterm 6\ninit\nend\nterm 7\n"},
        Case{"NameDeclaredTwiceStopsBeforeRunning",
             "WScript.Echo \"ran\"\nDim x, y\nConst z = 1\nDim y\n",
             "error 1041 line 4: Name redefined\n"},
        Case{"ConstAndDimOfOneName", "WScript.Echo \"ran\"\nConst z = 1\nDim z\n",
             "error 1041 line 3: Name redefined\n"},
        Case{"DimOfAParameter", "Sub S(a)\n  Dim a\nEnd Sub\nWScript.Echo \"ran\"\n",
             "error 1041 line 2: Name redefined\n"},
        Case{"ErrSourceOfARunTimeError",
             "On Error Resume Next\nx = 1 / 0\nWScript.Echo Err.Number, Err.Source\nErr.Raise "
             "5\nWScript.Echo Err.Source\nErr.Raise 6, \"Mine\"\nWScript.Echo Err.Source\n",
             "11 Script runtime error\nScript runtime error\nMine\n"},
        Case{"NumberTexts",
             "WScript.Echo CSng(3.14159265), CSng(1) / 4, CSng(123456789), CSng(0.1) + "
             "CSng(0.2), CSng(1/12)\nWScript.Echo 1/12, 1/3, 1/30, 0.05, 0.0001, 0.00001, "
             "0.00012345, 1/3000, 1E+15, 123456789012345\n",
             "3.141593 0.25 1.234568E+08 0.3 8.333334E-02\n8.33333333333333E-02 "
             "0.333333333333333 3.33333333333333E-02 0.05 0.0001 1E-05 0.00012345 "
             "3.33333333333333E-04 1E+15 123456789012345\n"},
        Case{"DivisionOfASingle",
             "WScript.Echo CSng(1) / 3, TypeName(CSng(1) / 3), TypeName(3 / CSng(2)), "
             "TypeName(CSng(1) / CLng(3)), TypeName(CSng(1) / 3.0), TypeName(1 / 2)\n",
             "0.3333333 Single Single Double Double Double\n"},
        // numbers against strings in variables: the number is less; Empty is 0 or ""
        Case{"ComparisonsOfVariables",
             "n = 5 : t = \"5\" : u = \"10\" : Dim e\nWScript.Echo n = t, n < t, t < u, n < u, "
             "n = 5, t = 5, n = \"5\"\nWScript.Echo e = 0, e = \"\", e < n, e < t, e = e, True < "
             "t\nSelect Case t\nCase n : WScript.Echo \"as number\"\nCase \"5\" : WScript.Echo "
             "\"as text\"\nEnd Select\n",
             "False True False True True True True\nTrue True True True True True\nas text\n"},
        Case{"ContinuationRightAfterAnOperator",
             "x = 1 +_\n2\nWScript.Echo x,_\n\"b\"\ny = \"a\" &_\n  \"c\"\nWScript.Echo y\n",
             "3 b\nac\n"},
        Case{"OneLineIfClosedByEndIf",
             "x = 1\nIf x = 1 Then WScript.Echo \"one\" End If\nIf x = 2 Then WScript.Echo "
             "\"two\" Else WScript.Echo \"not two\" End If\nIf x = 1 Then y = 5 End If\n"
             "WScript.Echo y\n",
             "one\nnot two\n5\n"},
        Case{"StatementOnAHeaderOrCaseLine",
             "Function F(a) F = a * 2\nEnd Function\nSub S(a) WScript.Echo a\nEnd Sub\nS F(2)\n"
             "For i = 1 To 3\nSelect Case i\nCase 1 WScript.Echo \"one\"\nCase 2, 3 WScript.Echo "
             "\"more\", i\nCase Else WScript.Echo \"else\"\nEnd Select\nNext\n",
             "4\none\nmore 2\nmore 3\n"},
        Case{"AppendChains", kAppendChains.c_str(),
             "a-1-2-3|a-1-2-3\nTrue\nx1.5True1/2/2003\n567 String\ng+m\nL! String\n13 "
             "keep\nw<>** w<>\n"},
        Case{"ExecuteInsideAProcedure",
             "Sub P()\n  Execute \"made = 5 : Dim other : other = \"\"o\"\"\"\n  WScript.Echo "
             "made, other, Eval(\"made + 1\")\n  Execute \"made = made * 2\"\n  WScript.Echo "
             "made\nEnd Sub\nP\nWScript.Echo IsEmpty(made), IsEmpty(other)\nP\n",
             "5 o 6\n10\nTrue True\n5 o 6\n10\n"}),
    testing::transcriptCaseName);

}  // namespace
}  // namespace kestrola::script
