' Subs, functions, ByRef and ByVal, Exit, Call and recursion
Function Fact(n)
  If n <= 1 Then
    Fact = 1
    Exit Function
  End If
  Fact = n * Fact(n - 1)
End Function
Sub Twice(ByRef v)
  v = v * 2
End Sub
Sub Keep(ByVal v)
  v = v * 2
End Sub
Sub Swap(a, b)
  Dim t
  t = a : a = b : b = t
End Sub
WScript.Echo Fact(10), Fact(1)
x = 5
Twice x
WScript.Echo x
Keep x
WScript.Echo x
Twice (x)
WScript.Echo x
Call Twice(x)
WScript.Echo x
p = "left" : q = "right"
Swap p, q
WScript.Echo p, q
Dim arr(2)
arr(1) = 7
Twice arr(1)
WScript.Echo arr(1)
Function NoResult()
End Function
WScript.Echo IsEmpty(NoResult()), TypeName(NoResult)
Sub Early(n)
  If n > 0 Then Exit Sub
  WScript.Echo "not early"
End Sub
Early 1
Early 0
Function Counter()
  Static_count = Static_count + 1
  Counter = Static_count
End Function
WScript.Echo Counter(), Counter()
Function MakeArray(n)
  Dim r()
  ReDim r(n)
  For i = 0 To n : r(i) = i * i : Next
  MakeArray = r
End Function
sq = MakeArray(4)
WScript.Echo sq(4), UBound(sq)
total = 0
Sub AddTo(ByRef acc, ByVal amount)
  acc = acc + amount
  amount = 0
End Sub
n = 3
AddTo total, n
AddTo total, n
WScript.Echo total, n
