WScript.Echo "start"
Dim a(2)
For i = 0 To 5
  a(i) = i
Next
