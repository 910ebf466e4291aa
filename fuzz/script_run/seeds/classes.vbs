' Classes: fields, methods, properties, default members, Me, lifetime
Class Account
  Private mBalance
  Public Owner
  Private Sub Class_Initialize()
    mBalance = 0
    WScript.Echo "init"
  End Sub
  Private Sub Class_Terminate()
    WScript.Echo "terminate", Owner
  End Sub
  Public Property Get Balance()
    Balance = mBalance
  End Property
  Public Property Let Balance(v)
    If v < 0 Then Err.Raise 5, "Account", "negative"
    mBalance = v
  End Property
  Public Function Deposit(amount)
    Balance = mBalance + amount
    Set Deposit = Me
  End Function
  Public Default Function Describe()
    Describe = Owner & ":" & mBalance
  End Function
End Class

Class Node
  Public Value, NextNode
  Public Property Set Link(n)
    Set NextNode = n
  End Property
  Public Property Get Link()
    Set Link = NextNode
  End Property
End Class

Set acc = New Account
acc.Owner = "ann"
acc.Deposit(10).Deposit 5
WScript.Echo acc.Balance, acc, TypeName(acc), IsObject(acc)
acc.Balance = 100
WScript.Echo acc.Describe()
On Error Resume Next
acc.Balance = -1
WScript.Echo Err.Number, Err.Description, Err.Source, acc.Balance
x = acc.mBalance
WScript.Echo Err.Number
On Error GoTo 0
Set other = acc
Set acc = Nothing
WScript.Echo "still alive"
Set other = Nothing
WScript.Echo "after release"
Set a = New Node : a.Value = 1
Set b = New Node : b.Value = 2
Set a.Link = b
WScript.Echo a.Link.Value, a.NextNode Is b, a.Link Is Nothing
With a
  .Value = 10
  WScript.Echo .Value, .Link.Value
End With
Sub Scoped()
  Dim local
  Set local = New Account
  local.Owner = "scoped"
End Sub
Scoped
WScript.Echo "done"
