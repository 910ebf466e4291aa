Option Explicit
Dim x
x = 1
y = 2
