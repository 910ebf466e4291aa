' On Error Resume Next, the Err object, Raise and propagation
On Error Resume Next
x = 1 / 0
WScript.Echo Err.Number, Err.Description
Err.Clear
WScript.Echo Err.Number, Err.Description = ""
Err.Raise 1000, "mine", "custom text"
WScript.Echo Err.Number, Err.Source, Err.Description
Err.Raise 9
WScript.Echo Err.Number, Err.Description
Sub Fails()
  Dim a(1)
  a(5) = 1
  WScript.Echo "not reached"
End Sub
Err.Clear
Fails
WScript.Echo "after Fails", Err.Number
Err.Clear
If 1 / 0 = 1 Then
  WScript.Echo "into the branch"
End If
WScript.Echo Err.Number
Set o = Nothing
o.Method
WScript.Echo Err.Number
n = CLng("abc")
WScript.Echo Err.Number, Err.Description
Err.Raise vbObjectError + 1, "src", "object error"
WScript.Echo Err.Number = vbObjectError + 1, Err.Description
On Error GoTo 0
WScript.Echo Err.Number
Function Safe(v)
  On Error Resume Next
  Safe = 10 / v
  If Err.Number <> 0 Then Safe = "failed " & Err.Number
End Function
WScript.Echo Safe(2), Safe(0)
