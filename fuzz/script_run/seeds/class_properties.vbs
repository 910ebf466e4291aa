' Indexed properties, Me, Exit Property and errors raised in methods
Class Grid
  Private cells(2)
  Public Names(1)
  Public Property Get Item(i)
    Item = cells(i)
  End Property
  Public Property Let Item(i, v)
    cells(i) = v
  End Property
  Public Property Get Self()
    Set Self = Me
  End Property
  Public Property Get Early()
    Early = "set"
    Exit Property
    Early = "not"
  End Property
  Public Sub Fail()
    Err.Raise 600, "Grid", "grid failed"
  End Sub
End Class
Set g = New Grid
g.Item(1) = "one"
g.Names(0) = "n0"
WScript.Echo g.Item(1), g.Names(0), g.Self.Item(1), g.Early
Call g.Self.Fail
