' Arithmetic, precedence, promotion and comparison rules
WScript.Echo 2 + 3 * 4, (2 + 3) * 4, -2 ^ 2, 2 ^ -1, 10 \ 3, 10 Mod 3, -7 \ 2, -7 Mod 2
WScript.Echo 7 / 2, TypeName(7 / 2), TypeName(6 / 2), 1 + 2 & 3 + 4
WScript.Echo TypeName(32767 + 1), TypeName(1 + 1), TypeName(2147483647 + 1), TypeName(CByte(200) + CByte(100))
WScript.Echo 32767 * 2, 65536 * 65536, TypeName(-(-32768))
WScript.Echo 5 And 3, 5 Or 3, 5 Xor 3, Not 0, Not True, True And False, True Or False
WScript.Echo 0 Eqv 0, True Imp False, False Imp True, TypeName(5 And 3), &HFF And &H0F
WScript.Echo IsNull(Null + 1), IsNull(Null & Null), "a" & Null & "b", IsNull(Null And True), Null And False
WScript.Echo Empty + 1, TypeName(Empty + Empty), "x" & Empty & "y", Empty = 0, Empty = ""
WScript.Echo "abc" < "abd", "B" < "a", 10 < 9, "10" = 10, 3 + "4", "3" + "4", "3" & 4
x = "10"
y = 9
WScript.Echo x > y, x = 10, CInt(x) > y
WScript.Echo True = -1, CInt(True), 1 = 1.0, TypeName(1.5 + 1), TypeName(CSng(1.5) + 1)
WScript.Echo 1 < 2 And 2 < 3, Not 1 = 2, 2 * 3 ^ 2, 10 - 2 - 3, 100 / 10 / 2
WScript.Echo CCur(1.23456), CCur(2) * CCur(3), TypeName(CCur(1) + 1), #2/1/2020# + 1, TypeName(#1/1/2020# - #1/1/2019#)
Set o1 = Nothing
WScript.Echo o1 Is Nothing
