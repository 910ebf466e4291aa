' Operator precedence and the results of each operator: ^ before negation,
' then * /, \, Mod, + -, &; comparisons after; then Not, And, Or, Xor, Eqv, Imp.
WScript.Echo 2 + 3 * 4 ^ 2, -3 ^ 2, 2 ^ 3 ^ 2, 10 \ 4 * 2, 7 Mod 3 * 2, 17 \ 5 Mod 2
WScript.Echo 1 + 2 & 3 + 4, "a" & 1 + 2, 2 * 3 & 4, 10 - 2 - 3, 64 / 4 / 2
WScript.Echo Not 1 = 2, 1 < 2 And 3 > 4 Or True, True Xor True Or False, False Imp False Eqv False
WScript.Echo 5 And 3, 5 Or 3, 5 Xor 3, Not 5, 12 Eqv 10, 12 Imp 10
WScript.Echo 7 / 2, 7 \ 2, -7 \ 2, -7 Mod 3, 7 Mod -3, 7.6 \ 2, 7.5 Mod 2, 6.5 Mod 4
WScript.Echo 2 ^ 10, 4 ^ 0.5, 2 ^ -2, (-8) ^ 3, 0 ^ 0
WScript.Echo TypeName(1 + 1), TypeName(32767 + 1), TypeName(1 / 1), TypeName(2 ^ 2), TypeName(5 \ 2)
WScript.Echo TypeName(CByte(1) + CByte(1)), TypeName(CByte(200) + CByte(100)), TypeName(CByte(1) + 1)
WScript.Echo TypeName(CLng(1) + 1), TypeName(CSng(1) + 1), TypeName(CSng(1) + CLng(1)), TypeName(CCur(1) + 1)
WScript.Echo 32767 + 1, -32768 - 1, 2147483647 + 1, 46341 * 46341, CInt(200) * CInt(200)
WScript.Echo "3" + 4, "3" + "4", 3 & 4, "3" * "4", TypeName("3" * "4"), "2" ^ "3"
WScript.Echo True + True, TypeName(True + True), True * 3, -True, Not True, Not False
WScript.Echo IsNull(Null + 1), IsNull(Null * 0), IsNull(-Null), "a" & Null, IsNull(Null & Null)
WScript.Echo Null And False, Null Or True, IsNull(Null And True), IsNull(Null Or False), IsNull(Not Null)
WScript.Echo Empty + 5, Empty & "x", Empty * 2, -Empty, TypeName(Empty + Empty), TypeName(Empty & Empty)
WScript.Echo #1/31/2020# + 1, #3/1/2020# - 1, #1/2/2020# - #1/1/2020#, TypeName(#1/1/2020# + 1)
On Error Resume Next
x = "a" + 1
WScript.Echo Err.Number
Err.Clear
x = 1 \ 0
WScript.Echo Err.Number
Err.Clear
x = 5 Mod 0
WScript.Echo Err.Number
Err.Clear
x = 0 / 0
WScript.Echo Err.Number
Err.Clear
x = CInt(32767) + CInt(1)
WScript.Echo Err.Number, x
Err.Clear
x = (-8) ^ 0.5
WScript.Echo Err.Number
Err.Clear
Set o = Nothing
Set p = o
WScript.Echo o Is p, o Is Nothing, Not o Is Nothing
x = 1 Is Nothing
WScript.Echo Err.Number
