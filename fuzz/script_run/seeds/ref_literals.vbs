' Literals as the language reference gives them: whole numbers take the
' smallest of Integer, Long, Double; &H and &O numbers; strings with doubled
' quotes; dates between # signs; the keyword constants.
WScript.Echo 0, 32767, 32768, 2147483647, 2147483648
WScript.Echo TypeName(32767), TypeName(32768), TypeName(2147483647), TypeName(2147483648)
WScript.Echo &HFF, &H7FFF, &HFFFF, &H10000, &HFFFFFFFF, &O17, &o777
WScript.Echo TypeName(&HFF), TypeName(&HFFFF), TypeName(&H10000)
WScript.Echo 1.5, 1.5E3, 1.5e+3, 2E-3, .25, 7.0, TypeName(7.0), TypeName(1E2)
WScript.Echo "say ""hi""", Len(""""), Len(""), "" = Empty, "a" & "" & "b"
WScript.Echo #1/2/2003#, #January 2, 2003#, #2003-01-02#, #1/2/2003 4:05:06 PM#, #16:30#
WScript.Echo TypeName(#1/1/2000#), Year(#12/31/1999#), #12/31/1999# + 1
WScript.Echo True, False, TypeName(True), CInt(True), CInt(False)
WScript.Echo IsEmpty(Empty), IsNull(Null), VarType(Empty), VarType(Null), Nothing Is Nothing
WScript.Echo Len(vbCrLf), Asc(vbTab), Asc(vbLf), Asc(vbCr), vbNullString = "", Len(vbNullChar)
WScript.Echo vbTrue, vbFalse, vbUseDefault, vbBinaryCompare, vbTextCompare, vbObjectError
WScript.Echo vbSunday, vbSaturday, vbString, vbArray + vbVariant, vbRed, vbYes, vbCancel
Dim [two words], [Dim]
[two words] = 2 : [Dim] = "reserved"
WScript.Echo [two words] * 2, [Dim]
x = 1 ' a comment after a statement
Rem a whole-line comment
y = 2 : z = 3 : WScript.Echo x + y + z
WScript.Echo 1 + _
  2 + _
  3
