' Arrays: fixed and dynamic, several dimensions, ReDim Preserve on the last
' dimension, Erase, copies by value, Array(), bounds and their errors.
Dim fixed(2), grid(1, 2), dyn()
WScript.Echo UBound(fixed), LBound(fixed), UBound(grid), UBound(grid, 2), IsArray(dyn), IsEmpty(fixed(0))
For i = 0 To 1 : For j = 0 To 2 : grid(i, j) = i & j : Next : Next
WScript.Echo grid(0, 0), grid(1, 2), grid(0, 2)
ReDim dyn(2)
dyn(0) = "a" : dyn(2) = "c"
ReDim Preserve dyn(4)
WScript.Echo UBound(dyn), dyn(0), dyn(2), IsEmpty(dyn(4))
ReDim Preserve dyn(1)
WScript.Echo UBound(dyn), dyn(0)
ReDim dyn(1)
WScript.Echo IsEmpty(dyn(0))
ReDim m(1, 1)
m(1, 1) = "x"
ReDim Preserve m(1, 3)
WScript.Echo UBound(m, 2), m(1, 1)
copy = fixed
copy(0) = "changed"
WScript.Echo IsEmpty(fixed(0)), copy(0)
a = Array(1, "two", 3.5, Array(4, 5))
WScript.Echo UBound(a), a(1), a(3)(1), TypeName(a(3)), VarType(a)
e = Array()
WScript.Echo UBound(e), LBound(e)
Sub Fill(arr)
  arr(0) = "filled"
End Sub
Sub FillCopy(ByVal arr)
  arr(0) = "lost"
End Sub
ReDim r(0)
Fill r
FillCopy r
WScript.Echo r(0)
Function Make(n)
  ReDim t(n)
  For k = 0 To n : t(k) = k * k : Next
  Make = t
End Function
WScript.Echo Join(Make(4), " ")
For Each v In Array(10, 20, 30) : total = total + v : Next
WScript.Echo total
Erase fixed
WScript.Echo UBound(fixed), IsEmpty(fixed(0))
Erase dyn
WScript.Echo IsArray(dyn)
On Error Resume Next
x = fixed(3)
WScript.Echo Err.Number
Err.Clear
x = grid(0)
WScript.Echo Err.Number
Err.Clear
ReDim fixed(5)
WScript.Echo Err.Number
Err.Clear
x = UBound(dyn)
WScript.Echo Err.Number
Err.Clear
x = UBound(grid, 3)
WScript.Echo Err.Number
Err.Clear
ReDim Preserve m(2, 3)
WScript.Echo Err.Number
