' Dim, ReDim, Preserve, multi-dimensional arrays and value semantics
Dim a(2), m(1, 2), d()
a(0) = 1 : a(1) = "two" : a(2) = 3.5
WScript.Echo UBound(a), LBound(a), a(1), TypeName(a), VarType(a), IsArray(a), IsArray(d)
For i = 0 To 1
  For j = 0 To 2
    m(i, j) = i * 10 + j
  Next
Next
WScript.Echo m(1, 2), UBound(m, 1), UBound(m, 2)
ReDim d(3)
d(3) = "last"
ReDim Preserve d(5)
WScript.Echo UBound(d), d(3), IsEmpty(d(5))
ReDim d(1)
WScript.Echo IsEmpty(d(1)) , UBound(d)
b = a
b(0) = 99
WScript.Echo a(0), b(0)
c = Array(1, 2, Array(3, 4))
WScript.Echo c(2)(1), UBound(c)
s = ""
For Each v In m
  s = s & v & ","
Next
WScript.Echo s
Erase a
WScript.Echo UBound(a), IsEmpty(a(0))
Const LIMIT = 4
Dim f(4)
WScript.Echo UBound(f), LIMIT * 2
ReDim g(2, 3)
g(2, 3) = "corner"
ReDim Preserve g(2, 5)
WScript.Echo g(2, 3), UBound(g, 2)
parts = Split("a,b,,c", ",")
WScript.Echo UBound(parts), parts(3), Join(parts, "+")
