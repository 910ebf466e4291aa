' Execute, ExecuteGlobal, Eval and GetRef: code from text runs in the scope
' it is called from (Execute) or the global one (ExecuteGlobal); Eval
' returns a value and reads "=" as a comparison; GetRef makes a procedure a value.
x = 10
Execute "x = x + 5"
WScript.Echo x, Eval("x * 2"), Eval("x = 15"), TypeName(Eval("1 & 2"))
Execute "y = 1 : z = 2"
WScript.Echo y + z
ExecuteGlobal "Function Cube(v) : Cube = v * v * v : End Function"
WScript.Echo Cube(3), Eval("Cube(2) + 1")
Sub Scoped()
  Dim local
  local = 1
  Execute "local = local + 41"
  WScript.Echo local, Eval("local / 2")
  Execute "made = ""here"""
  WScript.Echo made
  ExecuteGlobal "madeGlobal = ""global"""
End Sub
Scoped
WScript.Echo IsEmpty(made), madeGlobal
Function Shout(s)
  Shout = UCase(s) & "!"
End Function
Set f = GetRef("Shout")
WScript.Echo f("hey"), TypeName(f) <> "", IsObject(f)
Sub Report(v)
  WScript.Echo "report", v
End Sub
Set handler = GetRef("Report")
handler "called"
Call handler("again")
Execute "Class Dyn : Public V : End Class"
Set dyn = New Dyn
dyn.V = 3
WScript.Echo dyn.V
On Error Resume Next
Execute "x = (1 +"
WScript.Echo Err.Number
Err.Clear
x = Eval("1 / 0")
WScript.Echo Err.Number
Err.Clear
Set g = GetRef("NoSuchProcedure")
WScript.Echo Err.Number
