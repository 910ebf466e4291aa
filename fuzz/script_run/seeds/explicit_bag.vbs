' Option Explicit program with a collection class, constants and MsgBox through the host
Option Explicit
Dim x : x = 5
Private helper
Public shared : shared = "pub"
Class Bag
  Private items()
  Private count
  Private Sub Class_Initialize() : ReDim items(-1) : count = 0 : End Sub
  Public Sub Add(v)
    ReDim Preserve items(count)
    items(count) = v
    count = count + 1
  End Sub
  Public Default Property Get Item(i)
    Item = items(i)
  End Property
  Public Property Get Size() : Size = count : End Property
  Public Function All() : All = items : End Function
End Class
Dim b : Set b = New Bag
b.Add "a" : b.Add "b" : b.Add 3
WScript.Echo b(1), b.Item(2), b.Size, UBound(b.All())
Dim e
For Each e In b.All
  If e = "b" Then Exit For
  WScript.Echo "item", e
Next
Sub ShowConst()
  Const K = 7
  WScript.Echo K * 2
End Sub
ShowConst
Function GetBag()
  Set GetBag = b
End Function
WScript.Echo GetBag().Size, GetBag.Size
Dim s : s = ""
If s = "" Then WScript.Echo "empty string"
WScript.Echo shared, IsEmpty(helper), x
Dim r : r = MsgBox("Hello", vbYesNo, "Title")
WScript.Echo r
Dim n
n = 0
Do While True
  n = n + 1
  If n >= 3 Then Exit Do
Loop
WScript.Echo n
WScript.Echo Chr(65) & ChrW(&H42), Replace("aaa", "a", "b", 1, 2), Mid("abc", 2, 1) = "b"
Dim arr2 : arr2 = Array(3, 1, 2)
Dim i, j, t
For i = 0 To UBound(arr2) - 1
  For j = i + 1 To UBound(arr2)
    If arr2(j) < arr2(i) Then t = arr2(i) : arr2(i) = arr2(j) : arr2(j) = t
  Next
Next
WScript.Echo Join(arr2, ",")
WScript.Echo Eval("x * 2"), TypeName(Eval("Now"))
