Set o = CreateObject("No.Such.Class")
