' Control flow: If in both forms, Select Case with lists and Is-less ranges
' of values, the loops with their tests at either end, Exit, nesting.
For i = 1 To 4
  If i = 1 Then
    WScript.Echo "one"
  ElseIf i = 2 Or i = 3 Then
    WScript.Echo "two or three"
  Else
    WScript.Echo "other"
  End If
Next
x = 5
If x > 3 Then WScript.Echo "big" Else WScript.Echo "small"
If x > 3 Then y = 1 : z = 2 Else y = 0
WScript.Echo y, z
If x < 3 Then y = 9 : z = 9 Else y = 7 : z = 8
WScript.Echo y, z
For Each v In Array(1, 2.5, 7, Empty)
  Select Case v
    Case 1, 2 : WScript.Echo "small number"
    Case 7, 8 : WScript.Echo "seven or eight"
    Case Else : WScript.Echo "else", TypeName(v)
  End Select
Next
For Each v In Array("b", "B", "x")
  Select Case v
    Case "a", "b" : WScript.Echo "a or b"
    Case Else : WScript.Echo "not a or b:", v
  End Select
Next
For i = 10 To 1 Step -3 : s = s & i & " " : Next
WScript.Echo s, i
For i = 1 To 0 : WScript.Echo "never" : Next
WScript.Echo i
For d = 0 To 1 Step 0.25 : n = n + 1 : Next
WScript.Echo n
k = 0
Do While k < 3 : k = k + 1 : Loop
WScript.Echo k
Do Until k = 0 : k = k - 1 : Loop
WScript.Echo k
Do : k = k + 1 : Loop While k < 5
WScript.Echo k
Do : k = k + 1 : Loop Until True
WScript.Echo k
Do
  k = k + 1
  If k >= 10 Then Exit Do
Loop
WScript.Echo k
While k > 7 : k = k - 1 : Wend
WScript.Echo k
For i = 1 To 3
  For j = 1 To 3
    If j = 2 Then Exit For
    WScript.Echo i, j
  Next
Next
Function FirstOver(arr, limit)
  FirstOver = -1
  For Each item In arr
    If item > limit Then
      FirstOver = item
      Exit Function
    End If
  Next
End Function
WScript.Echo FirstOver(Array(1, 5, 9), 4), FirstOver(Array(1), 4)
Select Case True
  Case x < 0 : WScript.Echo "negative"
  Case x < 10 : WScript.Echo "below ten"
End Select
For i = 1 To 3
  If i = 2 Then i = 10
Next
WScript.Echo i
