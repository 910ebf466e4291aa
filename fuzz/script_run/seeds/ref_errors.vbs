' Error handling: On Error Resume Next goes on with the next statement, the
' Err object's properties and methods, Raise with and without its optional
' parts, errors passing out of procedures, and On Error GoTo 0.
On Error Resume Next
x = 1 / 0
WScript.Echo Err.Number, Err.Description, Err.Source
Err.Clear
WScript.Echo Err.Number, "[" & Err.Description & "]", "[" & Err.Source & "]"
Err.Raise 6
WScript.Echo Err.Number, Err.Description
Err.Raise vbObjectError + 513, "MyObject", "Something failed"
WScript.Echo Err.Number = vbObjectError + 513, Err.Source, Err.Description
Err.Raise 1000, , "user text"
WScript.Echo Err.Number, Err.Description
Err.Raise 2000
WScript.Echo Err.Number, Err.Description
Err.Number = 11
WScript.Echo Err.Number, Err.Description
Err.Description = "set by hand"
WScript.Echo Err, Err.Description
Err.Clear
Sub Inner()
  Dim a(1)
  a(5) = 1
  WScript.Echo "not reached"
End Sub
Sub Outer()
  Inner
  WScript.Echo "after Inner in Outer"
End Sub
Outer
WScript.Echo Err.Number, "after Outer"
Err.Clear
Sub Guarded()
  On Error Resume Next
  x = CLng("bad")
  WScript.Echo "inside", Err.Number
End Sub
Guarded
WScript.Echo "outside", Err.Number
Sub Clean()
  On Error Resume Next
  Err.Raise 5
End Sub
Err.Clear
Clean
WScript.Echo "after Clean", Err.Number
Err.Clear
For i = 1 To 3
  y = 10 / (i - 2)
  WScript.Echo i, Err.Number
  Err.Clear
Next
Set o = Nothing
x = o.Prop
WScript.Echo Err.Number
Err.Clear
Function Failing()
  On Error Resume Next
  Failing = 1 / 0
  Exit Function
End Function
Err.Raise 7
x = Failing()
WScript.Echo "Exit Function clears Err:", Err.Number
Err.Clear
On Error GoTo 0
WScript.Echo Err.Number
Err.Raise 9, "tail", "stops the script"
WScript.Echo "never"
