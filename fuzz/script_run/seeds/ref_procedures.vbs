' Procedures: Sub and Function, ByRef by default and ByVal on request, a
' parenthesised argument passed by value, Call, recursion, Exit, results.
Sub AddOne(n)
  n = n + 1
End Sub
Sub AddOneByVal(ByVal n)
  n = n + 1
End Sub
x = 1
AddOne x
WScript.Echo x
AddOneByVal x
WScript.Echo x
AddOne (x)
WScript.Echo x
Call AddOne(x)
WScript.Echo x
Dim arr(1)
arr(0) = 10
AddOne arr(0)
WScript.Echo arr(0)
Function Square(v)
  Square = v * v
End Function
WScript.Echo Square(7), Square(Square(2))
y = Square(3) + 1
WScript.Echo y
Call Square(3)
Square 4
Function Nothing2()
End Function
WScript.Echo IsEmpty(Nothing2())
Function Fib(n)
  If n < 2 Then
    Fib = n
  Else
    Fib = Fib(n - 1) + Fib(n - 2)
  End If
End Function
WScript.Echo Fib(15)
Sub Early(v)
  If v Then Exit Sub
  WScript.Echo "not early"
End Sub
Early True
Early False
Function Swap(a, b)
  Dim t
  t = a : a = b : b = t
  Swap = a & b
End Function
p = "1" : q = "2"
WScript.Echo Swap(p, q), p, q
Sub Two(ByRef a, ByVal b)
  a = a * 10
  b = b * 10
End Sub
m = 2 : n = 3
Two m, n
WScript.Echo m, n
Two (m), n
WScript.Echo m
Function Counter()
  Static2 = Static2 + 1
  Counter = Static2
End Function
WScript.Echo Counter(), Counter()
total = 0
Sub Accumulate(v)
  total = total + v
End Sub
Accumulate 5 : Accumulate 6
WScript.Echo total
Function ReturnsArray()
  ReturnsArray = Array("p", "q")
End Function
WScript.Echo ReturnsArray()(1), UBound(ReturnsArray())
Sub Optional2(a, b)
  WScript.Echo TypeName(a), TypeName(b)
End Sub
Optional2 1, "x"
Const Limit = 3
Function UnderLimit(v)
  UnderLimit = v < Limit
End Function
WScript.Echo UnderLimit(2), UnderLimit(4)
On Error Resume Next
Optional2 1
WScript.Echo Err.Number
Err.Clear
Undefined 1
WScript.Echo Err.Number
Err.Clear
AddOne 5
WScript.Echo Err.Number
