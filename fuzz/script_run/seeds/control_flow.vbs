' If, Select Case, For, For Each, Do, While and Exit
For i = 1 To 3
  If i = 1 Then
    s = "one"
  ElseIf i = 2 Then
    s = "two"
  Else
    s = "many"
  End If
  WScript.Echo i, s
Next
If 1 > 2 Then WScript.Echo "no" Else WScript.Echo "single-line else"
If True Then a = 1 : b = 2
WScript.Echo a, b
For Each v In Array("x", 2.5, True)
  Select Case v
    Case "x", "y"
      WScript.Echo "letter"
    Case 2.5
      WScript.Echo "number"
    Case Else
      WScript.Echo "other", v
  End Select
Next
s = ""
For i = 10 To 1 Step -3
  s = s & i & " "
Next
WScript.Echo s, i
s = ""
For i = 1 To 0
  s = "ran"
Next
WScript.Echo "[" & s & "]", i
n = 0
Do While n < 5
  n = n + 1
Loop
WScript.Echo n
Do
  n = n - 1
Loop Until n <= 2
WScript.Echo n
Do Until n = 10
  n = n + 4
  If n > 8 Then Exit Do
Loop
WScript.Echo n
k = 0
While k < 3
  k = k + 1
Wend
WScript.Echo k
For i = 1 To 100
  If i = 4 Then Exit For
Next
WScript.Echo i
Do
  m = m + 1
  If m = 3 Then Exit Do
Loop While True
WScript.Echo m
For x = 0.5 To 2 Step 0.5
  t = t & x & ";"
Next
WScript.Echo t
With New RegExp
  .Pattern = "b+"
  WScript.Echo .Test("abbbc"), .Pattern
End With
