' Execute, ExecuteGlobal, Eval and GetRef
x = 5
Execute "x = x * 2"
WScript.Echo x
ExecuteGlobal "Function Triple(v) : Triple = v * 3 : End Function"
WScript.Echo Triple(4), Eval("Triple(x) + 1"), Eval("x > 3")
Sub Local()
  Dim y
  y = 2
  Execute "y = y + 40"
  WScript.Echo y, Eval("y * 2")
End Sub
Local
Function Add(a, b) : Add = a + b : End Function
Set f = GetRef("Add")
WScript.Echo f(2, 3)
code = "Dim z" & vbCrLf & "z = ""made""" & vbCrLf & "WScript.Echo z"
ExecuteGlobal code
WScript.Echo z
