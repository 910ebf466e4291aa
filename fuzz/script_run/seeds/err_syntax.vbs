WScript.Echo "start"
x = 1
If x = 1 Then
  y = (x +
End If
