Function F(n)
  F = F(n + 1)
End Function
x = F(0)
