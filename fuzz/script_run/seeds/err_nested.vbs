Sub Inner()
  Dim o
  o.Go
End Sub
WScript.Echo "calling"
Inner
