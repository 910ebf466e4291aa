' The RegExp object with Matches and SubMatches
Set re = New RegExp
re.Pattern = "(\w+)@(\w+)\.com"
re.Global = True
re.IgnoreCase = True
Set ms = re.Execute("ann@example.com, BOB@test.com")
WScript.Echo ms.Count, TypeName(ms)
For Each m In ms
  WScript.Echo m.Value, m.FirstIndex, m.Length, m.SubMatches(0), m.SubMatches(1), m.SubMatches.Count
Next
WScript.Echo ms(1).Value, re.Test("none here")
WScript.Echo re.Replace("ann@example.com", "$2:$1")
re.Pattern = "("
On Error Resume Next
re.Test "x"
WScript.Echo Err.Number
