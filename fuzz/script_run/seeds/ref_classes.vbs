' Classes: public and private members, Property Get/Let/Set, a default
' member, Me, Initialize and Terminate in order, Nothing and Is, objects in
' arrays and as arguments.
Class Account
  Private mBalance, mLog
  Public Owner
  Private Sub Class_Initialize
    mBalance = 0
    Set mLog = Nothing
    WScript.Echo "open"
  End Sub
  Private Sub Class_Terminate
    WScript.Echo "close", Owner
  End Sub
  Public Property Get Balance
    Balance = mBalance
  End Property
  Public Property Let Balance(v)
    If v < 0 Then Err.Raise vbObjectError + 1, "Account", "negative balance"
    mBalance = v
  End Property
  Public Property Set Log(o)
    Set mLog = o
  End Property
  Public Property Get Log
    Set Log = mLog
  End Property
  Public Default Function Describe()
    Describe = Owner & "=" & mBalance
  End Function
  Public Function Deposit(v)
    Me.Balance = mBalance + v
    Set Deposit = Me
  End Function
  Private Function Secret()
    Secret = "hidden"
  End Function
  Public Function Reveal()
    Reveal = Secret() & "/" & Me.Owner
  End Function
End Class
Set a = New Account
a.Owner = "ann"
a.Deposit(10).Deposit 5
WScript.Echo a.Balance, a, "[" & a & "]", a.Describe, TypeName(a), IsObject(a), VarType(a)
a.Balance = 100
WScript.Echo a(), a.Reveal
Set a.Log = New RegExp
a.Log.Pattern = "x"
WScript.Echo a.Log.Pattern, TypeName(a.Log)
On Error Resume Next
a.Balance = -1
WScript.Echo Err.Number - vbObjectError, Err.Source, Err.Description, a.Balance
Err.Clear
x = a.mBalance
WScript.Echo Err.Number
Err.Clear
x = a.Secret
WScript.Echo Err.Number
Err.Clear
a.Log = 5
WScript.Echo Err.Number
Err.Clear
On Error GoTo 0
Set b = a
WScript.Echo b Is a, a Is Nothing, New Account Is Nothing
Set a = Nothing
WScript.Echo "still held"
Set b = Nothing
WScript.Echo "released"
Dim pair(1)
Set pair(0) = New Account : pair(0).Owner = "p0"
Set pair(1) = New Account : pair(1).Owner = "p1"
Sub Rename(acct, newName)
  acct.Owner = newName
End Sub
Rename pair(1), "renamed"
WScript.Echo pair(1).Owner
Erase pair
WScript.Echo "erased"
Function MakeAccount(who)
  Set MakeAccount = New Account
  MakeAccount.Owner = who
End Function
Set t = MakeAccount("temp")
WScript.Echo t.Describe
Set t = Nothing
WScript.Echo "end"
