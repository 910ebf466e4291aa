' The conversion functions: rounding half to even, the ranges and their
' Overflow, text to number and back, and the inspection functions.
WScript.Echo CInt(2.5), CInt(3.5), CInt(-2.5), CInt(-3.5), CLng(1.5), CLng(2.5), CByte(254.5), CByte(255.4)
WScript.Echo CInt("12"), CLng(" 42 "), CDbl("1.5E2"), CDbl("&H10"), CDbl("1,234.5"), CSng("0.1"), CCur("1.23456")
WScript.Echo TypeName(CInt(1)), TypeName(CLng(1)), TypeName(CSng(1)), TypeName(CDbl(1)), TypeName(CCur(1)), TypeName(CByte(1)), TypeName(CBool(1)), TypeName(CStr(1)), TypeName(CDate(1))
WScript.Echo CStr(True), CStr(1.5), CStr(-0.5), CStr(CCur(10)), CStr(#2/3/2004#), CStr(Empty) = "", CStr(1E+16)
WScript.Echo CDate("1/2/2003"), CDate(37623), CDate("3:04 PM"), CDate(0.5), CDate(2.25)
WScript.Echo Hex(255), Hex(-1), Hex(65536), Hex(2.5), Hex(3.5), Oct(8), Oct(-1), Hex(CByte(255))
WScript.Echo Int(99.8), Int(-99.8), Fix(99.8), Fix(-99.8), Int(-99.2), Fix(-99.2), Round(2.5), Round(3.5), Round(-2.5)
WScript.Echo Round(1.23456, 2), Round(1.235, 2), Round(12.5, 0), Abs(-1.5), Abs(0), Sgn(-3), Sgn(0), Sgn(0.1)
WScript.Echo TypeName(Int(2.5)), TypeName(Int(CLng(3))), TypeName(Int("2.5")), TypeName(Round(CInt(3))), TypeName(Abs(-1))
WScript.Echo IsNumeric("12"), IsNumeric("1.5e3"), IsNumeric(" 7 "), IsNumeric("&H1F"), IsNumeric(""), IsNumeric("1a"), IsNumeric(Empty), IsNumeric(Null), IsNumeric(True)
WScript.Echo IsDate("1/2/2003"), IsDate("February 30, 2003"), IsDate("abc"), IsDate(#1/1/2000#), IsDate(12)
WScript.Echo VarType(1), VarType(70000), VarType(1.5), VarType(CSng(1)), VarType(CCur(1)), VarType(Now), VarType("s"), VarType(True), VarType(CByte(1)), VarType(Array())
WScript.Echo TypeName(Empty), TypeName(Null), TypeName(Array()), TypeName(Nothing), TypeName(New RegExp)
WScript.Echo Sqr(16), Exp(0), Log(Exp(1)), Atn(0), Cos(0), Sin(0), Tan(0)
On Error Resume Next
x = CInt(32767.5)
WScript.Echo Err.Number
Err.Clear
x = CByte(-1)
WScript.Echo Err.Number
Err.Clear
x = CLng("x")
WScript.Echo Err.Number
Err.Clear
x = CInt(Null)
WScript.Echo Err.Number
Err.Clear
x = Sqr(-1)
WScript.Echo Err.Number
Err.Clear
x = Log(0)
WScript.Echo Err.Number
Err.Clear
x = CDate("nonsense")
WScript.Echo Err.Number
