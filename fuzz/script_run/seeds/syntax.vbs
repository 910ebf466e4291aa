Rem Literals, comments, continuation and separators
x = &HFF : y = &O17 : z = &HFFFF
WScript.Echo x, y, z, &H10000, TypeName(&HFF), TypeName(&H10000)
s = "a ""quoted"" " & _
    "text"
WScript.Echo s ' trailing comment
WScript.Echo 1.5E3, .5, 1e-3, 123456789012345678
WScript.Echo #12/25/2020#, #10:30:00 PM#, TypeName(#1/1/2000#)
Dim [my var]
[my var] = "bracketed"
WScript.Echo [my var]
WScript.Echo "tab:" & vbTab & ":", Len(vbCrLf)
If x = 255 Then WScript.Echo "hex ok" : WScript.Echo "second"
