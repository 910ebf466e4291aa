' How values of different subtypes meet: the comparison table of the
' reference (numbers, strings, Empty), the conversions the operators make,
' and what a condition accepts.
n = 5 : t = "5" : u = "10" : w = "abc" : Dim e, e2
WScript.Echo n = t, n < t, n > t, t > n, n < w, u < t, u > t
WScript.Echo n = 5, t = 5, n = "5", t = "5", 5 = t, "5" = n
WScript.Echo e = 0, e = "", e < 1, e > -1, e < "a", e = e2, e = False, e = Null
WScript.Echo IsNull(n = Null), IsNull(Null = Null), IsNull(Null <> Null)
b = True : d = #1/1/2000# : c = CCur(2.5) : s1 = CSng(2.5) : db = 2.5 : by = CByte(5)
WScript.Echo b = -1, b = t, d > 0, c = db, s1 = db, by = n, c < 3
WScript.Echo "abc" < "abd", "abc" < "ABC", "Z" < "a", "" < "a", "a" < "aa", "10" < "9"
WScript.Echo StrComp("abc", "ABC"), StrComp("abc", "ABC", vbTextCompare), StrComp("a", "b"), StrComp("b", "a")
WScript.Echo "5" * "2", TypeName("5" * "2"), "10" / "4", "7" - 2, TypeName("7" - 2), "1.5" + 1
WScript.Echo TypeName(True + 1), True + 1, #1/1/2020# + 0.5, TypeName(#1/1/2020# + 0.5)
WScript.Echo CBool("True"), CBool("false"), CBool("1"), CBool(0.0), CBool(-0.5)
If "True" Then WScript.Echo "text True is true"
If 2 Then WScript.Echo "2 is true"
If Not Empty Then WScript.Echo "Empty is false"
If Null Then WScript.Echo "never" Else WScript.Echo "Null is not true"
On Error Resume Next
' a condition that fails goes on into its first branch
If "abc" Then WScript.Echo "branch after the error"
WScript.Echo Err.Number
Err.Clear
x = w = 5
WScript.Echo Err.Number
Err.Clear
x = Array(1) = 1
WScript.Echo Err.Number
