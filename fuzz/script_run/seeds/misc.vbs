' Arrays of objects, Select Case True, Mod by zero, array copies and ByRef arrays
Dim objs(1)
Set objs(0) = New RegExp
objs(0).Pattern = "a"
WScript.Echo objs(0).Pattern
x = 7
Select Case True
  Case x > 10 : WScript.Echo "big"
  Case x > 5 : WScript.Echo "medium"
End Select
Set o = Nothing
WScript.Echo Not o Is Nothing
On Error Resume Next
y = 5 Mod 0
WScript.Echo Err.Number
Err.Clear
Class K
  Sub Boom() : Err.Raise 77 : End Sub
End Class
Set k1 = New K
k1.Boom
WScript.Echo Err.Number, Err.Description
On Error GoTo 0
s = "it's"   ' comment with "quotes"
WScript.Echo s
For i = 3 To 1 Step -1 : t = t & i : Next : WScript.Echo t
WScript.Echo Int(-0.5), -7 \ 2, 7 Mod -3, CLng(-2.5), CLng(-3.5)
WScript.Echo 1 = 1 = True, "abc" = "ABC", StrComp("abc", "ABC", vbTextCompare)
WScript.Echo TypeName(Array()), UBound(Array()), IsArray(Split(""))
a = Array(1, 2)
b = a
b(0) = 5
WScript.Echo a(0), b(0)
Sub ModArr(arr)
  arr(0) = 100
End Sub
ModArr a
WScript.Echo a(0)
