' The RegExp object: Pattern, IgnoreCase, Global and Multiline; Test,
' Execute with its Matches, Match and SubMatches, and Replace with $ forms.
Set re = New RegExp
re.Pattern = "is."
WScript.Echo re.Test("IS1 is2 IS3 is4"), re.Execute("IS1 is2 IS3 is4").Count, re.Execute("IS1 is2 IS3 is4")(0).Value
re.IgnoreCase = True
re.Global = True
Set ms = re.Execute("IS1 is2 IS3 is4")
WScript.Echo ms.Count, TypeName(ms), TypeName(ms(0))
For Each m In ms
  WScript.Echo m.FirstIndex, m.Length, m.Value, m
Next
re.Pattern = "(\w+)@(\w+)\.(com|org)"
Set ms = re.Execute("mail ann@example.com or bob@test.org")
For Each m In ms
  WScript.Echo m.Value, m.SubMatches.Count, m.SubMatches(0), m.SubMatches(1), m.SubMatches(2)
Next
WScript.Echo re.Replace("ann@example.com", "$2 at $1 ($3)"), re.Replace("x", "y")
re.Pattern = "\s+"
WScript.Echo re.Replace("a   b  c", " "), "[" & re.Replace("  ", "") & "]"
re.Global = False
WScript.Echo re.Replace("a   b  c", "_")
re.Pattern = "^\d+$"
re.Global = True
re.Multiline = False
WScript.Echo re.Test("12" & vbLf & "34"), re.Execute("12" & vbLf & "34").Count
re.Multiline = True
WScript.Echo re.Test("12" & vbLf & "34"), re.Execute("12" & vbLf & "34").Count
re.Pattern = "a(b)?c"
Set m = re.Execute("ac")(0)
WScript.Echo m.Value, IsEmpty(m.SubMatches(0))
re.Pattern = "(\d{3})-(\d{4})"
WScript.Echo re.Replace("call 555-1234 now", "[$&] $2-$1 $$ $`|$'")
re.Pattern = "[aeiou]"
WScript.Echo re.Replace("education", "*"), re.Execute("rhythm").Count
re.Pattern = "\bcat\b"
WScript.Echo re.Test("concatenate"), re.Test("the cat sat")
re.Pattern = "colou?r"
WScript.Echo re.Test("color"), re.Test("colour"), re.Test("colouur")
re.Pattern = "(a+?)(a*)"
Set m = re.Execute("aaa")(0)
WScript.Echo m.SubMatches(0), m.SubMatches(1)
re.Pattern = "x*"
WScript.Echo re.Execute("abc").Count, re.Replace("abc", "-")
On Error Resume Next
re.Pattern = "(unclosed"
x = re.Test("a")
WScript.Echo Err.Number
Err.Clear
re.Pattern = "a{2,1}"
x = re.Test("a")
WScript.Echo Err.Number
