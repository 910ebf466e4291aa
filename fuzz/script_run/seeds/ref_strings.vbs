' The string functions with the examples of the reference: positions count
' from 1, compare modes, Null passing through, and the errors for bad lengths.
s = "VBSCript"
WScript.Echo Len(s), Left(s, 3), Right(s, 3), Mid(s, 3), Mid(s, 3, 2), Mid(s, 20), Left(s, 0) = ""
WScript.Echo InStr("XXpXXpXXPXXP", "P"), InStr(4, "XXpXXpXXPXXP", "p", 1), InStr(1, "XXpXXpXXPXXP", "W")
WScript.Echo InStr("abc", ""), InStr(5, "abc", "c"), InStr("", "a"), InStrRev("XXpXXpXXPXXP", "P"), InStrRev("XXpXXpXXPXXP", "p", 10, 1)
WScript.Echo Replace("XXpXXPXXp", "p", "Y"), Replace("XXpXXPXXp", "p", "Y", 3, -1, 1), Replace("aaa", "a", "b", 1, 2), Replace("abc", "", "x")
WScript.Echo "[" & LTrim("  x  ") & "]", "[" & RTrim("  x  ") & "]", "[" & Trim("  x  ") & "]"
WScript.Echo UCase("Hello World"), LCase("Hello World"), StrReverse("VBScript"), Space(2) & "|"
WScript.Echo String(5, "*"), String(3, "ABC"), String(2, 65), Len(String(0, "x"))
WScript.Echo Asc("A"), Asc("apple"), AscW("A"), Chr(65), Chr(97), ChrW(8364) = ChrW(&H20AC), Len(Chr(0))
WScript.Echo StrComp("ABCD", "abcd", 1), StrComp("ABCD", "abcd", 0), StrComp("abcd", "ABCD"), IsNull(StrComp(Null, "a"))
a = Split("Look at these words!")
WScript.Echo UBound(a), a(0), a(3), Join(a, "-"), Join(a)
b = Split("a,b,,c", ",")
WScript.Echo UBound(b), "[" & b(2) & "]", UBound(Split("a,b,c", ",", 2)), Split("a,b,c", ",", 2)(1)
WScript.Echo UBound(Split("aXbxc", "x", -1, 1)), UBound(Split("")), UBound(Split("abc", ""))
f = Filter(Array("Monday", "Tuesday", "Wednesday"), "n")
WScript.Echo UBound(f), f(0), f(1), Join(Filter(Array("ab", "cd", "AB"), "ab", False), ","), Join(Filter(Array("ab", "cd", "AB"), "ab", True, 1), ",")
WScript.Echo IsNull(Left(Null, 2)), IsNull(Len(Null)), IsNull(UCase(Null)), IsNull(Mid(Null, 1)), IsNull(InStr(Null, "a"))
WScript.Echo Escape("a b&c"), Unescape("%41%20B"), Escape("x=1")
On Error Resume Next
x = Left("abc", -1)
WScript.Echo Err.Number
Err.Clear
x = Mid("abc", 0)
WScript.Echo Err.Number
Err.Clear
x = Asc("")
WScript.Echo Err.Number
Err.Clear
x = Space(-1)
WScript.Echo Err.Number
Err.Clear
x = String(-1, "a")
WScript.Echo Err.Number
