' Functions returning objects, arrays of objects, Case lists with colons, ElseIf with its statement on the same line
Class A
  Public v
  Private Sub Class_Initialize : v = 1 : End Sub
End Class
Function Make()
  Set Make = New A
End Function
WScript.Echo Make().v, Make.v
Dim list(2)
For k = 0 To 2 : Set list(k) = New A : list(k).v = k * 10 : Next
For Each item In list : WScript.Echo item.v : Next
x = 3
Select Case x
Case 1: WScript.Echo "one"
Case 2, 3: WScript.Echo "two or three"
End Select
WScript.Echo IIf_missing
If x = 3 Then
  WScript.Echo "three"
ElseIf x = 4 Then WScript.Echo "four"
End If
Dim m(1, 1)
m(0, 1) = "x"
WScript.Echo m(0, 1), LBound(m, 2)
s = "abc" : s = s & "def" : s = s & 1
WScript.Echo s, Len(s)
WScript.Echo FormatDateTime(#2/3/2021 13:04:05#, vbLongDate), FormatDateTime(#2/3/2021 13:04:05#, vbShortTime)
